#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/BenchColdOrWarm.h"
#include "bench/BenchDxfText.h"
#include "bench/BenchHeapPeak.h"
#include "sdk/formats/dxf/KDuzReaderDxf.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

// Reads generated DXF files with the DXF reader, beside a baseline in the
// same run: every line of the same file read with fgets into a buffer, the
// least any line-based reader must do. Each reports MB/s of its file. Every
// iteration runs cold (bench/BenchColdOrWarm.h), so the order the benchmarks
// run in does not matter; the files are in the page cache for all.
//   Polyface: an N x N quad grid as one polyface mesh (read by layer).
//   Faces: the same grid as 3DFACE entities, read by layer with welding,
//          so that the shared corners are found again.
//   Inserts: 100,000 references to a block of six faces, each a node;
//            beside it, the same nodes made without a file. Both time the
//            manager's destroy as well, which a program pays at its end.
//   Nested references: a block of 100 references to a one-face block,
//            placed N / 100 times (N = 10^4, 10^5, 10^6), each inner
//            reference turned and scaled as well as moved; and a grid
//            (MINSERT) of sqrt(N) x sqrt(N) places of the one-face block.
//            Both make about N nodes from a file of a few KB; the same N
//            references written out one by one in the entities section
//            (FlatReferences) make them from a file of N records. Beside the
//            time, the heap's peak during the read and the bytes each node
//            holds in the scene afterwards, what the reader's read budget
//            charges a node against.

namespace {

constexpr int kGrid = 600;

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("duz-dxf-bench-") + std::to_string(::getpid()) +
                                                      "-" + name))
        .string();
}

using namespace duzbench::dxf;

const std::string& PolyfaceFile() {
    static const std::string path = [] {
        const std::string p = TempPath("polyface.dxf");
        FILE* file = std::fopen(p.c_str(), "w");
        Pair(file, 0, "SECTION");
        Pair(file, 2, "ENTITIES");
        Pair(file, 0, "POLYLINE");
        Pair(file, 8, "Grid");
        Int(file, 66, 1);
        Int(file, 70, 64);
        for (int y = 0; y <= kGrid; ++y) {
            for (int x = 0; x <= kGrid; ++x) {
                Pair(file, 0, "VERTEX");
                Pair(file, 8, "Grid");
                Real(file, 10, x * 0.25);
                Real(file, 20, y * 0.25);
                Real(file, 30, 0.01 * ((x * 7 + y * 3) % 11));
                Int(file, 70, 192);
            }
        }
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x) {
                const int a = y * (kGrid + 1) + x + 1;
                Pair(file, 0, "VERTEX");
                Pair(file, 8, "Grid");
                Int(file, 62, 1 + (x + y) % 7);
                Int(file, 70, 128);
                Int(file, 71, a);
                Int(file, 72, a + 1);
                Int(file, 73, a + kGrid + 2);
                Int(file, 74, a + kGrid + 1);
            }
        }
        Pair(file, 0, "SEQEND");
        Pair(file, 0, "ENDSEC");
        Pair(file, 0, "EOF");
        std::fclose(file);
        return p;
    }();
    return path;
}

const std::string& FacesFile() {
    static const std::string path = [] {
        const std::string p = TempPath("faces.dxf");
        FILE* file = std::fopen(p.c_str(), "w");
        Pair(file, 0, "SECTION");
        Pair(file, 2, "ENTITIES");
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x) {
                Pair(file, 0, "3DFACE");
                Pair(file, 8, "Grid");
                const int cx[4] = {x, x + 1, x + 1, x};
                const int cy[4] = {y, y, y + 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    Real(file, 10 + k, cx[k] * 0.25);
                    Real(file, 20 + k, cy[k] * 0.25);
                    Real(file, 30 + k, 0.01 * ((cx[k] * 7 + cy[k] * 3) % 11));
                }
            }
        }
        Pair(file, 0, "ENDSEC");
        Pair(file, 0, "EOF");
        std::fclose(file);
        return p;
    }();
    return path;
}

constexpr int kInserts = 100000;

const std::string& InsertsFile() {
    static const std::string path = [] {
        const std::string p = TempPath("inserts.dxf");
        WriteCubeReferences(p, kInserts);
        return p;
    }();
    return path;
}

