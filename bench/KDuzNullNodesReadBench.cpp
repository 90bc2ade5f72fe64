// Reading a version 6 file of null nodes (binary and ASCII), the file made
// once before the timing, beside the field file's own parse of the same
// file (every field visited): the read alone, repeated, so that a profiler
// sees it without the scene's making and writing around it.
//   NullNodesRead/format/N       the import of N null nodes; format 0 binary,
//                                1 ASCII
//   NullNodesParse/format/N      the field file's parse of the same file
// Counters: cpu_us a node, allocs a node (the read's heap allocations).
//
// The same read and parse of a binary file, cold and warm, one step a
// iteration with both sides measured the same way:
//   NullNodesColdRead/N, NullNodesColdParse/N
//                                the heap's free pages given back first, so
//                                every page the step uses is touched fresh
//                                (as in a program's first read)
//   NullNodesWarmRead/N, NullNodesWarmParse/N
//                                the heap kept from a first untimed step, so
//                                the pages are already there
// Counters, a node: cpu_us and wall_us, pages (minor page faults: pages
// first touched), held_B (heap the read scene holds after the step; 0 for
// the parse, which keeps nothing), allocs (heap allocations).
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <string>

#include "sdk/scene/KDuzNull.h"

#include "bench/BenchHeapBytes.h"
#include "bench/BenchWarmRead.h"

namespace duzsdk {
namespace {

KDuzNode* MakeNullNode(KDuzSdkManager* manager, int index) {
    KDuzNode* node = KDuzNode::Create(manager, ("Node" + std::to_string(index)).c_str());
    node->SetNodeAttribute(KDuzNull::Create(manager, ""));
    return node;
}

constexpr const char* kTag = "nullread";

void NullNodesRead(benchmark::State& state) { duzbench::WarmRead(state, kTag, &MakeNullNode); }
void NullNodesParse(benchmark::State& state) { duzbench::WarmParse(state, kTag, &MakeNullNode); }

BENCHMARK(NullNodesParse)->Apply(duzbench::WarmReadSizes);
BENCHMARK(NullNodesRead)->Apply(duzbench::WarmReadSizes);

int64_t MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct StepFigures {
    double cpu = 0, wall = 0;
    int64_t faults = 0, held = 0, allocations = 0;
};

// One read (true) or parse of the file; what it costs and, for the read,
// what the scene holds after it.
StepFigures MeasureStep(const std::string& path, int count, bool read, benchmark::State& state) {
    KDuzSdkManager* manager = read ? KDuzSdkManager::Create() : nullptr;
    KDuzScene* scene = read ? KDuzScene::Create(manager, "") : nullptr;
    StepFigures figures;
    const int64_t heap = duzbench::HeapBytesInUse();
    const int64_t allocations = duzbench::AllocationCount();
    const int64_t faults = MinorFaults();
    const double cpu = ThreadCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    if (read) {
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        if (!importer->Initialize(path.c_str()) || !importer->Import(scene)) state.SkipWithError("import failed");
        importer->Destroy();
    } else if (duzbench::ParseAndWalk(path) == 0) {
        state.SkipWithError("parse failed");
    }
    figures.cpu = ThreadCpuSeconds() - cpu;
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    figures.faults = MinorFaults() - faults;
    figures.allocations = duzbench::AllocationCount() - allocations;
    figures.held = duzbench::HeapBytesInUse() - heap;
    if (read) {
        if (scene->GetRootNode()->GetChildCount() != count) state.SkipWithError("read back a different count");
        manager->Destroy();
    }
    return figures;
}

void ColdOrWarm(benchmark::State& state, bool read, bool cold) {
    const int count = static_cast<int>(state.range(0));
    const std::string& path = duzbench::WarmReadFile(kTag, &MakeNullNode, 0, count);
    if (path.empty()) {
        state.SkipWithError("export failed");
        return;
    }
    // Warm: freed memory stays with the heap, and a first step fills it.
    mallopt(M_TRIM_THRESHOLD, cold ? 128 * 1024 : 1 << 30);
    mallopt(M_MMAP_THRESHOLD, cold ? 128 * 1024 : 1 << 30);
    if (!cold) MeasureStep(path, count, read, state);
    StepFigures total;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) duzbench::TrimHeap();
        state.ResumeTiming();
        const StepFigures step = MeasureStep(path, count, read, state);
        total.cpu += step.cpu;
        total.wall += step.wall;
        total.faults += step.faults;
        total.held += step.held;
        total.allocations += step.allocations;
    }
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    duzbench::TrimHeap();
    const double perNode = static_cast<double>(state.iterations()) * count;
    state.counters["cpu_us"] = total.cpu / perNode * 1e6;
    state.counters["wall_us"] = total.wall / perNode * 1e6;
    state.counters["pages"] = static_cast<double>(total.faults) / perNode;
    state.counters["held_B"] = static_cast<double>(total.held) / perNode;
    state.counters["allocs"] = static_cast<double>(total.allocations) / perNode;
}

void NullNodesColdRead(benchmark::State& state) { ColdOrWarm(state, true, true); }
void NullNodesColdParse(benchmark::State& state) { ColdOrWarm(state, false, true); }
void NullNodesWarmRead(benchmark::State& state) { ColdOrWarm(state, true, false); }
void NullNodesWarmParse(benchmark::State& state) { ColdOrWarm(state, false, false); }

void ColdWarmSizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(NullNodesColdParse)->Apply(ColdWarmSizes);
BENCHMARK(NullNodesColdRead)->Apply(ColdWarmSizes);
BENCHMARK(NullNodesWarmParse)->Apply(ColdWarmSizes);
BENCHMARK(NullNodesWarmRead)->Apply(ColdWarmSizes);

}  // namespace
}  // namespace duzsdk
