/*
 * Charges the memory a thread takes and gives back to the account now set for that thread,
 * weighing each block by its usable size so that what is added for a block is what is taken off
 * again. Accounts form a chain per thread: Begin puts one in front of the thread's slot, and End
 * takes it out wherever it sits and adds what it still holds to the one before it. Each counting
 * route asks Admit before allocating, so a block past the limit is refused without touching the
 * heap, and it reports blocks the system refused through Failed or the thread's refusal count.
 * Outside the sanitizers, weak replacements of the global operator new and delete route C++ blocks
 * through the same counting; under them, the sanitizer's hooks do the counting and the routes here
 * only pass blocks through.
 */
#include "platform/ThreadMemory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// The sanitizers bring their own allocator, followed through its hooks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUZ_THREAD_MEMORY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DUZ_THREAD_MEMORY_SANITIZER 1
#endif
#endif
#ifndef DUZ_THREAD_MEMORY_SANITIZER
// Without a sanitizer, blocks are weighed by malloc_usable_size and the global operators below are
// replaced.
#define DUZ_THREAD_MEMORY_SANITIZER 0
#endif

#if DUZ_THREAD_MEMORY_SANITIZER
// The sanitizer runtime's allocator interface; declared here since gcc
// ships the runtime without its interface headers.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
// The free hook is given no size, so the block's size is read from the runtime before the block
// goes.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

namespace duzplatform {

// The head of the thread's chain of accounts; constinit null, so no thread needs dynamic
// initialisation before its first allocation.
[[gnu::tls_model("initial-exec")]] thread_local constinit ThreadMemoryAccount* tThreadMemoryAccount = nullptr;
// Only ever grows: raised by Failed under an account and by the unaccounted routes without one, so
// a count taken before and after a piece of work shows any refusal it met.
[[gnu::tls_model("initial-exec")]] thread_local constinit uint64_t tThreadMemoryRefusals = 0;

// Counted twice on purpose: in the account for its Failures, and in the thread's count that
// ThreadMemoryRefusals reads.
void ThreadMemoryAccount::Failed() noexcept {
    ++mFailures;
    ++tThreadMemoryRefusals;
}

namespace {

#if DUZ_THREAD_MEMORY_SANITIZER

// Every block of the sanitizer's allocator (malloc, operator new, libxml2)
// passes here; the hooks cannot refuse one.
void SanitizerMallocHook(const volatile void* block, size_t bytes) {
    // The hooks see only blocks already given, so nothing here can refuse; a null block is
    // skipped.
    if (ThreadMemoryAccount* account = tThreadMemoryAccount; account != nullptr && block != nullptr)
        account->Took(static_cast<int64_t>(bytes));
}
void SanitizerFreeHook(const volatile void* block) {
    if (ThreadMemoryAccount* account = tThreadMemoryAccount; account != nullptr && block != nullptr)
        account->Gave(static_cast<int64_t>(__sanitizer_get_allocated_size(block)));
}
// Begin calls this every time; the atomic exchange lets only the first call in the process install
// the hooks.
void InstallHooks() noexcept {
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) __sanitizer_install_malloc_and_free_hooks(&SanitizerMallocHook, &SanitizerFreeHook);
}
// The hooks count the blocks themselves.
inline void TookBlock(ThreadMemoryAccount*, void*) noexcept {}
inline void GaveBlock(ThreadMemoryAccount*, void*) noexcept {}

#else

void InstallHooks() noexcept {}
// The usable size can exceed the size asked; since both taking and giving read it from the block
// itself, the two cancel.
inline int64_t UsableBytes(void* block) noexcept { return static_cast<int64_t>(malloc_usable_size(block)); }
inline void TookBlock(ThreadMemoryAccount* account, void* block) noexcept { account->Took(UsableBytes(block)); }
inline void GaveBlock(ThreadMemoryAccount* account, void* block) noexcept { account->Gave(UsableBytes(block)); }

#endif

}  // namespace

