#include "sdk/geometry/KDuzPolygonTriangulator.h"

#include <algorithm>
#include <cmath>

#include "sdk/geometry/KDuzGeometryConverter.h"

namespace duzsdk {

namespace {

// A pattern triangle turned against the polygon by no more than this share
// of the polygon's extent squared is a straight corner, not a fold.
constexpr double kFlatShare = 1e-12;
// A point closer to a line than this share of the polygon's extent lies on
// it: rounding in the projection (a polygon turned in its plane, or one a
// little out of it) moves points by far less, and a corner on a straight
// run or on a diagonal must read as such whichever way rounding went.
constexpr double kLineShare = 1e-10;
// For a polygon out of its plane by h, the share of h * h / extent that an
// ear's test looks beyond the ear, and that counts as on a line where no
// ear is found otherwise: a corner lifted off an edge it touches moves
// about that far in the plane, to either side of the edge.
constexpr double kBendShare = 1.0;
// Beyond this share of its edges' mean length, how far a polygon out of its
// plane may cross itself is too far to be taken for touching: slivers that
// wide would be part of its shape.
constexpr double kMostReach = 0.05;
// Rings of more nodes than this find the nodes in an ear by z-order.
constexpr int kHashedFrom = 64;
// A quadrant of z-order with no more indexed nodes than this is looked
// through rather than split.
constexpr int kLeafNodes = 8;
// Node visits allowed per corner before the cut gives up.
constexpr long long kWorkPerCorner = 2000;
constexpr long long kWorkBase = 1 << 22;
// Nodes that turn the other way only after the index was made are looked
// at one by one until there are this many, and a share of the ring more.
constexpr size_t kLateNodes = 32;

// Spreads the low 16 bits of a value over the even bits.
uint32_t Spread(uint32_t x) {
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
}

uint32_t Quantize(double at) {
    if (!(at > 0.0)) return 0;
    if (!(at < 65535.0)) return 65535;
    return static_cast<uint32_t>(at);
}

// The even bits of a value gathered into its low 16 bits.
uint32_t Gather(uint32_t x) {
    x &= 0x55555555u;
    x = (x | (x >> 1)) & 0x33333333u;
    x = (x | (x >> 2)) & 0x0F0F0F0Fu;
    x = (x | (x >> 4)) & 0x00FF00FFu;
    x = (x | (x >> 8)) & 0x0000FFFFu;
    return x;
}

}  // namespace

int KDuzPolygonTriangulator::Triangulate(const KgeTVector* points, int pointCount, const int* corners, int n,
                                         int* out, EPattern pattern) {
    mNoCover = false;
    if (n < 3 || out == nullptr) return 0;
    const int triangles = n - 2;
    if (pattern == EPattern::eFan) {
        for (int k = 0; k < triangles; ++k) {
            out[3 * k] = 0;
            out[3 * k + 1] = k + 1;
            out[3 * k + 2] = k + 2;
        }
    } else {
        KDuzTriangulatePolygonIndices(n, out);
    }
    if (n == 3 || points == nullptr || corners == nullptr) return 3 * triangles;
    if (!FindNormal(points, pointCount, corners, n) || PatternFits(points, corners, out, triangles)) return 3 * triangles;
    if (!Project(points, corners, n)) return 3 * triangles;
    if (CutPolygon(n)) {
        std::copy(mCut.begin(), mCut.end(), out);
    } else {
        mNoCover = true;
        ++mNoCoverCount;
    }
    return 3 * triangles;
}

bool KDuzPolygonTriangulator::FindNormal(const KgeTVector* points, int pointCount, const int* corners, int n) {
    // Newell's sums, taken about the first corner so that points far from
    // the origin keep their precision: the terms of the edges at that
    // corner are then 0.
    mNormal[0] = mNormal[1] = mNormal[2] = 0.0;
    const double* origin = nullptr;
    double previous[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < n; ++k) {
        if (corners[k] < 0 || corners[k] >= pointCount) return false;
        const double* p = points[corners[k]].Data();
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
        if (origin == nullptr) origin = p;
        const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        mNormal[0] += previous[1] * d[2] - previous[2] * d[1];
        mNormal[1] += previous[2] * d[0] - previous[0] * d[2];
        mNormal[2] += previous[0] * d[1] - previous[1] * d[0];
        previous[0] = d[0];
        previous[1] = d[1];
        previous[2] = d[2];
    }
    const double length2 = mNormal[0] * mNormal[0] + mNormal[1] * mNormal[1] + mNormal[2] * mNormal[2];
    mNormalLength = std::sqrt(length2);
    return length2 > 0.0 && std::isfinite(length2);
}

// Whether every triangle of the pattern turns the polygon's way about its
// normal: their signed areas always add up to the polygon's, and together
// they wind round each point as often as the outline does, so then they
// cover it once and nothing outside it. A triangle turned the other way by
// a share of the polygon's extent squared is a straight corner, not a fold.
bool KDuzPolygonTriangulator::PatternFits(const KgeTVector* points, const int* corners, const int* pattern,
                                          int triangles) const {
    double limit = 0.0;
    bool limited = false;
    for (int t = 0; t < triangles; ++t) {
        const double* a = points[corners[pattern[3 * t]]].Data();
        const double* b = points[corners[pattern[3 * t + 1]]].Data();
        const double* c = points[corners[pattern[3 * t + 2]]].Data();
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double turn = mNormal[0] * (ab[1] * ac[2] - ab[2] * ac[1]) + mNormal[1] * (ab[2] * ac[0] - ab[0] * ac[2]) +
                            mNormal[2] * (ab[0] * ac[1] - ab[1] * ac[0]);
        if (turn >= 0.0) continue;
        if (!limited) {
            const double* origin = points[corners[0]].Data();
            double extent = 0.0;
            for (int k = 0; k <= triangles + 1; ++k) {
                const double* p = points[corners[k]].Data();
                extent = std::max({extent, std::abs(p[0] - origin[0]), std::abs(p[1] - origin[1]), std::abs(p[2] - origin[2])});
            }
            limit = -kFlatShare * extent * extent * mNormalLength;
            limited = true;
        }
        if (!(turn >= limit)) return false;
    }
    return true;
}

bool KDuzPolygonTriangulator::Project(const KgeTVector* points, const int* corners, int n) {
    const double w[3] = {mNormal[0] / mNormalLength, mNormal[1] / mNormalLength, mNormal[2] / mNormalLength};
    // Axes u and v in the plane with u x v along the normal, so that the
    // polygon turns counter-clockwise in them: u square to the normal and to
    // the coordinate axis the normal leans on least.
    int least = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (std::abs(w[axis]) < std::abs(w[least])) least = axis;
    double u[3] = {0.0, 0.0, 0.0};
    const int i = (least + 1) % 3, j = (least + 2) % 3;
    // u = w x e(least): zero along `least`.
    u[i] = w[j];
    u[j] = -w[i];
    const double uLength = std::sqrt(u[i] * u[i] + u[j] * u[j]);
    u[i] /= uLength;
    u[j] /= uLength;
    const double v[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
    const double* origin = points[corners[0]].Data();
    mNodes.clear();
    mNodes.reserve(static_cast<size_t>(n));
    double extent = 0.0;
    double lowest = 0.0, highest = 0.0;
    for (int k = 0; k < n; ++k) {
        const double* p = points[corners[k]].Data();
        const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        Node node;
        node.u = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        node.v = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
        node.previous = k == 0 ? n - 1 : k - 1;
        node.next = k + 1 == n ? 0 : k + 1;
        if (!std::isfinite(node.u) || !std::isfinite(node.v)) return false;
        mNodes.push_back(node);
        extent = std::max({extent, std::abs(node.u), std::abs(node.v)});
        const double height = d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
        lowest = std::min(lowest, height);
        highest = std::max(highest, height);
    }
    if (!(extent > 0.0)) return false;
    // A polygon out of its plane by h lies in planes tilted from this one
    // by about h / extent, where its points sit up to h * h / extent apart:
    // a corner touching an edge may lie that far to either side of it.
    // Points that are one point in space stay one in the plane, and the
    // cut of the outline seen in the plane is exact but for rounding.
    const double bend = highest - lowest;
    mEps = kLineShare * extent;
    mReach = mEps + kBendShare * bend * bend / extent;
    return std::isfinite(mReach) && std::isfinite(extent * extent);
}

bool KDuzPolygonTriangulator::CutPolygon(int n) {
    mCut.resize(static_cast<size_t>(3 * (n - 2)));
    mWritten = 0;
    mWork = kWorkBase + kWorkPerCorner * n;
    double maxU = mNodes[0].u, maxV = mNodes[0].v;
    mMinU = maxU;
    mMinV = maxV;
    for (const Node& node : mNodes) {
        mMinU = std::min(mMinU, node.u);
        mMinV = std::min(mMinV, node.v);
        maxU = std::max(maxU, node.u);
        maxV = std::max(maxV, node.v);
    }
    const double size = std::max(maxU - mMinU, maxV - mMinV);
    mZScale = size > 0.0 ? 65535.0 / size : 0.0;
    MarkTouching(n);
    // A polygon a little out of its plane may cross itself by the reach
    // where it touches itself: its cut is judged within that, and where
    // none is found within rounding, it is cut again with that for its
    // tolerance. One further out is cut as it is seen in the plane.
    double perimeter = 0.0;
    for (int k = 0; k < n; ++k) perimeter += std::sqrt(Distance2(k, k + 1 == n ? 0 : k + 1));
    const bool bent = mReach > mEps && mReach <= kMostReach * perimeter / n;
    const double tolerance = bent ? mReach : mEps;
    for (int pass = 0; pass < (bent ? 2 : 1); ++pass) {
        if (pass == 1) mEps = mReach;
        Relink(n);
        const ECut result = CutRing();
        if (result == ECut::eNoWork) return false;
        if (result == ECut::eDone && Covers(tolerance)) return true;
    }
    return false;
}

void KDuzPolygonTriangulator::Relink(int n) {
    for (int k = 0; k < n; ++k) {
        Node& node = mNodes[static_cast<size_t>(k)];
        node.previous = k == 0 ? n - 1 : k - 1;
        node.next = k + 1 == n ? 0 : k + 1;
        node.indexed = node.late = false;
    }
    mIndex.clear();
    mLate.clear();
    mIndexed = 0;
    mStart = 0;
    mCount = n;
    mWritten = 0;
}

// Whether every triangle cut turns the polygon's way (within the
// tolerance, as corners that run straight on are cut): their signed areas
// add up to the polygon's whatever they are, and so they then cover it
// once and nothing outside it. An ear that took in some of the outside
// would leave a part winding the other way, to be cut turned against it.
bool KDuzPolygonTriangulator::Covers(double tolerance) const {
    for (int t = 0; t < mWritten; t += 3) {
        const int a = mCut[static_cast<size_t>(t)];
        const int b = mCut[static_cast<size_t>(t + 1)];
        const int c = mCut[static_cast<size_t>(t + 2)];
        const double area2 = Cross(a, b, c);
        if (area2 >= 0.0) continue;
        const double longest2 = std::max({Distance2(a, b), Distance2(b, c), Distance2(c, a)});
        if (area2 * area2 > tolerance * tolerance * longest2) return false;
    }
    return mWritten == static_cast<int>(mCut.size());
}

// The nodes at a point the outline passes more than once: where it
// touches itself, the other passes of an ear's corners decide whether the
// ear lies inside, whichever way they turn.
void KDuzPolygonTriangulator::MarkTouching(int n) {
    // By z-order first: nodes at one point share it, and few others do.
    mKeys.clear();
    for (int k = 0; k < n; ++k) {
        const Node& node = mNodes[static_cast<size_t>(k)];
        mKeys.push_back(static_cast<uint64_t>(ZOrder(node.u, node.v)) << 32 | static_cast<uint32_t>(k));
    }
    std::sort(mKeys.begin(), mKeys.end());
    for (size_t first = 0, end = 0; first < mKeys.size(); first = end) {
        end = first + 1;
        while (end < mKeys.size() && mKeys[end] >> 32 == mKeys[first] >> 32) ++end;
        if (end - first == 1) continue;
        mOrder.clear();
        for (size_t k = first; k < end; ++k) mOrder.push_back(static_cast<int>(mKeys[k] & 0xFFFFFFFFu));
        std::sort(mOrder.begin(), mOrder.end(), [this](int a, int b) {
            const Node& na = mNodes[static_cast<size_t>(a)];
            const Node& nb = mNodes[static_cast<size_t>(b)];
            return na.u < nb.u || (na.u == nb.u && na.v < nb.v);
        });
        for (size_t k = 1; k < mOrder.size(); ++k) {
            if (!Same(mOrder[k - 1], mOrder[k])) continue;
            mNodes[static_cast<size_t>(mOrder[k - 1])].touching = true;
            mNodes[static_cast<size_t>(mOrder[k])].touching = true;
        }
    }
}

double KDuzPolygonTriangulator::Cross(int a, int b, int c) const {
    const Node& pa = mNodes[static_cast<size_t>(a)];
    const Node& pb = mNodes[static_cast<size_t>(b)];
    const Node& pc = mNodes[static_cast<size_t>(c)];
    return (pb.u - pa.u) * (pc.v - pa.v) - (pb.v - pa.v) * (pc.u - pa.u);
}

double KDuzPolygonTriangulator::Distance2(int a, int b) const {
    const Node& pa = mNodes[static_cast<size_t>(a)];
    const Node& pb = mNodes[static_cast<size_t>(b)];
    const double du = pb.u - pa.u, dv = pb.v - pa.v;
    return du * du + dv * dv;
}

bool KDuzPolygonTriangulator::Same(int a, int b) const {
    const Node& pa = mNodes[static_cast<size_t>(a)];
    const Node& pb = mNodes[static_cast<size_t>(b)];
    return pa.u == pb.u && pa.v == pb.v;
}

int KDuzPolygonTriangulator::Turn(int node) const {
    const int a = mNodes[static_cast<size_t>(node)].previous;
    const int c = mNodes[static_cast<size_t>(node)].next;
    // Twice the area over the longest side is the triangle's least height:
    // a corner that sticks out less than the tolerance runs straight on or
    // turns back, also where its ends lie a hair apart.
    const double area2 = Cross(a, node, c);
    const double longest2 = std::max({Distance2(a, c), Distance2(a, node), Distance2(node, c)});
    if (area2 * area2 <= mEps * mEps * longest2) return 0;
    return area2 > 0.0 ? 1 : -1;
}

void KDuzPolygonTriangulator::Cut(int node) {
    Node& n = mNodes[static_cast<size_t>(node)];
    mCut[static_cast<size_t>(mWritten++)] = n.previous;
    mCut[static_cast<size_t>(mWritten++)] = node;
    mCut[static_cast<size_t>(mWritten++)] = n.next;
    mNodes[static_cast<size_t>(n.previous)].next = n.next;
    mNodes[static_cast<size_t>(n.next)].previous = n.previous;
    if (mStart == node) mStart = n.next;
    n.previous = n.next = -1;
    --mCount;
    n.late = false;
    if (n.indexed) Unindex(node);
}

void KDuzPolygonTriangulator::Unindex(int node) {
    Node& n = mNodes[static_cast<size_t>(node)];
    n.late = false;
    // A node at a point the outline passes again stays while in the ring.
    if ((n.touching && n.next >= 0) || !n.indexed) return;
    n.indexed = false;
    --mIndexed;
    if (mIndexed * 2 >= mIndex.size()) return;
    size_t kept = 0;
    for (const uint64_t entry : mIndex) {
        if (mNodes[static_cast<size_t>(entry & 0xFFFFFFFFu)].indexed) mIndex[kept++] = entry;
    }
    mIndex.resize(kept);
}

// A node that came to turn the other way: a spike taken out may turn its
// neighbour round. Looked at one by one until there are enough of them to
// make the index again.
void KDuzPolygonTriangulator::IndexLate(int node) {
    Node& n = mNodes[static_cast<size_t>(node)];
    if (!mHashed || n.next < 0 || n.indexed || n.late || Turn(node) > 0) return;
    n.late = true;
    mLate.push_back(node);
    if (mLate.size() > kLateNodes + static_cast<size_t>(mCount) / 8) IndexRing();
}

uint32_t KDuzPolygonTriangulator::ZOrder(double u, double v) const {
    return Spread(Quantize((u - mMinU) * mZScale)) | (Spread(Quantize((v - mMinV) * mZScale)) << 1);
}

void KDuzPolygonTriangulator::ClearIndex() {
    for (const uint64_t entry : mIndex) mNodes[static_cast<size_t>(entry & 0xFFFFFFFFu)].indexed = false;
    for (const int node : mLate) mNodes[static_cast<size_t>(node)].late = false;
    mIndex.clear();
    mLate.clear();
    mIndexed = 0;
}

void KDuzPolygonTriangulator::IndexRing() {
    ClearIndex();
    int node = mStart;
    for (int k = 0; k < mCount; ++k) {
        Node& n = mNodes[static_cast<size_t>(node)];
        if (n.touching || Turn(node) <= 0) {
            n.indexed = true;
            mIndex.push_back(static_cast<uint64_t>(ZOrder(n.u, n.v)) << 32 | static_cast<uint32_t>(node));
        }
        node = n.next;
    }
    std::sort(mIndex.begin(), mIndex.end());
    mIndexed = mIndex.size();
}

// The distances of node w inside the ear's sides (negative outside).
void KDuzPolygonTriangulator::Depths(const Ear& ear, int w, double depths[3]) const {
    const int corners[3] = {ear.a, ear.b, ear.c};
    for (int e = 0; e < 3; ++e) depths[e] = Cross(corners[e], corners[(e + 1) % 3], w) / ear.lengths[e];
}

// How deep the edge from a node of these depths to node x reaches into the
// ear: the most, along the edge, of a point's least depth. Along the edge
// each depth changes linearly, so the most lies at an end or where two of
// them are equal.
double KDuzPolygonTriangulator::Reach(const Ear& ear, const double from[3], int x) const {
    double to[3];
    Depths(ear, x, to);
    double best = std::max(std::min({from[0], from[1], from[2]}), std::min({to[0], to[1], to[2]}));
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const double start = from[i] - from[j], end = to[i] - to[j];
            if (!((start > 0.0 && end < 0.0) || (start < 0.0 && end > 0.0))) continue;
            const double t = start / (start - end);
            double least = HUGE_VAL;
            for (int e = 0; e < 3; ++e) least = std::min(least, from[e] + t * (to[e] - from[e]));
            best = std::max(best, least);
        }
    }
    return best;
}

