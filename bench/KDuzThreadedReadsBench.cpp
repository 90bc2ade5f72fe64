// Reads of one DXF file of 100,000 references to a block of six faces, each
// on a manager of its own, run side by side: `reads` reads on as many threads
// of one process (threads:1), or in as many processes (threads:0). The
// baseline is one read on one thread; separate managers should scale with
// the cores, so four reads on four free cores take about the wall time of
// one. Every run is a process of its own (bench/BenchColdRun.h), cold
// (warm:0, fresh pages, as a batch converter's first files) or warm (warm:1,
// after the same reads untimed, on the pages they touched and freed): the
// time is the wall time from the reads' start to the last one's end, cpu_ms
// the CPU of the whole run (the children's too), waits the times the reads
// gave up their cores to wait (for a lock another holds, mostly: a loaded
// machine changes it less than the time). Measure on as many quiet cores as
// reads:
//   taskset -c 2-5 KDuzThreadedReadsBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchColdRun.h"
#include "bench/BenchDxfText.h"
#include "bench/BenchTempFiles.h"
#include "sdk/formats/dxf/KDuzReaderDxf.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

constexpr int kReferences = 100000;

duzbench::TempFiles gFiles;

const std::string& ReferencesFile() {
    static const std::string path = [] {
        const std::string p = duzbench::TempPath("duz-threaded-reads", "inserts.dxf");
        gFiles.paths["inserts.dxf"] = p;
        duzbench::dxf::WriteCubeReferences(p, kReferences);
        return p;
    }();
    return path;
}

// The times the thread (RUSAGE_THREAD) gave up its core to wait: for a
// lock, a page, the disk.
long VoluntarySwitches(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_nvcsw;
}

// One read on a manager of its own, destroyed after it, as a batch
// converter does a file.
bool ReadOnce(const std::string& path) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    bool ok;
    {
        KDuzReaderDxf reader(manager);
        KDuzStreamOptions* options = nullptr;
        ok = reader.FileOpen(path.c_str()) && (options = reader.GetReadOptions(false)) != nullptr;
        // A node a reference, straight under the root.
        if (ok) options->SetBoolOption("REFERENCENODE", false);
        ok = ok && reader.Read(scene, options) && scene->GetRootNode()->GetChildCount() == kReferences;
        if (options != nullptr) options->Destroy();
        reader.FileClose();
    }
    manager->Destroy();
    return ok;
}

// The reads on threads of this process, started together.
bool ReadOnThreads(int reads, duzbench::RunClock& clock, const std::string& path) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> failed{0};
    std::atomic<long> waits{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < reads; ++i)
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            const long before = VoluntarySwitches(RUSAGE_THREAD);
            if (!ReadOnce(path)) failed.fetch_add(1);
            waits.fetch_add(VoluntarySwitches(RUSAGE_THREAD) - before);
        });
    while (ready.load() < reads) std::this_thread::yield();
    clock.Start();
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    clock.Stop();
    clock.figures.waits = waits.load();
    return failed.load() == 0;
}

// The reads in child processes of this one, started together.
bool ReadInProcesses(int reads, duzbench::RunClock& clock, const std::string& path) {
    int start[2];
    if (pipe(start) != 0) return false;
    std::vector<pid_t> children;
    for (int i = 0; i < reads; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            close(start[1]);
            char byte;
            const bool started = read(start[0], &byte, 1) == 0;   // the pipe closed: go
            _exit(started && ReadOnce(path) ? 0 : 1);
        }
        if (child > 0) children.push_back(child);
    }
    close(start[0]);
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    clock.Start();
    close(start[1]);
    bool ok = static_cast<int>(children.size()) == reads;
    for (pid_t child : children) {
        int status = 0;
        ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    clock.Stop();
    // The children's share: their CPU and their waits.
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
    clock.figures.userSeconds += user;
    clock.figures.cpuSeconds += user + seconds(after.ru_stime) - seconds(before.ru_stime);
    clock.figures.minorFaults += after.ru_minflt - before.ru_minflt;
    clock.figures.waits = after.ru_nvcsw - before.ru_nvcsw;
    return ok;
}

void ParallelReads(benchmark::State& state) {
    const bool threads = state.range(0) == 1;
    const int reads = static_cast<int>(state.range(1));
    const bool cold = duzbench::IsCold(state, 2);
    const std::string& path = ReferencesFile();
    const bool measured = duzbench::MeasureRuns(state, cold, [&](duzbench::RunClock& clock) {
        return threads ? ReadOnThreads(reads, clock, path) : ReadInProcesses(reads, clock, path);
    });
    if (measured) state.counters["reads"] = reads;
}

}  // namespace

BENCHMARK(ParallelReads)
    ->Args({1, 1, 0})
    ->Args({1, 4, 0})
    ->Args({0, 4, 0})
    ->Args({1, 1, 1})
    ->Args({1, 4, 1})
    ->Args({0, 4, 1})
    ->ArgNames({"threads", "reads", "warm"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
