/*
 * Tests KMemoryReusePool, which rounds each request plus an 8-byte header up to a step of 1 <<
 * sizeShift and keeps freed blocks in per-size buckets for reuse. A block goes back to its
 * allocator instead of a bucket when it reaches the maximum size, when no bucket fits, when a
 * bucket page cannot be made or while the held bytes are above the retain limit; Purge empties the
 * buckets. Alloc and Free take an IXAlloc on each call, here a counting one, while AllocStd and
 * FreeStd go through the KMem hooks. The last tests cover the process-wide pool list and its
 * default pool, started by KMemoryPoolsInit and torn down by KMemoryPoolsRelease.
 */
#include "sdk/base/KMemoryPool.h"

#include "sdk/base/KMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace duzsdk;

namespace {

// Counts the traffic a pool sends to its allocator and can be told to fail.
class CountingAlloc final : public IXAlloc {
public:
    void* Alloc(size_t size) override
    {
        // failNext refuses exactly one request and then clears itself; the refused call is not
        // counted in allocs.
        if (failNext) {
            failNext = false;
            return nullptr;
        }
        ++allocs;
        return KMemAlloc(size);
    }
    // Resizes are neither counted nor refused.
    void* Realloc(void* pointer, size_t size) override { return KMemRealloc(pointer, size); }
    void Free(void* pointer) override
    {
        ++frees;
        KMemFree(pointer);
    }

    int allocs = 0;
    int frees = 0;
    bool failNext = false;
};

// The pool list and default pool are process-wide; leave them as found.
class PoolListTest : public ::testing::Test {
protected:
    // Released after every test so a pool list or default pool made in one test does not carry
    // into the next.
    void TearDown() override { KMemoryPoolsRelease(); }
};

}  // namespace

