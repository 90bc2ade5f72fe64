// Keyframer nodes of the 3DS writer: one motion record per written object,
// the current take's curves made into 3DS tracks with the keys they need.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMath.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3ds/KDuz3dsKeyFrames.h"
#include "sdk/formats/3ds/KDuz3dsTurnPath.h"
#include "sdk/formats/3ds/KDuz3dsTurns.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"

namespace duzsdk {

namespace {

constexpr int64_t kTicksPerFrame = KTime::kTicksPerSecond / 30;

KTime FrameTime(int64_t frame) { return KTime(frame * kTicksPerFrame); }

bool IsWrittenObject(const KDuzNode* node) {
    const KDuzObject* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) return false;
    const int type = KDuzNode::GetAttributeTypeOf(attribute);
    return type == KDuzNodeAttribute::eMesh || type == KDuzNodeAttribute::eNurb || type == KDuzNodeAttribute::ePatch ||
           type == KDuzNodeAttribute::eLight || type == KDuzNodeAttribute::eCamera;
}

std::string Cut(const char* text, size_t length) {
    std::string s(text != nullptr ? text : "");
    if (s.size() > length) s.resize(length);
    return s;
}

// The curves of one record: the take's own where they have keys, keyless
// stand-ins holding the current value otherwise. Takes are read through
// GetFilledCurrentTakeNode: a take still waiting to be filled has no keys,
// and writing leaves it waiting.
class Channels {
public:
    KFCurve* Use(KFCurve* curve, bool animated, double value) {
        if (animated && curve != nullptr && curve->KeyGetCount() > 0) return curve;
        // A curve without keys gives its default at every time, as one key
        // would, without a block of keys made for every channel of every node.
        if (mUsed == mOwned.size()) mOwned.push_back(std::make_unique<KFCurve>());
        KFCurve* stand = mOwned[mUsed++].get();
        stand->SetDefaultValue(static_cast<float>(value));
        return stand;
    }
    // The stand-ins given so far serve again (a record made, the next begun).
    void Reuse() { mUsed = 0; }

private:
    std::vector<std::unique_ptr<KFCurve>> mOwned;
    size_t mUsed = 0;
};

struct Trs {
    KFCurve* t[3] = {};
    KFCurve* r[3] = {};
    KFCurve* s[3] = {};
};

Trs NodeCurves(KDuzNode* node, bool animated, Channels& channels) {
    Trs out;
    KFCurve* curves[3][3] = {};
    KDuzTakeNode* take = animated ? node->GetFilledCurrentTakeNode() : nullptr;
    if (take != nullptr && take->GetCurveNode() != nullptr)
        take->GetCurveNode()->GetTRSCurves(curves[0], curves[1], curves[2]);
    const duzVectorTemplate3<double> local[3] = {node->GetLclTranslation(), node->GetLclRotation(),
                                                 node->GetLclScaling()};
    KFCurve** outs[3] = {out.t, out.r, out.s};
    for (int g = 0; g < 3; ++g)
        for (int a = 0; a < 3; ++a) outs[g][a] = channels.Use(curves[g][a], animated, local[g][a]);
    return out;
}

void Evaluate3(KFCurve* const curves[3], KTime time, double out[3]) {
    for (int a = 0; a < 3; ++a) out[a] = curves[a]->Evaluate(time);
}

// The node's orientation at a frame in its parent's space, from its whole
// transform: pre- and post-rotation included (a camera or light read from
// another format is turned by its post-rotation), scaling taken out. The
// rows of the upper 3x3 are the node's axes.
void OrientationAt(KDuzNode* node, bool animated, KTime time, double m[16]) {
    KgeMatrix local = animated ? node->GetGlobalTransformAtTime(time) : node->GetGlobalTransform();
    if (KDuzNode* parent = node->GetParent()) {
        const KgeMatrix parentGlobal = animated ? parent->GetGlobalTransformAtTime(time) : parent->GetGlobalTransform();
        // Row vectors: global = local x parent's global.
        local = parentGlobal.InverseOrthogonal().MultiplyAffine(local);
    }
    const double* e = local.Data();
    for (int row = 0; row < 4; ++row) {
        const double length = row < 3 ? std::sqrt(e[4 * row] * e[4 * row] + e[4 * row + 1] * e[4 * row + 1] +
                                                  e[4 * row + 2] * e[4 * row + 2])
                                      : 0.0;
        for (int c = 0; c < 4; ++c) {
            const bool diagonal = row == c;
            m[4 * row + c] = row < 3 && c < 3 ? (length > 0.0 ? e[4 * row + c] / length : (diagonal ? 1.0 : 0.0))
                                              : (diagonal ? 1.0 : 0.0);
        }
    }
}

// Row vector times the rotation part.
void RowTimes(const double v[3], const double m[16], double out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c];
}

}  // namespace

