#include "sdk/formats/KDuzNodeLayerObjects.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

KDuzSurfaceMaterial* KDuzNodeLayerObjects::Entries::Material(int index) const {
    if (auto* own = static_cast<KDuzSurfaceMaterial*>(Entry(index))) return own;
    return mMesh != nullptr ? mMesh->GetMaterial(index, mLayer) : nullptr;
}

KDuzTexture* KDuzNodeLayerObjects::Entries::Texture(int index) const {
    if (auto* own = static_cast<KDuzTexture*>(Entry(index))) return own;
    return mMesh != nullptr ? mMesh->GetTexture(index, mLayer, mChannel) : nullptr;
}

KDuzNodeLayerObjects::KDuzNodeLayerObjects(KDuzScene* scene) : mReferences(scene) {}

KDuzNodeLayerObjects::~KDuzNodeLayerObjects() = default;

template <class Object, class Direct>
const std::vector<int>& KDuzNodeLayerObjects::Places(const KDuzLayerElement* element, const Direct& direct,
                                                     const KDuzNode& reference) {
    const size_t count = static_cast<size_t>(direct.Count());
    const auto found = mPlaces.find(element);
    if (found != mPlaces.end() && found->second.size() == count) return found->second;
    std::vector<int>& places = mPlaces[element];
    places.assign(count, -1);
    std::vector<KDuzObject*> listed;
    KDuzCollectSrcObjects(&reference, Object::ClassId(), listed);
    // The first place of an object connected twice, as the DUZ 6 writer
    // stores it.
    std::unordered_map<const KDuzObject*, int> placeOf;
    placeOf.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) placeOf.emplace(listed[i], static_cast<int>(i));
    for (int d = 0; d < direct.Count(); ++d) {
        const KDuzObject* object = direct[d];
        const auto at = object != nullptr ? placeOf.find(object) : placeOf.end();
        if (at != placeOf.end()) places[static_cast<size_t>(d)] = at->second;
    }
    return places;
}

template <class Object, class Element>
void KDuzNodeLayerObjects::Fill(Entries& entries, KDuzNode* node, const Element* element) {
    if (node == nullptr || element == nullptr) return;
    // Only a geometry that several nodes show names its objects by place
    // among the connections of one of them; the reference shows the mesh's.
    const auto* geometry = dynamic_cast<const KDuzLayerContainer*>(node->GetNodeAttribute());
    if (geometry == nullptr) return;
    // Found once per geometry: asking each of its nodes would walk all of
    // them for each.
    auto known = mReferenceOf.find(geometry);
    if (known == mReferenceOf.end()) {
        const bool shared = geometry->GetDstObjectCount(KDuzNode::ClassId()) > 1;
        known = mReferenceOf.emplace(geometry, shared ? mReferences.Of(*geometry) : nullptr).first;
    }
    const KDuzNode* reference = known->second;
    if (reference == nullptr || reference == node) return;
    // In their places: one destroyed leaves its place to the mesh's own.
    node->CollectSrcObjectsByPlace(Object::ClassId(), mListed);
    const size_t listed = mListed.size();
    if (listed == 0) return;
    const bool byConnection = element->GetReferenceMode() == KDuzLayerElement::eIndex;
    const auto& direct = element->GetDirectArray();
    const std::vector<int>* places = byConnection ? nullptr : &Places<Object>(element, direct, *reference);
    std::vector<KDuzObject*> own;
    bool differs = false;
    if (byConnection) {
        // The indices name the node's connections themselves.
        own.resize(listed, nullptr);
        for (size_t i = 0; i < listed; ++i) {
            own[i] = dynamic_cast<Object*>(mListed[i]);
            differs = differs || own[i] != nullptr;
        }
    } else {
        own.resize(static_cast<size_t>(direct.Count()), nullptr);
        for (int d = 0; d < direct.Count(); ++d) {
            const int place = (*places)[static_cast<size_t>(d)];
            if (place < 0 || static_cast<size_t>(place) >= listed) continue;
            auto* object = dynamic_cast<Object*>(mListed[static_cast<size_t>(place)]);
            if (object == nullptr || object == direct[d]) continue;
            own[static_cast<size_t>(d)] = object;
            differs = true;
        }
    }
    if (differs) entries.mOwn = std::move(own);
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
