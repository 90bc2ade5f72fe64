// The largest heap in use during a step, for benchmarks that report a peak
// beside their time, and what the step leaves held. Every allocation of the
// process goes through the overrides below, so the peak covers the SDK,
// libxml2, the standard library and a baseline alike. Both figures are
// malloc's own count: a block weighs the chunk malloc carves for it (the
// usable bytes, the chunk's header and the rounding), as mallinfo2 sums
// them, and held bytes are read from mallinfo2 itself; the object pool's
// blocks are added to both. Include this header in one source file of a
// benchmark program only. The sanitizers bring their own allocator: there
// the counter stays 0.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bench/BenchHeapBytes.h"
#include "platform/ObjectPool.h"

#if defined(__SANITIZE_ADDRESS__)
#define DUZ_BENCH_TRACK_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUZ_BENCH_TRACK_HEAP 0
#endif
#endif
#ifndef DUZ_BENCH_TRACK_HEAP
#define DUZ_BENCH_TRACK_HEAP 1
#endif

namespace duzbench {

inline std::atomic<int64_t> gHeapInUse{0};
inline std::atomic<int64_t> gHeapPeak{0};
inline std::atomic<int64_t> gHeapBase{0};
// The object pool's blocks in use at the base: the pool keeps its own peak.
inline std::atomic<int64_t> gPoolBase{0};
// What mallinfo2 and the pool held at the base.
inline std::atomic<int64_t> gHeldBase{0};

// In use now by malloc's own count (mallinfo2: its small and its mapped
// chunks) and the object pool's blocks.
inline int64_t HeapInUseNow() { return HeapBytesInUse(); }

// Where a step's own memory starts: what is in use now no longer counts.
inline void MarkHeapBase()
{
    // The pool first: the first call in a process makes it, on the heap.
    duzplatform::ObjectPoolMarkPeak();
    gPoolBase.store(duzplatform::ObjectPoolStatus().bytesInUse);
    gHeapBase.store(gHeapInUse.load());
    gHeapPeak.store(gHeapInUse.load());
    gHeldBase.store(HeapInUseNow());
}

// The peak since MarkHeapBase, above what was in use then: the heap's and
// the object pool's peaks added, which is never less than the peak of both.
inline int64_t HeapPeakSinceBase()
{
    return gHeapPeak.load() - gHeapBase.load() + duzplatform::ObjectPoolStatus().peakInUse - gPoolBase.load();
}

// In use now above what was in use at MarkHeapBase.
inline int64_t HeldSinceBase() { return HeapInUseNow() - gHeldBase.load(); }

// The chunks in use as the overrides count them (the pool not included),
// which mallinfo2's uordblks + hblkhd match while no freed chunk waits in a
// thread's cache (mallinfo2 counts those as in use).
inline int64_t CountedChunkBytes() { return gHeapInUse.load(); }

// The bytes malloc spends on the block at p: its chunk's size, which glibc
// keeps in the word before the block (the three low bits are flags). It is
// the usable size and the header, rounded up to 16 bytes, or the pages of a
// mapped chunk; malloc_usable_size alone misses 8 or 16 bytes a block.
inline int64_t ChunkBytes(const void* p)
{
    size_t head = 0;
    std::memcpy(&head, static_cast<const char*>(p) - sizeof head, sizeof head);
    return static_cast<int64_t>(head & ~size_t{7});
}

inline void NoteAlloc(void* p)
{
    if (p == nullptr)
        return;
    const int64_t size = ChunkBytes(p);
    const int64_t now = gHeapInUse.fetch_add(size) + size;
    int64_t peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
}

inline void NoteFree(void* p)
{
    if (p != nullptr)
        gHeapInUse.fetch_sub(ChunkBytes(p));
}

}  // namespace duzbench

#if DUZ_BENCH_TRACK_HEAP
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    duzbench::NoteAlloc(p);
    return p;
}
void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    duzbench::NoteAlloc(p);
    return p;
}
void* realloc(void* old, size_t size)
{
    duzbench::NoteFree(old);
    void* p = __libc_realloc(old, size);
    if (p == nullptr && old != nullptr && size != 0)
        duzbench::NoteAlloc(old);  // the old block stays
    duzbench::NoteAlloc(p);
    return p;
}
void free(void* p)
{
    duzbench::NoteFree(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    duzbench::NoteAlloc(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (p == nullptr)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif
