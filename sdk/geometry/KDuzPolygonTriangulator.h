// Splits polygons into triangles by their shape. A polygon keeps the
// triangles of a fixed corner pattern (those of KDuzTriangulatePolygonIndices,
// or a fan from corner 0) whenever each of them lies inside it, as in every
// convex polygon, so that what was written before stays as it was; any other
// polygon is cut ear by ear in its own plane, so that its triangles cover
// exactly its outline.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/base/KgeTVector.h"

namespace duzsdk {

class KDuzPolygonTriangulator {
public:
    enum class EPattern {
        eAlternating,   // KDuzTriangulatePolygonIndices
        eFan            // (0, k, k + 1)
    };

    // Writes the 3 * (n - 2) corner numbers (0 .. n - 1) of the triangles of
    // the polygon whose corner k is points[corners[k]] to out, each triangle
    // turning the polygon's way; returns the count written (0 for n < 3).
    // A polygon naming a point outside 0 .. pointCount - 1 or a point that is
    // no number, or one without area, keeps the pattern.
    int Triangulate(const KgeTVector* points, int pointCount, const int* corners, int n, int* out,
                    EPattern pattern = EPattern::eAlternating);

private:
    struct Point2 {
        double u = 0.0;
        double v = 0.0;
    };
    // The corners projected into the polygon's plane so that the polygon
    // turns counter-clockwise; false when it has no area to judge by.
    bool Project(const KgeTVector* points, int pointCount, const int* corners, int n);
    double Area2(int a, int b, int c) const;
    bool PatternFits(const int* pattern, int triangles) const;
    // Ear clipping of the projected polygon into out.
    void ClipEars(int n, int* out);
    bool IsEar(int corner) const;
    // 1 where the outline turns the polygon's way at a corner, 0 where it
    // runs straight on, -1 where it turns back or the other way.
    int Turn(int corner) const;
    void IndexReflexCorners(int n);

    std::vector<Point2> mPlane;
    double mTolerance = 0.0;
    std::vector<int> mPrevious;
    std::vector<int> mNext;
    std::vector<uint8_t> mReflex;
    std::vector<uint8_t> mEar;
    // Reflex corners by grid cell (a corner turns convex as ears go, never
    // back), so that an ear test looks only at those near it.
    int mReflexCount = 0;     // reflex corners left
    int mIndexedReflex = 0;   // those when the cells were made
    std::vector<int> mCellStart;
    std::vector<int> mCellCorners;
    int mCellsU = 1;
    int mCellsV = 1;
    double mMinU = 0.0;
    double mMinV = 0.0;
    double mCellU = 1.0;
    double mCellV = 1.0;
};

}  // namespace duzsdk
