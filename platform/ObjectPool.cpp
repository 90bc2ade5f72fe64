#include "platform/ObjectPool.h"
#include "platform/ObjectPoolGivenBack.h"
#include "platform/ObjectPoolWatch.h"
#include "platform/ThreadMemory.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <new>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define DUZ_OBJECT_POOL_KNOWS_SINGLE_THREAD 1
#else
#define DUZ_OBJECT_POOL_KNOWS_SINGLE_THREAD 0
#endif

// Under ThreadSanitizer the pool runs as it is, so that its own locks and
// the blocks threads hand back to each other's pools are checked.
#if defined(__SANITIZE_ADDRESS__)
#define DUZ_OBJECT_POOL_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define DUZ_OBJECT_POOL_PLAIN 1
#endif
#endif
#ifndef DUZ_OBJECT_POOL_PLAIN
#define DUZ_OBJECT_POOL_PLAIN 0
#endif

namespace duzplatform {

// What the pool's interface names a thread's regions by.
struct ObjectPoolRegions {};

namespace {

constexpr std::size_t kRegionBytes = std::size_t{2} << 20;   // one huge page
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / kGrain;
// A region marks the classes it holds free blocks of in one word.
static_assert(kClasses == 64);
// The pool gives back on its own once this many regions hold nothing in use
// and they are half of all it has mapped (a scene destroyed), down to the
// few it keeps for the objects made next. Threads that ended keep as few
// between them for the next threads to start.
constexpr std::size_t kReleaseAtEmptyRegions = 32;
constexpr std::size_t kKeptEmptyRegions = 4;

struct FreeBlock {
    FreeBlock* next;
};

struct Region;
class Pool;

// A region's free blocks of one class, and its place in the list of the
// regions that have free blocks of that class.
struct ClassBlocks {
    FreeBlock* head;
    Region* prev;
    Region* next;
};

// The head of a region, at its aligned start, so that a block finds its
// region by masking its address. A freed block stays with its region, so
// that a region with nothing in use can go, or serve any class again,
// without a walk over the free blocks.
struct Region {
    char* bump;      // the first byte never handed out
    std::size_t live;   // blocks in use
    uint64_t classesWithFree;   // bit c: classes[c].head is set
    Region* emptyPrev;   // the list of regions with nothing in use
    Region* emptyNext;
    bool emptyListed;
    // The mark of the work whose frees left it empty last
    // (ObjectPoolGivenBack), 0 for none.
    uint64_t emptiedBy;
    Pool* owner;   // whose lists hold it: a block freed on any thread goes back there
    ClassBlocks classes[kClasses];
};
constexpr std::size_t kHeadBytes = (sizeof(Region) + kGrain - 1) / kGrain * kGrain;

Region* RegionOf(const void* block) {
    return reinterpret_cast<Region*>(reinterpret_cast<std::uintptr_t>(block) & ~(kRegionBytes - 1));
}

std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

// The bytes of the blocks the thread has freed, and the mark of its work
// under way (ObjectPoolGivenBack), 0 for none: a free adds to the first in
// one step, and reads the second only when it empties a region.
[[gnu::tls_model("initial-exec")]] thread_local constinit int64_t tFreedBytes = 0;
[[gnu::tls_model("initial-exec")]] thread_local constinit uint64_t tGivenBackMark = 0;

// A pool's lock, taken only while the process may have another thread: a
// reader that makes a million objects on the one thread a program has would
// otherwise pay a lock and an unlock for each block. While this thread is
// the only one, no other can be inside a pool, and a thread made later is
// made by this one, outside the pool (the C library marks the process as
// threaded before the new thread runs).
class PoolLock {
public:
    explicit PoolLock(std::mutex& mutex) : mMutex(OnlyThread() ? nullptr : &mutex) {
        if (mMutex != nullptr) mMutex->lock();
    }
    ~PoolLock() {
        if (mMutex != nullptr) mMutex->unlock();
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    static bool OnlyThread() {
#if DUZ_OBJECT_POOL_KNOWS_SINGLE_THREAD
        return __libc_single_threaded != 0;
#else
        return false;
#endif
    }
    std::mutex* mMutex;
};

// The regions one thread carves its blocks from, with their lists. Each
// thread takes blocks from a pool of its own, so that threads reading or
// writing with managers of their own never wait for each other, nor share
// a cache line of their objects; a block freed on another thread goes back
// to the pool that made it, under that pool's lock, which its own thread
// takes too (uncontended, it costs no more than the atomic step it is). A
// pool outlives its thread: a thread that ends leaves its pool, blocks in
// use and all, to the next thread that starts. Its regions that hold
// nothing go back to the system as it is left (but for a few kept for the
// next thread), and so does each region emptied while no thread holds it.
class Pool : public ObjectPoolRegions {
public:
    void* Allocate(std::size_t size) {
        const std::size_t index = ClassOf(size);
        const std::size_t bytes = (index + 1) * kGrain;
        PoolLock lock(mMutex);
        Region* region = mWithFree[index];
        void* block;
        if (region != nullptr) {
            ClassBlocks& blocks = region->classes[index];
            block = blocks.head;
            blocks.head = blocks.head->next;
            if (blocks.head == nullptr) UnlinkClass(region, index);
        } else {
            if (mCurrent == nullptr || mCurrent->bump + bytes > reinterpret_cast<char*>(mCurrent) + kRegionBytes)
                mCurrent = FreshRegion();
            region = mCurrent;
            block = region->bump;
            region->bump += bytes;
        }
        if (region->live++ == 0 && region->emptyListed) UnlinkEmpty(region);
        mInUse += static_cast<int64_t>(bytes);
        if (mInUse > mPeak) mPeak = mInUse;
        ++mAllocations;
        return block;
    }

