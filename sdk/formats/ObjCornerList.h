// The face corners of one OBJ group: position, uv and normal indices in
// three lists, the uv and normal lists made only once a corner has one (the
// corners before it get -1). A file of bare "f 1 2 3" faces costs one int
// per corner instead of three. The positions are kept in an array a mesh
// can take over as its polygon corners once they are renumbered as points,
// so that a large group's corners are not held and written twice.
#pragma once
#include <climits>
#include <cstddef>
#include <utility>

#include "sdk/base/KBlockArray.h"
#include "sdk/base/KDynamicArray.h"

namespace duzsdk {

// One corner of a face: 0-based position, uv and normal indices (-1: none).
struct ObjIndexTriple {
    int vertex = -1;
    int uv = -1;
    int normal = -1;
};

class ObjCornerList {
public:
    // The block size of a mesh's polygon corners, so that the array handed
    // over grows as the mesh's own would.
    static constexpr int kBlock = 32;

    size_t size() const { return static_cast<size_t>(mCount); }

    // False when the list cannot grow (past INT_MAX corners, or no memory).
    bool push_back(const ObjIndexTriple& corner) {
        if (mCount == mVertices.Count() && !Grow()) return false;
        if (corner.uv >= 0) Make(mUvs);
        if (corner.normal >= 0) Make(mNormals);
        mVertices.Data()[mCount++] = corner.vertex;
        if (mUvs.made) mUvs.list.push_back(corner.uv);
        if (mNormals.made) mNormals.list.push_back(corner.normal);
        return true;
    }
    ObjIndexTriple operator[](size_t index) const {
        return ObjIndexTriple{Vertex(index), mUvs.made ? mUvs.list[index] : -1,
                              mNormals.made ? mNormals.list[index] : -1};
    }
    // Whether any corner had a uv when it was added.
    bool HasUvs() const { return mUvs.made; }
    // Whether any corner had a normal when it was added.
    bool HasNormals() const { return mNormals.made; }
    int Vertex(size_t index) const { return mVertices.Data()[index]; }
    void SetVertex(size_t index, int vertex) { mVertices.Data()[index] = vertex; }
    // Drops the corners from `count` on.
    void Truncate(size_t count) {
        if (count < size()) mCount = static_cast<int>(count);
        mUvs.list.Truncate(count);
        mNormals.list.Truncate(count);
    }
    // Frees the uv and normal indices once only the positions are needed.
    void ClearUvsAndNormals() {
        mUvs = Optional();
        mNormals = Optional();
    }
    // Hands the position indices, in order, to an empty array of the same
    // block size (a mesh's polygon corners); the list is then empty. False,
    // and nothing moved, otherwise.
    bool MoveVerticesInto(KTypedArray<int>& out) {
        if (out.Count() != 0 || out.BlockSize() != mVertices.BlockSize() || !mVertices.ResizeForOverwrite(mCount))
            return false;
        out = std::move(mVertices);
        mVertices = KTypedArray<int>(kBlock);
        mCount = 0;
        ClearUvsAndNormals();
        return true;
    }

private:
    struct Optional {
        KBlockArray<int> list;
        bool made = false;
    };
    // Makes the list, -1 for every corner so far.
    void Make(Optional& optional) {
        if (optional.made) return;
        optional.made = true;
        for (int i = 0; i < mCount; ++i) optional.list.push_back(-1);
    }
    // A quarter as much room again, left unwritten: a large array grows in
    // place (the allocator remaps it), and the pages past the count are not
    // touched.
    bool Grow() {
        if (mCount == INT_MAX) return false;
        const int step = mCount / 4 > kBlock ? mCount / 4 : kBlock;
        const int grown = mCount <= INT_MAX - step ? mCount + step : INT_MAX;
        return mVertices.ResizeForOverwrite(grown);
    }

    // Its count is its room; mCount corners are written.
    KTypedArray<int> mVertices{kBlock};
    int mCount = 0;
    Optional mUvs;
    Optional mNormals;
};

}  // namespace duzsdk
