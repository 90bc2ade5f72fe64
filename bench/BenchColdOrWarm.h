// A step and its baseline measured alike: both cold, or both warm. On these
// machines the first touch of a page costs tens of microseconds, so a step
// that runs on pages an earlier iteration (or an earlier benchmark of the
// program) left touched costs a fraction of what it costs on fresh ones.
#pragma once

#include "bench/BenchHeapBytes.h"

#include <benchmark/benchmark.h>

namespace duzbench {

// Called first in every iteration of a read and of its baseline: the heap
// gives its free pages back to the system outside the timing, so every
// iteration touches fresh pages, as the one read of a program in a fresh
// process does, whatever ran before it.
inline void StartCold(benchmark::State& state) {
    state.PauseTiming();
    TrimHeap();
    state.ResumeTiming();
}

// Runs `step` once before the timing and once per iteration: measured warm,
// a repeat on memory the first run touched, so that no side pays alone for
// the first touch of its buffers. What a user does once (a first export) is
// timed in a process of its own instead (bench/BenchFirstWrite.h).
template <class Step>
void RunWarm(benchmark::State& state, Step&& step) {
    step();
    for (auto _ : state) step();
}

}  // namespace duzbench
