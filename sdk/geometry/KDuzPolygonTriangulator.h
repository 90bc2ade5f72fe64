// Splits polygons into triangles by their shape. A polygon keeps the
// triangles of a fixed corner pattern (those of KDuzTriangulatePolygonIndices,
// or a fan from corner 0) whenever each of them lies inside it, as in every
// convex polygon, so that what was written before stays as it was; any other
// polygon is cut ear by ear in the plane of its normal, so that its
// triangles cover exactly its outline, also where the outline repeats a
// point, runs straight through corners or touches itself.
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

private:
    // A corner of an outline still to be cut: outlines are rings of nodes,
    // and one split in two gets copies of the diagonal's ends.
    struct Node {
        double u = 0.0;
        double v = 0.0;
        int corner = 0;
        int previous = -1;
        int next = -1;
        // Listed among the nodes that may lie in an ear (those that do not
        // turn the polygon's way); a node leaves the list for good once it
        // turns the right way, as ears go.
        bool blocker = false;
    };
    struct Ring {
        int start = 0;
        int count = 0;
    };

    // The polygon's normal (Newell's, as long as twice its area); false
    // when a corner names no point or a point that is no number, or the
    // polygon has no area to judge by.
    bool FindNormal(const KgeTVector* points, int pointCount, const int* corners, int n);
    bool PatternFits(const KgeTVector* points, const int* corners, const int* pattern, int triangles) const;
    // The corners as nodes in the plane of the normal, where the polygon
    // turns counter-clockwise, and the tolerance of the cut.
    bool Project(const KgeTVector* points, const int* corners, int n);

    void CutPolygon(int n, int* out);
    void CutRing(Ring ring);
    int Settle(int node, int& count);
    // Writes the triangle of a node and its neighbours, and takes the node
    // out of its ring.
    void Cut(int node);
    double Cross(int a, int b, int c) const;
    double Distance(int a, int b) const;
    double Distance2(int a, int b) const;
    bool Same(int a, int b) const;
    // 1 where the outline turns the polygon's way at a node, 0 where it
    // runs straight on, turns back or repeats a point, -1 where it turns
    // the other way; within the tolerance a turn counts as straight.
    int Turn(int node) const;
    // An ear to test: its corners, the lengths of its sides a..b, b..c
    // and c..a, and its box widened by the tolerance.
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
    bool IsEar(int node);
    bool Blocks(int w, const Ear& ear) const;
    bool BlockedIn(const Ear& ear, uint32_t cell, int level);

    uint32_t ZOrder(double u, double v) const;
    void IndexBlockers(const Ring& ring);
    void Unblock(int node);

    // A diagonal between two nodes of a ring inside it, crossing no edge;
    // false when none is found within the work left.
    bool FindDiagonal(const Ring& ring, int& a, int& b);
    bool IsDiagonal(int start, int a, int b);
    bool LocallyInside(int a, int b) const;
    bool CrossesOutline(int start, int a, int b) const;
    bool MiddleInside(int start, int a, int b) const;
    // Splits the ring through a and b; returns the copy of b that starts
    // the second ring.
    int Split(int a, int b);
    int CountRing(int start) const;

    double mNormal[3] = {0.0, 0.0, 0.0};
    double mNormalLength = 0.0;
    double mEps = 0.0;         // distance that counts as on a line
    std::vector<Node> mNodes;
    std::vector<Ring> mRings;
    // The blockers of the ring being cut by z-order, each as its z-order
    // above its node: those of a triangle's box lie between the box's
    // corners. Entries of nodes no longer blockers are passed over, and
    // dropped once they are half.
    std::vector<uint64_t> mBlockers;
    size_t mBlockerCount = 0;
    std::vector<int> mPending;
    std::vector<int> mSettling;
    int* mOut = nullptr;
    int mWritten = 0;
    bool mHashed = false;   // the ring's blockers are found by z-order
    double mMinU = 0.0;
    double mMinV = 0.0;
    double mZScale = 0.0;
    // Node visits left before a polygon (one that crosses itself) is cut
    // without looking for what lies in its ears: bounded by its size.
    long long mWork = 0;
};

}  // namespace duzsdk
