// Pivot sets and the evaluation of a node's local and global transforms.
#include "sdk/scene/KDuzNode.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMath.h"
#include "sdk/scene/KDuzNodeInternal.h"
#include "sdk/scene/KDuzNodeLimits.h"

#include <array>
#include <atomic>
#include <new>

namespace duzsdk {

namespace {

// Change count of every node's transform inputs, twice over, and in its
// low bit whether a cache was filled at the present count. A cache filled at
// an older count is stale: a property, pivot, limit, inherit type or parent
// changed somewhere, possibly above this node. A change with no cache filled
// since the last count needs no new one, and leaves the word unwritten: a
// read makes a change at every connection and evaluates nothing, and reads
// in threads of their own would otherwise contend for this cache line at
// each one. One word, so that a count and its bit never part.
std::atomic<unsigned long long> gTransformEpoch{2};

// Only x, y and z are tested, so a vector whose w alone differs still counts as zero; the result
// drives the evaluation flags set below.
bool NonZero(const KgeTVector& v) { return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0; }

// Forces w to 1, so a caller's w never reaches a stored pivot or the evaluation record.
KgeTVector Xyz1(const KgeTVector& v) { return KgeTVector(v[0], v[1], v[2], 1.0); }

// Sets the bits of `bit` when on and clears them otherwise; other bits of flags are kept.
void SetFlag(int& flags, int bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// Indexed by channel: 0 translation, 1 rotation, 2 scaling, matching the channel numbers used
// throughout this file and looked up with FindByPath below the take root.
const char* const kChannelPaths[3] = {"T", "R", "S"};

// Longer parent chains than this are not followed (a damaged graph only).
constexpr size_t kMaxChain = size_t{1} << 24;

}  // namespace

// Moves the count on only when a cache was filled at the present one. (word | 1) + 1 clears the
// low bit and adds one to the doubled count: 5 (count 2, filled) becomes 6 (count 3, none filled).
// With the bit clear the word is left unwritten. On a lost race compare_exchange_weak reloads
// word, and the loop stops if another thread already cleared the bit.
void KDuzNode::TouchTransforms() {
    unsigned long long word = gTransformEpoch.load(std::memory_order_relaxed);
    while ((word & 1) != 0 &&
           !gTransformEpoch.compare_exchange_weak(word, (word | 1) + 1, std::memory_order_relaxed)) {
    }
}

// Nothing to drop when caches were never made. The decomposed records are kept.
void KDuzNode::DropTransformCaches() {
    if (mCaches == nullptr) return;
    mCaches->byDefault.Drop();
    mCaches->atTime.Drop();
}

// Made on first use, so a node never evaluated carries no cache storage.
KDuzNodeCaches& KDuzNode::Caches() {
    if (mCaches == nullptr) mCaches = std::make_unique<KDuzNodeCaches>();
    return *mCaches;
}

// Index 0 selects record 0 and any other index selects record 1. Without caches, a default-built
// shared record is returned.
const KDuzDecomposedTransform& KDuzNode::GetDecomposedTransform(int index) const {
    static const KDuzDecomposedTransform kNone;
    return mCaches != nullptr ? mCaches->decomposed[index == 0 ? 0 : 1] : kNone;
}

// Marks the present count as having a filled cache before stamping, so the next TouchTransforms
// moves it on. Example: word 6 becomes 7 through fetch_or, and a cache stamped 5 is dropped and
// restamped 7; a later touch turns 7 into 8, which makes it stale. A cache's stamp is therefore
// always odd.
void KDuzNode::ValidateCache(KDuzNodeTransformCache& cache) {
    unsigned long long epoch = gTransformEpoch.load(std::memory_order_relaxed);
    if ((epoch & 1) == 0) epoch = gTransformEpoch.fetch_or(1, std::memory_order_relaxed) | 1;
    if (cache.epoch != epoch) {
        cache.Drop();
        cache.epoch = epoch;
    }
}

// Writable record held by the internal twin; the setters below go through EditEvaluation instead.
KDuzNodeTransformEvaluation& KDuzNode::GetTransformEvaluationRecord() { return GetNodeInternal()->MutableEvaluation(); }

const KDuzNodeTransformEvaluation& KDuzNode::GetTransformEvaluationRecord() const {
    return GetNodeInternal()->Evaluation();
}


// Only sets 0 and 1 exist. Null for any other index, or when the node has no internal twin.
const KDuzNodePivotSet* KDuzNode::GetPivotSet(int set) const {
    if (GetNodeInternal() == nullptr || set < 0 || set > 1) return nullptr;
    return &GetNodeInternal()->Pivots(set);
}

// ---- pivot-set setters ---------------------------------------------------------------

namespace {

// Applies edit to a pivot set of the node's; false when there is none.
template <typename Edit>
bool EditPivots(KDuzNode_internal* internal, int set, Edit edit) {
    // The set index is checked here, before the twin is asked, so an out-of-range set leaves
    // everything unchanged.
    if (internal == nullptr || set < 0 || set > 1) return false;
    internal->EditPivots(set, edit);
    return true;
}

}  // namespace

// Each generated getter gives (0, 0, 0, 1) when the set is out of range or the node has no twin.
#define DUZ_PIVOT_GETTER(Name, field)                                      \
    KgeTVector KDuzNode::Get##Name(int set) const {                        \
        const KDuzNodePivotSet* pivots = GetPivotSet(set);                 \
        return pivots != nullptr ? pivots->field : KgeTVector(0, 0, 0, 1); \
    }

DUZ_PIVOT_GETTER(RotationOffset, rotationOffset)
DUZ_PIVOT_GETTER(RotationPivot, rotationPivot)
DUZ_PIVOT_GETTER(ScalingOffset, scalingOffset)
DUZ_PIVOT_GETTER(ScalingPivot, scalingPivot)
DUZ_PIVOT_GETTER(PreRotation, preRotation)
DUZ_PIVOT_GETTER(PostRotation, postRotation)
DUZ_PIVOT_GETTER(GeometricTranslation, geometricTranslation)
DUZ_PIVOT_GETTER(GeometricRotation, geometricRotation)
DUZ_PIVOT_GETTER(GeometricScaling, geometricScaling)
#undef DUZ_PIVOT_GETTER

void KDuzNode::SetRotationOffset(int set, const KgeTVector& v) {
    // A bad set returns before anything changes. Only set 0 is mirrored into the evaluation
    // record, which holds set 0 except while SelectPivotSet has loaded set 1. The flag records
    // whether the value is non-zero. TouchTransforms then makes every filled cache stale.
    if (!EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.rotationOffset = Xyz1(v); })) return;
    if (set == 0) {
        GetNodeInternal()->EditEvaluation([&v](KDuzNodeTransformEvaluation& e) {
            e.rotationOffset = Xyz1(v);
            SetFlag(e.flags, kDuzEvalRotationOffset, NonZero(v));
        });
    }
    TouchTransforms();
}

