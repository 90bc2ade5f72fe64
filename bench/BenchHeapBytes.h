// The memory a benchmark weighs: the C library heap and, beside it, the
// SDK's object pool, whose regions the C library does not see. Counting the
// heap alone would hide every object the pool holds.
#pragma once

#include <malloc.h>

#include <cstdint>

#include "platform/ObjectPool.h"

namespace duzbench {

// Bytes in use: the C library's blocks, small and mapped, and the pool's
// blocks handed out.
inline int64_t HeapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks) + static_cast<int64_t>(info.hblkhd) +
           duzplatform::ObjectPoolStatus().bytesInUse;
}

// The pool's regions mapped, used or not.
inline int64_t PoolBytesMapped() { return duzplatform::ObjectPoolStatus().bytesMapped; }

// Gives the free memory of both back to the system, so that what runs next
// touches fresh pages.
inline void TrimHeap() {
    malloc_trim(0);
    duzplatform::ObjectPoolTrim();
}

}  // namespace duzbench
