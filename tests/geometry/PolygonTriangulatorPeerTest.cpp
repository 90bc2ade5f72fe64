// Triangles by shape against an independent ear clipper (mapbox earcut,
// run through /usr/bin/python3) on seeded random polygons of each kind:
// concave, with repeated points, with straight runs of corners, touching
// themselves at a corner or on an edge, and each of these a little out of
// its plane. Every triangle must keep the polygon's turn and lie inside it,
// none may overlap another, and the areas must add up to the polygon's and
// to what the peer finds.
#include "DuzTestPaths.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/geometry/KDuzPolygonTriangulator.h"
#include "support/ScratchFolder.h"

namespace trianglepeer {

using duzsdk::KDuzPolygonTriangulator;
using duzsdk::KgeTVector;
using Point = std::array<double, 2>;
using Outline = std::vector<Point>;

// Deterministic on every compiler: no library distributions.
class Random {
public:
    explicit Random(uint64_t seed) : mState(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        mState ^= mState << 13;
        mState ^= mState >> 7;
        mState ^= mState << 17;
        return mState;
    }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

private:
    uint64_t mState;
};

double Cross(const Point& a, const Point& b, const Point& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

double SignedArea(const Outline& o) {
    double sum = 0.0;
    for (size_t k = 0; k < o.size(); ++k) {
        const Point& a = o[k];
        const Point& b = o[(k + 1) % o.size()];
        sum += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * sum;
}

double Size(const Outline& o) {
    double low[2] = {o[0][0], o[0][1]}, high[2] = {o[0][0], o[0][1]};
    for (const Point& p : o) {
        for (int i = 0; i < 2; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    }
    return std::max(high[0] - low[0], high[1] - low[1]);
}

// Even-odd: a weakly simple outline winds at most once round any point.
// The edges are filed by bands of height, so that a point meets only those
// of its band (each triangle of a long outline asks once).
class InsideTest {
public:
    explicit InsideTest(const Outline& o) : mOutline(o) {
        if (o.empty()) return;
        mLow = mHigh = o[0][1];
        for (const Point& p : o) {
            mLow = std::min(mLow, p[1]);
            mHigh = std::max(mHigh, p[1]);
        }
        const size_t bands = std::max<size_t>(1, o.size() / 4);
        mScale = mHigh > mLow ? static_cast<double>(bands) / (mHigh - mLow) : 0.0;
        mBands.resize(bands);
        for (size_t k = 0, j = o.size() - 1; k < o.size(); j = k++) {
            const double y0 = std::min(o[k][1], o[j][1]), y1 = std::max(o[k][1], o[j][1]);
            for (size_t b = Band(y0); b <= Band(y1); ++b) mBands[b].push_back({k, j});
        }
    }

    bool operator()(const Point& p) const {
        if (mBands.empty() || p[1] < mLow || p[1] > mHigh) return false;
        bool inside = false;
        for (const auto& [k, j] : mBands[Band(p[1])]) {
            const Point& a = mOutline[k];
            const Point& b = mOutline[j];
            if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
                inside = !inside;
        }
        return inside;
    }

private:
    size_t Band(double y) const {
        const double at = (y - mLow) * mScale;
        return std::min(mBands.size() - 1, static_cast<size_t>(std::max(0.0, at)));
    }

    const Outline& mOutline;
    double mLow = 0.0, mHigh = 0.0, mScale = 0.0;
    std::vector<std::vector<std::pair<size_t, size_t>>> mBands;
};

// The area two counter-clockwise triangles share, by clipping one with the
// other's edges: three cuts leave at most six corners, kept on the stack.
double SharedArea(const std::array<Point, 3>& t, const std::array<Point, 3>& s) {
    Point shape[8] = {t[0], t[1], t[2]};
    size_t count = 3;
    for (size_t e = 0; e < 3 && count > 0; ++e) {
        const Point& a = s[e];
        const Point& b = s[(e + 1) % 3];
        Point kept[8];
        size_t n = 0;
        for (size_t k = 0; k < count; ++k) {
            const Point& p = shape[k];
            const Point& q = shape[(k + 1) % count];
            const double dp = Cross(a, b, p), dq = Cross(a, b, q);
            if (dp >= 0) kept[n++] = p;
            if ((dp >= 0) != (dq >= 0)) {
                const double t0 = dp / (dp - dq);
                kept[n++] = {p[0] + t0 * (q[0] - p[0]), p[1] + t0 * (q[1] - p[1])};
            }
        }
        std::copy(kept, kept + n, shape);
        count = n;
    }
    if (count < 3) return 0.0;
    double sum = 0.0;
    for (size_t k = 0; k < count; ++k) {
        const Point& a = shape[k];
        const Point& b = shape[(k + 1) % count];
        sum += a[0] * b[1] - a[1] * b[0];
    }
    return std::abs(0.5 * sum);
}

// What is wrong with triangles of an outline, "" when nothing is; `slack`
// is the share of the outline's size squared that counts as no area.
std::string Faults(const Outline& o, const std::vector<int>& triangles, double slack) {
    const double size = Size(o);
    const double tolerance = slack * size * size;
    const double area = SignedArea(o);
    const double sign = area > 0 ? 1.0 : -1.0;
    std::ostringstream faults;
    double total = 0.0;
    const InsideTest inside(o);
    std::vector<std::array<Point, 3>> solid;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        std::array<Point, 3> corners;
        for (size_t k = 0; k < 3; ++k) {
            const int corner = triangles[t + k];
            if (corner < 0 || corner >= static_cast<int>(o.size())) return "corner out of range";
            corners[k] = o[static_cast<size_t>(corner)];
        }
        const double turned = sign * 0.5 * Cross(corners[0], corners[1], corners[2]);
        total += std::abs(turned);
        if (turned < -tolerance) faults << "triangle " << t / 3 << " flipped (" << turned << "); ";
        if (std::abs(turned) <= tolerance) continue;
        const Point centre{(corners[0][0] + corners[1][0] + corners[2][0]) / 3,
                           (corners[0][1] + corners[1][1] + corners[2][1]) / 3};
        if (!inside(centre)) faults << "triangle " << t / 3 << " outside; ";
        if (sign < 0) std::swap(corners[1], corners[2]);
        if (turned > 0) solid.push_back(corners);
    }
    if (std::abs(total - std::abs(area)) > tolerance * static_cast<double>(o.size()))
        faults << "area " << total << " for " << std::abs(area) << "; ";
    // Pairs whose boxes meet, by a sweep in x.
    struct Box {
        double low[2], high[2];
        size_t triangle;
    };
    std::vector<Box> boxes;
    for (size_t t = 0; t < solid.size(); ++t) {
        const auto& c = solid[t];
        boxes.push_back({{std::min({c[0][0], c[1][0], c[2][0]}), std::min({c[0][1], c[1][1], c[2][1]})},
                         {std::max({c[0][0], c[1][0], c[2][0]}), std::max({c[0][1], c[1][1], c[2][1]})},
                         t});
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& x, const Box& y) { return x.low[0] < y.low[0]; });
    int overlaps = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        for (size_t j = i + 1; j < boxes.size() && boxes[j].low[0] <= a.high[0]; ++j) {
            const Box& b = boxes[j];
            if (b.low[1] > a.high[1] || a.low[1] > b.high[1]) continue;
            if (SharedArea(solid[a.triangle], solid[b.triangle]) > tolerance) ++overlaps;
        }
    }
    if (overlaps > 0) faults << overlaps << " pairs of triangles overlap; ";
    return faults.str();
}

double TotalArea(const Outline& o, const std::vector<int>& triangles) {
    double total = 0.0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        total += 0.5 * std::abs(Cross(o[static_cast<size_t>(triangles[t])], o[static_cast<size_t>(triangles[t + 1])],
                                      o[static_cast<size_t>(triangles[t + 2])]));
    }
    return total;
}