void KDuzNode::SetRotationPivot(int set, const KgeTVector& v) {
    // Same pattern as SetRotationOffset: set 0 mirrored with its flag, then every cache made
    // stale.
    if (!EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.rotationPivot = Xyz1(v); })) return;
    if (set == 0) {
        GetNodeInternal()->EditEvaluation([&v](KDuzNodeTransformEvaluation& e) {
            e.rotationPivot = Xyz1(v);
            SetFlag(e.flags, kDuzEvalRotationPivot, NonZero(v));
        });
    }
    TouchTransforms();
}

void KDuzNode::SetScalingOffset(int set, const KgeTVector& v) {
    if (!EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.scalingOffset = Xyz1(v); })) return;
    if (set == 0) {
        GetNodeInternal()->EditEvaluation([&v](KDuzNodeTransformEvaluation& e) {
            e.scalingOffset = Xyz1(v);
            SetFlag(e.flags, kDuzEvalScalingOffset, NonZero(v));
        });
    }
    TouchTransforms();
}

void KDuzNode::SetScalingPivot(int set, const KgeTVector& v) {
    if (!EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.scalingPivot = Xyz1(v); })) return;
    if (set == 0) {
        GetNodeInternal()->EditEvaluation([&v](KDuzNodeTransformEvaluation& e) {
            e.scalingPivot = Xyz1(v);
            SetFlag(e.flags, kDuzEvalScalingPivot, NonZero(v));
        });
    }
    TouchTransforms();
}

