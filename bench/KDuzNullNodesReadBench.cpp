// Reading a version 6 file of null nodes (binary and ASCII), the file made
// once before the timing, beside the field file's own parse of the same
// file (every field visited): the read alone, repeated, so that a profiler
// sees it without the scene's making and writing around it.
//   NullNodesRead/format/N       the import of N null nodes; format 0 binary,
//                                1 ASCII
//   NullNodesParse/format/N      the field file's parse of the same file
// Counters: cpu_us a node, allocs a node (the read's heap allocations).
#include <string>

#include "sdk/scene/KDuzNull.h"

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

}  // namespace
}  // namespace duzsdk
