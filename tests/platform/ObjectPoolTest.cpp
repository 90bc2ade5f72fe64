#include "platform/ObjectPool.h"
#include "platform/ObjectPoolGivenBack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace duzplatform;

namespace {

bool Aligned16(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % 16 == 0; }

}  // namespace

TEST(ObjectPool, BlocksAreAlignedSeparateAndCounted)
{
    const ObjectPoolFigures before = ObjectPoolStatus();
    struct Case {
        std::size_t size;
        std::size_t counted;   // the size class the pool charges
    };
    const Case cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {280, 288}, {656, 656}, {1024, 1024}, {1025, 0}, {5000, 0}};
    std::vector<void*> blocks;
    int64_t charged = 0;
    int64_t pooled = 0;
    for (const Case& c : cases) {
        void* block = ObjectPoolAllocate(c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(Aligned16(block)) << c.size;
        std::memset(block, 0xA5, c.size);   // every byte is the caller's
        blocks.push_back(block);
        charged += static_cast<int64_t>(c.counted);
        pooled += c.counted != 0 ? 1 : 0;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t j = i + 1; j < blocks.size(); ++j) EXPECT_NE(blocks[i], blocks[j]);
    const ObjectPoolFigures held = ObjectPoolStatus();
    if (ObjectPoolActive()) {
        EXPECT_EQ(held.bytesInUse - before.bytesInUse, charged);
        EXPECT_EQ(held.allocations - before.allocations, pooled);
        EXPECT_GE(held.bytesMapped, held.bytesInUse);
        EXPECT_GE(held.peakInUse, held.bytesInUse);
    } else {
        EXPECT_EQ(held.bytesInUse, 0);
        EXPECT_EQ(held.bytesMapped, 0);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) ObjectPoolFree(blocks[i], cases[i].size);
    EXPECT_EQ(ObjectPoolStatus().bytesInUse, before.bytesInUse);
    ObjectPoolFree(nullptr, 16);   // as delete of null: nothing
}

namespace {

constexpr int64_t kRegion = int64_t{2} << 20;

std::vector<void*> Fill(int count, std::size_t size) {
    std::vector<void*> blocks(static_cast<std::size_t>(count));
    for (void*& block : blocks) block = ObjectPoolAllocate(size);
    return blocks;
}

void Release(std::vector<void*>& blocks, std::size_t size) {
    for (void* block : blocks) ObjectPoolFree(block, size);
    blocks.clear();
}

}  // namespace

// Seen from what the pool maps: the blocks of a class, given back, serve
// that class again without a new region; a region with nothing in use left
// serves any class.
TEST(ObjectPool, FreedBlocksServeTheirClassAndEmptyRegionsAnyClass)
{
    if (!ObjectPoolActive()) GTEST_SKIP() << "plain operator new under the sanitizers";
    ObjectPoolTrim();
    // More than a region holds, so that blocks not reused would need more.
    constexpr int kBlocks = 40000;   // of the 112-byte class: 4.5 MB
    std::vector<void*> blocks = Fill(kBlocks, 100);
    Release(blocks, 100);
    const ObjectPoolFigures freed = ObjectPoolStatus();
    EXPECT_GE(freed.bytesIdle, 2 * kRegion);
    blocks = Fill(kBlocks, 105);   // the same class
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, freed.bytesMapped);
    Release(blocks, 105);
    // As many bytes in another class: the empty regions take them.
    blocks = Fill(kBlocks / 2, 220);
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, freed.bytesMapped);
    Release(blocks, 220);
    ObjectPoolTrim();
}

TEST(ObjectPool, TrimUnmapsOnlyRegionsWithNothingInUse)
{
    if (!ObjectPoolActive()) GTEST_SKIP() << "plain operator new under the sanitizers";
    ObjectPoolTrim();
    const int64_t mappedBefore = ObjectPoolStatus().bytesMapped;
    EXPECT_EQ(ObjectPoolStatus().bytesIdle, 0);
    // Enough 1 KiB blocks for several 2 MiB regions.
    std::vector<void*> blocks = Fill(6000, 1024);
    const int64_t mappedFull = ObjectPoolStatus().bytesMapped;
    EXPECT_GE(mappedFull - mappedBefore, 3 * kRegion);
    // One block kept holds its region; the rest go.
    void* kept = blocks.front();
    std::memset(kept, 0x5A, 1024);
    for (std::size_t i = 1; i < blocks.size(); ++i) ObjectPoolFree(blocks[i], 1024);
    ObjectPoolTrim();
    const ObjectPoolFigures trimmed = ObjectPoolStatus();
    EXPECT_LE(trimmed.bytesMapped, mappedBefore + kRegion);
    EXPECT_EQ(trimmed.bytesIdle, 0);
    EXPECT_EQ(static_cast<unsigned char*>(kept)[1023], 0x5A);   // the kept block is untouched
    // The kept region's free blocks still serve their class.
    std::vector<void*> beside = Fill(100, 1024);
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, trimmed.bytesMapped);
    Release(beside, 1024);
    // Blocks of the unmapped regions are never handed out again.
    std::vector<void*> fresh = Fill(6000, 1024);
    for (void* block : fresh) std::memset(block, 0, 1024);
    EXPECT_EQ(static_cast<unsigned char*>(kept)[1023], 0x5A);
    Release(fresh, 1024);
    ObjectPoolFree(kept, 1024);
    ObjectPoolTrim();
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, mappedBefore);
}

