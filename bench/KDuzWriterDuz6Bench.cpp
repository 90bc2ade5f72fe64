// Writing a scene that holds one large mesh (quads with per-control-point
// normals and per-corner UVs; 10^5 and 10^6 quads) as a binary and as an
// ASCII version 6 file (and, beside them, as version 5 files), and reading
// it back, beside the field file's raw write speed in the same run, and
// beside the mesh's numbers written plainly (NumbersBaseline: points,
// normals, corners, UVs and UV indices, as "%.15g" text with std::to_chars
// or as bytes with fwrite), and beside the written file's own bytes
// written again with fwrite (SameBytesBaseline). Every side is timed as the
// first write of a process of its own, the scene (or the arrays, or the
// mapped file) made just before it (bench/BenchFirstWrite.h); the grids'
// writes and baselines also as a repeat in that process (warm:1), for
// comparison. The read back is timed the same way, cold. Counters: cpu_ms;
// user_ms, its part in user mode (the kernel's share, page cache and the
// rename over the old file, is alike for a writer and its baselines and
// swings with the machine's load); faults; peak_MiB, the write's heap peak
// over the scene (malloc's count); file_MB.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchFirstWrite.h"
#include "bench/BenchNumberOut.h"
#include "bench/KDuzWriteBaseline.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

std::string BenchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("duz6bench_") + std::to_string(::getpid()) + name))
        .string();
}

void Report(benchmark::State& state, const std::string& path) {
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path, ignored)) / 1e6;
    std::filesystem::remove(path, ignored);
}

// Each iteration in a process of its own.
void InProcesses(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}