// ---- samplers ------------------------------------------------------------------------

namespace {

// How far a track's keys may let it stray between them, as a share of its
// size: a few hundred float steps.
constexpr double kKeyTolerance = 1e-5;

using Keys = std::vector<KDuz3dsKeyFrames::Key>;


constexpr double kFramesPerSecond = 30.0;

// A curve's values and, where asked, slopes per frame on either side at a
// frame (a curve's slopes cost some four times its value).
void SampleCurves(KFCurve* const* curves, int count, int64_t frame, KDuz3dsKeyFrames::Sample& sample) {
    const KTime time(frame * kTicksPerFrame);
    for (int i = 0; i < count; ++i) {
        sample.value[i] = curves[i]->Evaluate(time);
        if (!sample.slopes) continue;
        sample.left[i] = curves[i]->EvaluateLeftDerivative(time) / kFramesPerSecond;
        sample.right[i] = curves[i]->EvaluateRightDerivative(time) / kFramesPerSecond;
    }
}

// Keys of a track of `count` values from as many curves: where the curves
// have keys, and where a reader's track through them would stray. `map`
// turns the curves' values and their slopes into the values compared and
// written and their slopes.
template <typename Map>
const Keys& CurveKeys(KDuz3dsKeyFrames& chooser, KFCurve* const* curves, int count, std::vector<int64_t> seeds, Map map) {
    KDuz3dsKeyFrames::AddCurveFrames(curves, count, seeds);
    const auto source = [&](int64_t frame, KDuz3dsKeyFrames::Sample& sample) {
        SampleCurves(curves, count, frame, sample);
        map(sample.value, sample.left, sample.right);
    };
    const auto measure = [count](const double* read, const double* source) {
        return KDuz3dsKeyFrames::Apart(read, source, count, kKeyTolerance);
    };
    return chooser.Choose(std::move(seeds), source, measure);
}

void AsIs(double*, double*, double*) {}

// How far two turns (Euler XYZ degrees) are apart: their matrices. The
// track a reader plays is measured against the scene's curves, which follow
// a path of their own within their tolerance: well past it, keys read from
// a file are the keys written again.
// The largest angle the curves' keys hold (degrees).
double LargestKeyAngle(KFCurve* const* curves) {
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (curves[i] == nullptr) continue;
        for (int k = 0; k < curves[i]->KeyGetCount(); ++k) {
            const double value = curves[i]->KeyGetValue(k);
            if (std::isfinite(value)) largest = std::max(largest, std::fabs(value));
        }
    }
    return largest;
}

const Keys& TurnKeys(KDuz3dsKeyFrames& chooser, KFCurve* const* curves, std::vector<int64_t> seeds) {
    KDuz3dsKeyFrames::AddTurnFrames(curves, seeds);
    const double tolerance = KDuz3dsKeyFrames::TurnTolerance(LargestKeyAngle(curves));
    const auto measure = [tolerance](const double* a, const double* b) {
        return KDuz3dsKeyFrames::TurnsApart(a, b, tolerance);
    };
    const auto source = [&](int64_t frame, KDuz3dsKeyFrames::Sample& sample) {
        SampleCurves(curves, 3, frame, sample);
        if (!sample.slopes) return;
        // Curves that jump at the frame by half a turn or so come from a
        // whole turn, which readers play as a half turn up to its frame.
        double before[3];
        const KTime moment(frame * kTicksPerFrame - 1);
        for (int i = 0; i < 3; ++i) before[i] = curves[i]->Evaluate(moment);
        sample.wholeTurn = KDuz3dsKeyFrames::TurnsApart(before, sample.value, 1.0) > 1.0;
    };
    const auto between = [&](double frame, double* value) {
        const KTime time(std::llround(frame * static_cast<double>(kTicksPerFrame)));
        for (int i = 0; i < 3; ++i) value[i] = curves[i]->Evaluate(time);
    };
    return chooser.Choose(std::move(seeds), source, measure, between);
}