// ---- Polygons of each kind ----

// Corners round a centre at rising angles: simple, mostly concave.
Outline StarShaped(Random& random, int n) {
    Outline o;
    for (int k = 0; k < n; ++k) {
        const double angle = 2.0 * 3.141592653589793 * (k + 0.9 * random.Unit()) / n;
        const double radius = 2.0 + 8.0 * random.Unit();
        o.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return o;
}

// Random corners repeated in place.
Outline WithRepeats(Random& random, Outline o) {
    const int repeats = 1 + random.Below(4);
    for (int r = 0; r < repeats; ++r) {
        const size_t at = static_cast<size_t>(random.Below(static_cast<int>(o.size())));
        o.insert(o.begin() + static_cast<long>(at), o[at]);
    }
    return o;
}

// Spikes from random corners in toward the centre and back.
Outline WithSpikes(Random& random, const Outline& o) {
    Outline out;
    for (const Point& p : o) {
        out.push_back(p);
        if (random.Below(4) != 0) continue;
        const double depth = 0.2 + 0.6 * random.Unit();
        out.push_back({p[0] * depth, p[1] * depth});
        out.push_back(p);
    }
    return out;
}

// A star-shaped outline with a hole, joined to it by a cut there and back
// along the ray through one corner: the cut's two sides lie on one another.
Outline WithHole(Random& random, int scale) {
    const int n = 5 + random.Below(16 * scale);
    Outline outer;
    for (int k = 0; k < n; ++k) {
        const double angle = 2.0 * 3.141592653589793 * (k + 0.9 * random.Unit()) / n;
        const double radius = 6.0 + 4.0 * random.Unit();
        outer.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    // The hole stays nearer the centre than any outer edge.
    double room = 10.0;
    for (int k = 0; k < n; ++k) {
        const Point& a = outer[static_cast<size_t>(k)];
        const Point& b = outer[static_cast<size_t>((k + 1) % n)];
        room = std::min(room, std::abs(a[0] * b[1] - a[1] * b[0]) / std::hypot(b[0] - a[0], b[1] - a[1]));
    }
    const size_t at = static_cast<size_t>(random.Below(n));
    const double base = std::atan2(outer[at][1], outer[at][0]);
    const int m = 3 + random.Below(10 * scale);
    Outline hole;   // clockwise, from the corner on the cut
    for (int j = 0; j < m; ++j) {
        const double angle = base - 2.0 * 3.141592653589793 * (j == 0 ? 0.0 : j + 0.8 * random.Unit() - 0.4) / m;
        const double radius = room * (0.2 + 0.7 * random.Unit());
        hole.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    Outline out(outer.begin(), outer.begin() + static_cast<long>(at) + 1);
    out.insert(out.end(), hole.begin(), hole.end());
    out.push_back(hole[0]);
    out.insert(out.end(), outer.begin() + static_cast<long>(at), outer.end());
    return out;
}

// Corners added along edges (as rounding places them) and runs of them.
Outline WithStraightRuns(Random& random, const Outline& o) {
    Outline out;
    for (size_t k = 0; k < o.size(); ++k) {
        const Point& a = o[k];
        const Point& b = o[(k + 1) % o.size()];
        out.push_back(a);
        const int extra = random.Below(3) == 0 ? 1 + random.Below(3) : 0;
        for (int e = 1; e <= extra; ++e) {
            const double t = static_cast<double>(e) / (extra + 1);
            out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
        }
    }
    return out;
}

// The outline of a random set of grid cells joined by their sides, every
// grid point on it a corner. Where cells meet only at a point the outline
// passes that point twice (it turns the sharpest way right there); false
// when the cells enclose a hole.
bool CellOutline(Random& random, int cells, Outline& out) {
    const int kSide = cells > 64 ? 32 : 8;
    std::set<std::pair<int, int>> taken{{kSide / 2, kSide / 2}};
    while (static_cast<int>(taken.size()) < cells) {
        auto it = taken.begin();
        std::advance(it, random.Below(static_cast<int>(taken.size())));
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        const int* step = steps[random.Below(4)];
        const std::pair<int, int> cell{it->first + step[0], it->second + step[1]};
        if (cell.first >= 0 && cell.first < kSide && cell.second >= 0 && cell.second < kSide) taken.insert(cell);
    }
    // Each cell's sides counter-clockwise; a side two cells share goes.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> edges;
    int edgeCount = 0;
    for (const auto& [x, y] : taken) {
        const std::pair<int, int> c[4] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
        for (int k = 0; k < 4; ++k) {
            const std::pair<int, int> from = c[k], to = c[(k + 1) % 4];
            auto& back = edges[to];
            const auto found = std::find(back.begin(), back.end(), from);
            if (found != back.end()) {
                back.erase(found);
                --edgeCount;
            } else {
                edges[from].push_back(to);
                ++edgeCount;
            }
        }
    }
    const std::pair<int, int> start = *taken.begin();   // its lower left corner has an edge out
    std::pair<int, int> at = start, from = {start.first, start.second - 1};
    out.clear();
    for (int walked = 0; walked < edgeCount; ++walked) {
        auto& outs = edges[at];
        if (outs.empty()) return false;
        const int dx = at.first - from.first, dy = at.second - from.second;
        // Rightmost turn first, then straight, then left.
        size_t pick = 0;
        int best = 3;
        for (size_t k = 0; k < outs.size(); ++k) {
            const int ex = outs[k].first - at.first, ey = outs[k].second - at.second;
            const int cross = dx * ey - dy * ex;
            const int rank = cross < 0 ? 0 : cross == 0 ? 1 : 2;
            if (rank < best) {
                best = rank;
                pick = k;
            }
        }
        const std::pair<int, int> to = outs[pick];
        outs.erase(outs.begin() + static_cast<long>(pick));
        out.push_back({static_cast<double>(at.first), static_cast<double>(at.second)});
        from = at;
        at = to;
        if (at == start && walked + 1 < edgeCount) return false;   // a hole: another loop is left
    }
    return at == start;
}

// A convex polygon with a notch cut from one corner across to a point on
// an edge far from it: two lobes that meet at that point, the notch's tip
// touching the edge; with `asCorner` the edge gets a corner there too.
Outline Notched(Random& random, bool asCorner, int scale) {
    const int n = 7 + random.Below(8 * scale);
    Outline convex;
    for (int k = 0; k < n; ++k) {
        const double angle = 2.0 * 3.141592653589793 * (k + 0.6 * random.Unit()) / n;
        convex.push_back({10.0 * std::cos(angle), 10.0 * std::sin(angle)});
    }
    const int r = random.Below(n);
    // The edge p..q, neither end next to r.
    const int p = (r + 2 + random.Below(n - 4)) % n;
    const int q = (p + 1) % n;
    const double t = 0.25 + 0.5 * random.Unit();
    const Point& a = convex[static_cast<size_t>(p)];
    const Point& b = convex[static_cast<size_t>(q)];
    const Point tip{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
    Outline out;
    for (int k = 0; k < n; ++k) {
        out.push_back(k == r ? tip : convex[static_cast<size_t>(k)]);
        if (asCorner && k == p) out.push_back(tip);
    }
    return out;
}

// Turned by an angle that no rounding spares, clockwise half the time.
Outline Turned(Random& random, Outline o) {
    const double angle = 6.283185307179586 * random.Unit();
    const double c = std::cos(angle), s = std::sin(angle);
    for (Point& p : o) p = {p[0] * c - p[1] * s + 3.0, p[0] * s + p[1] * c - 1.0};
    if (random.Below(2) == 0) std::reverse(o.begin(), o.end());
    std::rotate(o.begin(), o.begin() + random.Below(static_cast<int>(o.size())), o.end());
    return o;
}

// The outline in a plane tilted out of every axis plane, far from the
// origin; each corner moved off the plane by up to `lift` of its size.
std::vector<KgeTVector> InPlane(const Outline& o, const std::vector<double>& heights) {
    const double u[3] = {0.48, 0.6, 0.64}, v[3] = {-0.8, 0.0, 0.6}, w[3] = {0.36, -0.8, 0.48};
    std::vector<KgeTVector> points;
    for (size_t k = 0; k < o.size(); ++k) {
        const Point& p = o[k];
        const double h = heights[k];
        points.emplace_back(250.0 + p[0] * u[0] + p[1] * v[0] + h * w[0], -75.0 + p[0] * u[1] + p[1] * v[1] + h * w[1],
                            40.0 + p[0] * u[2] + p[1] * v[2] + h * w[2], 1.0);
    }
    return points;
}

std::vector<KgeTVector> Placed(Random& random, const Outline& o, double lift) {
    std::vector<double> heights;
    const double size = Size(o);
    for (size_t k = 0; k < o.size(); ++k) heights.push_back(lift * size * (2.0 * random.Unit() - 1.0));
    return InPlane(o, heights);
}

// The same with the height a function of the point alone, as a surface
// gives it: where the outline passes a point twice, it stays one point.
std::vector<KgeTVector> Lifted(uint64_t seed, const Outline& o, double lift) {
    std::vector<double> heights;
    const double size = Size(o);
    for (const Point& p : o) {
        uint64_t bits[2];
        std::memcpy(bits, p.data(), sizeof bits);
        Random hash(seed ^ bits[0] ^ (bits[1] * 0x9E3779B97F4A7C15ull));
        hash.Next();
        heights.push_back(lift * size * (2.0 * hash.Unit() - 1.0));
    }
    return InPlane(o, heights);
}

// The points seen along their Newell normal, in axes of that plane turned
// so that the outline turns counter-clockwise: where a polygon out of its
// plane is judged. A spiky one tilts it well away from the plane it was
// lifted from.
Outline SeenAlongNormal(const std::vector<KgeTVector>& points) {
    double n[3] = {0.0, 0.0, 0.0};
    for (size_t k = 0; k < points.size(); ++k) {
        const KgeTVector& a = points[k];
        const KgeTVector& b = points[(k + 1) % points.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double w[3] = {n[0] / length, n[1] / length, n[2] / length};
    // Any axis square to w, then v = w x u.
    const double t[3] = {std::abs(w[0]) < 0.6 ? 1.0 : 0.0, std::abs(w[0]) < 0.6 ? 0.0 : 1.0, 0.0};
    const double dot = t[0] * w[0] + t[1] * w[1];
    double u[3] = {t[0] - dot * w[0], t[1] - dot * w[1], -dot * w[2]};
    const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= ul;
    const double v[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
    Outline o;
    for (const KgeTVector& p : points) {
        const double d[3] = {p[0] - points[0][0], p[1] - points[0][1], p[2] - points[0][2]};
        o.push_back({d[0] * u[0] + d[1] * u[1] + d[2] * u[2], d[0] * v[0] + d[1] * v[1] + d[2] * v[2]});
    }
    return o;
}

struct Case {
    std::string kind;
    int seed = 0;
    Outline outline;
    std::vector<KgeTVector> points;
};

// One polygon in eight has ten times the corners: beyond a few dozen,
// ears look for what lies in them by z-order.
Outline Make(const std::string& kind, Random& random) {
    const int scale = random.Below(8) == 0 ? 10 : 1;
    if (kind == "concave") return Turned(random, StarShaped(random, 5 + random.Below(30 * scale)));
    if (kind == "repeated") {
        const Outline star = StarShaped(random, 5 + random.Below(20 * scale));
        return Turned(random, random.Below(2) == 0 ? WithRepeats(random, star) : WithSpikes(random, star));
    }
    Outline cells;
    if (kind == "straight runs") {
        if (random.Below(2) == 0) return Turned(random, WithStraightRuns(random, StarShaped(random, 4 + random.Below(16 * scale))));
        while (!CellOutline(random, 3 + random.Below(10 * scale), cells)) {
        }
        return Turned(random, cells);
    }
    // Touching itself: cells meeting at a point, a notch's tip on an edge
    // or at a corner there, a hole joined by a cut.
    const int way = random.Below(4);
    if (way == 3) return Turned(random, WithHole(random, scale));
    if (way == 0) {
        while (!CellOutline(random, 6 + random.Below(16 * scale), cells)) {
        }
        return Turned(random, cells);
    }
    return Turned(random, Notched(random, way == 2, scale));
}

// The peer's triangles of each outline, in order; fails the test when the
// peer cannot be run.
std::vector<std::vector<int>> PeerTriangles(const std::vector<Case>& cases) {
    const std::filesystem::path input = duztest::ProcessScratchFolder() / "duz-earcut.txt";
    {
        std::ofstream file(input);
        file.precision(17);
        for (const Case& c : cases) {
            file << c.outline.size();
            for (const Point& p : c.outline) file << ' ' << p[0] << ' ' << p[1];
            file << '\n';
        }
    }
    const std::string command = std::string("/usr/bin/python3 '") + DUZ_EARCUT_PEER_SCRIPT + "' '" + input.string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (pipe) {
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), n);
    }
    const int status = pipe ? pclose(pipe.release()) : -1;
    std::filesystem::remove(input);
    std::vector<std::vector<int>> all;
    if (status != 0) {
        ADD_FAILURE() << "the earcut peer could not be run (python3-mapbox-earcut):\n" << output;
        return all;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<int> triangles;
        int corner = 0;
        while (fields >> corner) triangles.push_back(corner);
        all.push_back(triangles);
    }
    // The peer turns all its triangles one way, whichever way the outline
    // turns: turned to the outline's, so that they can be judged alike.
    for (size_t i = 0; i < all.size() && i < cases.size(); ++i) {
        const Outline& o = cases[i].outline;
        std::vector<int>& triangles = all[i];
        double turn = 0.0;
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            for (size_t k = 0; k < 3; ++k) {
                if (triangles[t + k] < 0 || triangles[t + k] >= static_cast<int>(o.size())) return {};
            }
            turn += Cross(o[static_cast<size_t>(triangles[t])], o[static_cast<size_t>(triangles[t + 1])],
                          o[static_cast<size_t>(triangles[t + 2])]);
        }
        if ((turn > 0) != (SignedArea(o) > 0)) {
            for (size_t t = 0; t + 2 < triangles.size(); t += 3) std::swap(triangles[t + 1], triangles[t + 2]);
        }
    }
    EXPECT_EQ(all.size(), cases.size()) << output.substr(0, 2000);
    return all;
}

// Our triangles of the case; `covered` says whether they are a cover of
// the polygon's own turn rather than the pattern kept.
std::vector<int> Ours(const Case& c, bool* covered = nullptr) {
    const int n = static_cast<int>(c.points.size());
    std::vector<int> corners(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) corners[static_cast<size_t>(k)] = k;
    std::vector<int> out(static_cast<size_t>(3 * (n - 2)), -1);
    KDuzPolygonTriangulator triangulator;
    EXPECT_EQ(triangulator.Triangulate(c.points.data(), n, corners.data(), n, out.data()), 3 * (n - 2));
    if (covered != nullptr) *covered = !triangulator.LastHadNoCover();
    return out;
}

std::string Describe(const Outline& o, const std::vector<int>& triangles) {
    std::ostringstream text;
    text.precision(17);
    text << "\n  outline:";
    for (const Point& p : o) text << " {" << p[0] << ", " << p[1] << "},";
    text << "\n  triangles:";
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) text << " (" << triangles[t] << " " << triangles[t + 1] << " " << triangles[t + 2] << ")";
    return text.str();
}

// ---- Traced outlines ----

// Pixels of a bitmap, (0, 0) at the lower left; outside it nothing is set.
class Bitmap {
public:
    Bitmap(int width, int height) : mWidth(width), mHeight(height), mOn(static_cast<size_t>(width * height), 0) {}
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < mWidth && y < mHeight && mOn[Index(x, y)] != 0; }
    void Set(int x, int y, bool on = true) {
        if (x >= 0 && y >= 0 && x < mWidth && y < mHeight) mOn[Index(x, y)] = on ? 1 : 0;
    }

    // Keeps the largest group of set pixels joined by a side, or with
    // `byCorners` also by a corner, and sets the pixels of the holes in it,
    // so that one outline bounds what is left.
    void KeepOneGroup(bool byCorners) {
        std::vector<int> group(mOn.size(), -1);
        std::vector<int> sizes;
        for (int start = 0; start < static_cast<int>(mOn.size()); ++start) {
            if (mOn[static_cast<size_t>(start)] == 0 || group[static_cast<size_t>(start)] >= 0) continue;
            const int id = static_cast<int>(sizes.size());
            sizes.push_back(Flood(start, true, byCorners, id, group));
        }
        const int largest = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        for (size_t k = 0; k < mOn.size(); ++k) mOn[k] = group[k] == largest ? 1 : 0;
        // The background reaches the border through sides where the pixels
        // join by corners, else through corners as well; what it does not
        // reach is a hole.
        std::vector<int> outside(mOn.size(), -1);
        for (int x = 0; x < mWidth; ++x) {
            for (const int y : {0, mHeight - 1}) {
                if (!At(x, y) && outside[Index(x, y)] < 0) Flood(static_cast<int>(Index(x, y)), false, !byCorners, 0, outside);
            }
        }
        for (int y = 0; y < mHeight; ++y) {
            for (const int x : {0, mWidth - 1}) {
                if (!At(x, y) && outside[Index(x, y)] < 0) Flood(static_cast<int>(Index(x, y)), false, !byCorners, 0, outside);
            }
        }
        for (size_t k = 0; k < mOn.size(); ++k)
            if (outside[k] < 0) mOn[k] = 1;
    }

private:
    size_t Index(int x, int y) const { return static_cast<size_t>(y * mWidth + x); }
    int Flood(int start, bool on, bool byCorners, int id, std::vector<int>& group) const {
        std::vector<int> pending{start};
        group[static_cast<size_t>(start)] = id;
        int count = 0;
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            ++count;
            const int x = at % mWidth, y = at / mWidth;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!byCorners && dx != 0 && dy != 0)) continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= mWidth || ny >= mHeight || At(nx, ny) != on) continue;
                    const size_t next = Index(nx, ny);
                    if (group[next] >= 0) continue;
                    group[next] = id;
                    pending.push_back(static_cast<int>(next));
                }
            }
        }
        return count;
    }

    int mWidth;
    int mHeight;
    std::vector<uint8_t> mOn;
};

