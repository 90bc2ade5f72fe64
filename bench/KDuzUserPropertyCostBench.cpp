// What a node that holds a user property costs when a DUZ file is read,
// beside the same nodes without one, and the version 5 read beside its
// version 6 twin (the baseline: the same scene written by the version 6
// writer). A version 5 file lists every user property as animated, and the
// reader makes each animatable, as the twin's "A+U" rows say too.
//   Read/format/user/N   N nodes read from a file of the format
// format: 0 binary DUZ 6 (the baseline), 3 binary DUZ 5, 4 ASCII DUZ 5;
// user: 0 plain nodes, 1 each with a user property (a "Weight" real).
// Counters, per node: held_KiB (what the scene holds after the read),
// peak_KiB (the read's peak), us (the read's wall time); file_B (the file's
// bytes per node). The benchmark's own Time and CPU columns give the whole
// read's wall and CPU time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/BenchHeapPeak.h"
#include "bench/BenchReadHeld.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

std::string BenchPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("duz-userproperty-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

KDuzNode* MakeNode(KDuzSdkManager* manager, bool user, int index) {
    KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(index)).c_str());
    node->SetNodeAttribute(KDuzNull::Create(manager, ""));
    node->SetLclTranslation(duzVectorTemplate3<double>(index % 100, index / 100, 0.0));
    if (user) {
        KDuzProperty weight = KDuzProperty::Create(node, "Weight", PropertyDataTypeFromName("Real"), "weight");
        weight.ModifyFlag(kDuzPropertyUser, true);
        weight.ModifyFlag(kDuzPropertyAnimatable, true);
        const double value = 0.5 + index % 7;
        weight.SetValue(&value, eValueKindDouble);
    }
    return node;
}

// The file of count nodes in the registry's format, written once.
std::string DuzFile(int format, bool user, int count) {
    return duzbench::ExportModelsOnce(
        BenchPath(std::to_string(format) + (user ? "-user-" : "-plain-") + std::to_string(count) + ".duz"), format,
        count, [user](KDuzSdkManager* manager, int i) { return MakeNode(manager, user, i); });
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void Read(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const bool user = state.range(1) != 0;
    const int count = static_cast<int>(state.range(2));
    const std::string path = DuzFile(format, user, count);
    duzbench::Held held;
    double seconds = 0.0;
    for (auto _ : state) {
        int nodes = 0;
        const double start = Now();
        held = duzbench::ImportHeld(path, [&nodes](KDuzScene* scene) { nodes = scene->GetRootNode()->GetChildCount(); });
        seconds = Now() - start;
        if (nodes != count) {
            state.SkipWithError("the file did not read whole");
            return;
        }
    }
    const double n = count;
    state.counters["held_KiB"] = static_cast<double>(held.held) / n / 1024.0;
    state.counters["peak_KiB"] = static_cast<double>(held.peak) / n / 1024.0;
    state.counters["us"] = seconds / n * 1e6;
    state.counters["file_B"] = static_cast<double>(std::filesystem::file_size(path)) / n;
}

void ReadArgs(benchmark::internal::Benchmark* b) {
    for (int format : {0, 3, 4})
        for (int user : {0, 1}) b->Args({format, user, 10000});
    b->ArgNames({"format", "user", "n"})->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK(Read)->Apply(ReadArgs);

// The files are removed when the program ends.
duzbench::TempFilesRemovedAtExit gCleanup{"duz-userproperty-"};

}  // namespace
