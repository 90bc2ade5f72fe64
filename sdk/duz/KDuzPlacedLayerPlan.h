// How a version 6 file keeps a geometry whose materials and textures keep
// places (one several nodes show, or showed). The file holds one list of
// materials and one of textures per node and the elements' indices, which
// name positions in those lists; the reader takes a geometry's entries from
// the list of the node it links the geometry to last (the reference) and
// gives each the position it has there as its place, and a position past
// the end of that list a place the reference shows nothing in (see
// KDuzScene::ConnectNodeMaterialsToLayers). A node shows its own list where
// it is long enough and the reference's past its end.
//
// So the plan lists, for every node, what it shows in each place the
// polygons name, in file order: the places the reference shows something in
// first, then those it shows nothing in, the ones more nodes show something
// in first; each list as long as its node's shows differ from the
// reference's. Places every node shows alike in are one. The reference is
// the node that leaves the others' lists exact, of a few tried; a node whose
// shows no list can give (nothing in a place before one it shows something
// in, or one object in two places the reference shows apart) is written
// apart: the geometry inside its own model, as a geometry of its own, with
// a list of what it shows. The scene is left as it is: the writer writes the
// planned lists and indices in place of the nodes' and elements' own.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace duzsdk {

class KDuzLayerContainer;
class KDuzLayerElement;
class KDuzNode;
class KDuzObject;
class KDuzScene;

class KDuzPlacedLayerPlan {
public:
    // Plans every geometry of the scene that keeps places, on the scene's
    // nodes. Throws std::bad_alloc.
    explicit KDuzPlacedLayerPlan(KDuzScene& scene);
    KDuzPlacedLayerPlan(const KDuzPlacedLayerPlan&) = delete;
    KDuzPlacedLayerPlan& operator=(const KDuzPlacedLayerPlan&) = delete;

    // The materials (kind 0) or textures (kind 1) the file lists for the
    // node, in order; null where the node's own connections are written.
    const std::vector<KDuzObject*>* ListOf(const KDuzNode* node, int kind) const;
    // The element's indices as the file writes them for the shared
    // geometry, or (with `apart`) inside that node's model; null for an
    // element of a geometry not planned.
    const std::vector<int>* IndicesOf(const KDuzLayerElement* element, const KDuzNode* apart = nullptr) const;
    // The node the writer links the geometry to last, that the reader takes
    // its entries from; null where the writer's own order decides.
    const KDuzNode* ReferenceOf(const KDuzObject* geometry) const;
    // Whether the node's geometry is written inside its model, apart.
    bool IsApart(const KDuzNode* node) const { return mApart.count(node) != 0; }
    // Whether every node of the scene that shows the geometry is apart: its
    // own record goes unwritten.
    bool IsAllApart(const KDuzObject* geometry) const { return mAllApart.count(geometry) != 0; }
    // Nodes written apart.
    int Apart() const { return static_cast<int>(mApart.size()); }

private:
    // References tried per geometry.
    static constexpr size_t kCandidates = 4;

    struct Lists {
        std::vector<KDuzObject*> of[2];
        bool planned[2] = {false, false};
    };
    struct PairHash {
        size_t operator()(const std::pair<const KDuzLayerElement*, const KDuzNode*>& key) const {
            return std::hash<const void*>()(key.first) ^ (std::hash<const void*>()(key.second) << 1);
        }
    };

    // Plans the class's lists against the reference. Without `apart`, only
    // tells which nodes no list gives exactly; with it, keeps the lists and
    // indices, those nodes written apart.
    template <class Object>
    std::vector<bool> Plan(KDuzLayerContainer& geometry, const std::vector<KDuzNode*>& nodes, KDuzNode& reference,
                           const std::vector<bool>* apart);

    std::unordered_map<const KDuzNode*, Lists> mLists;
    std::unordered_map<std::pair<const KDuzLayerElement*, const KDuzNode*>, std::vector<int>, PairHash> mIndices;
    std::unordered_map<const KDuzObject*, const KDuzNode*> mReferences;
    std::unordered_set<const KDuzNode*> mApart;
    std::unordered_set<const KDuzObject*> mAllApart;
};

}  // namespace duzsdk
