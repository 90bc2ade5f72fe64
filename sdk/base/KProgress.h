#pragma once

#include "sdk/base/KString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace duzsdk {

// What a progress listener is told. The texts are valid during the call.
struct KProgressReport {
    const char* statusText;
    const char* detailText;
    // Overall completion, 0 to 100.
    float percentage;
    int value;
    int total;
    // True once, when the outermost task ends.
    bool finished;
};

// Returns false to ask the worker to stop (as RequestCancel does).
using KProgressCallback = bool (*)(const KProgressReport& report, void* data);

// Progress of long operations. The DUZ readers and writers fetch the
// process-wide object with KProgressGetGlobal, begin a task, set its total of
// steps, step after each section or take, report texts with a percentage
// within the current step, and end the task. A listener set with
// SetCallback follows the overall percentage; without one, reporting only
// records the state.
class IProgress {
public:
    // Interface ids answered by GetInterface.
    static constexpr int kObjectId = 0;
    static constexpr int kBaseObjectId = 3;
    static constexpr int kProgressId = 12;

    // The object for ids 0 and 3 (as KProgress*), this interface for id 12,
    // null otherwise.
    virtual void* GetInterface(int id) = 0;
    // Deletes the object.
    virtual void Destroy() = 0;

    virtual const char* GetStatusText() const = 0;
    virtual const char* GetDetailText() const = 0;
    virtual int GetValue() const = 0;
    virtual const char* NoText() const = 0;

    // Value 0, both cancel flags cleared, step 1, total 0.
    virtual void Reset() = 0;
    // Reports whether cancelling was requested and marks the request seen.
    virtual bool AcknowledgeCancel() = 0;
    virtual bool IsCancelAcknowledged() const = 0;
    // May be called from another thread than the worker's.
    virtual void RequestCancel() = 0;

    // Status text replaced, detail text emptied; null counts as "".
    virtual void SetStatusText(const char* text) = 0;
    virtual void ClearTexts() = 0;

    // Starts a task. Tasks nest: the outermost one resets the progress and
    // empties the texts; the outermost one that sets a total drives the
    // totals and steps, and the tasks nested in it are part of the step it
    // is in. A task that sets no total (the exporter's, around its writer)
    // only holds the end: while any task runs the percentage stays below 100
    // (at most 99), and the outermost end that is whole tells 100.
    virtual void Begin() = 0;
    // The number of steps the task will make; 0 or less when unknown.
    virtual void SetTotal(int total) = 0;
    // Advances by `count` steps, or by the step size (1) for 0 or less.
    virtual void Step(int count) = 0;
    // Texts and completion (0 to 100) of the current step. A null text
    // keeps the current one; a non-finite percentage counts as 0.
    virtual void SetStatus(const char* text, const char* detail, float percentage) = 0;
    // Ends a task; the outermost end completes the progress.
    virtual void End() = 0;
    // Ends a task that failed or was stopped: the outermost end tells the
    // listener the task finished, at the completion it reached (a bar must
    // not show 100% for a file that was not made).
    // Once a stop is asked for (the listener returned false, or
    // RequestCancel), the bar stays where the work stopped: totals, steps
    // and shares are no longer counted, and the listener hears nothing more
    // but the outermost end (at that completion when the task fails).
    virtual void EndFailed() = 0;

    virtual float GetPercentage() const = 0;

protected:
    ~IProgress() = default;
};

// A task begun on a progress object for the life of a scope. Work that
// leaves by an exception (memory ran out) ends it failed all the same:
// a task left open would hold every later task of the thread inside it,
// which then never tells its end nor 100%.
class KProgressTaskScope {
public:
    // Begins a task on `progress`; nothing for null.
    explicit KProgressTaskScope(IProgress* progress) : mProgress(progress) {
        if (mProgress != nullptr) mProgress->Begin();
    }
    ~KProgressTaskScope() { End(false); }
    KProgressTaskScope(const KProgressTaskScope&) = delete;
    KProgressTaskScope& operator=(const KProgressTaskScope&) = delete;

    // Ends the task, whole or failed; later calls do nothing.
    void End(bool whole) {
        IProgress* progress = mProgress;
        mProgress = nullptr;
        if (progress == nullptr) return;
        if (whole)
            progress->End();
        else
            progress->EndFailed();
    }

private:
    IProgress* mProgress;
};

class KProgress final : public IProgress {
public:
    KProgress();
    ~KProgress();

