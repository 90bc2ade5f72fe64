#include "sdk/base/KMemory.h"

#include <atomic>
#include <cstdlib>

#include "platform/PageMemory.h"
#include "platform/ThreadMemory.h"

namespace duzsdk {

namespace {

// The C runtime's heap, each block counted in the thread's memory account
// (a read's, which its memory limit weighs).
void* DefaultAlloc(size_t size) { return duzplatform::CountedMalloc(size); }
void* DefaultCalloc(size_t count, size_t size) { return duzplatform::CountedCalloc(count, size); }
void* DefaultRealloc(void* pointer, size_t size) { return duzplatform::CountedRealloc(pointer, size); }
void DefaultFree(void* pointer) { duzplatform::CountedFree(pointer); }

KMemHooks& Hooks()
{
    // Constant-initialised so the hooks are in force before any other
    // static initialiser of the SDK allocates.
    static constinit KMemHooks hooks{DefaultAlloc, DefaultCalloc, DefaultRealloc, DefaultFree};
    return hooks;
}

}  // namespace

namespace {

// A host's hooks that give no block: the thread's account learns that
// memory ran out (the default hooks tell it themselves).
void* Given(void* block, size_t size, bool defaultHook)
{
    if (block == nullptr && size != 0 && !defaultHook) duzplatform::ThreadMemoryFailed();
    return block;
}

}  // namespace

void* KMemAlloc(size_t size)
{
    const KMemAllocFunc alloc = Hooks().alloc;
    return Given(alloc(size), size, alloc == DefaultAlloc);
}

void* KMemCalloc(size_t count, size_t size)
{
    size_t total = 0;
    if (!KMemMultiplySize(count, size, &total)) {
        return nullptr;
    }
    const KMemCallocFunc calloc = Hooks().calloc;
    return Given(calloc(count, size), total, calloc == DefaultCalloc);
}

void* KMemRealloc(void* pointer, size_t size)
{
    const KMemReallocFunc realloc = Hooks().realloc;
    return Given(realloc(pointer, size), size, realloc == DefaultRealloc);
}

void KMemFree(void* pointer)
{
    if (pointer != nullptr) {
        Hooks().free(pointer);
    }
}

void* KMemReallocArray(void* pointer, size_t count, size_t size)
{
    size_t total = 0;
    if (!KMemMultiplySize(count, size, &total)) {
        return nullptr;
    }
    return KMemRealloc(pointer, total);
}

size_t KMemLargePageSize(size_t size) { return duzplatform::LargePageRequest(size); }

void KMemAdviseLargePages(void* pointer, size_t bytes)
{
    constexpr size_t kHugePage = size_t{2} << 20;
    const KMemHooks& hooks = Hooks();
    if (pointer != nullptr && bytes >= kHugePage / 2 && hooks.alloc == DefaultAlloc && hooks.realloc == DefaultRealloc &&
        hooks.calloc == DefaultCalloc && hooks.free == DefaultFree) {
        duzplatform::AdviseLargePages(pointer);
    }
}

KMemHooks KMemGetHooks() { return Hooks(); }

void KMemSetHooks(const KMemHooks& hooks)
{
    KMemHooks& current = Hooks();
    current.alloc = hooks.alloc != nullptr ? hooks.alloc : DefaultAlloc;
    current.calloc = hooks.calloc != nullptr ? hooks.calloc : DefaultCalloc;
    current.realloc = hooks.realloc != nullptr ? hooks.realloc : DefaultRealloc;
    current.free = hooks.free != nullptr ? hooks.free : DefaultFree;
}

void KMemResetHooks() { KMemSetHooks(KMemHooks{}); }

namespace {

// Under the small-block threshold of the C library, so that freed it serves
// the small strings of an error message rather than going back to the system.
constexpr size_t kReserveBytes = 64 * 1024;
std::atomic<void*> gReserve{nullptr};

}  // namespace

void KMemReserveTake()
{
    if (gReserve.load(std::memory_order_relaxed) != nullptr) return;
    void* block = std::malloc(kReserveBytes);
    void* none = nullptr;
    if (block != nullptr && !gReserve.compare_exchange_strong(none, block)) std::free(block);
}

void KMemReserveRelease() { std::free(gReserve.exchange(nullptr)); }

}  // namespace duzsdk