// The outline of the set pixels, counter-clockwise, as a tracer (or
// marching squares) gives it: corners where it turns only. Where two pixels
// meet at a corner only, the outline passes that point twice; `byCorners`
// joins them there (it turns right, round the background), else it turns
// left and the pixels stay apart. The pixels must be one group without
// holes (Bitmap::KeepOneGroup).
Outline Trace(const Bitmap& bitmap, bool byCorners) {
    // Each set pixel's sides that face a clear one, counter-clockwise; at
    // most two leave any grid point.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> out;
    size_t edges = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            if (!bitmap.At(x, y)) continue;
            const std::pair<int, int> c[4] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
            const bool open[4] = {!bitmap.At(x, y - 1), !bitmap.At(x + 1, y), !bitmap.At(x, y + 1), !bitmap.At(x - 1, y)};
            for (int k = 0; k < 4; ++k) {
                if (!open[k]) continue;
                out[c[k]].push_back(c[(k + 1) % 4]);
                ++edges;
            }
        }
    }
    if (out.empty()) return {};
    // From the lowest point, leftmost of those: its only side runs east.
    std::pair<int, int> start = out.begin()->first;
    for (const auto& [at, to] : out) {
        if (at.second < start.second || (at.second == start.second && at.first < start.first)) start = at;
    }
    std::vector<std::pair<int, int>> walk;
    std::pair<int, int> at = start, from = {start.first - 1, start.second};
    for (size_t walked = 0; walked < edges; ++walked) {
        std::vector<std::pair<int, int>>& ways = out[at];
        if (ways.empty()) break;
        const int dx = at.first - from.first, dy = at.second - from.second;
        size_t pick = 0;
        for (size_t k = 1; k < ways.size(); ++k) {
            // Two ways leave a point only where pixels meet at a corner:
            // one turns right, the other left.
            const int cross = dx * (ways[k].second - at.second) - dy * (ways[k].first - at.first);
            if ((cross < 0) == byCorners) pick = k;
        }
        walk.push_back(at);
        from = at;
        at = ways[pick];
        ways.erase(ways.begin() + static_cast<long>(pick));
    }
    Outline o;
    for (size_t k = 0; k < walk.size(); ++k) {
        const auto& a = walk[(k + walk.size() - 1) % walk.size()];
        const auto& b = walk[k];
        const auto& c = walk[(k + 1) % walk.size()];
        const int cross = (b.first - a.first) * (c.second - b.second) - (b.second - a.second) * (c.first - b.first);
        if (cross != 0) o.push_back({static_cast<double>(b.first), static_cast<double>(b.second)});
    }
    return o;
}