// Whether node w keeps a, b, c from being an ear: it lies inside, or one
// of its edges reaches inside further than the tolerance (the outline then
// runs through the ear), or, at b's point, it runs along both the ear's
// sides (the ear may then lie on either side of such a doubled path).
// Where the outline only touches the ear's sides or corners, the ear lies
// inside it.
bool KDuzPolygonTriangulator::Blocks(int w, const Ear& ear) const {
    const Node& p = mNodes[static_cast<size_t>(w)];
    if (p.u < ear.lowU || p.u > ear.highU || p.v < ear.lowV || p.v > ear.highV) return false;
    if (w == ear.a || w == ear.b || w == ear.c) return false;
    double depths[3];
    Depths(ear, w, depths);
    const double least = std::min({depths[0], depths[1], depths[2]});
    if (least > mEps) return true;
    // Further out, an edge could reach in only across the ear's own sides.
    if (least < -mReach) return false;
    if (Reach(ear, depths, p.previous) > mEps || Reach(ear, depths, p.next) > mEps) return true;
    if (!Same(w, ear.b)) return false;
    // Whether node x lies on the ray from b along the ear's side to `end`.
    auto along = [&](int x, int end, int side) {
        const Node& nb = mNodes[static_cast<size_t>(ear.b)];
        const Node& nx = mNodes[static_cast<size_t>(x)];
        const Node& ne = mNodes[static_cast<size_t>(end)];
        const int from = side == 0 ? ear.a : ear.b, to = side == 0 ? ear.b : ear.c;
        return std::abs(Cross(from, to, x)) <= mEps * ear.lengths[side] &&
               (nx.u - nb.u) * (ne.u - nb.u) + (nx.v - nb.v) * (ne.v - nb.v) > 0.0;
    };
    return (along(p.previous, ear.a, 0) && along(p.next, ear.c, 1)) ||
           (along(p.previous, ear.c, 1) && along(p.next, ear.a, 0));
}

