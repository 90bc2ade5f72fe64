// Cold and warm measurement of a step, so that a reader and its baseline are
// timed under the same memory conditions in one run of a program.
//
// Cold: every iteration runs in a child process forked for it, so the step
// takes its memory from pages the process has never touched, as a program
// that loads one file does. The child times only what the step brackets
// with its clock (set-up, checks and freeing stay outside); the parent reports the child's wall time as the
// iteration's time (UseManualTime) and its whole-process CPU time (user and
// system, page faults included) as the counter "cpu_ms", because the
// benchmark's own CPU column sees only the waiting parent.
//
// Warm: the child runs the step once untimed first, then the timed run, on
// memory the first run has touched and freed. The parent itself runs no
// step, so every child, cold or warm, reader or baseline, starts from the
// same state. A step frees what it made (a warm run needs it), outside its
// timing.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

namespace duzbench {

// What one run measured between the step's Start and Stop.
struct RunFigures {
    bool ok = false;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    double userSeconds = 0.0;  // of cpuSeconds, in user mode
    int64_t minorFaults = 0;   // first touches of pages, mostly
    int64_t peakBytes = 0;     // set by the step when it tracks its heap
    int64_t heldBytes = 0;     // what the step leaves held, when it says
    int64_t waits = 0;         // times the step's threads waited, when it says
};

// The step's clock: it calls Start before and Stop after what is timed.
class RunClock {
public:
    void Start() {
        getrusage(RUSAGE_SELF, &mUsage);
        mWall = std::chrono::steady_clock::now();
    }
    void Stop() {
        const auto wall = std::chrono::steady_clock::now();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        figures.wallSeconds = std::chrono::duration<double>(wall - mWall).count();
        figures.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime) - Seconds(mUsage.ru_utime) -
                             Seconds(mUsage.ru_stime);
        figures.userSeconds = Seconds(usage.ru_utime) - Seconds(mUsage.ru_utime);
        figures.minorFaults = usage.ru_minflt - mUsage.ru_minflt;
    }
    RunFigures figures;

private:
    static double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; }
    rusage mUsage{};
    std::chrono::steady_clock::time_point mWall;
};

// Runs make() -> Figures (plain data) in a fresh child process and returns
// what it made; Figures{} when the child could not be made or did not end
// well.
template <class Figures, class Make>
Figures InChild(Make&& make) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return {};
    }
    if (child == 0) {
        close(pipeEnds[0]);
        const Figures made = make();
        const char* at = reinterpret_cast<const char*>(&made);
        size_t left = sizeof(made);
        while (left > 0) {
            const ssize_t written = write(pipeEnds[1], at, left);
            if (written <= 0) break;
            at += written;
            left -= static_cast<size_t>(written);
        }
        // Nothing of the parent's (its files, its clean-ups at exit) is
        // run here.
        _exit(left == 0 ? 0 : 1);
    }
    close(pipeEnds[1]);
    Figures figures;
    char* at = reinterpret_cast<char*>(&figures);
    size_t got = 0;
    while (got < sizeof(figures)) {
        const ssize_t n = read(pipeEnds[0], at + got, sizeof(figures) - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof(figures) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return figures;
}

// Runs step(clock) -> bool in a fresh child process, once more before the
// timed run when warm; the timed run's figures, not ok when a run failed or
// the child could not be made.
template <class Step>
RunFigures RunInChild(Step&& step, bool warm) {
    return InChild<RunFigures>([&] {
        RunClock clock;
        clock.figures.ok = !warm || step(clock);
        if (clock.figures.ok) {
            clock = RunClock();
            clock.figures.ok = step(clock);
        }
        return clock.figures;
    });
}

// The benchmark's iterations, each in a child of its own, cold or warm. Sets the iteration time from the step's clock (the
// benchmark must UseManualTime) and the counters cpu_ms, user_ms and faults
// (an iteration's CPU time, its part in user mode, and minor faults), peak_MiB and held_MiB (the first
// run's peak and what it left held, when the step sets them) and waits (when the step counts them).
// Returns false, the benchmark skipped, when a run failed.
template <class Step>
bool MeasureRuns(benchmark::State& state, bool cold, Step step) {
    double cpu = 0.0;
    double user = 0.0;
    double faults = 0.0;
    int64_t peak = 0;
    int64_t held = 0;
    double waits = 0.0;
    bool first = true;
    for (auto _ : state) {
        const RunFigures figures = RunInChild(step, !cold);
        if (!figures.ok) {
            state.SkipWithError("a run failed");
            return false;
        }
        state.SetIterationTime(figures.wallSeconds);
        cpu += figures.cpuSeconds;
        user += figures.userSeconds;
        faults += static_cast<double>(figures.minorFaults);
        waits += static_cast<double>(figures.waits);
        if (first) {
            peak = figures.peakBytes;
            held = figures.heldBytes;
        }
        first = false;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["user_ms"] = benchmark::Counter(user * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    if (waits > 0) state.counters["waits"] = benchmark::Counter(waits, benchmark::Counter::kAvgIterations);
    if (peak > 0) state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    if (held > 0) state.counters["held_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
    return true;
}

// A benchmark argument that says cold (0) or warm (1).
inline bool IsCold(const benchmark::State& state, int argument) { return state.range(argument) == 0; }

}  // namespace duzbench