void SetKey(FtkKeyHeader& key, const KDuz3dsKeyFrames::Key& from) {
    key = FtkKeyHeader{};
    key.time = static_cast<int32_t>(std::clamp<int64_t>(from.frame, INT32_MIN, INT32_MAX));
    key.rflags = kFtkKeyTension | kFtkKeyContinuity | kFtkKeyBias;
    key.tension = from.tcb.tension;
    key.continuity = from.tcb.continuity;
    key.bias = from.tcb.bias;
}

// Position keys: (x, -z, y) of the scene's values.
void FillPositions(FtkTrack<FtkVector>& track, const Keys& keys) {
    for (size_t i = 0; i < keys.size() && i < track.keyCount; ++i) {
        SetKey(track.keys[i], keys[i]);
        const double* p = keys[i].value;
        track.values[i] = {static_cast<float>(p[0]), static_cast<float>(-p[2]), static_cast<float>(p[1])};
    }
}

// Scaling keys: (x, z, y); (1, 1, 1) for a scaling of none.
void FillScalings(FtkTrack<FtkVector>& track, const Keys& keys) {
    for (size_t i = 0; i < keys.size() && i < track.keyCount; ++i) {
        SetKey(track.keys[i], keys[i]);
        const double* s = keys[i].value;
        const bool none = std::fabs(s[0]) < 1e-5 && std::fabs(s[1]) < 1e-5 && std::fabs(s[2]) < 1e-5;
        track.values[i] = none ? FtkVector{1.0f, 1.0f, 1.0f}
                               : FtkVector{static_cast<float>(s[0]), static_cast<float>(s[2]), static_cast<float>(s[1])};
    }
}

void FillColors(FtkTrack<FtkVector>& track, const Keys& keys) {
    for (size_t i = 0; i < keys.size() && i < track.keyCount; ++i) {
        SetKey(track.keys[i], keys[i]);
        const double* c = keys[i].value;
        track.values[i] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    }
}

void FillFloats(FtkTrack<float>& track, const Keys& keys) {
    for (size_t i = 0; i < keys.size() && i < track.keyCount; ++i) {
        SetKey(track.keys[i], keys[i]);
        track.values[i] = static_cast<float>(keys[i].value[0]);
    }
}

// Rotation keys from the turns (Euler XYZ at `at`) of the keys: each key
// turns from the keys before it, as a reader accumulates them, to its own
// turn, settled (see KDuz3dsTurns::Settle), the way the angles between the
// two go: a reader then plays the path the angles take, half turns and
// more too, and a file read and written again is written with the same
// keys.
void FillTurns(FtkTrack<FtkRotKey>& track, const Keys& keys, int at) {
    const size_t n = std::min<size_t>(keys.size(), track.keyCount);
    KDuz3dsTurns written(KDuz3dsKeyFrames::LargestAngle(keys, at));
    for (size_t i = 0; i < n; ++i) {
        SetKey(track.keys[i], keys[i]);
        if (keys[i].wholeTurn && i > 0) {
            track.values[i] = KDuz3dsTurns::WholeTurnKey(keys[i].wholeTurnKey);
            written.Take(track.values[i]);
        } else {
            track.values[i] =
                written.Toward(keys[i].value + at, i > 0 ? keys[i - 1].value + at : nullptr, keys[i].otherWay,
                               keys[i].halfSide, keys[i].alongKnown ? &keys[i].along : nullptr);
        }
    }
}

// Keys at frames 0 to n - 1 of curves, for the samplers below.
Keys FrameKeys(KFCurve* const* curves, int count, int n) {
    Keys keys(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        keys[static_cast<size_t>(i)].frame = i;
        for (int k = 0; k < count; ++k) keys[static_cast<size_t>(i)].value[k] = curves[k]->Evaluate(FrameTime(i));
    }
    return keys;
}

template <typename V>
FtkTrack<V> TrackOver(FtkKeyHeader* keys, V* values, int n) {
    FtkTrack<V> track;
    track.keyCount = static_cast<uint32_t>(std::max(n, 0));
    track.keys = keys;
    track.values = values;
    return track;
}

}  // namespace

bool KDuzWriter3DS::SamplePositionKeys(FtkKeyHeader* keys, FtkVector* values, KFCurve* const curves[3], int n) {
    FtkTrack<FtkVector> track = TrackOver(keys, values, n);
    FillPositions(track, FrameKeys(curves, 3, n));
    return true;
}

