// Exporting a scene of N null nodes (each a child of the root with a null
// attribute) through the exporter as 3DS, Collada, OBJ and DXF, beside two
// baselines in the same run: the same scene exported as a binary version 6
// DUZ file (a format whose writer reads each node's takes without keeping
// anything it fills), and a walk over the scene as a writer must make one
// (every node visited, its attribute and the attribute's type read), which
// is all an export to a format that holds no null node (OBJ, DXF) needs.
//   NullNodesWrite/format/N   format 0 binary DUZ 6, 1 3DS, 2 Collada,
//                             3 OBJ, 4 DXF, 5 the walk
// N is 10^4 and 10^5, and 10^6 too when DUZ_NULL_NODES_MILLION is 1.
//   NullNodesWrite/format/N/mesh:1   the same with one triangle node after
//                             the nulls (OBJ, DXF and the walk): a file
//                             with something in it, whose names are made
//                             unique among all the nodes' names
// 
// Each iteration makes the scene afresh (not timed) and exports it once: the
// first export of a scene is the one a caller meets.
// Counters:
//   us_per_node   wall time of the export over N
//   cpu_us_node   the process's CPU time of the export over N
//   peak_MiB      the heap peak during the export over the heap in use before it
//   held_MiB      malloc's own count (mallinfo2) and the object pool's of
//                 what the export left in use, less what was before it
//   kept_B        heap bytes a node holds more after the export than before
//                 it (0: exporting leaves the scene as it was)
//   file_MB       the written file
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <strings.h>

#include "bench/BenchColdOrWarm.h"
#include "bench/BenchHeapBytes.h"
#include "bench/BenchHeapPeak.h"

#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

struct Format {
    const char* extension;
    int writer;   // the registry's writer; -1: the extension's first
};
constexpr Format kFormats[] = {{"duz", 0}, {"3ds", -1}, {"dae", -1}, {"obj", -1}, {"dxf", -1}, {nullptr, -1}};
constexpr int kWalk = 5;

int WriterOf(const Format& format) {
    if (format.writer >= 0) return format.writer;
    if (format.extension == nullptr) return -1;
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

// What every writer must do with a scene of nodes it may not hold: visit
// each node once and see what it is.
bool WalkOnce(KDuzScene* scene) {
    int64_t nulls = 0;
    std::vector<KDuzNode*> pending{scene->GetRootNode()};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        if (KDuzNode::GetAttributeTypeOf(node->GetNodeAttribute()) == KDuzNodeAttribute::eNull) ++nulls;
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    }
    benchmark::DoNotOptimize(nulls);
    return nulls > 0;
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
    const bool walk = state.range(0) == kWalk;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("nullwrite_" + std::to_string(::getpid()) + "." +
                               (walk ? "walk" : format.extension)))
                                 .string();
    int64_t peak = 0;
    int64_t kept = 0;
    int64_t held = 0;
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
        if (state.range(2) != 0) {
            KDuzMesh* mesh = KDuzMesh::Create(manager, "");
            mesh->InitControlPoints(3);
            for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
            mesh->BeginPolygon();
            for (int corner : {0, 1, 2}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
            KDuzNode* node = KDuzNode::Create(manager, "Triangle");
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
        }
        duzbench::MarkHeapBase();
        const int64_t before = duzbench::HeapInUseNow();
        const int64_t mallocBefore = duzbench::HeapBytesInUse();
        const double start = CpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        const bool done = walk ? WalkOnce(scene) : writer >= 0 && ExportOnce(manager, scene, path, writer);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += CpuSeconds() - start;
        if (!done) state.SkipWithError(walk ? "walk found no nodes" : "export failed");
        held = std::max(held, duzbench::HeapBytesInUse() - mallocBefore);
        peak = std::max(peak, duzbench::HeapPeakSinceBase());
        kept = std::max(kept, duzbench::HeapInUseNow() - before);
        manager->Destroy();
    }
    const double writes = static_cast<double>(state.iterations());
    state.counters["us_per_node"] = wall / writes / count * 1e6;
    state.counters["cpu_us_node"] = cpu / writes / count * 1e6;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1048576.0;
    state.counters["kept_B"] = static_cast<double>(kept) / count;
    state.counters["held_MiB"] = static_cast<double>(held) / 1048576.0;
    std::error_code missing;
    const auto size = std::filesystem::file_size(path, missing);
    state.counters["file_MB"] = missing ? 0.0 : static_cast<double>(size) / 1e6;
    std::filesystem::remove(path, missing);
}

// 10^6 nodes take a minute or more for the slower formats: asked for.
void NullNodeSizes(benchmark::internal::Benchmark* bench) {
    std::vector<int64_t> sizes{10000, 100000};
    const char* value = std::getenv("DUZ_NULL_NODES_MILLION");
    if (value != nullptr && std::strcmp(value, "1") == 0) sizes.push_back(1000000);
    bench->ArgsProduct({{0, 1, 2, 3, 4, kWalk}, sizes, {0}});
    bench->ArgsProduct({{3, 4, kWalk}, sizes, {1}});
}
BENCHMARK(NullNodesWrite)
    ->Apply(NullNodeSizes)
    ->ArgNames({"format", "nodes", "mesh"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace duzsdk
