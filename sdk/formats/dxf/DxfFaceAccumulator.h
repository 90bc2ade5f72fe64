// The faces of one mesh of the DXF reader while it is read: points (on the
// SDK's axes) and face records of 3 or 4 0-based point indices with a colour
// number. Faces are kept in blocks, so that a large mesh is never copied
// while it grows; points are kept as the mesh keeps them and handed over to
// it whole, so that a large mesh's points are written once instead of twice
// (a large array grows by remapping its pages, not by copying them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/base/KBlockArray.h"
#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KgeTVector.h"

namespace duzsdk {

class DxfFaceAccumulator {
public:
    struct Point {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };
    struct Face {
        int colour = 0;
        int count = 0;
        int index[4] = {0, 0, 0, 0};
    };

    // With `weldable`, the points are indexed so that AddWelded finds equal ones.
    explicit DxfFaceAccumulator(bool weldable = false) : mWeldable(weldable) {}

    size_t PointCount() const { return static_cast<size_t>(mPointCount); }
    Point PointAt(size_t index) const;
    // Whether a point could not be kept (no memory left): the faces are then
    // incomplete and make no mesh.
    bool Failed() const { return mFailed; }
    size_t FaceCount() const { return mFaces.size(); }
    const Face& FaceAt(size_t index) const { return mFaces[index]; }
    // Whether a face has a colour number above 0.
    bool UsesMaterials() const { return mUsesMaterials; }

    // The index of a point equal to p within 1e-6 per coordinate (the first
    // one added), or of p appended.
    int AddWelded(const Point& p);
    // Appends p (as a point others may be welded to) and returns its index;
    // -1 when it could not be kept.
    int Append(const Point& p);
    void AddFace(const Face& face);
    // Moves the points (w = 1) into an empty array, with as many blocks of
    // its block size as they need; the accumulator has no points after.
    bool MovePointsInto(KTypedArray<KgeTVector>& points);

private:
    struct Cell {
        uint64_t key = 0;
        int head = -1;   // the newest point of the cell's chain; -1: a free slot
    };
    int* FindChain(uint64_t key);
    // The first linked point within the tolerance of p among the cells lo
    // .. hi (per axis); -1 for none.
    int FirstNear(const Point& p, const int64_t lo[3], const int64_t hi[3]);
    int& ChainOf(uint64_t key);
    void GrowCells();
    // Appends p and links it into its cell's chain when weldable; chained
    // tells whether it was (a point not linked is never found by welding).
    int AppendPoint(const Point& p, bool& chained);
    // The entry of the recent answers that the point of these coordinate
    // bits would take; null while there are too few points to keep answers
    // for.
    int* RecentFor(const uint64_t bits[3]);
    // Whether the point at index has exactly these coordinate bits.
    bool HasBits(int index, const uint64_t bits[3]) const;
    // The region table: a point's cell is noted as linked; whether a linked
    // point may lie in the cells lo .. hi (per axis), false only when none
    // does.
    void NoteLinked(const int64_t cell[3]);
    bool RegionsMayHold(const int64_t lo[3], const int64_t hi[3]) const;
    size_t RegionBit(int64_t x, int64_t y, int64_t z) const;
    void MarkRegionOf(const int64_t cell[3]);

    // Blocks of eight, as the mesh's points; its count is its storage, of
    // which the first mPointCount are points.
    KTypedArray<KgeTVector> mPoints{8};
    int mPointCount = 0;
    KBlockArray<Face> mFaces;
    bool mUsesMaterials = false;
    bool mFailed = false;
    bool mWeldable = false;
    // Welding: points by grid cell, in an open-addressing table of chains
    // kept at most half full; each point's next point in its chain.
    std::vector<Cell> mCells;
    size_t mCellsUsed = 0;
    KBlockArray<int> mNext;
    // Answers AddWelded gave that are a point of exactly the coordinates
    // asked for, by those coordinates, in a table that keeps the newest
    // answer per entry (-1: none); the point itself tells whether an entry
    // answers a question. The corners of a mesh's faces are mostly asked
    // for again, exactly, by faces read shortly after, and an answer stays
    // right: points are only ever added, with higher indices, and a point
    // once found (or added and linked) is found first again.
    std::vector<int> mRecent;
    // Which regions of space (cubes of cells) hold a linked point, a bit
    // per region hashed into a table of about 16 bits per linked point: a
    // new point far from every other (most points of a mesh) is known to
    // have no equal without a look at the cells around it, each of which
    // misses the cache in a large mesh. A region's bit may be shared, never
    // missing.
    std::vector<uint64_t> mRegions;
    size_t mLinked = 0;
};

}  // namespace duzsdk
