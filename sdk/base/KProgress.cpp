#include "sdk/base/KProgress.h"

#include "platform/ThreadObject.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <mutex>
#include <new>

namespace duzsdk {

namespace {

// Made and destroyed under the lock; found without it.
std::mutex gGlobalLock;
std::atomic<KProgress*> gGlobal{nullptr};
std::atomic<uint64_t> gSerials{0};

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

float SanePercentage(float percentage)
{
    if (!std::isfinite(percentage)) {
        return 0.0f;
    }
    return std::clamp(percentage, 0.0f, 100.0f);
}

}  // namespace

KProgress::KProgress() : KProgress(false) {}

KProgress::KProgress(bool perThread)
    : mPerThread(perThread), mSerial(gSerials.fetch_add(1, std::memory_order_relaxed) + 1)
{
    mOwn.statusText = "";
    mOwn.detailText = "";
    Reset();
}

KProgress::~KProgress()
{
    std::lock_guard<std::mutex> guard(gGlobalLock);
    KProgress* self = this;
    gGlobal.compare_exchange_strong(self, nullptr);
}

KProgress::TaskState& KProgress::State() const
{
    if (!mPerThread) {
        return mOwn;
    }
    // The calling thread's task on the process-wide object; one left by an
    // object destroyed before this one starts again. Made on the thread's
    // first report: memory running out there fails the work reporting.
    struct ThreadTask {
        uint64_t owner = 0;
        TaskState task;
    };
    static duzplatform::ThreadObject<ThreadTask> tasks;
    ThreadTask* made = tasks.Get();
    if (made == nullptr) throw std::bad_alloc();
    ThreadTask& own = *made;
    if (own.owner != mSerial) {
        own.owner = mSerial;
        TaskState& task = own.task;
        task.statusText = "";
        task.detailText = "";
        task.value = 0;
        task.cancelRequested.store(false);
        task.cancelAcknowledged.store(false);
        task.step = 1;
        task.total = 0;
        task.stepPercentage = 0.0f;
        task.depth = 0;
        task.drivingDepth = 0;
        task.endedFailed = false;
        task.lastReportedWhole = -1;
        task.textsChanged = false;
        task.stopAllSeen = mStopAll.load(std::memory_order_relaxed);
        task.listenerSeen = 0;
    }
    return own.task;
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
    TaskState& task = State();
    task.value = 0;
    task.cancelRequested.store(false);
    task.cancelAcknowledged.store(false);
    task.stopAllSeen = mStopAll.load(std::memory_order_relaxed);
    task.step = 1;
    task.total = 0;
    task.stepPercentage = 0.0f;
}

bool KProgress::IsCancelRequested() const
{
    const TaskState& task = State();
    return task.cancelRequested.load() || mStopAll.load(std::memory_order_relaxed) != task.stopAllSeen;
}

void KProgress::RequestCancel()
{
    TaskState& task = State();
    // A thread that runs no task on the global object (a cancel button's)
    // cannot name the task it means: every task running now stops.
    if (mPerThread && task.depth == 0) {
        mStopAll.fetch_add(1, std::memory_order_relaxed);
    } else {
        task.cancelRequested.store(true);
    }
}

bool KProgress::AcknowledgeCancel()
{
    const bool requested = IsCancelRequested();
    // Only a request that exists can be seen.
    if (requested) {
        State().cancelAcknowledged.store(true);
    }
    return requested;
}

void KProgress::SetStatusText(const char* text)
{
    TaskState& task = State();
    text = OrEmpty(text);
    if (!task.statusText.EqualsText(text) || !task.detailText.IsEmpty()) {
        task.statusText = text;
        task.detailText = "";
        task.textsChanged = true;
    }
    Notify(task, false, false);
}

void KProgress::ClearTexts()
{
    TaskState& task = State();
    task.statusText = "";
    task.detailText = "";
    task.textsChanged = true;
    Notify(task, false, false);
}

void KProgress::Begin()
{
    TaskState& task = State();
    if (task.depth++ > 0) {
        return;
    }
    Reset();
    // The last task's texts are not this one's.
    task.statusText = "";
    task.detailText = "";
    task.drivingDepth = 0;
    task.endedFailed = false;
    task.lastReportedWhole = -1;
    Notify(task, true, false);
}

bool KProgress::Drives(const TaskState& task)
{
    return task.drivingDepth > 0 ? task.depth == task.drivingDepth : task.depth <= 1;
}

bool KProgress::Stopped(const TaskState& task) const
{
    return task.depth > 0 && (task.cancelRequested.load(std::memory_order_relaxed) ||
                              mStopAll.load(std::memory_order_relaxed) != task.stopAllSeen);
}

void KProgress::SetTotal(int total)
{
    TaskState& task = State();
    // The outermost task that counts its steps drives; one that only holds
    // the end (an export around its writer) lets the task inside count.
    if (task.drivingDepth == 0 && task.depth > 0) {
        task.drivingDepth = task.depth;
    }
    if (!Drives(task) || Stopped(task)) {
        return;
    }
    task.total = std::max(total, 0);
    Notify(task, false, false);
}

void KProgress::Step(int count)
{
    TaskState& task = State();
    // Once stopped, the bar stays where the work stopped.
    if (!Drives(task) || Stopped(task)) {
        return;
    }
    const int amount = count > 0 ? count : task.step;
    // Saturate rather than wrap on very long runs.
    task.value = task.value > INT_MAX - amount ? INT_MAX : task.value + amount;
    task.stepPercentage = 0.0f;
    Notify(task, false, false);
}

void KProgress::SetStatus(const char* text, const char* detail, float percentage)
{
    TaskState& task = State();
    if (text != nullptr && !task.statusText.EqualsText(text)) {
        task.statusText = text;
        task.textsChanged = true;
    }
    if (detail != nullptr && !task.detailText.EqualsText(detail)) {
        task.detailText = detail;
        task.textsChanged = true;
    }
    if (Drives(task) && !Stopped(task)) {
        task.stepPercentage = SanePercentage(percentage);
    }
    Notify(task, false, false);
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
    TaskState& task = State();
    if (task.depth == 0) {
        return;  // unbalanced: nothing is running
    }
    const bool driving = Drives(task);
    if (--task.depth > 0) {
        // The driving task's work is done; the whole is told by the
        // outermost end.
        if (driving && whole && task.total > 0 && !Stopped(task)) {
            task.value = std::max(task.value, task.total);
            task.stepPercentage = 0.0f;
            Notify(task, false, false);
        }
        return;
    }
    // The listener sees every task through; only one that did its work
    // reaches 100%.
    task.endedFailed = !whole;
    if (whole && task.total > 0) {
        task.value = std::max(task.value, task.total);
        task.stepPercentage = 0.0f;
    } else if (whole) {
        task.stepPercentage = 100.0f;
    }
    Notify(task, true, true);
}

float KProgress::GetPercentage() const
{
    return PercentageOf(State());
}

float KProgress::PercentageOf(const TaskState& task) const
{
    float percentage = task.stepPercentage;
    if (task.total > 0) {
        // The current step counts in proportion to its own completion.
        const double done = double(task.value) + double(task.stepPercentage) / 100.0 * task.step;
        percentage = static_cast<float>(std::clamp(done * 100.0 / task.total, 0.0, 100.0));
    }
    // 100% is the whole task done, files flushed, closed and in place: only
    // the outermost end, after all of that, tells it.
    return task.depth > 0 || task.endedFailed ? std::min(percentage, kRunningMaximum) : percentage;
}

void KProgress::SetCallback(KProgressCallback callback, void* data)
{
    std::lock_guard<std::recursive_mutex> guard(mListenerLock);
    mCallback = callback;
    mCallbackData = data;
    // Every thread's next report is told, as it would be to a new listener.
    ++mListenerSerial;
    mHasListener.store(callback != nullptr, std::memory_order_relaxed);
}

void KProgress::Notify(TaskState& task, bool force, bool finished)
{
    // Outside a task (a reader asked for its options before the read) there
    // is no bar to move: the last task's 100% would come back. Once stopped,
    // the listener hears only the end: the work goes on only as far as it
    // takes to notice the stop and undo itself.
    if (!mHasListener.load(std::memory_order_relaxed) || (!finished && (task.depth == 0 || Stopped(task)))) {
        task.textsChanged = false;
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(mListenerLock);
    if (mCallback == nullptr) {
        task.textsChanged = false;
        return;
    }
    if (task.listenerSeen != mListenerSerial) {
        task.listenerSeen = mListenerSerial;
        task.lastReportedWhole = -1;
    }
    const float percentage = PercentageOf(task);
    const int whole = static_cast<int>(percentage);
    if (!force && !task.textsChanged && whole == task.lastReportedWhole) {
        return;
    }
    task.lastReportedWhole = whole;
    task.textsChanged = false;
    const KProgressReport report{task.statusText.Buffer(), task.detailText.Buffer(), percentage,
                                 task.value, task.total, finished};
    // The stop is this task's, whichever thread asks (the listener runs on
    // the reporting thread).
    if (!mCallback(report, mCallbackData)) {
        task.cancelRequested.store(true);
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
    if (KProgress* global = gGlobal.load(std::memory_order_acquire)) {
        return global;
    }
    std::lock_guard<std::mutex> guard(gGlobalLock);
    KProgress* global = gGlobal.load(std::memory_order_relaxed);
    if (global == nullptr) {
        global = new (std::nothrow) KProgress(true);
        gGlobal.store(global, std::memory_order_release);
    }
    return global;
}

}  // namespace duzsdk