// A blob: a disc whose rim is frayed pixel by pixel, one group.
Bitmap FrayedDisc(Random& random, int radius, double fray) {
    const int side = 2 * radius + 8;
    Bitmap bitmap(side, side);
    const double centre = side / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            bitmap.Set(x, y, distance < radius - fray + 2.0 * fray * random.Unit());
        }
    }
    return bitmap;
}

// Random pixels, each set by the odds given.
Bitmap Speckled(Random& random, int width, int height, double odds) {
    Bitmap bitmap(width, height);
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) bitmap.Set(x, y, random.Unit() < odds);
    return bitmap;
}

// The pixels of a bitmap drawn by rows, the top row first: '#' set.
Bitmap Drawn(const std::vector<std::string>& rows) {
    Bitmap bitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t x = 0; x < rows[r].size(); ++x)
            if (rows[r][x] == '#') bitmap.Set(static_cast<int>(x), static_cast<int>(rows.size() - 1 - r));
    return bitmap;
}

// A strip of `teeth` teeth on a bar, each a staircase of six pixels up
// from the bar whose steps meet at corners, with a pixel on its top step by
// a corner: the outline touches itself six times a tooth.
Bitmap Teeth(int teeth) {
    const int width = 8 * teeth + 2;
    Bitmap bitmap(width, 10);
    for (int x = 1; x + 1 < width; ++x) bitmap.Set(x, 1);
    for (int t = 0; t < teeth; ++t) {
        const int x0 = 1 + 8 * t;
        for (int step = 0; step < 6; ++step) bitmap.Set(x0 + step, 2 + step);
        bitmap.Set(x0 + 6, 8);
    }
    return bitmap;
}

