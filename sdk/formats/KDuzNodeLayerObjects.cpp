/*
 * Works out which material or texture each polygon of a node's mesh shows when the node lists
 * objects of its own. Materials and Textures create an Entries for a mesh, layer and channel. Fill
 * then overlays the node's connections on it: by connection order in index reference mode,
 * otherwise by the places of the direct array, with extra list slots for the places that polygons
 * keep. Where the node has nothing of its own, Entries falls back to the mesh's GetMaterial or
 * GetTexture. KeptPlaces results are cached per element in mKept, and the scratch mListed is
 * reused between calls.
 */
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

// A non-negative index reads mOwn, which is empty, and so gives null, whenever the node shows the
// mesh's entries. A negative index is decoded to a place and read from mByPlace.
KDuzObject* KDuzNodeLayerObjects::Entries::Entry(int index) const {
    if (index >= 0) return static_cast<size_t>(index) < mOwn.size() ? mOwn[static_cast<size_t>(index)] : nullptr;
    const int place = KDuzPlaceOfIndex(index);
    return place >= 0 && static_cast<size_t>(place) < mByPlace.size() ? mByPlace[static_cast<size_t>(place)] : nullptr;
}

KDuzSurfaceMaterial* KDuzNodeLayerObjects::Entries::Material(int index) const {
    // The node's own object wins; otherwise the mesh answers for the same index and layer.
    if (auto* own = static_cast<KDuzSurfaceMaterial*>(Entry(index))) return own;
    return mMesh != nullptr ? mMesh->GetMaterial(index, mLayer) : nullptr;
}

KDuzTexture* KDuzNodeLayerObjects::Entries::Texture(int index) const {
    if (auto* own = static_cast<KDuzTexture*>(Entry(index))) return own;
    return mMesh != nullptr ? mMesh->GetTexture(index, mLayer, mChannel) : nullptr;
}

// Example: 3 entries and 2 shown places give 5, and position 4 is the second shown place.
int KDuzNodeLayerObjects::Entries::ListCount() const {
    return EntryCount() + static_cast<int>(mShownPlaces.size());
}

KDuzObject* KDuzNodeLayerObjects::Entries::Listed(int position) const {
    const int entries = EntryCount();
    if (position < 0) return nullptr;
    // Entry positions go through Object, so they show the node's own object or else the mesh's.
    if (position < entries) return Object(position);
    const size_t past = static_cast<size_t>(position - entries);
    return past < mShownPlaces.size() ? mByPlace[static_cast<size_t>(mShownPlaces[past])] : nullptr;
}

int KDuzNodeLayerObjects::Entries::ListedPlace(int position) const {
    // For an entry position, past is negative, so the result is -1.
    const int past = position - EntryCount();
    return past >= 0 && static_cast<size_t>(past) < mShownPlaces.size() ? mShownPlaces[static_cast<size_t>(past)] : -1;
}

// The inverse of Listed. Example: with 3 entries and place 7 shown second (mPositionOfPlace[7] is
// 1), the result is 4. A place that is not shown gives -1.
int KDuzNodeLayerObjects::Entries::ListPosition(int index) const {
    if (index >= 0) return index < EntryCount() && Object(index) != nullptr ? index : -1;
    const int place = KDuzPlaceOfIndex(index);
    if (place < 0 || static_cast<size_t>(place) >= mPositionOfPlace.size()) return -1;
    const int past = mPositionOfPlace[static_cast<size_t>(place)];
    return past >= 0 ? EntryCount() + past : -1;
}

int KDuzNodeLayerObjects::Entries::EntryCount() const {
    if (mMesh == nullptr) return 0;
    // A non-negative channel means textures; a null mesh gives 0, so the list is empty.
    return mChannel >= 0 ? mMesh->GetTextureCount(mLayer, mChannel) : mMesh->GetMaterialCount(mLayer);
}

KDuzObject* KDuzNodeLayerObjects::Entries::Object(int index) const {
    return mChannel >= 0 ? static_cast<KDuzObject*>(Texture(index)) : static_cast<KDuzObject*>(Material(index));
}

KDuzNodeLayerObjects::KDuzNodeLayerObjects(KDuzScene* /*scene*/) {}

KDuzNodeLayerObjects::~KDuzNodeLayerObjects() = default;

// The reference stays valid because unordered_map keeps its elements in place across a rehash.
// Example: indices that decode to places 5, 5 and 2 give {5, 2}, in first-seen order.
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

// Entries is changed only when the node shows something of its own, so mOwn stays empty and
// mDiffers false, as for a mesh of one node.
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
        // A node whose attribute is not a layer container gets nothing of its own.
        if (geometry == nullptr || geometry->GetNode() == node) return;
        KDuzCollectSrcObjects(node, Object::ClassId(), mListed);
        // Slot i stands for the node's i-th connection, so an index of i picks it. Connections of
        // another class stay null.
        own.resize(mListed.size(), nullptr);
        for (size_t i = 0; i < mListed.size(); ++i) {
            own[i] = dynamic_cast<Object*>(mListed[i]);
            differs = differs || own[i] != nullptr;
        }
    } else {
        // Entries without places show as they are, on every node.
        if (!direct.HasPlaces()) return;
        // Position p in mListed is place p; objects of other classes are filtered out below by the
        // cast.
        node->CollectSrcObjectsByPlace(Object::ClassId(), mListed);
        const size_t listed = mListed.size();
        if (listed == 0) return;
        // Entry d is replaced only where the node lists a different object of the class at d's
        // place. Example: entry 0 with place 2, where the node lists X at place 2, gives own[0]
        // equal to X.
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
        std::vector<int> shown;
        for (int place : KeptPlaces(element))
            if (static_cast<size_t>(place) < listed && dynamic_cast<Object*>(mListed[static_cast<size_t>(place)]) != nullptr)
                shown.push_back(place);
        if (!shown.empty()) {
            // The whole list is copied so that places index it directly. Example: shown {5, 2}
            // sets mPositionOfPlace[5] to 0 and [2] to 1, with -1 for every other place.
            entries.mByPlace = mListed;
            entries.mPositionOfPlace.assign(listed, -1);
            for (size_t i = 0; i < shown.size(); ++i)
                entries.mPositionOfPlace[static_cast<size_t>(shown[i])] = static_cast<int>(i);
            entries.mShownPlaces = std::move(shown);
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
    // The default channel of -1 makes these material entries; a missing layer leaves the mesh's
    // own entries.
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
