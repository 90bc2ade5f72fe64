// The benchmarks' heap counter against malloc's own count: every block the
// overrides of bench/BenchHeapPeak.h see must weigh what mallinfo2 says it
// weighs, or the peaks they report are not comparable with held figures.
// The check runs with the thread cache of glibc turned off (it re-runs
// itself so): a freed chunk kept there still counts as in use for
// mallinfo2, which would make the two differ by what the cache holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchHeapPeak.h"

namespace {

constexpr char kNoThreadCache[] = "glibc.malloc.tcache_count=0";

int64_t MallocInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks) + static_cast<int64_t>(info.hblkhd);
}

// What both counts moved by over `step`, taken with nothing else between.
struct Moved {
    int64_t counted = 0;
    int64_t malloc = 0;
};

template <class Step>
Moved Measure(Step step) {
    const int64_t counted = duzbench::CountedChunkBytes();
    const int64_t held = MallocInUse();
    step();
    return {duzbench::CountedChunkBytes() - counted, MallocInUse() - held};
}

struct Case {
    const char* name;
    void* (*make)();
};

// Blocks of every kind the overrides see: small ones of the sizes that round
// differently, ones past the size malloc maps on its own, zeroed, aligned,
// grown in place or moved, and the blocks operator new takes.
const Case kCases[] = {
    {"malloc 1", [] { return std::malloc(1); }},
    {"malloc 24", [] { return std::malloc(24); }},
    {"malloc 25", [] { return std::malloc(25); }},
    {"malloc 1000", [] { return std::malloc(1000); }},
    {"malloc 100000", [] { return std::malloc(100000); }},
    {"malloc 4 MiB (mapped)", [] { return std::malloc(size_t{4} << 20); }},
    {"calloc 10 x 33", [] { return std::calloc(10, 33); }},
    {"calloc 1 MiB (mapped)", [] { return std::calloc(1, size_t{1} << 20); }},
    {"aligned_alloc 64", [] { return std::aligned_alloc(64, 192); }},
    {"realloc of nothing", [] { return std::realloc(nullptr, 40); }},
    {"realloc 16 to 3000", [] { return std::realloc(std::malloc(16), 3000); }},
    {"realloc 3000 to 16", [] { return std::realloc(std::malloc(3000), 16); }},
    {"realloc 100 to 8 MiB", [] { return std::realloc(std::malloc(100), size_t{8} << 20); }},
    {"operator new 72", [] { return ::operator new(72); }},
};

TEST(BenchHeapCountCheck, EveryBlockWeighsWhatMallocCounts) {
    if (!DUZ_BENCH_TRACK_HEAP) GTEST_SKIP() << "the heap is not counted under a sanitizer";
    for (const Case& c : kCases) {
        void* block = nullptr;
        const Moved made = Measure([&] { block = c.make(); });
        const Moved freed = Measure([&] { std::free(block); });
        ASSERT_NE(block, nullptr) << c.name;
        EXPECT_EQ(made.counted, made.malloc) << c.name;
        EXPECT_GT(made.counted, 0) << c.name;
        EXPECT_EQ(freed.counted, freed.malloc) << c.name;
        EXPECT_EQ(freed.counted, -made.counted) << c.name;
    }
}

// Many blocks of mixed sizes made and freed in a scattered order: the two
// counts stay together through reuse, splitting and merging of chunks.
TEST(BenchHeapCountCheck, MixedBlocksKeepBothCountsTogether) {
    if (!DUZ_BENCH_TRACK_HEAP) GTEST_SKIP() << "the heap is not counted under a sanitizer";
    constexpr int kBlocks = 4000;
    void* blocks[kBlocks] = {};
    const Moved made = Measure([&] {
        for (int i = 0; i < kBlocks; ++i) blocks[i] = std::malloc(static_cast<size_t>(1 + (i * 7919) % 700));
        for (int i = 0; i < kBlocks; i += 3) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
        for (int i = 1; i < kBlocks; i += 5) blocks[i] = std::realloc(blocks[i], static_cast<size_t>(i % 2000 + 1));
    });
    const Moved freed = Measure([&] {
        for (void* block : blocks) std::free(block);
    });
    EXPECT_EQ(made.counted, made.malloc);
    EXPECT_EQ(freed.counted, freed.malloc);
    EXPECT_EQ(freed.counted, -made.counted);
}

// The peak is the largest count in use since the base, chunks whole, and
// what is held after is mallinfo2's own figure.
TEST(BenchHeapCountCheck, PeakAndHeldAreMallocsCount) {
    if (!DUZ_BENCH_TRACK_HEAP) GTEST_SKIP() << "the heap is not counted under a sanitizer";
    duzbench::MarkHeapBase();
    const int64_t before = MallocInUse();
    void* large = std::malloc(300000);
    const int64_t atLarge = MallocInUse() - before;
    void* small = std::malloc(40);
    const int64_t atBoth = MallocInUse() - before;
    std::free(large);
    const int64_t peak = duzbench::HeapPeakSinceBase();
    const int64_t held = duzbench::HeldSinceBase();
    const int64_t heldByMalloc = MallocInUse() - before;
    std::free(small);
    EXPECT_GT(atLarge, 300000);
    EXPECT_EQ(peak, atBoth);
    EXPECT_EQ(held, heldByMalloc);
    EXPECT_EQ(held, atBoth - atLarge);
    EXPECT_GE(held, 48);   // 40 usable bytes and 8 of header, to 16
}

}  // namespace

int main(int argc, char** argv) {
    // Runs again with the thread cache off, unless it is already.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables == nullptr || std::strstr(tunables, kNoThreadCache) == nullptr) {
        std::string value = kNoThreadCache;
        if (tunables != nullptr && *tunables != '\0') value = std::string(tunables) + ":" + value;
        setenv("GLIBC_TUNABLES", value.c_str(), 1);
        execv("/proc/self/exe", argv);
        return 127;   // could not run again
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
