// A watch on the object pool for tests of memory running out (ObjectPool.h).
#pragma once

#include <cstddef>

namespace duzplatform {

// For tests of memory running out, on the blocks the pool hands out of its
// regions (a larger block, or every block in the sanitizer builds, comes
// from operator new, which such a test replaces): `refuse` is asked before
// each block, true failing it as memory running out does; `handedOut` and
// `givenBack` hear of each block, so that a test weighs what a work left.
// Null members, and a null watch (the start), do nothing. Set it while no
// other thread allocates.
struct ObjectPoolWatch {
    bool (*refuse)(std::size_t size) = nullptr;
    void (*handedOut)(void* block) = nullptr;
    void (*givenBack)(void* block) = nullptr;
};
void ObjectPoolSetWatch(const ObjectPoolWatch* watch) noexcept;

}  // namespace duzplatform
