/*
 * Forwards the standard allocator to the SDK's allocation hooks and builds reuse pools on it: each
 * pool rounds a request up to a bucket size, writes a small header before the user bytes, and on
 * free links the block into a per-size free list instead of returning it. Bucket pages are made
 * only on the first free that needs them, and every bucket and counter change happens under the
 * pool's own mutex. A process-wide registry owns the pool list and an atomic default pool.
 * KMemoryPoolsInit must run before pools can be created. Default allocation falls back to a
 * bucketless pass-through pool while no default exists.
 */
#include "sdk/base/KMemoryPool.h"

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace duzsdk {

void* KXAllocStd::Alloc(size_t size) { return KMemAlloc(size); }
void* KXAllocStd::Realloc(void* pointer, size_t size) { return KMemRealloc(pointer, size); }
void KXAllocStd::Free(void* pointer) { KMemFree(pointer); }

namespace {

// The list is null before KMemoryPoolsInit and after KMemoryPoolsRelease; defaultPool is atomic so
// KMemoryPoolsGetOrCreateDefault and KMemoryPoolsGetDefault can read it without taking the lock.
struct PoolRegistry {
    std::mutex lock;
    KTypedArray<KMemoryReusePool*>* pools = nullptr;
    std::atomic<KMemoryReusePool*> defaultPool{nullptr};
};

PoolRegistry& Registry()
{
    static PoolRegistry registry;
    return registry;
}

// Serves users of the default pool while no pool list exists. It keeps no
// buckets, so it only writes and reads the block header; it is never
// destroyed so that blocks freed during static destruction still find it.
KMemoryReusePool& PassThroughPool()
{
    // With maxSize 0 the constructor sets no buckets and IsPoolable is always false, so AllocStd
    // always goes to the allocator and FreeStd always gives the block back, whichever pool made
    // it.
    static KMemoryReusePool* pool = new KMemoryReusePool(0, 2, 0, 0);
    return *pool;
}

// Free blocks link to each other through their first bytes; the block start
// comes from the allocator, so memcpy keeps the access free of alignment
// assumptions.
void* ReadLink(const void* block)
{
    void* next = nullptr;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void WriteLink(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

struct BlockHeader {
    uint32_t roundedSize;
    uint8_t pad;
};

// Reads the 4-byte rounded size and, at byte 4, the pad count from the kHeaderSize bytes just
// before the user pointer, as Alloc wrote them.
BlockHeader ReadHeader(const void* user)
{
    const auto* header = static_cast<const uint8_t*>(user) - KMemoryReusePool::kHeaderSize;
    BlockHeader result{};
    std::memcpy(&result.roundedSize, header, sizeof result.roundedSize);
    result.pad = header[4];
    return result;
}

// Must be called with the registry lock held. It returns null when no list exists or when the pool
// or its list entry cannot be allocated; in the last case the pool is deleted again.
KMemoryReusePool* CreatePoolLocked(PoolRegistry& registry, size_t maxSize, int sizeShift,
                                   int alignShift, size_t retainLimit)
{
    if (registry.pools == nullptr) {
        return nullptr;
    }
    auto* pool = new (std::nothrow) KMemoryReusePool(maxSize, sizeShift, alignShift, retainLimit);
    if (pool == nullptr) {
        return nullptr;
    }
    if (registry.pools->Add(pool) < 0) {
        delete pool;
        return nullptr;
    }
    return pool;
}

}  // namespace

KMemoryReusePool::KMemoryReusePool(size_t maxSize, int sizeShift, int alignShift,
                                   size_t retainLimit)
    : mMaxSize(maxSize),
      mSizeShift(std::clamp(sizeShift, 0, kMaxSizeShift)),
      mAlignShift(std::clamp(alignShift, 0, kMaxAlignShift)),
      mRetainLimit(retainLimit)
{
    // Example: maxSize 0x20000 with sizeShift 2 gives a low mask of 3 and 32768 buckets, which is
    // 64 pages of 512 buckets. Only the page table is zeroed here.
    mLowMask = (size_t(1) << mSizeShift) - 1;
    mBucketCount = mMaxSize >> mSizeShift;
    if (mBucketCount > 0) {
        // Without buckets the pool still works; it just pools nothing.
        mPageCount = (mBucketCount + kBucketsPerPage - 1) / kBucketsPerPage;
        mPages = static_cast<void***>(KMemCalloc(mPageCount, sizeof(void**)));
        if (mPages == nullptr) {
            mBucketCount = 0;
            mPageCount = 0;
        }
    }
}

KMemoryReusePool::~KMemoryReusePool()
{
    FreePages();
    KMemoryReusePool* self = this;
    // Clears the default only if it still points at this pool, so a deleted pool is never handed
    // out by KMemoryPoolsGetDefault.
    Registry().defaultPool.compare_exchange_strong(self, nullptr);
}

bool KMemoryReusePool::ComputeRoundedSize(size_t size, size_t* rounded) const
{
    // Header plus the largest pad the alignment may need.
    const size_t slack = (size_t(1) << mAlignShift) + kHeaderSize - 1;
    // The check keeps size + slack + mLowMask from wrapping around before the rounding.
    if (size > SIZE_MAX - slack - mLowMask) {
        return false;
    }
    const size_t total = size + slack;
    // Example with sizeShift 2 and alignShift 0: slack is 1 + 8 - 1 = 8, so a size of 10 gives a
    // total of 18. 18 >> 2 is 4, with a remainder of 2, so the bucket is 5 and the rounded size is
    // 20.
    size_t bucket = total >> mSizeShift;
    if ((total & mLowMask) != 0) {
        ++bucket;
    }
    const size_t result = bucket << mSizeShift;
    // The header keeps the size in 32 bits.
    if (result > UINT32_MAX) {
        return false;
    }
    *rounded = result;
    return true;
}

void** KMemoryReusePool::FindBucket(size_t index) const
{
    // The caller must already know that the index is below mBucketCount and that mPages exists,
    // which IsPoolable guarantees.
    void** page = mPages[index / kBucketsPerPage];
    return page != nullptr ? &page[index % kBucketsPerPage] : nullptr;
}

bool KMemoryReusePool::IsPoolable(size_t rounded) const
{
    // The bucket index is checked as well: with a maxSize that is not a
    // multiple of the step, the last bucket below maxSize would not exist.
    return mPages != nullptr && rounded >= kMinBlockSize && rounded < mMaxSize &&
           (rounded >> mSizeShift) < mBucketCount;
}

void* KMemoryReusePool::Alloc(IXAlloc& allocator, size_t size)
{
    size_t rounded = 0;
    if (!ComputeRoundedSize(size, &rounded)) {
        return nullptr;
    }
    uint8_t* block = nullptr;
    // Only the bucket lookup is locked; a miss calls the allocator outside the lock and then takes
    // the lock again just to count the new block.
    if (IsPoolable(rounded)) {
        std::lock_guard<std::mutex> guard(mLock);
        void** head = FindBucket(rounded >> mSizeShift);
        if (head != nullptr && *head != nullptr) {
            block = static_cast<uint8_t*>(*head);
            *head = ReadLink(block);
            --mPooledBlocks;
        }
    }
    if (block == nullptr) {
        block = static_cast<uint8_t*>(allocator.Alloc(rounded));
        if (block == nullptr) {
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(mLock);
        mBytesHeld += static_cast<int64_t>(rounded);
        ++mBlocksHeld;
    }

    size_t pad = 0;
    // Example with alignShift 4: for a block at an address ending in 4, the user address would end
    // in 0xC, so the pad is 16 - 12 = 4. The header then starts at block + 4 and the user data at
    // block + 12, on a 16-byte boundary.
    if (mAlignShift > 0) {
        const uintptr_t mask = (uintptr_t(1) << mAlignShift) - 1;
        const uintptr_t userAddress = reinterpret_cast<uintptr_t>(block) + kHeaderSize;
        if ((userAddress & mask) != 0) {
            pad = (mask + 1) - (userAddress & mask);
        }
    }
    uint8_t* header = block + pad;
    const auto size32 = static_cast<uint32_t>(rounded);
    std::memcpy(header, &size32, sizeof size32);
    header[4] = static_cast<uint8_t>(pad);
    header[5] = header[6] = header[7] = 0;
    return header + kHeaderSize;
}

void KMemoryReusePool::Free(IXAlloc& allocator, void* user)
{
    if (user == nullptr) {
        return;
    }
    const BlockHeader header = ReadHeader(user);
    uint8_t* block = static_cast<uint8_t*>(user) - kHeaderSize - header.pad;
    const size_t rounded = header.roundedSize;
    // The index is used only when poolable; a rounded size from a pool with another layout is
    // still counted off and handed back.
    const bool poolable = IsPoolable(rounded);
    const size_t index = rounded >> mSizeShift;
    // A missing bucket page is made outside the lock, as blocks are: the
    // allocation hooks may come back to a pool.
    void** freshPage = nullptr;
    bool triedPage = false;
    bool pooled = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            // The freed block is still counted, so with a 2 MiB limit and exactly 2 MiB held the
            // block is kept, and one byte more sends it back.
            const bool retain =
                mRetainLimit == 0 || static_cast<int64_t>(mRetainLimit) >= mBytesHeld;
            void** bucket = nullptr;
            if (poolable && retain) {
                void**& page = mPages[index / kBucketsPerPage];
                if (page == nullptr) {
                    page = freshPage;   // still null when none was made
                    freshPage = nullptr;
                }
                if (page != nullptr) {
                    bucket = &page[index % kBucketsPerPage];
                }
            }
            if (bucket != nullptr) {
                WriteLink(block, *bucket);
                *bucket = block;
                ++mPooledBlocks;
                pooled = true;
                break;
            }
            // After the first pass has tried to make a page, a missing page means the calloc
            // failed, and the block goes back to the allocator.
            if (!poolable || !retain || triedPage) {
                mBytesHeld -= static_cast<int64_t>(rounded);
                --mBlocksHeld;
                break;
            }
        }
        triedPage = true;
        // When this fails the next pass hands the block back.
        freshPage = static_cast<void**>(KMemCalloc(kBucketsPerPage, sizeof(void*)));
    }
    // freshPage is still set when another thread installed the page first or when the second pass
    // found no retention; KMemFree ignores null.
    KMemFree(freshPage);   // another thread made the page first
    if (!pooled) {
        allocator.Free(block);
    }
}

void* KMemoryReusePool::Realloc(IXAlloc& allocator, void* user, size_t newSize)
{
    // The old block is freed only after the new one exists, so a failed Alloc leaves it intact.
    // The copy is capped by the old user size, so growing copies only the old bytes.
    void* fresh = Alloc(allocator, newSize);
    if (fresh == nullptr || user == nullptr) {
        return fresh;
    }
    std::memcpy(fresh, user, std::min(newSize, UsableSize(user)));
    Free(allocator, user);
    return fresh;
}

void KMemoryReusePool::Purge()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mPages == nullptr) {
        return;
    }
    for (size_t p = 0; p < mPageCount; ++p) {
        void** page = mPages[p];
        if (page == nullptr) {
            continue;
        }
        for (size_t slot = 0; slot < kBucketsPerPage; ++slot) {
            // The slot's bucket index times the step is exactly the rounded size of every block in
            // that list.
            const size_t i = p * kBucketsPerPage + slot;
            void* block = page[slot];
            while (block != nullptr) {
                void* next = ReadLink(block);
                KMemFree(block);
                // Only what goes back is subtracted: blocks still in use stay
                // counted, so later frees keep the totals right.
                mBytesHeld -= static_cast<int64_t>(i << mSizeShift);
                --mBlocksHeld;
                block = next;
            }
            page[slot] = nullptr;
        }
    }
    mPooledBlocks = 0;
}

