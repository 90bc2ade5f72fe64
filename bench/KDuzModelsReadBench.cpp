// Reading a version 6 file of models (binary and ASCII; each a node with an
// eight-point cube mesh and a Phong material), the file made once before
// the timing, beside the field file's own parse of the same file (every
// field visited): the read alone, repeated, so that a profiler sees it
// without the scene's making and writing around it.
//   ModelsRead/format/N          the import of N models; format 0 binary,
//                                1 ASCII
//   ModelsParse/format/N         the field file's parse of the same file
// Counters: cpu_us a model, allocs a model (the read's heap allocations).
#include "bench/BenchCubeModel.h"
#include "bench/BenchWarmRead.h"

namespace duzsdk {
namespace {

constexpr const char* kTag = "modelsread";

void ModelsRead(benchmark::State& state) { duzbench::WarmRead(state, kTag, &duzbench::MakeCubeModel); }
void ModelsParse(benchmark::State& state) { duzbench::WarmParse(state, kTag, &duzbench::MakeCubeModel); }

BENCHMARK(ModelsParse)->Apply(duzbench::WarmReadSizes);
BENCHMARK(ModelsRead)->Apply(duzbench::WarmReadSizes);

}  // namespace
}  // namespace duzsdk