    // A block of one of this pool's regions, from any thread; a region it
    // empties is marked with the freeing thread's work.
    void Free(void* block, std::size_t size) {
        const std::size_t index = ClassOf(size);
        PoolLock lock(mMutex);
        Region* region = RegionOf(block);
        ClassBlocks& blocks = region->classes[index];
        auto* entry = static_cast<FreeBlock*>(block);
        entry->next = blocks.head;
        if (blocks.head == nullptr) LinkClass(region, index);
        blocks.head = entry;
        mInUse -= static_cast<int64_t>((index + 1) * kGrain);
        if (--region->live == 0) {
            LinkEmpty(region);
            region->emptiedBy = tGivenBackMark;
            if (mLeft) Release(region);
            else if (mEmptyCount >= kReleaseAtEmptyRegions && 2 * mEmptyCount >= mRegionCount)
                ReleaseEmpty(kKeptEmptyRegions);
        }
    }

    // Adds this pool's figures to the process's.
    void AddStatus(ObjectPoolFigures& figures) {
        PoolLock lock(mMutex);
        figures.bytesInUse += mInUse;
        figures.peakInUse += mPeak;
        figures.bytesMapped += static_cast<int64_t>(mRegionCount * kRegionBytes);
        figures.bytesIdle += static_cast<int64_t>(mEmptyCount * kRegionBytes);
        figures.allocations += mAllocations;
    }

    void Lock() { mMutex.lock(); }
    void Unlock() { mMutex.unlock(); }

    void MarkPeak() {
        PoolLock lock(mMutex);
        mPeak = mInUse;
    }

    void Trim() {
        PoolLock lock(mMutex);
        ReleaseEmpty(0);
    }

    // Unmaps the regions with nothing in use that the frees of one piece of
    // work emptied last.
    void ReleaseEmptiedBy(uint64_t mark) {
        PoolLock lock(mMutex);
        for (Region* region = mEmpty; region != nullptr;) {
            Region* next = region->emptyNext;
            if (region->emptiedBy == mark) Release(region);
            region = next;
        }
    }

    std::size_t EmptyRegions() {
        PoolLock lock(mMutex);
        return mEmptyCount;
    }

    // Its thread has ended: all but `keep` of its regions with nothing in
    // use go, and so will each region emptied until a thread takes it.
    void Leave(std::size_t keep) {
        PoolLock lock(mMutex);
        mLeft = true;
        ReleaseEmpty(keep);
    }

    void Resume() {
        PoolLock lock(mMutex);
        mLeft = false;
    }

    // The same in a forked child, for the pool of a thread the child does
    // not have, while the fork holds its lock.
    void LeftInChild() { mLeft = true; }

