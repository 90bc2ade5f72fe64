#include "sdk/io/KDuzWriteProgress.h"

#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzIO.h"

namespace duzsdk {

bool KDuzStopAsked() {
    IProgress* progress = KProgressGetGlobal();
    return progress != nullptr && progress->AcknowledgeCancel();
}

KDuzWriteProgress::KDuzWriteProgress(const char* status, KDuzWriteProgress** holder)
    : mProgress(KProgressGetGlobal()), mHolder(holder) {
    if (mHolder != nullptr) *mHolder = this;
    if (mProgress == nullptr) return;
    mProgress->Begin();
    mProgress->SetStatusText(status);
}

KDuzWriteProgress::~KDuzWriteProgress() {
    if (mHolder != nullptr && *mHolder == this) *mHolder = nullptr;
    if (mProgress == nullptr) return;
    if (mSucceeded)
        mProgress->End();
    else
        mProgress->EndFailed();
}

void KDuzWriteProgress::SetTotal(int64_t units) {
    mTotal = units > 0 ? units : 0;
    if (mProgress != nullptr) mProgress->SetTotal(kSteps);
}

void KDuzWriteProgress::SetWorkLeft(int64_t units) {
    mBaseSteps = mStepsDone;
    mDone = 0;
    mTotal = units > 0 ? units : 0;
}

bool KDuzWriteProgress::Advance(int64_t units) {
    if (mCanceled) return false;
    if (mProgress == nullptr) return true;
    if (units > 0) mDone += units;
    if (mTotal > 0) {
        const int64_t done = mDone < mTotal ? mDone : mTotal;
        // In doubles: a total of many billions times the steps would not fit.
        const int steps = mBaseSteps + static_cast<int>(static_cast<double>(done) / static_cast<double>(mTotal) *
                                                        (kSteps - mBaseSteps));
        if (steps > mStepsDone) {
            mProgress->Step(steps - mStepsDone);
            mStepsDone = steps;
        }
    }
    mCanceled = mProgress->AcknowledgeCancel();
    return !mCanceled;
}

bool KDuzWriteProgress::Succeeded() {
    if (!mCanceled && mProgress != nullptr) mCanceled = mProgress->AcknowledgeCancel();
    mSucceeded = !mCanceled;
    return mSucceeded;
}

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