// The first fifth of each kind's seeds by default; DUZ_RANDOM_SEEDS (any
// value) runs them all.
TEST(PolygonTriangulatorPeerTest, RandomPolygonsOfEachKindAsTheEarClipperCutsThem) {
    struct Kind {
        const char* name;
        int count;
    };
    const Kind kinds[] = {{"concave", 150}, {"repeated", 150}, {"straight runs", 150}, {"touching", 300}};
    const int share = std::getenv("DUZ_RANDOM_SEEDS") != nullptr ? 1 : 5;
    // Flat, then a little out of plane, judged in the plane of the normal
    // (the peer cuts the same outline there): the slack grows with the
    // tolerance that being out of plane brings.
    struct Lift {
        const char* name;
        double lift;
        double slack;
    };
    const Lift lifts[] = {{"", 0.0, 1e-9}, {", out of plane by 1e-4", 1e-4, 1e-6}, {", out of plane by 1e-3", 1e-3, 1e-5}};
    std::vector<Case> cases;
    std::vector<double> slacks;
    for (const Lift& lift : lifts) {
        for (const Kind& kind : kinds) {
            for (int seed = 1; seed <= kind.count / share; ++seed) {
                Random random(static_cast<uint64_t>(seed) * 7919u + static_cast<uint64_t>(kind.count));
                Case c;
                c.kind = std::string(kind.name) + lift.name;
                c.seed = seed;
                c.outline = Make(kind.name, random);
                c.points = Placed(random, c.outline, lift.lift);
                if (lift.lift > 0.0) c.outline = SeenAlongNormal(c.points);
                cases.push_back(std::move(c));
                slacks.push_back(lift.slack);
            }
        }
    }
    const std::vector<std::vector<int>> peer = PeerTriangles(cases);
    ASSERT_EQ(peer.size(), cases.size());
    // Per kind: our faults, and the cases the peer gets wrong itself (a
    // notch's tip on an edge, where rounding leaves it a hair to either
    // side); where the peer is right, both must find the same area.
    std::map<std::string, std::pair<int, int>> tally;
    size_t compared = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::vector<int> ours = Ours(c);
        const std::string faults = Faults(c.outline, ours, slacks[i]);
        const double size = Size(c.outline);
        const bool peerRight = Faults(c.outline, peer[i], slacks[i]).empty();
        const bool sameArea = std::abs(TotalArea(c.outline, ours) - TotalArea(c.outline, peer[i])) <=
                              slacks[i] * size * size * static_cast<double>(c.outline.size());
        compared += peerRight ? 1 : 0;
        tally[c.kind].second += peerRight ? 0 : 1;
        if (!faults.empty() || (peerRight && !sameArea)) {
            ++tally[c.kind].first;
            ADD_FAILURE() << c.kind << ", seed " << c.seed << ", " << c.outline.size() << " corners: " << faults
                          << (peerRight && !sameArea ? "area differs from the peer's; " : "")
                          << (peerRight ? "" : "(the peer is wrong too)") << Describe(c.outline, ours);
        }
    }
    for (const auto& [kind, counts] : tally)
        std::printf("%s: %d wrong, the peer %d wrong\n", kind.c_str(), counts.first, counts.second);
    // The peer's triangles are read as meant: it is right on most.
    EXPECT_GE(compared, cases.size() * 3 / 4);
}

