#include "sdk/formats/3ds/KDuz3dsKeyFrames.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "sdk/animation/KFCurve.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3ds/KDuz3dsTurns.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

namespace duzsdk {

namespace {

constexpr int64_t kTicksPerFrame = KTime::kTicksPerSecond / 30;
// Each round halves the spans that stray: a span of 2^31 frames is keyed
// to the frame well within them.
constexpr int kMostRounds = 64;
// How far a key's tangents may stray from the source's slopes, as a share
// of the values' size (the tangent a span long).
constexpr double kSlack = 1e-6;
// How far a turn a reader plays may stray from the source's, by their
// matrices, with settled turns of small angles: the writer's tolerance for
// its keys and five times the read curves' own.
constexpr double kTurnTolerance = 1e-5 + 5.0 * KDuz3dsTurnPath::kCurveTolerance;

// Keys of a track tried the other way round or plain at most (see
// TryOtherWays), and the keys all tries may play again together: a try
// plays the whole track again some eight times.
constexpr size_t kMostWayTries = 1024;
constexpr size_t kWayTryKeys = size_t{1} << 20;
constexpr size_t kPlaysATry = 8;
// How much nearer a key's other way must play its span to be taken: a way
// round wrong strays by a part of a turn, the right one by what the keys'
// rounding and fitted tangents leave.
constexpr double kWayGain = 1.0 / 16.0;
// A span played the wrong way round strays by a part of a turn: less, and
// the other way is not tried (by the measure, a share of the tolerance).
// Keys given tension, continuity or bias from slopes the curves hold only
// roughly (near the poles of the angles) stray less, by a few degrees:
// less than that, and they are not tried plain.
constexpr double kWayStray = 256.0;
constexpr double kPlainStray = 16.0;

// A value as a 3DS file holds it.
double AsWritten(double value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace

KDuz3dsKeyFrames::KDuz3dsKeyFrames(int values, int turn)
    : mValues(std::clamp(values, 1, kMaxValues)),
      mTurn(turn >= 0 && turn + 3 <= values ? turn : -1),
      mSpline(std::clamp(values, 1, kMaxValues)) {}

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

const KDuz3dsKeyFrames::Sample& KDuz3dsKeyFrames::SourceAt(int64_t frame, const Source& source, bool slopes) {
    auto found = mSamples.find(frame);
    if (found == mSamples.end() || (slopes && !found->second.slopes)) {
        Sample sample;
        constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
        std::fill(sample.value, sample.value + kMaxValues, 0.0);
        std::fill(sample.left, sample.left + kMaxValues, unknown);
        std::fill(sample.right, sample.right + kMaxValues, unknown);
        sample.wholeTurn = false;
        sample.slopes = slopes;
        source(frame, sample);
        if (found == mSamples.end()) found = mSamples.emplace(frame, sample).first;
        else found->second = sample;
    }
    return found->second;
}

bool KDuz3dsKeyFrames::IsTurn(int value) const { return mTurn >= 0 && value >= mTurn && value < mTurn + 3; }

void KDuz3dsKeyFrames::Fit() {
    const size_t n = mKeys.size();
    for (Key& key : mKeys) key.tcb = KDuz3dsTcb();
    // A placement's tracks share their frames: their keys keep none.
    if (n < 3 || (mTurn >= 0 && mValues != 3)) return;
    if (mTurn >= 0) Model();
    // Slopes that plain keys miss by so little stray from the source by a
    // quarter of what the chooser lets a turn stray (a cubic moves by 4/27
    // of a slope's miss, a matrix by three angles' moves).
    const double plainSlack = mTurn >= 0 ? 0.25 * TurnTolerance(LargestAngle(mKeys, mTurn)) / (3.0 * 4.0 / 27.0) *
                                               kKgeRadiansToDegrees
                                         : 0.0;
    for (size_t k = 1; k + 1 < n; ++k) {
        // A key between the same keys as in the round before keeps what was
        // found for it then: a round fits the keys added and their
        // neighbours alone.
        Fitted& fitted = mFitted[mKeys[k].frame];
        if (fitted.known && fitted.before == mKeys[k - 1].frame && fitted.after == mKeys[k + 1].frame) {
            mKeys[k].tcb = fitted.tcb;
            continue;
        }
        fitted = Fitted{true, mKeys[k - 1].frame, mKeys[k + 1].frame, KDuz3dsTcb()};
        const Sample& sample = mSamples.find(mKeys[k].frame)->second;
        if (mTurn >= 0) {
            mKeys[k].tcb = fitted.tcb = mPlain.count(mKeys[k].frame) != 0
                                            ? KDuz3dsTcb()
                                            : mPath.TcbFor(k, mKeys[k].value, sample.left, sample.right, plainSlack);
            continue;
        }
        const double before = static_cast<double>(mKeys[k].frame - mKeys[k - 1].frame);
        const double after = static_cast<double>(mKeys[k + 1].frame - mKeys[k].frame);
        double chordBefore[kMaxValues], chordAfter[kMaxValues], in[kMaxValues], out[kMaxValues];
        double largest = 0.0;
        for (int i = 0; i < mValues; ++i) {
            const double value = AsWritten(mKeys[k].value[i]);
            chordBefore[i] = value - AsWritten(mKeys[k - 1].value[i]);
            chordAfter[i] = AsWritten(mKeys[k + 1].value[i]) - value;
            in[i] = sample.left[i] * before;
            out[i] = sample.right[i] * after;
            largest = std::max({largest, std::fabs(value), std::fabs(mKeys[k - 1].value[i]), std::fabs(mKeys[k + 1].value[i])});
        }
        // A tangent that strays by a part of the values' size a reader would
        // play within a tenth of the writer's tolerance.
        mKeys[k].tcb = fitted.tcb =
            KDuz3dsTcb::Fit(mValues, chordBefore, chordAfter, in, out, before, after, kSlack * (1.0 + largest), true);
    }
}

double KDuz3dsKeyFrames::TurnTolerance(double largest) {
    // A matrix element moves by at most four times a quaternion's largest
    // move, half a step in each of its components.
    return kTurnTolerance + 4.0 * KDuz3dsTurns::SettleStep(largest);
}

double KDuz3dsKeyFrames::LargestAngle(const std::vector<Key>& keys, int turn) {
    double largest = 0.0;
    for (const Key& key : keys)
        for (int i = turn; i < turn + 3; ++i)
            if (std::isfinite(key.value[i])) largest = std::max(largest, std::fabs(key.value[i]));
    return largest;
}

void KDuz3dsKeyFrames::Model() {
    mSpline.Clear();
    mPath.Clear();
    KDuz3dsTurns written(mTurn < 0 ? 0.0 : LargestAngle(mKeys, mTurn));
    const double* before = nullptr;
    double values[kMaxValues];
    for (Key& key : mKeys) {
        for (int i = 0; i < mValues; ++i) values[i] = AsWritten(key.value[i]);
        mSpline.Add(key.frame, values, key.tcb);
        if (mTurn < 0) continue;
        // A turn is played as a reader plays the keys written for it.
        FtkRotKey turn;
        if (key.wholeTurn && before != nullptr) {
            key.wholeTurnKey = 0;
            while (key.wholeTurnKey + 1 < KDuz3dsTurns::kWholeTurnKeys &&
                   !mPath.HalfTurnAfter(KDuz3dsTurns::WholeTurnKey(key.wholeTurnKey)))
                ++key.wholeTurnKey;
            turn = KDuz3dsTurns::WholeTurnKey(key.wholeTurnKey);
            written.Take(turn);
        } else {
            turn = written.Toward(key.value + mTurn, before, key.otherWay, key.halfSide,
                                  key.alongKnown ? &key.along : nullptr);
        }
        key.halfTurn = KDuz3dsTurns::IsHalfTurn(turn);
        mPath.Add(key.frame, turn, key.tcb);
        before = key.value + mTurn;
    }
}

void KDuz3dsKeyFrames::ModelAt(int64_t frame, double* out) {
    mSpline.At(static_cast<double>(frame), out);
    if (mTurn < 0) return;
    double q[4];
    mPath.At(static_cast<double>(frame), q);
    KDuz3dsTurnPath::EulerOf(q, out + mTurn);
}

int64_t KDuz3dsKeyFrames::WorstOnSpan(size_t k, const Source& source, const Measure& measure, double& worst) {
    const int64_t a = mKeys[k].frame, b = mKeys[k + 1].frame;
    worst = 0.0;
    int64_t at = -1;
    if (b - a < 2) return at;
    double read[kMaxValues];
    for (const int64_t c : {a + (b - a) / 4, a + (b - a) / 2, a + 3 * (b - a) / 4}) {
        if (c <= a || c >= b) continue;
        ModelAt(c, read);
        double apart = measure(read, SourceAt(c, source, false).value);
        if (!(apart == apart)) apart = 1e300;
        if (apart > worst) {
            worst = apart;
            if (apart > 1.0) at = c;
        }
    }
    return at;
}

void KDuz3dsKeyFrames::TryOtherWays(const std::vector<size_t>& straying, const Source& source, const Measure& measure) {
    // One span at a time, its end key turned the other way round, then (if
    // that does not do) its keys made plain, each judged with the tension,
    // continuity and bias fitted for it: a key's way shapes the spline's
    // tangents at it and at the key before, the keys' turns further on stay
    // as they were (their quaternions all change sides, as readers hold
    // them). Near the poles of the angles the source's slopes at a key are
    // the cubics' own, far from the turn's, and fit a key the source keyed
    // plain with tension and bias it never had. A try that does not bring
    // its span near (the rounds after key what is left), or leaves a span
    // beside it straying further, is taken back. The tries are bounded, so
    // that a track of very many keys costs in proportion to its keys.
    const size_t most =
        std::min(kMostWayTries, std::max<size_t>(4, kWayTryKeys / (kPlaysATry * std::max<size_t>(mKeys.size(), 1))));
    size_t tries = 0;
    double worst = 0.0, next = 0.0, before = 0.0;
    for (const size_t k : straying) {
        if (tries >= most) break;
        WorstOnSpan(k, source, measure, worst);
        if (!(worst > kPlainStray)) continue;
        const bool last = k + 2 >= mKeys.size();
        if (!last) WorstOnSpan(k + 1, source, measure, next);
        if (k > 0) WorstOnSpan(k - 1, source, measure, before);
        const auto nearer = [&] {
            double after = 0.0, beside = 0.0;
            WorstOnSpan(k, source, measure, after);
            return after <= std::max(1.0, kWayGain * worst) &&
                   (last || WorstOnSpan(k + 1, source, measure, beside) < 0 || beside <= next) &&
                   (k == 0 || WorstOnSpan(k - 1, source, measure, beside) < 0 || beside <= before);
        };
        if (TryHalfSides(k, most, tries, nearer)) continue;
        Key& key = mKeys[k + 1];
        if (!key.wholeTurn && worst > kWayStray) {
            ++tries;
            key.otherWay = !key.otherWay;
            Refit(k);
            if (nearer()) {
                mOtherWay.insert(key.frame);
                continue;
            }
            key.otherWay = !key.otherWay;
            Refit(k);
        }
        int64_t made[2];
        size_t count = 0;
        for (const size_t j : {k, k + 1})
            if (mKeys[j].tcb.tension != 0.0f || mKeys[j].tcb.continuity != 0.0f || mKeys[j].tcb.bias != 0.0f)
                made[count++] = mKeys[j].frame;
        if (count == 0) continue;
        ++tries;
        mPlain.insert(made, made + count);
        Refit(k > 0 ? k - 1 : k);
        if (nearer()) continue;
        for (size_t i = 0; i < count; ++i) mPlain.erase(made[i]);
        Refit(k > 0 ? k - 1 : k);
    }
}

void KDuz3dsKeyFrames::Refit(size_t k) {
    for (size_t j = k; j <= k + 2 && j < mKeys.size(); ++j) mFitted.erase(mKeys[j].frame);
    Fit();
    Model();
}

bool KDuz3dsKeyFrames::TryHalfSides(size_t k, size_t most, size_t& tries, const std::function<bool()>& nearer) {
    // The keys of half a turn among those that shape the span's tangents,
    // each a step past and short of it.
    for (size_t j = k; j <= k + 2 && j < mKeys.size() && tries < most; ++j) {
        Key& half = mKeys[j];
        if (!half.halfTurn || half.wholeTurn) continue;
        const int was = half.halfSide;
        for (const int side : {1, -1}) {
            if (side == was) continue;
            ++tries;
            half.halfSide = side;
            Refit(j > 0 ? j - 1 : j);
            if (!nearer()) continue;
            mHalfSide[half.frame] = side;
            return true;
        }
        half.halfSide = was;
        Refit(j > 0 ? j - 1 : j);
    }
    return false;
}

const std::vector<KDuz3dsKeyFrames::Key>& KDuz3dsKeyFrames::Choose(std::vector<int64_t> seeds, const Source& source,
                                                                   const Measure& measure, const Between& between) {
    mSamples.clear();
    mPassing.clear();
    mFitted.clear();
    mOtherWay.clear();
    mPlain.clear();
    mHalfSide.clear();
    std::sort(seeds.begin(), seeds.end());
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
    if (seeds.empty()) seeds.push_back(0);
    std::vector<int64_t> frames = std::move(seeds);
    // Spans to look into: a span's track depends on the keys up to two on
    // each side, so only spans near keys added are looked into again.
    std::vector<char> open(frames.size(), 1);
    std::vector<int64_t> added;
    std::vector<int64_t> merged;
    std::vector<char> mergedOpen;
    std::vector<char> isNew;
    for (int round = 0;; ++round) {
        mKeys.resize(frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            Key& key = mKeys[k];
            key.frame = frames[k];
            const Sample& sample = SourceAt(frames[k], source, true);
            std::copy(sample.value, sample.value + mValues, key.value);
            key.wholeTurn = mTurn >= 0 && k > 0 && sample.wholeTurn;
            key.otherWay = mTurn >= 0 && mOtherWay.count(key.frame) != 0;
            const auto side = mHalfSide.find(key.frame);
            key.halfSide = mTurn >= 0 && side != mHalfSide.end() ? side->second : 0;
            key.alongKnown = mTurn >= 0 && k > 0 && between != nullptr;
            if (key.alongKnown) {
                Passing& passing = mPassing[key.frame];
                if (!passing.known || passing.before != frames[k - 1]) {
                    passing.known = true;
                    double values[kMaxValues] = {};
                    between(0.5 * (static_cast<double>(frames[k - 1]) + static_cast<double>(frames[k])), values);
                    passing.before = frames[k - 1];
                    std::copy(values + mTurn, values + mTurn + 3, passing.along.euler);
                    passing.along.at = 0.5;
                }
                key.along = passing.along;
            }
        }
        Fit();
        if (frames.size() < 2 || round == kMostRounds) break;
        Model();
        added.clear();
        double worst = 0.0;
        std::vector<size_t> farOff;
        for (size_t k = 0; k + 1 < frames.size(); ++k) {
            if (!open[k]) continue;
            const int64_t at = WorstOnSpan(k, source, measure, worst);
            if (at >= 0) added.push_back(at);
            if (worst > kPlainStray) farOff.push_back(k);
        }
        if (round == 0 && mTurn >= 0 && !farOff.empty()) {
            // The seed keys' ways round first: a turn keyed past half a
            // turn may play so that its angles end short of it, and is
            // written as it came rather than keyed all along the way.
            TryOtherWays(farOff, source, measure);
            added.clear();
            for (size_t k = 0; k + 1 < frames.size(); ++k) {
                const int64_t at = WorstOnSpan(k, source, measure, worst);
                if (at >= 0) added.push_back(at);
            }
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
    mFitted.clear();
    mPassing.clear();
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

void KDuz3dsKeyFrames::AddTurnFrames(KFCurve* const* curves, std::vector<int64_t>& out) {
    for (int i = 0; i < 3; ++i) {
        const KFCurve* curve = curves[i];
        if (curve == nullptr) continue;
        const int n = curve->KeyGetCount();
        for (int k = 0; k < n; ++k) {
            const int64_t ticks = curve->KeyGetTime(k).Get();
            const double frame = static_cast<double>(ticks) / kTicksPerFrame;
            if (ticks % kTicksPerFrame == 0) {
                out.push_back(ticks / kTicksPerFrame);
            } else if (k == 0) {
                out.push_back(static_cast<int64_t>(std::floor(frame)));
            } else if (k + 1 == n) {
                out.push_back(static_cast<int64_t>(std::ceil(frame)));
            }
        }
    }
}

}  // namespace duzsdk