TEST(KMemoryReusePoolTest, RoundsRequestsUpWithHeader)
{
    struct Case {
        size_t size;
        int sizeShift;
        size_t usable;  // rounded block size minus the 8-byte header
    };
    // Worked rows: with shift 2, 5 + 8 = 13 rounds to 16, leaving 8 usable; with shift 4, 9 + 8 =
    // 17 rounds to 32, leaving 24; a 0-byte request still takes the 8-byte header.
    const Case cases[] = {
        {0, 2, 0},    {1, 2, 4},    {4, 2, 4},     {5, 2, 8},
        {100, 2, 100}, {101, 2, 104}, {1, 4, 8},   {9, 4, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " shift " << c.sizeShift);
        // Constructor arguments are maximum size, size shift, align shift and retain limit; here
        // there is no padding and no limit.
        KMemoryReusePool pool(0x20000, c.sizeShift, 0, 0);
        void* block = pool.AllocStd(c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(KMemoryReusePool::UsableSize(block), c.usable);
        // Writing every usable byte would trip a memory checker if UsableSize overstated the
        // block.
        std::memset(block, 0xAB, KMemoryReusePool::UsableSize(block));
        pool.FreeStd(block);
    }
}

TEST(KMemoryReusePoolTest, FreedBlockIsReusedForSameBucketOnly)
{
    KMemoryReusePool pool(0x20000, 2, 0, 0);
    CountingAlloc allocator;
    void* first = pool.Alloc(allocator, 1);
    pool.Free(allocator, first);
    EXPECT_EQ(pool.GetPooledBlockCount(), 1);
    // Sizes 1 to 4 all round to a 12-byte block, so each takes the same freed block back.
    for (size_t size = 1; size <= 4; ++size) {
        void* again = pool.Alloc(allocator, size);
        EXPECT_EQ(again, first) << "size " << size;
        pool.Free(allocator, again);
    }
    // Five bytes rounds to 16, a different bucket, so a new block is taken.
    void* larger = pool.Alloc(allocator, 5);
    EXPECT_NE(larger, first);
    pool.Free(allocator, larger);
    // Two allocator calls and no frees: both blocks stay held, 12 + 16 bytes.
    EXPECT_EQ(allocator.allocs, 2);
    EXPECT_EQ(allocator.frees, 0);
    EXPECT_EQ(pool.GetBlocksHeld(), 2);
    EXPECT_EQ(pool.GetBytesHeld(), 12 + 16);
}

TEST(KMemoryReusePoolTest, BlocksReachingMaxSizeGoBackAtOnce)
{
    KMemoryReusePool pool(0x20000, 2, 0, 0);
    CountingAlloc allocator;
    // 0x20000 - 8 bytes of user data make a block of exactly 0x20000.
    for (size_t size : {size_t(0x20000 - 8), size_t(0x20000), size_t(0x30000)}) {
        // Blocks of the maximum size or larger go straight back to the allocator on Free and leave
        // nothing held.
        void* block = pool.Alloc(allocator, size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pool.GetBlocksHeld(), 1);
        pool.Free(allocator, block);
        EXPECT_EQ(pool.GetBlocksHeld(), 0);
        EXPECT_EQ(pool.GetBytesHeld(), 0);
        EXPECT_EQ(pool.GetPooledBlockCount(), 0);
    }
    EXPECT_EQ(allocator.frees, 3);
    // One step below is still pooled.
    void* block = pool.Alloc(allocator, 0x20000 - 12);
    pool.Free(allocator, block);
    EXPECT_EQ(pool.GetPooledBlockCount(), 1);
}

TEST(KMemoryReusePoolTest, MaxSizeBetweenStepsNeverIndexesPastBuckets)
{
    // 14 >> 2 gives three buckets (0..2); a 12-byte block would be bucket 3.
    KMemoryReusePool pool(14, 2, 0, 0);
    CountingAlloc allocator;
    void* block = pool.Alloc(allocator, 1);
    pool.Free(allocator, block);
    // The block went back to the allocator because no bucket fits it.
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_EQ(pool.GetPooledBlockCount(), 0);
}

TEST(KMemoryReusePoolTest, BucketsOnEveryPageKeepAndPurgeTheirBlocks)
{
    // Buckets are made a page at a time: blocks on either side of a page
    // edge, in the first and in the last bucket, each come back from their
    // own bucket and a purge finds them all.
    struct Case {
        size_t maxSize;
        int sizeShift;
    };
    // The bucket counts vary: 0x20000 >> 2 is 32768, >> 4 is 8192, 4108 >> 2 is 1027 and 0x400 >>
    // 3 is 128.
    const Case cases[] = {{0x20000, 2}, {0x20000, 4}, {0x1000 + 12, 2}, {0x400, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.maxSize << " shift " << c.sizeShift);
        KMemoryReusePool pool(c.maxSize, c.sizeShift, 0, 0);
        CountingAlloc allocator;
        const size_t step = size_t(1) << c.sizeShift;
        const size_t buckets = c.maxSize >> c.sizeShift;
        std::vector<size_t> sizes;
        // The filter drops buckets too small for a minimum block or at or past the maximum; for
        // bucket 512 with shift 2 the block is 2048 bytes and the request 2040.
        for (size_t bucket : {size_t(4), size_t(511), size_t(512), size_t(513), buckets - 1}) {
            // The user size whose rounded block lands exactly in this bucket.
            if (bucket * step >= KMemoryReusePool::kMinBlockSize + step && bucket < buckets &&
                bucket * step < c.maxSize)
                sizes.push_back(bucket * step - KMemoryReusePool::kHeaderSize);
        }
        std::vector<void*> blocks;
        for (size_t size : sizes) blocks.push_back(pool.Alloc(allocator, size));
        for (void* block : blocks) pool.Free(allocator, block);
        // Every freed block went to a bucket.
        EXPECT_EQ(pool.GetPooledBlockCount(), static_cast<int64_t>(sizes.size()));
        for (size_t i = 0; i < sizes.size(); ++i) {
            void* again = pool.Alloc(allocator, sizes[i]);
            // Each size gets back its own block, so neighbouring buckets never swap blocks.
            EXPECT_EQ(again, blocks[i]) << "size " << sizes[i];
            pool.Free(allocator, again);
        }
        EXPECT_EQ(allocator.allocs, static_cast<int>(sizes.size()));
        EXPECT_EQ(allocator.frees, 0);
        pool.Purge();
        EXPECT_EQ(pool.GetPooledBlockCount(), 0);
        EXPECT_EQ(pool.GetBlocksHeld(), 0);
        EXPECT_EQ(pool.GetBytesHeld(), 0);
        // Emptied pages take blocks again.
        void* block = pool.Alloc(allocator, sizes.front());
        pool.Free(allocator, block);
        EXPECT_EQ(pool.GetPooledBlockCount(), 1);
    }
}

namespace {
// Refuses every calloc, so the pool cannot make a bucket page.
void* FailingCalloc(size_t, size_t) { return nullptr; }
}  // namespace

TEST(KMemoryReusePoolTest, BlockGoesBackWhenNoBucketPageCanBeMade)
{
    KMemoryReusePool pool(0x20000, 2, 0, 0);
    CountingAlloc allocator;
    void* block = pool.Alloc(allocator, 100);
    const KMemHooks saved = KMemGetHooks();
    KMemHooks hooks = saved;
    hooks.calloc = FailingCalloc;
    KMemSetHooks(hooks);
    // Free still succeeds: with no page to hold it, the block goes to the allocator and leaves the
    // totals.
    pool.Free(allocator, block);
    // Restored at once so later allocations in the process use the normal hooks.
    KMemSetHooks(saved);
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_EQ(pool.GetPooledBlockCount(), 0);
    EXPECT_EQ(pool.GetBlocksHeld(), 0);
    EXPECT_EQ(pool.GetBytesHeld(), 0);
}

TEST(KMemoryReusePoolTest, RetainLimitSendsBlocksBackWhileAboveIt)
{
    KMemoryReusePool pool(0x20000, 2, 0, 100);
    CountingAlloc allocator;
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) {
        blocks.push_back(pool.Alloc(allocator, 24));  // 32-byte blocks
    }
    // Ten 32-byte blocks make 320 held bytes.
    EXPECT_EQ(pool.GetBytesHeld(), 320);
    // Each free while more than 100 bytes are held returns the block: after 7 such frees 320 - 224
    // = 96, so the last three are pooled.
    for (void* block : blocks) {
        pool.Free(allocator, block);
    }
    // Given back while more than 100 bytes are held: 320 down to 96.
    EXPECT_EQ(allocator.frees, 7);
    EXPECT_EQ(pool.GetPooledBlockCount(), 3);
    EXPECT_EQ(pool.GetBytesHeld(), 96);
}