// Two lobes round their own centres that meet at one point, the origin,
// each of its corners at a radius of its own; the outline starts within
// the first lobe, `into` of its corners on.
Outline Lobes(Random& random, int corners, int into) {
    Outline lobes[2];
    for (int side = 0; side < 2; ++side) {
        const double centre = side == 0 ? -10.0 : 10.0;
        // From the point where they meet round the lobe and back to it.
        const double first = side == 0 ? 0.0 : 3.141592653589793;
        lobes[side].push_back({0.0, 0.0});
        for (int k = 1; k < corners; ++k) {
            const double angle = first + 2.0 * 3.141592653589793 * (k + 0.6 * random.Unit() - 0.3) / corners;
            const double radius = 4.0 + 6.0 * random.Unit();
            lobes[side].push_back({centre + radius * std::cos(angle), radius * std::sin(angle)});
        }
    }
    Outline o = lobes[0];
    o.insert(o.end(), lobes[1].begin(), lobes[1].end());
    std::rotate(o.begin(), o.begin() + into, o.end());
    return o;
}

// Our triangles of each case beside the peer's: none may be wrong, and
// where the peer is right the areas must agree. Returns the failures.
int CompareWithPeer(const std::vector<Case>& cases, double slack) {
    const std::vector<std::vector<int>> peer = PeerTriangles(cases);
    EXPECT_EQ(peer.size(), cases.size());
    int failures = 0;
    for (size_t i = 0; i < cases.size() && i < peer.size(); ++i) {
        const Case& c = cases[i];
        bool covered = false;
        const std::vector<int> ours = Ours(c, &covered);
        const double size = Size(c.outline);
        const std::string faults = Faults(c.outline, ours, slack) + (covered ? "" : "no cover found; ");
        const std::string peerFaults = Faults(c.outline, peer[i], slack);
        const bool sameArea = std::abs(TotalArea(c.outline, ours) - TotalArea(c.outline, peer[i])) <=
                              slack * size * size * static_cast<double>(c.outline.size());
        if (faults.empty() && (sameArea || !peerFaults.empty())) continue;
        ++failures;
        ADD_FAILURE() << c.kind << ", seed " << c.seed << ", " << c.outline.size() << " corners: " << faults
                      << (sameArea ? "" : "area differs from the peer's; ")
                      << (peerFaults.empty() ? "" : "(the peer is wrong too: " + peerFaults + ")")
                      << (c.outline.size() <= 64 ? Describe(c.outline, ours) : std::string());
    }
    return failures;
}