void KDuzNode::SetPreRotation(int set, const KgeTVector& v) {
    if (!EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.preRotation = Xyz1(v); })) return;
    if (set == 0) {
        GetNodeInternal()->EditEvaluation([&v](KDuzNodeTransformEvaluation& e) {
            // Pre-rotation uses bit 1 of prePost.flags and post-rotation uses bit 2. The matrix is
            // rebuilt from Euler XYZ angles whether or not the flag is set.
            SetFlag(e.prePost.flags, 1, NonZero(v));
            e.prePost.preMatrix.SetIdentity();
            KgeEulerXYZToMatrix(e.prePost.preMatrix.Data(), v[0], v[1], v[2]);
        });
    }
    TouchTransforms();
}

void KDuzNode::SetPostRotation(int set, const KgeTVector& v) {
    if (!EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.postRotation = Xyz1(v); })) return;
    if (set == 0) {
        GetNodeInternal()->EditEvaluation([&v](KDuzNodeTransformEvaluation& e) {
            // Bit 2 of prePost.flags; the post matrix is rebuilt from the XYZ angles as for the
            // pre-rotation.
            SetFlag(e.prePost.flags, 2, NonZero(v));
            e.prePost.postMatrix.SetIdentity();
            KgeEulerXYZToMatrix(e.prePost.postMatrix.Data(), v[0], v[1], v[2]);
        });
    }
    TouchTransforms();
}

void KDuzNode::SetGeometricTranslation(int set, const KgeTVector& v) {
    // Only the pivot set changes. The evaluation record is untouched and TouchTransforms is not
    // called, so transforms already cached stay as they were.
    EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.geometricTranslation = Xyz1(v); });
}

void KDuzNode::SetGeometricRotation(int set, const KgeTVector& v) {
    EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.geometricRotation = Xyz1(v); });
}

void KDuzNode::SetGeometricScaling(int set, const KgeTVector& v) {
    EditPivots(GetNodeInternal(), set, [&v](KDuzNodePivotSet& pivots) { pivots.geometricScaling = Xyz1(v); });
}

void KDuzNode::SetRotationOrder(int set, int order) {
    // Orders come from files: one outside the known orders is taken as XYZ
    // (twice a huge order would also overflow the index computed below).
    if (order < eEulerXYZ || order > eSphericXYZ) order = eEulerXYZ;
    // The clamped order is stored; an invalid set returns before the record or epoch change.
    if (!EditPivots(GetNodeInternal(), set, [order](KDuzNodePivotSet& pivots) { pivots.rotationOrder = order; })) return;
    if (set == 0) {
        // The record takes twice the order as its index: order 2 gives index 4.
        GetNodeInternal()->EditEvaluation(
            [order](KDuzNodeTransformEvaluation& e) { e.prePost.rotationOrder.SetOrderIndex(2 * order); });
    }
    TouchTransforms();
}

void KDuzNode::GetRotationOrder(int set, int& order) const {
    const KDuzNodePivotSet* pivots = GetPivotSet(set);
    // 0 when the set is out of range or the node has no twin.
    order = pivots != nullptr ? pivots->rotationOrder : 0;
}

void KDuzNode::SetRotationSpaceForLimitOnly(int set, bool on) {
    if (!EditPivots(GetNodeInternal(), set, [on](KDuzNodePivotSet& pivots) { pivots.rotationSpaceForLimitOnly = on; })) return;
    // Mirrored for set 0 only. ApplyLimits reads both this record field and set 0's stored value.
    if (set == 0) GetNodeInternal()->EditEvaluation([on](KDuzNodeTransformEvaluation& e) { e.rotationSpaceForLimitOnly = on; });
    TouchTransforms();
}

bool KDuzNode::GetRotationSpaceForLimitOnly(int set) const {
    const KDuzNodePivotSet* pivots = GetPivotSet(set);
    return pivots != nullptr && pivots->rotationSpaceForLimitOnly;
}

void KDuzNode::SetQuaternionInterpolate(int set, bool on) {
    // Stored only; no record or epoch change here.
    EditPivots(GetNodeInternal(), set, [on](KDuzNodePivotSet& pivots) { pivots.quaternionInterpolate = on; });
}

bool KDuzNode::GetQuaternionInterpolate(int set) const {
    const KDuzNodePivotSet* pivots = GetPivotSet(set);
    return pivots != nullptr && pivots->quaternionInterpolate;
}