// Ending first unlinks an account already begun before its counts are reset; a limit of zero or
// less becomes kNoLimit through SetLimit.
void ThreadMemoryAccount::Begin(int64_t limit) noexcept {
    End();
    InstallHooks();
    mHeld = 0;
    mPeak = 0;
    mFailures = 0;
    mPast = false;
    SetLimit(limit);
    mThread = &tThreadMemoryAccount;
    mOuter = tThreadMemoryAccount;
    tThreadMemoryAccount = this;
}

// An account that was never begun, or has already ended, has no slot and returns at once, so
// ending twice is harmless.
void ThreadMemoryAccount::End() noexcept {
    if (mThread == nullptr) return;
    // Begun on this thread: accounts begun after it and still running keep
    // their places, this one leaves the chain.
    if (*mThread == this) {
        *mThread = mOuter;
    } else {
        // Walks from the innermost account outward to the one whose outer link is this account,
        // and splices this account out of the chain.
        for (ThreadMemoryAccount* inner = *mThread; inner != nullptr; inner = inner->mOuter) {
            if (inner->mOuter == this) {
                inner->mOuter = mOuter;
                break;
            }
        }
    }
    // The remaining bytes move to the outer account through Took, which does not admit, so they
    // can take it past its limit and set its Past. Example: outer holds 100, this holds 40, outer
    // ends up holding 140.
    if (mOuter != nullptr) mOuter->Took(mHeld);
    mOuter = nullptr;
    mThread = nullptr;
}

namespace {

// A block of the C heap given without an account: a refusal is counted.
inline void* Given(void* block, std::size_t bytes) noexcept {
    // A null from a zero-byte request is not a refusal.
    if (block == nullptr && bytes != 0) ++tThreadMemoryRefusals;
    return block;
}

}  // namespace

// Admit weighs the bytes asked and Took the usable size, so a block admitted near the limit can
// still take Held past it and set Past.
void* CountedMalloc(std::size_t bytes) noexcept {
    ThreadMemoryAccount* account = tThreadMemoryAccount;
    if (account == nullptr) return Given(std::malloc(bytes), bytes);
    if (!account->Admit(bytes)) return nullptr;
    void* block = std::malloc(bytes);
    if (block == nullptr) {
        if (bytes != 0) account->Failed();
        return nullptr;
    }
    TookBlock(account, block);
    return block;
}

void* CountedCalloc(std::size_t count, std::size_t bytes) noexcept {
    ThreadMemoryAccount* account = tThreadMemoryAccount;
    if (account == nullptr) return Given(std::calloc(count, bytes), count * bytes);
    std::size_t total = 0;
    // A count times size that overflows gives null without a limit mark or a failure count.
    if (__builtin_mul_overflow(count, bytes, &total) || !account->Admit(total)) return nullptr;
    void* block = std::calloc(count, bytes);
    if (block == nullptr) {
        if (total != 0) account->Failed();
        return nullptr;
    }
    TookBlock(account, block);
    return block;
}

void* CountedRealloc(void* block, std::size_t bytes) noexcept {
    ThreadMemoryAccount* account = tThreadMemoryAccount;
    if (account == nullptr) return Given(std::realloc(block, bytes), bytes);
    // With an account, realloc to zero frees the block and gives null, so the account is charged
    // no zero-size block.
    if (block != nullptr && bytes == 0) {
        CountedFree(block);
        return nullptr;
    }
#if DUZ_THREAD_MEMORY_SANITIZER
    const std::size_t before = block != nullptr ? __sanitizer_get_allocated_size(block) : 0;
#else
    const std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
#endif
    // Only growth beyond the block's present size is admitted. Example: usable 24, asked 100,
    // Admit(76); shrinking needs no admission.
    if (bytes > before && !account->Admit(bytes - before)) return nullptr;
    void* moved = std::realloc(block, bytes);
    // On failure the old block stays valid and its charge is left as it was.
    if (moved == nullptr) {
        account->Failed();
        return nullptr;
    }
#if !DUZ_THREAD_MEMORY_SANITIZER
    // What it holds now first, then what it held: a block older than the
    // account gives back no more than the account took for it.
    account->Took(UsableBytes(moved));
    account->Gave(static_cast<int64_t>(before));
#endif
    return moved;
}

