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
// For a polygon out of its plane by h, the share of h * h / extent that
// counts as on a line as well: a corner lifted off an edge it touches
// moves about that far in the plane; much more would take the sharpest
// corners of a spiky polygon for straight ones.
constexpr double kBendShare = 1.0;
// Rings of more nodes than this find the nodes in an ear by z-order.
constexpr int kHashedFrom = 64;
// A quadrant of z-order with no more blockers than this is looked through
// rather than split.
constexpr int kLeafBlockers = 8;
// Node visits allowed per corner before an outline that crosses itself is
// cut without looking into its ears.
constexpr long long kWorkPerCorner = 2000;
constexpr long long kWorkBase = 1 << 22;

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
    CutPolygon(n, out);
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
    mNodes.reserve(static_cast<size_t>(n) + 16);
    double extent = 0.0;
    double lowest = 0.0, highest = 0.0;
    for (int k = 0; k < n; ++k) {
        const double* p = points[corners[k]].Data();
        const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        Node node;
        node.u = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        node.v = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
        node.corner = k;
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
    // that far, points on a line or a corner touching an edge stay so.
    const double bend = highest - lowest;
    mEps = kLineShare * extent + kBendShare * bend * bend / extent;
    return std::isfinite(mEps) && std::isfinite(extent * extent);
}

