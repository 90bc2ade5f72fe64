// The progress of one write (or read), told to the process-wide progress
// object: a writer states the work it will do in units of its own (points
// and polygons, say; a reader, bytes and records), advances as it does it,
// and asks whether the caller has asked it to stop. A format without instancing writes a mesh shared by
// many nodes once per node, so an export of a few megabytes of scene can
// make gigabytes of file: the caller must be able to see it and stop it.
#pragma once

#include <cstdint>

namespace duzsdk {

class IProgress;
class KDuzIO;
class KDuzSdkManager;

// The error text of a write or read the caller stopped.
inline constexpr char kDuzWriteCanceledText[] = "Operation canceled";
// The error text of a write stopped because the progress listener
// destroyed an object of the scene while the write held it.
inline constexpr char kDuzWriteDestroyedText[] =
    "Operation canceled: an object of the scene was destroyed while it was written";

// True once the caller asked the global progress object to stop the work
// (the request is then marked seen).
bool KDuzStopAsked();

// Whether the progress listener destroyed an object of a manager while it
// was told. A writer holds the scene's objects from one report to the next,
// and stops, touching none of them again, once one went. A destroy grows
// the manager's public epoch, which is read around each call that may reach
// the listener: the objects the writer itself makes and destroys between
// are not counted. Costs two reads of a counter a report.
class KDuzDestroyWatch {
public:
    // A null manager: nothing is watched.
    explicit KDuzDestroyWatch(const KDuzSdkManager* manager = nullptr) : mManager(manager) {}

    // The mark to take just before a call that may reach the listener.
    uint64_t Mark() const;
    // After that call: true once an object of the manager went during one.
    bool Went(uint64_t mark);
    bool Gone() const { return mGone; }

private:
    const KDuzSdkManager* mManager;
    bool mGone = false;
};

class KDuzWriteProgress {
public:
    // Begins a task on the global progress object, with the status text.
    // With `holder`, *holder points at this progress while it lasts, so that
    // the writer's own functions reach it during the write and never after.
    // With `watched`, a destroy of an object of that manager by the
    // listener stops the write as the listener's stop would
    // (ObjectsDestroyed then tells it from one).
    explicit KDuzWriteProgress(const char* status, KDuzWriteProgress** holder = nullptr,
                               const KDuzSdkManager* watched = nullptr);
    // Ends the task, however the write ended: complete once Succeeded was
    // called, else at the share reached.
    ~KDuzWriteProgress();
    KDuzWriteProgress(const KDuzWriteProgress&) = delete;
    KDuzWriteProgress& operator=(const KDuzWriteProgress&) = delete;

    // The units of work the write will do in all.
    void SetTotal(int64_t units);
    // The work left, learned part way (the nodes a read's instances make,
    // known once its text is read): what is left of the bar is shared over
    // `units` more of work, and the total said before is done with.
    void SetWorkLeft(int64_t units);
    // Counts `units` more done and tells the progress object what share of
    // the total that is. False once the caller asked to stop the write (the
    // request is then marked seen), and from then on. A stop is looked for
    // as the bar moves (every ten-thousandth of the total): between, a call
    // costs an addition, so work may be told in small pieces.
    bool Advance(int64_t units);
    bool Canceled() const { return mCanceled; }
    // The listener destroyed an object of the watched manager: the write is
    // canceled, and holds nothing it gathered before.
    bool ObjectsDestroyed() const { return mDestroys.Gone(); }
    // The error text of the canceled write.
    const char* CanceledText() const { return ObjectsDestroyed() ? kDuzWriteDestroyedText : kDuzWriteCanceledText; }
    // The write made its file whole (a read read it whole): true, unless the
    // caller asked to stop meanwhile, when it is Canceled instead (a stop
    // asked for at the last step before the end stops the work too).
    bool Succeeded();

private:
    // The steps done once `done` of the work left is.
    int StepsAt(int64_t done) const;

    // The progress object's steps: the total maps onto these.
    static constexpr int kSteps = 10000;

    IProgress* mProgress;
    KDuzWriteProgress** mHolder;
    KDuzDestroyWatch mDestroys;
    int64_t mTotal = 0;
    int64_t mDone = 0;
    // The steps done before the work left was last said; mTotal and mDone
    // count from there.
    int mBaseSteps = 0;
    int mStepsDone = 0;
    // The work done at which the bar moves next (0: at the next call).
    int64_t mNextStepAt = 0;
    bool mCanceled = false;
    bool mSucceeded = false;
};

// The readers tell their progress the same way.
using KDuzReadProgress = KDuzWriteProgress;

// Units of a progress (null: none) told over the steps of a loop: a share
// every few thousand steps, and what is left once the loop is over (when
// this goes). One mesh of a million polygons made or written in one go
// moves the bar as it goes, at the cost of a counter a step.
class KDuzLoopProgress {
public:
    // `told`, when given, adds up the units told.
    KDuzLoopProgress(KDuzWriteProgress* progress, int64_t units, int64_t steps, int64_t* told = nullptr);
    ~KDuzLoopProgress() { TellUpTo(mSteps); }
    KDuzLoopProgress(const KDuzLoopProgress&) = delete;
    KDuzLoopProgress& operator=(const KDuzLoopProgress&) = delete;

    // `steps` more of the loop done; false once the caller asked to stop.
    bool Step(int64_t steps = 1) {
        const int64_t before = mDone;
        mDone += steps;
        return (mDone >> mShift) == (before >> mShift) || TellUpTo(mDone);
    }

private:
    bool TellUpTo(int64_t done);

    KDuzWriteProgress* mProgress;
    int64_t mUnits;
    int64_t mSteps;
    int64_t* mTold;
    // Told every 2^mShift steps: a 256th of the loop, at most 4096 steps.
    int mShift = 0;
    int64_t mDone = 0;
    int64_t mUnitsTold = 0;
};

// The share done of the current step of a write that counts its own steps
// (the DUZ writers), told through `owner` (the exporter) when there is one,
// else to the process-wide progress object. A share moves the bar only by
// whole percents: it is told only when its whole percent or its text
// changes, so that a write that tells it object by object does not pay for
// it object by object.
class KDuzStepShare {
public:
    // True when told: the caller then looks for a stop.
    bool Tell(KDuzIO* owner, const char* text, float percentage);

private:
    int mWhole = -1;
};

}  // namespace duzsdk
