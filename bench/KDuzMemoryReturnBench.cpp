// What a process keeps of a read once its manager is gone: a file read into
// a fresh manager, the manager destroyed, the resident memory measured
// before the read, at its end and after the destroy. Each run is a child
// process of its own, so that nothing an earlier run touched counts.
//   Return/kind/count/trim
//     kind 0: a binary version 6 file of count null nodes
//     kind 1: an OBJ file of count groups of one face over three points
//             (10^6 of them, 1.8 GB resident, with DUZ_MEMORY_RETURN_MILLION=1)
//     kind 2: an OBJ grid of count x count quads with UVs and normals
//     trim 1: the baseline, the C library's heap and the object pool both
//             trimmed by hand after the destroy (the least the process can
//             keep); trim 0: the destroy alone
// Counters (MiB): rss_before (the process with its manager, before the
// read), rss_read (at the read's end, the reader gone), free_read (of it,
// memory neither the heap's blocks in use nor the pool's regions take:
// freed and still resident), rss_after and kept (after the destroy, and
// above rss_before), pool_after (the object pool's regions still mapped),
// heap_after (the C library heap's arena and mapped blocks, resident or
// not); destroy_ms, the destroy's CPU time; with trim 1, heap_trim_ms and
// pool_trim_ms, the CPU time of the trims by hand.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchColdRun.h"
#include "bench/ObjGridFiles.h"
#include "platform/ObjectPool.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The files made, removed when the program ends.
struct MadeFiles {
    std::vector<std::string> paths;
    ~MadeFiles() {
        for (const std::string& path : paths) std::filesystem::remove(path);
    }
} gMadeFiles;

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("duz_memory_return_" + std::to_string(::getpid()) + "-" + name))
        .string();
}

int64_t ResidentBytes() {
    long pages = 0;
    long resident = 0;
    FILE* in = std::fopen("/proc/self/statm", "r");
    if (in == nullptr) return 0;
    if (std::fscanf(in, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(in);
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The file of the kind and count, made the first time it is asked for;
// empty when it could not be made.
std::string FileOf(int kind, int count) {
    const std::string path = TempPath(std::to_string(kind) + "-" + std::to_string(count) + (kind == 0 ? ".duz" : ".obj"));
    if (std::filesystem::exists(path)) return path;
    bool made = false;
    if (kind == 0) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        for (int i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("Null" + std::to_string(i)).c_str());
            node->SetNodeAttribute(KDuzNull::Create(manager, ""));
            scene->GetRootNode()->AddChild(node);
        }
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        made = exporter->Initialize(path.c_str());
        exporter->SetFileFormat(0);
        made = made && exporter->Export(scene, options);
        if (!made) std::fprintf(stderr, "export: %s\n", exporter->GetError().GetLastErrorString());
        manager->Destroy();
    } else if (kind == 1) {
        if (FILE* out = std::fopen(path.c_str(), "w")) {
            std::fprintf(out, "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
            for (int i = 0; i < count; ++i) std::fprintf(out, "g g%d\nf 1 2 3\n", i);
            made = std::fclose(out) == 0;
        }
    } else {
        made = duzbench::WriteObjGrid(path, count);
    }
    // The making's memory goes back, so that no run inherits it.
    malloc_trim(0);
    duzplatform::ObjectPoolTrim();
    gMadeFiles.paths.push_back(path);
    return made ? path : std::string();
}

// What the heap's blocks in use and the pool's regions take.
int64_t UsedBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesMapped;
}

struct Figures {
    bool ok = false;
    int64_t before = 0, read = 0, after = 0, poolAfter = 0, heapAfter = 0, usedBefore = 0, usedRead = 0;
    double destroySeconds = 0.0;
    double heapTrimSeconds = 0.0;
    double poolTrimSeconds = 0.0;
};

Figures ReadAndDestroy(int kind, const std::string& path, bool trim) {
    Figures figures;
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    figures.before = ResidentBytes();
    figures.usedBefore = UsedBytes();
    bool read = false;
    if (kind == 0) {
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        read = importer->Initialize(path.c_str()) && importer->Import(scene);
        importer->Destroy();
    } else {
        KDuzReaderObj reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        if (options != nullptr) {
            read = reader.Read(scene, options);
            options->Destroy();
        }
        reader.FileClose();
    }
    figures.read = ResidentBytes();
    figures.usedRead = UsedBytes();
    const double cpu = CpuSeconds();
    manager->Destroy();
    figures.destroySeconds = CpuSeconds() - cpu;
    if (trim) {
        const double start = CpuSeconds();
        malloc_trim(0);
        figures.heapTrimSeconds = CpuSeconds() - start;
        duzplatform::ObjectPoolTrim();
        figures.poolTrimSeconds = CpuSeconds() - start - figures.heapTrimSeconds;
    }
    figures.after = ResidentBytes();
    figures.poolAfter = duzplatform::ObjectPoolStatus().bytesMapped;
    const struct mallinfo2 info = mallinfo2();
    figures.heapAfter = static_cast<int64_t>(info.arena + info.hblkhd);
    figures.ok = read;
    return figures;
}

Figures RunInChild(int kind, const std::string& path, bool trim) {
    return duzbench::InChild<Figures>([&] { return ReadAndDestroy(kind, path, trim); });
}

void Return(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const bool trim = state.range(2) != 0;
    const std::string path = FileOf(kind, count);
    if (path.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    Figures sum;
    for (auto _ : state) {
        const Figures figures = RunInChild(kind, path, trim);
        if (!figures.ok) {
            state.SkipWithError("a run failed");
            return;
        }
        sum.before += figures.before;
        sum.read += figures.read;
        sum.after += figures.after;
        sum.usedBefore += figures.usedBefore;
        sum.usedRead += figures.usedRead;
        sum.poolAfter += figures.poolAfter;
        sum.heapAfter += figures.heapAfter;
        sum.destroySeconds += figures.destroySeconds;
        sum.heapTrimSeconds += figures.heapTrimSeconds;
        sum.poolTrimSeconds += figures.poolTrimSeconds;
    }
    const double runs = static_cast<double>(state.iterations());
    auto mib = [runs](int64_t bytes) { return static_cast<double>(bytes) / runs / kMiB; };
    state.counters["rss_before"] = mib(sum.before);
    state.counters["rss_read"] = mib(sum.read);
    state.counters["rss_after"] = mib(sum.after);
    state.counters["free_read"] = mib(sum.read - sum.before - (sum.usedRead - sum.usedBefore));
    state.counters["kept"] = mib(sum.after - sum.before);
    state.counters["pool_after"] = mib(sum.poolAfter);
    state.counters["heap_after"] = mib(sum.heapAfter);
    state.counters["destroy_ms"] = sum.destroySeconds / runs * 1e3;
    if (trim) {
        state.counters["heap_trim_ms"] = sum.heapTrimSeconds / runs * 1e3;
        state.counters["pool_trim_ms"] = sum.poolTrimSeconds / runs * 1e3;
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "count", "trim"});
    b->ArgsProduct({{0}, {100000}, {0, 1}});
    b->ArgsProduct({{1}, {100000}, {0, 1}});
    if (std::getenv("DUZ_MEMORY_RETURN_MILLION") != nullptr) b->ArgsProduct({{1}, {1000000}, {0, 1}});
    b->ArgsProduct({{2}, {400, 1000}, {0, 1}});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(Return)->Apply(Sizes);

}  // namespace
}  // namespace duzsdk
