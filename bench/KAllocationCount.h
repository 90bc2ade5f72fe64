// Counts the heap allocations of the process (malloc, calloc, realloc of
// nothing, and every operator new, which ends in malloc): a figure that the
// load of a shared machine does not move. Include it in one source of a
// program only: it replaces the C library's allocation entry points there.
#pragma once

// The C library's own declarations come first, as the replacements below
// redeclare them: included after them, they would clash.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/ObjectPool.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}

namespace duzbench {

inline std::atomic<int64_t> gAllocations{0};

// The allocations made so far, the object pool's blocks among them.
inline int64_t AllocationCount() {
    return gAllocations.load(std::memory_order_relaxed) + duzplatform::ObjectPoolStatus().allocations;
}

}  // namespace duzbench

extern "C" {

void* malloc(size_t size) {
    duzbench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    duzbench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    if (pointer == nullptr) duzbench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

}  // extern "C"
