// Writing a scene that holds one large mesh (quads with per-control-point
// normals and per-corner UVs; 10^5 and 10^6 quads) as a binary and as an
// ASCII version 6 file (and, beside them, as version 5 files), and reading
// it back, beside the field file's raw write speed in the same run, and
// beside the mesh's numbers written plainly (NumbersBaseline: points,
// normals, corners, UVs and UV indices, as "%.15g" text with std::to_chars
// or as bytes with fwrite), and beside the written file's own bytes
// written again with fwrite (SameBytesBaseline). Bytes per second are the
// file's size over the time; peak_MiB is the write's heap peak over the
// scene. Every write and its baselines write once before the timing: all
// are measured warm. user_ms is the CPU time per write spent in user mode:
// the kernel's share (page cache, the rename over the old file) is alike
// for a writer and its baselines and swings with the machine's load.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchHeapPeak.h"
#include "bench/BenchColdOrWarm.h"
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

// CPU time of this thread in user mode, in milliseconds.
double UserCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
}

void SetUserCpu(benchmark::State& state, double startMs) {
    state.counters["user_ms"] = (UserCpuMs() - startMs) / static_cast<double>(state.iterations());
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

class WriterFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& state) override {
        manager = KDuzSdkManager::Create();
        scene = KDuzScene::Create(manager, "");
        BuildScene(manager, scene, static_cast<int>(state.range(0)));
        options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        path = BenchPath(".duz");
    }
    void TearDown(const benchmark::State&) override {
        std::filesystem::remove(path);
        manager->Destroy();
    }

    bool Export(int format) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(format);
        const bool done = exporter->Export(scene, options);
        exporter->Destroy();
        return done;
    }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    KDuzStreamOptionsDuzWriter* options = nullptr;
    std::string path;
};

// Format 0 binary, 1 ASCII; 3 and 4 the same in version 5.
BENCHMARK_DEFINE_F(WriterFixture, Write)(benchmark::State& state) {
    const int format = static_cast<int>(state.range(1));
    // A first write, not measured, leaves in the scene what any write makes
    // there for good, so the peak is the write's own.
    if (!Export(format)) state.SkipWithError("export failed");
    int64_t peak = 0;
    const double user = UserCpuMs();
    for (auto _ : state) {
        duzbench::MarkHeapBase();
        if (!Export(format)) state.SkipWithError("export failed");
        peak = std::max(peak, duzbench::HeapPeakSinceBase());
    }
    SetUserCpu(state, user);
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1048576.0;
}
BENCHMARK_REGISTER_F(WriterFixture, Write)
    ->ArgsProduct({{316, 1000}, {0, 1, 3, 4}})
    ->ArgNames({"side", "format"})
    ->Unit(benchmark::kMillisecond);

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
    };
    // A first write, not measured, as the writer's: both are measured warm.
    write();
    const double user = UserCpuMs();
    for (auto _ : state) write();
    SetUserCpu(state, user);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    state.SetItemsProcessed(state.iterations() * side * side);
    std::filesystem::remove(path);
}
BENCHMARK(NumbersBaseline)
    ->ArgsProduct({{316, 1000}, {0, 1}})
    ->ArgNames({"side", "ascii"})
    ->Unit(benchmark::kMillisecond);

// The bytes of the file the writer writes, written again with one fwrite per
// field (KDuzWriteBaseline.h): the same bytes as the writer's, record
// headers and type tags included. replacing 0 writes over the file in
// place, 1 through a temporary renamed over it, as the writer saves.
BENCHMARK_DEFINE_F(WriterFixture, SameBytesBaseline)(benchmark::State& state) {
    const int format = static_cast<int>(state.range(1));
    const bool replacing = state.range(2) != 0;
    if (!Export(format)) state.SkipWithError("export failed");
    const duzbench::FieldPieces pieces(path);
    const std::string copy = path + ".fwrite";
    const double user = UserCpuMs();
    for (auto _ : state)
        if (!pieces.IsValid() || !pieces.Write(copy, replacing)) state.SkipWithError("fwrite failed");
    SetUserCpu(state, user);
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(copy));
    std::filesystem::remove(copy);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK_REGISTER_F(WriterFixture, SameBytesBaseline)
    ->ArgsProduct({{316, 1000}, {0, 1, 3, 4}, {0, 1}})
    ->ArgNames({"side", "format", "replacing"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(WriterFixture, ReadBack)(benchmark::State& state) {
    const int format = static_cast<int>(state.range(1));
    if (!Export(format)) state.SkipWithError("export failed");
    for (auto _ : state) {
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        if (!importer->Initialize(path.c_str()) || !importer->Import(read)) state.SkipWithError("import failed");
        importer->Destroy();
        read->Destroy();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK_REGISTER_F(WriterFixture, ReadBack)
    ->ArgsProduct({{1000}, {0, 1}})
    ->ArgNames({"side", "ascii"})
    ->Unit(benchmark::kMillisecond);

// The field file alone: one field of n doubles, as "Vertices" holds them.
void FieldFileRawWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool binary = state.range(1) == 0;
    const std::string path = BenchPath("_raw.duz");
    duzbench::RunWarm(state, [&] {
        KDuz duz;
        duz.ProjectCreateFile(path.c_str(), binary, false);
        duz.FieldWriteBegin("Vertices");
        for (int i = 0; i < count; ++i) duz.FieldWriteDouble(i * 0.1);
        duz.FieldWriteEnd();
        duz.ProjectClose();
    });
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(FieldFileRawWrite)->ArgsProduct({{3000000}, {0, 1}})->ArgNames({"doubles", "ascii"})->Unit(benchmark::kMillisecond);

// The floor of the ASCII field above: the same doubles as std::to_chars
// writes them (fifteen significant digits), comma-separated in lines of
// about the same length, into a buffer and out with fwrite.
void ToCharsBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = BenchPath("_tochars.txt");
    duzbench::RunWarm(state, [&] {
        std::FILE* file = std::fopen(path.c_str(), "wb");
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
        std::fclose(file);
    });
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(ToCharsBaseline)->Arg(3000000)->ArgName("doubles")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duzsdk
