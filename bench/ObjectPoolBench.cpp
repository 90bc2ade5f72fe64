// The object pool beside the C library's malloc on the same requests: blocks
// of the sizes the SDK's objects have, made and freed in a shuffled order.
//   Churn/pool/blocks   a few thousand blocks made and freed again and
//                       again: the pool's lists on memory already there
//   Fill/pool/blocks    a million blocks (about 150 MB) made, then all
//                       freed: the pool's regions come and, once empty, go
//                       back to the system, so each round maps and touches
//                       them afresh (malloc keeps its heap)
// pool 1: ObjectPoolAllocate and ObjectPoolFree; pool 0: malloc and free,
// the baseline. Counter ns_block: CPU time a block made and freed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/ObjectPool.h"

namespace {

// Sizes of a node's, a property's and a mesh's parts, as a scene mixes them.
constexpr std::size_t kSizes[] = {24, 48, 64, 64, 96, 112, 128, 160, 208, 256, 480, 784};

struct Requests {
    std::vector<std::size_t> sizes;
    std::vector<int> freeOrder;
};

Requests MakeRequests(int count) {
    std::mt19937 random(75);
    Requests requests;
    requests.sizes.resize(static_cast<std::size_t>(count));
    for (std::size_t& size : requests.sizes) size = kSizes[random() % std::size(kSizes)];
    requests.freeOrder.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) requests.freeOrder[static_cast<std::size_t>(i)] = i;
    std::shuffle(requests.freeOrder.begin(), requests.freeOrder.end(), random);
    return requests;
}

void Round(const Requests& requests, std::vector<void*>& blocks, bool pool) {
    const std::size_t count = requests.sizes.size();
    for (std::size_t i = 0; i < count; ++i) {
        void* block = pool ? duzplatform::ObjectPoolAllocate(requests.sizes[i]) : std::malloc(requests.sizes[i]);
        // An object writes its fields: the first line of the block.
        std::memset(block, 0, 16);
        blocks[i] = block;
    }
    benchmark::ClobberMemory();
    for (const int index : requests.freeOrder) {
        const auto i = static_cast<std::size_t>(index);
        if (pool) duzplatform::ObjectPoolFree(blocks[i], requests.sizes[i]);
        else std::free(blocks[i]);
    }
}

void Run(benchmark::State& state) {
    const bool pool = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    const Requests requests = MakeRequests(count);
    std::vector<void*> blocks(requests.sizes.size());
    Round(requests, blocks, pool);   // both start with their memory there
    for (auto _ : state) Round(requests, blocks, pool);
    state.counters["ns_block"] = benchmark::Counter(static_cast<double>(count) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void Churn(benchmark::State& state) { Run(state); }
void Fill(benchmark::State& state) { Run(state); }

BENCHMARK(Churn)->ArgNames({"pool", "blocks"})->ArgsProduct({{0, 1}, {4096}});
BENCHMARK(Fill)->ArgNames({"pool", "blocks"})->ArgsProduct({{0, 1}, {1000000}})->Unit(benchmark::kMillisecond);

}  // namespace
