/*
 * Gives each face corner a point index in two passes. Note builds, per vertex, a chain of points
 * keyed by smoothing-group masks, plus a slot per corner of group 0. PointOf then looks corners up
 * in these. A vertex's first point is its own index, so only the points the splits add lie past
 * vertexCount. Reset comes first, and every corner is noted before PointOf.
 */
#include "sdk/formats/3ds/KDuz3dsVertexSplit.h"

namespace duzsdk {

void KDuz3dsVertexSplit::Reset(int vertexCount, int faceCount) {
    mEntries.assign(static_cast<std::size_t>(vertexCount > 0 ? vertexCount : 0), Entry{-1, 0, -1});
    mFirst.assign(mEntries.size(), -1);
    mCornerPoint.assign(static_cast<std::size_t>(faceCount > 0 ? faceCount : 0) * 3, -1);
}

void KDuz3dsVertexSplit::Note(int face, int corner, int vertex, uint32_t word) {
    if (vertex < 0 || static_cast<std::size_t>(vertex) >= mFirst.size()) return;
    Entry& own = mEntries[static_cast<std::size_t>(vertex)];
    int chosen = -1;
    // The first corner to name a vertex takes its own entry, whatever its word.
    if (own.vertex < 0) {
        own = Entry{vertex, word, -1};
        chosen = vertex;
        // A first corner of group 0 starts no chain, so later grouped corners start one of their
        // own.
        if (word != 0) mFirst[static_cast<std::size_t>(vertex)] = vertex;
    } else if (word != 0) {
        // At most 32 points a vertex: a new one shares no bit with the earlier ones.
        int last = -1;
        for (int e = mFirst[static_cast<std::size_t>(vertex)]; e >= 0; e = mEntries[static_cast<std::size_t>(e)].next) {
            last = e;
            if ((mEntries[static_cast<std::size_t>(e)].mask & word) != 0) {
                mEntries[static_cast<std::size_t>(e)].mask |= word;
                chosen = e;
                break;
            }
        }
        // No point shares a bit, so a point is appended at the chain's end. For example, words 1
        // then 2 on vertex 5 give point 5 and one new point.
        if (chosen < 0) {
            chosen = static_cast<int>(mEntries.size());
            mEntries.push_back(Entry{vertex, word, -1});
            if (last >= 0) mEntries[static_cast<std::size_t>(last)].next = chosen;
            else mFirst[static_cast<std::size_t>(vertex)] = chosen;
        }
    } else {
        chosen = static_cast<int>(mEntries.size());
        mEntries.push_back(Entry{vertex, 0, -1});
    }
    const std::size_t at = static_cast<std::size_t>(face) * 3 + static_cast<std::size_t>(corner);
    // Only corners of group 0 are recorded by corner; grouped corners are found again by mask.
    if (word == 0 && at < mCornerPoint.size()) mCornerPoint[at] = chosen;
}

int KDuz3dsVertexSplit::PointOf(int face, int corner, int vertex, uint32_t word) const {
    if (word == 0) {
        const std::size_t at = static_cast<std::size_t>(face) * 3 + static_cast<std::size_t>(corner);
        const int point = at < mCornerPoint.size() ? mCornerPoint[at] : -1;
        // A corner never noted falls back to its vertex.
        return point >= 0 ? point : vertex;
    }
    if (vertex < 0 || static_cast<std::size_t>(vertex) >= mFirst.size()) return vertex;
    for (int e = mFirst[static_cast<std::size_t>(vertex)]; e >= 0; e = mEntries[static_cast<std::size_t>(e)].next) {
        if ((mEntries[static_cast<std::size_t>(e)].mask & word) != 0) return e;
    }
    return vertex;
}

}  // namespace duzsdk