// Traced outlines as the ear clipper cuts them: each must be cut inside
// itself, its way round, without overlap, and with the peer's area, flat,
// and with its corners moved off their plane by 1 % and 5 % of its size
// (judged in the plane of its normal, as the peer cuts it there).
TEST(PolygonTriangulatorPeerTest, TracedOutlinesAsTheEarClipperCutsThem) {
    struct Fixture {
        std::string name;
        Outline outline;
        bool lifted = true;
    };
    std::vector<Fixture> fixtures;
    // 11 pixels: a bar, one on its end and a staircase of four whose steps
    // meet at corners.
    fixtures.push_back({"staircase", Trace(Drawn({"....#.",
                                                  "...#..",
                                                  "..#...",
                                                  ".#....",
                                                  "#.....",
                                                  "######"}),
                                           true)});
    Random random(76);
    Bitmap blob = FrayedDisc(random, 100, 8.0);
    blob.KeepOneGroup(true);
    fixtures.push_back({"frayed blob", Trace(blob, true)});
    Bitmap teeth = Teeth(100);
    teeth.KeepOneGroup(true);
    // Out of its plane by a share of its length, the strip folds over.
    fixtures.push_back({"strip of teeth", Trace(teeth, true), false});
    fixtures.push_back({"two lobes", Lobes(random, 24, 9)});
    // Pixels meeting at corners all over, where what is left of the outline
    // comes to run back along itself round a bend: an ear there lies on
    // one side of the doubled path or the other.
    const Bitmap knot = Drawn({"..#..#...##.",
                               ".#....##..#.",
                               "####....####",
                               ".#.##...#...",
                               "...###..###.",
                               "....##.###..",
                               "..#.##.#..#.",
                               "...##....#..",
                               "...###.#.#..",
                               "....###.#...",
                               "....###.#...",
                               ".....##..#.."});
    for (int turn = 0; turn < 8; ++turn) fixtures.push_back({"knot", Turned(random, Trace(knot, true))});
    std::vector<Case> cases;
    for (const double lift : {0.0, 0.01, 0.05}) {
        for (const Fixture& f : fixtures) {
            if (lift > 0.0 && !f.lifted) continue;
            Case c;
            c.kind = f.name + (lift > 0.0 ? ", out of plane by " + std::to_string(lift) : std::string());
            c.outline = f.outline;
            c.points = Lifted(random.Next(), c.outline, lift);
            if (lift > 0.0) c.outline = SeenAlongNormal(c.points);
            cases.push_back(std::move(c));
        }
    }
    CompareWithPeer(cases, 1e-9);
}

