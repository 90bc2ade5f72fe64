// The memory a read may take. Some files multiply what they hold (a block
// placed by nested arrays, one geometry instanced with its own materials by
// many nodes, a camera or a group in a few bytes that costs kilobytes once
// made): a hostile one could ask for more memory than the machine has,
// while the files users make every day stay far below a few GB. The budget
// charges what the read really holds, measured, not guessed: the process's
// resident memory and the object pool's blocks in use, above what they were
// when the read began, looked at every so often as objects are made (the
// SDK manager tells the budget of each, KDuzSdkManager::BeginMadeObjects).
// A reader may spend an estimate beforehand for what it is about to make in
// one go (a grid of references, an array of a count the file gives), so
// that it refuses before making it. Once the limit is passed the whole read
// fails with a message naming the limit, never a part of the file as
// success.
#pragma once

#include <cstdint>
#include <exception>
#include <limits>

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

    // Starts a read: the limit from the options when they hold one, else
    // the default for a file of fileBytes; what the process holds now is
    // where the read's memory starts.
    void Start(const KDuzStreamOptions* options, int64_t fileBytes = 0);
    // Ends the measuring; the figures stay.
    void Stop() { mMeasuring = false; }
    void SetLimit(int64_t bytes) { mLimit = bytes > 0 ? bytes : kDefaultLimitBytes; }

    // Spends the estimated bytes of what is about to be made, beside what
    // the read was last measured to hold; false once the total is past the
    // limit (and from then on).
    bool Spend(int64_t bytes);
    // The same, throwing KDuzReadBudgetExceeded past the limit.
    void Charge(int64_t bytes) {
        if (!Spend(bytes)) throw KDuzReadBudgetExceeded();
    }
    // `steps` objects (or lines, or records) were made: every so often the
    // memory the read holds is measured, more often as it nears the limit.
    // False once past the limit.
    bool Made(int64_t steps = 1) {
        if (mMeasuring && (mSteps += steps) >= mWindow) Measure();
        return !mExceeded;
    }
    // `steps` of the read's own work (records, statements) were done: as
    // Made, throwing KDuzReadBudgetExceeded past the limit. Memory a read
    // takes without making objects (properties, arrays) is looked at so.
    void Tick(int64_t steps = 1) {
        if (!Made(steps)) throw KDuzReadBudgetExceeded();
    }
    // Measures now; false once past the limit.
    bool Measure();
    // The SDK manager's hook for each object a read makes: throws
    // KDuzReadBudgetExceeded once a measure found the read past the limit
    // (a reader whose own estimate was refused stops by itself, and says
    // so). `budget` is the KDuzReadBudget.
    static void ObjectMade(void* budget);

    bool Exceeded() const { return mExceeded; }
    int64_t GetLimit() const { return mLimit; }
    // What the read holds by the last measure, and the estimates spent since.
    int64_t GetSpent() const { return mAhead > std::numeric_limits<int64_t>::max() - mHeld ? std::numeric_limits<int64_t>::max() : mHeld + mAhead; }
    // The most the read was measured to hold.
    int64_t GetPeakHeld() const { return mPeakHeld; }

    // "the memory limit of 4096 MiB (read option "MEMORY LIMIT")", for the
    // reader's error text.
    KString Describe() const;

    // The memory the process holds as the budget weighs it: resident
    // private pages (under the address sanitizer, the bytes it has handed
    // out) and the object pool's blocks in use.
    struct Held {
        int64_t process = 0;
        int64_t pool = 0;
    };
    static Held MemoryHeld();
    // What the process's own measure may add before it counts.
    static constexpr int64_t kProcessSlack = int64_t{8} << 20;

private:
    // Objects between two measures: at first and at most.
    static constexpr int64_t kFirstWindow = 16;
    static constexpr int64_t kMaxWindow = 4096;

    int64_t mLimit = kDefaultLimitBytes;
    int64_t mHeld = 0;
    int64_t mAhead = 0;
    int64_t mPeakHeld = 0;
    bool mExceeded = false;
    bool mMeasuredPast = false;
    bool mMeasuring = false;
    Held mBase;
    int64_t mSteps = 0;
    int64_t mWindow = kFirstWindow;
};

}  // namespace duzsdk