bool KDuzPolygonTriangulator::IsEar(int node) {
    const Node& pb = mNodes[static_cast<size_t>(node)];
    const int a = pb.previous;
    const int c = pb.next;
    const Node& pa = mNodes[static_cast<size_t>(a)];
    const Node& pc = mNodes[static_cast<size_t>(c)];
    const double lengths[3] = {std::sqrt(Distance2(a, node)), std::sqrt(Distance2(node, c)), std::sqrt(Distance2(c, a))};
    const double lowU = std::min({pa.u, pb.u, pc.u}) - mReach, highU = std::max({pa.u, pb.u, pc.u}) + mReach;
    const double lowV = std::min({pa.v, pb.v, pc.v}) - mReach, highV = std::max({pa.v, pb.v, pc.v}) + mReach;
    const Ear ear{a, node, c, {lengths[0], lengths[1], lengths[2]}, lowU, highU, lowV, highV};
    if (!mHashed) {
        // Few nodes: every one is looked at, whichever way it turns.
        for (int w = pc.next; w != a; w = mNodes[static_cast<size_t>(w)].next) {
            --mWork;
            if (Blocks(w, ear)) return false;
        }
        return true;
    }
    for (const int w : mLate) {
        --mWork;
        if (mNodes[static_cast<size_t>(w)].late && Blocks(w, ear)) return false;
    }
    // The indexed nodes in the quadrant of z-order that holds the triangle's
    // box, searched quadrant by quadrant where a quadrant meets the triangle.
    const uint32_t low = ZOrder(lowU, lowV);
    const uint32_t high = ZOrder(highU, highV);
    int level = 0;
    while (level < 16 && (low >> (2 * level)) != (high >> (2 * level))) ++level;
    const uint32_t cell = level == 16 ? 0u : low >> (2 * level) << (2 * level);
    return !BlockedIn(ear, cell, level);
}

