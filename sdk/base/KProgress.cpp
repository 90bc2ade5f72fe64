#include "sdk/base/KProgress.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <mutex>
#include <new>

namespace duzsdk {

namespace {

std::mutex& GlobalLock()
{
    static std::mutex lock;
    return lock;
}

KProgress*& GlobalProgress()
{
    static KProgress* progress = nullptr;
    return progress;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

float SanePercentage(float percentage)
{
    if (!std::isfinite(percentage)) {
        return 0.0f;
    }
    return std::clamp(percentage, 0.0f, 100.0f);
}

}  // namespace

KProgress::KProgress() : mName(""), mStatusText(""), mDetailText("") { Reset(); }

KProgress::~KProgress()
{
    std::lock_guard<std::mutex> guard(GlobalLock());
    if (GlobalProgress() == this) {
        GlobalProgress() = nullptr;
    }
}

void* KProgress::GetInterface(int id)
{
    switch (id) {
    case kObjectId:
    case kBaseObjectId:
        return this;
    case kProgressId:
        return static_cast<IProgress*>(this);
    default:
        return nullptr;
    }
}

void KProgress::Destroy() { delete this; }

void KProgress::Reset()
{
    mValue = 0;
    mCancelRequested.store(false);
    mCancelAcknowledged.store(false);
    mStep = 1;
    mTotal = 0;
    mStepPercentage = 0.0f;
}

bool KProgress::AcknowledgeCancel()
{
    const bool requested = mCancelRequested.load();
    // Only a request that exists can be seen.
    if (requested) {
        mCancelAcknowledged.store(true);
    }
    return requested;
}

void KProgress::SetStatusText(const char* text)
{
    text = OrEmpty(text);
    if (!mStatusText.EqualsText(text) || !mDetailText.IsEmpty()) {
        mStatusText = text;
        mDetailText = "";
        mTextsChanged = true;
    }
    Notify(false, false);
}

void KProgress::ClearTexts()
{
    mStatusText = "";
    mDetailText = "";
    mTextsChanged = true;
    Notify(false, false);
}

void KProgress::Begin()
{
    if (mDepth++ > 0) {
        return;
    }
    Reset();
    // The last task's texts are not this one's.
    mStatusText = "";
    mDetailText = "";
    mDrivingDepth = 0;
    mEndedFailed = false;
    mLastReportedWhole = -1;
    Notify(true, false);
}

bool KProgress::Drives() const
{
    return mDrivingDepth > 0 ? mDepth == mDrivingDepth : mDepth <= 1;
}

void KProgress::SetTotal(int total)
{
    // The outermost task that counts its steps drives; one that only holds
    // the end (an export around its writer) lets the task inside count.
    if (mDrivingDepth == 0 && mDepth > 0) {
        mDrivingDepth = mDepth;
    }
    if (!Drives() || Stopped()) {
        return;
    }
    mTotal = std::max(total, 0);
    Notify(false, false);
}

void KProgress::Step(int count)
{
    // Once stopped, the bar stays where the work stopped.
    if (!Drives() || Stopped()) {
        return;
    }
    const int amount = count > 0 ? count : mStep;
    // Saturate rather than wrap on very long runs.
    mValue = mValue > INT_MAX - amount ? INT_MAX : mValue + amount;
    mStepPercentage = 0.0f;
    Notify(false, false);
}

void KProgress::SetStatus(const char* text, const char* detail, float percentage)
{
    if (text != nullptr && !mStatusText.EqualsText(text)) {
        mStatusText = text;
        mTextsChanged = true;
    }
    if (detail != nullptr && !mDetailText.EqualsText(detail)) {
        mDetailText = detail;
        mTextsChanged = true;
    }
    if (Drives() && !Stopped()) {
        mStepPercentage = SanePercentage(percentage);
    }
    Notify(false, false);
}

void KProgress::End()
{
    Finish(true);
}

void KProgress::EndFailed()
{
    Finish(false);
}

void KProgress::Finish(bool whole)
{
    if (mDepth == 0) {
        return;  // unbalanced: nothing is running
    }
    const bool driving = Drives();
    if (--mDepth > 0) {
        // The driving task's work is done; the whole is told by the
        // outermost end.
        if (driving && whole && mTotal > 0 && !Stopped()) {
            mValue = std::max(mValue, mTotal);
            mStepPercentage = 0.0f;
            Notify(false, false);
        }
        return;
    }
    // The listener sees every task through; only one that did its work
    // reaches 100%.
    mEndedFailed = !whole;
    if (whole && mTotal > 0) {
        mValue = std::max(mValue, mTotal);
        mStepPercentage = 0.0f;
    } else if (whole) {
        mStepPercentage = 100.0f;
    }
    Notify(true, true);
}

float KProgress::GetPercentage() const
{
    float percentage = mStepPercentage;
    if (mTotal > 0) {
        // The current step counts in proportion to its own completion.
        const double done = double(mValue) + double(mStepPercentage) / 100.0 * mStep;
        percentage = static_cast<float>(std::clamp(done * 100.0 / mTotal, 0.0, 100.0));
    }
    // 100% is the whole task done, files flushed, closed and in place: only
    // the outermost end, after all of that, tells it.
    return mDepth > 0 || mEndedFailed ? std::min(percentage, kRunningMaximum) : percentage;
}

void KProgress::SetCallback(KProgressCallback callback, void* data)
{
    mCallback = callback;
    mCallbackData = data;
    mLastReportedWhole = -1;
}

void KProgress::Notify(bool force, bool finished)
{
    // Outside a task (a reader asked for its options before the read) there
    // is no bar to move: the last task's 100% would come back.
    // Once stopped, the listener hears only the end: the work goes on only
    // as far as it takes to notice the stop and undo itself.
    if (mCallback == nullptr || (!finished && (mDepth == 0 || Stopped()))) {
        mTextsChanged = false;
        return;
    }
    const float percentage = GetPercentage();
    const int whole = static_cast<int>(percentage);
    if (!force && !mTextsChanged && whole == mLastReportedWhole) {
        return;
    }
    mLastReportedWhole = whole;
    mTextsChanged = false;
    const KProgressReport report{mStatusText.Buffer(), mDetailText.Buffer(), percentage,
                                 mValue, mTotal, finished};
    if (!mCallback(report, mCallbackData)) {
        RequestCancel();
    }
}

IProgress* KProgressCreate()
{
    auto* progress = new (std::nothrow) KProgress();
    if (progress == nullptr) {
        return nullptr;
    }
    return static_cast<IProgress*>(progress->GetInterface(IProgress::kProgressId));
}

IProgress* KProgressGetGlobal()
{
    std::lock_guard<std::mutex> guard(GlobalLock());
    KProgress*& global = GlobalProgress();
    if (global == nullptr) {
        global = new (std::nothrow) KProgress();
    }
    return global;
}

}  // namespace duzsdk
