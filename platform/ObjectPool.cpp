#include "platform/ObjectPool.h"

#include <pthread.h>
#include <sys/mman.h>

#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUZ_OBJECT_POOL_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DUZ_OBJECT_POOL_PLAIN 1
#endif
#endif
#ifndef DUZ_OBJECT_POOL_PLAIN
#define DUZ_OBJECT_POOL_PLAIN 0
#endif

namespace duzplatform {
namespace {

constexpr std::size_t kRegionBytes = std::size_t{2} << 20;   // one huge page
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / kGrain;

struct FreeBlock {
    FreeBlock* next;
};

// The head of a region, at its aligned start, so that a block finds its
// region by masking its address.
struct Region {
    Region* next;
    char* bump;      // the first byte never handed out
    std::size_t live;   // blocks in use
    bool releasing;  // set while a trim takes the region away
};
constexpr std::size_t kHeadBytes = (sizeof(Region) + kGrain - 1) / kGrain * kGrain;

Region* RegionOf(const void* block) {
    return reinterpret_cast<Region*>(reinterpret_cast<std::uintptr_t>(block) & ~(kRegionBytes - 1));
}

std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

class Pool {
public:
    void* Allocate(std::size_t size) {
        const std::size_t index = ClassOf(size);
        const std::size_t bytes = (index + 1) * kGrain;
        std::lock_guard<std::mutex> lock(mMutex);
        void* block = mFree[index];
        if (block != nullptr) {
            mFree[index] = mFree[index]->next;
        } else {
            if (mCurrent == nullptr || mCurrent->bump + bytes > reinterpret_cast<char*>(mCurrent) + kRegionBytes)
                mCurrent = NewRegion();
            block = mCurrent->bump;
            mCurrent->bump += bytes;
        }
        ++RegionOf(block)->live;
        mInUse += static_cast<int64_t>(bytes);
        if (mInUse > mPeak) mPeak = mInUse;
        ++mAllocations;
        return block;
    }

    void Free(void* block, std::size_t size) {
        const std::size_t index = ClassOf(size);
        std::lock_guard<std::mutex> lock(mMutex);
        auto* entry = static_cast<FreeBlock*>(block);
        entry->next = mFree[index];
        mFree[index] = entry;
        --RegionOf(block)->live;
        mInUse -= static_cast<int64_t>((index + 1) * kGrain);
    }

    ObjectPoolFigures Status() {
        std::lock_guard<std::mutex> lock(mMutex);
        ObjectPoolFigures figures;
        figures.bytesInUse = mInUse;
        figures.peakInUse = mPeak;
        figures.bytesMapped = static_cast<int64_t>(mRegionCount * kRegionBytes);
        figures.allocations = mAllocations;
        return figures;
    }

    void Lock() { mMutex.lock(); }
    void Unlock() { mMutex.unlock(); }

    void MarkPeak() {
        std::lock_guard<std::mutex> lock(mMutex);
        mPeak = mInUse;
    }

    void Trim() {
        std::lock_guard<std::mutex> lock(mMutex);
        bool any = false;
        for (Region* region = mRegions; region != nullptr; region = region->next) {
            region->releasing = region->live == 0;
            any = any || region->releasing;
        }
        if (!any) return;
        // The free blocks of the regions that go leave the lists first.
        for (FreeBlock*& head : mFree) {
            FreeBlock** link = &head;
            while (*link != nullptr) {
                if (RegionOf(*link)->releasing) *link = (*link)->next;
                else link = &(*link)->next;
            }
        }
        Region** link = &mRegions;
        while (*link != nullptr) {
            Region* region = *link;
            if (!region->releasing) {
                link = &region->next;
                continue;
            }
            *link = region->next;
            if (region == mCurrent) mCurrent = nullptr;
            munmap(region, kRegionBytes);
            --mRegionCount;
        }
    }

private:
    // A fresh region aligned to its size: twice the size is mapped and the
    // rest given back, so the kernel can back it with one huge page.
    Region* NewRegion() {
        void* mapping = mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapping);
        const std::uintptr_t aligned = (start + kRegionBytes - 1) & ~(kRegionBytes - 1);
        if (aligned > start) munmap(mapping, aligned - start);
        const std::uintptr_t tail = aligned + kRegionBytes;
        const std::uintptr_t end = start + 2 * kRegionBytes;
        if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
#ifdef MADV_HUGEPAGE
        madvise(reinterpret_cast<void*>(aligned), kRegionBytes, MADV_HUGEPAGE);
#endif
        auto* region = reinterpret_cast<Region*>(aligned);
        region->next = mRegions;
        region->bump = reinterpret_cast<char*>(aligned) + kHeadBytes;
        region->live = 0;
        region->releasing = false;
        mRegions = region;
        ++mRegionCount;
        return region;
    }

    std::mutex mMutex;
    FreeBlock* mFree[kClasses] = {};
    Region* mRegions = nullptr;
    Region* mCurrent = nullptr;
    std::size_t mRegionCount = 0;
    int64_t mInUse = 0;
    int64_t mPeak = 0;
    int64_t mAllocations = 0;
};

// Never destroyed: objects may still be freed by static destructors.
Pool& ThePool() {
    static Pool* const pool = [] {
        auto* made = new Pool();
        // A fork while another thread holds the pool would leave the child's
        // pool locked for good: the fork waits for the lock instead.
        pthread_atfork([] { ThePool().Lock(); }, [] { ThePool().Unlock(); }, [] { ThePool().Unlock(); });
        return made;
    }();
    return *pool;
}

}  // namespace

bool ObjectPoolActive() { return !DUZ_OBJECT_POOL_PLAIN; }

void* ObjectPoolAllocate(std::size_t size) {
    if (DUZ_OBJECT_POOL_PLAIN || size > kLargest) return ::operator new(size);
    return ThePool().Allocate(size);
}

void* ObjectPoolAllocateNoThrow(std::size_t size) noexcept {
    try {
        return ObjectPoolAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ObjectPoolFree(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (DUZ_OBJECT_POOL_PLAIN || size > kLargest) {
        ::operator delete(block);
        return;
    }
    ThePool().Free(block, size);
}

ObjectPoolFigures ObjectPoolStatus() {
    if (DUZ_OBJECT_POOL_PLAIN) return {};
    return ThePool().Status();
}

void ObjectPoolMarkPeak() {
    if (!DUZ_OBJECT_POOL_PLAIN) ThePool().MarkPeak();
}

void ObjectPoolTrim() {
    if (!DUZ_OBJECT_POOL_PLAIN) ThePool().Trim();
}

}  // namespace duzplatform