void KDuzNode::SetPivotState(int set, int state) {
    // The state it has already: set 1 is not made for it.
    if (GetPivotSet(set) != nullptr && GetPivotState(set) == state) return;
    // An out-of-range set makes EditPivots return false, and the call does nothing.
    EditPivots(GetNodeInternal(), set, [state](KDuzNodePivotSet& pivots) { pivots.state = state; });
}

int KDuzNode::GetPivotState(int set) const {
    const KDuzNodePivotSet* pivots = GetPivotSet(set);
    // A missing set reads as state 1.
    return pivots != nullptr ? pivots->state : 1;
}

namespace {

// What the evaluation takes from a pivot set.
void LoadPivotSet(KDuzNodeTransformEvaluation& e, const KDuzNodePivotSet* pivots) {
    // Recomputes every flag from the set's values, so the record never keeps a flag of a set
    // loaded before. pivots must not be null; both callers guarantee it.
    e.prePost.rotationOrder.SetOrderIndex(2 * pivots->rotationOrder);
    e.rotationSpaceForLimitOnly = pivots->rotationSpaceForLimitOnly;
    e.rotationOffset = pivots->rotationOffset;
    SetFlag(e.flags, kDuzEvalRotationOffset, NonZero(pivots->rotationOffset));
    e.rotationPivot = pivots->rotationPivot;
    SetFlag(e.flags, kDuzEvalRotationPivot, NonZero(pivots->rotationPivot));
    SetFlag(e.prePost.flags, 1, NonZero(pivots->preRotation));
    e.prePost.preMatrix.SetIdentity();
    KgeEulerXYZToMatrix(e.prePost.preMatrix.Data(), pivots->preRotation[0], pivots->preRotation[1],
                        pivots->preRotation[2]);
    SetFlag(e.prePost.flags, 2, NonZero(pivots->postRotation));
    e.prePost.postMatrix.SetIdentity();
    KgeEulerXYZToMatrix(e.prePost.postMatrix.Data(), pivots->postRotation[0], pivots->postRotation[1],
                        pivots->postRotation[2]);
    e.scalingOffset = pivots->scalingOffset;
    SetFlag(e.flags, kDuzEvalScalingOffset, NonZero(pivots->scalingOffset));
    e.scalingPivot = pivots->scalingPivot;
    SetFlag(e.flags, kDuzEvalScalingPivot, NonZero(pivots->scalingPivot));
}

}  // namespace

// Built once on first use; C++ static initialisation makes that single build thread-safe.
const KDuzNodeTransformEvaluation& KDuzNode_internal::DefaultEvaluation() {
    // A new node's record: reset, with its reset pivot set selected.
    static const KDuzNodeTransformEvaluation kDefault = [] {
        KDuzNodeTransformEvaluation e;
        const KDuzNodePivotSet reset;
        LoadPivotSet(e, &reset);
        return e;
    }();
    return kDefault;
}

const KDuzNodeTransformEvaluation& KDuzNode_internal::SharedEvaluation(int inheritType) {
    // Three copies of the default record that differ only in inheritType, 0 to 2.
    static const std::array<KDuzNodeTransformEvaluation, 3> kShared = [] {
        std::array<KDuzNodeTransformEvaluation, 3> records;
        for (int type = 0; type < 3; ++type) {
            records[static_cast<size_t>(type)] = DefaultEvaluation();
            records[static_cast<size_t>(type)].inheritType = type;
        }
        return records;
    }();
    // An inherit type outside 0..2 gets the record for type 0.
    return kShared[inheritType >= 0 && inheritType <= 2 ? static_cast<size_t>(inheritType) : 0];
}

// Loads the set into the record without calling TouchTransforms. ComposeOwnGlobal loads set 1
// around one composition and then loads set 0 back.
void KDuzNode::SelectPivotSet(int set) {
    const KDuzNodePivotSet* pivots = GetPivotSet(set);
    if (pivots == nullptr) return;
    GetNodeInternal()->EditEvaluation([pivots](KDuzNodeTransformEvaluation& e) { LoadPivotSet(e, pivots); });
}

