// Keyframer placements of the 3DS writer: each node's transform composed as
// the scene evaluates it, against the plain product a 3DS reader takes.
#include "sdk/formats/KDuz3dsNodePlacement.h"

#include <algorithm>
#include <cmath>
#include <cfloat>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMath.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeTransform.h"

namespace duzsdk {

namespace {

constexpr int64_t kTicksPerFrame = KTime::kTicksPerSecond / 30;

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

}  // namespace

// The scene's evaluation of a node at a frame (pivots aside, as the writer
// writes the local channels alone) and what a reader of the file composes.
struct KDuz3dsNodePlacement::State {
    KgeMatrix g;    // the node's global transform
    KgeMatrix rg;   // its global rotation
    KgeMatrix sg;   // its global scaling
    KgeTVector s;   // its local scaling
    KgeMatrix w;    // the matrix a reader composes for it
};

struct KDuz3dsNodePlacement::Entry {
    KDuzNode* node = nullptr;
    Kind kind = Kind::eOther;
    int type = 0;
    bool top = false;    // placed at the top of the file's hierarchy
    bool exact = true;   // the reader's matrix is the scene's at every frame
    std::vector<double> locals;   // translation, rotation, scaling by frame
    bool localsReady = false;
    int scaleUniform = -1, scaleOne = -1, globalScalingUniform = -1;
    std::vector<State> states;    // by frame; empty until asked for
};

const KDuz3dsNodePlacement::Frame& KDuz3dsNodePlacement::Placed::At(int frame) const {
    const size_t at = std::min(static_cast<size_t>(std::max(frame, 0)), frames.size() - 1);
    return frames[at];
}

KDuz3dsNodePlacement::KDuz3dsNodePlacement() = default;
KDuz3dsNodePlacement::~KDuz3dsNodePlacement() = default;

void KDuz3dsNodePlacement::Start(int frames, bool animated) {
    Clear();
    mFrames = std::max(frames, 1);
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
    return found != mPlaced.end() && !found->second->frames.empty() ? found->second.get() : nullptr;
}

// The values the writer's keys hold: a channel's curve where it has keys,
// the node's own value (as a float, as the keys hold it) elsewhere.
void KDuz3dsNodePlacement::EnsureLocals(Entry& entry) {
    if (entry.localsReady) return;
    entry.localsReady = true;
    entry.locals.assign(9 * static_cast<size_t>(mFrames), 0.0);
    KDuzNode* node = entry.node;
    auto sample = [&]() {
        KFCurve* curves[3][3] = {};
        KDuzTakeNode* take = mAnimated ? node->GetFilledCurrentTakeNode() : nullptr;
        if (take != nullptr && take->GetCurveNode() != nullptr)
            take->GetCurveNode()->GetTRSCurves(curves[0], curves[1], curves[2]);
        const duzVectorTemplate3<double> local[3] = {node->GetLclTranslation(), node->GetLclRotation(),
                                                     node->GetLclScaling()};
        for (int g = 0; g < 3; ++g) {
            for (int a = 0; a < 3; ++a) {
                KFCurve* curve = curves[g][a];
                const bool keyed = mAnimated && curve != nullptr && curve->KeyGetCount() > 0;
                for (int f = 0; f < mFrames; ++f) {
                    entry.locals[9 * static_cast<size_t>(f) + 3 * g + a] =
                        keyed ? curve->Evaluate(KTime(static_cast<int64_t>(f) * kTicksPerFrame))
                              : static_cast<float>(local[g][a]);
                }
            }
        }
    };
    // A take waiting with keys is filled for the question only.
    if (mAnimated && node->IsTakeContentPending() && !node->CurrentTakeWaitsWithoutKeys())
        node->ReadCurrentTake([&](KDuzTakeNode*) { sample(); });
    else
        sample();
}

// Whether the node's scaling is alike along its axes, and 1, at every
// frame: sampled from its scaling alone, nothing kept but the answers.
void KDuz3dsNodePlacement::ScaleFlags(Entry& entry) {
    if (entry.scaleUniform >= 0) return;
    entry.scaleUniform = 1;
    entry.scaleOne = 1;
    KDuzNode* node = entry.node;
    auto check = [&entry](const double s[3]) {
        const double tolerance = 1e-12 * std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        if (std::fabs(s[0] - s[1]) > tolerance || std::fabs(s[0] - s[2]) > tolerance) entry.scaleUniform = 0;
        if (s[0] != 1.0 || s[1] != 1.0 || s[2] != 1.0) entry.scaleOne = 0;
    };
    if (entry.localsReady) {
        for (int f = 0; f < mFrames; ++f) check(&entry.locals[9 * static_cast<size_t>(f) + 6]);
        return;
    }
    auto sample = [&]() {
        KFCurve* curves[3][3] = {};
        KDuzTakeNode* take = mAnimated ? node->GetFilledCurrentTakeNode() : nullptr;
        if (take != nullptr && take->GetCurveNode() != nullptr)
            take->GetCurveNode()->GetTRSCurves(curves[0], curves[1], curves[2]);
        const duzVectorTemplate3<double> local = node->GetLclScaling();
        bool keyed = false;
        for (int a = 0; a < 3; ++a)
            keyed = keyed || (mAnimated && curves[2][a] != nullptr && curves[2][a]->KeyGetCount() > 0);
        // Without keys, one frame says it all.
        const int frames = keyed ? mFrames : 1;
        for (int f = 0; f < frames && (entry.scaleUniform == 1 || entry.scaleOne == 1); ++f) {
            double s[3];
            for (int a = 0; a < 3; ++a) {
                KFCurve* curve = curves[2][a];
                s[a] = mAnimated && curve != nullptr && curve->KeyGetCount() > 0
                           ? curve->Evaluate(KTime(static_cast<int64_t>(f) * kTicksPerFrame))
                           : static_cast<float>(local[a]);
            }
            check(s);
        }
    };
    if (mAnimated && node->IsTakeContentPending() && !node->CurrentTakeWaitsWithoutKeys())
        node->ReadCurrentTake([&](KDuzTakeNode*) { sample(); });
    else
        sample();
}

bool KDuz3dsNodePlacement::ScaleUniform(size_t index) {
    Entry& entry = mPath[index];
    if (entry.top) return true;
    ScaleFlags(entry);
    return entry.scaleUniform == 1;
}

bool KDuz3dsNodePlacement::ScaleOne(size_t index) {
    Entry& entry = mPath[index];
    if (entry.top) return true;
    ScaleFlags(entry);
    return entry.scaleOne == 1;
}

// Whether the node's global scaling is the same along every axis at every
// frame: then a child inherits it alike in every way. Worked out from the
// nearest node that knows, down, so that a deep chain needs no recursion.
bool KDuz3dsNodePlacement::GlobalScalingUniform(size_t index) {
    size_t first = index;
    while (first > 0 && !mPath[first].top && mPath[first].globalScalingUniform < 0) --first;
    for (size_t i = first; i <= index; ++i) {
        Entry& entry = mPath[i];
        if (entry.globalScalingUniform >= 0) continue;
        if (entry.top) {
            entry.globalScalingUniform = 1;
            continue;
        }
        const bool parentTop = i == 0 || mPath[i - 1].top;
        bool uniform = ScaleUniform(i);
        if (uniform && !parentTop) {
            uniform = mPath[i - 1].globalScalingUniform == 1 && (entry.type != 2 || ScaleUniform(i - 1));
        }
        entry.globalScalingUniform = uniform ? 1 : 0;
    }
    return mPath[index].globalScalingUniform == 1;
}

void KDuz3dsNodePlacement::Compose(const Entry& entry, const State* parent, int frame, State& out) {
    KDuzNodeTransformEvaluation e;
    e.inheritType = entry.type;
    const double* v = &entry.locals[9 * static_cast<size_t>(frame)];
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
        double point[3] = {local[0], local[1], local[2]};
        KgeMatrixTransformPoint(point, parent->g.Data(), point);
        tg = KgeTVector(point[0], point[1], point[2], 1.0);
    } else {
        out.sg.SetIdentity();
        for (int k = 0; k < 3; ++k) out.sg.SetElement(k, k, s[k]);
        out.rg = rl;
        tg = e.GetTranslation(t, rl, sl);
    }
    e.ComposeGlobal(out.g, tg, out.rg, out.sg);
    out.s = s;
    out.w = out.g;
}