void KDuzPolygonTriangulator::CutPolygon(int n, int* out) {
    mOut = out;
    mWritten = 0;
    mWork = kWorkBase + kWorkPerCorner * n;
    mBlockers.clear();
    mBlockerCount = 0;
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
    mRings.clear();
    mRings.push_back(Ring{0, n});
    while (!mRings.empty()) {
        const Ring ring = mRings.back();
        mRings.pop_back();
        CutRing(ring);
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

double KDuzPolygonTriangulator::Distance(int a, int b) const { return std::sqrt(Distance2(a, b)); }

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
    mOut[mWritten++] = mNodes[static_cast<size_t>(n.previous)].corner;
    mOut[mWritten++] = n.corner;
    mOut[mWritten++] = mNodes[static_cast<size_t>(n.next)].corner;
    mNodes[static_cast<size_t>(n.previous)].next = n.next;
    mNodes[static_cast<size_t>(n.next)].previous = n.previous;
    n.previous = n.next = -1;
    if (n.blocker) Unblock(node);
}

void KDuzPolygonTriangulator::Unblock(int node) {
    mNodes[static_cast<size_t>(node)].blocker = false;
    --mBlockerCount;
    if (mBlockerCount * 2 >= mBlockers.size()) return;
    size_t kept = 0;
    for (const uint64_t entry : mBlockers) {
        if (mNodes[static_cast<size_t>(entry & 0xFFFFFFFFu)].blocker) mBlockers[kept++] = entry;
    }
    mBlockers.resize(kept);
}

uint32_t KDuzPolygonTriangulator::ZOrder(double u, double v) const {
    return Spread(Quantize((u - mMinU) * mZScale)) | (Spread(Quantize((v - mMinV) * mZScale)) << 1);
}

void KDuzPolygonTriangulator::IndexBlockers(const Ring& ring) {
    for (const uint64_t entry : mBlockers) mNodes[static_cast<size_t>(entry & 0xFFFFFFFFu)].blocker = false;
    mBlockers.clear();
    int node = ring.start;
    for (int k = 0; k < ring.count; ++k) {
        Node& n = mNodes[static_cast<size_t>(node)];
        if (Turn(node) <= 0) {
            n.blocker = true;
            mBlockers.push_back(static_cast<uint64_t>(ZOrder(n.u, n.v)) << 32 | static_cast<uint32_t>(node));
        }
        node = n.next;
    }
    std::sort(mBlockers.begin(), mBlockers.end());
    mBlockerCount = mBlockers.size();
}

// Whether node w keeps a, b, c from being an ear: a node that does not turn
// the polygon's way, in the triangle or on its edges within the tolerance.
// A node at one of the triangle's own points does not: where the outline
// touches itself there, the touching part lies outside the triangle or has
// corners inside it that turn the other way.
bool KDuzPolygonTriangulator::Blocks(int w, const Ear& ear) const {
    const Node& p = mNodes[static_cast<size_t>(w)];
    if (p.u < ear.lowU || p.u > ear.highU || p.v < ear.lowV || p.v > ear.highV) return false;
    if (w == ear.a || w == ear.b || w == ear.c || Same(w, ear.a) || Same(w, ear.b) || Same(w, ear.c)) return false;
    if (Cross(ear.a, ear.b, w) < -mEps * ear.lengths[0] || Cross(ear.b, ear.c, w) < -mEps * ear.lengths[1] ||
        Cross(ear.c, ear.a, w) < -mEps * ear.lengths[2])
        return false;
    return Turn(w) <= 0;
}

bool KDuzPolygonTriangulator::IsEar(int node) {
    const Node& pb = mNodes[static_cast<size_t>(node)];
    const int a = pb.previous;
    const int c = pb.next;
    const Node& pa = mNodes[static_cast<size_t>(a)];
    const Node& pc = mNodes[static_cast<size_t>(c)];
    const double lengths[3] = {Distance(a, node), Distance(node, c), Distance(c, a)};
    const double lowU = std::min({pa.u, pb.u, pc.u}) - mEps, highU = std::max({pa.u, pb.u, pc.u}) + mEps;
    const double lowV = std::min({pa.v, pb.v, pc.v}) - mEps, highV = std::max({pa.v, pb.v, pc.v}) + mEps;
    const Ear ear{a, node, c, {lengths[0], lengths[1], lengths[2]}, lowU, highU, lowV, highV};
    if (!mHashed) {
        for (int w = pc.next; w != a; w = mNodes[static_cast<size_t>(w)].next) {
            --mWork;
            if (Blocks(w, ear)) return false;
        }
        return true;
    }
    // The blockers in the quadrant of z-order that holds the triangle's box,
    // searched quadrant by quadrant where a quadrant meets the triangle.
    const uint32_t low = ZOrder(lowU, lowV);
    const uint32_t high = ZOrder(highU, highV);
    int level = 0;
    while (level < 16 && (low >> (2 * level)) != (high >> (2 * level))) ++level;
    const uint32_t cell = level == 16 ? 0u : low >> (2 * level) << (2 * level);
    return !BlockedIn(ear, cell, level);
}

// Whether a blocker of the quadrant of z-orders cell .. cell + 4^level - 1
// lies in the ear.
bool KDuzPolygonTriangulator::BlockedIn(const Ear& ear, uint32_t cell, int level) {
    const uint64_t span = uint64_t{1} << (2 * level);
    const auto first = std::lower_bound(mBlockers.begin(), mBlockers.end(), static_cast<uint64_t>(cell) << 32);
    const uint64_t end = static_cast<uint64_t>(cell) + span;   // 2^32 for the whole plane
    const auto last = end >> 32 != 0 ? mBlockers.end() : std::lower_bound(first, mBlockers.end(), end << 32);
    if (first == last) return false;
    if (last - first <= kLeafBlockers || level == 0) {
        for (auto it = first; it != last; ++it) {
            --mWork;
            const int w = static_cast<int>(*it & 0xFFFFFFFFu);
            if (mNodes[static_cast<size_t>(w)].blocker && Blocks(w, ear)) return true;
        }
        return false;
    }
    const int child = level - 1;
    const uint32_t side = 1u << child;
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
        // Past one of the triangle's edges, also with its nearest corner.
        bool apart = false;
        const int corners[3] = {ear.a, ear.b, ear.c};
        for (int e = 0; e < 3 && !apart; ++e) {
            const Node& p = mNodes[static_cast<size_t>(corners[e])];
            const Node& q = mNodes[static_cast<size_t>(corners[(e + 1) % 3])];
            const double du = q.u - p.u, dv = q.v - p.v;
            const double nearU = dv > 0.0 ? lowU : highU;
            const double nearV = du > 0.0 ? highV : lowV;
            apart = du * (nearV - p.v) - dv * (nearU - p.u) < -mEps * ear.lengths[e];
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
int KDuzPolygonTriangulator::Settle(int node, int& count) {
    mPending.clear();
    mPending.push_back(node);
    int alive = node;
    while (!mPending.empty() && count > 3) {
        const int x = mPending.back();
        mPending.pop_back();
        if (mNodes[static_cast<size_t>(x)].next < 0 || Turn(x) != 0) continue;
        const int previous = mNodes[static_cast<size_t>(x)].previous;
        const int next = mNodes[static_cast<size_t>(x)].next;
        Cut(x);
        --count;
        alive = next;
        mPending.push_back(next);
        mPending.push_back(previous);
    }
    return alive;
}

void KDuzPolygonTriangulator::CutRing(Ring ring) {
    mHashed = false;
    int count = ring.count;
    int node = ring.start;
    mSettling.clear();
    for (int k = 0, at = node; k < ring.count; ++k, at = mNodes[static_cast<size_t>(at)].next) mSettling.push_back(at);
    for (const int at : mSettling) {
        if (count <= 3) break;
        if (mNodes[static_cast<size_t>(at)].next >= 0) node = Settle(at, count);
    }
    mHashed = count > kHashedFrom && mZScale > 0.0;
    if (mHashed) IndexBlockers(Ring{node, count});
    int stop = node;
    int last = -1;
    mWork -= count;
    while (count > 3) {
        if (mWork <= 0) {
            // Past the work a simple polygon needs: the outline crosses
            // itself, and what is left only has to stay within its corners.
            const int next = mNodes[static_cast<size_t>(node)].next;
            Cut(node);
            --count;
            node = next;
            continue;
        }
        const int turn = Turn(node);
        if (turn == 0) {
            node = stop = Settle(node, count);
            continue;
        }
        if (turn > 0 && IsEar(node)) {
            const int previous = mNodes[static_cast<size_t>(node)].previous;
            const int next = mNodes[static_cast<size_t>(node)].next;
            Cut(node);
            --count;
            node = Settle(previous, count);
            if (mNodes[static_cast<size_t>(next)].next >= 0) node = Settle(next, count);
            last = node;
            // On past the next corner: a fan round one corner would make
            // ever longer triangles, each looking at more of the outline.
            node = stop = mNodes[static_cast<size_t>(node)].next;
            // A neighbour may turn the right way now, never back.
            for (const int neighbour : {previous, next}) {
                const Node& n = mNodes[static_cast<size_t>(neighbour)];
                if (n.blocker && n.next >= 0 && Turn(neighbour) > 0) Unblock(neighbour);
            }
            continue;
        }
        node = mNodes[static_cast<size_t>(node)].next;
        --mWork;
        if (node != stop) continue;
        // Round once without an ear: the outline touches itself so that
        // none is left to see, or it crosses itself. A diagonal inside it
        // splits it in two; else a corner that turns the right way goes.
        int a = -1, b = -1;
        if (FindDiagonal(Ring{node, count}, a, b)) {
            const int second = Split(a, b);
            const int first = CountRing(a);
            mRings.push_back(Ring{a, first});
            mRings.push_back(Ring{second, count + 2 - first});
            return;
        }
        for (int step = 0; step < count && Turn(node) <= 0; ++step) node = mNodes[static_cast<size_t>(node)].next;
        const int next = mNodes[static_cast<size_t>(node)].next;
        Cut(node);
        --count;
        node = stop = next;
    }
    // The last triangle from the corner after the last ear, as quads and
    // other small polygons were always cut.
    Cut(last >= 0 && mNodes[static_cast<size_t>(last)].next >= 0 ? last : node);
}

int KDuzPolygonTriangulator::CountRing(int start) const {
    int count = 1;
    for (int node = mNodes[static_cast<size_t>(start)].next; node != start; node = mNodes[static_cast<size_t>(node)].next)
        ++count;
    return count;
}

bool KDuzPolygonTriangulator::FindDiagonal(const Ring& ring, int& a, int& b) {
    int from = ring.start;
    for (int i = 0; i < ring.count && mWork > 0; ++i) {
        const int last = mNodes[static_cast<size_t>(from)].previous;
        for (int to = mNodes[static_cast<size_t>(mNodes[static_cast<size_t>(from)].next)].next; to != last && mWork > 0;
             to = mNodes[static_cast<size_t>(to)].next) {
            --mWork;
            if (IsDiagonal(ring.start, from, to)) {
                a = from;
                b = to;
                return true;
            }
        }
        from = mNodes[static_cast<size_t>(from)].next;
    }
    return false;
}

bool KDuzPolygonTriangulator::IsDiagonal(int start, int a, int b) {
    if (Same(a, b) || !LocallyInside(a, b) || !LocallyInside(b, a)) return false;
    mWork -= 2 * CountRing(start);
    return !CrossesOutline(start, a, b) && MiddleInside(start, a, b);
}

// Whether b lies inside the corner at a, clear of its edges.
bool KDuzPolygonTriangulator::LocallyInside(int a, int b) const {
    const int previous = mNodes[static_cast<size_t>(a)].previous;
    const int next = mNodes[static_cast<size_t>(a)].next;
    const bool leftOfNext = Cross(a, next, b) > mEps * Distance(a, next);
    const bool leftOfPrevious = Cross(previous, a, b) > mEps * Distance(previous, a);
    return Turn(a) < 0 ? leftOfNext || leftOfPrevious : leftOfNext && leftOfPrevious;
}

// Whether an edge of the ring crosses a..b or touches it between its ends;
// edges that meet it at a's or b's point only do not.
bool KDuzPolygonTriangulator::CrossesOutline(int start, int a, int b) const {
    const double ab = Distance(a, b);
    int p = start;
    do {
        const int q = mNodes[static_cast<size_t>(p)].next;
        const bool atEnd = Same(p, a) || Same(p, b) || Same(q, a) || Same(q, b);
        const double pq = Distance(p, q);
        const double sideA = Cross(p, q, a), sideB = Cross(p, q, b);
        const double sideP = Cross(a, b, p), sideQ = Cross(a, b, q);
        const double onPQ = mEps * pq, onAB = mEps * ab;
        if (!atEnd) {
            const bool apart = (sideA > onPQ && sideB > onPQ) || (sideA < -onPQ && sideB < -onPQ) ||
                               (sideP > onAB && sideQ > onAB) || (sideP < -onAB && sideQ < -onAB);
            if (!apart) {
                // Within the tolerance of crossing: the boxes decide.
                const Node& na = mNodes[static_cast<size_t>(a)];
                const Node& nb = mNodes[static_cast<size_t>(b)];
                const Node& np = mNodes[static_cast<size_t>(p)];
                const Node& nq = mNodes[static_cast<size_t>(q)];
                const bool overlapU = std::min(np.u, nq.u) <= std::max(na.u, nb.u) + mEps &&
                                      std::min(na.u, nb.u) <= std::max(np.u, nq.u) + mEps;
                const bool overlapV = std::min(np.v, nq.v) <= std::max(na.v, nb.v) + mEps &&
                                      std::min(na.v, nb.v) <= std::max(np.v, nq.v) + mEps;
                if (overlapU && overlapV) return true;
            }
        } else {
            // An edge from a's or b's point: it must not run along a..b.
            const bool alongP = !Same(p, a) && !Same(p, b) && std::abs(sideP) <= onAB;
            const bool alongQ = !Same(q, a) && !Same(q, b) && std::abs(sideQ) <= onAB;
            auto within = [&](int w) {
                const Node& nw = mNodes[static_cast<size_t>(w)];
                const Node& na = mNodes[static_cast<size_t>(a)];
                const Node& nb = mNodes[static_cast<size_t>(b)];
                const double t = (nw.u - na.u) * (nb.u - na.u) + (nw.v - na.v) * (nb.v - na.v);
                return t > 0.0 && t < ab * ab;
            };
            if ((alongP && within(p)) || (alongQ && within(q))) return true;
        }
        p = q;
    } while (p != start);
    return false;
}

// Whether the middle of a..b lies inside the ring, by the edges a ray from
// it crosses.
bool KDuzPolygonTriangulator::MiddleInside(int start, int a, int b) const {
    const Node& na = mNodes[static_cast<size_t>(a)];
    const Node& nb = mNodes[static_cast<size_t>(b)];
    const double u = 0.5 * (na.u + nb.u), v = 0.5 * (na.v + nb.v);
    bool inside = false;
    int p = start;
    do {
        const int q = mNodes[static_cast<size_t>(p)].next;
        const Node& np = mNodes[static_cast<size_t>(p)];
        const Node& nq = mNodes[static_cast<size_t>(q)];
        if ((np.v > v) != (nq.v > v) && u < (nq.u - np.u) * (v - np.v) / (nq.v - np.v) + np.u) inside = !inside;
        p = q;
    } while (p != start);
    return inside;
}

int KDuzPolygonTriangulator::Split(int a, int b) {
    const int a2 = static_cast<int>(mNodes.size());
    const int b2 = a2 + 1;
    Node copyA = mNodes[static_cast<size_t>(a)];
    Node copyB = mNodes[static_cast<size_t>(b)];
    const int afterA = copyA.next;
    const int beforeB = copyB.previous;
    copyA.blocker = copyB.blocker = false;
    mNodes.push_back(copyA);
    mNodes.push_back(copyB);
    // a -> b ... ; b2 -> a2 -> (after a) ... (before b) -> b2
    mNodes[static_cast<size_t>(a)].next = b;
    mNodes[static_cast<size_t>(b)].previous = a;
    mNodes[static_cast<size_t>(a2)].next = afterA;
    mNodes[static_cast<size_t>(afterA)].previous = a2;
    mNodes[static_cast<size_t>(b2)].next = a2;
    mNodes[static_cast<size_t>(a2)].previous = b2;
    mNodes[static_cast<size_t>(beforeB)].next = b2;
    mNodes[static_cast<size_t>(b2)].previous = beforeB;
    return b2;
}

}  // namespace duzsdk
