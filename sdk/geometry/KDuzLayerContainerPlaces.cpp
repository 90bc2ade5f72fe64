// The places of a geometry's materials and textures. A geometry shown by
// several nodes names its entries by place: each node that lists an object
// of its own in a place shows it there instead of the geometry's entry
// (KDuzNodeLayerObjects). Places are kept with the entries, so that what a
// node shows never follows which node is first, last or gone, and a
// destroyed entry leaves its place to the nodes' own (KDuzLayerObjectArray).
#include "sdk/geometry/KDuzLayerContainer.h"

#include "platform/ThreadMemory.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace duzsdk {

namespace {

// Calls visit(element) for each element of the class (materials, or every
// texture channel) of every layer.
template <class Object, class Visit>
void VisitElements(const KDuzLayerContainer& geometry, Visit visit) {
    for (int l = 0; l < geometry.GetLayerCount(); ++l) {
        KDuzLayer* layer = geometry.GetLayer(l);
        if (layer == nullptr) continue;
        if constexpr (std::is_same_v<Object, KDuzSurfaceMaterial>) {
            if (KDuzLayerElementMaterial* element = layer->GetMaterials()) visit(*element);
        } else {
            if (!layer->HasTextures()) continue;
            for (int channel : kDuzTextureChannels)
                if (KDuzLayerElementTexture* element = layer->GetTexturesOfType(channel)) visit(*element);
        }
    }
}

// Visits the nodes that show the geometry, in order, until `visit` returns
// false (a visit returning nothing sees them all).
template <class Visit>
void VisitNodes(const KDuzLayerContainer& geometry, Visit visit) {
    const KPlug* plug = geometry.GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
        auto* node = dynamic_cast<KDuzNode*>(KDuzGetPublicObject(plug->GetDestination(i)));
        if (node == nullptr) continue;
        if constexpr (std::is_same_v<decltype(visit(*node)), bool>) {
            if (!visit(*node)) return;
        } else {
            visit(*node);
        }
    }
}

// Gives each entry of the class without a place one: the place the object
// has elsewhere in the geometry, else its place in the reference's list
// (then in another node's), else one past every place the entries and the
// nodes' lists reach, so that no node's own object takes it over. Throws
// std::bad_alloc.
template <class Object>
void GivePlacesOf(KDuzLayerContainer& geometry, const KDuzNode* reference) {
    const KClassId classId = Object::ClassId();
    std::unordered_map<const KDuzObject*, int> placeOf;
    std::unordered_set<int> taken;
    bool lacking = false;
    VisitElements<Object>(geometry, [&](auto& element) {
        auto& direct = element.GetDirectArray();
        if (element.GetReferenceMode() == KDuzLayerElement::eIndex) return;
        if (!direct.KeepPlaces()) throw std::bad_alloc();
        for (int d = 0; d < direct.Count(); ++d) {
            const int place = direct.PlaceOf(d);
            if (place < 0) {
                lacking = lacking || direct[d] != nullptr;
                continue;
            }
            taken.insert(place);
            if (direct[d] != nullptr) placeOf.emplace(direct[d], place);
        }
    });
    // Each node shown is given what it lacks as it comes: one that lacks
    // nothing costs no walk of the polygons or of the other nodes, so that
    // attaching many nodes stays linear.
    if (!lacking) return;
    int end = 0;
    VisitElements<Object>(geometry, [&](auto& element) {
        if (element.GetReferenceMode() != KDuzLayerElement::eIndex) end = std::max(end, element.GetDirectArray().PlacesEnd());
    });
    // The nodes' lists, the reference's first: where each lists an object.
    std::vector<const KDuzNode*> nodes;
    if (reference != nullptr) nodes.push_back(reference);
    VisitNodes(geometry, [&](const KDuzNode& node) {
        if (&node != reference) nodes.push_back(&node);
    });
    std::vector<KDuzObject*> listed;
    std::unordered_map<const KDuzObject*, int> listedAt;
    int listsEnd = 0;
    for (const KDuzNode* node : nodes) {
        node->CollectSrcObjectsByPlace(classId, listed);
        listsEnd = std::max(listsEnd, static_cast<int>(listed.size()));
        for (size_t q = 0; q < listed.size(); ++q)
            if (listed[q] != nullptr) listedAt.emplace(listed[q], static_cast<int>(q));
    }
    int fresh = std::max(end, listsEnd);
    VisitElements<Object>(geometry, [&](auto& element) {
        auto& direct = element.GetDirectArray();
        if (element.GetReferenceMode() == KDuzLayerElement::eIndex) return;
        for (int d = 0; d < direct.Count(); ++d) {
            const KDuzObject* object = direct[d];
            if (object == nullptr || direct.PlaceOf(d) >= 0) continue;
            auto known = placeOf.find(object);
            if (known == placeOf.end()) {
                const auto at = listedAt.find(object);
                const int place = at != listedAt.end() && taken.insert(at->second).second ? at->second : fresh++;
                taken.insert(place);
                known = placeOf.emplace(object, place).first;
            }
            direct.SetPlace(d, known->second);
        }
    });
}