// The block is weighed before free, since its size cannot be read afterwards.
void CountedFree(void* block) noexcept {
    if (block == nullptr) return;
    // A block is given back to whichever account is current now, even if another account took it;
    // Gave never takes Held below zero.
    if (ThreadMemoryAccount* account = tThreadMemoryAccount) GaveBlock(account, block);
    std::free(block);
}

void* CountedAlignedAlloc(std::size_t alignment, std::size_t bytes) noexcept {
    ThreadMemoryAccount* account = tThreadMemoryAccount;
    if (account == nullptr) return Given(std::aligned_alloc(alignment, bytes), bytes);
    if (!account->Admit(bytes)) return nullptr;
    void* block = std::aligned_alloc(alignment, bytes);
    if (block == nullptr) {
        account->Failed();
        return nullptr;
    }
    TookBlock(account, block);
    return block;
}

// For routes that count no block, such as a nothrow new that gave null.
void ThreadMemoryFailed() noexcept {
    if (ThreadMemoryAccount* account = tThreadMemoryAccount) account->Failed();
    else ++tThreadMemoryRefusals;
}

namespace {

// What the counting routes weigh a C heap block by.
int64_t BlockBytes(void* block) noexcept {
#if DUZ_THREAD_MEMORY_SANITIZER
    // The same weight the hooks or the counting routes give a block, so storing and reusing cancel
    // out what was charged.
    return static_cast<int64_t>(__sanitizer_get_allocated_size(block));
#else
    return static_cast<int64_t>(malloc_usable_size(block));
#endif
}

}  // namespace

void ThreadMemoryStored(void* block) noexcept {
    ThreadMemoryAccount* account = tThreadMemoryAccount;
    // The block stays allocated; only its charge leaves the account.
    if (account != nullptr && block != nullptr) account->Gave(BlockBytes(block));
}

bool ThreadMemoryReused(void* block) noexcept {
    ThreadMemoryAccount* account = tThreadMemoryAccount;
    if (account == nullptr || block == nullptr) return true;
    const int64_t bytes = BlockBytes(block);
    // A refusal leaves nothing charged, but Admit has already marked the account past.
    if (!account->Admit(static_cast<size_t>(bytes))) return false;
    account->Took(bytes);
    return true;
}

}  // namespace duzplatform

#if !DUZ_THREAD_MEMORY_SANITIZER

// The global allocation functions, replaced so that a thread's account sees
// every C++ block: as the standard library's own (the new handler asked
// until it gives up), besides the account's count and limit. Weak, so that
// a program that replaces them itself keeps its own (its blocks then go
// uncounted).
namespace {

using duzplatform::ThreadMemoryAccount;
using duzplatform::tThreadMemoryAccount;

// Takes `bytes` from `allocate` as operator new does, charged to the
// thread's account when it has one.
template <class Allocate>
inline void* CountedBlock(std::size_t bytes, Allocate allocate) {
    // The account is read again on each round, so the thread's account as it stands after a new
    // handler ran is the one charged.
    for (;;) {
        ThreadMemoryAccount* account = tThreadMemoryAccount;
        if (account == nullptr) {
            if (void* block = allocate()) return block;
        } else {
            // A refusal for the limit throws at once: the new handler is not asked, and no failure
            // is counted, since the system refused nothing.
            if (!account->Admit(bytes)) throw std::bad_alloc();
            if (void* block = allocate()) {
                duzplatform::TookBlock(account, block);
                return block;
            }
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            // Only a refusal the new handler could not relieve is counted as a failure.
            if (account != nullptr) account->Failed();
            else ++duzplatform::tThreadMemoryRefusals;
            throw std::bad_alloc();
        }
        handler();
    }
}

void* NewBlock(std::size_t bytes) {
    // A zero-byte new still gets its own one-byte block, as operator new must give distinct
    // pointers.
    if (bytes == 0) bytes = 1;
    return CountedBlock(bytes, [bytes] { return std::malloc(bytes); });
}

void* NewAlignedBlock(std::size_t bytes, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // malloc already aligns to max_align_t, so small alignments take the plain route.
    if (align <= alignof(std::max_align_t)) return NewBlock(bytes);
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = bytes == 0 ? align : (bytes + align - 1) / align * align;
    // Rounding a size near SIZE_MAX wraps below it; that is refused rather than allocating too
    // little.
    if (rounded < bytes) throw std::bad_alloc();
    return CountedBlock(rounded, [align, rounded] { return std::aligned_alloc(align, rounded); });
}

// Every delete, sized and aligned ones included, ends here, since free takes blocks from malloc
// and from aligned_alloc alike.
inline void FreeBlock(void* block) noexcept {
    if (block == nullptr) return;
    if (ThreadMemoryAccount* account = tThreadMemoryAccount) duzplatform::GaveBlock(account, block);
    std::free(block);
}

}  // namespace

