// Exporting a scene of N null nodes (each a child of the root with a null
// attribute) through the exporter as 3DS and as Collada, beside the same
// scene exported as a binary version 6 DUZ file in the same run: the
// baseline, a format whose writer reads each node's takes without keeping
// anything it fills.
//   NullNodesWrite/format/N   format 0 binary DUZ 6, 1 3DS, 2 Collada
// Each iteration makes the scene afresh (not timed) and exports it once: the
// first export of a scene is the one a caller meets.
// Counters:
//   us_per_node   wall time of the export over N
//   cpu_us_node   the process's CPU time of the export over N
//   peak_MiB      the heap peak during the export over the heap in use before it
//   kept_B        heap bytes a node holds more after the export than before
//                 it (0: exporting leaves the scene as it was)
//   file_MB       the written file
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <strings.h>

#include "bench/BenchColdOrWarm.h"
#include "bench/BenchHeapPeak.h"

#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

struct Format {
    const char* extension;
    int writer;   // the registry's writer; -1: the extension's first
};
constexpr Format kFormats[] = {{"duz", 0}, {"3ds", -1}, {"dae", -1}};

int WriterOf(const Format& format) {
    if (format.writer >= 0) return format.writer;
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (int i = 0; registry != nullptr && i < registry->GetWriterCount(); ++i) {
        const auto* entry = registry->GetWriterEntry(i);
        if (entry != nullptr && entry->extension != nullptr && strcasecmp(entry->extension, format.extension) == 0)
            return i;
    }
    return -1;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool ExportOnce(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path, int writer) {
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    exporter->Initialize(path.c_str());
    exporter->SetFileFormat(writer);
    const bool exported = exporter->Export(scene);
    exporter->Destroy();
    return exported;
}

void NullNodesWrite(benchmark::State& state) {
    const Format& format = kFormats[state.range(0)];
    const int count = static_cast<int>(state.range(1));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("nullwrite_" + std::to_string(::getpid()) + "." + format.extension))
                                 .string();
    int64_t peak = 0;
    int64_t kept = 0;
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        // A fresh scene for every write: the first export of a scene is the
        // one a caller meets. Every format starts on fresh pages, the
        // baseline (run first) as much as the others.
        duzbench::StartCold(state);
        KDuzSdkManager* manager = KDuzSdkManager::Create();   // registers the writers
        const int writer = WriterOf(format);
        KDuzScene* scene = KDuzScene::Create(manager, "");
        for (int i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("Node" + std::to_string(i)).c_str());
            node->SetNodeAttribute(KDuzNull::Create(manager, ""));
            scene->GetRootNode()->AddChild(node);
        }
        duzbench::MarkHeapBase();
        const int64_t before = duzbench::HeapInUseNow();
        const double start = CpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        if (writer < 0 || !ExportOnce(manager, scene, path, writer)) state.SkipWithError("export failed");
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += CpuSeconds() - start;
        peak = std::max(peak, duzbench::HeapPeakSinceBase());
        kept = std::max(kept, duzbench::HeapInUseNow() - before);
        manager->Destroy();
    }
    const double writes = static_cast<double>(state.iterations());
    state.counters["us_per_node"] = wall / writes / count * 1e6;
    state.counters["cpu_us_node"] = cpu / writes / count * 1e6;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1048576.0;
    state.counters["kept_B"] = static_cast<double>(kept) / count;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(NullNodesWrite)
    ->ArgsProduct({{0, 1, 2}, {10000, 100000}})
    ->ArgNames({"format", "nodes"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace duzsdk