// Whether an indexed node of the quadrant of z-orders cell .. cell +
// 4^level - 1 keeps the ear from being one.
bool KDuzPolygonTriangulator::BlockedIn(const Ear& ear, uint32_t cell, int level) {
    const uint64_t span = uint64_t{1} << (2 * level);
    const auto first = std::lower_bound(mIndex.begin(), mIndex.end(), static_cast<uint64_t>(cell) << 32);
    const uint64_t end = static_cast<uint64_t>(cell) + span;   // 2^32 for the whole plane
    const auto last = end >> 32 != 0 ? mIndex.end() : std::lower_bound(first, mIndex.end(), end << 32);
    if (first == last) return false;
    if (last - first <= kLeafNodes || level == 0) {
        for (auto it = first; it != last; ++it) {
            --mWork;
            const int w = static_cast<int>(*it & 0xFFFFFFFFu);
            if (mNodes[static_cast<size_t>(w)].indexed && Blocks(w, ear)) return true;
        }
        return false;
    }
    const int child = level - 1;
    const uint32_t side = 1u << child;
    const int corners[3] = {ear.a, ear.b, ear.c};
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        const uint32_t sub = cell | quarter << (2 * child);
        // The quarter's square in the plane, widened by the rounding of the
        // z-order; the outer quarters reach on without end.
        const uint32_t x = Gather(sub), y = Gather(sub >> 1);
        --mWork;
        const double lowU = x == 0 ? -HUGE_VAL : mMinU + (x - 0.5) / mZScale;
        const double highU = x + side >= 65536u ? HUGE_VAL : mMinU + (x + side + 0.5) / mZScale;
        const double lowV = y == 0 ? -HUGE_VAL : mMinV + (y - 0.5) / mZScale;
        const double highV = y + side >= 65536u ? HUGE_VAL : mMinV + (y + side + 0.5) / mZScale;
        if (highU < ear.lowU || lowU > ear.highU || highV < ear.lowV || lowV > ear.highV) continue;
        // Past one of the triangle's edges by more than the reach, also with
        // its nearest corner.
        bool apart = false;
        for (int e = 0; e < 3 && !apart; ++e) {
            const Node& p = mNodes[static_cast<size_t>(corners[e])];
            const Node& q = mNodes[static_cast<size_t>(corners[(e + 1) % 3])];
            const double du = q.u - p.u, dv = q.v - p.v;
            const double nearU = dv > 0.0 ? lowU : highU;
            const double nearV = du > 0.0 ? highV : lowV;
            apart = du * (nearV - p.v) - dv * (nearU - p.u) < -mReach * ear.lengths[e];
        }
        if (!apart && BlockedIn(ear, sub, child)) return true;
    }
    return false;
}