// A geometry's nodes, counted up to two.
int NodesUpToTwo(const KDuzLayerContainer& geometry) {
    int nodes = 0;
    const KPlug* plug = geometry.GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count && nodes < 2; ++i)
        if (dynamic_cast<KDuzNode*>(KDuzGetPublicObject(plug->GetDestination(i))) != nullptr) ++nodes;
    return nodes;
}

}  // namespace

bool KDuzLayerContainer::KeepsPlaces() const {
    bool keeps = false;
    VisitElements<KDuzSurfaceMaterial>(*this, [&](const auto& element) { keeps = keeps || element.GetDirectArray().HasPlaces(); });
    VisitElements<KDuzTexture>(*this, [&](const auto& element) { keeps = keeps || element.GetDirectArray().HasPlaces(); });
    return keeps;
}

bool KDuzLayerContainer::GivePlaces(const KDuzNode* reference) noexcept {
    try {
        GivePlacesOf<KDuzSurfaceMaterial>(*this, reference);
        GivePlacesOf<KDuzTexture>(*this, reference);
        return true;
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
        return false;
    }
}

void KDuzLayerContainer::GivePlacesIfShared() noexcept {
    if (KeepsPlaces() || NodesUpToTwo(*this) > 1) GivePlaces(nullptr);
}

void KDuzLayerContainer::NodeAttached(KDuzNode& node) {
    // A second node makes the geometry shared: the first keeps what it
    // showed, its own list giving the entries their places. Later nodes
    // find the places given.
    KDuzSdkManager* manager = GetSdkManager();
    if (manager != nullptr && (manager->IsDestroyingAllObjects() || manager->IsGivingBackMadeObjects())) return;
    if (NodesUpToTwo(*this) < 2) return;
    // The first node other than this one, found without walking the rest:
    // a geometry shown by n nodes is attached to n times.
    const KDuzNode* first = nullptr;
    VisitNodes(*this, [&](const KDuzNode& shown) {
        if (&shown != &node) first = &shown;
        return first == nullptr;
    });
    GivePlaces(first);
}

void KDuzLayerContainer::CollectListedObjects(std::vector<KDuzObject*>& out) const {
    const auto collect = [&out](const auto& element) {
        if (element.GetReferenceMode() == KDuzLayerElement::eIndex) return;
        for (auto* object : element.GetDirectArray())
            if (object != nullptr) out.push_back(object);
    };
    VisitElements<KDuzSurfaceMaterial>(*this, collect);
    VisitElements<KDuzTexture>(*this, collect);
}

template <class Object, class Element>
bool KDuzLayerContainer::FillKeptPlaces(Element& element, Object* object) {
    // Only an element left without entries whose polygons keep the places
    // of the entries that went: the object takes each of those places, and
    // the polygons that named nothing a place past them, so that it is the
    // whole geometry's where no node shows an object of its own.
    auto& direct = element.GetDirectArray();
    if (direct.Count() > 0 || !direct.HasPlaces()) return false;
    KTypedArray<int>& indices = element.GetIndexArray();
    std::unordered_map<int, int> entryOf;   // place to the object's entry there
    bool unplaced = false;
    for (int index : indices) {
        const int place = KDuzPlaceOfIndex(index);
        if (place >= 0) entryOf.emplace(place, -1);
        unplaced = unplaced || index == -1;
    }
    if (entryOf.empty()) return false;
    std::vector<int> places;
    for (const auto& [place, entry] : entryOf) places.push_back(place);
    std::sort(places.begin(), places.end());
    if (unplaced) {
        int end = direct.PlacesEnd();
        VisitNodes(*this, [&](const KDuzNode& node) {
            std::vector<KDuzObject*> listed;
            node.CollectSrcObjectsByPlace(Object::ClassId(), listed);
            end = std::max(end, static_cast<int>(listed.size()));
        });
        places.push_back(end);
    }
    for (int place : places) {
        const int entry = direct.Add(object);
        if (entry < 0) throw std::bad_alloc();
        direct.SetPlace(entry, place);
        entryOf[place] = entry;
    }
    for (int& index : indices) {
        const int place = index == -1 && unplaced ? places.back() : KDuzPlaceOfIndex(index);
        if (place >= 0) index = entryOf[place];
    }
    return true;
}

template bool KDuzLayerContainer::FillKeptPlaces(KDuzLayerElementMaterial&, KDuzSurfaceMaterial*);
template bool KDuzLayerContainer::FillKeptPlaces(KDuzLayerElementTexture&, KDuzTexture*);

}  // namespace duzsdk