bool KDuzWriter3DS::SampleRotationKeys(FtkKeyHeader* keys, FtkRotKey* values, KFCurve* const curves[3], int n) {
    FtkTrack<FtkRotKey> track = TrackOver(keys, values, n);
    FillTurns(track, FrameKeys(curves, 3, n), 0);
    return true;
}

bool KDuzWriter3DS::SampleScaleKeys(FtkKeyHeader* keys, FtkVector* values, KFCurve* const curves[3], int n) {
    FtkTrack<FtkVector> track = TrackOver(keys, values, n);
    FillScalings(track, FrameKeys(curves, 3, n));
    return true;
}

bool KDuzWriter3DS::SampleColorKeys(FtkKeyHeader* keys, FtkVector* values, KFCurve* const curves[3], int n) {
    FtkTrack<FtkVector> track = TrackOver(keys, values, n);
    FillColors(track, FrameKeys(curves, 3, n));
    return true;
}

bool KDuzWriter3DS::SampleFloatKeys(FtkKeyHeader* keys, float* values, KFCurve* curve, int n) {
    FtkTrack<float> track = TrackOver(keys, values, n);
    FillFloats(track, FrameKeys(&curve, 1, n));
    return true;
}

// ---- hierarchy -----------------------------------------------------------------------

std::string KDuzWriter3DS::ParentName(const KDuzNode* node, bool objectMotion) const {
    const KDuzNode* parent = node != nullptr ? node->GetParent() : nullptr;
    if (parent == nullptr) return std::string();
    if (IsWrittenObject(parent)) return Cut(parent->GetName(), 20);
    if (objectMotion && std::strncmp(parent->GetName(), "Duz_Roo", 7) == 0)
        return mReferenceNode && mRootNode != nullptr ? "$$$DUMMY." + Cut(mRootNode->GetName(), 10) : std::string();
    return "$$$DUMMY." + std::string(parent->GetName());
}

// ---- motion records ------------------------------------------------------------------

// A keyframer object node's record, made from its scene node when the
// toolkit needs the node's chunks: the database holds one chunk a node
// until the save, not its names and sampled keys.
class KDuzWriter3DS::NodeLender final : public FtkObjectMotionLender {
public:
    NodeLender(KDuzWriter3DS& writer, KDuzNode* node, bool dummy) : mWriter(writer), mNode(node), mDummy(dummy) {}
    FtkObjectMotion* LendMotion(const FtkChunk&, bool tracks) override {
        // Made for the save: a step of the write, where a caller's stop
        // fails the save (see Stopped).
        if (tracks && !mWriter.Advance()) return nullptr;
        return mWriter.ObjectMotion(mNode, mDummy, tracks);
    }

private:
    KDuzWriter3DS& mWriter;
    KDuzNode* mNode;
    bool mDummy;
};

struct KDuzWriter3DS::NodeLenders {
    std::deque<NodeLender> items;  // stay in place as more are added
    Channels standIns;
};

FtkObjectMotion* KDuzWriter3DS::WriteObjectMotion(KDuzNode* node) { return ObjectMotion(node, false, true); }

FtkObjectMotion* KDuzWriter3DS::ObjectMotion(KDuzNode* node, bool dummy, bool tracks) {
    if (node == nullptr) return nullptr;
    // A take waiting with keys is filled for this record's tracks only: the
    // node holds its curves while it is written.
    if (tracks && mAnimationEnabled && node->IsTakeContentPending() && !node->CurrentTakeWaitsWithoutKeys()) {
        FtkObjectMotion* motion = nullptr;
        node->ReadCurrentTake([&](KDuzTakeNode*) { motion = ObjectMotionOfTake(node, dummy, tracks); });
        return motion;
    }
    return ObjectMotionOfTake(node, dummy, tracks);
}

