// The memory one piece of work holds, counted on the thread it runs on (a
// file read, whose memory limit must not be charged what other threads
// hold, nor miss what it allocates without making objects). While an
// account is the thread's, every block the thread takes through the routes
// that count is added to it and every block the thread gives back is taken
// off: operator new and delete (replaced by this library outside the
// sanitizers, whose own allocator is followed through its hooks instead),
// the C heap blocks of the functions below, and the object pool's blocks.
// A block is weighed by its usable size, so that what is added for it is
// what is taken off. Blocks taken before the account began and given back
// while it runs take off nothing below zero.
//
// An account may have a limit: a block that would take it past the limit
// is refused (null, or std::bad_alloc from operator new) where the route can
// refuse it, and the account says so (Past). Blocks the system refused
// while it ran are counted (Failures): work that met them ran short of
// memory, whatever it made of the null it was given.
//
// With no account on the thread, the cost on each allocation is one load of
// a thread-local pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace duzplatform {

class ThreadMemoryAccount {
public:
    static constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

    ThreadMemoryAccount() = default;
    ThreadMemoryAccount(const ThreadMemoryAccount&) = delete;
    ThreadMemoryAccount& operator=(const ThreadMemoryAccount&) = delete;
    ~ThreadMemoryAccount() { End(); }

    // Makes this the calling thread's account from now on, from nothing
    // held, with the limit in bytes. An account already begun ends first.
    void Begin(int64_t limit = kNoLimit) noexcept;
    // The thread's account is again the one it had before Begin, and what
    // this one still holds counts in that one. Nothing when not begun.
    void End() noexcept;
    bool IsActive() const { return mThread != nullptr; }

    int64_t Held() const { return mHeld; }
    // The most held, or asked for by a block refused for the limit.
    int64_t Peak() const { return mPeak; }
    int64_t Limit() const { return mLimit; }
    void SetLimit(int64_t limit) { mLimit = limit > 0 ? limit : kNoLimit; }
    // A block would have taken the account past its limit.
    bool Past() const { return mPast; }
    // Blocks the system could not give while the account ran.
    int64_t Failures() const { return mFailures; }

    // For the counting routes. Whether `bytes` more fit the limit; past it
    // the account is marked past and its peak says what was asked for.
    bool Admit(size_t bytes) noexcept {
        const int64_t asked = mHeld + static_cast<int64_t>(bytes);
        if (asked <= mLimit && asked >= mHeld) return true;
        mPast = true;
        if (asked > mPeak) mPeak = asked;
        return false;
    }
    void Took(int64_t bytes) noexcept {
        mHeld += bytes;
        if (mHeld > mPeak) mPeak = mHeld;
        if (mHeld > mLimit) mPast = true;
    }
    void Gave(int64_t bytes) noexcept { mHeld = bytes < mHeld ? mHeld - bytes : 0; }
    void Failed() noexcept;
    // A block was refused for the limit of an account begun inside this one
    // (whose limit was no more than what this one had left).
    void MarkPast() noexcept { mPast = true; }

private:
    int64_t mHeld = 0;
    int64_t mPeak = 0;
    int64_t mLimit = kNoLimit;
    int64_t mFailures = 0;
    bool mPast = false;
    // The thread's account before this one, and the slot this one is in
    // (null while not begun).
    ThreadMemoryAccount* mOuter = nullptr;
    ThreadMemoryAccount** mThread = nullptr;
};

// The calling thread's account; null when it has none. Initial-exec: one
// load from the thread pointer, no call, in every allocation of the process.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit ThreadMemoryAccount* tThreadMemoryAccount;
inline ThreadMemoryAccount* ThreadMemoryCurrent() noexcept { return tThreadMemoryAccount; }

// Blocks the system refused the calling thread so far, with an account or
// without (a count that only grows): work that swallows a refusal (a null
// taken for something to leave out) is known to have run short by the
// count before and after it, at no cost to the blocks that are given.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit uint64_t tThreadMemoryRefusals;
inline uint64_t ThreadMemoryRefusals() noexcept { return tThreadMemoryRefusals; }

// C heap blocks counted in the thread's account (plain malloc, realloc,
// free and aligned_alloc where the sanitizer's hooks count them already).
// A refused or failed block is null, the old block of a realloc kept.
void* CountedMalloc(std::size_t bytes) noexcept;
void* CountedCalloc(std::size_t count, std::size_t bytes) noexcept;
void* CountedRealloc(void* block, std::size_t bytes) noexcept;
void CountedFree(void* block) noexcept;
void* CountedAlignedAlloc(std::size_t alignment, std::size_t bytes) noexcept;

// Blocks of a size the caller knows, handed out by the caller itself (the
// object pool): false when the thread's account refuses them.
inline bool ThreadMemoryTake(std::size_t bytes) noexcept {
    ThreadMemoryAccount* account = tThreadMemoryAccount;
    if (account == nullptr) return true;
    if (!account->Admit(bytes)) return false;
    account->Took(static_cast<int64_t>(bytes));
    return true;
}
inline void ThreadMemoryGive(std::size_t bytes) noexcept {
    if (ThreadMemoryAccount* account = tThreadMemoryAccount) account->Gave(static_cast<int64_t>(bytes));
}
// A block the system refused, through a route that counts no block.
void ThreadMemoryFailed() noexcept;

// Spare stores that keep a freed C heap block for the next one who needs
// its size: a block put in the store leaves the thread's account as if
// freed (ThreadMemoryStored), and one taken out is charged as if allocated
// (ThreadMemoryReused, false when that would pass the account's limit), so
// that each piece of work is charged alike whether it found the store full
// or empty.
void ThreadMemoryStored(void* block) noexcept;
bool ThreadMemoryReused(void* block) noexcept;

// While one lives, the calling thread's account is set aside: what is
// allocated meanwhile is kept by the process across pieces of work (a
// manager's registry of its objects, the records of weak handles), and
// charging it to the work that happened to grow it would charge the first
// read of a process for what every later read finds made. A block refused
// meanwhile must be told to the account once it is back (Failed).
class ThreadMemoryAside {
public:
    ThreadMemoryAside() noexcept : mAccount(tThreadMemoryAccount) { tThreadMemoryAccount = nullptr; }
    ~ThreadMemoryAside() { tThreadMemoryAccount = mAccount; }
    ThreadMemoryAside(const ThreadMemoryAside&) = delete;
    ThreadMemoryAside& operator=(const ThreadMemoryAside&) = delete;

private:
    ThreadMemoryAccount* mAccount;
};
// What a route that gives null rather than throwing (a nothrow new) made:
// passed on, the thread's account told when it is null, so that work which
// takes the null for something to leave out still learns that memory ran
// out.
template <typename T>
T* ThreadMemoryChecked(T* made) noexcept {
    if (made == nullptr) ThreadMemoryFailed();
    return made;
}
// The counted routes of operator new and delete, for a program that
// replaces those operators and keeps the accounts.
void* ThreadMemoryNew(std::size_t bytes);
void* ThreadMemoryNewAligned(std::size_t bytes, std::align_val_t alignment);
void ThreadMemoryDelete(void* block) noexcept;

}  // namespace duzplatform