// A scene destroyed leaves most of the pool empty: it goes back to the
// system without a trim, but for a few regions kept for what comes next.
TEST(ObjectPool, MostlyEmptyPoolGivesRegionsBackByItself)
{
    if (!ObjectPoolActive()) GTEST_SKIP() << "plain operator new under the sanitizers";
    ObjectPoolTrim();
    const int64_t mappedBefore = ObjectPoolStatus().bytesMapped;
    constexpr int kRegions = 40;
    std::vector<void*> blocks = Fill(kRegions * 2040, 1024);
    const int64_t grown = ObjectPoolStatus().bytesMapped - mappedBefore;
    EXPECT_GE(grown, (kRegions - 1) * kRegion);
    Release(blocks, 1024);
    const ObjectPoolFigures left = ObjectPoolStatus();
    EXPECT_LE(left.bytesMapped - mappedBefore, grown / 2);
    EXPECT_EQ(left.bytesMapped - left.bytesIdle, mappedBefore);
    // What is kept serves new blocks at once.
    blocks = Fill(2040, 1024);
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, left.bytesMapped);
    Release(blocks, 1024);
    ObjectPoolTrim();
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, mappedBefore);
}

TEST(ObjectPool, ThreadsShareThePoolSafely)
{
    const int64_t before = ObjectPoolStatus().bytesInUse;
    constexpr int kThreads = 4;
    constexpr int kBlocks = 20000;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<unsigned char*> mine;
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kBlocks; ++i) {
                    auto* block = static_cast<unsigned char*>(ObjectPoolAllocate(48));
                    std::memset(block, t + 1, 48);
                    mine.push_back(block);
                }
                for (unsigned char* block : mine)
                    if (block[0] != t + 1 || block[47] != t + 1) ++failures[t];
                for (unsigned char* block : mine) ObjectPoolFree(block, 48);
                mine.clear();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(ObjectPoolStatus().bytesInUse, before);
}

// The pool leaves its lock out while the process has one thread. A block
// taken then, a thread started after it, and both threads taking and
// giving back blocks at once: the lock is taken again from the moment a
// second thread exists, on the first thread too.
TEST(ObjectPool, AThreadStartedLaterSharesThePoolWithTheFirst)
{
    const int64_t before = ObjectPoolStatus().bytesInUse;
    auto* early = static_cast<unsigned char*>(ObjectPoolAllocate(64));
    std::memset(early, 0x3C, 64);
    constexpr int kBlocks = 20000;
    auto churn = [](unsigned char mark) {
        int failures = 0;
        std::vector<unsigned char*> mine;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kBlocks; ++i) {
                auto* block = static_cast<unsigned char*>(ObjectPoolAllocate(64));
                std::memset(block, mark, 64);
                mine.push_back(block);
            }
            for (unsigned char* block : mine) failures += block[0] != mark || block[63] != mark;
            for (unsigned char* block : mine) ObjectPoolFree(block, 64);
            mine.clear();
        }
        return failures;
    };
    int laterFailures = 0;
    std::thread later([&] { laterFailures = churn(2); });
    const int firstFailures = churn(1);
    later.join();
    EXPECT_EQ(firstFailures, 0);
    EXPECT_EQ(laterFailures, 0);
    EXPECT_EQ(early[0], 0x3C);
    EXPECT_EQ(early[63], 0x3C);
    ObjectPoolFree(early, 64);
    EXPECT_EQ(ObjectPoolStatus().bytesInUse, before);
}

