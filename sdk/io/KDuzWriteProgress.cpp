/*
 * Turns write work counted in arbitrary units into a fixed number of steps on the global progress
 * object, and looks for a cancel only when a step boundary is crossed. KDuzWriteProgress registers
 * itself in an optional holder and begins the progress on construction. On destruction it ends the
 * progress as done or failed, depending on Succeeded. KDuzDestroyWatch compares the manager's
 * public epoch around calls into the progress object, and any change cancels the write.
 * KDuzLoopProgress maps loop iterations onto units of a KDuzWriteProgress, and KDuzStepShare
 * forwards status only when the whole percent changes or text is given.
 */
#include "sdk/io/KDuzWriteProgress.h"

#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/object/KDuzSdkManager.h"

#include <cstdint>

namespace duzsdk {

// True only when a global progress exists and it acknowledges a cancel.
bool KDuzStopAsked() {
    IProgress* progress = KProgressGetGlobal();
    return progress != nullptr && progress->AcknowledgeCancel();
}

uint64_t KDuzDestroyWatch::Mark() const {
    return mManager != nullptr ? KDuzSdkManager::GetPublicEpoch(mManager) : 0;
}

// The result latches: once an epoch change has been seen, every later call returns true whatever
// mark is passed.
bool KDuzDestroyWatch::Went(uint64_t mark) {
    if (mManager != nullptr && KDuzSdkManager::GetPublicEpoch(mManager) != mark) mGone = true;
    return mGone;
}

KDuzWriteProgress::KDuzWriteProgress(const char* status, KDuzWriteProgress** holder, const KDuzSdkManager* watched)
    : mProgress(KProgressGetGlobal()), mHolder(holder), mDestroys(watched) {
    if (mHolder != nullptr) *mHolder = this;
    if (mProgress == nullptr) return;
    const uint64_t mark = mDestroys.Mark();
    mProgress->Begin();
    mProgress->SetStatusText(status);
    if (mDestroys.Went(mark)) mCanceled = true;
}

KDuzWriteProgress::~KDuzWriteProgress() {
    // The holder is cleared only if it still points here, so a newer writer registered in the same
    // holder is left in place.
    if (mHolder != nullptr && *mHolder == this) *mHolder = nullptr;
    if (mProgress == nullptr) return;
    if (mSucceeded)
        mProgress->End();
    else
        mProgress->EndFailed();
}

void KDuzWriteProgress::SetTotal(int64_t units) {
    mTotal = units > 0 ? units : 0;
    mNextStepAt = 0;
    if (mProgress == nullptr) return;
    const uint64_t mark = mDestroys.Mark();
    mProgress->SetTotal(kSteps);
    if (mDestroys.Went(mark)) mCanceled = true;
}

// Starts a new phase: the steps already shown become the base, and the steps left up to kSteps are
// spread over the new units, so StepsAt(units) reaches kSteps.
void KDuzWriteProgress::SetWorkLeft(int64_t units) {
    mBaseSteps = mStepsDone;
    mDone = 0;
    mTotal = units > 0 ? units : 0;
    mNextStepAt = 0;
}

// Example: base 0, total 1000, done 250 gives a quarter of kSteps, truncated toward zero.
int KDuzWriteProgress::StepsAt(int64_t done) const {
    if (done > mTotal) done = mTotal;
    // In doubles: a total of many billions times the steps would not fit.
    return mBaseSteps +
           static_cast<int>(static_cast<double>(done) / static_cast<double>(mTotal) * (kSteps - mBaseSteps));
}

bool KDuzWriteProgress::Advance(int64_t units) {
    if (mCanceled) return false;
    if (units > 0) mDone += units;
    // Between two steps nothing is told, and a stop is looked for at the
    // next: work told a corner or a byte at a time costs an addition.
    if (mDone < mNextStepAt || mProgress == nullptr) return true;
    const uint64_t mark = mDestroys.Mark();
    if (mTotal > 0) {
        const int steps = StepsAt(mDone);
        if (steps > mStepsDone) {
            mProgress->Step(steps - mStepsDone);
            mStepsDone = steps;
        }
        // The work at which the next step comes: a guess from the rate,
        // moved on until it is one.
        if (mStepsDone >= kSteps) {
            mNextStepAt = INT64_MAX;
        } else {
            const double perStep = static_cast<double>(mTotal) / (kSteps - mBaseSteps);
            int64_t next = static_cast<int64_t>(static_cast<double>(mStepsDone + 1 - mBaseSteps) * perStep);
            // The rounded estimate is corrected by the two loops to the least work at which
            // StepsAt passes mStepsDone, capped at mTotal.
            if (next <= mDone) next = mDone + 1;
            while (next > mDone + 1 && StepsAt(next - 1) > mStepsDone) --next;
            while (next < mTotal && StepsAt(next) <= mStepsDone) ++next;
            mNextStepAt = next;
        }
    }
    // A cancel sticks, since Advance returns false at its top once mCanceled is set.
    mCanceled = mProgress->AcknowledgeCancel();
    if (mDestroys.Went(mark)) mCanceled = true;
    return !mCanceled;
}

bool KDuzWriteProgress::Succeeded() {
    // A cancel requested after the last Advance still fails the write, so the destructor calls
    // EndFailed.
    if (!mCanceled && mProgress != nullptr) mCanceled = mProgress->AcknowledgeCancel();
    mSucceeded = !mCanceled;
    return mSucceeded;
}

KDuzLoopProgress::KDuzLoopProgress(KDuzWriteProgress* progress, int64_t units, int64_t steps, int64_t* told)
    : mProgress(progress), mUnits(units > 0 ? units : 0), mSteps(steps > 0 ? steps : 1), mTold(told) {
    constexpr int kMostShift = 12;
    while (mShift < kMostShift && (mSteps >> (mShift + 1)) >= 256) ++mShift;
}

// Example: 1000 units over 4 steps with done 3 gives due 750. Only the difference from what was
// already told goes to Advance and *mTold, and a done past mSteps is clamped.
bool KDuzLoopProgress::TellUpTo(int64_t done) {
    // In doubles: the units times the steps may not fit.
    const auto due = static_cast<int64_t>(static_cast<double>(mUnits) *
                                          static_cast<double>(done < mSteps ? done : mSteps) /
                                          static_cast<double>(mSteps));
    // With no new units due, the current cancel state is returned without calling Advance.
    if (due <= mUnitsTold) return mProgress == nullptr || !mProgress->Canceled();
    const int64_t units = due - mUnitsTold;
    mUnitsTold = due;
    if (mTold != nullptr) *mTold += units;
    return mProgress == nullptr || mProgress->Advance(units);
}

// The percentage is truncated, so 41.2 followed by 41.9 with no text is sent only once, and the
// second call returns false.
bool KDuzStepShare::Tell(KDuzIO* owner, const char* text, float percentage) {
    const int whole = static_cast<int>(percentage);
    if (text == nullptr && whole == mWhole) return false;
    mWhole = whole;
    if (owner != nullptr) {
        owner->SetProgressStatus(0, text, nullptr, percentage);
    } else if (IProgress* progress = KProgressGetGlobal()) {
        progress->SetStatus(text, nullptr, percentage);
    }
    return true;
}

}  // namespace duzsdk