void KDuzNode::ResetPivotSet(int set) {
    // Any set other than 0 or 1 resets nothing, not even in the subtree.
    if (set < 0 || set > 1) return;
    // Iterative over the subtree: node first, then its children in order.
    std::vector<KDuzNode*> pending{this};
    int visited = 0;
    // Visits stop after 1 << 24 nodes, so a parent loop cannot keep the walk going forever.
    while (!pending.empty() && visited++ < (1 << 24)) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        const KgeTVector zero(0.0, 0.0, 0.0, 1.0);
        // Every setter below also applies to set 0's evaluation record and touches the epoch where
        // it would alone. The pivot state is not reset.
        node->SetRotationOrder(set, 0);
        node->SetPreRotation(set, zero);
        node->SetPostRotation(set, zero);
        node->SetRotationPivot(set, zero);
        node->SetScalingPivot(set, zero);
        node->SetRotationOffset(set, zero);
        node->SetScalingOffset(set, zero);
        node->SetGeometricTranslation(set, zero);
        node->SetGeometricRotation(set, zero);
        // Geometric scaling resets to 1 rather than 0, so the reset scale is the identity.
        node->SetGeometricScaling(set, KgeTVector(1.0, 1.0, 1.0, 1.0));
        node->SetRotationSpaceForLimitOnly(set, false);
        node->SetQuaternionInterpolate(set, false);
        // Children are pushed last-first, so they are popped and reset in child order.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (KDuzNode* child = node->GetChild(i)) pending.push_back(child);
        }
    }
}

// ---- local values ----------------------------------------------------------------------

void KDuzNode::ApplyLimits(int channel, KgeTVector& v) const {
    // Without a twin the value is left unclamped.
    if (GetNodeInternal() == nullptr) return;
    const KDuzNodeTransformEvaluation& e = GetNodeInternal()->Evaluation();
    if (channel == 0) {
        KDuzLimitRecordApply(e.translationLimits, v.Data(), v.Data());
        return;
    }
    if (channel == 2) {
        KDuzLimitRecordApply(e.scalingLimits, v.Data(), v.Data());
        return;
    }
    // The choice comes from set 0's stored flag. The conversions below read the record's flag,
    // which differs while set 1 is loaded.
    if (!GetNodeInternal()->Pivots(0).rotationSpaceForLimitOnly) {
        KDuzLimitRecordApply(e.rotationLimits, v.Data(), v.Data());
        return;
    }
    // Clamp in the node's rotation space, then come back to Euler XYZ.
    const bool active = e.RotationActive();
    // Round trip in four steps. The input is read in the node's order, or as XYZ when the record's
    // flag is set. It is converted to node-order angles when a rotation is active, clamped,
    // rebuilt, and written back in the form it came in. With no rotation active, both directions
    // are plain XYZ.
    KgeMatrix m;
    if (active && !e.rotationSpaceForLimitOnly)
        e.prePost.EulerToMatrix(m, v);
    else
        KgeEulerXYZToMatrix(m.Data(), v[0], v[1], v[2]);
    if (active)
        e.prePost.MatrixToEuler(v, m);
    else
        KgeMatrixToEulerXYZ(v.Data(), m.Data());
    KDuzLimitRecordApply(e.rotationLimits, v.Data(), v.Data());
    m.SetIdentity();
    if (active)
        e.prePost.EulerToMatrix(m, v);
    else
        KgeEulerXYZToMatrix(m.Data(), v[0], v[1], v[2]);
    if (active && !e.rotationSpaceForLimitOnly)
        e.prePost.MatrixToEuler(v, m);
    else
        KgeMatrixToEulerXYZ(v.Data(), m.Data());
}

KgeTVector KDuzNode::WaitingTakeValue(int channel) const {
    // What the filled take's keyless curve would give at any time: the
    // property's value kept as the curve's float default.
    static constexpr int kIds[3] = {eNodeLclTranslation, eNodeLclRotation, eNodeLclScaling};
    // Each component is rounded as a curve's float default would be, so a waiting take and its
    // later filled curve give the same value.
    const duzVectorTemplate3<double> value = ReadChannel(kIds[channel]);
    return KgeTVector(KFCurveRoundValue(value[0]), KFCurveRoundValue(value[1]), KFCurveRoundValue(value[2]), 1.0);
}

