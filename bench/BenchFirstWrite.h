// A write timed as a user meets it: the first export of a scene made a
// moment before, in a process of its own, on memory no earlier write has
// touched (bench/BenchColdRun.h). A writer and its baseline are measured
// alike, so both sides pay the first touch of their buffers.
//
// Each iteration forks a child; there `prepare()` makes what is written
// (the scene, or a baseline's arrays), untimed, and returns the write, a
// callable -> bool. Cold, the child times its first call. Warm, for
// comparison only, the child calls it once untimed and times the second: a
// repeated export of the same scene, what the writer benchmarks used to
// time alone. The timed call's heap peak above what was in use before it
// is the counter peak_MiB (malloc's own count, bench/BenchHeapPeak.h), its
// CPU time cpu_ms and user_ms, its first touches of pages faults; the
// iteration time is its wall time, so the benchmark must UseManualTime.
// Include this header in the one source file of a benchmark program: it
// brings the heap counter's allocation overrides.
#pragma once

#include "bench/BenchColdRun.h"
#include "bench/BenchHeapPeak.h"

#include <benchmark/benchmark.h>

namespace duzbench {

// Runs the benchmark's iterations as above; false (the benchmark skipped)
// when a write failed.
template <class Prepare>
bool MeasureWrites(benchmark::State& state, bool warm, Prepare prepare) {
    return MeasureRuns(state, true, [&](RunClock& clock) {
        auto write = prepare();
        if (warm && !write()) return false;
        MarkHeapBase();
        clock.Start();
        const bool written = write();
        clock.Stop();
        clock.figures.peakBytes = HeapPeakSinceBase();
        return written;
    });
}

}  // namespace duzbench
