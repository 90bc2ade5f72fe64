// The progress the DUZ writers tell as they walk a scene, and the stop it
// may bring. Both count steps of their own (a section, a take) and a share
// of the current one; the share goes through the exporter that owns the
// writer (else to the process-wide progress object). A listener told of
// either may ask to stop, or destroy an object of the scene the writer
// holds: the field file is then put in error, so that the rest of the walk
// writes nothing and the write fails as stopped.
#pragma once

#include "sdk/io/KDuzWriteProgress.h"

namespace duzsdk {

class IProgress;
class KDuz;
class KDuzExporter;
class KDuzSdkManager;

class KDuzWriteSteps {
public:
    explicit KDuzWriteSteps(KDuzExporter* owner) : mOwner(owner) {}

    KDuzExporter* Owner() const { return mOwner; }
    // Watches the manager's objects from now on: a write's start, once it
    // begins to gather the scene's objects.
    void Watch(const KDuzSdkManager* manager) { mDestroys = KDuzDestroyWatch(manager); }

    // The share done of the current step (text: its status, or null), told
    // when its whole percent or its text changed; then looks for a stop.
    void Report(KDuz* file, const char* text, float percentage);
    // Steps the global progress object (null: none), then looks for a stop.
    void Step(KDuz* file, IProgress* progress);
    // Puts the field file (null: none) in error when the caller asked to
    // stop the write, or the listener destroyed an object of the manager.
    void StopIfAsked(KDuz* file);
    // The listener destroyed an object of the manager since Watch.
    bool ObjectsDestroyed() const { return mDestroys.Gone(); }

    // The share of `done` over `total` in percent; 0 for a total of 0.
    static float Percentage(int done, int total);
    // Whether the field file (null: none) holds an error, as it tells one
    // itself (any index but -1): it then refuses every write, and the write
    // fails with its text.
    static bool FileInError(const KDuz* file);

private:
    KDuzExporter* mOwner;
    // The share done of the current step, as last told.
    KDuzStepShare mStepShare;
    // Whether the listener destroyed an object of the manager at a report:
    // the write then stops, holding nothing it gathered.
    KDuzDestroyWatch mDestroys;
};

}  // namespace duzsdk