namespace duzplatform {
void* ThreadMemoryNew(std::size_t bytes) { return NewBlock(bytes); }
void* ThreadMemoryNewAligned(std::size_t bytes, std::align_val_t alignment) {
    return NewAlignedBlock(bytes, alignment);
}
void ThreadMemoryDelete(void* block) noexcept { FreeBlock(block); }
}  // namespace duzplatform

// Weak definitions yield to strong ones a program links in, which can keep the counting by calling
// ThreadMemoryNew and ThreadMemoryDelete.
[[gnu::weak]] void* operator new(std::size_t bytes) { return NewBlock(bytes); }
[[gnu::weak]] void* operator new[](std::size_t bytes) { return NewBlock(bytes); }
// The nothrow forms still ask the new handler; only its final bad_alloc becomes null.
[[gnu::weak]] void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return NewBlock(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
[[gnu::weak]] void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return NewBlock(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
[[gnu::weak]] void* operator new(std::size_t bytes, std::align_val_t alignment) {
    return NewAlignedBlock(bytes, alignment);
}
[[gnu::weak]] void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    return NewAlignedBlock(bytes, alignment);
}
[[gnu::weak]] void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return NewAlignedBlock(bytes, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
[[gnu::weak]] void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return NewAlignedBlock(bytes, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
[[gnu::weak]] void operator delete(void* block) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete[](void* block) noexcept { FreeBlock(block); }
// The size given to delete is ignored: the charge taken off is the block's usable size, which is
// what was added.
[[gnu::weak]] void operator delete(void* block, std::size_t) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete[](void* block, std::size_t) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete(void* block, const std::nothrow_t&) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete[](void* block, const std::nothrow_t&) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete(void* block, std::align_val_t) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete[](void* block, std::align_val_t) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete(void* block, std::size_t, std::align_val_t) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { FreeBlock(block); }
[[gnu::weak]] void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeBlock(block);
}
[[gnu::weak]] void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeBlock(block);
}

#else
// The sanitizer's allocator counts every block itself.
namespace duzplatform {
// Nothing is admitted here, so under the sanitizers this route never refuses a block for the
// limit; the hooks only count it.
void* ThreadMemoryNew(std::size_t bytes) {
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr) {
        ThreadMemoryFailed();
        throw std::bad_alloc();
    }
    return block;
}
void* ThreadMemoryNewAligned(std::size_t bytes, std::align_val_t alignment) {
    void* block = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller ones are
    // raised to it.
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&block, align, bytes != 0 ? bytes : 1) != 0) throw std::bad_alloc();
    return block;
}
// The free hook takes the block off the account.
void ThreadMemoryDelete(void* block) noexcept { std::free(block); }
}  // namespace duzplatform
#endif
