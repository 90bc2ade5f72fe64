// The sources of one scene by class, from a single walk of its list. A
// writer asks the scene for its nodes, geometries, materials, poses and a
// dozen other kinds; walking the whole list for each kind touches every
// object of the scene again and again, which at a few thousand objects
// costs more than writing them. The walk keeps each source with its class
// record, and a kind is then picked out of that compact list.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/object/KClassId.h"

namespace duzsdk {

class KDuzObject;
class KDuzPlug;

class KDuzSceneSourceIndex {
public:
    explicit KDuzSceneSourceIndex(const KDuzPlug* scene);

    // Whether the index answers for that plug: it is the indexed one and
    // its sources have not changed since the walk.
    bool Covers(const KDuzPlug* plug) const;
    // The sources of that class (every object for an invalid id), in
    // connection order, as a walk of the list with the class as filter gives.
    const std::vector<KDuzObject*>& Of(const KClassId& classId);
    int Count(const KClassId& classId) { return static_cast<int>(Of(classId).size()); }

private:
    const KDuzPlug* mScene;
    uint64_t mStamp = 0;
    uint64_t mPublicEpoch = 0;
    std::vector<std::pair<KDuzObject*, KClassIdInfo*>> mSources;
    std::unordered_map<const KClassIdInfo*, std::vector<KDuzObject*>> mByClass;
};

}  // namespace duzsdk
