/*
 * Keeps a read's memory within a limit. Start resets the figures, picks the limit and begins the
 * thread's account. Spend adds estimates ahead of what is held, and Measure takes the account's
 * figures and drops those estimates. ObjectMade, the manager's hook for each object made, throws
 * once the account itself passed the limit. Stop takes the last figures and ends counting.
 */
#include "sdk/io/KDuzReadBudget.h"

#include <algorithm>
#include <climits>
#include <string>

#include "sdk/io/KDuzStreamOptions.h"

namespace duzsdk {

namespace {

// Saturates at INT64_MAX rather than overflowing.
int64_t CappedSum(int64_t a, int64_t b) { return b > INT64_MAX - a ? INT64_MAX : a + b; }

}  // namespace

void KDuzReadBudget::Start(const KDuzStreamOptions* options, int64_t fileBytes) {
    mHeld = 0;
    mAhead = 0;
    mPeakHeld = 0;
    mFailures = 0;
    mExceeded = false;
    mCountedPast = false;
    const int megabytes = options != nullptr ? options->GetIntOption(kOptionName, 0) : 0;
    if (megabytes > 0) {
        SetLimit(int64_t{megabytes} << 20);
    } else {
        // Example: a 10 MiB file adds 160 MiB to the 4 GiB default.
        const int64_t fileShare =
            fileBytes > 0 && fileBytes < INT64_MAX / kDefaultBytesPerFileByte ? fileBytes * kDefaultBytesPerFileByte : 0;
        SetLimit(CappedSum(kDefaultLimitBytes, fileShare));
    }
    mAccount.Begin(mLimit);
}

void KDuzReadBudget::Stop() {
    if (!mAccount.IsActive()) return;
    Take();
    mAccount.End();
}

void KDuzReadBudget::SetLimit(int64_t bytes) {
    mLimit = bytes > 0 ? bytes : kDefaultLimitBytes;
    mAccount.SetLimit(mLimit);
}

void KDuzReadBudget::Take() {
    mHeld = mAccount.Held();
    mPeakHeld = std::max(mPeakHeld, mAccount.Peak());
    mFailures = mAccount.Failures();
    // The account's passing counts only when no estimate set mExceeded first.
    if (mAccount.Past() && !mExceeded) mCountedPast = mExceeded = true;
}

bool KDuzReadBudget::Spend(int64_t bytes) {
    if (bytes > 0) mAhead = CappedSum(mAhead, bytes);
    if (GetSpent() > mLimit) mExceeded = true;
    // Keeps the total past the limit from now on: held 10 and limit 100 give an estimate of at
    // least 91, so the total is 101.
    if (mExceeded) mAhead = std::max(mAhead, mLimit - mHeld + 1);
    return !mExceeded;
}

bool KDuzReadBudget::Measure() {
    if (!mAccount.IsActive()) return !mExceeded;
    Take();
    // Estimates now stand in what is held.
    mAhead = 0;
    return !mExceeded;
}

void KDuzReadBudget::ObjectMade(void* budget) {
    auto* self = static_cast<KDuzReadBudget*>(budget);
    self->Measure();
    if (self->mCountedPast) throw KDuzReadBudgetExceeded();
}

KString KDuzReadBudget::Describe() const {
    const std::string text = "the memory limit of " + std::to_string(mLimit >> 20) + " MiB (read option \"" +
                             kOptionName + "\")";
    return KString(text.c_str());
}

}  // namespace duzsdk