void KMemoryReusePool::FreePages()
{
    // Purge takes and drops the lock itself, so it has to run before this function takes the lock
    // again; std::mutex is not recursive.
    Purge();
    std::lock_guard<std::mutex> guard(mLock);
    for (size_t p = 0; p < mPageCount; ++p) {
        KMemFree(mPages[p]);
    }
    KMemFree(mPages);
    mPages = nullptr;
    mPageCount = 0;
    mBucketCount = 0;
}

void* KMemoryReusePool::AllocStd(size_t size)
{
    KXAllocStd allocator;
    return Alloc(allocator, size);
}

void KMemoryReusePool::FreeStd(void* user)
{
    KXAllocStd allocator;
    Free(allocator, user);
}

size_t KMemoryReusePool::UsableSize(const void* user)
{
    const BlockHeader header = ReadHeader(user);
    // Example: a rounded size of 20 with no pad leaves 20 - 0 - 8 = 12 usable bytes for a request
    // of 10.
    return header.roundedSize - header.pad - kHeaderSize;
}

int64_t KMemoryReusePool::GetBytesHeld() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mBytesHeld;
}

int64_t KMemoryReusePool::GetBlocksHeld() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mBlocksHeld;
}

int64_t KMemoryReusePool::GetPooledBlockCount() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mPooledBlocks;
}

