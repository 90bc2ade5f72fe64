#include "AllocationFailure.h"

#include <libxml/xmlmemory.h>

#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ObjectPool.h"
#include "platform/ObjectPoolWatch.h"
#include "platform/ThreadMemory.h"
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
bool gTraceRefusal = false;

// Numbers the allocation asked for now; true when it is to fail.
bool Refuse() {
    if (!gCounting.load(std::memory_order_relaxed)) return false;
    const int64_t number = gNumbered.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool refuse = (gMode == Mode::eFailOne && number == gAt) || (gMode == Mode::eFailFromOn && number >= gAt);
    if (refuse && gRefused.fetch_add(1, std::memory_order_relaxed) == 0 && gTraceRefusal) {
        // Where the first refused allocation was asked for (addresses for
        // addr2line); the stack is printed without allocating.
        void* frames[48];
        const int depth = backtrace(frames, 48);
        (void)!write(2, "REFUSED at\n", 11);
        backtrace_symbols_fd(frames, depth, 2);
    }
    return refuse;
}

// The blocks made while counting and not yet given back, whenever they are
// given back: what the test made before (a manager, a scene) and the work
// destroys weighs nothing. An open-addressed table in static memory, so
// that keeping it allocates nothing.
constexpr std::size_t kSlots = std::size_t{1} << 16;
// Mapped at Install: the other tests of the program, some of which measure
// the address space, do not carry it.
std::uintptr_t* gSlots = nullptr;
std::atomic_flag gSlotsBusy = ATOMIC_FLAG_INIT;