KgeTVector KDuzNode::LocalDefault(int channel, bool applyLimits) {
    // The cache is checked against the epoch before any read, so a change anywhere empties it
    // first.
    ValidateCache(Caches().byDefault);
    KDuzNodeTransformCache& cache = Caches().byDefault;
    // The cache does not record applyLimits: a later call with the other flag gets the value kept
    // by the first call.
    if (cache.cached[channel]) return cache.local[channel];
    KgeTVector v(0.0, 0.0, 0.0, 1.0);
    // With no curve, translation and rotation default to 0 and scaling to 1.
    if (channel == 2) v.SetXYZW(1.0, 1.0, 1.0, 1.0);
    // A waiting take is not filled by asking.
    KDuzTakeNode* take = IsTakeContentPending() ? nullptr : GetDefaultTakeNode();
    KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
    KFCurveNode* node = root != nullptr ? root->FindByPath(kChannelPaths[channel]) : nullptr;
    if (IsTakeContentPending()) {
        v = WaitingTakeValue(channel);
    } else if (node != nullptr && node->GetValueCount() <= 16) {
        double values[16] = {};
        const double* end = node->GatherDefaultValues(values);
        const int count = static_cast<int>(end - values);
        for (int c = 0; c < 3 && c < count; ++c) v[c] = values[c];
    }
    // Limits are applied before caching, so the kept value is the clamped one.
    if (applyLimits) ApplyLimits(channel, v);
    cache.local[channel] = v;
    cache.cached[channel] = true;
    return v;
}

// Out of memory is reported and gives the channel's neutral value (1 for scaling, 0 otherwise)
// with unfilled set. The exception does not reach the caller.
KgeTVector KDuzNode::LocalAtTime(int channel, KTime time, bool applyLimits, bool* unfilled) {
    bool short_ = false;
    KgeTVector v = channel == 2 ? KgeTVector(1.0, 1.0, 1.0, 1.0) : KgeTVector(0.0, 0.0, 0.0, 1.0);
    try {
        v = LocalAtTimeOrThrow(channel, time, applyLimits, short_);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        short_ = true;
    }
    if (unfilled != nullptr) *unfilled = short_;
    return v;
}

KgeTVector KDuzNode::LocalAtTimeOrThrow(int channel, KTime time, bool applyLimits, bool& unfilled) {
    ValidateCache(Caches().atTime);
    KDuzNodeTransformCache& cache = Caches().atTime;
    // One time is kept per channel. A different time recomputes that channel and replaces its
    // entry.
    if (cache.cached[channel] && cache.times[channel].Get() == time.Get()) return cache.local[channel];
    KgeTVector v(0.0, 0.0, 0.0, 1.0);
    if (channel == 2) v.SetXYZW(1.0, 1.0, 1.0, 1.0);
    // A waiting take is not filled by asking.
    const bool keyless = CurrentTakeWaitsWithoutKeys();
    KDuzTakeNode* take = keyless ? nullptr : GetCurrentTakeNode();
    // Keys memory could not fill in (reported by the fill): the value
    // without them, which a later call, memory back, does not find kept.
    unfilled = !keyless && TakeKeysUnfilled();
    KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
    KFCurveNode* node = root != nullptr ? root->FindByPath(kChannelPaths[channel]) : nullptr;
    if (keyless || unfilled) {
        v = WaitingTakeValue(channel);
    } else if (node != nullptr && node->GetValueCount() <= 16) {
        double values[16] = {};
        // Each channel passes its own hint storage, kept in the cache across calls.
        const double* end = node->EvaluateAt(values, time, &cache.hints[channel]);
        // A null end means no values; the defaults stay.
        const int count = end != nullptr ? static_cast<int>(end - values) : 0;
        for (int c = 0; c < 3 && c < count; ++c) v[c] = values[c];
    }
    if (applyLimits) ApplyLimits(channel, v);
    cache.local[channel] = v;
    cache.times[channel] = time;
    // A value made without its keys is returned but not kept, so a later call can try the fill
    // again.
    cache.cached[channel] = !unfilled;
    return v;
}

KgeTVector KDuzNode::GetDefaultT(bool applyLimits) { return LocalDefault(0, applyLimits); }
KgeTVector KDuzNode::GetDefaultR(bool applyLimits) { return LocalDefault(1, applyLimits); }
KgeTVector KDuzNode::GetDefaultS(bool applyLimits) { return LocalDefault(2, applyLimits); }

