#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchColdRun.h"
#include "bench/ObjGridFiles.h"

#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#if DUZ_BENCH_HAS_FAST_OBJ
#define FAST_OBJ_IMPLEMENTATION
#include <fast_obj.h>
#endif

// Our OBJ read beside fast_obj's on the same grid file, each load cold in a
// process of its own (bench/BenchColdRun.h), in alternated pairs: an
// iteration is one load of each, the first of the pair switching from one
// iteration to the next, so that a machine that gets busier weighs on both.
//
// Ours is the whole path a user takes for an OBJ file: the format
// registry's reader for it opens the file, reads it into a scene, and the
// scene and reader are freed. fast_obj's is fast_obj_read and
// fast_obj_destroy. Each side reports the medians of its loads: wall time
// (the benchmark's time, ours), CPU time (user and system, page faults
// included), minor page faults and the growth of the resident set from the
// load's start to its peak; the *_ratio counters are the medians of the
// pairs' ratios, ours over fast_obj's.
//
// The grids (bench/ObjGridFiles.h): kind 0 positions, UVs and normals on
// every corner of quads; kind 1 positions and bare triangles in one
// smoothing group, whose normals our reader makes (fast_obj makes none).
// n:468 and n:775 make about 46 MB of text, n:1254 and n:2077 about 330 MB;
// the files are written to the temporary folder and removed at exit, e.g.
//   flock /tmp/core-4.lock taskset -c 4 KDuzReaderObjPeerBench
//     --benchmark_filter='n:(468|775)/'
// (one command line). fast_obj is not part of the SDK: without its header
// at build time (the cache variable DUZ_FAST_OBJ_DIR) the pairs are not
// built, and ObjReadAlone times our read by itself.

namespace {

using namespace duzsdk;

std::string GridPath(int n, int kind)
{
    return (std::filesystem::temp_directory_path() /
            ("duz_objpeer_" + std::to_string(::getpid()) + "_" + std::to_string(n) + (kind == 0 ? ".obj" : "_plain.obj")))
        .string();
}

// One file per size and kind, written on first use; empty when it could not be.
const std::string& GridFile(int n, int kind)
{
    static std::map<std::pair<int, int>, std::string> files;
    const auto key = std::make_pair(n, kind);
    auto found = files.find(key);
    if (found != files.end())
        return found->second;
    std::string path = GridPath(n, kind);
    const bool written = kind == 0 ? duzbench::WriteObjGrid(path, n) : duzbench::WritePlainObjGrid(path, n);
    if (!written)
        path.clear();
    return files.emplace(key, path).first->second;
}

struct GridCleanup {
    ~GridCleanup()
    {
        std::error_code code;
        const std::string prefix = "duz_objpeer_" + std::to_string(::getpid()) + "_";
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), code)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                std::filesystem::remove(entry.path(), code);
        }
    }
} gGridCleanup;

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
int64_t StatusBytes(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    int64_t kib = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::strtoll(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib * 1024;
}

// The load's clock, with the resident set's growth to its peak as the
// figures' peakBytes: the peak is reset when the load starts.
class LoadClock {
public:
    explicit LoadClock(duzbench::RunClock& clock) : mClock(clock) {}
    void Start()
    {
        if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);   // resets the peak resident set
            std::fclose(refs);
        }
        mResidentAtStart = StatusBytes("VmRSS");
        mClock.Start();
    }
    void Stop()
    {
        mClock.Stop();
        mClock.figures.peakBytes = StatusBytes("VmHWM") - mResidentAtStart;
    }

private:
    duzbench::RunClock& mClock;
    int64_t mResidentAtStart = 0;
};

int ObjReaderIndex()
{
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (int i = 0; registry != nullptr && i < registry->GetReaderCount(); ++i) {
        const KDuzFormatRegistry::ReaderEntry* entry = registry->GetReaderEntry(i);
        if (entry != nullptr && entry->extension != nullptr && std::strcmp(entry->extension, "obj") == 0)
            return i;
    }
    return -1;
}

// Our read of the grid, checked for its points and polygons before the
// scene is freed (the check is a few calls).
bool OurLoad(const std::string& path, int n, int kind, duzbench::RunClock& runClock)
{
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    const int index = ObjReaderIndex();
    LoadClock clock(runClock);
    clock.Start();
    KDuzReader* reader = index >= 0 ? KDuzFormatRegistry::Get()->CreateReader(manager, nullptr, index) : nullptr;
    bool ok = reader != nullptr && reader->FileOpen(path.c_str());
    KDuzStreamOptions* options = ok ? reader->GetReadOptions(false) : nullptr;
    ok = ok && options != nullptr && reader->Read(scene, options);
    if (options != nullptr)
        options->Destroy();
    delete reader;
    if (ok) {
        // The grid's group lies under the file's reference node.
        KDuzNode* root = scene->GetRootNode();
        KDuzNode* reference = root != nullptr && root->GetChildCount() > 0 ? root->GetChild(0) : nullptr;
        KDuzNode* node = reference != nullptr && reference->GetChildCount() > 0 ? reference->GetChild(0) : nullptr;
        auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetMesh()) : nullptr;
        const int polygons = (kind == 0 ? 1 : 2) * (n - 1) * (n - 1);
        ok = mesh != nullptr && mesh->GetControlPointsCount() == n * n && mesh->GetPolygonCount() == polygons;
    }
    manager->Destroy();
    clock.Stop();
    return ok;
}