TEST(KMemoryReusePoolTest, AlignsUserDataAndKeepsPadThroughReuse)
{
    // Shifts 3 to 8 ask for 8- to 256-byte alignment.
    for (int alignShift : {3, 4, 6, 8}) {
        SCOPED_TRACE(alignShift);
        KMemoryReusePool pool(0x20000, 2, alignShift, 0);
        std::vector<void*> blocks;
        for (size_t size = 0; size < 80; size += 7) {
            void* block = pool.AllocStd(size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (uintptr_t(1) << alignShift), 0u);
            EXPECT_GE(KMemoryReusePool::UsableSize(block), size);
            std::memset(block, 0x5A, KMemoryReusePool::UsableSize(block));
            blocks.push_back(block);
        }
        for (void* block : blocks) {
            pool.FreeStd(block);
        }
        // The second round reuses pooled blocks, which must keep the same alignment.
        for (size_t size = 0; size < 80; size += 7) {
            void* block = pool.AllocStd(size);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (uintptr_t(1) << alignShift), 0u);
            std::memset(block, 0xA5, KMemoryReusePool::UsableSize(block));
            pool.FreeStd(block);
        }
    }
}

TEST(KMemoryReusePoolTest, UnrepresentableSizesAndAllocatorFailureGiveNull)
{
    KMemoryReusePool pool(0x20000, 2, 4, 0);
    CountingAlloc allocator;
    // Each of these sizes is refused before the allocator is ever called.
    for (size_t size : {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX - 20, size_t(UINT32_MAX)}) {
        EXPECT_EQ(pool.Alloc(allocator, size), nullptr) << size;
    }
    EXPECT_EQ(allocator.allocs, 0);

    allocator.failNext = true;
    EXPECT_EQ(pool.Alloc(allocator, 16), nullptr);
    EXPECT_EQ(pool.GetBlocksHeld(), 0);
    EXPECT_EQ(pool.GetBytesHeld(), 0);
    // Freeing null calls nothing.
    pool.Free(allocator, nullptr);
    EXPECT_EQ(allocator.frees, 0);
}

