// Triangles by a polygon's shape beside the fixed pattern alone, in the
// same run: a million quads (the shape checked, the pattern kept),
// concave polygons of many corners (cut ear by ear) and large irregular
// ones beside a plain fan of their corners.
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzPolygonTriangulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numeric>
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
    state.SetLabel(label);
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

}  // namespace
}  // namespace duzsdk
