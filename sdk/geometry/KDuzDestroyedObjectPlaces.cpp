#include "sdk/geometry/KDuzDestroyedObjectPlaces.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzLayerObjectHolders.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzNode.h"

#include <new>
#include <vector>

namespace duzsdk {

namespace {

// Whether another node than `node` shows the geometry: its list of
// destinations is walked up to the second node, not to its end.
bool ShownByAnother(const KDuzLayerContainer& geometry, const KDuzNode* node) {
    const KPlug* plug = geometry.GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
        auto* other = dynamic_cast<KDuzNode*>(KDuzGetPublicObject(plug->GetDestination(i)));
        if (other != nullptr && other != node) return true;
    }
    return false;
}

// Whether a material or texture element of the geometry names the object:
// asked of the manager's index of holders, so that destroying every
// material of a large shared mesh stays linear. Throws std::bad_alloc.
bool NamedByLayers(const KDuzLayerContainer& geometry, const KDuzObject& object) {
    std::vector<const KDuzLayerObjectArrayBase*> arrays;
    for (int l = 0; l < geometry.GetLayerCount(); ++l) {
        const KDuzLayer* layer = geometry.GetLayer(l);
        if (layer == nullptr) continue;
        if (const KDuzLayerElementMaterial* materials = layer->GetMaterials())
            arrays.push_back(&materials->GetDirectArray());
        if (!layer->HasTextures()) continue;
        for (int channel : kDuzTextureChannels)
            if (const KDuzLayerElementTexture* textures = layer->GetTexturesOfType(channel))
                arrays.push_back(&textures->GetDirectArray());
    }
    if (arrays.empty()) return false;
    // The arrays hold the object as its class's pointer.
    const void* held = dynamic_cast<const KDuzSurfaceMaterial*>(&object);
    if (held == nullptr) held = dynamic_cast<const KDuzTexture*>(&object);
    KDuzLayerObjectHolders* holders = KDuzLayerObjectHolders::Of(geometry.GetSdkManager(), false);
    if (holders != nullptr) return holders->HeldByAny(held, arrays.data(), static_cast<int>(arrays.size()));
    // Without holders no element was watched: each array is looked at.
    for (const KDuzLayerObjectArrayBase* array : arrays)
        if (KDuzLayerObjectHolders::Holds(*array, held)) return true;
    return false;
}

}  // namespace

void KDuzKeepPlacesOfDestroyed(KDuzObject& object) noexcept {
    // Nodes going along with everything else keep nothing.
    KDuzSdkManager* manager = object.GetSdkManager();
    if (manager != nullptr && manager->IsDestroyingAllObjects()) return;
    const KPlug* plug = object.GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
        auto* node = dynamic_cast<KDuzNode*>(KDuzGetPublicObject(plug->GetDestination(i)));
        if (node == nullptr || node->IsBeingDestroyed()) continue;
        const KDuzObject* scene = node->GetScene();
        if (scene != nullptr && scene->IsBeingDestroyed()) continue;
        const auto* geometry = dynamic_cast<const KDuzLayerContainer*>(node->GetNodeAttribute());
        if (geometry == nullptr || !ShownByAnother(*geometry, node)) continue;
        try {
            if (NamedByLayers(*geometry, object)) continue;
        } catch (const std::bad_alloc&) {
            // Its place closes up, as a disconnect's does.
            continue;
        }
        node->KeepPlaceOf(&object);
    }
}

}  // namespace duzsdk
