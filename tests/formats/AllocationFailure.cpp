#include "AllocationFailure.h"

#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ObjectPool.h"
#include "sdk/base/KMemory.h"

namespace failalloc {
namespace {

// Only the test's own thread counts; other tests of the program may
// allocate on other threads while nothing is counted.
std::atomic<bool> gCounting{false};
std::atomic<bool> gStarted{false};
Mode gMode = Mode::eCount;
int64_t gAt = 0;
std::atomic<int64_t> gNumbered{0};
std::atomic<int64_t> gRefused{0};
std::atomic<int64_t> gBlocks{0};

// Numbers the allocation asked for now; true when it is to fail.
bool Refuse() {
    if (!gCounting.load(std::memory_order_relaxed)) return false;
    const int64_t number = gNumbered.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool refuse = (gMode == Mode::eFailOne && number == gAt) || (gMode == Mode::eFailFromOn && number >= gAt);
    if (refuse) gRefused.fetch_add(1, std::memory_order_relaxed);
    return refuse;
}

// Only what the counted work makes and frees is weighed: the test's own
// checks in between keep their strings.
void* Made(void* block) {
    if (block != nullptr && gCounting.load(std::memory_order_relaxed)) gBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Freed(void* block) {
    if (block != nullptr && gCounting.load(std::memory_order_relaxed)) gBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void* HookedAlloc(size_t size) { return Refuse() ? nullptr : Made(std::malloc(size)); }
void* HookedCalloc(size_t count, size_t size) { return Refuse() ? nullptr : Made(std::calloc(count, size)); }
void* HookedRealloc(void* pointer, size_t size) {
    if (Refuse()) return nullptr;
    void* resized = std::realloc(pointer, size);
    if (pointer == nullptr) Made(resized);
    return resized;
}
void HookedFree(void* pointer) {
    Freed(pointer);
    std::free(pointer);
}
char* HookedStrdup(const char* text) {
    if (Refuse()) return nullptr;
    return static_cast<char*>(Made(strdup(text)));
}

bool RefusePoolBlock(std::size_t) { return Refuse(); }

void* New(std::size_t size) {
    if (Refuse()) throw std::bad_alloc();
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return Made(block);
}

void* NewAligned(std::size_t size, std::align_val_t align) {
    if (Refuse()) throw std::bad_alloc();
    void* block = nullptr;
    const std::size_t alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
    if (posix_memalign(&block, alignment, size != 0 ? size : 1) != 0) throw std::bad_alloc();
    return Made(block);
}

void Delete(void* block) noexcept {
    Freed(block);
    std::free(block);
}

}  // namespace

void Install() {
    static const bool installed = [] {
        duzsdk::KMemSetHooks({&HookedAlloc, &HookedCalloc, &HookedRealloc, &HookedFree});
        xmlGcMemSetup(&HookedFree, &HookedAlloc, &HookedAlloc, &HookedRealloc, &HookedStrdup);
        duzplatform::ObjectPoolSetRefusal(&RefusePoolBlock);
        return true;
    }();
    (void)installed;
}

void Start(Mode mode, int64_t at) {
    gMode = mode;
    gAt = at;
    gNumbered.store(0, std::memory_order_relaxed);
    gRefused.store(0, std::memory_order_relaxed);
    gStarted.store(true, std::memory_order_relaxed);
    gCounting.store(true, std::memory_order_relaxed);
}

void Pause() { gCounting.store(false, std::memory_order_relaxed); }

void Resume() {
    if (gStarted.load(std::memory_order_relaxed)) gCounting.store(true, std::memory_order_relaxed);
}

int64_t Numbered() { return gNumbered.load(std::memory_order_relaxed); }
int64_t Refused() { return gRefused.load(std::memory_order_relaxed); }

int64_t Held() { return gBlocks.load(std::memory_order_relaxed) + duzplatform::ObjectPoolStatus().bytesInUse; }

}  // namespace failalloc

// The program's operator new and delete: numbered and failed as above.
void* operator new(std::size_t size) { return failalloc::New(size); }
void* operator new[](std::size_t size) { return failalloc::New(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return failalloc::New(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) { return failalloc::NewAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return failalloc::NewAligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return failalloc::NewAligned(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}
void operator delete(void* block) noexcept { failalloc::Delete(block); }
void operator delete[](void* block) noexcept { failalloc::Delete(block); }
void operator delete(void* block, std::size_t) noexcept { failalloc::Delete(block); }
void operator delete[](void* block, std::size_t) noexcept { failalloc::Delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { failalloc::Delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { failalloc::Delete(block); }
void operator delete(void* block, std::align_val_t) noexcept { failalloc::Delete(block); }
void operator delete[](void* block, std::align_val_t) noexcept { failalloc::Delete(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { failalloc::Delete(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { failalloc::Delete(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { failalloc::Delete(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { failalloc::Delete(block); }
