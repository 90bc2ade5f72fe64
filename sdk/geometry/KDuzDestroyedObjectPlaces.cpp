#include "sdk/geometry/KDuzDestroyedObjectPlaces.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzNode.h"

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

// Whether a material or texture element of the geometry names the object.
bool NamedByLayers(const KDuzLayerContainer& geometry, const KDuzObject& object) {
    for (int l = 0; l < geometry.GetLayerCount(); ++l) {
        const KDuzLayer* layer = geometry.GetLayer(l);
        if (layer == nullptr) continue;
        if (const KDuzLayerElementMaterial* materials = layer->GetMaterials())
            for (const KDuzSurfaceMaterial* entry : materials->GetDirectArray())
                if (entry == &object) return true;
        if (!layer->HasTextures()) continue;
        for (int channel : kDuzTextureChannels)
            if (const KDuzLayerElementTexture* textures = layer->GetTexturesOfType(channel))
                for (const KDuzTexture* entry : textures->GetDirectArray())
                    if (entry == &object) return true;
    }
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
        if (geometry == nullptr || !ShownByAnother(*geometry, node) || NamedByLayers(*geometry, object)) continue;
        node->KeepPlaceOf(&object);
    }
}

}  // namespace duzsdk