TEST(KMemoryReusePoolTest, ReallocCopiesWhatBothBlocksHold)
{
    KMemoryReusePool pool(0x20000, 2, 0, 0);
    CountingAlloc allocator;
    // Realloc of null acts as a plain allocation.
    auto* bytes = static_cast<uint8_t*>(pool.Realloc(allocator, nullptr, 20));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 20; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    // Growing from 20 to 200 bytes moves to a larger block and keeps the first 20 bytes.
    auto* grown = static_cast<uint8_t*>(pool.Realloc(allocator, bytes, 200));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(grown[i], i + 1);
    }
    auto* shrunk = static_cast<uint8_t*>(pool.Realloc(allocator, grown, 5));
    ASSERT_NE(shrunk, nullptr);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(shrunk[i], i + 1);
    }
    // A failed reallocation leaves the old block alive and intact.
    allocator.failNext = true;
    EXPECT_EQ(pool.Realloc(allocator, shrunk, 4000), nullptr);
    EXPECT_EQ(shrunk[4], 5);
    pool.Free(allocator, shrunk);
}

namespace {
std::atomic<int> gHookFrees{0};
void CountingFree(void* pointer)
{
    ++gHookFrees;
    std::free(pointer);
}
}  // namespace

TEST(KMemoryReusePoolTest, PurgeReturnsPooledBlocksAndKeepsBlocksInUseCounted)
{
    const KMemHooks saved = KMemGetHooks();
    KMemHooks hooks = saved;
    hooks.free = CountingFree;
    KMemSetHooks(hooks);
    {
        KMemoryReusePool pool(0x20000, 2, 0, 0);
        void* kept = pool.AllocStd(8);  // 16-byte block
        void* a = pool.AllocStd(1);     // 12-byte blocks
        void* b = pool.AllocStd(1);
        pool.FreeStd(a);
        pool.FreeStd(b);
        // Reset so that only the frees made by Purge are counted.
        gHookFrees = 0;
        pool.Purge();
        // The two pooled 12-byte blocks go back; the block in use stays counted at 16 bytes.
        EXPECT_EQ(gHookFrees, 2);
        EXPECT_EQ(pool.GetPooledBlockCount(), 0);
        EXPECT_EQ(pool.GetBlocksHeld(), 1);
        EXPECT_EQ(pool.GetBytesHeld(), 16);
        pool.FreeStd(kept);
    }
    KMemSetHooks(saved);
}

