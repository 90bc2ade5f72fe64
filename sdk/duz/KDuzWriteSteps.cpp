/*
 * Reports a write's progress and turns a caller's stop request, or an object a listener destroyed,
 * into an error on the field file. Report and Step mark the destroy watch before the listener is
 * told, record what went after, then call StopIfAsked.
 */
#include "sdk/duz/KDuzWriteSteps.h"

#include "sdk/base/KProgress.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzExporter.h"

namespace duzsdk {

void KDuzWriteSteps::Report(KDuz* file, const char* text, float percentage) {
    const uint64_t mark = mDestroys.Mark();
    // When Tell returns false, the stop check is skipped as well.
    if (!mStepShare.Tell(mOwner, text, percentage)) return;
    mDestroys.Went(mark);
    StopIfAsked(file);
}

void KDuzWriteSteps::Step(KDuz* file, IProgress* progress) {
    if (progress == nullptr) return;
    const uint64_t mark = mDestroys.Mark();
    progress->Step(1);
    mDestroys.Went(mark);
    StopIfAsked(file);
}

void KDuzWriteSteps::StopIfAsked(KDuz* file) {
    // The field file refuses every write once in error: the rest of the
    // walk writes nothing, and the write fails as stopped.
    if (file == nullptr || file->GetError().HasError()) return;
    // A destroyed object takes precedence over a stop request for the error text.
    if (mDestroys.Gone())
        file->GetError().SetLastErrorWithText(KDuz::kErrorOperationCanceled, kDuzWriteDestroyedText);
    else if (KDuzStopAsked())
        file->GetError().SetLastErrorWithText(KDuz::kErrorOperationCanceled, kDuzWriteCanceledText);
}

float KDuzWriteSteps::Percentage(int done, int total) {
    // For example, 3 done of 4 gives 75.
    return total > 0 ? static_cast<float>(done) * 100.0f / static_cast<float>(total) : 0.0f;
}

bool KDuzWriteSteps::FileInError(const KDuz* file) { return file != nullptr && file->GetLastErrorID() != -1; }

}  // namespace duzsdk
