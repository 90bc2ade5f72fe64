#include "sdk/formats/KDuzNodeLayerObjects.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <unordered_set>

namespace duzsdk {

KDuzObject* KDuzNodeLayerObjects::Entries::Entry(int index) const {
    if (index >= 0) return static_cast<size_t>(index) < mOwn.size() ? mOwn[static_cast<size_t>(index)] : nullptr;
    const int place = KDuzPlaceOfIndex(index);
    return place >= 0 && static_cast<size_t>(place) < mByPlace.size() ? mByPlace[static_cast<size_t>(place)] : nullptr;
}

KDuzSurfaceMaterial* KDuzNodeLayerObjects::Entries::Material(int index) const {
    if (auto* own = static_cast<KDuzSurfaceMaterial*>(Entry(index))) return own;
    return mMesh != nullptr ? mMesh->GetMaterial(index, mLayer) : nullptr;
}

KDuzTexture* KDuzNodeLayerObjects::Entries::Texture(int index) const {
    if (auto* own = static_cast<KDuzTexture*>(Entry(index))) return own;
    return mMesh != nullptr ? mMesh->GetTexture(index, mLayer, mChannel) : nullptr;
}

KDuzNodeLayerObjects::KDuzNodeLayerObjects(KDuzScene* /*scene*/) {}

KDuzNodeLayerObjects::~KDuzNodeLayerObjects() = default;

const std::vector<int>& KDuzNodeLayerObjects::KeptPlaces(const KDuzLayerElement* element) {
    const auto found = mKept.find(element);
    if (found != mKept.end()) return found->second;
    std::vector<int>& kept = mKept[element];
    std::unordered_set<int> seen;
    for (int index : element->GetIndexArray()) {
        const int place = KDuzPlaceOfIndex(index);
        if (place >= 0 && seen.insert(place).second) kept.push_back(place);
    }
    return kept;
}

template <class Object, class Element>
void KDuzNodeLayerObjects::Fill(Entries& entries, KDuzNode* node, const Element* element) {
    if (node == nullptr || element == nullptr) return;
    const auto& direct = element->GetDirectArray();
    std::vector<KDuzObject*> own;
    bool differs = false;
    if (element->GetReferenceMode() == KDuzLayerElement::eIndex) {
        // The indices name the node's connections themselves; the mesh
        // answers for the node it is linked back to.
        const auto* geometry = dynamic_cast<const KDuzLayerContainer*>(node->GetNodeAttribute());
        if (geometry == nullptr || geometry->GetNode() == node) return;
        KDuzCollectSrcObjects(node, Object::ClassId(), mListed);
        own.resize(mListed.size(), nullptr);
        for (size_t i = 0; i < mListed.size(); ++i) {
            own[i] = dynamic_cast<Object*>(mListed[i]);
            differs = differs || own[i] != nullptr;
        }
    } else {
        // Entries without places show as they are, on every node.
        if (!direct.HasPlaces()) return;
        node->CollectSrcObjectsByPlace(Object::ClassId(), mListed);
        const size_t listed = mListed.size();
        if (listed == 0) return;
        own.resize(static_cast<size_t>(direct.Count()), nullptr);
        for (int d = 0; d < direct.Count(); ++d) {
            const int place = direct.PlaceOf(d);
            if (place < 0 || static_cast<size_t>(place) >= listed) continue;
            auto* object = dynamic_cast<Object*>(mListed[static_cast<size_t>(place)]);
            if (object == nullptr || object == direct[d]) continue;
            own[static_cast<size_t>(d)] = object;
            differs = true;
        }
        // Polygons whose entry went show what the node lists in their place.
        bool byPlace = false;
        for (int place : KeptPlaces(element))
            byPlace = byPlace || (static_cast<size_t>(place) < listed && mListed[static_cast<size_t>(place)] != nullptr);
        if (byPlace) {
            entries.mByPlace = mListed;
            differs = true;
        }
    }
    if (differs) {
        entries.mOwn = std::move(own);
        entries.mDiffers = true;
    }
}

KDuzNodeLayerObjects::Entries KDuzNodeLayerObjects::Materials(KDuzNode* node, const KDuzLayerContainer* mesh,
                                                              int layer) {
    Entries entries(mesh, layer);
    const KDuzLayer* at = mesh != nullptr ? mesh->GetLayer(layer) : nullptr;
    if (at != nullptr) Fill<KDuzSurfaceMaterial>(entries, node, at->GetMaterials());
    return entries;
}

KDuzNodeLayerObjects::Entries KDuzNodeLayerObjects::Textures(KDuzNode* node, const KDuzLayerContainer* mesh,
                                                             int layer, int channel) {
    Entries entries(mesh, layer, channel);
    const KDuzLayer* at = mesh != nullptr ? mesh->GetLayer(layer) : nullptr;
    if (at != nullptr) Fill<KDuzTexture>(entries, node, at->GetTexturesOfType(channel));
    return entries;
}

}  // namespace duzsdk
