// The OBJ reader numbering control points by their corners' (position, uv,
// normal) index triples, over an N x N quad grid whose corners are keyed:
//  - ObjKeysShared: "f p/p/1", a uv per position and one normal for all,
//    so that each position's one key is found in the list by position;
//  - ObjKeysPerCorner: "f p/c/1", a "vt" line of its own for every corner
//    (lines of one value repeated, as some writers write them), so that a
//    position takes up to four keys and most go through the hash table;
// beside the baseline ObjKeysByPosition in the same run: the same grid as
// "f p/p/p", whose points are numbered by position without keys. Each run
// reads into a fresh manager in a process of its own, cold or warm
// (bench/BenchColdRun.h); the read alone is timed. Counters: "s/corner" and
// the largest heap of the read per corner ("peak_B/corner").
// Rerun with
//   KDuzReaderObjKeysBench --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/BenchColdRun.h"
#include "bench/BenchTempFiles.h"
#include "bench/BenchHeapPeak.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

enum class Corners { kByPosition, kShared, kPerCorner };

std::string BenchPath(const std::string& name) { return duzbench::TempPath("duz-objkeys", name); }

using Files = duzbench::TempFiles;

// The grid of n x n points and (n - 1)^2 quads with its corners written the
// given way; made the first time it is asked for.
const std::string& GridFile(int n, Corners corners) {
    static Files files;
    const std::string name = std::to_string(n) + "-" + std::to_string(static_cast<int>(corners)) + ".obj";
    auto [at, made] = files.paths.try_emplace(name, BenchPath(name));
    if (!made) return at->second;
    FILE* out = std::fopen(at->second.c_str(), "w");
    if (out == nullptr) return at->second;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) std::fprintf(out, "v %g %g %g\n", i * 0.25, 0.01 * ((i * 7 + j * 3) % 11), j * 0.25);
    auto uv = [&](int i, int j) { std::fprintf(out, "vt %.6g %.6g\n", i / double(n - 1), j / double(n - 1)); };
    if (corners != Corners::kPerCorner) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) uv(i, j);
    } else {
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                uv(i, j);
                uv(i + 1, j);
                uv(i + 1, j + 1);
                uv(i, j + 1);
            }
    }
    if (corners == Corners::kByPosition) {
        for (int k = 0; k < n * n; ++k) std::fputs("vn 0 1 0\n", out);
    } else {
        std::fputs("vn 0 1 0\n", out);
    }
    long long corner = 1;
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1;
            const int p[4] = {a, a + 1, a + n + 1, a + n};
            std::fputc('f', out);
            for (const int v : p) {
                if (corners == Corners::kByPosition) std::fprintf(out, " %d/%d/%d", v, v, v);
                else if (corners == Corners::kShared) std::fprintf(out, " %d/%d/1", v, v);
                else std::fprintf(out, " %d/%lld/1", v, corner++);
            }
            std::fputc('\n', out);
        }
    std::fclose(out);
    return at->second;
}

void ReadGrid(benchmark::State& state, Corners corners) {
    const int n = static_cast<int>(state.range(0));
    const std::string& path = GridFile(n, corners);
    const bool measured = duzbench::MeasureRuns(state, duzbench::IsCold(state, 1), [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        bool ok = false;
        duzbench::MarkHeapBase();
        clock.Start();
        {
            KDuzReaderObj reader(manager);
            KDuzStreamOptions* options = nullptr;
            ok = reader.FileOpen(path.c_str()) && (options = reader.GetReadOptions(false)) != nullptr &&
                 reader.Read(scene, options);
            if (options != nullptr) options->Destroy();
        }
        clock.Stop();
        clock.figures.peakBytes = duzbench::HeapPeakSinceBase();
        KDuzNode* root = scene->GetRootNode();
        KDuzNode* node = root->GetChildCount() > 0 ? root->GetChild(0) : nullptr;
        if (node != nullptr && node->GetChildCount() > 0) node = node->GetChild(0);
        auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
        ok = ok && mesh != nullptr && mesh->GetPolygonCount() == (n - 1) * (n - 1);
        manager->Destroy();
        return ok;
    });
    if (!measured) return;
    const double cornerCount = 4.0 * (n - 1) * (n - 1);
    state.counters["s/corner"] =
        benchmark::Counter(cornerCount * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_B/corner"] = state.counters["peak_MiB"].value * 1024.0 * 1024.0 / cornerCount;
}

void ObjKeysByPosition(benchmark::State& state) { ReadGrid(state, Corners::kByPosition); }
void ObjKeysShared(benchmark::State& state) { ReadGrid(state, Corners::kShared); }
void ObjKeysPerCorner(benchmark::State& state) { ReadGrid(state, Corners::kPerCorner); }

// Each size cold (0) and warm (1): about 0.6, 6 and 25 MB of corners.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {200, 600, 1200})
        for (int mode : {0, 1}) b->Args({n, mode});
    b->ArgNames({"n", "warm"})->Unit(benchmark::kMillisecond)->UseManualTime();
}

}  // namespace

BENCHMARK(ObjKeysByPosition)->Apply(Sizes);
BENCHMARK(ObjKeysShared)->Apply(Sizes);
BENCHMARK(ObjKeysPerCorner)->Apply(Sizes);