    // The next pool of the process's list, and whether a thread has it;
    // both under the list's lock.
    Pool* next = nullptr;
    bool taken = false;

private:
    void LinkClass(Region* region, std::size_t index) {
        ClassBlocks& blocks = region->classes[index];
        blocks.prev = nullptr;
        blocks.next = mWithFree[index];
        if (blocks.next != nullptr) blocks.next->classes[index].prev = region;
        mWithFree[index] = region;
        region->classesWithFree |= uint64_t{1} << index;
    }

    void UnlinkClass(Region* region, std::size_t index) {
        ClassBlocks& blocks = region->classes[index];
        if (blocks.prev != nullptr) blocks.prev->classes[index].next = blocks.next;
        else mWithFree[index] = blocks.next;
        if (blocks.next != nullptr) blocks.next->classes[index].prev = blocks.prev;
        blocks.head = nullptr;
        region->classesWithFree &= ~(uint64_t{1} << index);
    }

    void LinkEmpty(Region* region) {
        region->emptyPrev = nullptr;
        region->emptyNext = mEmpty;
        if (mEmpty != nullptr) mEmpty->emptyPrev = region;
        mEmpty = region;
        region->emptyListed = true;
        ++mEmptyCount;
    }

    void UnlinkEmpty(Region* region) {
        if (region->emptyPrev != nullptr) region->emptyPrev->emptyNext = region->emptyNext;
        else mEmpty = region->emptyNext;
        if (region->emptyNext != nullptr) region->emptyNext->emptyPrev = region->emptyPrev;
        region->emptyListed = false;
        --mEmptyCount;
    }

    // Takes a region with nothing in use out of every list: its free blocks
    // are no longer handed out, one step per class it holds some of.
    void Detach(Region* region) {
        UnlinkEmpty(region);
        for (uint64_t classes = region->classesWithFree; classes != 0; classes &= classes - 1)
            UnlinkClass(region, static_cast<std::size_t>(__builtin_ctzll(classes)));
    }

    // Unmaps a region with nothing in use.
    void Release(Region* region) {
        Detach(region);
        if (region == mCurrent) mCurrent = nullptr;
        munmap(region, kRegionBytes);
        --mRegionCount;
    }

    // Unmaps regions with nothing in use until `keep` are left.
    void ReleaseEmpty(std::size_t keep) {
        while (mEmptyCount > keep) Release(mEmpty);
    }

    // A region to carve blocks from: one with nothing in use, whatever
    // classes it served (its pages are there already), or a new one.
    Region* FreshRegion() {
        if (mEmpty == nullptr) return NewRegion();
        Region* region = mEmpty;
        Detach(region);
        region->bump = reinterpret_cast<char*>(region) + kHeadBytes;
        return region;
    }

    // A new region aligned to its size: twice the size is mapped and the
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
        // A fresh mapping reads as zeros: the lists and counts start empty.
        auto* region = reinterpret_cast<Region*>(aligned);
        region->bump = reinterpret_cast<char*>(aligned) + kHeadBytes;
        region->owner = this;
        ++mRegionCount;
        return region;
    }

    std::mutex mMutex;
    // By class, the regions holding free blocks of it, the latest first.
    Region* mWithFree[kClasses] = {};
    Region* mCurrent = nullptr;
    Region* mEmpty = nullptr;
    std::size_t mEmptyCount = 0;
    std::size_t mRegionCount = 0;
    int64_t mInUse = 0;
    int64_t mPeak = 0;
    int64_t mAllocations = 0;
    // No thread holds it (under its own lock, as the lists).
    bool mLeft = false;
};

// Every pool of the process. Its lock is taken when a thread takes a pool
// or leaves it, and by the calls about the whole pool (figures, trim), never
// for a block. Never destroyed, nor are its pools: objects may still be
// freed by static destructors, and on threads that outlive main.
class Pools {
public:
    static Pools& Get() {
        static Pools* const pools = [] {
            auto* made = new Pools();
            // A fork while another thread holds a pool would leave the
            // child's pool locked for good: the fork waits for every lock
            // instead.
            pthread_atfork([] { Get().LockAll(); }, [] { Get().UnlockAll(false); }, [] { Get().UnlockAll(true); });
            return made;
        }();
        return *pools;
    }

