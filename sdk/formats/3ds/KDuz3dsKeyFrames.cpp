#include "sdk/formats/3ds/KDuz3dsKeyFrames.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "sdk/animation/KFCurve.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3ds/KDuz3dsTurnPath.h"
#include "sdk/formats/3ds/KDuz3dsTurns.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

namespace duzsdk {

namespace {

constexpr int64_t kTicksPerFrame = KTime::kTicksPerSecond / 30;
// Each round halves the spans that stray: a span of 2^31 frames is keyed
// to the frame well within them.
constexpr int kMostRounds = 64;

KTime FrameTime(int64_t frame) { return KTime(frame * kTicksPerFrame); }

}  // namespace

KDuz3dsKeyFrames::KDuz3dsKeyFrames(int values, int turn)
    : mValues(std::clamp(values, 1, kMaxValues)), mTurn(turn >= 0 && turn + 3 <= values ? turn : -1) {
    for (int i = 0; i < mValues; ++i) mCurves.push_back(std::make_unique<KFCurve>());
}

KDuz3dsKeyFrames::~KDuz3dsKeyFrames() = default;

double KDuz3dsKeyFrames::Apart(const double* a, const double* b, int count, double tolerance) {
    double largest = 0.0, difference = 0.0;
    for (int i = 0; i < count; ++i) {
        largest = std::max({largest, std::fabs(a[i]), std::fabs(b[i])});
        difference = std::max(difference, std::fabs(a[i] - b[i]));
    }
    // NaN strays from everything but NaN.
    if (!(difference == difference)) return 2.0;
    return difference / (tolerance * (1.0 + largest));
}

double KDuz3dsKeyFrames::TurnsApart(const double* a, const double* b, double tolerance) {
    double ma[16], mb[16];
    KgeEulerXYZToMatrix(ma, a[0], a[1], a[2]);
    KgeEulerXYZToMatrix(mb, b[0], b[1], b[2]);
    double largest = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(ma[4 * r + c] - mb[4 * r + c]));
    return largest == largest ? largest / tolerance : 2.0;
}

const double* KDuz3dsKeyFrames::SourceAt(int64_t frame, const Source& source) {
    auto found = mSamples.find(frame);
    if (found == mSamples.end()) {
        Sample sample{};
        source(frame, sample.value, sample.tcb);
        found = mSamples.emplace(frame, sample).first;
    }
    return found->second.value;
}

bool KDuz3dsKeyFrames::IsTurn(int value) const { return mTurn >= 0 && value >= mTurn && value < mTurn + 3; }

void KDuz3dsKeyFrames::Model() {
    for (int i = 0; i < mValues; ++i) mCurves[static_cast<size_t>(i)]->KeyClear();
    const auto add = [this](int value, const Key& key, double at) {
        KFCurve* curve = mCurves[static_cast<size_t>(value)].get();
        curve->KeySetTCB(curve->KeyGetCount(), FrameTime(key.frame), static_cast<float>(at), key.tcb[0], key.tcb[1],
                         key.tcb[2]);
    };
    KDuz3dsTurnPath path;
    KDuz3dsTurns written;
    const double* before = nullptr;
    for (const Key& key : mKeys) {
        for (int i = 0; i < mValues; ++i)
            if (!IsTurn(i)) add(i, key, key.value[i]);
        if (mTurn < 0) continue;
        // A turn is read back as the 3DS reader reads the keys written for it.
        KDuz3dsTurnPath::Tcb tcb;
        tcb.tension = key.tcb[0];
        tcb.continuity = key.tcb[1];
        tcb.bias = key.tcb[2];
        path.Add(key.frame, written.Toward(key.value + mTurn, before), tcb);
        before = key.value + mTurn;
    }
    if (mTurn < 0) return;
    for (const Key& key : KDuz3dsTurnPath::CurveKeys(path))
        for (int k = 0; k < 3; ++k) add(mTurn + k, key, key.value[k]);
}

