#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchHeapPeak.h"
#include "bench/BenchColdOrWarm.h"
#include "bench/BenchNumberOut.h"
#include "sdk/formats/KDuzWriterObj.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

// Writes an N x N quad grid (positions, UVs and normals by control point,
// one group) as OBJ with the SDK's writer, beside baselines in the same run
// that write the statements straight from arrays: std::to_chars into a
// buffer with the writer's numbers, the fewest digits that read back
// (ToCharsBaseline, the floor: the same text), and the same with six
// decimals (ToCharsFixed6Baseline, what the numbers cost in that form), and
// printf-style "%f" through fprintf. Each reports MB/s of the file it made
// and the time per polygon; the writer also its heap peak over the scene
// (peak_MiB), every allocation of the write counted. Every side writes once
// before the timing: all are measured warm. Run each size in a process of
// its own (--benchmark_filter=/1000).

namespace {

using namespace duzsdk;

struct Grid {
    int n = 0;
    std::vector<KgeTVector> points;
    std::vector<KgeUVVector> uvs;
    std::vector<int> quads;   // 4 control points each
};

Grid MakeGrid(int n) {
    Grid grid;
    grid.n = n;
    const int side = n + 1;
    grid.points.reserve(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            grid.points.emplace_back(x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 13) % 100), 1.0);
            grid.uvs.emplace_back(static_cast<double>(x) / n, static_cast<double>(y) / n);
        }
    }
    grid.quads.reserve(static_cast<size_t>(n) * n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * side + x;
            grid.quads.insert(grid.quads.end(), {a, a + 1, a + side + 1, a + side});
        }
    }
    return grid;
}

const Grid& GridOf(int n) {
    static Grid grid;
    if (grid.n != n) grid = MakeGrid(n);
    return grid;
}

std::string OutputPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("duz_objwrite_") + name + "_" +
                                                      std::to_string(getpid()) + ".obj")).string();
}

void Report(benchmark::State& state, const std::string& path, int n) {
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["s/polygon"] = benchmark::Counter(static_cast<double>(n) * n * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::remove(path);
}

void ObjWrite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Grid& grid = GridOf(n);
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(static_cast<int>(grid.points.size()));
    std::copy(grid.points.begin(), grid.points.end(), mesh->GetControlPoints());
    mesh->InitNormals();
    for (size_t i = 0; i < grid.points.size(); ++i) mesh->GetNormals()[i] = KgeTVector(0.0, 0.6, 0.8, 0.0);
    mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (const KgeUVVector& uv : grid.uvs) mesh->AddTextureUV(uv);
    for (size_t q = 0; q < grid.quads.size(); q += 4) {
        mesh->BeginPolygon();
        for (int k = 0; k < 4; ++k) mesh->AddPolygon(grid.quads[q + k]);
        mesh->EndPolygon();
    }
    KDuzNode* node = KDuzNode::Create(manager, "grid");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);

    const std::string path = OutputPath("sdk");
    KDuzWriterObj writer(manager);
    KDuzStreamOptions* options = writer.GetWriteOptions();
    auto write = [&] { return writer.FileCreate(path.c_str()) && writer.Write(scene, options) && writer.FileClose(); };
    // A first write, not measured, leaves in the scene what any write makes
    // there for good, so the peak is the write's own.
    if (!write()) state.SkipWithError("the OBJ writer failed");
    int64_t peak = 0;
    for (auto _ : state) {
        duzbench::MarkHeapBase();
        if (!write()) {
            state.SkipWithError("the OBJ writer failed");
            break;
        }
        peak = std::max(peak, duzbench::HeapPeakSinceBase());
    }
    options->Destroy();
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1048576.0;
    Report(state, path, n);
    manager->Destroy();
}

// The same statements as the writer makes, from the arrays, with fprintf.
void FprintfBaseline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Grid& grid = GridOf(n);
    const std::string path = OutputPath("fprintf");
    duzbench::RunWarm(state, [&] {
        FILE* file = std::fopen(path.c_str(), "w");
        std::fputs("g grid\n", file);
        for (const KgeTVector& p : grid.points) std::fprintf(file, "v %f %f %f\n", p[0], p[1], p[2]);
        for (const KgeUVVector& uv : grid.uvs) std::fprintf(file, "vt %f %f\n", uv.mU, uv.mV);
        for (size_t i = 0; i < grid.points.size(); ++i) std::fprintf(file, "vn %f %f %f\n", 0.0, 0.6, 0.8);
        for (size_t q = 0; q < grid.quads.size(); q += 4) {
            std::fputc('f', file);
            for (int k = 0; k < 4; ++k) {
                const int v = grid.quads[q + k] + 1;
                std::fprintf(file, " %d/%d/%d", v, v, v);
            }
            std::fputc('\n', file);
        }
        std::fclose(file);
    });
    Report(state, path, n);
}

// The statements with std::to_chars into a buffer written by fwrite, the
// numbers in the fewest digits or with six decimals.
void ToChars(benchmark::State& state, bool fixed6) {
    const int n = static_cast<int>(state.range(0));
    const Grid& grid = GridOf(n);
    const std::string path = OutputPath(fixed6 ? "tochars6" : "tochars");
    duzbench::RunWarm(state, [&] {
        duzbench::NumberOut out(path);
        auto number = [&out, fixed6](double value) {
            if (fixed6) out.Fixed6(value);
            else out.Fewest(value);
        };
        auto text = [&out](const char* s) { out.Bytes(s, std::strlen(s)); };
        text("g grid\n");
        for (const KgeTVector& p : grid.points) {
            text("v ");
            number(p[0]);
            out.Char(' ');
            number(p[1]);
            out.Char(' ');
            number(p[2]);
            out.Char('\n');
        }
        for (const KgeUVVector& uv : grid.uvs) {
            text("vt ");
            number(uv.mU);
            out.Char(' ');
            number(uv.mV);
            out.Char('\n');
        }
        for (size_t i = 0; i < grid.points.size(); ++i) {
            text("vn ");
            number(0.0);
            out.Char(' ');
            number(0.6);
            out.Char(' ');
            number(0.8);
            out.Char('\n');
        }
        for (size_t q = 0; q < grid.quads.size(); q += 4) {
            out.Char('f');
            for (int k = 0; k < 4; ++k) {
                const int v = grid.quads[q + k] + 1;
                out.Char(' ');
                out.Integer(v);
                out.Char('/');
                out.Integer(v);
                out.Char('/');
                out.Integer(v);
            }
            out.Char('\n');
        }
    });
    Report(state, path, n);
}

void ToCharsBaseline(benchmark::State& state) { ToChars(state, false); }
void ToCharsFixed6Baseline(benchmark::State& state) { ToChars(state, true); }

void Sizes(benchmark::internal::Benchmark* b) {
    // 99,856 and 1,000,000 quads.
    for (int n : {316, 1000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(ObjWrite)->Apply(Sizes);
BENCHMARK(FprintfBaseline)->Apply(Sizes);
BENCHMARK(ToCharsBaseline)->Apply(Sizes);
BENCHMARK(ToCharsFixed6Baseline)->Apply(Sizes);