bool KMemoryPoolsInit()
{
    PoolRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.pools != nullptr) {
        return true;
    }
    // A second call finds the list and returns true without making another start-up pool. The
    // start-up pool is added to the list but is not made the default here.
    registry.pools = new (std::nothrow) KTypedArray<KMemoryReusePool*>(16);
    if (registry.pools == nullptr) {
        return false;
    }
    // The start-up pool: 4-byte steps up to 128 KiB, no retention limit.
    CreatePoolLocked(registry, 0x20000, 2, 0, 0);
    return true;
}

KMemoryReusePool* KMemoryPoolsCreate(size_t maxSize, int sizeShift, int alignShift,
                                     size_t retainLimit)
{
    PoolRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return CreatePoolLocked(registry, maxSize, sizeShift, alignShift, retainLimit);
}

void KMemoryPoolsPurgeAll()
{
    PoolRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.pools == nullptr) {
        return;
    }
    for (int i = 0; i < registry.pools->Count(); ++i) {
        (*registry.pools)[i]->Purge();
    }
}

void KMemoryPoolsRelease()
{
    PoolRegistry& registry = Registry();
    KTypedArray<KMemoryReusePool*>* pools = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        pools = registry.pools;
        // The list is detached under the lock and its pools are deleted after the lock is dropped.
        // Creating a default afterwards finds no list and yields null, so default allocation falls
        // back to the pass-through pool.
        registry.pools = nullptr;
    }
    if (pools == nullptr) {
        return;
    }
    // Destroying a pool purges it and, for the default pool, clears the
    // default.
    for (int i = 0; i < pools->Count(); ++i) {
        delete (*pools)[i];
    }
    delete pools;
}