FtkObjectMotion* KDuzWriter3DS::ObjectMotionOfTake(KDuzNode* node, bool dummy, bool tracks) {
    const KDuz3dsNodePlacement::Placed* placed = tracks ? mPlacement.Find(node) : nullptr;
    // The object nodes of a save are made one after another: their
    // stand-in curves and key choosers serve each in turn.
    Channels own;
    Channels& channels = mNodeLenders ? mNodeLenders->standIns : own;
    channels.Reuse();
    KDuz3dsKeyFrames positionKeys(3, -1), turnKeys(3, 0), scalingKeys(3, -1);
    const Keys* keys[3] = {nullptr, nullptr, nullptr};
    Keys placedKeys;
    if (placed != nullptr) {
        // Keys that place the node, under its parent's as a reader composes
        // them, where the scene does.
        placedKeys.resize(placed->frames.size());
        for (size_t i = 0; i < placed->frames.size(); ++i) {
            KDuz3dsKeyFrames::Key& key = placedKeys[i];
            key.frame = placed->frames[i];
            const KDuz3dsNodePlacement::Frame& f = placed->keys[i];
            std::copy(f.t, f.t + 3, key.value);
            std::copy(f.r, f.r + 3, key.value + 3);
            std::copy(f.s, f.s + 3, key.value + 6);
        }
        keys[0] = keys[1] = keys[2] = &placedKeys;
    } else if (tracks) {
        const Trs trs = NodeCurves(node, mAnimationEnabled, channels);
        keys[0] = &CurveKeys(positionKeys, trs.t, 3, {}, AsIs);
        keys[1] = &TurnKeys(turnKeys, trs.r, {});
        keys[2] = &CurveKeys(scalingKeys, trs.s, 3, {}, AsIs);
    }
    const auto count = [&keys](int track) { return keys[track] != nullptr ? static_cast<uint32_t>(keys[track]->size()) : 0u; };
    FtkObjectMotion* made = nullptr;
    FtkObjectMotionInit(&made, count(0), count(1), count(2), 0, 0);
    Held<FtkObjectMotion, FtkObjectMotionRelease> motion(made);
    if (!motion ||
        (tracks && (motion->pos.keys == nullptr || motion->rot.keys == nullptr || motion->scale.keys == nullptr)))
        return nullptr;
    FtkCopyName(motion->name, kWrittenNameSize, node->GetName());
    FtkCopyName(motion->parent, sizeof motion->parent, ParentName(node, true).c_str());
    if (dummy) {
        FtkCopyName(motion->name, sizeof motion->name, "$$$DUMMY");
        FtkCopyName(motion->instance, kWrittenNameSize, node->GetName());
        motion->bboxMin = {-0.5f, -0.5f, -0.5f};
        motion->bboxMax = {0.5f, 0.5f, 0.5f};
    }
    if (!tracks) return motion.release();
    FillPositions(motion->pos, *keys[0]);
    if (placed != nullptr) {
        FillTurns(motion->rot, *keys[1], 3);
        // The scalings of a placed node follow its translations.
        Keys scalings = *keys[2];
        for (KDuz3dsKeyFrames::Key& key : scalings) std::copy(key.value + 6, key.value + 9, key.value);
        FillScalings(motion->scale, scalings);
    } else {
        FillTurns(motion->rot, *keys[1], 0);
        FillScalings(motion->scale, *keys[2]);
    }
    return motion.release();
}

void KDuzWriter3DS::NodeLendersDelete::operator()(NodeLenders* lenders) const { delete lenders; }

int64_t KDuzWriter3DS::LentNodeCount() const {
    return mNodeLenders ? static_cast<int64_t>(mNodeLenders->items.size()) : 0;
}

void KDuzWriter3DS::PutObjectMotion(KDuzNode* node, bool dummy) {
    const Held<FtkObjectMotion, FtkObjectMotionRelease> motion(ObjectMotion(node, dummy, false));
    if (!motion) return;
    if (!mNodeLenders) mNodeLenders.reset(new NodeLenders);
    NodeLender* lender = &mNodeLenders->items.emplace_back(*this, node, dummy);
    FtkObjectMotionPutLent(mDatabase, motion.get(), lender);
}

FtkOmniMotion* KDuzWriter3DS::WriteOmniMotion(KDuzNode* node) {
    auto* light = node != nullptr ? dynamic_cast<KDuzLight*>(node->GetNodeAttribute()) : nullptr;
    if (light == nullptr) return nullptr;
    Channels channels;
    const Trs trs = NodeCurves(node, mAnimationEnabled, channels);
    KDuzTakeNode* take = mAnimationEnabled ? node->GetFilledCurrentTakeNode() : nullptr;
    const KDuzRGBAColor colour = light->GetColor();
    KFCurve* colours[3] = {channels.Use(take ? take->GetColorXCurve() : nullptr, mAnimationEnabled, colour.mRed),
                           channels.Use(take ? take->GetColorYCurve() : nullptr, mAnimationEnabled, colour.mGreen),
                           channels.Use(take ? take->GetColorZCurve() : nullptr, mAnimationEnabled, colour.mBlue)};
    KDuz3dsKeyFrames positionKeys(3, -1), colourKeys(3, -1);
    const Keys& positions = CurveKeys(positionKeys, trs.t, 3, {}, AsIs);
    const Keys& colourValues = CurveKeys(colourKeys, colours, 3, {}, AsIs);
    FtkOmniMotion* made = nullptr;
    FtkOmniMotionInit(&made, static_cast<uint32_t>(positions.size()), static_cast<uint32_t>(colourValues.size()));
    Held<FtkOmniMotion, FtkOmniMotionRelease> motion(made);
    if (!motion || motion->pos.keys == nullptr || motion->color.keys == nullptr) return nullptr;
    FtkCopyName(motion->name, kWrittenNameSize, node->GetName());
    FtkCopyName(motion->parent, sizeof motion->parent, ParentName(node, false).c_str());
    FillPositions(motion->pos, positions);
    FillColors(motion->color, colourValues);
    return motion.release();
}