TEST(KMemoryReusePoolTest, HeldTotalsStayExactThroughPurgesWithBlocksInUse)
{
    // The retain limit is judged against the held bytes, so they must count
    // exactly what the allocator has out: blocks in use plus pooled blocks,
    // whatever purges happened in between. Zeroing them on a purge would let a
    // pool keep more than its limit and drive the totals below zero.
    const int64_t blockBytes = 16;   // an 8-byte request
    // A limit of four 16-byte blocks, 64 bytes.
    KMemoryReusePool pool(0x20000, 2, 0, 4 * blockBytes);
    // A fixed seed makes the sequence of steps repeatable.
    std::mt19937 random(7);
    std::vector<void*> live;
    for (int step = 0; step < 2000; ++step) {
        // Half the steps allocate, four in ten free and one in ten purges; an empty list always
        // allocates.
        const unsigned pick = random() % 10;
        if (pick < 5 || live.empty()) {
            live.push_back(pool.AllocStd(8));
        } else if (pick < 9) {
            const size_t at = random() % live.size();
            pool.FreeStd(live[at]);
            // Swap with the last entry and pop, so removal needs no shifting.
            live[at] = live.back();
            live.pop_back();
        } else {
            pool.Purge();
            ASSERT_EQ(pool.GetPooledBlockCount(), 0);
        }
        const int64_t held = static_cast<int64_t>(live.size()) + pool.GetPooledBlockCount();
        ASSERT_EQ(pool.GetBlocksHeld(), held) << "step " << step;
        ASSERT_EQ(pool.GetBytesHeld(), held * blockBytes) << "step " << step;
        // A block goes to a bucket only while the pool holds no more than its
        // limit, so the pooled bytes never pass it by more than one block.
        ASSERT_LE(pool.GetPooledBlockCount() * blockBytes, 4 * blockBytes + blockBytes);
    }
    for (void* block : live) pool.FreeStd(block);
    pool.Purge();
    EXPECT_EQ(pool.GetBlocksHeld(), 0);
    EXPECT_EQ(pool.GetBytesHeld(), 0);
}

