// Key storage, key accessors, ordered insertion and removal, notification,
// and the whole-curve scale and copy operations of KFCurve.

#include "sdk/animation/KFCurve.h"

#include "platform/ObjectPool.h"
#include "platform/ThreadMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "sdk/base/KMemory.h"

namespace duzsdk {

namespace {

// Curves of every thread's managers.
std::atomic<std::int64_t> gCurveMemory{0};

// The counter orders nothing else, so relaxed adds keep the running total exact without fencing
// other memory; callers pass negative byte counts to release.
void CountCurveMemory(std::int64_t bytes)
{
    gCurveMemory.fetch_add(bytes, std::memory_order_relaxed);
}

// Key blocks come from the object pool, zero-filled: a curve of many keys
// would otherwise touch a fresh 4 KiB page of the C heap every four blocks,
// and on these machines that first touch costs more than filling the keys.
// The pool's regions are huge pages, and a thread's blocks its own.
void* AllocateKeyBlock(std::size_t bytes)
{
    // The no-throw pool call yields null on failure, so the zero fill runs only on success and
    // every caller must test the result.
    void* block = duzplatform::ObjectPoolAllocateNoThrow(bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

// The pool takes the size back on free; ReserveKeys allocates and FreeBlocksAbove frees with the
// same kBlockBytes, and the two must stay equal.
void FreeKeyBlock(void* block, std::size_t bytes) { duzplatform::ObjectPoolFree(block, bytes); }

// Set, ApplyInterpolation and the whole-key setters reset both weights to this fixed value rather
// than to zero.
constexpr std::int16_t kDefaultWeightFixed = 3333;  // trunc(0.33333334 * 9999)

// trunc drops the fraction toward zero, so positive and negative inputs lose precision alike; for
// example a scaled -40000 saturates to -32768 instead of wrapping.
std::int16_t ToFixed(double value)
{
    // Velocities are not clamped by the curve; saturate so that an out-of-range
    // value cannot wrap into the opposite sign.
    double scaled = std::trunc(value * kFCurveFixedScale);
    if (!(scaled >= -32768.0)) scaled = -32768.0;  // also catches NaN
    if (scaled > 32767.0) scaled = 32767.0;
    // After the two clamps the value lies in [-32768, 32767], so the cast is exact.
    return static_cast<std::int16_t>(scaled);
}

}  // namespace

// The mask on each argument keeps stray bits out of the other flag fields; since mFlags is
// overwritten whole, any marked, weighted or velocity bits the key held are cleared too.
void KFCurveKey::Set(std::int64_t ticks, float value, std::uint32_t interpolation, std::uint32_t tangentMode,
                     float data0, float data1)
{
    mValue = value;
    mTime = ticks;
    // Only the interpolation and extended tangent bits survive, so Set always yields an unmarked
    // key with no weight or velocity modes.
    mFlags = (interpolation & kFCurveInterpolationAll) | (tangentMode & kFCurveTangentExtendedMask);
    mData[0] = data0;
    mData[1] = data1;
    mWeight[0] = mWeight[1] = kDefaultWeightFixed;
    mVelocity[0] = mVelocity[1] = 0;
}

// The flags are overwritten, which clears every mode bit. The bias goes through SetData2, which
// shares storage with the weights, so the weights are not reset here.
void KFCurveKey::SetTCB(std::int64_t ticks, float value, float tension, float continuity, float bias)
{
    mValue = value;
    mTime = ticks;
    mFlags = kFCurveInterpolationCubic | kFCurveTangentTCB;
    mData[0] = tension;
    mData[1] = continuity;
    SetData2(bias);
    mVelocity[0] = mVelocity[1] = 0;
}

// Converting to float and back rounds the double to float precision, for example 0.1 becomes
// 0.100000001490116; noinline keeps the call out of line in its callers.
[[gnu::noinline]] double KFCurveRoundValue(double value)
{
    return static_cast<float>(value);
}

KFCurve* KFCurveCreate()
{
    // The nothrow new yields null on failure; Clone tests the result before using the curve.
    return duzplatform::ThreadMemoryChecked(new (std::nothrow) KFCurve());
}

void KFCurveObjectDelete(KFCurve* curve)
{
    // The destructor frees the key storage and sends the destroyed notice before the memory goes.
    delete curve;
}

std::int64_t KFCurveGetMemoryUsage()
{
    // The total covers the block-pointer tables and the key blocks of every curve in every thread.
    return gCurveMemory.load(std::memory_order_relaxed);
}

KFCurve::KFCurve() = default;

KFCurve::~KFCurve()
{
    // Clearing first releases the blocks and the table and reports the removal of all keys.
    KeyClear();
    // Notification is forced on and delivery made immediate, so listeners hear of the end even
    // when notification was off or a modify bracket was still open. Any changes left pending by
    // that bracket go out with the same delivery.
    mNotifyEnabled = true;
    // A listener that runs out of memory hearing of the end cannot throw
    // out of the destructor.
    try {
        SetDeliverNow(true);
        ReportChange(kFCurveChangeDestroyed, -1);
    } catch (const std::bad_alloc&) {
    }
}

// ---------------------------------------------------------------------------
// Notification

void KFCurve::ReportChange(std::uint32_t code, int index)
{
    // While notification is off, changes are dropped rather than saved for later.
    if (!mNotifyEnabled) return;
    // Pending changes accumulate into one record. The codes are OR-ed together, the index range
    // widens, and the count rises once per report until Deliver resets the record.
    KFCurveChange& c = mPendingChange;
    c.mFlags |= static_cast<std::int32_t>(code);
    // -1 marks an unset first index, and curve-level reports pass -1 too. In the sequence
    // ReportChange(x, -1) then ReportChange(y, 5), the first index ends at 5, because -1 never
    // anchors the range.
    if (c.mFirstIndex == -1 || index < c.mFirstIndex) c.mFirstIndex = index;
    if (index > c.mLastIndex) c.mLastIndex = index;
    ++c.mCount;
    // Codes carrying bit 0x100 raise the upper 16 bits and all others the lower. For example, one
    // such change and two plain ones add 0x10002.
    mRevision += (code & 0x100) ? 0x10000 : 1;
    // While delivery is deferred, the record waits for SetDeliverNow(true).
    if (mDeliverNow) Deliver();
}

// Every callback receives the same accumulated record, and the record resets only after all of
// them have run.
void KFCurve::Deliver()
{
    // Copies: a callback may register or unregister while being called.
    std::vector<KFCurveCallback> callbacks;
    std::vector<void*> data;
    try {
        // Either vector copy can throw bad_alloc, and the catch below handles it.
        callbacks = mCallbacks;
        data = mCallbackData;
    } catch (const std::bad_alloc&) {
        // No memory for the copies (a curve's end is heard all the same):
        // the lists themselves from the last, as a callback that
        // unregisters takes its own entry only.
        for (size_t i = mCallbacks.size(); i-- > 0;)
            if (i < mCallbacks.size()) mCallbacks[i](this, &mPendingChange, mCallbackData[i]);
        // The fallback path resets the record as well, so a later delivery does not repeat these
        // changes.
        mPendingChange.Reset();
        return;
    }
    // Callbacks registered during this loop are first called at the next delivery; callbacks
    // unregistered during it are still called this time.
    for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i](this, &mPendingChange, data[i]);
    mPendingChange.Reset();
}

void KFCurve::SetDeliverNow(bool deliver)
{
    // Setting the current value again does nothing, so this call never delivers twice.
    if (deliver == mDeliverNow) return;
    mDeliverNow = deliver;
    // Turning delivery on flushes the record only when at least one change is pending.
    if (deliver && mPendingChange.mCount > 0) Deliver();
}

// The same pair may be registered more than once, and it is then called once per registration.
void KFCurve::CallbackRegister(KFCurveCallback callback, void* userData)
{
    // The two lists keep one length: Unregister reads them side by side.
    mCallbacks.push_back(callback);
    try {
        mCallbackData.push_back(userData);
    } catch (...) {
        // The callback is popped off again if its data cannot be stored, so both lists keep the
        // same length; the exception is then rethrown.
        mCallbacks.pop_back();
        throw;
    }
}

void KFCurve::CallbackUnregister(KFCurveCallback callback, void* userData)
{
    // The search runs from the end and removes only the last matching pair, so duplicates need one
    // call each. An unmatched pair is ignored.
    for (size_t i = mCallbacks.size(); i-- > 0;) {
        if (mCallbacks[i] == callback && mCallbackData[i] == userData) {
            mCallbacks.erase(mCallbacks.begin() + static_cast<std::ptrdiff_t>(i));
            mCallbackData.erase(mCallbackData.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void KFCurve::BeginKeyModify()
{
    // Brackets nest; each Begin deepens the count and defers delivery until the outermost End.
    ++mModifyDepth;
    SetDeliverNow(false);
}

int KFCurve::EndKeyModify()
{
    // Trace: Begin, Begin, End returns -1 with depth 1 and nothing delivered; the next End returns
    // 0 and delivers. An End without a Begin also takes the delivering path.
    if (mModifyDepth > 1) {
        --mModifyDepth;
        return -1;
    }
    mModifyDepth = 0;
    ResetCache();
    SetDeliverNow(true);
    return 0;
}

// ---------------------------------------------------------------------------
// Curve-level settings

void KFCurve::SetDefaultValue(float value)
{
    mDefaultValue = value;
    ResetCache();
    ReportChange(kFCurveChangeDefaultValue, -1);
}

void KFCurve::SetColor(const float* rgb)
{
    // A null pointer is ignored. Otherwise rgb must hold sizeof mColor bytes. The color neither
    // resets the cache nor sends a report.
    if (!rgb) return;
    std::memcpy(mColor, rgb, sizeof mColor);
}

void KFCurve::SetPreExtrapolation(int mode)
{
    // Each extrapolation setter, like this one, resets the cache and reports KeyOther with no key
    // index.
    mPreExtrapolation = mode;
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, -1);
}

void KFCurve::SetPreExtrapolationCount(int count)
{
    mPreExtrapolationCount = count;
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, -1);
}

void KFCurve::SetPostExtrapolation(int mode)
{
    mPostExtrapolation = mode;
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, -1);
}

void KFCurve::SetPostExtrapolationCount(int count)
{
    mPostExtrapolationCount = count;
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, -1);
}

// ---------------------------------------------------------------------------
// Storage

bool KFCurve::ReserveKeys(int count)
{
    // The cache resets even when the call fails or reserves nothing new.
    ResetCache();
    if (count < 0 || count > kFCurveMaxKeyCount) return false;
    // With 1600 keys per step, a count of 1601 rounds up to two steps, so the table gets 128 slots
    // and the capacity becomes 128 * kKeysPerBlock keys.
    const int keysPerStep = kKeysPerBlock * kTableStepSlots;  // 1600
    if (mKeyCapacity < count) {
        // The table grows in steps of 64 block pointers, whatever a pointer's size.
        const int slots = (count + keysPerStep - 1) / keysPerStep * kTableStepSlots;
        // The zeroed table leaves every slot past the copied ones null until a block is attached.
        auto** table = static_cast<KFCurveKey**>(KMemCalloc(static_cast<size_t>(slots), sizeof(KFCurveKey*)));
        if (!table) return false;
        // The old slot count is derived from the capacity, which stays a whole number of steps'
        // keys, so exactly the old slots are copied and their bytes uncounted.
        const int oldSlots = mKeyCapacity / kKeysPerBlock;
        if (mBlocks) {
            std::memcpy(table, mBlocks, static_cast<size_t>(oldSlots) * sizeof(KFCurveKey*));
            KMemFree(mBlocks);
            CountCurveMemory(-static_cast<std::int64_t>(oldSlots) * static_cast<std::int64_t>(sizeof(KFCurveKey*)));
        }
        CountCurveMemory(static_cast<std::int64_t>(slots) * static_cast<std::int64_t>(sizeof(KFCurveKey*)));
        mBlocks = table;
        mKeyCapacity = slots * kKeysPerBlock;
    }
    // Growing the table attaches no blocks. Blocks are added one by one up to the block holding
    // key count-1; at 25 keys per block, a count of 26 needs blocks 0 and 1.
    if (mBlocks && count > 0) {
        const int needBlock = (count - 1) / kKeysPerBlock;
        while (mLastBlock < needBlock) {
            void* block = AllocateKeyBlock(kBlockBytes);
            // On failure, the table growth and the blocks already attached are kept and counted,
            // and mLastBlock reflects them.
            if (!block) return false;
            CountCurveMemory(kBlockBytes);
            // mLastBlock starts at -1, so the pre-increment fills slot 0 first.
            mBlocks[++mLastBlock] = static_cast<KFCurveKey*>(block);
        }
    }
    return true;
}

void KFCurve::FreeBlocksAbove(int lastNeededBlock)
{
    // Passing -1 frees every block. The table itself stays, with its freed slots nulled.
    while (mLastBlock > lastNeededBlock) {
        FreeKeyBlock(mBlocks[mLastBlock], kBlockBytes);
        mBlocks[mLastBlock] = nullptr;
        CountCurveMemory(-kBlockBytes);
        --mLastBlock;
    }
}

// Moves keys index..count-1 up by one; room for count+1 keys must exist.
void KFCurve::ShiftUp(int index)
{
    // Copying runs from the top down, so no key is overwritten before it has moved. Each run stays
    // inside one source block and one target block. Example at 25 per block, count 30, index 20:
    // keys 25..29 move first, then key 24 crosses into block 1, then keys 20..23 move.
    int src = mKeyCount - 1;
    int dst = mKeyCount;
    int n = mKeyCount - index;
    while (n > 0) {
        const int sOff = src % kKeysPerBlock;
        const int dOff = dst % kKeysPerBlock;
        const int run = std::min({sOff + 1, dOff + 1, n});
        // memmove is used because the source and the target overlap inside a block.
        std::memmove(static_cast<void*>(&mBlocks[dst / kKeysPerBlock][dOff - run + 1]), &mBlocks[src / kKeysPerBlock][sOff - run + 1],
                     static_cast<size_t>(run) * sizeof(KFCurveKey));
        src -= run;
        dst -= run;
        n -= run;
    }
}

// Moves keys first+removed..count-1 down onto first.
void KFCurve::ShiftDown(int first, int removed)
{
    // Copying runs upward in runs bounded by block ends. The slots past the new count keep stale
    // copies until they are reused or freed.
    int dst = first;
    int src = first + removed;
    int n = mKeyCount - src;
    while (n > 0) {
        const int sOff = src % kKeysPerBlock;
        const int dOff = dst % kKeysPerBlock;
        const int run = std::min({kKeysPerBlock - sOff, kKeysPerBlock - dOff, n});
        std::memmove(static_cast<void*>(&mBlocks[dst / kKeysPerBlock][dOff]), &mBlocks[src / kKeysPerBlock][sOff],
                     static_cast<size_t>(run) * sizeof(KFCurveKey));
        src += run;
        dst += run;
        n -= run;
    }
}

// ---------------------------------------------------------------------------
// Key reads

KFCurveKey KFCurve::KeyGet(int index) const
{
    // An index out of range yields a default key, and the scalar readers below yield zero, rather
    // than signalling an error.
    return Valid(index) ? K(index) : KFCurveKey();
}

float KFCurve::KeyGetValue(int index) const
{
    return Valid(index) ? K(index).mValue : 0.0f;
}

KTime KFCurve::KeyGetTime(int index) const
{
    return KTime(Valid(index) ? K(index).mTime : 0);
}

std::uint32_t KFCurve::KeyGetInterpolation(int index) const
{
    return Valid(index) ? K(index).mFlags & kFCurveInterpolationAll : 0;
}

std::uint32_t KFCurve::KeyGetConstantMode(int index) const
{
    return Valid(index) ? K(index).mFlags & kFCurveConstantNext : 0;
}

std::uint32_t KFCurve::KeyGetTangentMode(int index, bool extended) const
{
    return Valid(index) ? K(index).GetTangentMode(extended) : 0;
}

std::uint32_t KFCurve::KeyGetWeightMode(int index) const
{
    return Valid(index) ? K(index).mFlags & kFCurveWeightedAll : 0;
}

std::uint32_t KFCurve::KeyGetVelocityMode(int index) const
{
    return Valid(index) ? K(index).mFlags & kFCurveVelocityAll : 0;
}

bool KFCurve::KeyIsMarked(int index) const
{
    return Valid(index) && K(index).IsMarked();
}

float KFCurve::KeyGetDataFloat(int index, int slot) const
{
    if (!Valid(index)) return 0.0f;
    const KFCurveKey& k = K(index);
    switch (slot) {
    case 0: return k.mData[0];
    case 1: return k.mData[1];
    // Slot 2 is read through GetData2. KeyGetDataDouble slot 2 instead decodes the first
    // fixed-point weight, so the two readers differ at that slot.
    case 2: return k.GetData2();
    default: return 0.0f;
    }
}

double KFCurve::KeyGetDataDouble(int index, int slot) const
{
    if (!Valid(index)) return 0.0;
    const KFCurveKey& k = K(index);
    switch (slot) {
    case 0: return k.mData[0];
    case 1: return k.mData[1];
    // The stored values are fixed point, so a weight or velocity reads back truncated to the fixed
    // scale, not as the float that was written.
    case 2: return k.mWeight[0] / kFCurveFixedScale;
    case 3: return k.mWeight[1] / kFCurveFixedScale;
    case 4: return k.mVelocity[0] / kFCurveFixedScale;
    case 5: return k.mVelocity[1] / kFCurveFixedScale;
    default: return 0.0;
    }
}

// ---------------------------------------------------------------------------
// Key writes on one key

void KFCurve::StoreDataSlot(KFCurveKey& key, int slot, double value)
{
    // Slots 0 and 1 store raw floats, slots 2 and 3 store clamped weights, and slots 4 and 5 store
    // velocities. Velocities are limited only by the saturation in ToFixed, and any other slot is
    // ignored.
    switch (slot) {
    case 0:
    case 1:
        key.mData[slot] = static_cast<float>(value);
        break;
    case 2:
    case 3: {
        float w = static_cast<float>(value);
        if (w > kFCurveMaxWeight) w = kFCurveMaxWeight;
        // A NaN weight fails this comparison and becomes the minimum weight.
        if (!(w >= kFCurveMinWeight)) w = kFCurveMinWeight;
        key.mWeight[slot - 2] = ToFixed(w);
        break;
    }
    case 4:
    case 5:
        key.mVelocity[slot - 4] = ToFixed(value);
        break;
    default:
        break;
    }
}

void KFCurve::ApplyInterpolation(KFCurveKey& key, std::uint32_t interpolation)
{
    // Weights and velocities reset only when a non-cubic key becomes cubic; a key that stays cubic
    // keeps them.
    if (!key.IsCubic() && (interpolation & kFCurveInterpolationAll) == kFCurveInterpolationCubic) {
        key.mFlags &= ~(kFCurveWeightedAll | kFCurveVelocityAll);
        key.mWeight[0] = key.mWeight[1] = kDefaultWeightFixed;
        key.mVelocity[0] = key.mVelocity[1] = 0;
    }
    // Only the interpolation bits are replaced, and the tangent, constant and other bits are kept.
    key.mFlags = (key.mFlags & ~kFCurveInterpolationAll) | (interpolation & kFCurveInterpolationAll);
}

void KFCurve::KeySetValue(int index, float value)
{
    if (!Valid(index)) return;
    K(index).mValue = value;
    ResetCache();
    ReportChange(kFCurveChangeKeyValue, index);
}

void KFCurve::KeyIncValue(int index, float delta)
{
    if (!Valid(index)) return;
    K(index).mValue += delta;
    ResetCache();
    ReportChange(kFCurveChangeKeyValue, index);
}

void KFCurve::KeyMultValue(int index, float factor)
{
    if (!Valid(index)) return;
    K(index).mValue *= factor;
    ResetCache();
    ReportChange(kFCurveChangeKeyValue, index);
}

void KFCurve::KeySetTime(int index, KTime time)
{
    if (!Valid(index)) return;
    // No check is made against the neighbours' times, so the key keeps its index whatever time is
    // written, unlike KeySetFromKey.
    K(index).mTime = time.Get();
    ResetCache();
    ReportChange(kFCurveChangeKeyTime, index);
}

void KFCurve::KeySetInterpolation(int index, std::uint32_t interpolation)
{
    if (!Valid(index)) return;
    ApplyInterpolation(K(index), interpolation);
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetConstantMode(int index, std::uint32_t mode)
{
    if (!Valid(index)) return;
    KFCurveKey& k = K(index);
    k.mFlags = (k.mFlags & ~kFCurveConstantNext) | (mode & kFCurveConstantNext);
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetTangentMode(int index, std::uint32_t mode)
{
    if (!Valid(index)) return;
    KFCurveKey& k = K(index);
    k.mFlags = (k.mFlags & ~kFCurveTangentExtendedMask) | (mode & kFCurveTangentExtendedMask);
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetWeightMode(int index, std::uint32_t mode, std::uint32_t mask)
{
    if (!Valid(index)) return;
    KFCurveKey& k = K(index);
    // Only the bits of the mask that fall inside kFCurveWeightedAll change; the mode's other bits
    // are ignored.
    const std::uint32_t m = mask & kFCurveWeightedAll;
    k.mFlags = (k.mFlags & ~m) | (mode & m);
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetVelocityMode(int index, std::uint32_t mode, std::uint32_t mask)
{
    if (!Valid(index)) return;
    KFCurveKey& k = K(index);
    const std::uint32_t m = mask & kFCurveVelocityAll;
    k.mFlags = (k.mFlags & ~m) | (mode & m);
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetBreak(int index, bool on)
{
    if (!Valid(index)) return;
    KFCurveKey& k = K(index);
    k.mFlags = on ? (k.mFlags | kFCurveTangentBreak) : (k.mFlags & ~kFCurveTangentBreak);
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetMarked(int index, bool marked)
{
    if (!Valid(index)) return;
    // Marking is reported, but unlike the other key setters it leaves the cache untouched.
    K(index).SetMarked(marked);
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetDataDouble(int index, int slot, double value)
{
    if (!Valid(index)) return;
    StoreDataSlot(K(index), slot, value);
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeySetDataFloat(int index, int slot, float value)
{
    if (!Valid(index)) return;
    KFCurveKey& k = K(index);
    if (slot == 0 || slot == 1) {
        k.mData[slot] = value;
    } else if (slot == 2) {
        k.SetData2(value);
    } else {
        // An unknown slot returns before the cache reset, so nothing is reported.
        return;
    }
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

void KFCurve::KeyMultDerivative(int index, float factor)
{
    if (!Valid(index)) return;
    KFCurveKey& k = K(index);
    const std::uint32_t mode = k.GetTangentMode();
    // Only cubic keys with user or user-break tangents have their derivatives in the data slots
    // scaled. Other keys are left unchanged and produce no report.
    if (!k.IsCubic() || (mode != kFCurveTangentUser && mode != kFCurveTangentUserBreak)) return;
    k.mData[0] *= factor;
    k.mData[1] *= factor;
    ResetCache();
    ReportChange(kFCurveChangeKeyOther, index);
}

// ---------------------------------------------------------------------------
// Whole-key setters

bool KFCurve::PrepareWholeKeySet(int index)
{
    // An index past the count would leave keys of unknown time in between.
    if (index < 0 || index > mKeyCount) return false;
    // index == count appends, so one more key is reserved first; a failed reservation leaves the
    // curve unchanged apart from the cache.
    if (index == mKeyCount && !ReserveKeys(index + 1)) return false;
    ResetCache();
    return true;
}

void KFCurve::FinishWholeKeySet(int index, int oldCount)
{
    // Prepare limits index to at most oldCount, so this branch is the append case. It records the
    // new index as both ends of the added range, which counts two reports.
    if (index >= oldCount) {
        mKeyCount = index + 1;
        ReportChange(kFCurveChangeKeyAdded, oldCount);
        ReportChange(kFCurveChangeKeyAdded, index);
    } else {
        ReportChange(kFCurveChangeKeyReplaced, index);
    }
}

bool KFCurve::KeySet(int index, KTime time, float value, std::uint32_t interpolation, std::uint32_t tangentMode,
                     float data0, float data1, std::uint32_t weightMode, float weightRight, float weightNextLeft,
                     float velocityRight, float velocityNextLeft)
{
    if (!PrepareWholeKeySet(index)) return false;
    // The comparison with mKeyCount still sees the old count, because FinishWholeKeySet is what
    // raises it. An appended slot is reset so that stale bytes from an earlier removal cannot leak
    // into the key.
    KFCurveKey& k = K(index);
    if (index == mKeyCount) k = KFCurveKey();
    k.mTime = time.Get();
    k.mValue = value;
    ApplyInterpolation(k, interpolation);
    k.mFlags = (k.mFlags & ~kFCurveTangentExtendedMask) | (tangentMode & kFCurveTangentExtendedMask);
    k.mData[0] = data0;
    k.mData[1] = data1;
    // The weight mode is set after ApplyInterpolation, whose cubic transition clears the weighted
    // bits and would otherwise drop the mode just given.
    k.mFlags = (k.mFlags & ~kFCurveWeightedAll) | (weightMode & kFCurveWeightedAll);
    StoreDataSlot(k, 2, weightRight);
    StoreDataSlot(k, 3, weightNextLeft);
    StoreDataSlot(k, 4, velocityRight);
    StoreDataSlot(k, 5, velocityNextLeft);
    k.mFlags &= ~kFCurveSparePair;
    FinishWholeKeySet(index, mKeyCount);
    return true;
}

bool KFCurve::KeySetTCB(int index, KTime time, float value, float tension, float continuity, float bias)
{
    if (!PrepareWholeKeySet(index)) return false;
    KFCurveKey& k = K(index);
    if (index == mKeyCount) k = KFCurveKey();
    k.mTime = time.Get();
    k.mValue = value;
    ApplyInterpolation(k, kFCurveInterpolationCubic);
    // Unlike KeySet, the tangent mode is forced to TCB rather than taken from a caller.
    k.mFlags = (k.mFlags & ~kFCurveTangentExtendedMask) | kFCurveTangentTCB;
    // The bias occupies the weights' storage, so the key cannot stay weighted.
    k.mFlags &= ~(kFCurveWeightedAll | kFCurveSparePair);
    k.mData[0] = tension;
    k.mData[1] = continuity;
    k.SetData2(bias);
    FinishWholeKeySet(index, mKeyCount);
    return true;
}

bool KFCurve::KeySetFromKey(int index, const KFCurveKey& key)
{
    if (index < 0 || index > mKeyCount) return false;
    // Times must rise strictly on both sides. With times 10, 20 and 30, writing 25 at index 1
    // succeeds, while 20 or 30 at that index fails.
    if (index > 0 && !(key.mTime > T(index - 1))) return false;
    if (index < mKeyCount - 1 && !(key.mTime < T(index + 1))) return false;
    if (!PrepareWholeKeySet(index)) return false;
    // The whole key is copied, flags included, so no mode is recomputed.
    K(index) = key;
    FinishWholeKeySet(index, mKeyCount);
    return true;
}

bool KFCurve::KeyCopy(int index, const KFCurve& source, int sourceIndex)
{
    if (!source.Valid(sourceIndex)) return false;
    // The key is copied by value before the write, so copying within the same curve cannot read a
    // slot that is being overwritten.
    const KFCurveKey key = source.K(sourceIndex);
    return KeySetFromKey(index, key);
}

// ---------------------------------------------------------------------------
// Ordered insertion

int KFCurve::KeyAdd(KTime time, const KFCurveKey& key, int* lastIndex)
{
    // The reservation happens even when the time matches a key and that key is replaced.
    if (!ReserveKeys(mKeyCount + 1)) return -1;
    ResetCache();
    const std::int64_t ticks = time.Get();
    int index = 0;
    if (mKeyCount > 0) {
        const double position = KeyFind(time, lastIndex);
        // A whole-number position is an exact hit, and the key there is replaced through
        // KeySetFromKey, whose result is not checked. The index it had is returned.
        if (position >= 0.0 && position == std::floor(position)) {
            KFCurveKey replacement = key;
            replacement.mTime = ticks;
            const int existing = static_cast<int>(position);
            KeySetFromKey(existing, replacement);
            return existing;
        }
        // A fractional position p inserts at ceil(p); p = 0.5 inserts at index 1, between keys 0
        // and 1. The clamp keeps the result within 0..count.
        index = static_cast<int>(std::ceil(position));
        index = std::clamp(index, 0, mKeyCount);
    }
    // ShiftUp needs room for one more key, which the reservation above provides.
    if (index < mKeyCount) ShiftUp(index);
    KFCurveKey& k = K(index);
    k = key;
    k.mTime = ticks;
    ++mKeyCount;
    if (lastIndex) *lastIndex = index;
    ReportChange(kFCurveChangeKeyAdded, index);
    return index;
}

int KFCurve::KeyAdd(KTime time, int* lastIndex)
{
    KFCurveKey key;
    // The new key takes the value Evaluate gives at that time, with cubic interpolation and auto
    // tangents.
    key.Set(time.Get(), Evaluate(time, lastIndex), kFCurveInterpolationCubic, kFCurveTangentAuto);
    return KeyAdd(time, key, lastIndex);
}

int KFCurve::KeyAppendFast(KTime time, float value)
{
    // Nothing checks time order here, and no change is reported; only the revision and the cache
    // record the append.
    if (!ReserveKeys(mKeyCount + 1)) return -1;
    const int index = mKeyCount;
    K(index).Set(time.Get(), value, kFCurveInterpolationCubic, kFCurveTangentAuto);
    ++mKeyCount;
    ResetCache();
    ++mRevision;
    return index;
}

// ---------------------------------------------------------------------------
// Removal

bool KFCurve::KeyRemove(int index)
{
    if (!Valid(index)) return false;
    // The bracket makes the value, removal and tangent reports go out as one delivery at the end.
    BeginKeyModify();
    // Removing the only key hands its value to the default value.
    if (mKeyCount == 1) SetDefaultValue(V(0));
    const bool hasNext = index < mKeyCount - 1;
    KFCurveTangentInfo info;
    // The next key's left tangent is read before the shift and applied at its new index
    // afterwards.
    if (hasNext) info = KeyGetLeftTangentInfo(index + 1);
    ShiftDown(index, 1);
    --mKeyCount;
    if (hasNext) KeySetLeftTangentInfo(index, info);
    ResetCache();
    ReportChange(kFCurveChangeKeyRemoved, index);
    EndKeyModify();
    return true;
}

bool KFCurve::KeyRemove(int first, int last)
{
    if (mKeyCount == 0) return false;
    // A run outside the keys would move and free the wrong blocks.
    if (first < 0 || last >= mKeyCount || first > last) return false;
    // The first key's value is read before anything moves, so a full clear can hand it to the
    // default value.
    const float firstValue = V(0);
    ResetCache();
    if (first == last) return KeyRemove(first);
    if (first == 0 && last == mKeyCount - 1) {
        KeyClear();
    } else {
        BeginKeyModify();
        const bool hasNext = last + 1 < mKeyCount;
        KFCurveTangentInfo info;
        if (hasNext) info = KeyGetLeftTangentInfo(last + 1);
        const int removed = last - first + 1;
        ShiftDown(first, removed);
        mKeyCount -= removed;
        // A partial removal leaves at least one key, so block 0 is always kept, and only blocks
        // beyond the last remaining key are freed.
        FreeBlocksAbove((mKeyCount - 1) / kKeysPerBlock);
        if (hasNext) KeySetLeftTangentInfo(first, info);
        ReportChange(kFCurveChangeKeyRemoved, first);
        ReportChange(kFCurveChangeKeyRemoved, last);
        EndKeyModify();
    }
    // Only the full-clear path can reach zero keys here, since a single removal returns earlier.
    if (mKeyCount == 0) SetDefaultValue(firstValue);
    return true;
}

void KFCurve::KeyRemoveBetween(KTime start, KTime stop)
{
    if (mKeyCount == 0) return;
    // Keys exactly at start or stop are kept. With keys at 10, 20, 30 and 40, start 20 gives first
    // 2 and stop 40 gives last 2, so only the key at 30 is removed.
    const double ps = KeyFind(start);
    int first = static_cast<int>(std::ceil(ps));
    if (ps >= 0.0 && ps == std::floor(ps)) ++first;
    const double pe = KeyFind(stop);
    int last = static_cast<int>(std::floor(pe));
    if (pe >= 0.0 && pe == std::floor(pe)) --last;
    // The clamps keep positions before the first key or past the last inside the key range.
    first = std::max(first, 0);
    last = std::min(last, mKeyCount - 1);
    if (first <= last) KeyRemove(first, last);
}

void KFCurve::KeyClear()
{
    BeginKeyModify();
    const int oldCount = mKeyCount;
    // The table and every block are freed, and both are uncounted from the memory total.
    if (mBlocks) {
        FreeBlocksAbove(-1);
        KMemFree(mBlocks);
        CountCurveMemory(-static_cast<std::int64_t>(mKeyCapacity / kKeysPerBlock) *
                         static_cast<std::int64_t>(sizeof(KFCurveKey*)));
        mBlocks = nullptr;
    }
    mKeyCount = 0;
    mKeyCapacity = 0;
    mLastBlock = -1;
    // The default value is not touched here. KeyRemove(first, last) sets it afterwards when it
    // empties the curve.
    mLastIndex = 0;
    ResetCache();
    ReportChange(kFCurveChangeKeyRemoved, 0);
    // The removal is reported as the range 0..oldCount.
    ReportChange(kFCurveChangeKeyRemoved, oldCount);
    EndKeyModify();
}

// ---------------------------------------------------------------------------
// Whole-curve scale, copy and clone

bool KFCurve::ScaleValues(bool markedOnly, float factor)
{
    BeginKeyModify();
    ResetCache();
    // The default value is scaled only for whole-curve scaling, not for marked keys alone.
    if (!markedOnly) SetDefaultValue(mDefaultValue * factor);
    for (int i = 0; i < mKeyCount; ++i) {
        if (markedOnly && !K(i).IsMarked()) continue;
        // The cache and delivery brackets nest inside this one, so all the changes go out once, at
        // the final EndKeyModify.
        KeyMultValue(i, factor);
        KeyMultDerivative(i, factor);
    }
    EndKeyModify();
    return true;
}

void KFCurve::CopyFrom(const KFCurve& source, bool withKeys)
{
    // Copying a curve onto itself does nothing.
    if (&source == this) return;
    BeginKeyModify();
    if (!withKeys) {
        KeyClear();
        SetDefaultValue(source.mDefaultValue);
    } else {
        if (source.mKeyCount > 0) {
            // When the source has keys, the default value is set directly without a report, since
            // the key reports that follow cover the change.
            mDefaultValue = source.mDefaultValue;
        } else {
            SetDefaultValue(source.mDefaultValue);
        }
        // If the reservation fails, the keys stay as they were, but the settings below are still
        // copied.
        if (ReserveKeys(source.mKeyCount)) {
            const int oldCount = mKeyCount;
            ReportChange(kFCurveChangeKeyRemoved, 0);
            ReportChange(kFCurveChangeKeyRemoved, oldCount - 1);
            mKeyCount = source.mKeyCount;
            if (mKeyCount > 0) {
                const int blocks = (mKeyCount - 1) / kKeysPerBlock + 1;
                // Whole blocks are copied, which relies on both curves using blocks of
                // kBlockBytes. Blocks past the new count are not freed.
                for (int b = 0; b < blocks; ++b) std::memcpy(static_cast<void*>(mBlocks[b]), source.mBlocks[b], kBlockBytes);
                ReportChange(kFCurveChangeKeyAdded, 0);
                ReportChange(kFCurveChangeKeyAdded, mKeyCount - 1);
            }
        }
    }
    std::memcpy(mColor, source.mColor, sizeof mColor);
    mUserObject = source.mUserObject;
    // The cached evaluation is copied together with the settings, not reset.
    mCachedTime = source.mCachedTime;
    mCachedValue = source.mCachedValue;
    mPreExtrapolation = source.mPreExtrapolation;
    mPreExtrapolationCount = source.mPreExtrapolationCount;
    mPostExtrapolation = source.mPostExtrapolation;
    mPostExtrapolationCount = source.mPostExtrapolationCount;
    ReportChange(kFCurveChangeKeyOther, -1);
    EndKeyModify();
}

KFCurve* KFCurve::Clone(KTime start, KTime stop) const
{
    KFCurve* copy = KFCurveCreate();
    if (!copy) return nullptr;
    // Only the infinite pair of times selects a full copy through CopyFrom, with keys.
    if (start.Get() == kFCurveMinusInfiniteTicks && stop.Get() == kFCurveInfiniteTicks) {
        copy->CopyFrom(*this, true);
    } else {
        copy->mDefaultValue = mDefaultValue;
        copy->mUserObject = mUserObject;
        copy->mCachedTime = mCachedTime;
        copy->mCachedValue = mCachedValue;
        copy->mRevision = mRevision;
    }
    return copy;
}

}  // namespace duzsdk
