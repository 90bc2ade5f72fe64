#include "sdk/geometry/KDuzPolygonTriangulator.h"

#include <algorithm>
#include <cmath>

#include "sdk/geometry/KDuzGeometryConverter.h"

namespace duzsdk {

namespace {

// A pattern triangle turned against the polygon by no more than this share
// of the polygon's extent squared is a straight corner, not a fold.
constexpr double kFlatShare = 1e-12;
// Corners walked from where the last ear was cut when no ear is left (a
// polygon that crosses itself): the first convex one is cut.
constexpr int kForcedSearch = 16;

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
    if (!Project(points, pointCount, corners, n) || PatternFits(out, triangles)) return 3 * triangles;
    ClipEars(n, out);
    return 3 * triangles;
}

bool KDuzPolygonTriangulator::Project(const KgeTVector* points, int pointCount, const int* corners, int n) {
    for (int k = 0; k < n; ++k) {
        if (corners[k] < 0 || corners[k] >= pointCount) return false;
        const double* p = points[corners[k]].Data();
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    }
    // The polygon's normal by Newell's sums, taken about its first corner so
    // that points far from the origin keep their precision.
    const double* origin = points[corners[0]].Data();
    double normal[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < n; ++k) {
        const double* a = points[corners[k]].Data();
        const double* b = points[corners[k + 1 < n ? k + 1 : 0]].Data();
        const double ax = a[0] - origin[0], ay = a[1] - origin[1], az = a[2] - origin[2];
        const double bx = b[0] - origin[0], by = b[1] - origin[1], bz = b[2] - origin[2];
        normal[0] += ay * bz - az * by;
        normal[1] += az * bx - ax * bz;
        normal[2] += ax * by - ay * bx;
    }
    // The plane of the two axes the normal leans on least, in the order
    // that makes the polygon turn counter-clockwise.
    int drop = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (std::abs(normal[axis]) > std::abs(normal[drop])) drop = axis;
    if (!(std::abs(normal[drop]) > 0.0) || !std::isfinite(normal[drop])) return false;
    int u = (drop + 1) % 3;
    int v = (drop + 2) % 3;
    if (normal[drop] < 0.0) std::swap(u, v);
    mPlane.resize(static_cast<size_t>(n));
    double extent = 0.0;
    for (int k = 0; k < n; ++k) {
        const double* p = points[corners[k]].Data();
        mPlane[static_cast<size_t>(k)] = Point2{p[u] - origin[u], p[v] - origin[v]};
        extent = std::max({extent, std::abs(mPlane[static_cast<size_t>(k)].u), std::abs(mPlane[static_cast<size_t>(k)].v)});
    }
    mTolerance = kFlatShare * extent * extent;
    return true;
}

double KDuzPolygonTriangulator::Area2(int a, int b, int c) const {
    const Point2& pa = mPlane[static_cast<size_t>(a)];
    const Point2& pb = mPlane[static_cast<size_t>(b)];
    const Point2& pc = mPlane[static_cast<size_t>(c)];
    return (pb.u - pa.u) * (pc.v - pa.v) - (pb.v - pa.v) * (pc.u - pa.u);
}

// Whether every triangle of the pattern turns the polygon's way: their
// signed areas always add up to the polygon's, so then they cover it once
// and nothing outside it.
bool KDuzPolygonTriangulator::PatternFits(const int* pattern, int triangles) const {
    for (int t = 0; t < triangles; ++t) {
        if (Area2(pattern[3 * t], pattern[3 * t + 1], pattern[3 * t + 2]) < -mTolerance) return false;
    }
    return true;
}

bool KDuzPolygonTriangulator::Reflex(int corner) const {
    return !(Area2(mPrevious[static_cast<size_t>(corner)], corner, mNext[static_cast<size_t>(corner)]) > 0.0);
}

void KDuzPolygonTriangulator::IndexReflexCorners(int n) {
    double maxU = mPlane[0].u, maxV = mPlane[0].v;
    mMinU = maxU;
    mMinV = maxV;
    int reflex = 0;
    for (int k = 0; k < n; ++k) {
        const Point2& p = mPlane[static_cast<size_t>(k)];
        mMinU = std::min(mMinU, p.u);
        mMinV = std::min(mMinV, p.v);
        maxU = std::max(maxU, p.u);
        maxV = std::max(maxV, p.v);
        reflex += mReflex[static_cast<size_t>(k)];
    }
    // About one reflex corner a cell.
    const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(reflex))));
    mCellsU = mCellsV = side;
    mCellU = maxU > mMinU ? (maxU - mMinU) / side : 1.0;
    mCellV = maxV > mMinV ? (maxV - mMinV) / side : 1.0;
    auto cellOf = [this](const Point2& p) {
        const int cu = std::clamp(static_cast<int>((p.u - mMinU) / mCellU), 0, mCellsU - 1);
        const int cv = std::clamp(static_cast<int>((p.v - mMinV) / mCellV), 0, mCellsV - 1);
        return cv * mCellsU + cu;
    };
    mCellStart.assign(static_cast<size_t>(mCellsU * mCellsV + 1), 0);
    for (int k = 0; k < n; ++k)
        if (mReflex[static_cast<size_t>(k)]) ++mCellStart[static_cast<size_t>(cellOf(mPlane[static_cast<size_t>(k)]) + 1)];
    for (size_t c = 1; c < mCellStart.size(); ++c) mCellStart[c] += mCellStart[c - 1];
    mCellCorners.assign(static_cast<size_t>(reflex), 0);
    std::vector<int> fill(mCellStart.begin(), mCellStart.end() - 1);
    for (int k = 0; k < n; ++k) {
        if (!mReflex[static_cast<size_t>(k)]) continue;
        mCellCorners[static_cast<size_t>(fill[static_cast<size_t>(cellOf(mPlane[static_cast<size_t>(k)]))]++)] = k;
    }
}

