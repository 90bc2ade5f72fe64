// The face corners of one OBJ group: position, uv and normal indices in
// three lists, the uv and normal lists made only once a corner has one (the
// corners before it get -1), or once one differs from its position's (many
// files write "f 1/1/1 ..." with one index for all three). A file of bare
// "f 1 2 3" or of "v/v/v" faces then costs one int per corner instead of
// three. The positions are kept in an array a mesh can take over as its
// polygon corners once they are renumbered as points, so that a large
// group's corners are not held and written twice.
#pragma once
#include <climits>
#include <cstddef>
#include <utility>

#include "sdk/base/KBlockArray.h"
#include "sdk/base/KDynamicArray.h"
#include "sdk/formats/obj/ObjValueList.h"

namespace duzsdk {

// One corner of a face: 0-based position, uv and normal indices (-1: none).
// Always made with its three values: lists of them are not filled first.
struct ObjIndexTriple {
    int vertex;
    int uv;
    int normal;
};

class ObjCornerList {
public:
    // Room added at least when the list grows, past its first few corners:
    // a group of one face (files of many such groups are common) takes the
    // room of that face alone.
    static constexpr int kFirstRoom = 4;
    static constexpr int kStep = 32;

    size_t size() const { return static_cast<size_t>(mCount); }

    // False when the list cannot grow (past INT_MAX corners, or no memory).
    bool push_back(const ObjIndexTriple& corner) {
        if (mCount == mReady && !MakeReady()) return false;
        Note(mUvs, corner.uv, corner.vertex);
        Note(mNormals, corner.normal, corner.vertex);
        mVertices.Data()[mCount++] = corner.vertex;
        return true;
    }
    // Adds `count` corners; false, with none added, when the list cannot
    // take them all.
    bool Append(const ObjIndexTriple* corners, int count) {
        const int first = mCount;
        for (int i = 0; i < count; ++i) {
            const ObjIndexTriple& corner = corners[i];
            // A corner that changes nothing the list notes needs only its
            // position written; the list grows as push_back grows it.
            if (Keeps(mUvs.mode, corner.uv, corner.vertex) && Keeps(mNormals.mode, corner.normal, corner.vertex) &&
                (mCount < mReady || MakeReady())) {
                mVertices.Data()[mCount++] = corner.vertex;
            } else if (!push_back(corner)) {
                Truncate(static_cast<size_t>(first));
                return false;
            }
        }
        return true;
    }
    ObjIndexTriple operator[](size_t index) const {
        const int vertex = Vertex(index);
        return ObjIndexTriple{vertex, mUvs.At(index, vertex), mNormals.At(index, vertex)};
    }
    // Whether any corner had a uv when it was added.
    bool HasUvs() const { return mUvs.mode != Mode::kNone; }
    // Whether any corner had a normal when it was added.
    bool HasNormals() const { return mNormals.mode != Mode::kNone; }
    // Whether every corner's uv and normal, where it has one, is its position's.
    bool IndicesArePositions() const { return mUvs.mode != Mode::kList && mNormals.mode != Mode::kList; }
    int Vertex(size_t index) const { return mVertices.Data()[index]; }
    // The positions of the corners in order; as SetVertex, a position
    // replaced leaves its corner's uv and normal not to be read.
    int* Vertices() { return mVertices.Data(); }
    const int* Vertices() const { return mVertices.Data(); }
    // The corner's uv and normal are not to be read once its position is
    // replaced: they may be given by the position itself.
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
    // Hands the position indices, in order, to an empty array (a mesh's
    // polygon corners), fitted to them; the list is then empty. False, and
    // nothing moved, otherwise.
    bool MoveVerticesInto(KTypedArray<int>& out) {
        if (out.Count() != 0 || !mVertices.ResizeForOverwrite(mCount)) return false;
        out = std::move(mVertices);
        mVertices = KTypedArray<int>(1);
        mCount = 0;
        mReady = 0;
        ClearUvsAndNormals();
        return true;
    }

private:
    // kNone: every corner so far has none (-1); kSame: every one has its
    // position's index; kList: listed per corner.
    enum class Mode { kNone, kSame, kList };
    // Whether noting this index changes nothing: none where the list has
    // none so far, or its position's where all so far are.
    static bool Keeps(Mode mode, int index, int vertex) {
        return mode == Mode::kNone ? index < 0 : mode == Mode::kSame && index == vertex;
    }
    struct Optional {
        KBlockArray<int> list;
        Mode mode = Mode::kNone;
        int At(size_t index, int vertex) const {
            return mode == Mode::kList ? list[index] : mode == Mode::kSame ? vertex : -1;
        }
    };
    // Keeps the next corner's index, listing the corners so far once it
    // breaks what they share.
    void Note(Optional& optional, int index, int vertex) {
        if (optional.mode == Mode::kList) {
            optional.list.push_back(index);
            return;
        }
        const Mode shared = optional.mode == Mode::kSame || mCount == 0 ? Mode::kSame : Mode::kNone;
        if (index < 0 && optional.mode == Mode::kNone) return;
        if (index == vertex && shared == Mode::kSame) {
            optional.mode = Mode::kSame;
            return;
        }
        for (int i = 0; i < mCount; ++i) optional.list.push_back(optional.At(static_cast<size_t>(i), Vertex(static_cast<size_t>(i))));
        optional.list.push_back(index);
        optional.mode = Mode::kList;
    }
    // Room for the next corner: the list grown when full, and the pages of
    // the next window made present.
    bool MakeReady() {
        if (mCount == mVertices.Count() && !Grow()) return false;
        constexpr int kWindow = static_cast<int>(kObjReadyBytes / sizeof(int));
        const int room = mVertices.Count() - mCount;
        mReady = mCount + (room < kWindow ? room : kWindow);
        duzplatform::PreparePagesForWriting(mVertices.Data() + mCount, static_cast<size_t>(mReady - mCount) * sizeof(int));
        return true;
    }
    // A quarter as much room again, left unwritten: a large array grows in
    // place (the allocator remaps it), is backed by huge pages, and the
    // pages past those made ready are not touched.
    bool Grow() {
        if (mCount == INT_MAX) return false;
        const int step = mCount == 0 ? kFirstRoom : mCount / 4 > kStep ? mCount / 4 : kStep;
        const int grown = ObjLargePageRoom<int>(mCount <= INT_MAX - step ? mCount + step : INT_MAX);
        if (!mVertices.ResizeForOverwrite(grown)) return false;
        KMemAdviseLargePages(mVertices.Data(), static_cast<size_t>(grown) * sizeof(int));
        return true;
    }

    // Its count is its room (in blocks of one corner, grown above); mCount
    // corners are written, and its pages are present up to mReady (at most
    // its room).
    KTypedArray<int> mVertices{1};
    int mCount = 0;
    int mReady = 0;
    Optional mUvs;
    Optional mNormals;
};

}  // namespace duzsdk