#if DUZ_BENCH_HAS_FAST_OBJ
bool FastObjLoad(const std::string& path, int n, int kind, duzbench::RunClock& runClock)
{
    LoadClock clock(runClock);
    clock.Start();
    fastObjMesh* mesh = fast_obj_read(path.c_str());
    // fast_obj keeps a dummy entry first in each list.
    const unsigned polygons = static_cast<unsigned>((kind == 0 ? 1 : 2) * (n - 1) * (n - 1));
    const bool ok = mesh != nullptr && mesh->position_count == static_cast<unsigned>(n * n) + 1 &&
                    mesh->face_count == polygons;
    if (mesh != nullptr)
        fast_obj_destroy(mesh);
    clock.Stop();
    return ok;
}
#endif

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

struct Side {
    std::vector<double> wall, cpu, faults, resident;
    void Add(const duzbench::RunFigures& figures)
    {
        wall.push_back(figures.wallSeconds * 1e3);
        cpu.push_back(figures.cpuSeconds * 1e3);
        faults.push_back(static_cast<double>(figures.minorFaults));
        resident.push_back(static_cast<double>(figures.peakBytes) / (1024.0 * 1024.0));
    }
    void Report(benchmark::State& state, const std::string& prefix) const
    {
        state.counters[prefix + "wall_ms"] = Median(wall);
        state.counters[prefix + "cpu_ms"] = Median(cpu);
        state.counters[prefix + "faults"] = Median(faults);
        state.counters[prefix + "rss_MiB"] = Median(resident);
    }
};

void ReportFile(benchmark::State& state, const std::string& path)
{
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    state.counters["file_MB"] = code ? 0.0 : static_cast<double>(size) / 1e6;
}

// Our read alone, cold: the same figures as the pairs for our side.
void ObjReadAlone(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const std::string& path = GridFile(n, kind);
    if (path.empty()) {
        state.SkipWithError("the grid could not be written");
        return;
    }
    Side ours;
    for (auto _ : state) {
        const duzbench::RunFigures figures =
            duzbench::RunInChild([&](duzbench::RunClock& clock) { return OurLoad(path, n, kind, clock); }, false);
        if (!figures.ok) {
            state.SkipWithError("a load failed");
            return;
        }
        state.SetIterationTime(figures.wallSeconds);
        ours.Add(figures);
    }
    ours.Report(state, "");
    ReportFile(state, path);
}

#if DUZ_BENCH_HAS_FAST_OBJ
// One pair an iteration: our read and fast_obj's, the order switched each time.
void ObjReadBesideFastObj(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const std::string& path = GridFile(n, kind);
    if (path.empty()) {
        state.SkipWithError("the grid could not be written");
        return;
    }
    Side ours;
    Side peer;
    std::vector<double> cpuRatio, wallRatio, residentRatio;
    bool oursFirst = true;
    for (auto _ : state) {
        duzbench::RunFigures figures[2];   // ours, fast_obj's
        for (int k = 0; k < 2; ++k) {
            const bool runOurs = (k == 0) == oursFirst;
            duzbench::RunFigures& out = figures[runOurs ? 0 : 1];
            out = runOurs ? duzbench::RunInChild(
                                [&](duzbench::RunClock& clock) { return OurLoad(path, n, kind, clock); }, false)
                          : duzbench::RunInChild(
                                [&](duzbench::RunClock& clock) { return FastObjLoad(path, n, kind, clock); }, false);
        }
        oursFirst = !oursFirst;
        if (!figures[0].ok || !figures[1].ok) {
            state.SkipWithError(figures[0].ok ? "fast_obj's load failed" : "our load failed");
            return;
        }
        state.SetIterationTime(figures[0].wallSeconds);
        ours.Add(figures[0]);
        peer.Add(figures[1]);
        auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
        cpuRatio.push_back(ratio(figures[0].cpuSeconds, figures[1].cpuSeconds));
        wallRatio.push_back(ratio(figures[0].wallSeconds, figures[1].wallSeconds));
        residentRatio.push_back(
            ratio(static_cast<double>(figures[0].peakBytes), static_cast<double>(figures[1].peakBytes)));
    }
    ours.Report(state, "");
    peer.Report(state, "fastobj_");
    state.counters["cpu_ratio"] = Median(cpuRatio);
    state.counters["wall_ratio"] = Median(wallRatio);
    state.counters["rss_ratio"] = Median(residentRatio);
    ReportFile(state, path);
}
#endif

// The UV and normal grid at about 2, 46 and 330 MB, the bare triangles at
// about 1, 46 and 330 MB; five loads (or pairs) each by default.
void Grids(benchmark::internal::Benchmark* b)
{
    for (const int n : {128, 468, 1254})
        b->Args({n, 0});
    for (const int n : {128, 775, 2077})
        b->Args({n, 1});
    b->ArgNames({"n", "kind"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}

BENCHMARK(ObjReadAlone)->Apply(Grids);
#if DUZ_BENCH_HAS_FAST_OBJ
BENCHMARK(ObjReadBesideFastObj)->Apply(Grids);
#endif

}  // namespace