namespace {

// The frames where the node or a node above it has keys: where its place in
// the world (and so a target made from its orientation) changes course.
std::vector<int64_t> PathKeyFrames(KDuzNode* node, bool animated) {
    std::vector<int64_t> frames;
    for (KDuzNode* at = node; at != nullptr; at = at->GetParent()) KDuz3dsNodePlacement::KeyFramesOf(at, animated, frames);
    return frames;
}

// The target track of a light or camera: the translation of the node it
// looks at (relative to that node's parent), or, without one, a point along
// its own orientation (`offset` in its axes, from its position), made at
// the frames where it or a node above it has keys, and between where
// needed.
const Keys& TargetKeys(KDuz3dsKeyFrames& chooser, KDuzNode* node, bool animated, const Trs& trs, const double offset[3],
                       Channels& channels) {
    if (KDuzNode* lookAt = node->GetLookAtTarget()) {
        KDuzTakeNode* targetTake = animated ? lookAt->GetFilledCurrentTakeNode() : nullptr;
        KFCurve* z = targetTake != nullptr ? targetTake->GetTranslationZCurve() : nullptr;
        const bool moves = z != nullptr && z->KeyGetCount() >= 2;
        const duzVectorTemplate3<double> t = lookAt->GetLclTranslation();
        KFCurve* curves[3] = {channels.Use(moves ? targetTake->GetTranslationXCurve() : nullptr, moves, t[0]),
                              channels.Use(moves ? targetTake->GetTranslationYCurve() : nullptr, moves, t[1]),
                              channels.Use(moves ? z : nullptr, moves, t[2])};
        return CurveKeys(chooser, curves, 3, {}, AsIs);
    }
    std::vector<int64_t> seeds = PathKeyFrames(node, animated);
    const auto source = [&](int64_t frame, KDuz3dsKeyFrames::Sample& sample) {
        const KTime time = FrameTime(frame);
        double p[3], rotation[16], d[3];
        Evaluate3(trs.t, time, p);
        OrientationAt(node, animated, time, rotation);
        RowTimes(offset, rotation, d);
        for (int k = 0; k < 3; ++k) sample.value[k] = p[k] + d[k];
    };
    const auto measure = [](const double* read, const double* source) {
        return KDuz3dsKeyFrames::Apart(read, source, 3, kKeyTolerance);
    };
    KDuz3dsKeyFrames::AddCurveFrames(trs.t, 3, seeds);
    return chooser.Choose(std::move(seeds), source, measure);
}

}  // namespace