// States of the path down to `index`, for the nodes that have none yet:
// those are all placed exactly (the others got theirs when entered).
void KDuz3dsNodePlacement::EnsureStates(size_t index) {
    size_t first = index;
    while (first > 0 && !mPath[first].top && mPath[first].states.empty()) --first;
    for (size_t i = first; i <= index; ++i) {
        Entry& entry = mPath[i];
        if (entry.top || !entry.states.empty()) continue;
        EnsureLocals(entry);
        const Entry* parent = i > 0 && !mPath[i - 1].top ? &mPath[i - 1] : nullptr;
        entry.states.resize(static_cast<size_t>(mFrames));
        for (int f = 0; f < mFrames; ++f)
            Compose(entry, parent != nullptr ? &parent->states[static_cast<size_t>(f)] : nullptr, f,
                    entry.states[static_cast<size_t>(f)]);
    }
}

const KDuz3dsNodePlacement::Placed* KDuz3dsNodePlacement::Enter(KDuzNode* node, Kind kind) {
    const size_t index = mPath.size();
    Entry& entry = mPath.emplace_back();
    entry.node = node;
    entry.kind = kind;
    const int type = node->GetTransformationInheritType();
    entry.type = type >= 0 && type <= 2 ? type : 0;
    entry.top = kind == Kind::eRoot;
    if (entry.top || index == 0 || mPath[index - 1].top) return nullptr;

    // The usual case, decided without evaluating anything: the parent is
    // where the scene has it, and the node inherits its scaling as a plain
    // product does (fully, or along its own axes from a parent scaled alike
    // along every axis, or without a parent's own scaling of 1).
    const size_t p = index - 1;
    const Entry& parent = mPath[p];
    if (parent.exact && (entry.type == 1 || (entry.type == 0 && GlobalScalingUniform(p)) ||
                         (entry.type == 2 && ScaleOne(p))))
        return nullptr;

    EnsureStates(p);
    EnsureLocals(entry);
    entry.states.resize(static_cast<size_t>(mFrames));
    std::vector<double> plain(16 * static_cast<size_t>(mFrames));
    bool plainEverywhere = true;
    for (int f = 0; f < mFrames; ++f) {
        State& state = entry.states[static_cast<size_t>(f)];
        const State& above = parent.states[static_cast<size_t>(f)];
        Compose(entry, &above, f, state);
        double local[16];
        const double* v = &entry.locals[9 * static_cast<size_t>(f)];
        KgeMatrixComposeTRS(local, v, v + 3, v + 6);
        double* w = &plain[16 * static_cast<size_t>(f)];
        Then(w, local, above.w.Data());
        if (!SamePlace(w, state.g.Data())) plainEverywhere = false;
    }
    // Its own keys, composed plainly, place it as the scene does (a child
    // not turned against its parent's scaling), or nothing else can be
    // written for it (a light or camera): its own keys.
    if (plainEverywhere || kind == Kind::eOther) return OwnKeys(entry, plain, nullptr);

    // What the node's keys must be, frame by frame: its global transform
    // after undoing what the reader composes for its parent. The
    // translation is the node's own carried through the difference between
    // the two parents alone, so that far from the origin it keeps its
    // digits (it does not depend on how scaling is inherited).
    std::vector<double> needs(16 * static_cast<size_t>(mFrames));
    for (int f = 0; f < mFrames; ++f) {
        const State& above = parent.states[static_cast<size_t>(f)];
        const double* gp = above.g.Data();
        const double* wp = above.w.Data();
        double w3[9], inverse[9], g3[9], e3[9];
        Part3(w3, wp);
        Part3(g3, entry.states[static_cast<size_t>(f)].g.Data());
        bool usable = Invert3(inverse, w3);
        if (usable) Multiply3(e3, g3, inverse);
        const double* v = &entry.locals[9 * static_cast<size_t>(f)];
        double u[3];
        for (int k = 0; k < 3; ++k)
            u[k] = v[0] * gp[k] + v[1] * gp[4 + k] + v[2] * gp[8 + k] + (gp[12 + k] - wp[12 + k]);
        double* out = &needs[16 * static_cast<size_t>(f)];
        std::fill(out, out + 16, 0.0);
        out[15] = 1.0;
        for (int i = 0; i < 3 && usable; ++i)
            for (int j = 0; j < 3; ++j) out[4 * i + j] = e3[3 * i + j];
        for (int k = 0; k < 3 && usable; ++k)
            out[12 + k] = u[0] * inverse[k] + u[1] * inverse[3 + k] + u[2] * inverse[6 + k];
        // Keys past what a float holds (a parent nearly flattened) would
        // not be written.
        for (int i = 0; i < 16 && usable; ++i) usable = std::isfinite(out[i]) && std::fabs(out[i]) <= FLT_MAX / 16;
        // A parent flattened to a plane leaves no keys that could place
        // the node: its own are written.
        if (!usable) return OwnKeys(entry, plain, nullptr);
    }
    auto needed = [&](int f, double out[16]) { std::copy_n(&needs[16 * static_cast<size_t>(f)], 16, out); };
    auto placed = std::make_unique<Placed>();
    placed->frames.resize(static_cast<size_t>(mFrames));
    double unshear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (kind == Kind::eObject) {
        double first[16], residual[9];
        needed(0, first);
        Frame frame;
        Decompose(first, frame, residual);
        if (!IsIdentity3(residual) && Invert3(unshear, residual)) {
            std::copy(residual, residual + 9, placed->residual);
            placed->baked = true;
        } else {
            std::fill(unshear, unshear + 9, 0.0);
            unshear[0] = unshear[4] = unshear[8] = 1.0;
        }
    }
    for (int f = 0; f < mFrames; ++f) {
        double m[16];
        needed(f, m);
        if (placed->baked) {
            // The points carry the first frame's shear: the keys take what
            // is left of the transform after it.
            double part[9];
            Part3(part, m);
            Multiply3(part, unshear, part);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m[4 * i + j] = part[3 * i + j];
        }
        Frame& frame = placed->frames[static_cast<size_t>(f)];
        double residual[9];
        Decompose(m, frame, residual);
        if (!IsIdentity3(residual) && kind == Kind::eObject) placed->drifts = true;
        State& state = entry.states[static_cast<size_t>(f)];
        double keyed[16];
        ComposeKeys(keyed, frame);
        double w[16];
        Then(w, keyed, parent.states[static_cast<size_t>(f)].w.Data());
        state.w = KgeMatrix(w);
        if (placed->baked || !SamePlace(w, state.g.Data())) entry.exact = false;
    }
    if (placed->drifts) {
        // A shear that changes over the take: no keys follow it, and keys
        // made to come near it swing wildly from frame to frame. The node
        // keeps its own keys; the caller says its shape differs.
        auto differs = std::make_unique<Placed>();
        differs->drifts = true;
        return OwnKeys(entry, plain, std::move(differs));
    }
    const Placed* result = placed.get();
    mPlaced[node] = std::move(placed);
    return result;
}

const KDuz3dsNodePlacement::Placed* KDuz3dsNodePlacement::OwnKeys(Entry& entry, const std::vector<double>& plain,
                                                                  std::unique_ptr<Placed> differs) {
    for (int f = 0; f < mFrames; ++f) {
        State& state = entry.states[static_cast<size_t>(f)];
        state.w = KgeMatrix(&plain[16 * static_cast<size_t>(f)]);
        if (!SamePlace(state.w.Data(), state.g.Data())) entry.exact = false;
    }
    if (!differs) return nullptr;
    const Placed* result = differs.get();
    mPlaced[entry.node] = std::move(differs);
    return result;
}

}  // namespace duzsdk