namespace {

std::uintptr_t RegionOf(const void* block) { return reinterpret_cast<std::uintptr_t>(block) / kRegion; }

std::vector<unsigned char*> FillMarked(int count, std::size_t size, unsigned char mark) {
    std::vector<unsigned char*> blocks(static_cast<std::size_t>(count));
    for (unsigned char*& block : blocks) {
        block = static_cast<unsigned char*>(ObjectPoolAllocate(size));
        std::memset(block, mark, size);
    }
    return blocks;
}

int Spoilt(const std::vector<unsigned char*>& blocks, std::size_t size, unsigned char mark) {
    int spoilt = 0;
    for (const unsigned char* block : blocks) spoilt += block[0] != mark || block[size - 1] != mark;
    return spoilt;
}

}  // namespace

// Threads take their blocks from regions of their own, so that they never
// wait for each other. A block freed on another thread than its maker's
// goes back to the maker's regions, while the maker takes and frees blocks
// of its own at the same time, and after the maker has ended; a thread
// started later serves itself from what an ended thread left.
TEST(ObjectPool, BlocksGoBackFromAnyThreadToTheirMakersRegions)
{
    const int64_t before = ObjectPoolStatus().bytesInUse;
    constexpr int kBlocks = 20000;
    std::vector<unsigned char*> handed;
    std::vector<unsigned char*> kept;
    std::atomic<int> stage{0};
    int makerSpoilt = 0;
    std::thread maker([&] {
        handed = FillMarked(kBlocks, 80, 0x11);
        kept = FillMarked(100, 48, 0x22);
        stage.store(1);
        // Its own blocks come and go while the other thread frees those it
        // was handed.
        while (stage.load() < 2) {
            std::vector<unsigned char*> churn = FillMarked(1000, 80, 0x33);
            makerSpoilt += Spoilt(churn, 80, 0x33);
            for (unsigned char* block : churn) ObjectPoolFree(block, 80);
        }
    });
    while (stage.load() < 1) std::this_thread::yield();
    const std::vector<unsigned char*> mine = FillMarked(kBlocks, 80, 0x44);
    if (ObjectPoolActive()) {
        std::set<std::uintptr_t> theirs;
        for (const unsigned char* block : handed) theirs.insert(RegionOf(block));
        int shared = 0;
        for (const unsigned char* block : mine) shared += theirs.count(RegionOf(block)) != 0;
        EXPECT_EQ(shared, 0) << "blocks of two threads in one region";
    }
    EXPECT_EQ(Spoilt(handed, 80, 0x11), 0);
    for (unsigned char* block : handed) ObjectPoolFree(block, 80);
    stage.store(2);
    maker.join();
    EXPECT_EQ(makerSpoilt, 0);
    // The maker has ended: its blocks still go back.
    EXPECT_EQ(Spoilt(kept, 48, 0x22), 0);
    for (unsigned char* block : kept) ObjectPoolFree(block, 48);
    for (unsigned char* block : mine) ObjectPoolFree(block, 80);
    EXPECT_EQ(ObjectPoolStatus().bytesInUse, before);
    int laterSpoilt = -1;
    std::thread later([&] {
        std::vector<unsigned char*> blocks = FillMarked(kBlocks, 80, 0x55);
        laterSpoilt = Spoilt(blocks, 80, 0x55);
        for (unsigned char* block : blocks) ObjectPoolFree(block, 80);
    });
    later.join();
    EXPECT_EQ(laterSpoilt, 0);
    EXPECT_EQ(ObjectPoolStatus().bytesInUse, before);
}

// A manager's end trims the empty regions of its own thread and those of
// threads that ended, never those of another thread that runs, which would
// map and touch them afresh for its next objects.
TEST(ObjectPool, ATrimOfOneThreadLeavesTheRegionsOfOthersThatRun)
{
    if (!ObjectPoolActive()) GTEST_SKIP() << "plain operator new under AddressSanitizer";
    ObjectPoolTrim();
    const int64_t mappedBefore = ObjectPoolStatus().bytesMapped;
    constexpr int kRegionsOfBlocks = 4 * 2040;   // 1 KiB blocks for four regions
    std::atomic<int> stage{0};
    std::thread other([&] {
        std::vector<void*> blocks = Fill(kRegionsOfBlocks, 1024);
        Release(blocks, 1024);
        stage.store(1);
        while (stage.load() < 2) std::this_thread::yield();
    });
    while (stage.load() < 1) std::this_thread::yield();
    const int64_t othersIdle = ObjectPoolStatus().bytesIdle;
    EXPECT_GE(othersIdle, 4 * kRegion);
    std::vector<void*> mine = Fill(kRegionsOfBlocks, 1024);
    Release(mine, 1024);
    ObjectPoolTrimThread();
    EXPECT_EQ(ObjectPoolStatus().bytesIdle, othersIdle);
    stage.store(2);
    other.join();
    // The other thread has ended: its regions are no thread's.
    ObjectPoolTrimThread();
    EXPECT_EQ(ObjectPoolStatus().bytesIdle, 0);
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, mappedBefore);
}