bool KMemoryPoolsIsInitialized()
{
    PoolRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.pools != nullptr;
}

KMemoryReusePool* KMemoryPoolsGetDefault() { return Registry().defaultPool.load(); }

void KMemoryPoolsSetDefault(KMemoryReusePool* pool) { Registry().defaultPool.store(pool); }

KMemoryReusePool* KMemoryPoolsGetOrCreateDefault()
{
    PoolRegistry& registry = Registry();
    KMemoryReusePool* pool = registry.defaultPool.load();
    if (pool != nullptr) {
        return pool;
    }
    // The default is checked again under the lock so that two threads racing here create only one
    // default pool.
    std::lock_guard<std::mutex> guard(registry.lock);
    pool = registry.defaultPool.load();
    if (pool == nullptr) {
        // Same steps as the start-up pool, but freed blocks go back to the
        // allocator once more than 2 MiB are held.
        pool = CreatePoolLocked(registry, 0x20000, 2, 0, 0x200000);
        if (pool != nullptr) {
            registry.defaultPool.store(pool);
        }
    }
    return pool;
}

void* KMemoryPoolsAllocDefault(size_t size)
{
    KMemoryReusePool* pool = KMemoryPoolsGetOrCreateDefault();
    return (pool != nullptr ? *pool : PassThroughPool()).AllocStd(size);
}

void KMemoryPoolsFreeDefault(void* user)
{
    // Freeing never creates a default pool; a block from a pool already destroyed goes through the
    // pass-through pool, which shares the block layout.
    KMemoryReusePool* pool = KMemoryPoolsGetDefault();
    (pool != nullptr ? *pool : PassThroughPool()).FreeStd(user);
}

}  // namespace duzsdk
