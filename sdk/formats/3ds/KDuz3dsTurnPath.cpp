#include "sdk/formats/3ds/KDuz3dsTurnPath.h"

#include <algorithm>
#include <cmath>

#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

namespace duzsdk {

namespace {

// Below this a length, a sine or a weight is none, as 3DS readers take it.
constexpr double kEpsilon = 1e-8;
// A key of a whole turn or more bends its neighbours' tangents no more.
constexpr double kWholeTurn = 2.0 * M_PI - kEpsilon;
// The largest turn between the points a path's angles are followed at
// (with some room for the spline's swing past its keys): the nearest
// equivalent angles after a smaller turn are the path's own.
constexpr double kWalkStep = M_PI / 8.0;
constexpr double kWalkSwing = 1.0;
// Spans that turn further are followed by the curves between their keys.
constexpr double kFollowedTurn = M_PI / 4.0;

double Dot(const double a[4], const double b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

void Log(double q[4]) {
    const double s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const double om = std::atan2(s, q[3]);
    const double t = std::fabs(s) < kEpsilon ? 0.0 : om / s;
    for (int i = 0; i < 3; ++i) q[i] *= t;
    q[3] = 0.0;
}

void Exp(double q[4]) {
    const double om = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const double sinom = std::fabs(om) < kEpsilon ? 1.0 : std::sin(om) / om;
    for (int i = 0; i < 3; ++i) q[i] *= sinom;
    q[3] = std::cos(om);
}

void Inverse(const double q[4], double out[4]) {
    const double l = Dot(q, q);
    if (std::fabs(l) < kEpsilon) {
        out[0] = out[1] = out[2] = 0.0;
        out[3] = 1.0;
        return;
    }
    out[0] = -q[0] / l;
    out[1] = -q[1] / l;
    out[2] = -q[2] / l;
    out[3] = q[3] / l;
}

// The log of the turn from a to b.
void LogBetween(const double a[4], const double b[4], double out[4]) {
    double inverse[4];
    Inverse(a, inverse);
    KgeQuaternionMultiply(out, inverse, b);
    Log(out);
}

// Spherical interpolation without bringing b to a's side: quaternions of
// opposite sides make the long way round, as the keys say.
void Slerp(const double a[4], const double b[4], double t, double out[4]) {
    double l = Dot(a, b);
    if (1.0 + l > kEpsilon) {
        if (std::fabs(l) > 1.0) l /= std::fabs(l);
        const double om = std::acos(l);
        const double sinom = std::sin(om);
        double sp = 1.0 - t, sq = t;
        if (std::fabs(sinom) > kEpsilon) {
            sp = std::sin((1.0 - t) * om) / sinom;
            sq = std::sin(t * om) / sinom;
        }
        for (int i = 0; i < 4; ++i) out[i] = sp * a[i] + sq * b[i];
        return;
    }
    // b is -a: a quarter turn out of the way, through a quaternion square to a.
    const double q[4] = {-a[1], a[0], -a[3], a[2]};
    const double sp = std::sin((1.0 - t) * M_PI / 2.0);
    const double sq = std::sin(t * M_PI / 2.0);
    for (int i = 0; i < 4; ++i) out[i] = sp * a[i] + sq * q[i];
}

void Squad(const double a[4], const double p[4], const double q[4], const double b[4], double t, double out[4]) {
    double ab[4], pq[4];
    Slerp(a, b, t, ab);
    Slerp(p, q, t, pq);
    Slerp(ab, pq, 2.0 * t * (1.0 - t), out);
}

}  // namespace

void KDuz3dsTurnPath::Clear() {
    mKeys.clear();
    mEuler.clear();
    mPrepared = false;
}

void KDuz3dsTurnPath::Add(int64_t frame, const FtkRotKey& key, const Tcb& tcb) {
    Key added{};
    added.frame = frame;
    // An angle that is no number turns nothing (its quaternion is none).
    added.angle = std::isfinite(key.angle) ? key.angle : 0.0;
    added.tcb = tcb;
    // The file's axis (x, y, z) is the scene's (x, z, -y); the angle turns
    // the other way round it.
    const double axis[3] = {key.x, key.z, -key.y};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double own[4] = {0.0, 0.0, 0.0, 1.0};
    if (length >= kEpsilon && std::isfinite(length) && std::isfinite(key.angle)) {
        const double half = -0.5 * key.angle;
        const double s = std::sin(half) / length;
        own[0] = axis[0] * s;
        own[1] = axis[1] * s;
        own[2] = axis[2] * s;
        own[3] = std::cos(half);
    }
    if (mKeys.empty())
        std::copy(own, own + 4, added.q);
    else
        KgeQuaternionMultiply(added.q, own, mKeys.back().q);
    mKeys.push_back(added);
    mEuler.clear();
    mPrepared = false;
}

void KDuz3dsTurnPath::Prepare() {
    mPrepared = true;
    const size_t n = mKeys.size();
    for (size_t i = 0; i < n; ++i) {
        Key& c = mKeys[i];
        std::copy(c.q, c.q + 4, c.in);
        std::copy(c.q, c.q + 4, c.out);
        if (i == 0 || i + 1 == n) continue;
        const Key& p = mKeys[i - 1];
        const Key& nx = mKeys[i + 1];
        // The logs towards the neighbours, each brought to this key's side.
        const auto towards = [&c](const Key& other, double out[4]) {
            if (other.angle > kWholeTurn) {
                out[0] = out[1] = out[2] = out[3] = 0.0;
                return;
            }
            double q[4];
            std::copy(other.q, other.q + 4, q);
            if (Dot(q, c.q) < 0.0)
                for (double& v : q) v = -v;
            LogBetween(c.q, q, out);
        };
        double qp[4], qn[4];
        towards(p, qp);
        towards(nx, qn);
        // Kochanek-Bartels weights of the key, and of the spans on each
        // side for keys unevenly apart, as 3DS readers weigh them.
        const double dt = 0.5 * static_cast<double>(c.frame - p.frame + nx.frame - c.frame);
        double fp = static_cast<double>(c.frame - p.frame) / dt;
        double fn = static_cast<double>(nx.frame - c.frame) / dt;
        const double cc = std::fabs(c.tcb.continuity);
        fp = fp + cc - cc * fp;
        fn = fn + cc - cc * fn;
        const double t = c.tcb.tension, k = c.tcb.continuity, b = c.tcb.bias;
        const double inFromBefore = (1.0 - t) * (1.0 - k) * (1.0 + b) / 2.0;
        const double inFromAfter = (1.0 - t) * (1.0 + k) * (1.0 - b) / 2.0;
        const double outFromBefore = (1.0 - t) * (1.0 + k) * (1.0 + b) / 2.0;
        const double outFromAfter = (1.0 - t) * (1.0 - k) * (1.0 - b) / 2.0;
        double qa[4], qb[4];
        for (int i = 0; i < 4; ++i) {
            qa[i] = -0.5 * (inFromAfter * fp * qn[i] + (1.0 - inFromBefore * fp) * qp[i]);
            qb[i] = -0.5 * ((1.0 - outFromAfter * fn) * qn[i] + outFromBefore * fn * qp[i]);
        }
        Exp(qa);
        Exp(qb);
        KgeQuaternionMultiply(c.in, c.q, qa);
        KgeQuaternionMultiply(c.out, c.q, qb);
    }
}

void KDuz3dsTurnPath::SpanAt(size_t span, double u, double q[4]) const {
    const Key& a = mKeys[span];
    const Key& b = mKeys[span + 1];
    Squad(a.q, a.out, b.in, b.q, u, q);
}

KDuz3dsTurnPath::Place KDuz3dsTurnPath::Locate(double frame, size_t& span, double& u) const {
    if (mKeys.size() == 1 || !(frame > static_cast<double>(mKeys.front().frame))) return Place::eFirst;
    if (frame >= static_cast<double>(mKeys.back().frame)) return Place::eLast;
    const auto later = std::upper_bound(mKeys.begin(), mKeys.end(), frame,
                                        [](double f, const Key& key) { return f < static_cast<double>(key.frame); });
    span = static_cast<size_t>(later - mKeys.begin()) - 1;
    const double from = static_cast<double>(mKeys[span].frame);
    const double to = static_cast<double>(mKeys[span + 1].frame);
    u = (frame - from) / (to - from);
    return Place::eSpan;
}

void KDuz3dsTurnPath::At(double frame, double q[4]) {
    q[0] = q[1] = q[2] = 0.0;
    q[3] = 1.0;
    if (mKeys.empty()) return;
    if (!mPrepared) Prepare();
    size_t span = 0;
    double u = 0.0;
    switch (Locate(frame, span, u)) {
        case Place::eFirst: std::copy(mKeys.front().q, mKeys.front().q + 4, q); break;
        case Place::eLast: std::copy(mKeys.back().q, mKeys.back().q + 4, q); break;
        case Place::eSpan: SpanAt(span, u, q); break;
    }
}

void KDuz3dsTurnPath::Walk(size_t span, double u, const double from[3], double out[3]) {
    // Steps of at most an eighth of a turn, each angle the equivalent
    // nearest the one before: the angles follow the path round.
    if (u == 0.0) {
        std::copy(from, from + 3, out);
        return;
    }
    // A span between two quaternions turns at most a whole turn, whatever
    // angle the file gave its key: the steps stay few for any float.
    const double turn = std::min(std::fabs(mKeys[span + 1].angle), 2.0 * M_PI) + kWalkSwing;
    const int steps = std::max(1, static_cast<int>(std::ceil(turn * u / kWalkStep)));
    double reference[3] = {from[0], from[1], from[2]};
    for (int s = 1; s <= steps; ++s) {
        double q[4], euler[3], chosen[3];
        SpanAt(span, u * s / steps, q);
        KgeQuaternionToEulerXYZ(euler, q);
        KgeEulerEquivalentChooseForOrder(chosen, euler, reference, 0);
        std::copy(chosen, chosen + 3, reference);
    }
    std::copy(reference, reference + 3, out);
}

void KDuz3dsTurnPath::PrepareEuler() {
    if (!mPrepared) Prepare();
    mEuler.assign(3 * mKeys.size(), 0.0);
    if (mKeys.empty()) return;
    KgeQuaternionToEulerXYZ(mEuler.data(), mKeys.front().q);
    for (size_t k = 0; k + 1 < mKeys.size(); ++k) Walk(k, 1.0, &mEuler[3 * k], &mEuler[3 * k + 3]);
}

void KDuz3dsTurnPath::EulerAt(double frame, double euler[3]) {
    euler[0] = euler[1] = euler[2] = 0.0;
    if (mKeys.empty()) return;
    if (mEuler.size() != 3 * mKeys.size()) PrepareEuler();
    size_t span = 0;
    double u = 0.0;
    switch (Locate(frame, span, u)) {
        case Place::eFirst: std::copy(mEuler.begin(), mEuler.begin() + 3, euler); break;
        case Place::eLast: std::copy(mEuler.end() - 3, mEuler.end(), euler); break;
        case Place::eSpan: Walk(span, u, &mEuler[3 * span], euler); break;
    }
}

std::vector<KDuz3dsKeyFrames::Key> KDuz3dsTurnPath::CurveKeys(KDuz3dsTurnPath& path) {
    std::vector<KDuz3dsKeyFrames::Key> out;
    const size_t n = path.mKeys.size();
    // The spans followed (by the key they end at): those that turn far, and
    // those beside them, whose spline the far turn's key bends.
    std::vector<int64_t> seeds(n);
    std::vector<char> followed(n, 0);
    bool follow = false;
    for (size_t k = 0; k < n; ++k) {
        seeds[k] = path.mKeys[k].frame;
        if (k == 0 || std::fabs(path.mKeys[k].angle) <= kFollowedTurn) continue;
        follow = true;
        for (size_t s = k > 1 ? k - 1 : 1; s <= k + 1 && s < n; ++s) followed[s] = 1;
    }
    const auto keyAt = [&](int64_t frame) {
        const auto at = std::lower_bound(seeds.begin(), seeds.end(), frame);
        return at != seeds.end() && *at == frame ? static_cast<size_t>(at - seeds.begin()) : n;
    };
    if (!follow) {
        out.resize(n);
        for (size_t k = 0; k < n; ++k) {
            out[k].frame = seeds[k];
            path.EulerAt(static_cast<double>(seeds[k]), out[k].value);
            const Tcb& tcb = path.mKeys[k].tcb;
            out[k].tcb[0] = tcb.tension;
            out[k].tcb[1] = tcb.continuity;
            out[k].tcb[2] = tcb.bias;
        }
        return out;
    }
    // Frames inside the spans of smaller turns stand for no value: the
    // keys are not added there.
    const auto source = [&](int64_t frame, double* values, float tcb[3]) {
        const size_t key = keyAt(frame);
        if (key < n) {
            path.EulerAt(static_cast<double>(frame), values);
            tcb[0] = path.mKeys[key].tcb.tension;
            tcb[1] = path.mKeys[key].tcb.continuity;
            tcb[2] = path.mKeys[key].tcb.bias;
            return;
        }
        const size_t next = static_cast<size_t>(std::upper_bound(seeds.begin(), seeds.end(), frame) - seeds.begin());
        if (next == 0 || next >= n || !followed[next]) {
            values[0] = values[1] = values[2] = std::nan("");
            return;
        }
        path.EulerAt(static_cast<double>(frame), values);
    };
    const auto measure = [](const double* read, const double* played) {
        if (std::isnan(played[0])) return 0.0;
        return KDuz3dsKeyFrames::TurnsApart(read, played, KDuz3dsKeyFrames::kReadTurnTolerance);
    };
    KDuz3dsKeyFrames chooser(3, -1);
    out = chooser.Choose(seeds, source, measure);
    return out;
}

}  // namespace duzsdk