// A side x side grid of quads: side^2 polygons.
void BuildScene(KDuzSdkManager* manager, KDuzScene* scene, int side) {
    const int row = side + 1;
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(row * row);
    KgeTVector* points = mesh->GetControlPoints();
    for (int y = 0; y < row; ++y)
        for (int x = 0; x < row; ++x) points[y * row + x] = KgeTVector(x * 0.1, y * 0.1, (x * y) % 7 * 0.01, 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x;
            mesh->BeginPolygon();
            for (int corner : {a, a + 1, a + row + 1, a + row}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
    auto* normals = KDuzCreateLayerElementNormal(manager, "");
    normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
    normals->GetDirectArray().SetCount(row * row);
    for (int i = 0; i < row * row; ++i) normals->GetDirectArray()[i] = KgeTVector(0, 0, 1, 0);
    mesh->GetLayer(0)->SetNormals(normals);
    auto* uvs = KDuzCreateLayerElementUV(manager, "");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    uvs->GetDirectArray().SetCount(row * row);
    for (int i = 0; i < row * row; ++i) uvs->GetDirectArray()[i].Set((i % row) / double(row), (i / row) / double(row));
    const KTypedArray<int>& corners = mesh->GetPolygonVertexArray();
    for (int corner : corners) uvs->GetIndexArray().Add(corner);
    mesh->GetLayer(0)->SetUVsOfType(uvs, 3);
    KDuzNode* node = KDuzNode::Create(manager, "Grid");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
}

// Exports the scene in the format (0 binary, 1 ASCII; 3 and 4 the same in
// version 5).
bool Export(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path, int format) {
    KDuzStreamOptionsDuzWriter* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
    options->Reset();
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    exporter->Initialize(path.c_str());
    exporter->SetFileFormat(format);
    const bool done = exporter->Export(scene, options);
    exporter->Destroy();
    options->Destroy();
    return done;
}

// Writes the grid's file in a process of its own, so that this one keeps no
// scene; false when it could not.
bool WriteFileOnce(int side, const std::string& path, int format) {
    return duzbench::RunInChild(
               [&](duzbench::RunClock&) {
                   KDuzSdkManager* manager = KDuzSdkManager::Create();
                   KDuzScene* scene = KDuzScene::Create(manager, "");
                   BuildScene(manager, scene, side);
                   return Export(manager, scene, path, format);
               },
               false)
        .ok;
}

// Format 0 binary, 1 ASCII; 3 and 4 the same in version 5.
void Write(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int format = static_cast<int>(state.range(1));
    const std::string path = BenchPath(".duz");
    duzbench::MeasureWrites(state, state.range(2) != 0, [&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        BuildScene(manager, scene, side);
        // The child ends without freeing the scene.
        return [manager, scene, &path, format] { return Export(manager, scene, path, format); };
    });
    Report(state, path);
}
BENCHMARK(Write)
    ->ArgsProduct({{316, 1000}, {0, 1, 3, 4}, {0, 1}})
    ->ArgNames({"side", "format", "warm"})
    ->Apply(InProcesses);

// The numbers of the grid's mesh as the writers hold them, in the order a
// file has them: points, then corners (the last of each polygon as -1 - n),
// normals, UVs and UV indices. Text: "%.15g", comma-separated, a line per
// array; binary: doubles and 32-bit ints as they are in memory.
void NumbersBaseline(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const bool ascii = state.range(1) != 0;
    const int row = side + 1;
    const std::string path = BenchPath("_numbers");
    auto write = [&] {
        duzbench::NumberOut out(path);
        if (!out.IsOpen()) return false;
        bool first = true;
        auto number = [&](double value) {
            if (!ascii) return out.Raw(value);
            if (!first) out.Char(',');
            first = false;
            out.General15(value);
        };
        auto integer = [&](int value) {
            if (!ascii) return out.Raw(value);
            if (!first) out.Char(',');
            first = false;
            out.Integer(value);
        };
        auto end = [&] {
            if (ascii) out.Char('\n');
            first = true;
        };
        auto corners = [&](auto&& each) {
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const int a = y * row + x;
                    each(a), each(a + 1), each(a + row + 1), each(a + row, true);
                }
        };
        for (int y = 0; y < row; ++y)
            for (int x = 0; x < row; ++x) number(x * 0.1), number(y * 0.1), number((x * y) % 7 * 0.01);
        end();
        corners([&](int corner, bool last = false) { integer(last ? -1 - corner : corner); });
        end();
        for (int i = 0; i < row * row; ++i) number(0), number(0), number(1);
        end();
        for (int i = 0; i < row * row; ++i) number((i % row) / double(row)), number((i / row) / double(row));
        end();
        corners([&](int corner, bool = false) { integer(corner); });
        end();
        return true;
    };
    duzbench::MeasureWrites(state, state.range(2) != 0, [&] { return write; });
    Report(state, path);
}
BENCHMARK(NumbersBaseline)
    ->ArgsProduct({{316, 1000}, {0, 1}, {0, 1}})
    ->ArgNames({"side", "ascii", "warm"})
    ->Apply(InProcesses);

// The bytes of the file the writer writes, written again with one fwrite per
// field (KDuzWriteBaseline.h): the same bytes as the writer's, record
// headers and type tags included. replacing 0 writes over the file in
// place, 1 through a temporary renamed over it, as the writer saves.
void SameBytesBaseline(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int format = static_cast<int>(state.range(1));
    const bool replacing = state.range(2) != 0;
    const std::string path = BenchPath(".duz");
    if (!WriteFileOnce(side, path, format)) state.SkipWithError("export failed");
    const std::string copy = path + ".fwrite";
    duzbench::MeasureWrites(state, false, [&] {
        // Mapped and cut, every page in memory, before the timing.
        auto pieces = std::make_shared<duzbench::FieldPieces>(path);
        return [pieces, &copy, replacing] { return pieces->IsValid() && pieces->Write(copy, replacing); };
    });
    Report(state, copy);
    std::filesystem::remove(path);
}
BENCHMARK(SameBytesBaseline)
    ->ArgsProduct({{316, 1000}, {0, 1, 3, 4}, {0, 1}})
    ->ArgNames({"side", "format", "replacing"})
    ->Apply(InProcesses);

// The grid's file read back through the importer, cold.
void ReadBack(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::string path = BenchPath(".duz");
    if (!WriteFileOnce(side, path, static_cast<int>(state.range(1)))) state.SkipWithError("export failed");
    duzbench::MeasureWrites(state, false, [&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        return [manager, &path] {
            KDuzScene* read = KDuzScene::Create(manager, "");
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            const bool done = importer->Initialize(path.c_str()) && importer->Import(read);
            importer->Destroy();
            return done;
        };
    });
    Report(state, path);
}
BENCHMARK(ReadBack)->ArgsProduct({{1000}, {0, 1}})->ArgNames({"side", "ascii"})->Apply(InProcesses);

// The field file alone: one field of n doubles, as "Vertices" holds them.
void FieldFileRawWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool binary = state.range(1) == 0;
    const std::string path = BenchPath("_raw.duz");
    duzbench::MeasureWrites(state, false, [&] {
        return [&] {
            KDuz duz;
            if (!duz.ProjectCreateFile(path.c_str(), binary, false)) return false;
            duz.FieldWriteBegin("Vertices");
            for (int i = 0; i < count; ++i) duz.FieldWriteDouble(i * 0.1);
            duz.FieldWriteEnd();
            duz.ProjectClose();
            return true;
        };
    });
    Report(state, path);
}
BENCHMARK(FieldFileRawWrite)->ArgsProduct({{3000000}, {0, 1}})->ArgNames({"doubles", "ascii"})->Apply(InProcesses);

// The floor of the ASCII field above: the same doubles as std::to_chars
// writes them (fifteen significant digits), comma-separated in lines of
// about the same length, into a buffer and out with fwrite.
void ToCharsBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = BenchPath("_tochars.txt");
    duzbench::MeasureWrites(state, false, [&] {
        return [&] {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) return false;
            std::string out;
            size_t column = 0;
            for (int i = 0; i < count; ++i) {
                char text[40];
                char* end = std::to_chars(text, text + sizeof text, i * 0.1, std::chars_format::general, 15).ptr;
                if (i > 0) out += ',';
                out.append(text, end);
                column += static_cast<size_t>(end - text) + 1;
                if (column > 120) {
                    out += "\n    ";
                    column = 4;
                }
                if (out.size() >= (1u << 16)) {
                    std::fwrite(out.data(), 1, out.size(), file);
                    out.clear();
                }
            }
            std::fwrite(out.data(), 1, out.size(), file);
            return std::fclose(file) == 0;
        };
    });
    Report(state, path);
}
BENCHMARK(ToCharsBaseline)->Arg(3000000)->ArgName("doubles")->Apply(InProcesses);

}  // namespace
}  // namespace duzsdk