TEST(KMemoryReusePoolTest, ConcurrentUseNeverHandsOutABlockTwice)
{
    KMemoryReusePool pool(0x20000, 2, 0, 0);
    std::mutex liveLock;
    std::set<void*> live;
    std::atomic<int> duplicates{0};
    std::atomic<int> corrupted{0};

    auto worker = [&](uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<std::pair<uint32_t*, uint32_t>> mine;
        for (uint32_t step = 0; step < 4000; ++step) {
            // Allocates while fewer than 32 blocks are held, about two times in three; otherwise
            // frees a random block.
            if (mine.size() < 32 && (mine.empty() || random() % 3 != 0)) {
                // One to 24 words, 4 to 96 bytes, spread over several buckets.
                const size_t words = 1 + random() % 24;
                auto* block = static_cast<uint32_t*>(pool.AllocStd(words * 4));
                ASSERT_NE(block, nullptr);
                {
                    std::lock_guard<std::mutex> guard(liveLock);
                    if (!live.insert(block).second) {
                        ++duplicates;
                    }
                }
                // Stamp the whole user area; another owner would overwrite it.
                const uint32_t stamp = (seed << 16) ^ step;
                const size_t usable = KMemoryReusePool::UsableSize(block) / 4;
                for (size_t i = 0; i < usable; ++i) {
                    block[i] = stamp;
                }
                mine.emplace_back(block, stamp);
            } else {
                const size_t index = random() % mine.size();
                auto [block, stamp] = mine[index];
                mine[index] = mine.back();
                mine.pop_back();
                const size_t usable = KMemoryReusePool::UsableSize(block) / 4;
                for (size_t i = 0; i < usable; ++i) {
                    // Stops at the first mismatch so each block counts once.
                    if (block[i] != stamp) {
                        ++corrupted;
                        break;
                    }
                }
                {
                    std::lock_guard<std::mutex> guard(liveLock);
                    // Erased before FreeStd, so a thread that gets the same block next is not
                    // counted as a duplicate.
                    live.erase(block);
                }
                pool.FreeStd(block);
            }
        }
        for (auto [block, stamp] : mine) {
            {
                std::lock_guard<std::mutex> guard(liveLock);
                live.erase(block);
            }
            pool.FreeStd(block);
        }
    };

    std::vector<std::thread> threads;
    for (uint32_t t = 1; t <= 6; ++t) {
        // Seeds 1 to 6 give every thread its own sequence and its own stamps.
        threads.emplace_back(worker, t);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(corrupted, 0);
    EXPECT_TRUE(live.empty());
    // With every block freed and no retain limit, all held blocks are pooled ones.
    EXPECT_EQ(pool.GetPooledBlockCount(), pool.GetBlocksHeld());
}

TEST_F(PoolListTest, CreateNeedsTheListAndReleaseDestroysEveryPool)
{
    // Starts from the released state whatever earlier tests left behind.
    KMemoryPoolsRelease();
    EXPECT_FALSE(KMemoryPoolsIsInitialized());
    // Before Init, neither a pool nor the default pool can be made.
    EXPECT_EQ(KMemoryPoolsCreate(0x20000, 2, 0, 0), nullptr);
    EXPECT_EQ(KMemoryPoolsGetOrCreateDefault(), nullptr);

    ASSERT_TRUE(KMemoryPoolsInit());
    EXPECT_TRUE(KMemoryPoolsInit());  // a second start-up keeps the list
    KMemoryReusePool* pool = KMemoryPoolsCreate(0x1000, 3, 0, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetMaxSize(), 0x1000u);
    EXPECT_EQ(pool->GetSizeShift(), 3);

    void* block = pool->AllocStd(10);
    pool->FreeStd(block);
    EXPECT_EQ(pool->GetPooledBlockCount(), 1);
    // PurgeAll reaches pools made through the list.
    KMemoryPoolsPurgeAll();
    EXPECT_EQ(pool->GetPooledBlockCount(), 0);

    KMemoryPoolsRelease();
    EXPECT_FALSE(KMemoryPoolsIsInitialized());
    EXPECT_EQ(KMemoryPoolsCreate(0x20000, 2, 0, 0), nullptr);
}

TEST_F(PoolListTest, DefaultPoolIsMadeOnDemandAndForgottenWhenDestroyed)
{
    ASSERT_TRUE(KMemoryPoolsInit());
    // Init alone does not make the default pool.
    EXPECT_EQ(KMemoryPoolsGetDefault(), nullptr);
    KMemoryReusePool* pool = KMemoryPoolsGetOrCreateDefault();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(KMemoryPoolsGetDefault(), pool);
    EXPECT_EQ(KMemoryPoolsGetOrCreateDefault(), pool);
    // Default pool parameters: maximum 0x20000, shift 2, no alignment, 0x200000-byte retain limit.
    EXPECT_EQ(pool->GetMaxSize(), 0x20000u);
    EXPECT_EQ(pool->GetSizeShift(), 2);
    EXPECT_EQ(pool->GetAlignShift(), 0);
    EXPECT_EQ(pool->GetRetainLimit(), 0x200000u);

    KMemoryPoolsRelease();
    EXPECT_EQ(KMemoryPoolsGetDefault(), nullptr);
}

TEST_F(PoolListTest, DefaultBlocksOutliveStartUpAndShutdown)
{
    KMemoryPoolsRelease();
    // Taken before start-up, freed while the default pool exists, and the
    // other way round: the block layout is the same either way.
    void* early = KMemoryPoolsAllocDefault(40);
    ASSERT_NE(early, nullptr);
    std::memset(early, 1, 40);
    ASSERT_TRUE(KMemoryPoolsInit());
    void* during = KMemoryPoolsAllocDefault(40);
    ASSERT_NE(during, nullptr);
    EXPECT_NE(KMemoryPoolsGetDefault(), nullptr);
    // A block taken before start-up is freed while the default pool exists.
    KMemoryPoolsFreeDefault(early);
    KMemoryPoolsRelease();
    // A block taken while the pool existed stays writable after Release and is freed afterwards.
    std::memset(during, 2, 40);
    KMemoryPoolsFreeDefault(during);
    KMemoryPoolsFreeDefault(nullptr);
}