// A convex corner whose triangle holds no reflex corner (on its edges
// counts as inside; a reflex corner at one of its points does not).
bool KDuzPolygonTriangulator::IsEar(int corner) const {
    if (mReflex[static_cast<size_t>(corner)]) return false;
    const int a = mPrevious[static_cast<size_t>(corner)];
    const int b = corner;
    const int c = mNext[static_cast<size_t>(corner)];
    const Point2& pa = mPlane[static_cast<size_t>(a)];
    const Point2& pb = mPlane[static_cast<size_t>(b)];
    const Point2& pc = mPlane[static_cast<size_t>(c)];
    const double lowU = std::min({pa.u, pb.u, pc.u}), highU = std::max({pa.u, pb.u, pc.u});
    const double lowV = std::min({pa.v, pb.v, pc.v}), highV = std::max({pa.v, pb.v, pc.v});
    const int u0 = std::clamp(static_cast<int>((lowU - mMinU) / mCellU), 0, mCellsU - 1);
    const int u1 = std::clamp(static_cast<int>((highU - mMinU) / mCellU), 0, mCellsU - 1);
    const int v0 = std::clamp(static_cast<int>((lowV - mMinV) / mCellV), 0, mCellsV - 1);
    const int v1 = std::clamp(static_cast<int>((highV - mMinV) / mCellV), 0, mCellsV - 1);
    auto same = [](const Point2& p, const Point2& q) { return p.u == q.u && p.v == q.v; };
    for (int cv = v0; cv <= v1; ++cv) {
        for (int cu = u0; cu <= u1; ++cu) {
            const int cell = cv * mCellsU + cu;
            for (int i = mCellStart[static_cast<size_t>(cell)]; i < mCellStart[static_cast<size_t>(cell) + 1]; ++i) {
                const int w = mCellCorners[static_cast<size_t>(i)];
                if (!mReflex[static_cast<size_t>(w)] || w == a || w == b || w == c) continue;
                const Point2& pw = mPlane[static_cast<size_t>(w)];
                if (pw.u < lowU || pw.u > highU || pw.v < lowV || pw.v > highV) continue;
                if (same(pw, pa) || same(pw, pb) || same(pw, pc)) continue;
                if (Area2(a, b, w) >= 0.0 && Area2(b, c, w) >= 0.0 && Area2(c, a, w) >= 0.0) return false;
            }
        }
    }
    return true;
}

void KDuzPolygonTriangulator::ClipEars(int n, int* out) {
    const size_t size = static_cast<size_t>(n);
    mPrevious.resize(size);
    mNext.resize(size);
    mReflex.assign(size, 0);
    mEar.assign(size, 0);
    for (int k = 0; k < n; ++k) {
        mPrevious[static_cast<size_t>(k)] = k == 0 ? n - 1 : k - 1;
        mNext[static_cast<size_t>(k)] = k + 1 == n ? 0 : k + 1;
    }
    for (int k = 0; k < n; ++k) mReflex[static_cast<size_t>(k)] = Reflex(k) ? 1 : 0;
    IndexReflexCorners(n);
    // Ears in the polygon's order; an entry that is no ear any more when its
    // turn comes is passed over.
    std::vector<int> ears;
    ears.reserve(size);
    for (int k = 0; k < n; ++k) {
        mEar[static_cast<size_t>(k)] = IsEar(k) ? 1 : 0;
        if (mEar[static_cast<size_t>(k)]) ears.push_back(k);
    }
    size_t head = 0;
    int written = 0;
    int remaining = n;
    int cursor = 0;
    auto cut = [&](int corner) {
        const int a = mPrevious[static_cast<size_t>(corner)];
        const int c = mNext[static_cast<size_t>(corner)];
        out[written++] = a;
        out[written++] = corner;
        out[written++] = c;
        mNext[static_cast<size_t>(a)] = c;
        mPrevious[static_cast<size_t>(c)] = a;
        mEar[static_cast<size_t>(corner)] = 0;
        mReflex[static_cast<size_t>(corner)] = 0;
        mPrevious[static_cast<size_t>(corner)] = mNext[static_cast<size_t>(corner)] = -1;
        --remaining;
        cursor = c;
        for (const int neighbour : {a, c}) {
            // A reflex corner may turn convex, never the other way.
            if (mReflex[static_cast<size_t>(neighbour)] && !Reflex(neighbour)) mReflex[static_cast<size_t>(neighbour)] = 0;
            const bool ear = remaining > 3 && IsEar(neighbour);
            if (ear && !mEar[static_cast<size_t>(neighbour)]) ears.push_back(neighbour);
            mEar[static_cast<size_t>(neighbour)] = ear ? 1 : 0;
        }
    };
    while (remaining > 3) {
        while (head < ears.size() && !mEar[static_cast<size_t>(ears[head])]) ++head;
        if (head < ears.size()) {
            cut(ears[head++]);
            continue;
        }
        // No ear: the polygon crosses itself or folds onto itself. A convex
        // corner near the last cut goes, or that one itself.
        int corner = cursor;
        for (int step = 0; step < kForcedSearch && mReflex[static_cast<size_t>(corner)]; ++step)
            corner = mNext[static_cast<size_t>(corner)];
        if (mReflex[static_cast<size_t>(corner)]) corner = cursor;
        cut(corner);
    }
    const int b = cursor;
    out[written++] = mPrevious[static_cast<size_t>(b)];
    out[written++] = b;
    out[written++] = mNext[static_cast<size_t>(b)];
}

}  // namespace duzsdk