// Opens the blocks section with block "T" of one unit face.
void OneFaceBlock(FILE* file) {
    Pair(file, 0, "SECTION");
    Pair(file, 2, "BLOCKS");
    Pair(file, 0, "BLOCK");
    Pair(file, 8, "0");
    Pair(file, 2, "T");
    for (int k = 0; k < 3; ++k) Real(file, 10 * (k + 1), 0.0);
    Pair(file, 0, "3DFACE");
    Pair(file, 8, "0");
    for (int c = 0; c < 4; ++c) {
        Real(file, 10 + c, c == 1 || c == 2 ? 1.0 : 0.0);
        Real(file, 20 + c, c >> 1);
        Real(file, 30 + c, 0.0);
    }
    Pair(file, 0, "ENDBLK");
}

// The nested array: block "T" of one face, block "Row" of 100 references
// to it (moved, turned and scaled: the dearest node), placed `rows` times.
std::string NestedFile(int rows) {
    const std::string p = TempPath(("nested-" + std::to_string(rows) + ".dxf").c_str());
    FILE* file = std::fopen(p.c_str(), "w");
    OneFaceBlock(file);
    Pair(file, 0, "BLOCK");
    Pair(file, 8, "0");
    Pair(file, 2, "Row");
    for (int k = 0; k < 3; ++k) Real(file, 10 * (k + 1), 0.0);
    for (int i = 0; i < 100; ++i) {
        Pair(file, 0, "INSERT");
        Pair(file, 8, "0");
        Pair(file, 2, "T");
        Real(file, 10, 2.0 * i);
        Real(file, 20, 0.0);
        Real(file, 30, 0.0);
        Real(file, 41, 1.5);
        Real(file, 42, 1.5);
        Real(file, 43, 1.5);
        Real(file, 50, 15.0);
    }
    Pair(file, 0, "ENDBLK");
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "SECTION");
    Pair(file, 2, "ENTITIES");
    for (int j = 0; j < rows; ++j) {
        Pair(file, 0, "INSERT");
        Pair(file, 8, "0");
        Pair(file, 2, "Row");
        Real(file, 10, 0.0);
        Real(file, 20, 2.0 * j);
        Real(file, 30, 0.0);
    }
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "EOF");
    std::fclose(file);
    return p;
}

// `count` references to the one-face block, each its own record.
std::string FlatFile(int count) {
    const std::string p = TempPath(("flat-" + std::to_string(count) + ".dxf").c_str());
    FILE* file = std::fopen(p.c_str(), "w");
    OneFaceBlock(file);
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "SECTION");
    Pair(file, 2, "ENTITIES");
    for (int i = 0; i < count; ++i) {
        Pair(file, 0, "INSERT");
        Pair(file, 8, "0");
        Pair(file, 2, "T");
        Real(file, 10, 2.0 * (i % 1000));
        Real(file, 20, 2.0 * (i / 1000));
        Real(file, 30, 0.0);
    }
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "EOF");
    std::fclose(file);
    return p;
}

// One MINSERT of `side` x `side` places of the one-face block.
std::string GridFile(int side) {
    const std::string p = TempPath(("grid-" + std::to_string(side) + ".dxf").c_str());
    FILE* file = std::fopen(p.c_str(), "w");
    OneFaceBlock(file);
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "SECTION");
    Pair(file, 2, "ENTITIES");
    Pair(file, 0, "INSERT");
    Pair(file, 8, "0");
    Pair(file, 2, "T");
    for (int k = 0; k < 3; ++k) Real(file, 10 * (k + 1), 0.0);
    Int(file, 70, side);
    Int(file, 71, side);
    Real(file, 44, 2.0);
    Real(file, 45, 2.0);
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "EOF");
    std::fclose(file);
    return p;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The process's CPU time, beside the wall time of a step on a shared core.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

int64_t FileSize(const std::string& path) { return static_cast<int64_t>(std::filesystem::file_size(path)); }

