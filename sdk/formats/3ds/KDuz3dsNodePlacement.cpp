// Keyframer placements of the 3DS writer: each node's transform composed as
// the scene evaluates it, against the plain product a 3DS reader takes.
#include "sdk/formats/3ds/KDuz3dsNodePlacement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMath.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/formats/3ds/KDuz3dsKeyFrames.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeTransform.h"

namespace duzsdk {

namespace {

constexpr int64_t kTicksPerFrame = KTime::kTicksPerSecond / 30;
// How far the keys made for a node may let it stray between them, as a
// share of its size: a few hundred float steps.
constexpr double kKeyTolerance = 1e-5;

// Two matrices place points alike: their affine parts agree to the last
// few bits of the larger.
bool SamePlace(const double* a, const double* b) {
    static const int kAffine[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    double largest = 0.0, difference = 0.0;
    for (int i : kAffine) {
        largest = std::max(largest, std::fabs(a[i]));
        difference = std::max(difference, std::fabs(a[i] - b[i]));
    }
    return difference <= 1e-9 * (1.0 + largest);
}

// A shear smaller than this is rounding: no point moves by more than a
// float step of its size.
bool IsIdentity3(const double q[9]) {
    for (int i = 0; i < 9; ++i)
        if (std::fabs(q[i] - (i % 4 == 0 ? 1.0 : 0.0)) > 1e-6) return false;
    return true;
}

// Plain products of 3x3 parts: out = a x b (a applied to a point first).
void Multiply3(double out[9], const double a[9], const double b[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::copy(r, r + 9, out);
}

void Part3(double out[9], const double m[16]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = m[4 * i + j];
}

// Inverse of a 3x3 part by its adjugate; false when it has none.
bool Invert3(double out[9], const double m[9]) {
    const double a[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                         m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                         m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double det = m[0] * a[0] + m[1] * a[3] + m[2] * a[6];
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    for (int i = 0; i < 9; ++i) out[i] = a[i] / det;
    return true;
}

// out = a then b, as points pass through them.
void Then(double out[16], const double a[16], const double b[16]) {
    double r[16];
    std::fill(r, r + 16, 0.0);
    r[15] = 1.0;
    KgeMatrixMultiplyAffine(r, b, a);
    std::copy(r, r + 16, out);
}

void Normalise(double v[3]) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0)
        for (int k = 0; k < 3; ++k) v[k] /= length;
}

// Translation, rotation and scaling keys nearest to an affine matrix, and
// the shear they leave: m's 3x3 = residual x (scaling, then rotation).
// The rotation keeps m's x axis and the plane of its x and y axes.
void Decompose(const double m[16], KDuz3dsNodePlacement::Frame& out, double residual[9]) {
    for (int k = 0; k < 3; ++k) out.t[k] = m[12 + k];
    KgeMatrixGetScaling(out.s, m);
    double axes[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    KgeMatrixGetRotationAxes(axes, m, out.s);
    double x[3] = {axes[0], axes[1], axes[2]}, y[3] = {axes[4], axes[5], axes[6]};
    Normalise(x);
    const double along = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    for (int k = 0; k < 3; ++k) y[k] -= along * x[k];
    Normalise(y);
    if (y[0] * y[0] + y[1] * y[1] + y[2] * y[2] < 0.5) {
        // y along x: any axis across x will do.
        const double other[3] = {std::fabs(x[0]) < 0.9 ? 1.0 : 0.0, std::fabs(x[0]) < 0.9 ? 0.0 : 1.0, 0.0};
        const double d = x[0] * other[0] + x[1] * other[1];
        for (int k = 0; k < 3; ++k) y[k] = other[k] - d * x[k];
        Normalise(y);
    }
    const double z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    for (int k = 0; k < 3; ++k) {
        axes[k] = x[k];
        axes[4 + k] = y[k];
        axes[8 + k] = z[k];
    }
    KgeMatrixToEulerXYZ(out.r, axes);
    // The shear against the keys as a reader composes them again.
    const double zero[3] = {0, 0, 0};
    double keyed[16], part[9], inverse[9], whole[9];
    KgeMatrixComposeTRS(keyed, zero, out.r, out.s);
    Part3(part, keyed);
    Part3(whole, m);
    if (!Invert3(inverse, part)) {
        std::fill(residual, residual + 9, 0.0);
        residual[0] = residual[4] = residual[8] = 1.0;
        return;
    }
    Multiply3(residual, whole, inverse);
}

void ComposeKeys(double out[16], const KDuz3dsNodePlacement::Frame& f) { KgeMatrixComposeTRS(out, f.t, f.r, f.s); }

// Whether the scene composes a node's own transform from more than its
// translation, Euler XYZ rotation and scaling: pivots and offsets, or (with
// its rotation active) a pre- or post-rotation (a camera or light read from
// another format turns to its own axes by one) or another rotation order.
bool Shaped(const KDuzNodeTransformEvaluation& e) {
    if ((e.flags & (kDuzEvalRotationOffset | kDuzEvalRotationPivot | kDuzEvalScalingOffset | kDuzEvalScalingPivot)) != 0)
        return true;
    return e.RotationActive() && !e.rotationSpaceForLimitOnly &&
           (e.prePost.flags != 0 || e.prePost.rotationOrder.GetOrderIndex() != 0);
}

void SortFrames(std::vector<int64_t>& frames) {
    for (int64_t& frame : frames) frame = std::max<int64_t>(frame, 0);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
}

// The frames and the frames halfway between them: where a node's values
// are looked at to tell what they do over the take.
std::vector<int64_t> WithMidpoints(const std::vector<int64_t>& frames) {
    std::vector<int64_t> out;
    out.reserve(2 * frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        out.push_back(frames[i]);
        if (i + 1 < frames.size() && frames[i + 1] - frames[i] >= 2) out.push_back(frames[i] + (frames[i + 1] - frames[i]) / 2);
    }
    return out;
}

// Frame 0, the frames of the curves' keys and those halfway between.
std::vector<int64_t> KeyFramesAndMidpoints(KFCurve* const* curves, int count) {
    std::vector<int64_t> frames{0};
    KDuz3dsKeyFrames::AddCurveFrames(curves, count, frames);
    SortFrames(frames);
    return WithMidpoints(frames);
}

// How far two placements are apart, as a share of the keys' tolerance:
// their 3x3 parts and their translations, each against its own size.
double PlacesApart(const double* a, const double* b) {
    double pa[9], pb[9];
    Part3(pa, a);
    Part3(pb, b);
    return std::max(KDuz3dsKeyFrames::Apart(pa, pb, 9, kKeyTolerance),
                    KDuz3dsKeyFrames::Apart(a + 12, b + 12, 3, kKeyTolerance));
}

}  // namespace

// The scene's evaluation of a node at a frame (its pivots and pre- and
// post-rotation too) and what a reader of the file composes.
struct KDuz3dsNodePlacement::State {
    KgeMatrix g;    // the node's global transform
    KgeMatrix rg;   // its global rotation
    KgeMatrix sg;   // its global scaling
    KgeTVector s;   // its local scaling
    KgeTVector t;   // its translation in its parent's frame (pivots and offsets included)
    KgeMatrix w;    // the matrix a reader composes for it
};

struct KDuz3dsNodePlacement::Entry {
    // How a reader composes the node's matrix.
    enum class Keys {
        eOwn,       // its own translation, rotation and scaling keys
        ePlaced,    // the keys made for it
        ePosition,  // its position alone (a light's or camera's node)
        eAbsent,    // not in the file: its children are at the top
    };
    KDuzNode* node = nullptr;
    Kind kind = Kind::eOther;
    int type = 0;
    // How the scene composes the node's own transform where it is more
    // than its translation, rotation and scaling (see Shaped); null else.
    std::unique_ptr<KDuzNodeTransformEvaluation> shape;
    bool top = false;    // placed at the top of the file's hierarchy
    bool exact = true;   // the reader's matrix is the scene's at every frame
    Keys keys = Keys::eOwn;
    // Translation, rotation and scaling X, Y, Z: the take's curve where it
    // has keys, else the node's own value as a float, as a key holds it.
    bool curvesReady = false;
    KFCurve* curves[9] = {};
    double constant[9] = {};
    std::vector<std::unique_ptr<KFCurve>> owned;   // copies of a waiting take's curves
    bool seedsReady = false;
    std::vector<int64_t> seeds;   // frames where it or a node above it has keys
    int scaleUniform = -1, scaleOne = -1, globalScalingUniform = -1;
    bool baked = false;
    double unshear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::unordered_map<int64_t, State> states;   // by frame, as asked for
};

const KDuz3dsNodePlacement::Frame& KDuz3dsNodePlacement::Placed::At(size_t index) const {
    return keys[std::min(index, keys.size() - 1)];
}

KDuz3dsNodePlacement::KDuz3dsNodePlacement() = default;
KDuz3dsNodePlacement::~KDuz3dsNodePlacement() = default;

void KDuz3dsNodePlacement::Start(bool animated) {
    Clear();
    mAnimated = animated;
}

void KDuz3dsNodePlacement::Clear() {
    mPath.clear();
    mPlaced.clear();
}

void KDuz3dsNodePlacement::Leave() {
    if (!mPath.empty()) mPath.pop_back();
}

const KDuz3dsNodePlacement::Placed* KDuz3dsNodePlacement::Find(const KDuzNode* node) const {
    const auto found = mPlaced.find(node);
    return found != mPlaced.end() && !found->second->keys.empty() ? found->second.get() : nullptr;
}

void KDuz3dsNodePlacement::KeyFramesOf(KDuzNode* node, bool animated, std::vector<int64_t>& out) {
    if (!animated || node == nullptr) return;
    auto collect = [&out](KDuzTakeNode* take) {
        if (take == nullptr || take->GetCurveNode() == nullptr) return;
        KFCurve* curves[3][3] = {};
        take->GetCurveNode()->GetTRSCurves(curves[0], curves[1], curves[2]);
        KDuz3dsKeyFrames::AddCurveFrames(curves[0], 3, out);
        KDuz3dsKeyFrames::AddTurnFrames(curves[1], out);
        KDuz3dsKeyFrames::AddCurveFrames(curves[2], 3, out);
    };
    // A take waiting with keys is filled for the question only.
    if (node->IsTakeContentPending() && !node->CurrentTakeWaitsWithoutKeys())
        node->ReadCurrentTake(collect);
    else
        collect(node->GetFilledCurrentTakeNode());
}

void KDuz3dsNodePlacement::EnsureCurves(Entry& entry) {
    if (entry.curvesReady) return;
    entry.curvesReady = true;
    KDuzNode* node = entry.node;
    const duzVectorTemplate3<double> local[3] = {node->GetLclTranslation(), node->GetLclRotation(),
                                                 node->GetLclScaling()};
    for (int g = 0; g < 3; ++g)
        for (int a = 0; a < 3; ++a) entry.constant[3 * g + a] = static_cast<float>(local[g][a]);
    if (!mAnimated) return;
    const bool waiting = node->IsTakeContentPending() && !node->CurrentTakeWaitsWithoutKeys();
    auto take = [&entry, waiting](KDuzTakeNode* t) {
        if (t == nullptr || t->GetCurveNode() == nullptr) return;
        KFCurve* curves[3][3] = {};
        t->GetCurveNode()->GetTRSCurves(curves[0], curves[1], curves[2]);
        for (int g = 0; g < 3; ++g) {
            for (int a = 0; a < 3; ++a) {
                KFCurve* curve = curves[g][a];
                if (curve == nullptr || curve->KeyGetCount() == 0) continue;
                if (waiting) {
                    // The take waits again once read: its keys are kept here.
                    entry.owned.push_back(std::make_unique<KFCurve>());
                    entry.owned.back()->CopyFrom(*curve);
                    curve = entry.owned.back().get();
                }
                entry.curves[3 * g + a] = curve;
            }
        }
    };
    if (waiting)
        node->ReadCurrentTake(take);
    else
        take(node->GetFilledCurrentTakeNode());
}

void KDuz3dsNodePlacement::Locals(const Entry& entry, int64_t frame, double out[9]) const {
    const KTime time(frame * kTicksPerFrame);
    for (int i = 0; i < 9; ++i) out[i] = entry.curves[i] != nullptr ? entry.curves[i]->Evaluate(time) : entry.constant[i];
}

const std::vector<int64_t>& KDuz3dsNodePlacement::Seeds(size_t index) {
    // From the nearest node that knows its frames, down.
    size_t first = index;
    while (first > 0 && !mPath[first]->seedsReady && !mPath[first - 1]->top) --first;
    for (size_t i = first; i <= index; ++i) {
        Entry& entry = *mPath[i];
        if (entry.seedsReady) continue;
        entry.seedsReady = true;
        if (i > 0 && !mPath[i - 1]->top) entry.seeds = mPath[i - 1]->seeds;
        EnsureCurves(entry);
        KDuz3dsKeyFrames::AddCurveFrames(entry.curves, 3, entry.seeds);
        KDuz3dsKeyFrames::AddTurnFrames(entry.curves + 3, entry.seeds);
        KDuz3dsKeyFrames::AddCurveFrames(entry.curves + 6, 3, entry.seeds);
        entry.seeds.push_back(0);
        SortFrames(entry.seeds);
    }
    return mPath[index]->seeds;
}

std::vector<int64_t> KDuz3dsNodePlacement::CheckFrames(size_t index) { return WithMidpoints(Seeds(index)); }

// Whether the node's scaling is alike along its axes, and 1, at every
// frame: looked at where its scaling curves have keys and between.
void KDuz3dsNodePlacement::ScaleFlags(size_t index) {
    Entry& entry = *mPath[index];
    if (entry.scaleUniform >= 0) return;
    entry.scaleUniform = 1;
    entry.scaleOne = 1;
    EnsureCurves(entry);
    for (const int64_t frame : KeyFramesAndMidpoints(entry.curves + 6, 3)) {
        double v[9];
        Locals(entry, frame, v);
        const double* s = v + 6;
        const double tolerance = 1e-12 * std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        if (std::fabs(s[0] - s[1]) > tolerance || std::fabs(s[0] - s[2]) > tolerance) entry.scaleUniform = 0;
        if (s[0] != 1.0 || s[1] != 1.0 || s[2] != 1.0) entry.scaleOne = 0;
        if (entry.scaleUniform == 0 && entry.scaleOne == 0) break;
    }
}

bool KDuz3dsNodePlacement::ScaleUniform(size_t index) {
    if (mPath[index]->top) return true;
    ScaleFlags(index);
    return mPath[index]->scaleUniform == 1;
}

bool KDuz3dsNodePlacement::ScaleOne(size_t index) {
    if (mPath[index]->top) return true;
    ScaleFlags(index);
    return mPath[index]->scaleOne == 1;
}

// Whether the node is neither turned nor scaled at any frame: a light's or
// camera's node then stands where its position alone puts it.
bool KDuz3dsNodePlacement::TurnAndScaleNone(size_t index) {
    Entry& entry = *mPath[index];
    EnsureCurves(entry);
    for (const int64_t frame : KeyFramesAndMidpoints(entry.curves + 3, 6)) {
        double v[9];
        Locals(entry, frame, v);
        if (v[3] != 0.0 || v[4] != 0.0 || v[5] != 0.0 || v[6] != 1.0 || v[7] != 1.0 || v[8] != 1.0) return false;
    }
    return true;
}

// Whether the node's global scaling is the same along every axis at every
// frame: then a child inherits it alike in every way. Worked out from the
// nearest node that knows, down, so that a deep chain needs no recursion.
bool KDuz3dsNodePlacement::GlobalScalingUniform(size_t index) {
    size_t first = index;
    while (first > 0 && !mPath[first]->top && mPath[first]->globalScalingUniform < 0) --first;
    for (size_t i = first; i <= index; ++i) {
        Entry& entry = *mPath[i];
        if (entry.globalScalingUniform >= 0) continue;
        if (entry.top) {
            entry.globalScalingUniform = 1;
            continue;
        }
        const bool parentTop = i == 0 || mPath[i - 1]->top;
        bool uniform = ScaleUniform(i);
        if (uniform && !parentTop) {
            uniform = mPath[i - 1]->globalScalingUniform == 1 && (entry.type != 2 || ScaleUniform(i - 1));
        }
        entry.globalScalingUniform = uniform ? 1 : 0;
    }
    return mPath[index]->globalScalingUniform == 1;
}

void KDuz3dsNodePlacement::Compose(const Entry& entry, const State* parent, int64_t frame, State& out) const {
    KDuzNodeTransformEvaluation plain;
    plain.inheritType = entry.type;
    const KDuzNodeTransformEvaluation& e = entry.shape ? *entry.shape : plain;
    double v[9];
    Locals(entry, frame, v);
    const KgeTVector t(v[0], v[1], v[2], 1.0), r(v[3], v[4], v[5], 0.0), s(v[6], v[7], v[8], 0.0);
    KgeMatrix rl;
    e.LocalRotationMatrix(rl, r);
    KgeMatrix sl;
    for (int k = 0; k < 3; ++k) sl.SetElement(k, k, s[k]);
    KgeTVector tg;
    if (parent != nullptr) {
        KgeMatrixMultiply3x3(out.rg.Data(), parent->rg.Data(), rl.Data());  // Rl x parent's Rg
        e.GetGlobalScaling(out.sg, parent->sg, sl, rl, parent->s);
        const KgeTVector local = e.GetTranslation(t, rl, sl);
        out.t = local;
        double point[3] = {local[0], local[1], local[2]};
        KgeMatrixTransformPoint(point, parent->g.Data(), point);
        tg = KgeTVector(point[0], point[1], point[2], 1.0);
    } else {
        out.sg.SetIdentity();
        for (int k = 0; k < 3; ++k) out.sg.SetElement(k, k, s[k]);
        out.rg = rl;
        tg = e.GetTranslation(t, rl, sl);
        out.t = tg;
    }
    e.ComposeGlobal(out.g, tg, out.rg, out.sg);
    out.s = s;
    // What a reader composes for a node keyed with its own values.
    double keyed[16];
    switch (entry.keys) {
        case Entry::Keys::ePosition: {
            const double none[3] = {0, 0, 0}, one[3] = {1, 1, 1};
            KgeMatrixComposeTRS(keyed, v, none, one);
            break;
        }
        case Entry::Keys::eAbsent: {
            const double none[3] = {0, 0, 0}, one[3] = {1, 1, 1};
            KgeMatrixComposeTRS(keyed, none, none, one);
            break;
        }
        default: KgeMatrixComposeTRS(keyed, v, v + 3, v + 6); break;
    }
    if (parent != nullptr && entry.keys != Entry::Keys::eAbsent) {
        double w[16];
        Then(w, keyed, parent->w.Data());
        out.w = KgeMatrix(w);
    } else {
        out.w = KgeMatrix(keyed);
    }
}

const KDuz3dsNodePlacement::State& KDuz3dsNodePlacement::StateAt(size_t index, int64_t frame) {
    Entry& entry = *mPath[index];
    const auto found = entry.states.find(frame);
    if (found != entry.states.end()) return found->second;
    EnsureCurves(entry);
    const State* parent = index > 0 && !mPath[index - 1]->top ? &StateAt(index - 1, frame) : nullptr;
    State state;
    Compose(entry, parent, frame, state);
    if (entry.keys == Entry::Keys::ePlaced) {
        // The keys made for it, under its parent's as a reader composes them.
        Frame keys;
        double residual[9];
        KeysAt(index, frame, keys, residual);
        double keyed[16], w[16];
        ComposeKeys(keyed, keys);
        Then(w, keyed, (parent != nullptr ? parent : &TopState())->w.Data());
        state.w = KgeMatrix(w);
    }
    // Frames asked for once are many along a long take: the states are
    // kept while they are few beside the frames of the keys.
    if (entry.states.size() > 4 * entry.seeds.size() + 4096) entry.states.clear();
    return entry.states.emplace(frame, state).first->second;
}

// What the node's keys must compose at a frame: its global transform after
// undoing what the reader composes for its parent. The translation is the
// node's own carried through the difference between the two parents alone,
// so that far from the origin it keeps its digits (it does not depend on
// how scaling is inherited). False when no keys can hold it (a parent
// flattened to a plane, or keys past what a float holds).
const KDuz3dsNodePlacement::State& KDuz3dsNodePlacement::TopState() {
    // What a node at the top of the file's hierarchy stands under.
    static const State kTop = [] {
        State top;
        top.s = KgeTVector(1.0, 1.0, 1.0, 0.0);
        return top;
    }();
    return kTop;
}

bool KDuz3dsNodePlacement::Needed(size_t index, int64_t frame, double out[16]) {
    const Entry& entry = *mPath[index];
    const State& above = index == 0 || mPath[index - 1]->top ? TopState() : StateAt(index - 1, frame);
    State own;
    Compose(entry, &above, frame, own);
    const double* gp = above.g.Data();
    const double* wp = above.w.Data();
    double w3[9], inverse[9], g3[9], e3[9];
    Part3(w3, wp);
    Part3(g3, own.g.Data());
    std::fill(out, out + 16, 0.0);
    out[15] = 1.0;
    if (!Invert3(inverse, w3)) return false;
    Multiply3(e3, g3, inverse);
    const KgeTVector& v = own.t;
    double u[3];
    for (int k = 0; k < 3; ++k) u[k] = v[0] * gp[k] + v[1] * gp[4 + k] + v[2] * gp[8 + k] + (gp[12 + k] - wp[12 + k]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[4 * i + j] = e3[3 * i + j];
    for (int k = 0; k < 3; ++k) out[12 + k] = u[0] * inverse[k] + u[1] * inverse[3 + k] + u[2] * inverse[6 + k];
    // Keys past what a float holds (a parent nearly flattened) would not be
    // written.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > FLT_MAX / 16) return false;
    return true;
}

bool KDuz3dsNodePlacement::KeysAt(size_t index, int64_t frame, Frame& out, double residual[9]) {
    const Entry& entry = *mPath[index];
    double m[16];
    const bool usable = Needed(index, frame, m);
    if (entry.baked) {
        // The points carry the first frame's shear: the keys take what is
        // left of the transform after it.
        double part[9];
        Part3(part, m);
        Multiply3(part, entry.unshear, part);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[4 * i + j] = part[3 * i + j];
    }
    Decompose(m, out, residual);
    return usable;
}

const KDuz3dsNodePlacement::Placed* KDuz3dsNodePlacement::Enter(KDuzNode* node, Kind kind) {
    const size_t index = mPath.size();
    mPath.push_back(std::make_unique<Entry>());
    Entry& entry = *mPath.back();
    entry.node = node;
    entry.kind = kind;
    const int type = node->GetTransformationInheritType();
    entry.type = type >= 0 && type <= 2 ? type : 0;
    entry.top = kind == Kind::eRoot;
    if (entry.top) return nullptr;
    const bool underTop = index == 0 || mPath[index - 1]->top;
    const KDuzNodeTransformEvaluation& own = static_cast<const KDuzNode*>(node)->GetTransformEvaluationRecord();
    if (Shaped(own)) {
        entry.shape = std::make_unique<KDuzNodeTransformEvaluation>(own);
        entry.shape->inheritType = entry.type;
    }

    // A light's or camera's node stands where its position puts it; its
    // children are placed from there, unless it is neither turned nor
    // scaled. A node not in the file leaves its children at the top.
    if (kind == Kind::eLightCamera || kind == Kind::eOther) {
        entry.keys = kind == Kind::eOther ? Entry::Keys::eAbsent : Entry::Keys::ePosition;
        const bool parentExact = underTop || mPath[index - 1]->exact;
        if (kind == Kind::eLightCamera && parentExact && !entry.shape && TurnAndScaleNone(index)) return nullptr;
        entry.exact = true;
        for (const int64_t frame : CheckFrames(index)) {
            const State& state = StateAt(index, frame);
            if (!SamePlace(state.w.Data(), state.g.Data())) {
                entry.exact = false;
                break;
            }
        }
        return nullptr;
    }
    // A node at the top stands where its own keys put it, unless the scene
    // composes more of its own (a pivot, a pre- or post-rotation).
    if (underTop && (!entry.shape || index == 0)) return nullptr;

    // The usual case, decided without evaluating anything: the parent is
    // where the scene has it, and the node inherits its scaling as a plain
    // product does (fully, or along its own axes from a parent scaled alike
    // along every axis, or without a parent's own scaling of 1).
    const size_t p = index - 1;
    if (!underTop && !entry.shape && mPath[p]->exact &&
        (entry.type == 1 || (entry.type == 0 && GlobalScalingUniform(p)) || (entry.type == 2 && ScaleOne(p))))
        return nullptr;

    // Its own keys, composed plainly, place it as the scene does (a child
    // not turned against its parent's scaling): its own keys.
    const std::vector<int64_t> check = CheckFrames(index);
    bool plainEverywhere = true;
    for (const int64_t frame : check) {
        const State& state = StateAt(index, frame);
        if (!SamePlace(state.w.Data(), state.g.Data())) {
            plainEverywhere = false;
            break;
        }
    }
    if (plainEverywhere) return nullptr;
    entry.exact = false;

    // The keys must be made. Where no keys can hold the place (a parent
    // flattened past what keys can undo), its own are written.
    for (const int64_t frame : check) {
        double m[16];
        if (!Needed(index, frame, m)) return nullptr;
    }

    auto placed = std::make_unique<Placed>();
    if (kind == Kind::eObject) {
        // The shear of the first frame goes into the points.
        double first[16], residual[9], unshear[9];
        Needed(index, 0, first);
        Frame frame;
        Decompose(first, frame, residual);
        if (!IsIdentity3(residual) && Invert3(unshear, residual)) {
            std::copy(residual, residual + 9, placed->residual);
            std::copy(unshear, unshear + 9, entry.unshear);
            placed->baked = entry.baked = true;
        }
    }
    bool drifts = false, usable = true;
    KDuz3dsKeyFrames chooser(9, 3);
    const auto source = [&](int64_t frame, KDuz3dsKeyFrames::Sample& sample) {
        double* values = sample.value;
        Frame keys;
        double residual[9];
        if (!KeysAt(index, frame, keys, residual)) {
            usable = false;
            keys = Frame{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
        }
        if (!IsIdentity3(residual)) drifts = true;
        std::copy(keys.t, keys.t + 3, values);
        std::copy(keys.r, keys.r + 3, values + 3);
        std::copy(keys.s, keys.s + 3, values + 6);
    };
    const auto measure = [](const double* read, const double* source) {
        double a[16], b[16];
        KgeMatrixComposeTRS(a, read, read + 3, read + 6);
        KgeMatrixComposeTRS(b, source, source + 3, source + 6);
        return PlacesApart(a, b);
    };
    const std::vector<KDuz3dsKeyFrames::Key>& keys = chooser.Choose(Seeds(index), source, measure);
    if (!usable) {
        entry.baked = false;
        return nullptr;
    }
    // A shear that changes over the take: no keys follow it, and keys made
    // to come near it swing wildly from frame to frame. The node keeps its
    // own keys; the caller says its shape differs.
    if (drifts && kind == Kind::eObject) {
        entry.baked = false;
        auto differs = std::make_unique<Placed>();
        differs->drifts = true;
        const Placed* result = differs.get();
        mPlaced[node] = std::move(differs);
        return result;
    }
    placed->frames.reserve(keys.size());
    placed->keys.reserve(keys.size());
    for (const KDuz3dsKeyFrames::Key& key : keys) {
        Frame frame;
        std::copy(key.value, key.value + 3, frame.t);
        std::copy(key.value + 3, key.value + 6, frame.r);
        std::copy(key.value + 6, key.value + 9, frame.s);
        placed->frames.push_back(key.frame);
        placed->keys.push_back(frame);
    }
    // From here on a reader composes it by the keys made.
    entry.keys = Entry::Keys::ePlaced;
    entry.states.clear();
    const Placed* result = placed.get();
    mPlaced[node] = std::move(placed);
    return result;
}

}  // namespace duzsdk
