/*
 * Plays a track of keys as cubic Hermite segments and turns it into curve keys. Add appends keys
 * and marks the tangents stale. Prepare runs lazily from At or CurveKeys and sets each key's in
 * and out tangents from the chords beside it, weighted by KDuz3dsTcb::WeightsOver; the end keys
 * take their single chord. At evaluates the Hermite basis on the span it finds and remembers that
 * span in mSpan. CurveKeys divides the tangents by their spans into per-frame slopes, which Put
 * scales to per second and writes into up to three curves.
 */
#include "sdk/formats/3ds/KDuz3dsSpline.h"

#include <algorithm>
#include <cmath>

#include "sdk/animation/KFCurve.h"
#include "sdk/base/KTime.h"

namespace duzsdk {

namespace {

constexpr int64_t kTicksPerFrame = KTime::kTicksPerSecond / 30;
constexpr double kFramesPerSecond = 30.0;

// Integral frames are multiplied in integers, so 12 gives exactly 12 * kTicksPerFrame; a fraction
// such as 12.5 is rounded from the double product instead. The 4e9 bound keeps the cast of the
// frame to int64 in range.
KTime TimeOf(double frame) {
    // Whole frames exactly, however far.
    const double whole = std::nearbyint(frame);
    if (whole == frame && std::fabs(whole) < 4e9) return KTime(static_cast<int64_t>(whole) * kTicksPerFrame);
    return KTime(static_cast<int64_t>(std::llround(frame * static_cast<double>(kTicksPerFrame))));
}

}  // namespace

void KDuz3dsCurveKey::Put(KFCurve* const* curves, int count, const std::vector<KDuz3dsCurveKey>& keys) {
    // Keys past kFCurveMaxKeyCount are dropped.
    const int n = static_cast<int>(std::min<size_t>(keys.size(), static_cast<size_t>(kFCurveMaxKeyCount)));
    // KDuz3dsCurveKey holds three values, so at most three curves are filled.
    for (int c = 0; c < count && c < 3; ++c) {
        KFCurve* curve = curves[c];
        if (curve == nullptr) continue;
        // One change heard for the whole track, not two a key.
        curve->BeginKeyModify();
        curve->KeyClear();
        // If reserving fails, the curve stays cleared, and EndKeyModify still closes the modify
        // opened above.
        if (!curve->ReserveKeys(n)) {
            curve->EndKeyModify();
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const KDuz3dsCurveKey& key = keys[static_cast<size_t>(i)];
            const float value = static_cast<float>(key.value[c]);
            // A held key is constant, so its slopes are not used.
            if (key.hold) {
                curve->KeySet(i, TimeOf(key.frame), value, kFCurveInterpolationConstant, 0);
                continue;
            }
            // A key's slope on its left is kept by the key before it. No
            // negative zero: a flat side is 0.
            const double right = key.right[c] * kFramesPerSecond + 0.0;
            const double nextLeft = i + 1 < n ? keys[static_cast<size_t>(i) + 1].left[c] * kFramesPerSecond + 0.0 : 0.0;
            // Unequal sides, for example 0.2 on the left and 0.5 on the right, make a kink, which
            // is written as a broken user tangent.
            const bool broken = key.left[c] != key.right[c];
            curve->KeySet(i, TimeOf(key.frame), value, kFCurveInterpolationCubic,
                          broken ? kFCurveTangentUserBreak : kFCurveTangentUser, static_cast<float>(right),
                          static_cast<float>(nextLeft));
        }
        curve->EndKeyModify();
    }
}

KDuz3dsSpline::KDuz3dsSpline(int values) : mValues(std::clamp(values, 1, kMaxValues)) {}

void KDuz3dsSpline::Clear() {
    mKeys.clear();
    mPrepared = false;
    mSpan = 0;
}

void KDuz3dsSpline::Add(int64_t frame, const double* values, const KDuz3dsTcb& tcb) {
    Key key{};
    key.frame = frame;
    key.tcb = tcb;
    // values must hold at least mValues doubles.
    std::copy(values, values + mValues, key.value);
    mKeys.push_back(key);
    mPrepared = false;
}

void KDuz3dsSpline::Prepare() {
    mPrepared = true;
    const size_t n = mKeys.size();
    for (size_t k = 0; k < n; ++k) {
        Key& key = mKeys[k];
        // A lone key gets zero tangents, so its track is constant.
        if (n == 1) {
            std::fill(key.in, key.in + mValues, 0.0);
            std::fill(key.out, key.out + mValues, 0.0);
            continue;
        }
        // The ends take their one chord, whatever their tension,
        // continuity and bias.
        if (k == 0 || k + 1 == n) {
            // For keys valued 0 at frame 0 and 4 at frame 10, both ends get in = out = 4.
            const Key& a = mKeys[k == 0 ? 0 : k - 1];
            const Key& b = mKeys[k == 0 ? 1 : k];
            for (int i = 0; i < mValues; ++i) key.in[i] = key.out[i] = b.value[i] - a.value[i];
            continue;
        }
        const Key& before = mKeys[k - 1];
        const Key& after = mKeys[k + 1];
        const KDuz3dsTcb::Weights w = key.tcb.WeightsOver(static_cast<double>(key.frame - before.frame),
                                                          static_cast<double>(after.frame - key.frame));
        for (int i = 0; i < mValues; ++i) {
            const double chordBefore = key.value[i] - before.value[i];
            const double chordAfter = after.value[i] - key.value[i];
            key.in[i] = w.inBefore * chordBefore + w.inAfter * chordAfter;
            key.out[i] = w.outBefore * chordBefore + w.outAfter * chordAfter;
        }
    }
}

void KDuz3dsSpline::At(double frame, double* out) {
    const size_t n = mKeys.size();
    if (n == 0) {
        std::fill(out, out + mValues, 0.0);
        return;
    }
    if (!mPrepared) Prepare();
    const Key& first = mKeys.front();
    const Key& last = mKeys.back();
    // The negated test also sends a NaN frame to the first key's values.
    if (n == 1 || !(frame > static_cast<double>(first.frame))) {
        std::copy(first.value, first.value + mValues, out);
        return;
    }
    if (frame >= static_cast<double>(last.frame)) {
        std::copy(last.value, last.value + mValues, out);
        return;
    }
    // Frames are mostly asked in order: the span of the last look, or the
    // next, before a search.
    const auto within = [&](size_t s) {
        return s + 1 < n && static_cast<double>(mKeys[s].frame) <= frame && frame < static_cast<double>(mKeys[s + 1].frame);
    };
    // Clear resets mSpan to 0, so a stale span only costs a search.
    if (!within(mSpan)) {
        if (within(mSpan + 1)) {
            ++mSpan;
        } else {
            // Because first.frame < frame < last.frame, the upper bound is neither the first key
            // nor the end. Among keys with equal frames it lands past the last of them, so the
            // span's frames differ.
            const auto later = std::upper_bound(mKeys.begin(), mKeys.end(), frame,
                                                [](double f, const Key& key) { return f < static_cast<double>(key.frame); });
            mSpan = static_cast<size_t>(later - mKeys.begin()) - 1;
        }
    }
    const Key& a = mKeys[mSpan];
    const Key& b = mKeys[mSpan + 1];
    const double u = (frame - static_cast<double>(a.frame)) / static_cast<double>(b.frame - a.frame);
    const double u2 = u * u, u3 = u2 * u;
    // u is in [0, 1) and the tangents span the whole segment. At u = 0.5: ha = hb = 0.5, ta =
    // 0.125 and tb = -0.125.
    const double ha = 2.0 * u3 - 3.0 * u2 + 1.0;
    const double hb = -2.0 * u3 + 3.0 * u2;
    const double ta = u3 - 2.0 * u2 + u;
    const double tb = u3 - u2;
    for (int i = 0; i < mValues; ++i) out[i] = ha * a.value[i] + hb * b.value[i] + ta * a.out[i] + tb * b.in[i];
}

std::vector<KDuz3dsCurveKey> KDuz3dsSpline::CurveKeys() {
    if (!mPrepared) Prepare();
    const size_t n = mKeys.size();
    const int width = std::min(mValues, 3);
    std::vector<KDuz3dsCurveKey> out(n);
    for (size_t k = 0; k < n; ++k) {
        const Key& key = mKeys[k];
        KDuz3dsCurveKey& made = out[k];
        made.frame = static_cast<double>(key.frame);
        // Tangents over a span are slopes per frame once divided by it.
        const double before = k > 0 ? static_cast<double>(key.frame - mKeys[k - 1].frame) : 0.0;
        const double after = k + 1 < n ? static_cast<double>(mKeys[k + 1].frame - key.frame) : 0.0;
        for (int i = 0; i < width; ++i) {
            made.value[i] = key.value[i];
            const double left = before > 0.0 ? key.in[i] / before : 0.0;
            const double right = after > 0.0 ? key.out[i] / after : 0.0;
            // An end key lacks one span, so that side copies the other side's slope.
            made.left[i] = before > 0.0 ? left : right;
            made.right[i] = after > 0.0 ? right : left;
        }
    }
    return out;
}

}  // namespace duzsdk
