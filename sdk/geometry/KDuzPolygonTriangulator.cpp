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

// The cell of an offset along an axis, low .. high; an offset beyond the
// range a double can divide (huge coordinates) is clamped first.
int Cell(double offset, double size, int low, int high) {
    const double at = offset / size;
    if (!(at >= low)) return low;
    if (!(at <= high)) return high;
    return static_cast<int>(at);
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

int KDuzPolygonTriangulator::Turn(int corner) const {
    const int a = mPrevious[static_cast<size_t>(corner)];
    const int c = mNext[static_cast<size_t>(corner)];
    const double area2 = Area2(a, corner, c);
    if (area2 > mTolerance) return 1;
    if (area2 < -mTolerance) return -1;
    // On a line: straight on, or back the way it came (a spike).
    const Point2& pa = mPlane[static_cast<size_t>(a)];
    const Point2& pb = mPlane[static_cast<size_t>(corner)];
    const Point2& pc = mPlane[static_cast<size_t>(c)];
    return (pb.u - pa.u) * (pc.u - pb.u) + (pb.v - pa.v) * (pc.v - pb.v) > 0.0 ? 0 : -1;
}

void KDuzPolygonTriangulator::IndexReflexCorners(int n) {
    // The cells cover the reflex corners: a triangle beyond them looks at
    // the cells on their edge only.
    double maxU = 0.0, maxV = 0.0;
    mMinU = mMinV = 0.0;
    int reflex = 0;
    for (int k = 0; k < n; ++k) {
        if (!mReflex[static_cast<size_t>(k)]) continue;
        const Point2& p = mPlane[static_cast<size_t>(k)];
        mMinU = reflex == 0 ? p.u : std::min(mMinU, p.u);
        mMinV = reflex == 0 ? p.v : std::min(mMinV, p.v);
        maxU = reflex == 0 ? p.u : std::max(maxU, p.u);
        maxV = reflex == 0 ? p.v : std::max(maxV, p.v);
        ++reflex;
    }
    // About one reflex corner a cell, the cells as square as the polygon's
    // extent allows.
    const double width = maxU - mMinU;
    const double height = maxV - mMinV;
    const double cells = std::max(1.0, static_cast<double>(reflex));
    const double ratio = width > 0.0 && height > 0.0 ? width / height : 1.0;
    const double aspect = std::isfinite(ratio) ? ratio : 1.0;
    mCellsU = static_cast<int>(std::clamp(std::sqrt(cells * aspect), 1.0, cells));
    mCellsV = static_cast<int>(std::clamp(cells / mCellsU, 1.0, cells));
    mCellU = width > 0.0 ? width / mCellsU : 1.0;
    mCellV = height > 0.0 ? height / mCellsV : 1.0;
    auto cellOf = [this](const Point2& p) {
        const int cu = Cell(p.u - mMinU, mCellU, 0, mCellsU - 1);
        const int cv = Cell(p.v - mMinV, mCellV, 0, mCellsV - 1);
        return cv * mCellsU + cu;
    };
    mReflexCount = mIndexedReflex = reflex;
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
// counts as inside; a reflex corner at one of its points does not), or a
// corner on a straight run (its triangle has no area: cut, it leaves the
// outline as it was). Only a corner that turns the other way can stand
// where the outline keeps a triangle from being an ear, so corners on a
// straight run are never looked for.
bool KDuzPolygonTriangulator::IsEar(int corner) const {
    const int turn = Turn(corner);
    if (turn <= 0) return turn == 0;
    if (mReflexCount == 0) return true;
    const int a = mPrevious[static_cast<size_t>(corner)];
    const int b = corner;
    const int c = mNext[static_cast<size_t>(corner)];
    const Point2& pa = mPlane[static_cast<size_t>(a)];
    const Point2& pb = mPlane[static_cast<size_t>(b)];
    const Point2& pc = mPlane[static_cast<size_t>(c)];
    const double lowU = std::min({pa.u, pb.u, pc.u}), highU = std::max({pa.u, pb.u, pc.u});
    const double lowV = std::min({pa.v, pb.v, pc.v}), highV = std::max({pa.v, pb.v, pc.v});
    const int u0 = Cell(lowU - mMinU, mCellU, 0, mCellsU - 1);
    const int u1 = Cell(highU - mMinU, mCellU, 0, mCellsU - 1);
    const int v0 = Cell(lowV - mMinV, mCellV, 0, mCellsV - 1);
    const int v1 = Cell(highV - mMinV, mCellV, 0, mCellsV - 1);
    auto same = [](const Point2& p, const Point2& q) { return p.u == q.u && p.v == q.v; };
    // Cells are looked at outward from the corner's own: a reflex corner
    // that spoils the ear mostly lies near it, also in a long thin triangle.
    const int tipU = Cell(pb.u - mMinU, mCellU, u0, u1);
    const int tipV = Cell(pb.v - mMinV, mCellV, v0, v1);
    auto outward = [](int tip, int low, int high, int step) {
        // The step-th cell from the tip, alternating sides while both last.
        const int below = tip - low;
        const int above = high - tip;
        const int pairs = std::min(below, above);
        if (step <= 2 * pairs) return step % 2 == 1 ? tip + (step + 1) / 2 : tip - step / 2;
        return below > above ? tip - (step - pairs) : tip + (step - pairs);
    };
    for (int sv = 0; sv <= v1 - v0; ++sv) {
        const int cv = outward(tipV, v0, v1, sv);
        for (int su = 0; su <= u1 - u0; ++su) {
            const int cu = outward(tipU, u0, u1, su);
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
    for (int k = 0; k < n; ++k) mReflex[static_cast<size_t>(k)] = Turn(k) < 0 ? 1 : 0;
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
    auto settle = [this](int corner) {
        if (!mReflex[static_cast<size_t>(corner)]) return;
        mReflex[static_cast<size_t>(corner)] = 0;
        --mReflexCount;
    };
    auto cut = [&](int corner) {
        const int a = mPrevious[static_cast<size_t>(corner)];
        const int c = mNext[static_cast<size_t>(corner)];
        out[written++] = a;
        out[written++] = corner;
        out[written++] = c;
        mNext[static_cast<size_t>(a)] = c;
        mPrevious[static_cast<size_t>(c)] = a;
        mEar[static_cast<size_t>(corner)] = 0;
        settle(corner);
        mPrevious[static_cast<size_t>(corner)] = mNext[static_cast<size_t>(corner)] = -1;
        --remaining;
        cursor = c;
        // A reflex corner may turn convex, never the other way.
        for (const int neighbour : {a, c}) {
            if (mReflex[static_cast<size_t>(neighbour)] && Turn(neighbour) >= 0) settle(neighbour);
        }
        // Fewer cells once most reflex corners are gone, so that a large
        // triangle does not look through cells that hold none.
        if (mReflexCount * 2 < mIndexedReflex) IndexReflexCorners(n);
        for (const int neighbour : {a, c}) {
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
