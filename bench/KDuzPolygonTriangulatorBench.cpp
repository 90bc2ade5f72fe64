// Triangles by a polygon's shape beside the fixed pattern alone, in the
// same run: a million quads (the shape checked, the pattern kept),
// concave polygons of many corners (cut ear by ear), large irregular
// ones beside a plain fan of their corners, and large traced outlines that
// touch themselves beside a pass over their points.
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzPolygonTriangulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace duzsdk {
namespace {

// A side x side grid of quads, gently curved.
struct Grid {
    explicit Grid(int side) {
        const int row = side + 1;
        for (int y = 0; y < row; ++y)
            for (int x = 0; x < row; ++x) points.emplace_back(x, y, std::sin(x * 0.1) * std::cos(y * 0.1), 1);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const int a = y * row + x;
                corners.insert(corners.end(), {a, a + 1, a + row + 1, a + row});
            }
        }
    }
    std::vector<KgeTVector> points;
    std::vector<int> corners;
};

void Quads(benchmark::State& state) {
    const Grid grid(1000);
    KDuzPolygonTriangulator triangulator;
    int out[6];
    for (auto _ : state) {
        for (size_t q = 0; q < grid.corners.size(); q += 4) {
            triangulator.Triangulate(grid.points.data(), static_cast<int>(grid.points.size()), grid.corners.data() + q, 4, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.corners.size() / 4));
}
BENCHMARK(Quads)->Unit(benchmark::kMillisecond);

// Baseline: the pattern of each quad, the shape not looked at.
void BaselineQuadPattern(benchmark::State& state) {
    const Grid grid(1000);
    int out[6];
    for (auto _ : state) {
        for (size_t q = 0; q < grid.corners.size(); q += 4) {
            KDuzTriangulatePolygonIndices(4, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.corners.size() / 4));
}
BENCHMARK(BaselineQuadPattern)->Unit(benchmark::kMillisecond);

// A star of n points (every inner corner reflex) or a comb of n teeth.
std::vector<KgeTVector> Concave(bool star, int n) {
    std::vector<KgeTVector> points;
    if (star) {
        for (int k = 0; k < 2 * n; ++k) {
            const double angle = 3.141592653589793 * k / n;
            const double radius = k % 2 == 0 ? 10.0 : 4.0;
            points.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0, 1);
        }
        return points;
    }
    points = {KgeTVector(0, 0, 0, 1), KgeTVector(2.0 * n - 1, 0, 0, 1)};
    for (int t = n - 1; t >= 0; --t) {
        points.emplace_back(2.0 * t + 1, 3, 0, 1);
        points.emplace_back(2.0 * t, 3, 0, 1);
        if (t > 0) {
            points.emplace_back(2.0 * t, 1, 0, 1);
            points.emplace_back(2.0 * t - 1, 1, 0, 1);
        }
    }
    return points;
}

// Triangulates the one polygon of these corners again and again.
void TimeTriangulation(benchmark::State& state, const std::vector<KgeTVector>& points, const char* label) {
    const int n = static_cast<int>(points.size());
    std::vector<int> corners(static_cast<size_t>(n));
    std::iota(corners.begin(), corners.end(), 0);
    std::vector<int> out(static_cast<size_t>(3 * (n - 2)));
    KDuzPolygonTriangulator triangulator;
    for (auto _ : state) {
        triangulator.Triangulate(points.data(), n, corners.data(), n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    // A cut that found no cover keeps the pattern: no figure of a cut.
    state.SetLabel(std::string(label) + (triangulator.LastHadNoCover() ? ", no cover" : ""));
}

void ConcavePolygon(benchmark::State& state) {
    TimeTriangulation(state, Concave(state.range(0) == 0, static_cast<int>(state.range(1))),
                      state.range(0) == 0 ? "star" : "comb");
}
BENCHMARK(ConcavePolygon)->Args({0, 1000})->Args({0, 20000})->Args({1, 1000})->Args({1, 5000})->Unit(benchmark::kMillisecond);

// Baseline: the pattern of the same polygons.
void BaselineConcavePattern(benchmark::State& state) {
    const int n = static_cast<int>(Concave(state.range(0) == 0, static_cast<int>(state.range(1))).size());
    std::vector<int> out(static_cast<size_t>(3 * (n - 2)));
    for (auto _ : state) {
        KDuzTriangulatePolygonIndices(n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BaselineConcavePattern)->Args({0, 1000})->Args({0, 20000})->Args({1, 1000})->Args({1, 5000})->Unit(benchmark::kMillisecond);

// An irregular polygon of n corners round the origin, tilted out of every
// axis plane: each corner at its own angle and a radius drawn from a fixed
// sequence, so that reflex corners come in runs of every length. Jagged,
// its corners stick out by up to 6 of its radius of 10 to 19: its ears
// are slivers along spikes. Wavy, 37 waves of 3 with corners moved by
// no more than their spacing: every other corner or so reflex.
std::vector<KgeTVector> Irregular(int n, bool jagged) {
    std::vector<KgeTVector> points;
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < n; ++k) {
        const double angle = 2.0 * 3.141592653589793 * (k + 0.8 * next()) / n;
        const double waves = 10.0 + 3.0 * std::sin(37.0 * angle);
        const double radius = jagged ? waves + 6.0 * next() : waves + 60.0 / n * next();
        const double x = radius * std::cos(angle), y = radius * std::sin(angle);
        points.emplace_back(100.0 + 0.8 * x, 50.0 + 0.36 * x + 0.6 * y, -20.0 - 0.48 * x + 0.8 * y, 1);
    }
    return points;
}

void LargeIrregularPolygon(benchmark::State& state) {
    TimeTriangulation(state, Irregular(static_cast<int>(state.range(0)), state.range(1) == 0),
                      state.range(1) == 0 ? "jagged" : "wavy");
}
BENCHMARK(LargeIrregularPolygon)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

// Baseline: a fan of the same corners, the shape not looked at.
void BaselineLargeFan(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<int> out(static_cast<size_t>(3 * (n - 2)));
    for (auto _ : state) {
        for (int k = 0; k + 2 < n; ++k) {
            out[static_cast<size_t>(3 * k)] = 0;
            out[static_cast<size_t>(3 * k + 1)] = k + 1;
            out[static_cast<size_t>(3 * k + 2)] = k + 2;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BaselineLargeFan)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The traced outline of a strip of `teeth` teeth of pixels on a bar, each a
// staircase of six pixels whose steps meet at corners with a pixel on its
// top step by a corner, as a tracer gives it (corners where it turns only,
// pixels that meet at a corner joined there): 28 corners a tooth, six of
// them points the outline passes twice. Tilted out of every axis plane.
std::vector<KgeTVector> TracedTeeth(int teeth) {
    const int width = 8 * teeth + 2, height = 10;
    std::vector<char> on(static_cast<size_t>(width * height), 0);
    auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && on[static_cast<size_t>(y * width + x)]; };
    for (int x = 1; x + 1 < width; ++x) on[static_cast<size_t>(width + x)] = 1;
    for (int t = 0; t < teeth; ++t) {
        const int x0 = 1 + 8 * t;
        for (int step = 0; step < 6; ++step) on[static_cast<size_t>((2 + step) * width + x0 + step)] = 1;
        on[static_cast<size_t>(8 * width + x0 + 6)] = 1;
    }
    // The pixels' open sides counter-clockwise; where two leave a point the
    // walk turns right, round the background.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!at(x, y)) continue;
            const std::pair<int, int> c[4] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
            const bool open[4] = {!at(x, y - 1), !at(x + 1, y), !at(x, y + 1), !at(x - 1, y)};
            for (int k = 0; k < 4; ++k)
                if (open[k]) out[c[k]].push_back(c[(k + 1) % 4]);
        }
    }
    std::vector<std::pair<int, int>> walk;
    const std::pair<int, int> start{1, 1};
    std::pair<int, int> from{0, 1}, here = start;
    do {
        std::vector<std::pair<int, int>>& ways = out[here];
        size_t pick = 0;
        for (size_t k = 1; k < ways.size(); ++k) {
            const int cross = (here.first - from.first) * (ways[k].second - here.second) -
                              (here.second - from.second) * (ways[k].first - here.first);
            if (cross < 0) pick = k;
        }
        walk.push_back(here);
        from = here;
        here = ways[pick];
        ways.erase(ways.begin() + static_cast<long>(pick));
    } while (here != start);
    std::vector<KgeTVector> points;
    for (size_t k = 0; k < walk.size(); ++k) {
        const auto& a = walk[(k + walk.size() - 1) % walk.size()];
        const auto& b = walk[k];
        const auto& c = walk[(k + 1) % walk.size()];
        if ((b.first - a.first) * (c.second - b.second) == (b.second - a.second) * (c.first - b.first)) continue;
        const double x = b.first, y = b.second;
        points.emplace_back(100.0 + 0.8 * x, 50.0 + 0.36 * x + 0.6 * y, -20.0 - 0.48 * x + 0.8 * y, 1);
    }
    return points;
}

void TracedOutline(benchmark::State& state) {
    TimeTriangulation(state, TracedTeeth(static_cast<int>(state.range(0))), "traced teeth");
}
BENCHMARK(TracedOutline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Baseline: one pass over the same outline's points, its Newell normal.
void BaselineTracedPass(benchmark::State& state) {
    const std::vector<KgeTVector> points = TracedTeeth(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        double normal[3] = {0.0, 0.0, 0.0};
        for (size_t k = 0; k < points.size(); ++k) {
            const KgeTVector& a = points[k];
            const KgeTVector& b = points[k + 1 == points.size() ? 0 : k + 1];
            normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
            normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
            normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
        }
        benchmark::DoNotOptimize(normal);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BaselineTracedPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duzsdk
