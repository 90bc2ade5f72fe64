#include "sdk/duz/KDuzPlacedLayerPlan.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <unordered_set>

namespace duzsdk {

namespace {

// What a node shows in a place no polygon names and it lists nothing in:
// anything, so its list need not reach there.
KDuzObject* const kAnything = reinterpret_cast<KDuzObject*>(alignof(KDuzObject));

// Calls visit(element) for each index-to-direct element of the class.
template <class Object, class Visit>
void VisitPlacedElements(KDuzLayerContainer& geometry, Visit visit) {
    for (int l = 0; l < geometry.GetLayerCount(); ++l) {
        KDuzLayer* layer = geometry.GetLayer(l);
        if (layer == nullptr) continue;
        if constexpr (std::is_same_v<Object, KDuzSurfaceMaterial>) {
            if (KDuzLayerElementMaterial* element = layer->GetMaterials();
                element != nullptr && element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
                visit(*element);
        } else {
            if (!layer->HasTextures()) continue;
            for (int channel : kDuzSceneTextureLayerTypes)
                if (KDuzLayerElementTexture* element = layer->GetTexturesOfType(channel);
                    element != nullptr && element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
                    visit(*element);
        }
    }
}

// The scene's nodes in the order the file links them to their
// geometries: pre-order from the root, then the others in the scene's order.
std::unordered_map<const KDuzNode*, size_t> FileOrder(KDuzScene& scene) {
    std::unordered_map<const KDuzNode*, size_t> order;
    std::vector<KDuzNode*> pending;
    if (KDuzNode* root = scene.GetRootNode()) pending.push_back(root);
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        if (!order.emplace(node, order.size()).second) continue;
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (KDuzNode* child = node->GetChild(i)) pending.push_back(child);
    }
    std::vector<KDuzObject*> nodes;
    KDuzCollectSrcObjects(&scene, KDuzNode::ClassId(), nodes);
    for (KDuzObject* object : nodes)
        if (auto* node = dynamic_cast<KDuzNode*>(object)) order.emplace(node, order.size());
    return order;
}

// An element of direct entries names them by position, as one that names
// each position's entry by index does; the file keeps the latter.
template <class Element>
void IndexDirectEntries(Element* element) {
    if (element == nullptr || element->GetReferenceMode() != KDuzLayerElement::eDirect) return;
    KTypedArray<int>& indices = element->GetIndexArray();
    indices.Clear();
    for (int i = 0; i < element->GetDirectArray().Count(); ++i)
        if (indices.Add(i) < 0) throw std::bad_alloc();
    element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
}

void IndexDirectEntriesOf(KDuzLayerContainer& geometry) {
    for (int l = 0; l < geometry.GetLayerCount(); ++l) {
        KDuzLayer* layer = geometry.GetLayer(l);
        if (layer == nullptr) continue;
        IndexDirectEntries(layer->GetMaterials());
        if (!layer->HasTextures()) continue;
        for (int channel : kDuzSceneTextureLayerTypes) IndexDirectEntries(layer->GetTexturesOfType(channel));
    }
}

}  // namespace

KDuzPlacedLayerPlan::KDuzPlacedLayerPlan(KDuzScene& scene) {
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(&scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    std::unordered_map<const KDuzNode*, size_t> order;
    for (KDuzObject* object : geometries) {
        auto* geometry = dynamic_cast<KDuzLayerContainer*>(object);
        if (geometry == nullptr || (!geometry->KeepsPlaces() && geometry->GetDstObjectCount(KDuzNode::ClassId()) < 2))
            continue;
        if (order.empty()) order = FileOrder(scene);
        // Its nodes of this scene, in file order; others are not written.
        std::vector<KDuzNode*> nodes;
        int shown = 0;
        const KPlug* plug = geometry->GetInternalPlug();
        for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
            auto* node = dynamic_cast<KDuzNode*>(KDuzGetPublicObject(plug->GetDestination(i)));
            if (node == nullptr) continue;
            ++shown;
            if (order.count(node) != 0) nodes.push_back(node);
        }
        if (nodes.empty()) continue;
        // The writer gives the elements back as they were.
        IndexDirectEntriesOf(*geometry);
        std::sort(nodes.begin(), nodes.end(),
                  [&order](const KDuzNode* a, const KDuzNode* b) { return order.at(a) < order.at(b); });
        // The reference: the node the file links the geometry to last. The
        // writer writes that link after the others for a node that carries
        // the geometry alone: of such nodes, the geometry's own and the last
        // few in file order are tried, the one that leaves the fewest nodes
        // apart chosen. A node carrying more keeps its links in their order:
        // the last in file order is the reference then.
        KDuzNode* reference = nodes.back();
        std::vector<bool> apart;
        const auto apartWith = [&](KDuzNode& candidate) {
            std::vector<bool> inexact = Plan<KDuzSurfaceMaterial>(*geometry, nodes, candidate, nullptr);
            const std::vector<bool> textures = Plan<KDuzTexture>(*geometry, nodes, candidate, nullptr);
            for (size_t n = 0; n < nodes.size(); ++n) inexact[n] = inexact[n] || textures[n];
            return inexact;
        };
        if (shown > 1) {
            // The geometry's own node first, so that a read gives it back
            // as the geometry's node; then the last few in file order.
            std::vector<KDuzNode*> candidates;
            KDuzNode* owner = geometry->GetNode();
            if (owner != nullptr && order.count(owner) != 0 && owner->GetNodeAttributeCount() == 1)
                candidates.push_back(owner);
            for (auto it = nodes.rbegin(); it != nodes.rend() && candidates.size() < kCandidates; ++it)
                if ((*it)->GetNodeAttributeCount() == 1 && *it != owner) candidates.push_back(*it);
            size_t fewest = nodes.size() + 1;
            for (KDuzNode* candidate : candidates) {
                std::vector<bool> inexact = apartWith(*candidate);
                const size_t r = static_cast<size_t>(std::find(nodes.begin(), nodes.end(), candidate) - nodes.begin());
                // A reference no list gives puts every node apart.
                const size_t count =
                    inexact[r] ? nodes.size() : static_cast<size_t>(std::count(inexact.begin(), inexact.end(), true));
                if (count < fewest) {
                    fewest = count;
                    reference = candidate;
                    apart = std::move(inexact);
                }
                if (count == 0) break;
            }
            if (!candidates.empty()) mReferences[geometry] = reference;
        }
        if (apart.empty()) apart = apartWith(*reference);
        const size_t r = static_cast<size_t>(std::find(nodes.begin(), nodes.end(), reference) - nodes.begin());
        if (apart[r]) apart.assign(nodes.size(), true);
        Plan<KDuzSurfaceMaterial>(*geometry, nodes, *reference, &apart);
        Plan<KDuzTexture>(*geometry, nodes, *reference, &apart);
        bool all = true;
        for (size_t n = 0; n < nodes.size(); ++n) {
            if (apart[n]) mApart.insert(nodes[n]);
            all = all && apart[n];
        }
        if (all) mAllApart.insert(geometry);
    }
}

const KDuzNode* KDuzPlacedLayerPlan::ReferenceOf(const KDuzObject* geometry) const {
    const auto found = mReferences.find(geometry);
    return found != mReferences.end() ? found->second : nullptr;
}

template <class Object>
std::vector<bool> KDuzPlacedLayerPlan::Plan(KDuzLayerContainer& geometry, const std::vector<KDuzNode*>& nodes,
                                            KDuzNode& reference, const std::vector<bool>* apart) {
    const bool commit = apart != nullptr;
    const int kind = std::is_same_v<Object, KDuzSurfaceMaterial> ? 0 : 1;
    const size_t nodeCount = nodes.size();
    const size_t r = static_cast<size_t>(std::find(nodes.begin(), nodes.end(), &reference) - nodes.begin());
    // The places the polygons name (an entry without a place is one of its
    // own, shown alike by every node), and what the geometry has in each.
    struct Place {
        int place;          // -1 for an entry without one
        KDuzObject* mesh;   // null where its entry went
        bool named;
    };
    std::vector<Place> places;
    std::unordered_map<int, size_t> idOfPlace;
    std::unordered_map<const KDuzObject*, size_t> idOfUnplaced;
    std::vector<std::pair<const KDuzLayerElement*, std::vector<long>>> elements;
    auto placeId = [&](int place, KDuzObject* mesh) {
        const auto [at, made] = idOfPlace.emplace(place, places.size());
        if (made) places.push_back({place, mesh, true});
        if (places[at->second].mesh == nullptr) places[at->second].mesh = mesh;
        places[at->second].named = true;
        return static_cast<long>(at->second);
    };
    VisitPlacedElements<Object>(geometry, [&](auto& element) {
        const auto& direct = element.GetDirectArray();
        std::vector<long> ids;
        ids.reserve(static_cast<size_t>(element.GetIndexArray().Count()));
        for (int index : element.GetIndexArray()) {
            long id = -1;
            if (index >= 0 && index < direct.Count() && direct[index] != nullptr) {
                const int place = direct.PlaceOf(index);
                if (place >= 0) {
                    id = placeId(place, direct[index]);
                } else {
                    const auto [at, made] = idOfUnplaced.emplace(direct[index], places.size());
                    if (made) places.push_back({-1, direct[index], true});
                    id = static_cast<long>(at->second);
                }
            } else if (KDuzPlaceOfIndex(index) >= 0) {
                id = placeId(KDuzPlaceOfIndex(index), nullptr);
            }
            ids.push_back(id);
        }
        elements.emplace_back(&element, std::move(ids));
    });
    // The nodes' lists in their places; a place one of them lists in is one
    // the file keeps, so that lists keep their order.
    std::vector<std::vector<KDuzObject*>> lists(nodeCount);
    for (size_t n = 0; n < nodeCount; ++n) {
        nodes[n]->CollectSrcObjectsByPlace(Object::ClassId(), lists[n]);
        for (size_t q = 0; q < lists[n].size(); ++q)
            if (lists[n][q] != nullptr && idOfPlace.emplace(static_cast<int>(q), places.size()).second)
                places.push_back({static_cast<int>(q), nullptr, false});
    }
    std::vector<bool> inexact(nodes.size(), false);
    if (places.empty()) return inexact;
    // What each node shows in each place. In one no polygon names, its own
    // object keeps its list's order, unless it shows that object where a
    // polygon names it (a list holds an object once).
    const size_t placeCount = places.size();
    std::vector<KDuzObject*> shows(placeCount * nodeCount);
    std::unordered_set<const KDuzObject*> named;
    for (size_t n = 0; n < nodeCount; ++n) {
        named.clear();
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t p = 0; p < placeCount; ++p) {
                if (places[p].named != (pass == 0)) continue;
                const int place = places[p].place;
                KDuzObject* own = place >= 0 && static_cast<size_t>(place) < lists[n].size()
                                      ? lists[n][static_cast<size_t>(place)]
                                      : nullptr;
                KDuzObject*& shown = shows[p * nodeCount + n];
                if (pass == 0) {
                    shown = own != nullptr ? own : places[p].mesh;
                    named.insert(shown);
                } else {
                    // The reference lists what it shows, or nothing.
                    shown = own != nullptr && named.count(own) == 0 ? own : n == r ? nullptr : kAnything;
                }
            }
        }
    }
    // Places every node shows alike in are one.
    std::map<std::vector<KDuzObject*>, size_t> alike;
    std::vector<size_t> merged(placeCount);
    std::vector<size_t> distinct;
    for (size_t p = 0; p < placeCount; ++p) {
        std::vector<KDuzObject*> column(shows.begin() + static_cast<long>(p * nodeCount),
                                        shows.begin() + static_cast<long>((p + 1) * nodeCount));
        const auto [at, made] = alike.emplace(std::move(column), distinct.size());
        if (made) distinct.push_back(p);
        merged[p] = at->second;
    }
    auto show = [&](size_t d, size_t n) { return shows[distinct[d] * nodeCount + n]; };
    // File order: where the reference shows something, by place; then
    // where it shows nothing, those more nodes show something in first.
    std::vector<size_t> fileOrder(distinct.size());
    for (size_t d = 0; d < distinct.size(); ++d) fileOrder[d] = d;
    auto showing = [&](size_t d) {
        size_t count = 0;
        for (size_t n = 0; n < nodeCount; ++n) count += show(d, n) != nullptr && show(d, n) != kAnything;
        return count;
    };
    std::vector<size_t> showingCount(distinct.size());
    for (size_t d = 0; d < distinct.size(); ++d) showingCount[d] = showing(d);
    auto placeKey = [&](size_t d) {
        const int place = places[distinct[d]].place;
        return place >= 0 ? static_cast<long>(place) : static_cast<long>(1) << 40 | static_cast<long>(distinct[d]);
    };
    std::stable_sort(fileOrder.begin(), fileOrder.end(), [&](size_t a, size_t b) {
        const bool aShown = show(a, r) != nullptr, bShown = show(b, r) != nullptr;
        if (aShown != bShown) return aShown;
        if (!aShown && showingCount[a] != showingCount[b]) return showingCount[a] > showingCount[b];
        return placeKey(a) < placeKey(b);
    });
    std::vector<size_t> position(distinct.size());
    for (size_t k = 0; k < fileOrder.size(); ++k) position[fileOrder[k]] = k;
    size_t shownByReference = 0;
    while (shownByReference < fileOrder.size() && show(fileOrder[shownByReference], r) != nullptr) ++shownByReference;
    // Each node's list: as far as it shows other than the reference.
    std::vector<KDuzObject*> list;
    std::unordered_set<const KDuzObject*> listed;
    for (size_t n = 0; n < nodeCount; ++n) {
        if (commit && (*apart)[n]) continue;
        auto fallback = [&](size_t k) { return k < shownByReference ? show(fileOrder[k], r) : nullptr; };
        size_t length = 0;
        for (size_t k = 0; k < fileOrder.size(); ++k) {
            KDuzObject* mine = show(fileOrder[k], n);
            if (n == r ? mine != nullptr : (mine != kAnything && mine != fallback(k))) length = k + 1;
        }
        list.clear();
        listed.clear();
        for (size_t k = 0; k < length && !inexact[n]; ++k) {
            KDuzObject* mine = show(fileOrder[k], n);
            if (mine == kAnything) mine = fallback(k);
            // Nothing, or an object listed before: no list gives it.
            inexact[n] = mine == nullptr || !listed.insert(mine).second;
            list.push_back(mine);
        }
        // Past that, a node lists what it shows there too, as far as a list
        // can say it: readers that resolve a node's polygons by its own list
        // alone see them as this system does.
        for (size_t k = length; k < fileOrder.size() && !inexact[n]; ++k) {
            KDuzObject* mine = show(fileOrder[k], n);
            if (mine == kAnything) mine = fallback(k);
            if (mine == nullptr || listed.count(mine) != 0) break;
            listed.insert(mine);
            list.push_back(mine);
        }
        if (!commit) continue;
        // What else the node lists goes after every place, where no polygon
        // reaches it; only where the list reaches that far.
        if (list.size() == fileOrder.size()) {
            std::vector<KDuzObject*> connected;
            KDuzCollectSrcObjects(nodes[n], Object::ClassId(), connected);
            for (KDuzObject* object : connected)
                if (listed.insert(object).second) list.push_back(object);
        }
        mLists[nodes[n]].of[kind] = list;
        mLists[nodes[n]].planned[kind] = true;
    }
    if (!commit) return inexact;
    // The elements' indices: the file positions of their places.
    for (auto& [element, ids] : elements) {
        std::vector<int>& indices = mIndices[{element, nullptr}];
        indices.clear();
        indices.reserve(ids.size());
        for (long id : ids) indices.push_back(id < 0 ? -1 : static_cast<int>(position[merged[static_cast<size_t>(id)]]));
    }
    // A node apart lists what it shows, as a geometry of one node does.
    for (size_t n = 0; n < nodeCount; ++n) {
        if (!(*apart)[n]) continue;
        std::vector<KDuzObject*>& own = mLists[nodes[n]].of[kind];
        mLists[nodes[n]].planned[kind] = true;
        own.clear();
        std::unordered_map<const KDuzObject*, int> at;
        for (auto& [element, ids] : elements) {
            std::vector<int>& indices = mIndices[{element, nodes[n]}];
            indices.clear();
            indices.reserve(ids.size());
            for (long id : ids) {
                KDuzObject* mine = id < 0 ? nullptr : shows[static_cast<size_t>(id) * nodeCount + n];
                if (mine == nullptr || mine == kAnything) {
                    indices.push_back(-1);
                    continue;
                }
                const auto [found, made] = at.emplace(mine, static_cast<int>(own.size()));
                if (made) own.push_back(mine);
                indices.push_back(found->second);
            }
        }
        std::vector<KDuzObject*> connected;
        KDuzCollectSrcObjects(nodes[n], Object::ClassId(), connected);
        for (KDuzObject* object : connected)
            if (at.emplace(object, static_cast<int>(own.size())).second) own.push_back(object);
    }
    return inexact;
}

const std::vector<KDuzObject*>* KDuzPlacedLayerPlan::ListOf(const KDuzNode* node, int kind) const {
    const auto found = mLists.find(node);
    return found != mLists.end() && found->second.planned[kind] ? &found->second.of[kind] : nullptr;
}

const std::vector<int>* KDuzPlacedLayerPlan::IndicesOf(const KDuzLayerElement* element, const KDuzNode* apart) const {
    const auto found = mIndices.find({element, apart});
    return found != mIndices.end() ? &found->second : nullptr;
}

}  // namespace duzsdk