struct SlotsLock {
    SlotsLock() {
        while (gSlotsBusy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SlotsLock() { gSlotsBusy.clear(std::memory_order_release); }
};

std::size_t SlotOf(std::uintptr_t key) { return (key >> 4) * 0x9E3779B97F4A7C15ull >> 48; }

void Keep(std::uintptr_t key) {
    if (gSlots == nullptr) return;
    SlotsLock lock;
    // A table this full is past any work a case does: the rest goes unweighed.
    if (gBlocks.load(std::memory_order_relaxed) >= static_cast<int64_t>(kSlots / 2)) return;
    std::size_t at = SlotOf(key);
    while (gSlots[at] != 0 && gSlots[at] != key) at = (at + 1) & (kSlots - 1);
    if (gSlots[at] == key) return;
    gSlots[at] = key;
    gBlocks.fetch_add(1, std::memory_order_relaxed);
}

void Drop(std::uintptr_t key) {
    if (gSlots == nullptr) return;
    SlotsLock lock;
    std::size_t at = SlotOf(key);
    while (gSlots[at] != 0 && gSlots[at] != key) at = (at + 1) & (kSlots - 1);
    if (gSlots[at] == 0) return;
    gSlots[at] = 0;
    gBlocks.fetch_sub(1, std::memory_order_relaxed);
    // Moves up the entries after it that it kept from their first slot.
    for (std::size_t next = (at + 1) & (kSlots - 1); gSlots[next] != 0; next = (next + 1) & (kSlots - 1)) {
        const std::size_t home = SlotOf(gSlots[next]);
        const bool reachable = at <= next ? (home <= at || home > next) : (home <= at && home > next);
        if (reachable) {
            gSlots[at] = gSlots[next];
            gSlots[next] = 0;
            at = next;
        }
    }
}

bool Kept(void* block) {
    if (gSlots == nullptr) return false;
    SlotsLock lock;
    const auto key = reinterpret_cast<std::uintptr_t>(block);
    std::size_t at = SlotOf(key);
    while (gSlots[at] != 0 && gSlots[at] != key) at = (at + 1) & (kSlots - 1);
    return gSlots[at] == key;
}

void* Made(void* block) {
    if (block != nullptr && gCounting.load(std::memory_order_relaxed)) Keep(reinterpret_cast<std::uintptr_t>(block));
    return block;
}

void Freed(void* block) {
    if (block != nullptr && gBlocks.load(std::memory_order_relaxed) != 0) Drop(reinterpret_cast<std::uintptr_t>(block));
}

void* HookedAlloc(size_t size) { return Refuse() ? nullptr : Made(std::malloc(size)); }
void* HookedCalloc(size_t count, size_t size) { return Refuse() ? nullptr : Made(std::calloc(count, size)); }
void* HookedRealloc(void* pointer, size_t size) {
    if (Refuse()) return nullptr;
    // A block moved by realloc is weighed where it went, as the one it was.
    const bool kept = pointer == nullptr ? gCounting.load(std::memory_order_relaxed) : Kept(pointer);
    const auto before = reinterpret_cast<std::uintptr_t>(pointer);
    void* resized = std::realloc(pointer, size);
    if (resized == nullptr) return nullptr;
    if (before != 0 && gBlocks.load(std::memory_order_relaxed) != 0) Drop(before);
    if (kept) Keep(reinterpret_cast<std::uintptr_t>(resized));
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

// Counted against the thread's account, as the pool counts a refusal of
// the system's.
bool RefusePoolBlock(std::size_t) {
    if (!Refuse()) return false;
    duzplatform::ThreadMemoryFailed();
    return true;
}
void PoolBlockHandedOut(void* block) { Made(block); }
const duzplatform::ObjectPoolWatch kPoolWatch{&RefusePoolBlock, &PoolBlockHandedOut, &Freed};

// Through the SDK's own counted routes, so that a read's memory limit
// holds in this program as in any other.
// A refusal is counted against the thread's account as the system's would
// be (a read that swallows the throw still learns memory ran out).
void* New(std::size_t size) {
    if (Refuse()) {
        duzplatform::ThreadMemoryFailed();
        throw std::bad_alloc();
    }
    return Made(duzplatform::ThreadMemoryNew(size));
}

void* NewAligned(std::size_t size, std::align_val_t align) {
    if (Refuse()) {
        duzplatform::ThreadMemoryFailed();
        throw std::bad_alloc();
    }
    return Made(duzplatform::ThreadMemoryNewAligned(size, align));
}

void Delete(void* block) noexcept {
    Freed(block);
    duzplatform::ThreadMemoryDelete(block);
}

}  // namespace

void Install() {
    static const bool installed = [] {
        // backtrace loads its unwinder on first use, which allocates: once
        // here, before anything is counted.
        void* frame[1];
        backtrace(frame, 1);
        void* slots = mmap(nullptr, kSlots * sizeof *gSlots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (slots != MAP_FAILED) gSlots = static_cast<std::uintptr_t*>(slots);
        const char* trace = std::getenv("DUZ_ALLOCATION_FAILURE_TRACE");
        gTraceRefusal = trace != nullptr && trace[0] == '1';
        duzsdk::KMemSetHooks({&HookedAlloc, &HookedCalloc, &HookedRealloc, &HookedFree});
        xmlGcMemSetup(&HookedFree, &HookedAlloc, &HookedAlloc, &HookedRealloc, &HookedStrdup);
        duzplatform::ObjectPoolSetWatch(&kPoolWatch);
        return true;
    }();
    (void)installed;
}

void Start(Mode mode, int64_t at) {
    gMode = mode;
    gAt = at;
    gNumbered.store(0, std::memory_order_relaxed);
    gRefused.store(0, std::memory_order_relaxed);
    // What an earlier count left is no part of this one.
    if (gBlocks.load(std::memory_order_relaxed) != 0) {
        SlotsLock lock;
        if (gSlots != nullptr) std::memset(gSlots, 0, kSlots * sizeof *gSlots);
        gBlocks.store(0, std::memory_order_relaxed);
    }
    gStarted.store(true, std::memory_order_relaxed);
    gCounting.store(true, std::memory_order_relaxed);
}

void Pause() { gCounting.store(false, std::memory_order_relaxed); }

void Resume() {
    if (gStarted.load(std::memory_order_relaxed)) gCounting.store(true, std::memory_order_relaxed);
}

int64_t Numbered() { return gNumbered.load(std::memory_order_relaxed); }
int64_t Refused() { return gRefused.load(std::memory_order_relaxed); }

int64_t Held() { return gBlocks.load(std::memory_order_relaxed); }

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