// A thread that ends leaves no empty regions mapped but for a few kept for
// the next thread; those still in use stay until their blocks are freed,
// from any thread, and then go back at once, no thread being there to
// carve from them.
TEST(ObjectPool, RegionsOfAThreadThatEndedGoBackOnceTheyHoldNothing)
{
    if (!ObjectPoolActive()) GTEST_SKIP() << "plain operator new under AddressSanitizer";
    ObjectPoolTrim();
    const int64_t mappedBefore = ObjectPoolStatus().bytesMapped;
    constexpr int kRegionsOfBlocks = 6 * 2040;   // 1 KiB blocks for six regions
    std::vector<void*> kept;
    std::thread([&] {
        std::vector<void*> freed = Fill(kRegionsOfBlocks, 1024);
        kept = Fill(kRegionsOfBlocks, 1024);
        Release(freed, 1024);
    }).join();
    const ObjectPoolFigures ended = ObjectPoolStatus();
    EXPECT_GE(ended.bytesMapped - mappedBefore, 6 * kRegion);   // the regions in use
    EXPECT_LE(ended.bytesIdle, 4 * kRegion);
    Release(kept, 1024);
    const ObjectPoolFigures freed = ObjectPoolStatus();
    EXPECT_LE(freed.bytesMapped - mappedBefore, 4 * kRegion);
    EXPECT_EQ(freed.bytesIdle, ended.bytesIdle);
    ObjectPoolTrim();
}

// Work that frees blocks of another thread's regions, as the destroy of a
// manager filled on a worker thread, gives back the regions it emptied and
// no other: the worker's own idle regions stay to serve its next objects.
TEST(ObjectPool, WorkGivesBackTheRegionsItsFreesEmptiedWhoseverTheyAre)
{
    if (!ObjectPoolActive()) GTEST_SKIP() << "plain operator new under AddressSanitizer";
    ObjectPoolTrim();
    const int64_t mappedBefore = ObjectPoolStatus().bytesMapped;
    constexpr int kRegionsOfBlocks = 4 * 2040;
    std::vector<void*> handed;
    std::atomic<int> stage{0};
    std::thread worker([&] {
        std::vector<void*> own = Fill(kRegionsOfBlocks, 1024);
        handed = Fill(kRegionsOfBlocks, 1024);
        Release(own, 1024);
        stage.store(1);
        while (stage.load() < 2) std::this_thread::yield();
    });
    while (stage.load() < 1) std::this_thread::yield();
    const ObjectPoolFigures full = ObjectPoolStatus();
    EXPECT_GE(full.bytesIdle, 3 * kRegion);   // the worker's own
    int64_t givenBytes = 0;
    {
        ObjectPoolGivenBack givenBack;
        Release(handed, 1024);
        givenBytes = givenBack.Bytes();
        EXPECT_GE(ObjectPoolStatus().bytesIdle, full.bytesIdle + 3 * kRegion);
        givenBack.ReleaseEmptied();
    }
    const ObjectPoolFigures after = ObjectPoolStatus();
    EXPECT_EQ(givenBytes, int64_t{kRegionsOfBlocks} * 1024);
    EXPECT_EQ(after.bytesIdle, full.bytesIdle);
    EXPECT_LE(after.bytesMapped, full.bytesMapped - 3 * kRegion);
    // Another thread's frees weigh nothing in this thread's work.
    ObjectPoolGivenBack idle;
    std::thread([] {
        std::vector<void*> beside = Fill(100, 1024);
        Release(beside, 1024);
    }).join();
    EXPECT_EQ(idle.Bytes(), 0);
    stage.store(2);
    worker.join();
    ObjectPoolTrim();
    EXPECT_EQ(ObjectPoolStatus().bytesMapped, mappedBefore);
}

namespace {

// A block a thread made, freed by a static destructor at the process's exit,
// long after the thread ended.
struct FreedAtExit {
    void* block = nullptr;
    ~FreedAtExit() {
        if (block != nullptr && static_cast<unsigned char*>(block)[63] == 0x66) ObjectPoolFree(block, 64);
    }
};

}  // namespace

TEST(ObjectPool, ABlockOfAnEndedThreadIsFreedAtStaticDestruction)
{
    EXPECT_EXIT(
        {
            static FreedAtExit freedAtExit;
            std::thread([] {
                freedAtExit.block = ObjectPoolAllocate(64);
                std::memset(freedAtExit.block, 0x66, 64);
            }).join();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
