#include "AllocationFailure.h"

#include <libxml/xmlmemory.h>

#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ObjectPool.h"
#include "platform/ObjectPoolWatch.h"
#include "platform/ThreadMemory.h"
#include "sdk/base/KMemory.h"

// The sanitizers' runtime owns malloc and its kin: there the C library's
// blocks are not numbered.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FAILALLOC_C_LIBRARY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FAILALLOC_C_LIBRARY 0
#endif
#endif
#ifndef FAILALLOC_C_LIBRARY
#define FAILALLOC_C_LIBRARY 1
#endif

#if FAILALLOC_C_LIBRARY
// The C library's allocator under the names this program's malloc and its
// kin (below) replace.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);
#endif

namespace failalloc {
namespace {

#if FAILALLOC_C_LIBRARY
void* RawMalloc(size_t size) { return __libc_malloc(size); }
void* RawCalloc(size_t count, size_t size) { return __libc_calloc(count, size); }
void* RawRealloc(void* block, size_t size) { return __libc_realloc(block, size); }
void RawFree(void* block) { __libc_free(block); }
#endif

// Set while one of the routes below takes its block from the C library:
// that block is the route's, numbered once, there.
[[gnu::tls_model("initial-exec")]] thread_local constinit int tInRoute = 0;
struct InRoute {
    InRoute() { ++tInRoute; }
    ~InRoute() { --tInRoute; }
    InRoute(const InRoute&) = delete;
    InRoute& operator=(const InRoute&) = delete;
};

// Only the test's own thread counts; other tests of the program may
// allocate on other threads while nothing is counted.
std::atomic<bool> gCounting{false};
std::atomic<bool> gStarted{false};
Mode gMode = Mode::eCount;
int64_t gAt = 0;
std::atomic<int64_t> gNumbered{0};
std::atomic<int64_t> gRefused{0};
std::atomic<int64_t> gBlocks{0};
int64_t gTraceRefusals = 0;
// DUZ_ALLOCATION_FAILURE_SHOW: the allocation whose stack is printed
// (given, not refused): where a block kept after the work was made.
int64_t gShow = 0;
std::atomic<bool> gTellAccount{true};
std::atomic<bool> gOnlyCLibrary{false};
std::atomic<bool> gOnlyLibraries{false};
std::atomic<bool> gSpareCLibrary{false};

// Whose allocation is asked for.
enum class Route { eSdk, eCLibrary, eXmlLibrary };

// Numbers the allocation asked for now; true when it is to fail.
bool Refuse(Route route = Route::eSdk) {
    if (!gCounting.load(std::memory_order_relaxed)) return false;
    if (route != Route::eCLibrary && gOnlyCLibrary.load(std::memory_order_relaxed)) return false;
    if (route == Route::eSdk && gOnlyLibraries.load(std::memory_order_relaxed)) return false;
    if (route == Route::eCLibrary && gSpareCLibrary.load(std::memory_order_relaxed)) return false;
    const int64_t number = gNumbered.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool refuse = (gMode == Mode::eFailOne && number == gAt) || (gMode == Mode::eFailFromOn && number >= gAt);
    if (number == gShow) {
        void* frames[48];
        const int depth = backtrace(frames, 48);
        (void)!write(2, "SHOWN at\n", 9);
        backtrace_symbols_fd(frames, depth, 2);
    }
    if (refuse && gRefused.fetch_add(1, std::memory_order_relaxed) < gTraceRefusals) {
        // Where the first refused allocations were asked for (addresses for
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
// The number of the allocation that made each kept block, slot for slot.
int64_t* gNumbers = nullptr;
std::atomic_flag gSlotsBusy = ATOMIC_FLAG_INIT;

struct SlotsLock {
    SlotsLock() {
        while (gSlotsBusy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SlotsLock() { gSlotsBusy.clear(std::memory_order_release); }
};

std::size_t SlotOf(std::uintptr_t key) { return (key >> 4) * 0x9E3779B97F4A7C15ull >> 48; }

void Keep(std::uintptr_t key, int64_t number) {
    if (gSlots == nullptr) return;
    SlotsLock lock;
    // A table this full is past any work a case does: the rest goes unweighed.
    if (gBlocks.load(std::memory_order_relaxed) >= static_cast<int64_t>(kSlots / 2)) return;
    std::size_t at = SlotOf(key);
    while (gSlots[at] != 0 && gSlots[at] != key) at = (at + 1) & (kSlots - 1);
    if (gSlots[at] == key) return;
    gSlots[at] = key;
    gNumbers[at] = number;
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
            gNumbers[at] = gNumbers[next];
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

void* Made(void* block, int64_t number = -1) {
    if (block != nullptr && gCounting.load(std::memory_order_relaxed))
        Keep(reinterpret_cast<std::uintptr_t>(block), number >= 0 ? number : gNumbered.load(std::memory_order_relaxed));
    return block;
}

void Freed(void* block) {
    if (block != nullptr && gBlocks.load(std::memory_order_relaxed) != 0) Drop(reinterpret_cast<std::uintptr_t>(block));
}

// The SDK's arrays and libxml2's blocks through the counted routes the
// SDK gives them without these hooks: a read's memory limit weighs them in
// this program as in any other.
void* HookedAlloc(size_t size) {
    if (Refuse()) return nullptr;
    const InRoute route;
    return Made(duzplatform::CountedMalloc(size));
}
void* HookedCalloc(size_t count, size_t size) {
    if (Refuse()) return nullptr;
    const InRoute route;
    return Made(duzplatform::CountedCalloc(count, size));
}
void* Resized(void* pointer, size_t size, Route route) {
    if (Refuse(route)) return nullptr;
    // A block moved by realloc is weighed where it went, as the one it was.
    const bool kept = pointer == nullptr ? gCounting.load(std::memory_order_relaxed) : Kept(pointer);
    const auto before = reinterpret_cast<std::uintptr_t>(pointer);
    void* resized = nullptr;
#if FAILALLOC_C_LIBRARY
    if (route == Route::eCLibrary) {
        resized = RawRealloc(pointer, size);
    } else
#endif
    {
        const InRoute counted;
        resized = duzplatform::CountedRealloc(pointer, size);
    }
    if (resized == nullptr) {
        // Resized to nothing: the block is freed.
        if (size == 0) Freed(pointer);
        return nullptr;
    }
    if (before != 0 && gBlocks.load(std::memory_order_relaxed) != 0) Drop(before);
    if (kept) Keep(reinterpret_cast<std::uintptr_t>(resized), gNumbered.load(std::memory_order_relaxed));
    return resized;
}
void* HookedRealloc(void* pointer, size_t size) { return Resized(pointer, size, Route::eSdk); }
void HookedFree(void* pointer) {
    Freed(pointer);
    const InRoute route;
    duzplatform::CountedFree(pointer);
}
// libxml2's allocator.
void* XmlAlloc(size_t size) {
    if (Refuse(Route::eXmlLibrary)) return nullptr;
    const InRoute route;
    return Made(duzplatform::CountedMalloc(size));
}
void* XmlRealloc(void* pointer, size_t size) { return Resized(pointer, size, Route::eXmlLibrary); }
char* XmlStrdup(const char* text) {
    if (Refuse(Route::eXmlLibrary)) return nullptr;
    const size_t size = std::strlen(text) + 1;
    void* copy = nullptr;
    {
        const InRoute route;
        copy = Made(duzplatform::CountedMalloc(size));
    }
    if (copy != nullptr) std::memcpy(copy, text, size);
    return static_cast<char*>(copy);
}

// A refused block is one the system could not give: the thread's account
// counts it as the routes it stands in for do (operator new past its new
// handler, the pool's own region), so that work which swallows the refusal
// is still known to have run short of memory.
bool CountedRefusal(bool refuse) {
    if (refuse && gTellAccount.load(std::memory_order_relaxed)) duzplatform::ThreadMemoryFailed();
    return refuse;
}

// The pool may take memory of its own between the two calls: its block is
// kept under the number it was asked for with.
int64_t gPoolBlockNumber = 0;
bool RefusePoolBlock(std::size_t) {
    // The pool's own region: refused, it is told to the account as the
    // pool tells it, whatever operator new does.
    const bool refuse = Refuse();
    if (refuse) duzplatform::ThreadMemoryFailed();
    gPoolBlockNumber = gNumbered.load(std::memory_order_relaxed);
    return refuse;
}
void PoolBlockHandedOut(void* block) { Made(block, gPoolBlockNumber); }
const duzplatform::ObjectPoolWatch kPoolWatch{&RefusePoolBlock, &PoolBlockHandedOut, &Freed};

// Through the SDK's own counted routes, so that a read's memory limit
// holds in this program as in any other.
void* New(std::size_t size) {
    if (CountedRefusal(Refuse())) throw std::bad_alloc();
    const InRoute route;
    return Made(duzplatform::ThreadMemoryNew(size));
}

void* NewAligned(std::size_t size, std::align_val_t align) {
    if (CountedRefusal(Refuse())) throw std::bad_alloc();
    const InRoute route;
    return Made(duzplatform::ThreadMemoryNewAligned(size, align));
}

void Delete(void* block) noexcept {
    Freed(block);
    const InRoute route;
    duzplatform::ThreadMemoryDelete(block);
}

#if FAILALLOC_C_LIBRARY
// The C library's allocations that no route above made: refused as the
// C library refuses them (null, errno ENOMEM).
void* CMalloc(size_t size) {
    if (tInRoute != 0) return RawMalloc(size);
    if (Refuse(Route::eCLibrary)) {
        errno = ENOMEM;
        return nullptr;
    }
    return Made(RawMalloc(size));
}

void* CCalloc(size_t count, size_t size) {
    if (tInRoute != 0) return RawCalloc(count, size);
    if (Refuse(Route::eCLibrary)) {
        errno = ENOMEM;
        return nullptr;
    }
    return Made(RawCalloc(count, size));
}

void* CRealloc(void* block, size_t size) {
    if (tInRoute != 0) return RawRealloc(block, size);
    void* resized = Resized(block, size, Route::eCLibrary);
    if (resized == nullptr && size != 0) errno = ENOMEM;
    return resized;
}

void CFree(void* block) {
    if (tInRoute == 0) Freed(block);
    RawFree(block);
}
#endif

}  // namespace

void Install() {
    static const bool installed = [] {
        // backtrace loads its unwinder on first use, which allocates: once
        // here, before anything is counted.
        void* frame[1];
        backtrace(frame, 1);
        void* slots = mmap(nullptr, kSlots * sizeof *gSlots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        void* numbers = mmap(nullptr, kSlots * sizeof *gNumbers, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (slots != MAP_FAILED && numbers != MAP_FAILED) {
            gSlots = static_cast<std::uintptr_t*>(slots);
            gNumbers = static_cast<int64_t*>(numbers);
        }
        if (const char* show = std::getenv("DUZ_ALLOCATION_FAILURE_SHOW")) gShow = std::atoll(show);
        const char* trace = std::getenv("DUZ_ALLOCATION_FAILURE_TRACE");
        // "1": the first refusal's stack; a larger number: that many.
        gTraceRefusals = trace != nullptr ? std::max<int64_t>(0, std::atoll(trace)) : 0;
        duzsdk::KMemSetHooks({&HookedAlloc, &HookedCalloc, &HookedRealloc, &HookedFree});
        xmlGcMemSetup(&HookedFree, &XmlAlloc, &XmlAlloc, &XmlRealloc, &XmlStrdup);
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

void StopFailing() { gMode = Mode::eCount; }

void TellAccount(bool tell) { gTellAccount.store(tell, std::memory_order_relaxed); }

bool FailsTheCLibrary() { return FAILALLOC_C_LIBRARY != 0; }

void OnlyTheCLibrary(bool only) { gOnlyCLibrary.store(only, std::memory_order_relaxed); }

void OnlyTheLibraries(bool only) { gOnlyLibraries.store(only, std::memory_order_relaxed); }

void SpareTheCLibrary(bool spare) { gSpareCLibrary.store(spare, std::memory_order_relaxed); }

void Pause() { gCounting.store(false, std::memory_order_relaxed); }

void Resume() {
    if (gStarted.load(std::memory_order_relaxed)) gCounting.store(true, std::memory_order_relaxed);
}

int64_t Numbered() { return gNumbered.load(std::memory_order_relaxed); }
int64_t Refused() { return gRefused.load(std::memory_order_relaxed); }

int64_t Held() { return gBlocks.load(std::memory_order_relaxed); }

int KeptNumbers(int64_t* numbers, int most) {
    if (gSlots == nullptr) return 0;
    SlotsLock lock;
    int found = 0;
    for (std::size_t at = 0; at < kSlots && found < most; ++at)
        if (gSlots[at] != 0) numbers[found++] = gNumbers[at];
    return found;
}

}  // namespace failalloc

#if FAILALLOC_C_LIBRARY
// The program's malloc and its kin: numbered and failed as above. The C
// library's other allocation functions (aligned_alloc, posix_memalign)
// stay its own; their blocks are freed here as any other.
extern "C" {
void* malloc(size_t size) noexcept { return failalloc::CMalloc(size); }
void* calloc(size_t count, size_t size) noexcept { return failalloc::CCalloc(count, size); }
void* realloc(void* block, size_t size) noexcept { return failalloc::CRealloc(block, size); }
void free(void* block) noexcept { failalloc::CFree(block); }
}
#endif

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
