// The memory a read may take. Some files multiply what they hold (a block
// placed by nested arrays, one geometry instanced with its own materials by
// many nodes, a camera or a group in a few bytes that costs kilobytes once
// made): a hostile one could ask for more memory than the machine has,
// while the files users make every day stay far below a few GB. The budget
// charges what the read really holds, counted as it is allocated on the
// read's thread (duzplatform::ThreadMemoryAccount: the SDK's objects, its
// arrays, the field file's records, the standard library's containers,
// libxml2's memory), so that reads running in other threads are charged
// nothing of each other's. A block that would take the read past its limit
// is refused as if memory had run out, and the SDK manager tells the budget
// of each object made (KDuzSdkManager::BeginMadeObjects). A reader may
// spend an estimate beforehand for what it is about to make in one go (a
// grid of references, an array of a count the file gives), so that it
// refuses before making it. Once the limit is passed the whole read fails
// with a message naming the limit, never a part of the file as success.
#pragma once

#include <cstdint>
#include <exception>
#include <limits>

#include "platform/ThreadMemory.h"
#include "sdk/base/KString.h"

namespace duzsdk {

class KDuzStreamOptions;

// Thrown inside a read when it passes its budget where it cannot simply
// return false (an object made deep in the read); the reader's guard
// (KDuzReader::GuardRead) catches it, so it never leaves the SDK.
class KDuzReadBudgetExceeded : public std::exception {
public:
    const char* what() const noexcept override { return "read memory limit passed"; }
};

class KDuzReadBudget {
public:
    // Integer option of every reader's set, in MiB; 0 or less keeps the
    // default.
    static constexpr const char* kOptionName = "MEMORY LIMIT";
    static constexpr int64_t kDefaultLimitBytes = int64_t{4} << 30;
    // Without a limit of the caller's, a file may also take this many times
    // its own size: a large file of plain geometry takes some ten times its
    // size once read, and must still load on a large machine.
    static constexpr int64_t kDefaultBytesPerFileByte = 16;

    KDuzReadBudget() = default;
    KDuzReadBudget(const KDuzReadBudget&) = delete;
    KDuzReadBudget& operator=(const KDuzReadBudget&) = delete;

    // Starts a read on the calling thread: the limit from the options when
    // they hold one, else the default for a file of fileBytes; from now on
    // what the thread allocates is charged to the read.
    void Start(const KDuzStreamOptions* options, int64_t fileBytes = 0);
    // Ends the counting; the figures stay. Called on the thread that
    // started it.
    void Stop();
    void SetLimit(int64_t bytes);

    // Spends the estimated bytes of what is about to be made, beside what
    // the read holds; false once the total is past the limit (and from then
    // on).
    bool Spend(int64_t bytes);
    // The same, throwing KDuzReadBudgetExceeded past the limit.
    void Charge(int64_t bytes) {
        if (!Spend(bytes)) throw KDuzReadBudgetExceeded();
    }
    // `steps` objects (or lines, or records) were made; false once past the
    // limit.
    bool Made(int64_t /*steps*/ = 1) { return Measure(); }
    // `steps` of the read's own work (records, statements) were done: as
    // Made, throwing KDuzReadBudgetExceeded past the limit. A read whose
    // allocations were refused for the limit stops there however it took
    // the refusal.
    void Tick(int64_t steps = 1) {
        if (!Made(steps)) throw KDuzReadBudgetExceeded();
    }
    // Takes what the read holds now; false once past the limit. The
    // estimates spent before are in what it holds, or stand for what is
    // still being made and will be held with it.
    bool Measure();
    // The SDK manager's hook for each object a read makes: throws
    // KDuzReadBudgetExceeded once the read passed its limit (a reader whose
    // own estimate was refused stops by itself, and says so). `budget` is
    // the KDuzReadBudget.
    static void ObjectMade(void* budget);

    bool Exceeded() const { return mExceeded; }
    // Passed by what the read allocated, not by an estimate of its own.
    bool AllocatedPast() const { return mCountedPast; }
    int64_t GetLimit() const { return mLimit; }
    // What the read holds by the last measure, and the estimates spent since.
    int64_t GetSpent() const { return mAhead > std::numeric_limits<int64_t>::max() - mHeld ? std::numeric_limits<int64_t>::max() : mHeld + mAhead; }
    // The most the read held, or asked for when it was refused.
    int64_t GetPeakHeld() const { return mPeakHeld; }
    // Allocations the system refused while the read ran: memory ran out,
    // whatever the read made of it.
    int64_t GetFailures() const { return mFailures; }

    // "the memory limit of 4096 MiB (read option "MEMORY LIMIT")", for the
    // reader's error text.
    KString Describe() const;

private:
    // Takes the account's figures.
    void Take();

    duzplatform::ThreadMemoryAccount mAccount;
    int64_t mLimit = kDefaultLimitBytes;
    int64_t mHeld = 0;
    int64_t mAhead = 0;
    int64_t mPeakHeld = 0;
    int64_t mFailures = 0;
    bool mExceeded = false;
    // The account found the read past its limit (not an estimate).
    bool mCountedPast = false;
};

}  // namespace duzsdk