void KDuz3dsKeyFrames::ModelAt(int64_t frame, double* out) const {
    for (int i = 0; i < mValues; ++i) out[i] = mCurves[static_cast<size_t>(i)]->Evaluate(FrameTime(frame));
}

const std::vector<KDuz3dsKeyFrames::Key>& KDuz3dsKeyFrames::Choose(std::vector<int64_t> seeds, const Source& source,
                                                                   const Measure& measure) {
    mSamples.clear();
    for (int64_t& frame : seeds) frame = std::max<int64_t>(frame, 0);
    std::sort(seeds.begin(), seeds.end());
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
    if (seeds.empty()) seeds.push_back(0);
    std::vector<int64_t> frames = std::move(seeds);
    // Spans to look into: a span's curve depends on the keys up to two on
    // each side, so only spans near keys added are looked into again.
    std::vector<char> open(frames.size(), 1);
    std::vector<int64_t> added;
    std::vector<int64_t> merged;
    std::vector<char> mergedOpen;
    for (int round = 0;; ++round) {
        mKeys.resize(frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            Key& key = mKeys[k];
            key.frame = frames[k];
            const double* values = SourceAt(frames[k], source);
            std::copy(values, values + mValues, key.value);
            const Sample& sample = mSamples.find(frames[k])->second;
            std::copy(sample.tcb, sample.tcb + 3, key.tcb);
        }
        if (frames.size() < 2 || round == kMostRounds) break;
        Model();
        added.clear();
        double read[kMaxValues];
        for (size_t k = 0; k + 1 < frames.size(); ++k) {
            const int64_t a = frames[k], b = frames[k + 1];
            if (!open[k] || b - a < 2) continue;
            const int64_t candidates[3] = {a + (b - a) / 4, a + (b - a) / 2, a + 3 * (b - a) / 4};
            int64_t worst = -1;
            double worstApart = 1.0;
            for (const int64_t c : candidates) {
                if (c <= a || c >= b) continue;
                ModelAt(c, read);
                const double apart = measure(read, SourceAt(c, source));
                if (apart > worstApart || !(apart == apart)) {
                    worstApart = apart == apart ? apart : 1e300;
                    worst = c;
                }
            }
            if (worst >= 0) added.push_back(worst);
        }
        // The samples of frames between keys are not kept: memory stays in
        // proportion to the keys.
        for (auto it = mSamples.begin(); it != mSamples.end();) {
            const bool key = std::binary_search(frames.begin(), frames.end(), it->first) ||
                             std::binary_search(added.begin(), added.end(), it->first);
            it = key ? std::next(it) : mSamples.erase(it);
        }
        if (added.empty()) break;
        merged.clear();
        mergedOpen.clear();
        std::vector<char> isNew;
        std::merge(frames.begin(), frames.end(), added.begin(), added.end(), std::back_inserter(merged));
        isNew.assign(merged.size(), 0);
        for (size_t i = 0, j = 0; i < merged.size(); ++i) {
            if (j < added.size() && merged[i] == added[j]) {
                isNew[i] = 1;
                ++j;
            }
        }
        mergedOpen.assign(merged.size(), 0);
        for (size_t i = 0; i < merged.size(); ++i) {
            if (!isNew[i]) continue;
            // Spans from two keys before to two after the new one.
            const size_t from = i >= 2 ? i - 2 : 0;
            const size_t to = std::min(i + 1, merged.size() - 1);
            for (size_t s = from; s <= to; ++s) mergedOpen[s] = 1;
        }
        frames.swap(merged);
        open.swap(mergedOpen);
    }
    mSamples.clear();
    return mKeys;
}

void KDuz3dsKeyFrames::AddCurveFrames(KFCurve* const* curves, int count, std::vector<int64_t>& out) {
    for (int i = 0; i < count; ++i) {
        const KFCurve* curve = curves[i];
        if (curve == nullptr) continue;
        for (int k = 0; k < curve->KeyGetCount(); ++k)
            out.push_back(static_cast<int64_t>(std::llround(static_cast<double>(curve->KeyGetTime(k).Get()) / kTicksPerFrame)));
    }
}

}  // namespace duzsdk