FtkSpotMotion* KDuzWriter3DS::WriteSpotMotion(KDuzNode* node) {
    auto* light = node != nullptr ? dynamic_cast<KDuzLight*>(node->GetNodeAttribute()) : nullptr;
    if (light == nullptr) return nullptr;
    Channels channels;
    const Trs trs = NodeCurves(node, mAnimationEnabled, channels);
    KDuzTakeNode* take = mAnimationEnabled ? node->GetFilledCurrentTakeNode() : nullptr;

    KDuzNode* lookAt = node->GetLookAtTarget();
    // The target's translation is relative to its own parent, so it hangs
    // there; one made from the orientation shares the node's parent.
    const std::string targetParent = ParentName(lookAt != nullptr ? lookAt : node, false);

    const KDuzRGBAColor colour = light->GetColor();
    KFCurve* colours[3] = {channels.Use(take ? take->GetColorXCurve() : nullptr, mAnimationEnabled, colour.mRed),
                           channels.Use(take ? take->GetColorYCurve() : nullptr, mAnimationEnabled, colour.mGreen),
                           channels.Use(take ? take->GetColorZCurve() : nullptr, mAnimationEnabled, colour.mBlue)};
    KFCurve* cone = channels.Use(take ? take->GetConeAngleCurve() : nullptr, mAnimationEnabled, light->GetConeAngle());
    KDuz3dsKeyFrames positionKeys(3, -1), colourKeys(3, -1), coneKeys(1, -1), targetKeys(3, -1);
    const Keys& positions = CurveKeys(positionKeys, trs.t, 3, {}, AsIs);
    const Keys& colourValues = CurveKeys(colourKeys, colours, 3, {}, AsIs);
    const Keys& cones = CurveKeys(coneKeys, &cone, 1, {}, AsIs);
    // Ten units down the light's own -Y axis, in scene axes.
    const double down[3] = {0.0, -10.0, 0.0};
    const Keys& targets = TargetKeys(targetKeys, node, mAnimationEnabled, trs, down, channels);

    FtkSpotMotion* made = nullptr;
    const auto n = [](const Keys& keys) { return static_cast<uint32_t>(keys.size()); };
    FtkSpotMotionInit(&made, n(positions), n(colourValues), n(cones), n(cones), 1, n(targets));
    Held<FtkSpotMotion, FtkSpotMotionRelease> motion(made);
    if (!motion || motion->pos.keys == nullptr || motion->targetPos.keys == nullptr || motion->roll.keys == nullptr ||
        motion->hotspot.keys == nullptr || motion->falloff.keys == nullptr || motion->color.keys == nullptr)
        return nullptr;
    FtkCopyName(motion->name, kWrittenNameSize, node->GetName());
    FtkCopyName(motion->parent, sizeof motion->parent, ParentName(node, false).c_str());
    FtkCopyName(motion->targetParent, sizeof motion->targetParent, targetParent.c_str());
    FillPositions(motion->pos, positions);
    FillColors(motion->color, colourValues);
    FillFloats(motion->hotspot, cones);
    FillFloats(motion->falloff, cones);
    FillFloats(motion->roll, Keys(1));
    FillPositions(motion->targetPos, targets);
    return motion.release();
}

