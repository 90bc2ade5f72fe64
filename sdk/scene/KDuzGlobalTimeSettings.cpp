/*
 * Keeps a scene's time settings behind a private Impl: time mode, time-string format, snap mode,
 * the default timeline span, and an owned list of time markers with a current index. The mode and
 * format getters resolve a stored "default" value first to the process-wide setting, then to 30
 * frames and frame count. Marker lookups and selection report a bad index through the object's
 * error state instead of failing loudly. Construction restores the defaults, and destruction frees
 * every marker before the Impl goes.
 */
#include "sdk/scene/KDuzGlobalTimeSettings.h"

#include "platform/ThreadMemory.h"

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KTimeModes.h"

#include <new>

namespace duzsdk {

namespace {

// Message table indexed by error code and handed to the KErrorState below, so
// SetLastError(eIndexOutOfRange) can report its text.
constexpr const char* kTimeSettingsErrors[KDuzGlobalTimeSettings::eErrorCount] = {
    "Index out of range.",
};

// Last fallbacks, used only when both this object's value and the global one are the "default"
// values.
constexpr int kDefaultTimeMode = eFrames30;
constexpr int kDefaultTimeFormat = eFrameCount;

}  // namespace

struct KDuzGlobalTimeSettings::Impl {
    int timeMode = eDefaultMode;
    int timeFormat = eDefaultTimeFormat;
    int snapOnFrames = 0;
    KPointerArray<KDuzTimeMarker> markers{16};   // owned records
    int currentMarker = -1;
    // One second from zero, counted in ticks.
    KDuzTimeSpan timelineSpan{KTime(0), KTime(KTime::kTicksPerSecond)};
    KErrorState error{kTimeSettingsErrors, eErrorCount};
};

KDuzGlobalTimeSettings::KDuzGlobalTimeSettings() : mImpl(new Impl)
{
    RestoreDefaultSettings();
}

KDuzGlobalTimeSettings::~KDuzGlobalTimeSettings()
{
    // The markers are freed first because the loop reads them through mImpl.
    RemoveAllTimeMarkers();
    delete mImpl;
}

void KDuzGlobalTimeSettings::SetTimeMode(int mode) { mImpl->timeMode = mode; }

int KDuzGlobalTimeSettings::GetTimeMode() const
{
    // Example: stored eDefaultMode and a global eDefaultMode give eFrames30, while a stored mode
    // other than eDefaultMode is returned as is.
    if (mImpl->timeMode != eDefaultMode) return mImpl->timeMode;
    const int global = KTimeGetGlobalTimeMode();
    return global != eDefaultMode ? global : kDefaultTimeMode;
}

void KDuzGlobalTimeSettings::SetTimeFormat(int format) { mImpl->timeFormat = format; }

int KDuzGlobalTimeSettings::GetTimeFormat() const
{
    if (mImpl->timeFormat != eDefaultTimeFormat) return mImpl->timeFormat;
    const int global = KTimeGetGlobalTimeStringFormat();
    return global != eDefaultTimeFormat ? global : kDefaultTimeFormat;
}

void KDuzGlobalTimeSettings::SetSnapOnFrames(int mode) { mImpl->snapOnFrames = mode; }
int KDuzGlobalTimeSettings::GetSnapOnFrames() const { return mImpl->snapOnFrames; }

void KDuzGlobalTimeSettings::SetTimelineDefaultTimeSpan(const KDuzTimeSpan& span) { mImpl->timelineSpan = span; }
void KDuzGlobalTimeSettings::GetTimelineDefaultTimeSpan(KDuzTimeSpan& out) const { out = mImpl->timelineSpan; }
KDuzTimeSpan KDuzGlobalTimeSettings::GetTimelineDefaultTimeSpan() const { return mImpl->timelineSpan; }

int KDuzGlobalTimeSettings::GetTimeMarkerCount() const { return mImpl->markers.GetCount(); }

KDuzTimeMarker* KDuzGlobalTimeSettings::GetTimeMarker(int index)
{
    if (!mImpl->markers.IsValidIndex(index)) {
        mImpl->error.SetLastError(eIndexOutOfRange);
        return nullptr;
    }
    return mImpl->markers[index];
}

bool KDuzGlobalTimeSettings::AddTimeMarker(const KDuzTimeMarker& marker)
{
    // A nothrow new, so a failed allocation gives false to the caller rather than an exception.
    auto* copy = duzplatform::ThreadMemoryChecked(new (std::nothrow) KDuzTimeMarker(marker));
    if (copy == nullptr) return false;
    // A negative index from Add means the list did not take the pointer, so the copy is deleted
    // here rather than lost.
    if (mImpl->markers.Add(copy) < 0) {
        delete copy;
        return false;
    }
    return true;
}

void KDuzGlobalTimeSettings::RemoveAllTimeMarkers()
{
    // Each record is owned, so it is deleted before Clear drops the pointers; the current index
    // then goes back to -1.
    for (int i = mImpl->markers.GetCount() - 1; i >= 0; --i) delete mImpl->markers[i];
    mImpl->markers.Clear();
    mImpl->currentMarker = -1;
}

bool KDuzGlobalTimeSettings::SetCurrentTimeMarker(int index)
{
    // Only an index inside the current list is accepted, so the current index is always -1 or a
    // valid slot until the list changes.
    if (!mImpl->markers.IsValidIndex(index)) {
        mImpl->error.SetLastError(eIndexOutOfRange);
        return false;
    }
    mImpl->currentMarker = index;
    return true;
}

int KDuzGlobalTimeSettings::GetCurrentTimeMarker() const { return mImpl->currentMarker; }

// The timeline span keeps its value; only the mode, format, snap mode and markers are reset.
void KDuzGlobalTimeSettings::RestoreDefaultSettings()
{
    mImpl->timeMode = kDefaultTimeMode;
    mImpl->timeFormat = kDefaultTimeFormat;
    mImpl->snapOnFrames = 0;
    RemoveAllTimeMarkers();
}

KErrorState& KDuzGlobalTimeSettings::GetError() { return mImpl->error; }
const KErrorState& KDuzGlobalTimeSettings::GetError() const { return mImpl->error; }

}  // namespace duzsdk
