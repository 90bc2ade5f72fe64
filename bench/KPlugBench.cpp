// Connection engine and handle pool costs of the internal object model.

#include "sdk/object/KObject.h"
#include "sdk/object/KPlug.h"
#include "sdk/object/KSortedSet.h"
#include "sdk/object/KWorld.h"

#include "bench/BenchHeapBytes.h"
#include "bench/KAllocationCount.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace duzsdk;

// Connect n sources to one plug, then cut them all (last first).
static void BM_ConnectDisconnectAll(benchmark::State& state) {
    KPlugSystemInit();
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<KPlug>> sources;
    for (int i = 0; i < n; ++i) sources.push_back(std::make_unique<KPlug>());
    KPlug destination;
    for (auto _ : state) {
        for (auto& s : sources) destination.ConnectSource(s.get());
        destination.DisconnectAllSources();
    }
    state.SetItemsProcessed(state.iterations() * n);
    KPlugSystemRelease();
}
BENCHMARK(BM_ConnectDisconnectAll)->Arg(16)->Arg(1024)->Arg(16384);

// Objects mirror their object connections into a typed child plug.
static void BM_ObjectConnectWithMirror(benchmark::State& state) {
    KDuzSdkInit();
    const int n = static_cast<int>(state.range(0));
    std::vector<KObject*> sources;
    for (int i = 0; i < n; ++i) sources.push_back(new KObject);
    auto* destination = new KObject;
    destination->GetSourceCount(kPlugTypeKObject);   // creates the mirroring child
    for (auto _ : state) {
        for (KObject* s : sources) destination->ConnectSource(s);
        destination->DisconnectAllSources();
    }
    state.SetItemsProcessed(state.iterations() * n);
    for (KObject* s : sources) s->Destroy();
    destination->Destroy();
    KDuzSdkUninit();
}
BENCHMARK(BM_ObjectConnectWithMirror)->Arg(1024)->Arg(16384);

// Plugs linked as a read links a node and its attribute: each a source of
// the registry, of its parent (the root for the node, the node for the
// attribute) and of the scene. Per pair: allocs counts the heap allocations
// of making and linking both plugs (two of them the plugs themselves), KiB
// the heap they hold.
static void BM_LinkNodeAndAttributePairs(benchmark::State& state) {
    KPlugSystemInit();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KPlug registry;
        KPlug scene;
        KPlug root;
        std::vector<std::unique_ptr<KPlug>> plugs;
        plugs.reserve(2 * static_cast<std::size_t>(n));
        const auto heapBefore = duzbench::HeapBytesInUse();
        const int64_t allocationsBefore = duzbench::AllocationCount();
        for (int i = 0; i < n; ++i) {
            plugs.push_back(std::make_unique<KPlug>());
            KPlug* node = plugs.back().get();
            plugs.push_back(std::make_unique<KPlug>());
            KPlug* attribute = plugs.back().get();
            registry.ConnectSource(node);
            root.ConnectSource(node);
            scene.ConnectSource(node);
            registry.ConnectSource(attribute);
            node->ConnectSource(attribute);
            scene.ConnectSource(attribute);
        }
        state.counters["allocs"] = static_cast<double>(duzbench::AllocationCount() - allocationsBefore) / n;
        state.counters["KiB"] = static_cast<double>(duzbench::HeapBytesInUse() - heapBefore) / n / 1024.0;
        // The plugs go first, each cutting its own links.
        plugs.clear();
    }
    state.SetItemsProcessed(state.iterations() * n);
    KPlugSystemRelease();
}
BENCHMARK(BM_LinkNodeAndAttributePairs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_HandleAllocateRelease(benchmark::State& state) {
    KPlugSystemInit();
    for (auto _ : state) {
        KPlug plug;
        benchmark::DoNotOptimize(plug.GetHandle());
    }
    KPlugSystemRelease();
}
BENCHMARK(BM_HandleAllocateRelease);

static void BM_SortedSetInsert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KSortedSet<void> set;
        for (int i = 1; i <= n; ++i) set.Insert(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i) * 16));
        benchmark::DoNotOptimize(set.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortedSetInsert)->Arg(100000);