// Takes out the node and, one after another, its neighbours while they run
// straight on, turn back or repeat a point: such corners cost no area, and
// the ear test relies on every corner left turning one way or the other.
// Returns a node still in the ring (the node itself when it stays; the
// node must be in the ring).
int KDuzPolygonTriangulator::Settle(int node) {
    mPending.clear();
    mPending.push_back(node);
    int alive = node;
    while (!mPending.empty() && mCount > 3) {
        const int x = mPending.back();
        mPending.pop_back();
        if (mNodes[static_cast<size_t>(x)].next < 0 || Turn(x) != 0) continue;
        const int previous = mNodes[static_cast<size_t>(x)].previous;
        const int next = mNodes[static_cast<size_t>(x)].next;
        Cut(x);
        alive = next;
        mPending.push_back(next);
        mPending.push_back(previous);
        // A spike taken out turns its neighbour round when it went back
        // past it.
        IndexLate(previous);
        IndexLate(next);
    }
    if (mNodes[static_cast<size_t>(alive)].next < 0) alive = mStart;
    return alive;
}

// Cuts the ring from mStart ear by ear; a round of it without an ear ends
// the cut.
KDuzPolygonTriangulator::ECut KDuzPolygonTriangulator::CutRing() {
    ClearIndex();
    mHashed = false;
    mOrder.clear();
    for (int k = 0, at = mStart; k < mCount; ++k, at = mNodes[static_cast<size_t>(at)].next) mOrder.push_back(at);
    for (const int at : mOrder) {
        if (mCount <= 3) break;
        if (mNodes[static_cast<size_t>(at)].next >= 0) Settle(at);
    }
    mHashed = mCount > kHashedFrom && mZScale > 0.0;
    if (mHashed) IndexRing();
    int node = mStart;
    int stop = node;
    int last = -1;
    mWork -= mCount;
    while (mCount > 3) {
        if (mWork <= 0) return ECut::eNoWork;
        const int turn = Turn(node);
        if (turn == 0) {
            node = stop = Settle(node);
            continue;
        }
        if (turn > 0 && IsEar(node)) {
            const int previous = mNodes[static_cast<size_t>(node)].previous;
            const int next = mNodes[static_cast<size_t>(node)].next;
            Cut(node);
            node = Settle(previous);
            if (mNodes[static_cast<size_t>(next)].next >= 0) node = Settle(next);
            last = node;
            // On past the next corner: a fan round one corner would make
            // ever longer triangles, each looking at more of the outline.
            node = stop = mNodes[static_cast<size_t>(node)].next;
            // A neighbour may turn the right way now, never back.
            for (const int neighbour : {previous, next}) {
                const Node& n = mNodes[static_cast<size_t>(neighbour)];
                if ((n.indexed || n.late) && n.next >= 0 && Turn(neighbour) > 0) Unindex(neighbour);
            }
            continue;
        }
        node = mNodes[static_cast<size_t>(node)].next;
        --mWork;
        if (node == stop) {
            mStart = node;
            return ECut::eNoEar;
        }
    }
    // The last triangle from the corner after the last ear, as quads and
    // other small polygons were always cut; whether it turns the polygon's
    // way is for Covers to judge.
    Cut(last >= 0 && mNodes[static_cast<size_t>(last)].next >= 0 ? last : node);
    return ECut::eDone;
}

}  // namespace duzsdk
