// Writing a grid of quads (10^5 and 10^6) as a DXF polyface mesh, as quads
// and triangulated (the writer's default), beside two baselines in the same
// run that write through a buffer with std::to_chars and fwrite:
// - NumbersBaseline: the same numbers alone (the coordinates of each point
//   as the shortest fixed text that reads back, with ".0" on whole numbers
//   and no "-0", as the writer's value lines have them; the corner numbers
//   of each face), one a line: the floor of any text writer of these
//   numbers;
// - TextBaseline: the writer's whole text of the mesh, group codes and
//   names included: the floor of any DXF writer.
// Every side is timed as the first write of a process of its own, the scene
// (or nothing, for a baseline) made just before it (warm:0,
// bench/BenchFirstWrite.h); warm:1 times a second write in that process, a
// repeat, for comparison. Counters: cpu_ms, user_ms, faults, file_MiB, and
// peak_MiB, the write's heap peak over the scene (malloc's count).
// WriteShared writes 10^4 nodes that share one mesh of 10^4 quads (a block
// and a reference per node) beside TextBaseline of that mesh alone.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchFirstWrite.h"
#include "bench/BenchNumberOut.h"

#include "sdk/formats/dxf/KDuzWriterDxf.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

std::string BenchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("dxfbench_") + std::to_string(::getpid()) + name))
        .string();
}

KgeTVector GridPoint(int x, int y) { return KgeTVector(x * 0.125, (x * y) % 11 * 0.01, y * 0.375, 1.0); }

KDuzMesh* BuildGrid(KDuzSdkManager* manager, KDuzScene* scene, int side) {
    const int row = side + 1;
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(row * row);
    for (int y = 0; y < row; ++y)
        for (int x = 0; x < row; ++x) mesh->GetControlPoints()[y * row + x] = GridPoint(x, y);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x;
            mesh->BeginPolygon();
            for (int corner : {a, a + 1, a + row + 1, a + row}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    KDuzNode* node = KDuzNode::Create(manager, "Grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return mesh;
}

bool IsWarm(const benchmark::State& state) { return state.range(2) != 0; }

void Report(benchmark::State& state, const std::string& path) {
    std::error_code ignored;
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path, ignored)) / 1048576.0;
    std::filesystem::remove(path, ignored);
}

// The grid, and with `nodes` above 1 that many nodes sharing its mesh,
// each placed and turned.
void WriteDxf(benchmark::State& state, int nodes) {
    const int side = static_cast<int>(state.range(0));
    const bool triangulate = state.range(1) != 0;
    const std::string path = BenchPath(".dxf");
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzMesh* mesh = BuildGrid(manager, scene, side);
        for (int i = 1; i < nodes; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("Grid" + std::to_string(i)).c_str());
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(duzVectorTemplate3<double>(i % 100 * 20.0, 0, i / 100 * 20.0));
            node->SetLclRotation(duzVectorTemplate3<double>(0, i % 360, 0));
            scene->GetRootNode()->AddChild(node);
        }
        // The child ends without freeing the scene.
        return [manager, scene, &path, triangulate] {
            KDuzWriterDxf writer(manager);
            if (!writer.FileCreate(path.c_str())) return false;
            auto* options = dynamic_cast<KDuzStreamOptionsDxfWriter*>(writer.GetWriteOptions());
            options->Reset();
            options->SetBoolOption("TRIANGULATE", triangulate);
            const bool written = writer.Write(scene, options);
            options->Destroy();
            return writer.FileClose() && written;
        };
    });
    Report(state, path);
}

void WriteSingle(benchmark::State& state) { WriteDxf(state, 1); }
void WriteShared(benchmark::State& state) { WriteDxf(state, 10000); }

// The faces of the grid as the writer writes them: the corners of each
// quad, or of its two triangles, last corner first, numbered from 1.
template <class Face>
void GridFaces(int side, bool triangles, Face face) {
    const int row = side + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x + 1;
            if (!triangles) {
                face({a + row, a + row + 1, a + 1, a});
                continue;
            }
            face({a + row + 1, a + 1, a});
            face({a, a + row, a + row + 1});
        }
}

// A coordinate as the writer's value lines have it: the shortest fixed
// text, a whole number with ".0", zero without a sign.
void Real(duzbench::NumberOut& out, double value) {
    if (value == 0.0) value = 0.0;
    out.Shortest(value);
    if (value == std::trunc(value)) out.Bytes(".0", 2);
}

void NumbersBaseline(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int row = side + 1;
    const bool triangles = state.range(1) != 0;
    const std::string path = BenchPath("_numbers.txt");
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
        return [&] {
            duzbench::NumberOut out(path);
            for (int y = 0; y < row; ++y)
                for (int x = 0; x < row; ++x) {
                    const KgeTVector p = GridPoint(x, y);
                    for (double value : {p[0], -p[2], p[1]}) {
                        Real(out, value);
                        out.Char('\n');
                    }
                }
            GridFaces(side, triangles, [&out](std::initializer_list<int> corners) {
                for (int corner : corners) {
                    out.Integer(corner);
                    out.Char('\n');
                }
            });
            return out.IsOpen();
        };
    });
    Report(state, path);
}

void TextBaseline(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int row = side + 1;
    const bool triangles = state.range(1) != 0;
    const std::string path = BenchPath("_text.dxf");
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
        return [&] {
            duzbench::NumberOut out(path);
            auto line = [&out](const char* text) {
                out.Bytes(text, std::strlen(text));
                out.Char('\n');
            };
            auto real = [&](const char* code, double value) {
                line(code);
                Real(out, value);
                out.Char('\n');
            };
            for (int y = 0; y < row; ++y)
                for (int x = 0; x < row; ++x) {
                    const KgeTVector p = GridPoint(x, y);
                    for (const char* text : {"  0", "VERTEX", "  8", "Grid"}) line(text);
                    real(" 10", p[0]);
                    real(" 20", -p[2]);
                    real(" 30", p[1]);
                    line(" 70");
                    line("   192");
                }
            GridFaces(side, triangles, [&](std::initializer_list<int> corners) {
                for (const char* text : {"  0", "VERTEX", "  8", "Grid", " 10", "0.0", " 20", "0.0", " 30", "0.0",
                                         " 70", "   128"})
                    line(text);
                static const char* const kCodes[4] = {" 71", " 72", " 73", " 74"};
                int k = 0;
                for (int corner : corners) {
                    line(kCodes[k++]);
                    out.Char(' ');
                    out.Integer(corner);
                    out.Char('\n');
                }
            });
            return out.IsOpen();
        };
    });
    Report(state, path);
}

void Sizes(benchmark::internal::Benchmark* b) {
    // 99,856 and 1,000,000 quads, written as quads and as triangles, each
    // the first write of its process and a repeat.
    b->ArgsProduct({{316, 1000}, {0, 1}, {0, 1}})
        ->ArgNames({"side", "triangles", "warm"})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
}

void SharedSize(benchmark::internal::Benchmark* b) {
    b->Args({100, 0, 0})
        ->ArgNames({"side", "triangles", "warm"})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
}

}  // namespace

BENCHMARK(NumbersBaseline)->Apply(Sizes);
BENCHMARK(TextBaseline)->Apply(Sizes);
BENCHMARK(WriteSingle)->Apply(Sizes);
BENCHMARK(TextBaseline)->Apply(SharedSize);
BENCHMARK(WriteShared)->Apply(SharedSize);

}  // namespace duzsdk