// Fills the default cache for all three channels; ComposeOwnGlobal reads the values from there.
void KDuzNode::GetDefaultTRS(bool applyLimits) {
    for (int channel = 0; channel < 3; ++channel) LocalDefault(channel, applyLimits);
}

KgeTVector KDuzNode::GetLocalTFromCurrentTake(KTime time, bool applyLimits) {
    return LocalAtTime(0, time, applyLimits);
}
KgeTVector KDuzNode::GetLocalRFromCurrentTake(KTime time, bool applyLimits) {
    return LocalAtTime(1, time, applyLimits);
}
KgeTVector KDuzNode::GetLocalSFromCurrentTake(KTime time, bool applyLimits) {
    return LocalAtTime(2, time, applyLimits);
}

void KDuzNode::GetLocalTRSFromCurrentTake(KTime time, bool applyLimits) {
    // Fills the at-time cache for all three channels and discards the returned values.
    for (int channel = 0; channel < 3; ++channel) LocalAtTime(channel, time, applyLimits);
}

// ---- global transforms ---------------------------------------------------------------------

namespace {

// One evaluation step shared by the default and the at-time paths.
void ComposeNode(const KDuzNodeTransformEvaluation& e, const KgeTVector& t, const KgeTVector& r,
                 const KgeTVector& s, const KDuzNodeTransformCache* parent, const KgeTVector& parentLocalS,
                 KDuzNodeTransformCache& cache) {
    // The parent's cache must already hold its global values; EvaluateGlobal composes parents
    // before children to ensure that.
    KgeMatrix rl;
    e.LocalRotationMatrix(rl, r);
    KgeMatrix sl;
    sl.SetElement(0, 0, s[0]);
    sl.SetElement(1, 1, s[1]);
    sl.SetElement(2, 2, s[2]);
    if (parent != nullptr) {
        // Global rotation is the parent's global rotation times the local one, in 3x3 form.
        KgeMatrixMultiply3x3(cache.rg.Data(), parent->rg.Data(), rl.Data());  // Rl x parent Rg
        e.GetGlobalScaling(cache.sg, parent->sg, sl, rl, parentLocalS);
        const KgeTVector v = e.GetTranslation(t, rl, sl);
        double point[3] = {v[0], v[1], v[2]};
        // The local translation is carried through the parent's whole global matrix. A root node
        // keeps it as it is.
        KgeMatrixTransformPoint(point, parent->g.Data(), point);
        cache.tg.SetXYZW(point[0], point[1], point[2], 1.0);
    } else {
        // A root's global scaling is a diagonal of its local scaling, and its global rotation is
        // the local one.
        cache.sg.SetIdentity();
        cache.sg.SetElement(0, 0, s[0]);
        cache.sg.SetElement(1, 1, s[1]);
        cache.sg.SetElement(2, 2, s[2]);
        cache.rg = rl;
        cache.tg = e.GetTranslation(t, rl, sl);
    }
    e.ComposeGlobal(cache.g, cache.tg, cache.rg, cache.sg);
    cache.globalCached = true;
}

}  // namespace

bool KDuzNode::GlobalIsCached(bool atTime, KTime time) {
    KDuzNodeTransformCache& cache = atTime ? Caches().atTime : Caches().byDefault;
    // Validated first, so a stale cache reads as not cached.
    ValidateCache(cache);
    // A node without a twin counts as cached, since there is nothing of its own to compose. The
    // default path ignores time.
    return GetNodeInternal() == nullptr ||
           (cache.globalCached && (!atTime || cache.globalTime.Get() == time.Get()));
}

const KgeMatrix& KDuzNode::EvaluateGlobal(bool atTime, KTime time, int set) {
    static const KgeMatrix kIdentity;
    try {
        KDuzNodeTransformCache& own = atTime ? Caches().atTime : Caches().byDefault;
        if (GlobalIsCached(atTime, time)) return own.g;
        // The parent's transform comes first. Walking up and evaluating down
        // (instead of recursing) keeps a deep hierarchy off the call stack.
        std::vector<KDuzNode*> chain{this};
        // The walk stops at the first ancestor whose global is already cached, because its matrix
        // can be used as it stands.
        for (KDuzNode* parent = GetParent(); parent != nullptr && !parent->GlobalIsCached(atTime, time);
             parent = parent->GetParent()) {
            if (chain.size() >= kMaxChain) break;   // only a damaged graph gets here
            chain.push_back(parent);
        }
        // A transform made without keys memory could not fill in is not
        // kept, nor those of the nodes below it; the node asked says so.
        bool whole = true;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            // ComposeOwnGlobal is evaluated before &&, so every node is still composed after a
            // failure. From the failing node downward each global is marked uncached. Example:
            // chain self, p, gp composed as gp, p, self; if p is unfilled, p and self are not kept
            // and gp is.
            whole = (*it)->ComposeOwnGlobal(atTime, time, set) && whole;
            if (!whole) (atTime ? (*it)->Caches().atTime : (*it)->Caches().byDefault).globalCached = false;
        }
        if (!whole) ReportOutOfMemory();
        return own.g;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        // Out of memory gives a shared identity matrix after the report.
        return kIdentity;
    }
}