void ReadWithReader(benchmark::State& state, const std::string& path, bool weld) {
    for (auto _ : state) {
        duzbench::StartCold(state);
        duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
        duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
        duzsdk::KDuzReaderDxf reader(manager);
        if (!reader.FileOpen(path.c_str())) state.SkipWithError("open failed");
        duzsdk::KDuzStreamOptions* options = reader.GetReadOptions(false);
        options->Reset();
        options->SetBoolOption("REFERENCENODE", false);
        options->SetBoolOption("WELD VERTICES", weld);
        if (!reader.Read(scene, options)) state.SkipWithError("read failed");
        auto* mesh = dynamic_cast<duzsdk::KDuzMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute());
        if (mesh == nullptr || (weld && mesh->GetControlPointsCount() != (kGrid + 1) * (kGrid + 1))) {
            state.SkipWithError("unexpected mesh");
        }
        options->Destroy();
        reader.FileClose();
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void ReadInserts(benchmark::State& state) {
    // Written before the clock starts, as for the other readers.
    const std::string& path = InsertsFile();
    double teardown = 0.0;
    double teardownCpu = 0.0;
    for (auto _ : state) {
        duzbench::StartCold(state);
        duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
        duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
        duzsdk::KDuzReaderDxf reader(manager);
        if (!reader.FileOpen(path.c_str())) state.SkipWithError("open failed");
        duzsdk::KDuzStreamOptions* options = reader.GetReadOptions(false);
        options->Reset();
        options->SetBoolOption("REFERENCENODE", false);
        if (!reader.Read(scene, options)) state.SkipWithError("read failed");
        if (scene->GetRootNode()->GetChildCount() != kInserts) state.SkipWithError("unexpected nodes");
        options->Destroy();
        reader.FileClose();
        // The teardown is timed: a program that reads the file pays it at
        // its end. Its share is reported on its own.
        const double start = WallSeconds();
        const double startCpu = CpuSeconds();
        manager->Destroy();
        teardown += WallSeconds() - start;
        teardownCpu += CpuSeconds() - startCpu;
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.counters["teardown_ms"] = 1e3 * teardown / static_cast<double>(state.iterations());
    state.counters["teardown_cpu_ms"] = 1e3 * teardownCpu / static_cast<double>(state.iterations());
}

// What the reader cannot do without with a node per reference: the same
// 100,000 nodes made through the SDK as the reader makes them (numbered
// names, a translation each, the one shared mesh, under the root), without
// reading anything. Its time over the line scan's is the floor of the ratio.
void MakeInsertNodes(benchmark::State& state) {
    for (auto _ : state) {
        duzbench::StartCold(state);
        duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
        duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
        duzsdk::KDuzNode* root = scene->GetRootNode();
        duzsdk::KDuzMesh* mesh = duzsdk::KDuzMesh::Create(manager, "");
        std::string name;
        for (int i = 0; i < kInserts; ++i) {
            name = i == 0 ? std::string("CUBE") : "CUBE" + std::to_string(i);
            duzsdk::KDuzNode* node = duzsdk::KDuzNode::Create(manager, name.c_str());
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(duzsdk::duzVectorTemplate3<double>(i % 300, 0.0, -(i / 300)));
            root->AddChild(node);
        }
        manager->Destroy();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(InsertsFile()));
}

// Reads a file of references: time, the heap's peak during the read and
// what the scene holds afterwards, per node made. The reader makes the
// nodes whole or fails: `expected` nodes below the root, or an error. With
// a memory limit (MiB) the read is to be refused after most of the nodes
// are made, and to give them all back.
void ReadReferences(benchmark::State& state, const std::string& path, int64_t expected, int limitMiB = 0) {
    int64_t peak = 0;
    int64_t held = 0;
    int64_t nodes = 0;
    for (auto _ : state) {
        duzbench::StartCold(state);
        duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
        duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
        duzsdk::KDuzReaderDxf reader(manager);
        duzbench::MarkHeapBase();
        if (!reader.FileOpen(path.c_str())) state.SkipWithError("open failed");
        duzsdk::KDuzStreamOptions* options = reader.GetReadOptions(false);
        options->Reset();
        options->SetBoolOption("REFERENCENODE", false);
        if (limitMiB > 0) options->SetIntOption("MEMORY LIMIT", limitMiB);
        const bool read = reader.Read(scene, options);
        options->Destroy();
        reader.FileClose();
        state.PauseTiming();
        peak = duzbench::HeapPeakSinceBase();
        held = duzbench::HeldSinceBase();
        nodes = scene->GetRootNode()->GetChildCount(true);
        std::string failure;
        if (read == (limitMiB > 0) || (limitMiB > 0 && nodes != 0))
            failure = read ? "read within the limit" : reader.GetLastErrorString();
        manager->Destroy();
        state.ResumeTiming();
        // Skipped only with the timing running: the loop then ends.
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.counters["file_KB"] = static_cast<double>(FileSize(path)) / 1e3;
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["expected"] = static_cast<double>(expected);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["held/node"] = nodes > 0 ? static_cast<double>(held) / static_cast<double>(nodes) : 0.0;
    state.counters["peak/node"] = nodes > 0 ? static_cast<double>(peak) / static_cast<double>(nodes) : 0.0;
}

void BM_DxfNestedReferences(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0) / 100);
    static std::string path;
    static int made = 0;
    if (made != rows) {
        path = NestedFile(rows);
        made = rows;
    }
    ReadReferences(state, path, int64_t{rows} * 101);
}

void BM_DxfGridReferences(benchmark::State& state) {
    int side = 1;
    while (int64_t{side} * side < state.range(0)) ++side;
    static std::string path;
    static int made = 0;
    if (made != side) {
        path = GridFile(side);
        made = side;
    }
    ReadReferences(state, path, int64_t{side} * side);
}

void BM_DxfFlatReferences(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    static std::string path;
    static int made = 0;
    if (made != count) {
        path = FlatFile(count);
        made = count;
    }
    ReadReferences(state, path, count);
}

// The same flat references refused by a limit they pass near their end:
// what they made is given back in about the time it took to make.
void BM_DxfFlatReferencesRefused(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    static std::string path;
    static int made = 0;
    if (made != count) {
        path = FlatFile(count);
        made = count;
    }
    // A node costs some 600 bytes in the read's estimate and in memory, and
    // the process's measure has a few MiB of slack: two thirds of the nodes
    // are made before the refusal.
    const int limit = std::max(1, static_cast<int>(int64_t{count} * 400 >> 20));
    ReadReferences(state, path, count, limit);
}

void LineScan(benchmark::State& state, const std::string& path) {
    char line[4096];
    for (auto _ : state) {
        duzbench::StartCold(state);
        FILE* file = std::fopen(path.c_str(), "r");
        int64_t lines = 0;
        while (std::fgets(line, sizeof line, file) != nullptr) ++lines;
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void BM_DxfPolyface(benchmark::State& state) { ReadWithReader(state, PolyfaceFile(), false); }
void BM_DxfPolyfaceBaselineLines(benchmark::State& state) { LineScan(state, PolyfaceFile()); }
void BM_DxfFacesWelded(benchmark::State& state) { ReadWithReader(state, FacesFile(), true); }
void BM_DxfFacesUnwelded(benchmark::State& state) { ReadWithReader(state, FacesFile(), false); }
void BM_DxfFacesBaselineLines(benchmark::State& state) { LineScan(state, FacesFile()); }
void BM_DxfInserts(benchmark::State& state) { ReadInserts(state); }
void BM_DxfInsertsBaselineLines(benchmark::State& state) { LineScan(state, InsertsFile()); }
void BM_DxfInsertsNodesOnly(benchmark::State& state) { MakeInsertNodes(state); }

BENCHMARK(BM_DxfPolyface)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfPolyfaceBaselineLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfFacesWelded)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfFacesUnwelded)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfFacesBaselineLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfInserts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfInsertsBaselineLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfInsertsNodesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DxfNestedReferences)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DxfFlatReferences)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DxfFlatReferencesRefused)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DxfGridReferences)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The files are removed when the program ends.
struct Cleanup {
    ~Cleanup() {
        std::error_code ignored;
        std::filesystem::remove(TempPath("polyface.dxf"), ignored);
        std::filesystem::remove(TempPath("faces.dxf"), ignored);
        std::filesystem::remove(TempPath("inserts.dxf"), ignored);
        for (const int rows : {100, 1000, 10000}) {
            std::filesystem::remove(TempPath(("nested-" + std::to_string(rows) + ".dxf").c_str()), ignored);
        }
        for (const int count : {10000, 100000, 1000000}) {
            std::filesystem::remove(TempPath(("flat-" + std::to_string(count) + ".dxf").c_str()), ignored);
        }
        for (const int side : {100, 317, 1000}) {
            std::filesystem::remove(TempPath(("grid-" + std::to_string(side) + ".dxf").c_str()), ignored);
        }
    }
} gCleanup;

}  // namespace
