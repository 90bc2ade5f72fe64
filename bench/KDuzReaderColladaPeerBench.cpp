#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

// The Collada import beside pycollada, on the documents of one model shown
// many times that tests/formats/collada/collada_shared_peer.py writes:
//   doc:0  300 nodes, each in its own colour, over one mesh of 5,000 triangles;
//   doc:1  40 nodes, each in its own colour, over one mesh of 50,000 triangles;
//   doc:2  20 nodes binding one material with a sid and a name per binding;
//   doc:3  60 characters, each with its own skeleton and colour, instancing
//          one skin over a body of 20,000 triangles.
// BM_ColladaSharedImport reads a document with our reader, BM_ColladaShared-
// Pycollada loads it with pycollada and binds its scene (its geometries and
// controllers), each run in a process of its own. Both report the process's
// CPU time ("cpu_ms") and its largest resident set ("peak_MB"), start-up
// included on both sides: Python with numpy and pycollada holds about 50 MB
// before it reads a byte. Skipped when python3-collada is not installed.

namespace {

constexpr const char* kSharedDocuments[] = {"colours", "colours_big", "same_material", "crowd"};

// The folder the peer script wrote the documents to, made once; empty when
// it could not be.
const std::filesystem::path& SharedDocumentFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("duz-collada-peer-bench-" + std::to_string(::getpid()));
        const std::filesystem::path script = DUZ_COLLADA_SHARED_PEER_SCRIPT;
        std::filesystem::create_directories(made);
        const std::string command = "/usr/bin/python3 -c 'import collada' 2>/dev/null && /usr/bin/python3 '" +
                                    script.string() + "' '" + made.string() + "'";
        if (std::system(command.c_str()) != 0) return std::filesystem::path();
        return made;
    }();
    return folder;
}

// Removes the documents when the program ends.
struct SharedDocumentCleanUp {
    ~SharedDocumentCleanUp() {
        std::error_code ignored;
        if (!SharedDocumentFolder().empty()) std::filesystem::remove_all(SharedDocumentFolder(), ignored);
    }
} gSharedDocumentCleanUp;

bool ImportInThisProcess(const std::string& path) {
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
    duzsdk::KDuzReaderCollada reader(manager);
    bool ok = reader.FileOpen(path.c_str());
    duzsdk::KDuzStreamOptions* options = ok ? reader.GetReadOptions(false) : nullptr;
    ok = ok && options != nullptr && reader.Read(scene, options);
    // The process ends here: what the read made is what it held.
    return ok;
}

// Runs the step in a child process: its wall time, CPU time and largest
// resident set; false when it failed.
template <class Step>
bool RunInProcess(Step step, double& wall, double& cpu, double& peakMB) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(step() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class Step>
void MeasureShared(benchmark::State& state, Step step) {
    if (SharedDocumentFolder().empty()) {
        state.SkipWithError("no documents: python3-collada is not installed or its script failed");
        return;
    }
    const std::string path =
        (SharedDocumentFolder() / (std::string(kSharedDocuments[state.range(0)]) + ".dae")).string();
    double cpu = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        double wall = 0.0;
        double runCpu = 0.0;
        double runPeak = 0.0;
        if (!RunInProcess([&] { return step(path); }, wall, runCpu, runPeak)) {
            state.SkipWithError("the read failed");
            return;
        }
        state.SetIterationTime(wall);
        cpu += runCpu;
        peak = std::max(peak, runPeak);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = peak;
    state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}

void BM_ColladaSharedImport(benchmark::State& state) { MeasureShared(state, ImportInThisProcess); }

void BM_ColladaSharedPycollada(benchmark::State& state) {
    MeasureShared(state, [](const std::string& path) {
        const char* code =
            "import sys, collada\n"
            "d = collada.Collada(sys.argv[1])\n"
            "list(d.scene.objects('geometry'))\n"
            "list(d.scene.objects('controller'))\n";
        execl("/usr/bin/python3", "python3", "-c", code, path.c_str(), static_cast<char*>(nullptr));
        return false;
    });
}

BENCHMARK(BM_ColladaSharedImport)->ArgName("doc")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSharedPycollada)->ArgName("doc")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