// Seeded families of traced outlines: random pixels, their largest group
// joined by corners or by sides only (then the outline touches itself
// round pockets of the background), and lobes meeting at a point.
TEST(PolygonTriangulatorPeerTest, SeededTracedOutlinesAsTheEarClipperCutsThem) {
    std::vector<Case> cases;
    for (int seed = 1; seed <= 240; ++seed) {
        Random random(static_cast<uint64_t>(seed) * 104729u);
        Case c;
        c.seed = seed;
        const int way = seed % 4;
        if (way == 3) {
            c.kind = "lobes";
            const int corners = 5 + random.Below(30);
            c.outline = Lobes(random, corners, random.Below(2 * corners));
        } else {
            c.kind = way == 0 ? "pixels by sides" : "pixels by corners";
            Bitmap bitmap = Speckled(random, 6 + random.Below(20), 6 + random.Below(20), 0.45 + 0.2 * random.Unit());
            bitmap.KeepOneGroup(way != 0);
            c.outline = Trace(bitmap, way != 0);
            if (c.outline.size() < 4) continue;
        }
        const double lift = seed % 3 == 0 ? 0.0 : seed % 3 == 1 ? 0.01 : 0.05;
        if (lift > 0.0) c.kind += ", out of plane";
        c.points = Lifted(random.Next(), Turned(random, c.outline), lift);
        c.outline = SeenAlongNormal(c.points);
        cases.push_back(std::move(c));
    }
    CompareWithPeer(cases, 1e-9);
}

}  // namespace trianglepeer
