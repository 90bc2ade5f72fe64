/*
 * Times the DUZ field writer and reader on one generated file, each against a raw stdio floor.
 * WriteFile lays down 256 Chunk fields, each an int followed by a block holding a Vertices array,
 * an Indices array and a Meta block with a Name string. DuzRead walks that same nesting back in
 * the same order. PreparedFile writes the shared input once per process, and FwriteSameBytes,
 * DuzRead and PlainFread all use it, while DuzWrite writes a file of its own. Cleanup removes the
 * shared file at exit.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchColdOrWarm.h"
#include "bench/KDuzWriteBaseline.h"
#include "sdk/io/KDuz.h"

// Writes and reads back a binary field file of about 59 MB made of value
// arrays inside nested blocks, each beside its floor in the same run: the
// write beside the same bytes written again with one fwrite per field
// (FwriteSameBytes, bench/KDuzWriteBaseline.h), the read beside a plain
// fread of the same file. Every side runs once before the timing: all are
// measured warm.

namespace {

using namespace duzsdk;

// Each chunk holds 20,000 doubles and 10,000 ints: at 8 and 4 bytes that is 200,000 value bytes a
// chunk, or 51.2 MB over 256 chunks, before any field framing.
constexpr int kChunks = 256;
constexpr int kDoubles = 20000;
constexpr int kInts = 10000;

std::string BenchFile()
{
    // The process id keeps concurrent runs apart. Every call in one process gives the same path,
    // which PreparedFile and Cleanup both rely on.
    return (std::filesystem::temp_directory_path() / ("duz_bench_" + std::to_string(::getpid()) + ".duz")).string();
}

void WriteFile(const std::string& path)
{
    KDuz duz;
    duz.ProjectCreateFile(path.c_str(), true, false);
    for (int c = 0; c < kChunks; ++c) {
        // Each FieldWriteBegin is closed by a FieldWriteEnd and each FieldWriteBlockBegin by a
        // FieldWriteBlockEnd, innermost first; DuzRead expects exactly this nesting.
        duz.FieldWriteBegin("Chunk");
        duz.FieldWriteInt(c);
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Vertices");
        for (int i = 0; i < kDoubles; ++i)
            duz.FieldWriteDouble(i * 0.5);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Indices");
        for (int i = 0; i < kInts; ++i)
            duz.FieldWriteInt(i);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Meta");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Name");
        duz.FieldWriteString("Model::Chunk");
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    duz.ProjectClose();
}

const std::string& PreparedFile()
{
    // The static initializer runs once, on first use, so the file is written outside every timed
    // loop and shared by all the benchmarks that read it.
    static const std::string path = [] {
        const std::string p = BenchFile();
        WriteFile(p);
        return p;
    }();
    return path;
}

int64_t FileSize(const std::string& path)
{
    return static_cast<int64_t>(std::filesystem::file_size(path));
}

void DuzWrite(benchmark::State& state)
{
    // A path of its own, so the timed writes never overwrite the prepared file the other
    // benchmarks read.
    const std::string path = BenchFile() + ".write.duz";
    duzbench::RunWarm(state, [&] { WriteFile(path); });
    // The size is taken before the file is removed, since the throwing form of file_size fails on
    // a missing file.
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    std::filesystem::remove(path);
}
BENCHMARK(DuzWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void FwriteSameBytes(benchmark::State& state)
{
    // The pieces are gathered from the prepared file before RunWarm, so building them is not part
    // of the timing.
    const duzbench::FieldPieces pieces(PreparedFile());
    const std::string path = BenchFile() + ".fwrite.duz";
    duzbench::RunWarm(state, [&] {
        if (!pieces.IsValid() || !pieces.Write(path)) state.SkipWithError("fwrite failed");
    });
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    std::filesystem::remove(path);
}
BENCHMARK(FwriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void DuzRead(benchmark::State& state)
{
    const std::string& path = PreparedFile();
    double sum = 0;
    int64_t indexSum = 0;
    std::vector<double> vertices;
    std::vector<int> indices;
    duzbench::RunWarm(state, [&] {
        KDuz duz;
        if (!duz.ProjectOpen(path.c_str())) {
            state.SkipWithError("open failed");
            return;
        }
        // The loop ends when FieldReadBegin finds no further Chunk field at this level.
        while (duz.FieldReadBegin("Chunk")) {
            duz.FieldReadBlockBegin();
            // Arrays in one call each, as the mesh readers take them.
            duz.FieldReadBegin("Vertices");
            // The vectors keep their capacity across chunks and runs, and every chunk has the same
            // counts, so resize allocates only on the first chunk.
            vertices.resize(static_cast<size_t>(duz.FieldReadGetValueCount()));
            duz.FieldReadDoubles(vertices.data(), static_cast<int>(vertices.size()));
            // Folding in the last value gives the reads a result that DoNotOptimize pins after the
            // loop.
            sum += vertices.back();
            duz.FieldReadEnd();
            duz.FieldReadBegin("Indices");
            indices.resize(static_cast<size_t>(duz.FieldReadGetValueCount()));
            duz.FieldReadInts(indices.data(), static_cast<int>(indices.size()));
            indexSum += indices.back();
            duz.FieldReadEnd();
            duz.FieldReadBegin("Meta");
            duz.FieldReadBlockBegin();
            benchmark::DoNotOptimize(duz.FieldReadStringOrDefault("Name", ""));
            duz.FieldReadBlockEnd();
            duz.FieldReadEnd();
            duz.FieldReadBlockEnd();
            duz.FieldReadEnd();
        }
        duz.ProjectClose();
    });
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(indexSum);
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(DuzRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainFread(benchmark::State& state)
{
    const std::string& path = PreparedFile();
    std::vector<unsigned char> buffer(1 << 20);
    unsigned sum = 0;
    duzbench::RunWarm(state, [&] {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        size_t got;
        // Adding the last byte of each 1 MiB read likewise gives the loop a result to pin.
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
            sum += buffer[got - 1];
        std::fclose(file);
    });
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(PlainFread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Removes the prepared file when the program ends.
struct Cleanup {
    ~Cleanup()
    {
        std::error_code code;
        // The error_code form does not throw when the file was never made, as when only DuzWrite
        // ran.
        std::filesystem::remove(BenchFile(), code);
    }
} cleanup;

}  // namespace
