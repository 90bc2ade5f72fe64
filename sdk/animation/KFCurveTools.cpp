/*
 * Free-standing tools over curves and curve-node trees, sharing one process-wide block of relaxed
 * atomic settings and a time-warp registry that each thread may override. Tangent fitting sets a
 * key's slopes from finite differences of a reference curve. Refinement samples a span, adds
 * fitted keys where the curve misses the reference by more than a tolerance, and recurses into the
 * parts around each miss. Layer combination folds one layer's values into an accumulated array by
 * layer type, and the inverse undoes one layer. KFCurveNodeMergeLayers drives all of these: it
 * clones the node, samples the combined chain into the clone, may fit and refine a key-time copy,
 * then detaches the curves and hands them to a destination or to a layer of the chain according to
 * the flags.
 */
#include "sdk/animation/KFCurveTools.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "sdk/animation/KFCurveFilterGimbleKiller.h"
#include "sdk/animation/KFCurvePrivate.h"
#include "sdk/base/KSortedPtrMap.h"
#include "sdk/base/KgeMath.h"
#include "sdk/base/KgeRotationOrder.h"

namespace duzsdk {

using kfcurve_detail::SaturateTicks;
using kfcurve_detail::SecondsBetween;

namespace {

// The caller's settings, one set for the process. Each is a value of its
// own that a read in any thread loads whole: a change while other threads
// read or write reaches each of them at once or at its next look.
struct CurveToolSettings {
    std::atomic<int64_t> defaultPeriodTicks{1539538600};  // 1/30 s
    // Read by KFCurveApplyRotationFilter, where only 1 and 2 run a filter.
    std::atomic<int> rotationFilterChoice{2};
    std::atomic<bool> applyRotationFilterOnRead{true};
    std::atomic<double> unrollSetting{0.25};
    std::atomic<bool> unrollFlag{false};
    // Not owned; the set that threads without one of their own look warps up in.
    std::atomic<KSortedPtrMap*> timeWarps{nullptr};
    // Starts at the real filters; KFCurveSetRotationFilterHandler swaps it and restores this value
    // when given null.
    std::atomic<KFCurveRotationFilterHandler> rotationFilter{&KFCurveRunRotationFilter};
};

CurveToolSettings& Settings()
{
    // constinit forces constant initialization, so no first-call guard runs and any caller, even
    // during static initialization, sees the defaults.
    static constinit CurveToolSettings settings;
    return settings;
}

template <class T>
T Load(const std::atomic<T>& setting)
{
    // Relaxed order: no setting is ordered against any other, so two settings changed together may
    // be seen one new and one old.
    return setting.load(std::memory_order_relaxed);
}

template <class T>
void Store(std::atomic<T>& setting, T value)
{
    setting.store(value, std::memory_order_relaxed);
}

// Refinement stops splitting below this span.
constexpr std::int64_t kMinRefineStep = 384884650;  // 1/120 s
// Caps RefineImpl's recursion on its own, apart from the span check, which bounds stack use.
constexpr int kMaxRefineDepth = 32;

void Identity(double* m)
{
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 array, so this is the identity in either
    // row or column order.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Nodes holding the curves of a tree, in channel order.
void CollectCurveNodes(KFCurveNode* node, std::vector<KFCurveNode*>& out, int depth)
{
    // Depth past kFCurveNodeMaxDepth ends the walk, so a very deep tree cannot recurse without
    // limit.
    if (!node || depth > kFCurveNodeMaxDepth) return;
    // Pre-order: a node's own curve comes before its children's, which fixes the channel index
    // that other code pairs with value arrays.
    if (node->GetCurve()) out.push_back(node);
    for (int i = 0; i < node->GetChildCount(); ++i) CollectCurveNodes(node->GetChild(i), out, depth + 1);
}

// Walks node and reference in parallel, fitting every key of each node's curve against the curve
// at the same position in the reference.
void FitTree(KFCurveNode* node, const KFCurveNode* reference, KTime offset, double tolerance, int depth)
{
    if (!node || !reference || depth > kFCurveNodeMaxDepth) return;
    if (KFCurve* curve = node->GetCurve()) {
        // A reference node without a curve passes null, and KFCurveFitKeyTangents then returns
        // without change.
        for (int i = 0; i < curve->KeyGetCount(); ++i)
            KFCurveFitKeyTangents(i, curve, reference->GetCurve(), offset, tolerance);
    }
    // Children are paired by index only when the counts match; a mismatch stops the descent below
    // this node but keeps the fit already done here.
    if (node->GetChildCount() != reference->GetChildCount()) return;
    for (int i = 0; i < node->GetChildCount(); ++i)
        FitTree(node->GetChild(i), reference->GetChild(i), offset, tolerance, depth + 1);
}

// Splits [start, stop] into `steps` equal parts and tests the steps-1 interior points. At a miss
// it adds a key, also to each extra pair, and refines the part just before the point; after the
// last interior point it also refines the last part. Example: start 0, stop 4T and steps 4 give
// step T and test T, 2T and 3T; a miss at 2T refines [T, 2T], and a miss at 3T refines [2T, 3T]
// and [3T, 4T].
void RefineImpl(std::int64_t start, std::int64_t stop, KFCurve* curve, const KFCurve* reference, double tolerance,
                int steps, bool fit, KTime fitOffset, KFCurve* const* extraCurves,
                const KFCurve* const* extraReferences, int extraCount, int depth)
{
    // Steps of one or fewer leave no interior point.
    if (!(start < stop) || !curve || !reference || steps <= 1 || depth > kMaxRefineDepth) return;
    // The 128-bit difference keeps stop - start from overflowing when the span covers most of the
    // 64-bit tick range.
    const std::int64_t step = static_cast<std::int64_t>((static_cast<__int128>(stop) - start) / steps);
    // A step of 1/120 s or less is not split further, which ends the recursion long before the
    // depth cap in most cases.
    if (step <= kMinRefineStep) return;
    std::int64_t previous = start;
    for (int b = 0; b <= steps - 2; ++b) {
        // Saturated 128-bit arithmetic, so a point past the 64-bit range clamps instead of
        // wrapping.
        const std::int64_t t = SaturateTicks(static_cast<__int128>(start) + static_cast<__int128>(step) * (b + 1));
        const float want = reference->Evaluate(KTime(t));
        // The test uses the curve as it stands now, so keys added earlier in this loop already
        // count.
        if (std::fabs(curve->Evaluate(KTime(t)) - want) > tolerance) {
            // The key takes the reference's value, so the curve passes exactly through the
            // reference at t.
            KFCurveKeyAddFitted(KTime(t), want, curve, reference, fit, fitOffset, tolerance);
            for (int e = 0; e < extraCount; ++e) {
                // Null entries are skipped one at a time; the other pairs still get their key.
                if (extraCurves[e] && extraReferences[e])
                    KFCurveKeyAddFitted(KTime(t), extraReferences[e]->Evaluate(KTime(t)), extraCurves[e],
                                        extraReferences[e], fit, fitOffset, tolerance);
            }
            // `previous` is the last tested point, or start, so only the part ending at the miss
            // is refined.
            RefineImpl(previous, t, curve, reference, tolerance, steps, fit, fitOffset, extraCurves, extraReferences,
                       extraCount, depth + 1);
            // The part after the last interior point is never tested otherwise. Its end, t + step,
            // may fall short of stop by the remainder of the division.
            if (b == steps - 2)
                RefineImpl(t, SaturateTicks(static_cast<__int128>(t) + step), curve, reference, tolerance, steps, fit,
                           fitOffset, extraCurves, extraReferences, extraCount, depth + 1);
        }
        previous = t;
    }
}

// Refines each node's curve one key interval of the reference curve at a time, so every reference
// key span gets `steps` parts of its own.
void RefineTree(KFCurveNode* node, const KFCurveNode* reference, double tolerance, int steps, bool fit,
                KTime fitOffset, int depth)
{
    if (!node || !reference || depth > kFCurveNodeMaxDepth) return;
    KFCurve* curve = node->GetCurve();
    const KFCurve* ref = reference->GetCurve();
    if (curve && ref) {
        // k + 1 < count: a reference with fewer than two keys has no interval and adds nothing.
        for (int k = 0; k + 1 < ref->KeyGetCount(); ++k)
            KFCurveRefineAgainst(ref->KeyGetTime(k), ref->KeyGetTime(k + 1), curve, ref, tolerance, steps, fit,
                                 fitOffset);
    }
    if (node->GetChildCount() != reference->GetChildCount()) return;
    for (int i = 0; i < node->GetChildCount(); ++i)
        RefineTree(node->GetChild(i), reference->GetChild(i), tolerance, steps, fit, fitOffset, depth + 1);
}

// `any` records that at least one key was seen; `all` is cleared by any key whose interpolation
// shares no bit with the mask.
void AllKeysHaveImpl(const KFCurveNode* node, std::uint32_t mask, bool withLayers, bool& any, bool& all, int depth)
{
    if (!node || depth > kFCurveNodeMaxDepth) return;
    if (const KFCurve* curve = node->GetCurve()) {
        for (int i = 0; i < curve->KeyGetCount(); ++i) {
            any = true;
            if ((curve->KeyGetInterpolation(i) & mask) == 0) all = false;
        }
    }
    // Children are walked with layers off, so only the layer chains reached from the top call are
    // followed.
    for (int i = 0; i < node->GetChildCount(); ++i) AllKeysHaveImpl(node->GetChild(i), mask, false, any, all, depth + 1);
    if (withLayers && node->GetLayer()) AllKeysHaveImpl(node->GetLayer(), mask, true, any, all, depth + 1);
}

// The chain's node with the given id; created when a layer with a greater id
// exists, else null.
KFCurveNode* FindOrInsertLayer(KFCurveNode* node, int layerId)
{
    if (KFCurveNode* found = node->FindLayer(layerId)) return found;
    bool greater = false;
    // Scans the whole chain, not just its head, for an id above layerId.
    for (KFCurveNode* n = node; n; n = n->GetLayer()) greater = greater || n->GetLayerId() > layerId;
    // Without a greater id nothing is inserted, and a failing InsertLayer also yields null; the
    // merge then skips the replace.
    if (!greater || !node->InsertLayer(layerId)) return nullptr;
    // Looked up again so the returned node is the one the chain now holds.
    return node->FindLayer(layerId);
}

bool InList(const int* ids, int count, int id)
{
    // A null list matches nothing; count must not exceed the array's length.
    return ids && std::find(ids, ids + count, id) != ids + count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fitting and refinement

void KFCurveFitKeyTangents(int index, KFCurve* curve, const KFCurve* reference, KTime offset, double tolerance)
{
    // A zero or negative offset gives no span to divide by, so nothing changes.
    if (!curve || !reference || offset.Get() <= 0) return;
    const int n = curve->KeyGetCount();
    if (index < 0 || index >= n) return;
    const std::int64_t t = curve->KeyGetTime(index).Get();
    const double v = curve->KeyGetValue(index);
    // The offset converted by SecondsBetween is the divisor of both difference quotients.
    const double span = SecondsBetween(0, offset.Get());
    // The first key has no left slope and the last has no right slope; each stays 0.0 and is never
    // compared.
    double left = 0.0, right = 0.0;
    bool differs = false;
    if (index > 0) {
        // Backward difference: value 2.0, reference 1.5 one offset earlier and a span of 0.5 give
        // a left slope of 1.0.
        left = (v - reference->Evaluate(KTime(SaturateTicks(static_cast<__int128>(t) - offset.Get())))) / span;
        differs = differs || std::fabs(left - curve->ComputeLeftDerivative(index)) > tolerance;
    }
    if (index < n - 1) {
        // Forward difference, from the key's value to the reference one offset later.
        right = (reference->Evaluate(KTime(SaturateTicks(static_cast<__int128>(t) + offset.Get()))) - v) / span;
        differs = differs || std::fabs(right - curve->ComputeRightDerivative(index)) > tolerance;
    }
    // Keys within tolerance on every side they have keep their tangent mode and slopes untouched.
    if (!differs) return;
    // The mode and both slopes change inside one modify bracket.
    curve->BeginKeyModify();
    curve->KeySetTangentMode(index, kFCurveTangentUserBreak);
    curve->KeySetLeftDerivative(index, static_cast<float>(left));
    curve->KeySetRightDerivative(index, static_cast<float>(right));
    curve->EndKeyModify();
}

// The same offset and tolerance apply to every curve of the tree.
void KFCurveNodeFitKeyTangents(KFCurveNode* node, const KFCurveNode* reference, KTime offset, double tolerance)
{
    FitTree(node, reference, offset, tolerance, 0);
}

int KFCurveKeyAddFitted(KTime time, float value, KFCurve* curve, const KFCurve* reference, bool fit, KTime offset,
                        double tolerance)
{
    // Returns -1 only for a null curve; otherwise it returns the index KeyInsert reports.
    if (!curve) return -1;
    const int index = curve->KeyInsert(time);
    curve->KeySetValue(index, value);
    // Fitting runs after the value is set, so the slopes are measured from the new value.
    if (fit) KFCurveFitKeyTangents(index, curve, reference, offset, tolerance);
    return index;
}

void KFCurveRefineAgainst(KTime start, KTime stop, KFCurve* curve, const KFCurve* reference, double tolerance,
                          int steps, bool fit, KTime fitOffset, KFCurve* const* extraCurves,
                          const KFCurve* const* extraReferences, int extraCount)
{
    // Either array being null drops all extra pairs; a negative count is raised to zero below.
    if (!extraCurves || !extraReferences) extraCount = 0;
    RefineImpl(start.Get(), stop.Get(), curve, reference, tolerance, steps, fit, fitOffset, extraCurves,
               extraReferences, std::max(extraCount, 0), 0);
}

void KFCurveNodeRefineAgainst(KFCurveNode* node, const KFCurveNode* reference, double tolerance, int steps,
                              bool fit, KTime fitOffset)
{
    RefineTree(node, reference, tolerance, steps, fit, fitOffset, 0);
}

// ---------------------------------------------------------------------------
// Time-warp registry

namespace {

// Each thread starts with null, which means it uses the process-wide set.
constinit thread_local KSortedPtrMap* tThreadTimeWarps = nullptr;

KSortedPtrMap* TimeWarps()
{
    // A thread's own set wins; otherwise the shared one is used, which may also be null.
    return tThreadTimeWarps != nullptr ? tThreadTimeWarps : Load(Settings().timeWarps);
}

}  // namespace

void KFCurveSetTimeWarpSet(KSortedPtrMap* set)
{
    Store(Settings().timeWarps, set);
}

KSortedPtrMap* KFCurveGetTimeWarpSet()
{
    return TimeWarps();
}

void KFCurveSetThreadTimeWarpSet(KSortedPtrMap* set)
{
    tThreadTimeWarps = set;
}

KSortedPtrMap* KFCurveGetThreadTimeWarpSet()
{
    return tThreadTimeWarps;
}

KFCurveNode* KFCurveFindTimeWarp(int id)
{
    KSortedPtrMap* set = TimeWarps();
    if (!set) return nullptr;
    // Ids are keyed by their unsigned 32-bit pattern, so a negative id becomes a large key instead
    // of being sign-extended.
    return static_cast<KFCurveNode*>(set->Find(static_cast<uintptr_t>(static_cast<std::uint32_t>(id))));
}

bool KFCurveGetTimeWarpId(int* id, const KFCurveNode* node)
{
    KSortedPtrMap* set = TimeWarps();
    if (!node || !set) return false;
    // Linear search comparing the stored pointers; the first entry that holds the node wins.
    for (int i = 0; i < set->GetCount(); ++i) {
        uintptr_t key = 0;
        if (set->GetAt(i, &key) == node) {
            // The cast back through uint32 undoes the keying of KFCurveFindTimeWarp; id may be
            // null to test membership only.
            if (id) *id = static_cast<int>(static_cast<std::uint32_t>(key));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Layer combination

int KFCurveNodeLayerChannelCount(const KFCurveNode* layer)
{
    if (!layer) return 0;
    switch (layer->GetLayerType()) {
    case eCurveNodeLayerRotation: return 3;
    case eCurveNodeLayerQuaternion: return 4;
    // A node with its own curve and three children counts 4.
    default: return (layer->GetCurve() ? 1 : 0) + layer->GetChildCount();
    }
}

// out may alias accumulated: the loops read each element before writing it, and the rotation and
// quaternion cases finish their product before writing out.
void KFCurveNodeLayerCombine(const KFCurveNode* layer, double* out, const double* accumulated,
                             const double* layerValues)
{
    if (!layer) return;
    const int n = KFCurveNodeLayerChannelCount(layer);
    switch (layer->GetLayerType()) {
    case eCurveNodeLayerPlain:
    case eCurveNodeLayerTranslation:
        for (int i = 0; i < n; ++i) out[i] = accumulated[i] + layerValues[i];
        break;
    case eCurveNodeLayerScaling:
        for (int i = 0; i < n; ++i) out[i] = accumulated[i] * layerValues[i];
        break;
    case eCurveNodeLayerRotation: {
        // As in evaluation: the layer's rotation on the left.
        const KgeRotationOrder order(layer->GetRotationOrder());
        double a[16], l[16], product[16];
        // Identity fills come first so every entry is defined, whatever part of the array
        // EulerToMatrix writes.
        Identity(a);
        Identity(l);
        Identity(product);
        order.EulerToMatrix(a, accumulated);
        order.EulerToMatrix(l, layerValues);
        KgeMatrixMultiply3x3(product, a, l);
        // Converted back in the same rotation order, so out holds Euler angles in the layer's
        // order.
        order.MatrixToEuler(out, product);
        break;
    }
    case eCurveNodeLayerQuaternion: {
        double q[4];
        // Layer times accumulated, as in the rotation case; q is a temporary so out may alias
        // either input.
        KgeQuaternionMultiply(q, layerValues, accumulated);
        std::copy(q, q + 4, out);
        break;
    }
    // Unknown layer types leave out untouched.
    default:
        break;
    }
}

void KFCurveNodeLayerInverse(const KFCurveNode* layer, double* out, const double* values)
{
    if (!layer) return;
    const int n = KFCurveNodeLayerChannelCount(layer);
    switch (layer->GetLayerType()) {
    case eCurveNodeLayerPlain:
    case eCurveNodeLayerTranslation:
        // Negation undoes the addition made in KFCurveNodeLayerCombine.
        for (int i = 0; i < n; ++i) out[i] = -values[i];
        break;
    case eCurveNodeLayerScaling:
        // A zero factor has no reciprocal; it is left as it is.
        for (int i = 0; i < n; ++i) out[i] = values[i] != 0.0 ? 1.0 / values[i] : values[i];
        break;
    case eCurveNodeLayerRotation: {
        const KgeRotationOrder order(layer->GetRotationOrder());
        double m[16], inverse[16];
        Identity(m);
        Identity(inverse);
        order.EulerToMatrix(m, values);
        // For a rotation matrix the transpose is the inverse.
        KgeMatrixTranspose3x3(inverse, m);
        order.MatrixToEuler(out, inverse);
        break;
    }
    case eCurveNodeLayerQuaternion:
        // Components 0 to 2 are negated and component 3 is kept.
        out[0] = -values[0];
        out[1] = -values[1];
        out[2] = -values[2];
        out[3] = values[3];
        break;
    default:
        break;
    }
}

bool KFCurveNodeAllKeysHave(const KFCurveNode* node, std::uint32_t interpolationMask, bool withLayers)
{
    // `all` starts true so only a mismatching key clears it; `any` covers the empty case, so a
    // tree without keys gives false.
    bool any = false, all = true;
    AllKeysHaveImpl(node, interpolationMask, withLayers, any, all, 0);
    return any && all;
}

void KFCurveNodeEvaluateLayersToDepth(KFCurveNode* node, double* values, KTime time, const int* layerIds,
                                      int layerIdCount, int* indexHint)
{
    if (!node) return;
    // position indexes layerIds, which must ascend like the chain's ids for the walk below to
    // match them.
    int position = 0;
    int guard = 0;
    // The guard caps the walk at 100000 layers, so a chain linked back on itself still ends.
    for (KFCurveNode* n = node; n && guard < 100000; n = n->GetLayer(), ++guard) {
        if (layerIds) {
            // Once every listed id is used up, the remaining layers are not combined.
            if (position >= layerIdCount) break;
            const int wanted = layerIds[position];
            // A layer below the wanted id is skipped and one above it ends the walk: chain 0, 1, 3
            // with list {0, 2, 3} combines 0, skips 1, then stops at 3.
            if (n->GetLayerId() < wanted) continue;
            if (n->GetLayerId() > wanted) break;
            ++position;
        }
        // Zero-filled buffer four slots larger than the layer's value count, and never under 8.
        std::vector<double> layerValues(static_cast<size_t>(std::max(n->GetValueCount(), 4) + 4), 0.0);
        // Evaluation goes through the head node by layer id, not through n itself.
        node->EvaluateLayer(layerValues.data(), time, n->GetLayerId(), indexHint);
        // values is both accumulator and output, so layers combine in chain order.
        KFCurveNodeLayerCombine(n, values, values, layerValues.data());
    }
}

void KFCurveNodeEvaluateLayerLists(KFCurveNode* node, double* values, KTime time, const int* addedIds,
                                   int addedCount, const int* removedIds, int removedCount, int* indexHint)
{
    if (!node || !values) return;
    if (!addedIds) addedCount = 0;
    if (!removedIds) removedCount = 0;
    int guard = 0;
    for (KFCurveNode* n = node; n && guard < 100000; n = n->GetLayer(), ++guard) {
        const bool add = InList(addedIds, addedCount, n->GetLayerId());
        const bool remove = InList(removedIds, removedCount, n->GetLayerId());
        if (add == remove) continue;   // neither, or both: no change
        std::vector<double> layerValues(static_cast<size_t>(std::max(n->GetValueCount(), 4) + 4), 0.0);
        node->EvaluateLayer(layerValues.data(), time, n->GetLayerId(), indexHint);
        // A removed layer's values are inverted in place, then combined, which subtracts, divides
        // or counter-rotates it out of values.
        if (remove) KFCurveNodeLayerInverse(n, layerValues.data(), layerValues.data());
        KFCurveNodeLayerCombine(n, values, values, layerValues.data());
    }
}

// ---------------------------------------------------------------------------
// Layer merge

namespace {

// Every key time of the chain's channel curves within [start, stop], sorted
// and once; layers with more than four channels are not looked at.
std::vector<std::int64_t> ChainKeyTimes(KFCurveNode* node, std::int64_t start, std::int64_t stop)
{
    std::vector<std::int64_t> times;
    int guard = 0;
    for (KFCurveNode* n = node; n && guard < 100000; n = n->GetLayer(), ++guard) {
        std::vector<KFCurveNode*> channels;
        CollectCurveNodes(n, channels, 0);
        if (channels.size() > 4) continue;
        for (KFCurveNode* c : channels) {
            const KFCurve* curve = c->GetCurve();
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                // Raw tick times from the key record are compared against the inclusive range.
                const std::int64_t t = curve->KeyRecord(k).mTime;
                if (t >= start && t <= stop) times.push_back(t);
            }
        }
    }
    // Sorting then removing duplicates leaves one time for keys shared across channels or layers.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

}  // namespace

void KFCurveNodeMergeConstantKeys(KFCurveNode* node, KFCurveNode* target, KTime start, KTime stop)
{
    if (!node || !target) return;
    std::vector<KFCurveNode*> targets;
    // targets come in channel order, so targets[c] receives values[c].
    CollectCurveNodes(target, targets, 0);
    const std::vector<std::int64_t> times = ChainKeyTimes(node, start.Get(), stop.Get());
    // At least 8 slots, four more than the larger of the node's value count and channel count.
    const int valueCount = std::max({node->GetValueCount(), KFCurveNodeLayerChannelCount(node), 4}) + 4;
    std::vector<double> values(static_cast<size_t>(valueCount), 0.0);
    KTime later;
    later.SetSecondDouble(1.0 / 120.0);
    for (std::int64_t t : times) {
        // Keys at t of the chain: do they mix "next" and "standard" constants?
        bool next = false, standard = false;
        for (KFCurveNode* n = node; n; n = n->GetLayer()) {
            std::vector<KFCurveNode*> channels;
            CollectCurveNodes(n, channels, 0);
            for (KFCurveNode* c : channels) {
                const KFCurve* curve = c->GetCurve();
                // A negative position is skipped; otherwise the truncated index counts only when
                // that key's time is exactly t.
                const double position = curve->KeyFind(KTime(t));
                if (position < 0) continue;
                const int k = static_cast<int>(position);
                if (curve->KeyRecord(k).mTime != t) continue;
                (curve->KeyGetConstantMode(k) == kFCurveConstantNext ? next : standard) = true;
            }
        }
        const KTime when = next && standard ? KTime(t).Add(later) : KTime(t);
        std::fill(values.begin(), values.end(), 0.0);
        // Neutral values are the starting point that each layer then combines into.
        node->GetNeutralValues(values.data());
        KFCurveNodeEvaluateLayersToDepth(node, values.data(), when, nullptr, 0);
        for (size_t c = 0; c < targets.size(); ++c) {
            KFCurve* curve = targets[c]->GetCurve();
            // Appended at index KeyGetCount with constant interpolation; times ascend because the
            // list is sorted.
            curve->KeySet(curve->KeyGetCount(), KTime(t), static_cast<float>(values[c]), kFCurveInterpolationConstant,
                          0);
        }
    }
}

bool KFCurveNodeMergeLayers(KFCurveNode* node, const int* layerIds, int layerIdCount, int layerId, int flags,
                            KTime start, KTime stop, KTime period, KFCurveNode* destination,
                            KFCurveNode* reference, bool useTimeWarp, const KFCurveMergeOptions* options)
{
    // A period of zero or less would never reach the stop.
    if (!node || period.Get() <= 0) return false;
    if (!layerIds) layerIdCount = 0;
    // The sampled keys go into this clone's fresh curves, never into node.
    KFCurveNode* copy = node->Clone(false, false, false, node->GetLayerId());
    if (!copy) return false;
    copy->CreateCurves();

    const int valueCount = std::max({node->GetValueCount(), KFCurveNodeLayerChannelCount(node), 4}) + 4;
    std::vector<double> values(static_cast<size_t>(valueCount), 0.0);
    // Children decide between a per-channel KeyAppend and a single-curve append below.
    const bool hasChannels = copy->GetChildCount() > 0;
    // With a reference, the layers to add to and remove from its values.
    std::vector<int> added, removed;
    if (reference) {
        const int referenceId = reference->GetLayerId();
        bool referenceInChain = false;
        int guard = 0;
        for (KFCurveNode* n = node; n && guard < 100000; n = n->GetLayer(), ++guard) {
            const int id = n->GetLayerId();
            if (id == referenceId) {
                referenceInChain = true;
                continue;
            }
            // Without a list every other layer is added; with one, only the listed ids.
            if (!layerIds || InList(layerIds, layerIdCount, id)) added.push_back(id);
        }
        // Only a reference that is in the chain and missing from a given list is removed; without
        // a list it stays.
        if (referenceInChain && layerIds && !InList(layerIds, layerIdCount, referenceId)) removed.push_back(referenceId);
    }
    auto sampleInto = [&](KFCurveNode* target, std::int64_t t) {
        KTime evalTime(t);
        // The warp node's first value, taken as seconds, replaces the evaluation time; the key is
        // still placed at t.
        if (useTimeWarp && node->GetTimeWarp()) {
            std::vector<double> warp(static_cast<size_t>(node->GetTimeWarp()->GetValueCount() + 1), 0.0);
            node->GetTimeWarp()->GatherValuesAt(warp.data(), KTime(t));
            evalTime.SetSecondDouble(warp[0]);
        }
        // values is shared by all samples, so it is cleared each time.
        std::fill(values.begin(), values.end(), 0.0);
        if (!reference) {
            node->GetNeutralValues(values.data());
            KFCurveNodeEvaluateLayersToDepth(node, values.data(), evalTime, layerIds, layerIdCount);
        } else {
            // Starts from the reference's values at its own layer id, then adds and removes chain
            // layers by the lists built above.
            reference->EvaluateLayer(values.data(), evalTime, reference->GetLayerId());
            KFCurveNodeEvaluateLayerLists(node, values.data(), evalTime, added.data(), static_cast<int>(added.size()),
                                          removed.data(), static_cast<int>(removed.size()));
        }
        if (hasChannels) {
            // Unrolling runs only for a three-channel rotation merged without a reference, in
            // place on values.
            if (target->GetLayerType() == eCurveNodeLayerRotation && !reference && target->GetChildCount() == 3)
                target->UnrollRotationValues(values.data(), values.data(), KTime(t));
            target->KeyAppend(KTime(t), values.data(), false);
        } else if (target->GetCurve()) {
            // A childless node receives only channel 0.
            target->GetCurve()->KeyAppendFast(KTime(t), static_cast<float>(values[0]));
        }
    };

    // A constant merge needs no id list and every key in the chain, layers included, to be
    // constant.
    const bool constantMerge = options && options->mergeConstant && !layerIds &&
                               KFCurveNodeAllKeysHave(node, kFCurveInterpolationConstant, true);
    // With options the layers' own key times are sampled too, and a second
    // copy gets keys at those times only.
    KFCurveNode* keyed = nullptr;
    std::vector<std::int64_t> keyTimes, extra;
    // extra holds each key time shifted by -offset, 0 and +offset, kept within [start, stop]: key
    // 10 with offset 2 and range [0, 11] gives 8 and 10, while 12 falls outside.
    if (options && !constantMerge) {
        keyTimes = ChainKeyTimes(node, start.Get(), stop.Get());
        keyed = node->Clone(false, false, false, node->GetLayerId());
        if (keyed) keyed->CreateCurves();
        const std::int64_t offset = options->timeOffset.Get();
        for (std::int64_t k : keyTimes) {
            for (std::int64_t t : {k - offset, k, k + offset}) {
                if (t >= start.Get() && t <= stop.Get()) extra.push_back(t);
            }
        }
        std::sort(extra.begin(), extra.end());
        extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
    }
    std::size_t nextExtra = 0;
    if (constantMerge) {
        KFCurveNodeMergeConstantKeys(node, copy, start, stop);
    } else {
        // The first sample after the stop is still taken; nothing when start lies after stop.
        for (std::int64_t t = start.Get(); start.Get() <= stop.Get();) {
            // Extras at or before t are used up; those strictly before t are sampled first so
            // appended keys stay in ascending time, and one equal to t is left to the regular
            // sample.
            for (; nextExtra < extra.size() && extra[nextExtra] <= t; ++nextExtra) {
                if (extra[nextExtra] < t) sampleInto(copy, extra[nextExtra]);
            }
            sampleInto(copy, t);
            if (t > stop.Get()) break;
            // A 128-bit sum; a step past the int64 range ends the loop.
            const __int128 next = static_cast<__int128>(t) + period.Get();
            if (next > INT64_MAX) break;
            t = static_cast<std::int64_t>(next);
        }
        // Extras after the last regular sample are appended in order.
        for (; nextExtra < extra.size(); ++nextExtra) sampleInto(copy, extra[nextExtra]);
    }
    if (keyed) {
        // keyed gets samples only at the layers' own key times, unshifted.
        for (std::int64_t k : keyTimes) sampleInto(keyed, k);
        // Fitting and refinement measure keyed against the densely sampled copy.
        if (options->fitTangents) KFCurveNodeFitKeyTangents(keyed, copy, options->timeOffset, options->tolerance);
        if (options->refine) {
            KFCurveNodeRefineAgainst(keyed, copy, options->tolerance, options->refineSteps, options->fitTangents,
                                     options->timeOffset);
        }
        // The swap makes the key-time curves the result and sends the sampled ones to the delete
        // below.
        if (options->keyTimesResult) std::swap(keyed, copy);
    }
    delete keyed;

    // Detach the merged curves, one per channel.
    std::vector<KFCurveNode*> holders;
    CollectCurveNodes(copy, holders, 0);
    std::vector<KFCurve*> merged;
    // Each holder's curve is taken out and kept in merged, in channel order.
    for (KFCurveNode* holder : holders) merged.push_back(holder->SetCurve(nullptr, false));

    const bool skipGiven = (flags & (kFCurveMergeReplaceRange | kFCurveMergeReplaceCurves)) != 0;
    if (flags & kFCurveMergeNeutralOthers) {
        for (KFCurveNode* n = node; n; n = n->GetLayer()) {
            const int id = n->GetLayerId();
            // With a list, only listed layers are neutralised; without one, every layer is, except
            // layerId when a replace flag is set.
            if (layerIds ? !InList(layerIds, layerIdCount, id) : (skipGiven && id == layerId)) continue;
            std::vector<KFCurveNode*> channels;
            CollectCurveNodes(n, channels, 0);
            // GetNeutralValues(nullptr) serves as a count, raised to at least one slot.
            std::vector<double> neutral(static_cast<size_t>(std::max(n->GetNeutralValues(nullptr), 1)), 0.0);
            n->GetNeutralValues(neutral.data());
            for (size_t k = 0; k < channels.size(); ++k) {
                KFCurve* flat = KFCurveCreate();
                if (!flat) continue;
                flat->SetDefaultValue(static_cast<float>(k < neutral.size() ? neutral[k] : 0.0));
                // Replacing [start, stop] with a keyless curve whose default is the neutral value
                // flattens that range.
                channels[k]->GetCurve()->Replace(*flat, start, stop, false, true, KTime(0));
                delete flat;
            }
        }
    } else if (flags & kFCurveMergeFlattenOthers) {
        KFCurveNode* previous = node;
        // The walk starts after the head, so the head node is never unlinked.
        for (KFCurveNode* n = node->GetLayer(); n;) {
            KFCurveNode* next = n->GetLayer();
            const int id = n->GetLayerId();
            const bool listed = layerIds ? InList(layerIds, layerIdCount, id) : true;
            // Listed layers, or all layers without a list, are unlinked and deleted, except the
            // layerId target under ReplaceRange.
            if (listed && !((flags & kFCurveMergeReplaceRange) && id == layerId)) {
                previous->SetLayer(next, false);
                // n's own link is cleared before the delete, after next was read from it.
                n->SetLayer(nullptr, false);
                delete n;
            } else {
                // previous advances only over kept layers, so the next unlink patches the right
                // link.
                previous = n;
            }
            n = next;
        }
        // When id 0 is listed, every curve in the head node's tree loses its keys.
        if (InList(layerIds, layerIdCount, 0)) {
            std::vector<KFCurveNode*> channels;
            CollectCurveNodes(node, channels, 0);
            for (KFCurveNode* c : channels) c->GetCurve()->KeyClear();
        }
    }

    bool used = false;
    // A destination takes precedence over the replace flags; its curves are swapped for the merged
    // ones by channel order.
    if (destination) {
        std::vector<KFCurveNode*> targets;
        CollectCurveNodes(destination, targets, 0);
        for (size_t k = 0; k < targets.size() && k < merged.size(); ++k) {
            targets[k]->SetCurve(merged[k], true);
            // Cleared so the final delete loop skips a curve now held elsewhere.
            merged[k] = nullptr;
        }
        used = true;
    }
    if (!used && (flags & (kFCurveMergeReplaceRange | kFCurveMergeReplaceCurves))) {
        // With no target layer, found or inserted, the merged curves are left for deletion.
        if (KFCurveNode* target = FindOrInsertLayer(node, layerId)) {
            std::vector<KFCurveNode*> targets;
            CollectCurveNodes(target, targets, 0);
            if (flags & kFCurveMergeReplaceRange) {
                // The holder is a clone of the target that gets the merged curves; its keys over
                // [start, stop] then replace the target's.
                KFCurveNode* holder = target->Clone(false, false, false, -1);
                if (holder) {
                    std::vector<KFCurveNode*> slots;
                    holder->CreateCurves();
                    CollectCurveNodes(holder, slots, 0);
                    for (size_t k = 0; k < slots.size() && k < merged.size(); ++k) {
                        slots[k]->SetCurve(merged[k], true);
                        merged[k] = nullptr;
                    }
                    target->ReplaceRange(holder, start, stop, false, true, KTime(0));
                    delete holder;
                }
            } else {
                for (size_t k = 0; k < targets.size() && k < merged.size(); ++k) {
                    KFCurve* old = targets[k]->GetCurve();
                    // The new curve takes the colour and user object of the curve it replaces.
                    merged[k]->SetColor(old->GetColor());
                    merged[k]->SetUserObject(old->GetUserObject());
                    targets[k]->SetCurve(merged[k], true);
                    merged[k] = nullptr;
                }
            }
        }
    }
    // Curves nobody took are deleted; true is returned even when none was used.
    for (KFCurve* c : merged) delete c;
    delete copy;
    return true;
}

// ---------------------------------------------------------------------------
// Settings

KTime KFCurveGetDefaultPeriod() { return KTime(Load(Settings().defaultPeriodTicks)); }
void KFCurveSetDefaultPeriod(KTime period) { Store(Settings().defaultPeriodTicks, period.Get()); }
int KFCurveGetRotationFilterChoice() { return Load(Settings().rotationFilterChoice); }
// Any int is stored; only 1 and 2 later run a filter.
void KFCurveSetRotationFilterChoice(int choice) { Store(Settings().rotationFilterChoice, choice); }
bool KFCurveGetApplyRotationFilterOnRead() { return Load(Settings().applyRotationFilterOnRead); }
void KFCurveSetApplyRotationFilterOnRead(bool on) { Store(Settings().applyRotationFilterOnRead, on); }
double KFCurveGetUnrollSetting() { return Load(Settings().unrollSetting); }
void KFCurveSetUnrollSetting(double value) { Store(Settings().unrollSetting, value); }
bool KFCurveGetUnrollFlag() { return Load(Settings().unrollFlag); }
void KFCurveSetUnrollFlag(bool on) { Store(Settings().unrollFlag, on); }

void KFCurveSetRotationFilterHandler(KFCurveRotationFilterHandler handler)
{
    // Null puts the real filters back.
    Store(Settings().rotationFilter, handler ? handler : &KFCurveRunRotationFilter);
}

bool KFCurveApplyRotationFilter(KFCurveNode* node, KTime start, KTime stop)
{
    const int choice = Load(Settings().rotationFilterChoice);
    const KFCurveRotationFilterHandler filter = Load(Settings().rotationFilter);
    // A choice other than 1 or 2, or a null node, returns false before the handler runs.
    if (!node || (choice != 1 && choice != 2) || !filter) return false;
    // The handler gets the choice and picks the filter itself.
    return filter(choice, node, start, stop);
}

}  // namespace duzsdk
