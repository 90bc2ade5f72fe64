/*
 * Lets a material or texture that is being destroyed leave its place on the nodes that show shared
 * geometry. KDuzKeepPlacesOfDestroyed walks the destinations of the object's plug and keeps only
 * those that are nodes. It skips any node or scene that is itself being destroyed, and any node
 * whose attribute is not a layer container. It calls KeepPlaceOf on the remaining nodes whose
 * container keeps places, or whose container another node also shows, which ShownByAnother finds
 * from the container's own plug destinations.
 */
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
    // A missing plug counts as no destinations, so the geometry is taken as shown by this node
    // alone.
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
        auto* other = dynamic_cast<KDuzNode*>(KDuzGetPublicObject(plug->GetDestination(i)));
        if (other != nullptr && other != node) return true;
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
        // The container's own flag is tested first, so ShownByAnother walks the destinations only
        // for containers that do not keep places.
        if (geometry == nullptr || !(geometry->KeepsPlaces() || ShownByAnother(*geometry, node))) continue;
        node->KeepPlaceOf(&object);
    }
}

}  // namespace duzsdk