FtkCameraMotion* KDuzWriter3DS::WriteCameraMotion(KDuzNode* node) {
    auto* camera = node != nullptr ? dynamic_cast<KDuzCamera*>(node->GetNodeAttribute()) : nullptr;
    if (camera == nullptr) return nullptr;
    Channels channels;
    const Trs trs = NodeCurves(node, mAnimationEnabled, channels);
    KDuzTakeNode* take = mAnimationEnabled ? node->GetFilledCurrentTakeNode() : nullptr;

    // Field of view across the picture's width: an angle across its height
    // turns through the camera's own aspect (a yfov camera's, read from
    // another format, is not the film's 4:3); a camera without one turns
    // through its film, and a film without height keeps the angle as it is.
    const double ratio = KDuzCameraViewAspect(*camera);
    auto widen = [ratio](double degrees) {
        return 2.0 * std::atan(std::tan(degrees / 2.0 * kKgeDegreesToRadians) * ratio) * kKgeRadiansToDegrees;
    };
    KFCurve* fovCurve = take != nullptr ? take->GetFieldOfViewCurve() : nullptr;
    const bool fovKeys = fovCurve != nullptr && fovCurve->KeyGetCount() > 0;
    double fovValue = 0.0;
    switch (static_cast<int>(camera->GetApertureMode())) {
        case 1: fovValue = camera->GetFieldOfView(); break;
        case 0: {
            double vertical = 0.0;
            KDuzCameraBothFieldsOfView(*camera, fovValue, vertical);
            break;
        }
        case 3: fovValue = camera->ComputeFieldOfView(camera->GetFocalLength()); break;
        default: fovValue = widen(camera->GetFieldOfView()); break;
    }
    KFCurve* lens = fovKeys ? fovCurve : channels.Use(nullptr, false, fovValue);
    KFCurve* roll = channels.Use(take ? take->GetRollCurve() : nullptr, mAnimationEnabled, camera->GetRoll());

    KDuzNode* lookAt = node->GetLookAtTarget();
    // The target's translation is relative to its own parent, so it hangs
    // there; one made from the orientation shares the node's parent.
    const std::string targetParent = ParentName(lookAt != nullptr ? lookAt : node, false);

    KDuz3dsKeyFrames positionKeys(3, -1), lensKeys(1, -1), rollKeys(1, -1), targetKeys(3, -1);
    const Keys& positions = CurveKeys(positionKeys, trs.t, 3, {}, AsIs);
    // A horizontal aperture's curve holds the angle across the width
    // already, as 3DS does (and as the 3DS reader leaves its cameras); the
    // scene's curve is left as it is: each value is widened instead.
    const bool widenCurve = fovKeys && camera->GetApertureMode() != KDuzCamera::eHorizontal;
    const Keys& lenses = CurveKeys(lensKeys, &lens, 1, {}, [&](double* v, double* left, double* right) {
        if (!widenCurve) return;
        // The slopes through the widening's own: r sec^2(a) / (1 + r^2 tan^2(a)) at half the angle a.
        const double half = v[0] / 2.0 * kKgeDegreesToRadians;
        const double tangent = std::tan(half);
        const double cosine = std::cos(half);
        const double factor = ratio / (cosine * cosine * (1.0 + ratio * ratio * tangent * tangent));
        v[0] = widen(v[0]);
        left[0] *= factor;
        right[0] *= factor;
    });
    const double ahead[3] = {10.0, 0.0, 0.0};
    const Keys& targets = TargetKeys(targetKeys, node, mAnimationEnabled, trs, ahead, channels);
    Keys rolls;
    if (lookAt != nullptr) {
        rolls = CurveKeys(rollKeys, &roll, 1, {}, AsIs);
    } else {
        // The roll that turns the camera's up axis about its view, at the
        // frames where its orientation changes course, and between where
        // needed.
        std::vector<int64_t> seeds = PathKeyFrames(node, mAnimationEnabled);
        KDuz3dsKeyFrames::AddCurveFrames(&roll, 1, seeds);
        KDuz3dsKeyFrames::AddCurveFrames(trs.t, 3, seeds);
        const bool animated = mAnimationEnabled;
        const auto source = [&](int64_t frame, KDuz3dsKeyFrames::Sample& sample) {
            const KTime time = FrameTime(frame);
            double p[3], rotation[16];
            Evaluate3(trs.t, time, p);
            OrientationAt(node, animated, time, rotation);
            double d[3];
            RowTimes(ahead, rotation, d);
            const double target[3] = {p[0] + d[0], p[1] + d[1], p[2] + d[2]};
            const double upAxis[3] = {0.0, 0.0, 1.0};
            double v[3];
            RowTimes(upAxis, rotation, v);
            double r = 90.0 - std::acos(std::clamp(v[1], -1.0, 1.0)) * 180.0 / 3.1416;
            const double u[3] = {v[0] + p[0], v[1] + p[1], v[2] + p[2]};
            // W = T x (0, 1, 0)
            const double w[3] = {-target[2], 0.0, target[0]};
            auto distance = [](const double a[3], const double b[3]) {
                return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                 (a[2] - b[2]) * (a[2] - b[2]));
            };
            const double minusW[3] = {-w[0], -w[1], -w[2]};
            if (distance(minusW, u) <= distance(w, u)) r = -r;
            sample.value[0] = r + roll->Evaluate(time);
        };
        const auto measure = [](const double* read, const double* source) {
            return KDuz3dsKeyFrames::Apart(read, source, 1, kKeyTolerance);
        };
        rolls = rollKeys.Choose(std::move(seeds), source, measure);
    }

    FtkCameraMotion* made = nullptr;
    const auto n = [](const Keys& keys) { return static_cast<uint32_t>(keys.size()); };
    FtkCameraMotionInit(&made, n(positions), n(lenses), n(rolls), n(targets));
    Held<FtkCameraMotion, FtkCameraMotionRelease> motion(made);
    if (!motion || motion->pos.keys == nullptr || motion->fov.keys == nullptr || motion->roll.keys == nullptr ||
        motion->targetPos.keys == nullptr)
        return nullptr;
    FtkCopyName(motion->name, kWrittenNameSize, node->GetName());
    FtkCopyName(motion->parent, sizeof motion->parent, ParentName(node, false).c_str());
    FtkCopyName(motion->targetParent, sizeof motion->targetParent, targetParent.c_str());
    FillPositions(motion->pos, positions);
    FillFloats(motion->fov, lenses);
    FillFloats(motion->roll, rolls);
    FillPositions(motion->targetPos, targets);
    return motion.release();
}

}  // namespace duzsdk
