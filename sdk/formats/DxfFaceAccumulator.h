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
    int& ChainOf(uint64_t key);
    void GrowCells();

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
};

}  // namespace duzsdk