    KProgress(const KProgress&) = delete;
    KProgress& operator=(const KProgress&) = delete;

    void* GetInterface(int id) override;
    void Destroy() override;

    const char* GetStatusText() const override { return State().statusText.Buffer(); }
    const char* GetDetailText() const override { return State().detailText.Buffer(); }
    int GetValue() const override { return State().value; }
    const char* NoText() const override { return ""; }

    void Reset() override;
    bool AcknowledgeCancel() override;
    bool IsCancelAcknowledged() const override { return State().cancelAcknowledged.load(); }
    void RequestCancel() override;

    void SetStatusText(const char* text) override;
    void ClearTexts() override;

    void Begin() override;
    void SetTotal(int total) override;
    void Step(int count) override;
    void SetStatus(const char* text, const char* detail, float percentage) override;
    void End() override;
    void EndFailed() override;

    float GetPercentage() const override;

    // The listener; null removes it. Waits for a call of the listener that
    // is under way in another thread, so that its data may go once this
    // returns.
    void SetCallback(KProgressCallback callback, void* data);
    int GetTotal() const { return State().total; }
    int GetDepth() const { return State().depth; }
    bool IsCancelRequested() const;

private:
    friend IProgress* KProgressGetGlobal();

    // The highest percentage told while a task runs.
    static constexpr float kRunningMaximum = 99.0f;

    // A task and what its listener was told. The process-wide object keeps
    // one for each thread (see KProgressGetGlobal); any other object one.
    struct TaskState {
        KString statusText;
        KString detailText;
        int value = 0;
        // Set by another thread too, for an object that is not the global one.
        std::atomic<bool> cancelRequested{false};
        std::atomic<bool> cancelAcknowledged{false};
        int step = 1;
        int total = 0;
        // Completion of the current step, 0 to 100.
        float stepPercentage = 0.0f;
        int depth = 0;
        // The depth of the task that set the total (0: none yet).
        int drivingDepth = 0;
        // The outermost task ended failed: its work may be done, its file is not.
        bool endedFailed = false;
        int lastReportedWhole = -1;
        bool textsChanged = false;
        // The listener is being told of this task, on its thread: a stop it
        // asks for is this task's, the last report's too (after the
        // outermost end, when no task runs).
        bool reporting = false;
        // The stops of every task (mStopAll) and the listeners set
        // (mListenerSerial) up to this task's reset, or its last report.
        uint64_t stopAllSeen = 0;
        uint64_t listenerSeen = 0;
    };

    explicit KProgress(bool perThread);
    TaskState& State() const;
    // True when the current task drives the totals and steps.
    static bool Drives(const TaskState& task);
    // True once a stop was asked for the running task: its totals, steps
    // and shares no longer move.
    bool Stopped(const TaskState& task) const;
    float PercentageOf(const TaskState& task) const;
    // Tells the listener when the whole percentage or a text changed since
    // the last report, or always when forced.
    void Notify(TaskState& task, bool force, bool finished);
    // Ends a task, completing it when whole.
    void Finish(bool whole);

    const bool mPerThread;
    // Tells this object's thread states from those of an object destroyed
    // before it.
    const uint64_t mSerial;
    mutable TaskState mOwn;
    // Raised by a stop asked outside any task: it stops every task running then.
    std::atomic<uint64_t> mStopAll{0};

    // The listener: called one report at a time, whichever thread reports.
    std::recursive_mutex mListenerLock;
    std::atomic<bool> mHasListener{false};
    KProgressCallback mCallback = nullptr;
    void* mCallbackData = nullptr;
    uint64_t mListenerSerial = 0;
};

// A new progress object; its IProgress interface.
IProgress* KProgressCreate();
// The process-wide progress object, created on first use. Destroying it
// makes the next call create a new one; it is destroyed only while no thread
// reads or writes.
//
// Reads and writes in several threads report to it at once. Each thread's
// task is its own: its depth, steps, percentage, texts and stop, which are
// what that thread's calls (GetPercentage, GetStatusText, ...) see. The one
// listener hears every thread's reports, one call at a time, on the thread
// that reports (std::this_thread tells which). A listener's false stops the
// task of the thread it was called on; RequestCancel from a thread that runs
// no task (a cancel button's) stops every task running at that moment, and
// from within a task that task alone; a listener's call is within the task
// it tells of, the one after the task's end too.
IProgress* KProgressGetGlobal();

}  // namespace duzsdk
