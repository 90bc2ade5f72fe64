// Splits polygons into triangles by their shape. A polygon keeps the
// triangles of a fixed corner pattern (those of KDuzTriangulatePolygonIndices,
// or a fan from corner 0) whenever each of them turns the polygon's way, as
// in every convex polygon, so that what was written before stays as it was;
// any other polygon is cut ear by ear in the plane of its normal, so that
// its triangles cover exactly its outline, also where the outline repeats
// a point, runs straight through corners or touches itself.
//
// Triangles that all turn the polygon's way cover each point as often as
// the outline winds round it, whatever was cut before them: the cut is
// taken only when every one of its triangles does, the last one too. A
// polygon that has no such cut (its outline crosses itself so that it
// winds round some point the other way), or whose cut runs past the work
// its size allows, keeps the pattern, and says so (LastHadNoCover).
#pragma once

#include <cstddef>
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

    // Whether the last polygon given had no cut into triangles that all
    // turn its way and kept the pattern for that: its outline crosses
    // itself, or it took more work than its size allows.
    bool LastHadNoCover() const { return mNoCover; }
    // How many polygons had none since the triangulator was made.
    long long NoCoverCount() const { return mNoCoverCount; }

private:
    // A corner of the outline still to be cut, node k for corner k.
    struct Node {
        double u = 0.0;
        double v = 0.0;
        int previous = -1;   // -1 once cut away
        int next = -1;
        // Among the nodes an ear looks at by z-order: those that do not
        // turn the polygon's way (a node leaves once it turns the right
        // way, as ears go) and those at a point the outline passes again.
        bool indexed = false;
        bool touching = false;
        bool late = false;   // in mLate

    };
    // An ear to test: its corners, the lengths of its sides a..b, b..c and
    // c..a, and its box widened by the reach of the test.
    struct Ear {
        int a = 0;
        int b = 0;
        int c = 0;
        double lengths[3] = {0.0, 0.0, 0.0};
        double lowU = 0.0;
        double highU = 0.0;
        double lowV = 0.0;
        double highV = 0.0;
    };
    enum class ECut { eDone, eNoEar, eNoWork };

    // The polygon's normal (Newell's, as long as twice its area); false
    // when a corner names no point or a point that is no number, or the
    // polygon has no area to judge by.
    bool FindNormal(const KgeTVector* points, int pointCount, const int* corners, int n);
    bool PatternFits(const KgeTVector* points, const int* corners, const int* pattern, int triangles) const;
    // The corners as nodes in the plane of the normal, where the polygon
    // turns counter-clockwise, and the tolerances of the cut.
    bool Project(const KgeTVector* points, const int* corners, int n);

    // Cuts the polygon into mCut; false when it has no cover.
    bool CutPolygon(int n);
    void Relink(int n);
    ECut CutRing();
    bool Covers(double tolerance) const;
    int Settle(int node);
    // Writes the triangle of a node and its neighbours, and takes the node
    // out of its ring.
    void Cut(int node);
    double Cross(int a, int b, int c) const;
    double Distance2(int a, int b) const;
    bool Same(int a, int b) const;
    // 1 where the outline turns the polygon's way at a node, 0 where it
    // runs straight on, turns back or repeats a point, -1 where it turns
    // the other way; within the tolerance a turn counts as straight.
    int Turn(int node) const;
    bool IsEar(int node);
    bool Blocks(int w, const Ear& ear) const;
    void Depths(const Ear& ear, int w, double depths[3]) const;
    double Reach(const Ear& ear, const double from[3], int x) const;
    bool BlockedIn(const Ear& ear, uint32_t cell, int level);

    uint32_t ZOrder(double u, double v) const;
    void MarkTouching(int n);
    void IndexRing();
    void ClearIndex();
    void Unindex(int node);
    void IndexLate(int node);

    double mNormal[3] = {0.0, 0.0, 0.0};
    double mNormalLength = 0.0;
    // Distance that counts as on a line: rounding in the projection.
    double mEps = 0.0;
    // How far from an ear its test looks for the outline: for a polygon out
    // of its plane, as far as a corner lifted off an edge it touches moves
    // in the plane; where no ear is found otherwise, also the tolerance.
    double mReach = 0.0;
    std::vector<Node> mNodes;
    int mStart = 0;   // a node of the ring being cut
    int mCount = 0;   // and its size
    // The indexed nodes by z-order, each as its z-order above its node: those
    // of a triangle's box lie between the box's corners. Entries of nodes no
    // longer indexed are passed over, and dropped once they are half.
    std::vector<uint64_t> mIndex;
    size_t mIndexed = 0;
    // Nodes that came to turn the other way after the index was made,
    // looked at by every ear until the index is made again.
    std::vector<int> mLate;
    std::vector<int> mPending;
    std::vector<int> mOrder;
    std::vector<uint64_t> mKeys;
    std::vector<int> mCut;
    int mWritten = 0;
    bool mHashed = false;   // ears find what lies in them by z-order
    double mMinU = 0.0;
    double mMinV = 0.0;
    double mZScale = 0.0;
    // Node visits left before the cut gives up: bounded by the polygon's size.
    long long mWork = 0;
    bool mNoCover = false;
    long long mNoCoverCount = 0;
};

}  // namespace duzsdk