bool KDuzNode::ComposeOwnGlobal(bool atTime, KTime time, int set) {
    if (GetNodeInternal() == nullptr) return true;
    KDuzNodeTransformCache& cache = atTime ? Caches().atTime : Caches().byDefault;
    // Set 1 is loaded into the record only for this composition and set 0 is loaded back at the
    // end. Local values already cached were clamped under whichever set was loaded when they were
    // made.
    if (set == 1) SelectPivotSet(1);
    // Each channel asks for the take: one may fill it where the one before
    // could not.
    bool whole = true;
    for (int channel = 0; atTime && channel < 3; ++channel) {
        bool unfilled = false;
        LocalAtTime(channel, time, true, &unfilled);
        whole = whole && !unfilled;
    }
    if (!atTime) GetDefaultTRS(true);
    // The inherit type the file gave counts on both paths.
    const int inheritType = GetNodeInternal()->GetIntValue(eNodeInheritType);
    GetNodeInternal()->EditEvaluation([inheritType](KDuzNodeTransformEvaluation& e) { e.inheritType = inheritType; });
    KDuzNode* parent = GetParent();
    const KDuzNodeTransformCache* parentCache = nullptr;
    KgeTVector parentS(1.0, 1.0, 1.0, 1.0);
    if (parent != nullptr && parent->GetNodeInternal() != nullptr) {
        parentCache = atTime ? &parent->Caches().atTime : &parent->Caches().byDefault;
        // The parent's limited local scaling, read from its own caches, is what the global-scaling
        // step takes as the parent's local scale.
        parentS = atTime ? parent->GetLocalSFromCurrentTake(time, true) : parent->GetDefaultS(true);
    }
    // Reads the local values just cached by the channel calls above.
    ComposeNode(GetNodeInternal()->Evaluation(), cache.local[0], cache.local[1], cache.local[2], parentCache, parentS,
                cache);
    if (atTime) cache.globalTime = time;
    if (set == 1) SelectPivotSet(0);
    return whole;
}

const KgeMatrix& KDuzNode::GetGlobalTransform(int set) {
    // One cached matrix for both pivot sets: a set-1 request right after a
    // set-0 one returns the set-0 matrix.
    return EvaluateGlobal(false, KTime(), set);
}

const KgeMatrix& KDuzNode::GetGlobalTransformAtTime(KTime time, int set) {
    // One time is cached for the global. Asking for another time recomposes this node and any
    // uncached ancestors.
    return EvaluateGlobal(true, time, set);
}

void KDuzNode::SetDecomposedTransform(const KgeMatrix& m) {
    // Only record 1 is written; record 0 keeps what it had.
    KDuzDecomposedTransform& record = Caches().decomposed[1];
    record.index = 1;
    record.matrix = KgeMatrix::FromAffine(m);
    double translation[4] = {0, 0, 0, 1};
    double scale[4] = {1, 1, 1, 1};
    record.rotation.SetIdentity();
    // Splits the matrix into translation, rotation and per-axis scale. The identity rotation and
    // unit scale are used where the split leaves them unchanged.
    KgeMatrixSplitScaleRotation(translation, record.rotation.Data(), scale, m.Data());
    record.vector.SetXYZW(translation[0], translation[1], translation[2], 1.0);
    record.scale.SetIdentity();
    // Scale is kept as a diagonal matrix built from the three factors.
    for (int i = 0; i < 3; ++i) record.scale.SetElement(i, i, scale[i]);
}

}  // namespace duzsdk
