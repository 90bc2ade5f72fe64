#pragma once

#include <cstddef>

namespace duzsdk {

// Every allocation made by the SDK's own containers goes through these four
// hooks so that a host can route the SDK's memory traffic to its own heap.
// They start out as the C runtime's malloc, calloc, realloc and free, their
// blocks counted in the thread's memory account (platform/ThreadMemory.h).
using KMemAllocFunc = void* (*)(size_t size);
using KMemCallocFunc = void* (*)(size_t count, size_t size);
using KMemReallocFunc = void* (*)(void* pointer, size_t size);
using KMemFreeFunc = void (*)(void* pointer);

struct KMemHooks {
    KMemAllocFunc alloc = nullptr;
    KMemCallocFunc calloc = nullptr;
    KMemReallocFunc realloc = nullptr;
    KMemFreeFunc free = nullptr;
};

void* KMemAlloc(size_t size);
// Zero-filled; null when count * size overflows or the hook fails.
void* KMemCalloc(size_t count, size_t size);
// A null pointer allocates. On failure the old block stays valid and untouched.
void* KMemRealloc(void* pointer, size_t size);
// Nothing for null.
void KMemFree(void* pointer);

// The hooks in force. Replacing them is only safe while no block allocated
// through the previous hooks is still alive (typically at start-up or in a
// test), and before the program starts threads that use the SDK: the hooks
// are one set for the process, read by every thread without a lock. A null
// member restores the matching C runtime function.
KMemHooks KMemGetHooks();
void KMemSetHooks(const KMemHooks& hooks);
void KMemResetHooks();

// For an array about to grow large: the byte count to reserve, at least
// `size`, that lets the block be backed by huge pages (a 2 MiB page costs
// the first-touch trap of one 4 KiB page); `size` itself below one huge
// page. KMemAdviseLargePages then asks for them.
size_t KMemLargePageSize(size_t size);
// Asks that a large block from these hooks, holding `bytes`, be backed by
// huge pages. Only while the hooks are the C runtime's (a host's heap is
// left as it is), and only for a block of a huge page or more: smaller
// storage may not be a block of the C runtime at all (an array's small
// storage can live in the object pool).
void KMemAdviseLargePages(void* pointer, size_t bytes);

// count * size in `out`; false when the product does not fit in size_t.
inline bool KMemMultiplySize(size_t count, size_t size, size_t* out)
{
    return !__builtin_mul_overflow(count, size, out);
}

// Realloc of count elements of `size` bytes, checked for overflow; null on
// overflow or failure, the old block then staying valid.
void* KMemReallocArray(void* pointer, size_t count, size_t size);

// A few kilobytes kept aside so that a read or write that ran out of memory
// can still say why and where: it frees them (KMemReserveRelease) before it
// words its error, and the next read or write takes them again
// (KMemReserveTake, which does nothing when they are held or cannot be had).
void KMemReserveTake();
void KMemReserveRelease();

}  // namespace duzsdk