    // The calling thread's pool: the one a thread that ended left, else a
    // new one. It stays the thread's until the thread ends. A thread whose
    // end cannot be heard (no memory to set its key) would keep a pool of
    // its own for good: it shares the pool kept for such threads instead,
    // under that pool's lock.
    Pool* Take() {
        Pool* pool = nullptr;
        {
            const std::lock_guard<std::mutex> guard(mMutex);
            for (Pool* left = mFirst; left != nullptr; left = left->next)
                if (!left->taken) {
                    pool = left;
                    break;
                }
            if (pool == nullptr) pool = Added();
            pool->taken = true;
            pool->Resume();
        }
        // Heard at the thread's end; never for the main thread, whose pool
        // serves the static destructors at exit.
        if (!mKeyMade || pthread_setspecific(mThreadEnd, pool) != 0) {
            const std::lock_guard<std::mutex> guard(mMutex);
            pool->taken = false;
            if (mShared == nullptr) {
                mShared = Added();
                mShared->taken = true;   // never left for a thread to take
            }
            pool = mShared;
        }
        tThreadPool = pool;
        return pool;
    }

    template <class Visit>
    void ForEach(Visit visit) {
        const std::lock_guard<std::mutex> guard(mMutex);
        for (Pool* pool = mFirst; pool != nullptr; pool = pool->next) visit(*pool);
    }

    // The calling thread's pool and those no thread holds.
    template <class Visit>
    void ForEachNotOthers(Visit visit) {
        ForEach([&](Pool& pool) {
            if (&pool == tThreadPool || !pool.taken) visit(pool);
        });
    }

    static Pool* ThreadPool() {
        Pool* pool = tThreadPool;
        return pool != nullptr ? pool : Get().Take();
    }

private:
    Pools() : mKeyMade(pthread_key_create(&mThreadEnd, &Leave) == 0) {}

    // A new pool in the list; under the list's lock.
    Pool* Added() {
        auto* pool = new Pool();
        pool->next = mFirst;
        mFirst = pool;
        return pool;
    }

    // A thread's end: its pool waits for the next thread. Blocks allocated
    // after this, by destructors of the thread's other keys, take a pool
    // again, which this hears again (the C library repeats its passes). Its
    // regions with nothing in use go back to the system, but for the few
    // that the pools no thread holds keep between them for the threads to
    // come: a program that starts a thread for each piece of work would
    // otherwise map and touch fresh regions for each, and one that ran many
    // threads at once would keep the empty regions of them all.
    static void Leave(void* left) {
        Pools& pools = Get();
        const std::lock_guard<std::mutex> guard(pools.mMutex);
        auto* pool = static_cast<Pool*>(left);
        pool->taken = false;
        tThreadPool = nullptr;
        std::size_t kept = 0;
        for (Pool* other = pools.mFirst; other != nullptr; other = other->next)
            if (other != pool && !other->taken) kept += other->EmptyRegions();
        pool->Leave(kept < kKeptEmptyRegions ? kKeptEmptyRegions - kept : 0);
    }

    void LockAll() {
        mMutex.lock();
        for (Pool* pool = mFirst; pool != nullptr; pool = pool->next) pool->Lock();
    }

    // In a forked child only the forking thread runs: the pools of the
    // others wait for the child's next threads.
    void UnlockAll(bool child) {
        for (Pool* pool = mFirst; pool != nullptr; pool = pool->next) {
            if (child && pool != tThreadPool && pool != mShared) {
                pool->taken = false;
                pool->LeftInChild();
            }
            pool->Unlock();
        }
        mMutex.unlock();
    }

    std::mutex mMutex;
    Pool* mFirst = nullptr;
    // The pool of the threads whose end cannot be heard, made when the
    // first of them needs it.
    Pool* mShared = nullptr;
    pthread_key_t mThreadEnd{};
    bool mKeyMade;
    static thread_local Pool* tThreadPool;
};

thread_local Pool* Pools::tThreadPool = nullptr;

std::atomic<const ObjectPoolWatch*> gWatch{nullptr};

}  // namespace

bool ObjectPoolActive() { return !DUZ_OBJECT_POOL_PLAIN; }

void ObjectPoolSetWatch(const ObjectPoolWatch* watch) noexcept { gWatch.store(watch, std::memory_order_relaxed); }

void* ObjectPoolAllocate(std::size_t size) {
    if (DUZ_OBJECT_POOL_PLAIN || size > kLargest) {
        // A block the pool could not give is told to the thread's account,
        // whichever route it took: a caller that goes on without it (an
        // array left short) must not let a read say ok with less, whatever
        // operator new the program has.
        try {
            return ::operator new(size);
        } catch (const std::bad_alloc&) {
            ThreadMemoryFailed();
            throw;
        }
    }
    // A block from operator new above is refused there, where a test of
    // memory running out hooks it.
    const ObjectPoolWatch* watch = gWatch.load(std::memory_order_relaxed);
    if (watch != nullptr && watch->refuse != nullptr && watch->refuse(size)) throw std::bad_alloc();
    // The thread's account counts the block as the pool carves it.
    const std::size_t bytes = (ClassOf(size) + 1) * kGrain;
    if (!ThreadMemoryTake(bytes)) throw std::bad_alloc();
    void* block = nullptr;
    try {
        block = Pools::ThreadPool()->Allocate(size);
    } catch (const std::bad_alloc&) {
        ThreadMemoryGive(bytes);
        ThreadMemoryFailed();
        throw;
    }
    if (watch != nullptr && watch->handedOut != nullptr) watch->handedOut(block);
    return block;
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
    if (const ObjectPoolWatch* watch = gWatch.load(std::memory_order_relaxed);
        watch != nullptr && watch->givenBack != nullptr)
        watch->givenBack(block);
    const std::size_t bytes = (ClassOf(size) + 1) * kGrain;
    ThreadMemoryGive(bytes);
    tFreedBytes += static_cast<int64_t>(bytes);
    RegionOf(block)->owner->Free(block, size);
}

ObjectPoolFigures ObjectPoolStatus() {
    ObjectPoolFigures figures;
    if (!DUZ_OBJECT_POOL_PLAIN) Pools::Get().ForEach([&](Pool& pool) { pool.AddStatus(figures); });
    return figures;
}

void ObjectPoolMarkPeak() {
    if (!DUZ_OBJECT_POOL_PLAIN) Pools::Get().ForEach([](Pool& pool) { pool.MarkPeak(); });
}

ObjectPoolRegions* ObjectPoolThreadRegions() noexcept {
    if (DUZ_OBJECT_POOL_PLAIN) return nullptr;
    try {
        return Pools::ThreadPool();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ObjectPoolTrimRegions(ObjectPoolRegions* regions) noexcept {
    if (regions != nullptr) static_cast<Pool*>(regions)->Trim();
}

void ObjectPoolTrim() {
    if (!DUZ_OBJECT_POOL_PLAIN) Pools::Get().ForEach([](Pool& pool) { pool.Trim(); });
}

void ObjectPoolTrimThread() {
    if (!DUZ_OBJECT_POOL_PLAIN) Pools::Get().ForEachNotOthers([](Pool& pool) { pool.Trim(); });
}

namespace {
// Marks of the pieces of work, never 0 (none) and never used twice.
std::atomic<uint64_t> gLastGivenBackMark{0};
}  // namespace

ObjectPoolGivenBack::ObjectPoolGivenBack() noexcept
    : mFreedBefore(tFreedBytes),
      mMark(gLastGivenBackMark.fetch_add(1, std::memory_order_relaxed) + 1),
      mOuterMark(tGivenBackMark) {
    tGivenBackMark = mMark;
}

ObjectPoolGivenBack::~ObjectPoolGivenBack() { tGivenBackMark = mOuterMark; }

int64_t ObjectPoolGivenBack::Bytes() const noexcept { return tFreedBytes - mFreedBefore; }

void ObjectPoolGivenBack::ReleaseEmptied() noexcept {
    if (DUZ_OBJECT_POOL_PLAIN) return;
    const uint64_t mark = mMark;
    Pools::Get().ForEach([mark](Pool& pool) { pool.ReleaseEmptiedBy(mark); });
}

}  // namespace duzplatform
