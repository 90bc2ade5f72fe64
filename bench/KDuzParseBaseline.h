// The baseline of the DUZ import benchmarks: parsing a file into the field
// file and visiting every field, depth first, as a reader would (what any
// reader must pay): every occurrence of every name, and the nested block of
// each occurrence that has one. Values stay unconverted.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchColdOrWarm.h"
#include "sdk/io/KDuz.h"

namespace duzbench {

inline int WalkBlock(duzsdk::KDuz& duz, int depth) {
    int visited = 0;
    const int count = duz.FieldGetCount();
    for (int i = 0; i < count && depth < 16; ++i) {
        const int occurrences = duz.FieldGetInstanceCount(duz.FieldGetName(i));
        for (int k = 0; k < occurrences; ++k) {
            if (!duz.FieldReadBeginByIndex(i, k)) continue;
            ++visited;
            if (duz.FieldReadBlockBegin()) {
                visited += WalkBlock(duz, depth + 1);
                duz.FieldReadBlockEnd();
            }
            duz.FieldReadEnd();
        }
    }
    return visited;
}

// Opens, walks and closes the file once; the fields visited, 0 when it does
// not open.
inline int ParseAndWalk(const std::string& path) {
    duzsdk::KDuz duz;
    if (!duz.ProjectOpen(path.c_str())) return 0;
    const int visited = WalkBlock(duz, 0);
    duz.ProjectClose();
    return visited;
}

// Parses the file made for `models` models in every iteration, cold as the
// imports it is compared with, then removes it.
inline void ParseOnlyBaseline(benchmark::State& state, const std::string& path, int models) {
    for (auto _ : state) {
        StartCold(state);
        const int visited = ParseAndWalk(path);
        if (visited == 0) state.SkipWithError("open");
        benchmark::DoNotOptimize(visited);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * models);
    state.SetComplexityN(models);
}

}  // namespace duzbench
