#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFirstWrite.h"
#include "bench/BenchNumberOut.h"
#include "sdk/formats/obj/KDuzWriterObj.h"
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
// printf-style "%f" through fprintf. Every side is timed as the first write
// of a process of its own, the scene (or the arrays) made just before it
// (warm:0, bench/BenchFirstWrite.h); warm:1 times a second write in that
// process, a repeat, for comparison. Counters: cpu_ms, user_ms, faults,
// peak_MiB (the write's heap peak over the scene), MB (the file).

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

void Report(benchmark::State& state, const std::string& path) {
    std::error_code ignored;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, ignored)) / 1e6;
    std::filesystem::remove(path, ignored);
}

bool IsWarm(const benchmark::State& state) { return state.range(1) != 0; }

void ObjWrite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string path = OutputPath("sdk");
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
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
        // The child ends without freeing the scene: nothing after the write
        // is measured.
        return [manager, scene, &path] {
            KDuzWriterObj writer(manager);
            KDuzStreamOptions* options = writer.GetWriteOptions();
            const bool written = writer.FileCreate(path.c_str()) && writer.Write(scene, options) && writer.FileClose();
            options->Destroy();
            return written;
        };
    });
    Report(state, path);
}

// The same statements as the writer makes, from the arrays, with fprintf.
void FprintfBaseline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string path = OutputPath("fprintf");
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
        const Grid& grid = GridOf(n);
        return [&grid, &path] {
            FILE* file = std::fopen(path.c_str(), "w");
            if (file == nullptr) return false;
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
            return std::fclose(file) == 0;
        };
    });
    Report(state, path);
}

// The statements with std::to_chars into a buffer written by fwrite, the
// numbers in the fewest digits or with six decimals.
void ToChars(benchmark::State& state, bool fixed6) {
    const int n = static_cast<int>(state.range(0));
    const std::string path = OutputPath(fixed6 ? "tochars6" : "tochars");
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
        const Grid& grid = GridOf(n);
        return [&grid, &path, fixed6] {
            duzbench::NumberOut out(path);
            if (!out.IsOpen()) return false;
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
            return true;
        };
    });
    Report(state, path);
}

void ToCharsBaseline(benchmark::State& state) { ToChars(state, false); }
void ToCharsFixed6Baseline(benchmark::State& state) { ToChars(state, true); }

void Sizes(benchmark::internal::Benchmark* b) {
    // 99,856 and 1,000,000 quads; each iteration makes its scene afresh.
    b->ArgsProduct({{316, 1000}, {0, 1}})->ArgNames({"n", "warm"});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}

}  // namespace

BENCHMARK(ObjWrite)->Apply(Sizes);
BENCHMARK(FprintfBaseline)->Apply(Sizes);
BENCHMARK(ToCharsBaseline)->Apply(Sizes);
BENCHMARK(ToCharsFixed6Baseline)->Apply(Sizes);
