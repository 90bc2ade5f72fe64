#include "sdk/formats/3ds/KDuz3dsTurnPath.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3ds/KDuz3dsGoldenSection.h"
#include "sdk/formats/3ds/KDuz3dsTurns.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

namespace duzsdk {

namespace {

// Below this a length, a sine or a weight is none, as 3DS readers take it.
constexpr double kEpsilon = 1e-8;
// How far a key's tangents (half angles a span) may stray from a scene's
// without a reader's path straying by more than a tenth of what a writer
// lets it.
constexpr double kTangentSlack = 1e-5;
// The same in the Euler angles' slopes (degrees a span): a whole turn's
// tangent that strays so far moves the path by a few millionths.
constexpr double kSlopeSlack = 2.0 * kTangentSlack * 180.0 / M_PI;
// Quaternions whose dot is this near -1 are nearly opposite.
constexpr double kNearlyOpposite = 1e-4;
// Steps, and the values' step in each, of the refining of values found.
constexpr int kRefineSteps = 4;
constexpr double kRefineDelta = 1e-4;
// A key of a whole turn or more bends its neighbours' tangents no more.
constexpr double kWholeTurn = 2.0 * M_PI - kEpsilon;
// The largest turn between the points of a span whose Euler angles are each
// the equivalent nearest the point before's: the path's own angles.
constexpr double kPieceTurn = M_PI / 4.0;
constexpr int kMostPieces = 64;
// A span is halved at most so often more than its walk's steps where its
// cubic strays: enough for a turn that passes a pole of the angle about y
// within a tenth of a degree, where the angles about x and z swing half a
// turn within a thousandth of the span.
constexpr int kMostHalvings = 12;
// The walk along a span halves its steps where the angles move further,
// down to a shortest step (a share of the span), for at most so many points.
constexpr double kWalkAngle = 20.0;
constexpr double kShortestWalkStep = 1e-6;
constexpr size_t kMostWalkPoints = 256;
// Where the slerps a span's point is made of come this near opposite (one
// plus their dot), the path swings fast over a short stretch: the walk
// looks there closely, at steps growing fourfold from a shortest one.
constexpr double kNearSwing = 0.05;
constexpr int kSwingSearchSteps = 40;
// Keys a track's curves are given room for before they are made, at most.
constexpr size_t kMostForetoldKeys = size_t{1} << 16;
// Keys a span gets between the track's keys at most.
constexpr size_t kMostKeysBetween = 256;
// The step along a span (a share of it) over which the path's slope is
// taken.
constexpr double kSlopeStep = 1e-5;
// Arcs shorter than this (their angle's sine) have their slopes taken over
// that step, and so have turns this near the poles of the angle about y
// (the cosine of that angle).
constexpr double kSlowArc = 1e-4;
constexpr double kNearPole = 1e-3;

double Dot(const double a[4], const double b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// 3DS readers hold a track's quaternions in floats, in the file's axes, and
// decide in floats whether two are opposite: the path follows their
// arithmetic there. The scene's (x, y, z) is the file's (x, z, -y).
void ToFile(const double q[4], float out[4]) {
    out[0] = static_cast<float>(q[0]);
    out[1] = static_cast<float>(-q[2]);
    out[2] = static_cast<float>(q[1]);
    out[3] = static_cast<float>(q[3]);
}

float DotOfFloats(const float a[4], const float b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

double DotAsHeld(const double a[4], const double b[4]) {
    float fa[4], fb[4];
    ToFile(a, fa);
    ToFile(b, fb);
    return DotOfFloats(fa, fb);
}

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

double Length3(const double v[4]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Spherical interpolation without bringing b to a's side: quaternions of
// opposite sides make the long way round, as the keys say. Between a
// quaternion and its opposite there is no way: readers turn a quarter of
// the quaternions' circle (half a turn) towards the quaternion square to a
// that a's components in the file's axes pick (the file's x, y, z are the
// scene's x, -z, y). What does not change along the way is found once
// (ArcOf), for the many points a span is looked at.
KDuz3dsArc ArcOf(const double a[4], const double b[4]) {
    KDuz3dsArc arc;
    const double held = DotAsHeld(a, b);
    arc.opposite = !(1.0 + held > kEpsilon);
    if (arc.opposite) return arc;
    double l = Dot(a, b);
    // Between quaternions nearly opposite the way turns on the last bits of
    // their dot: readers' own.
    if (1.0 + l < kNearlyOpposite) l = held;
    if (std::fabs(l) > 1.0) l /= std::fabs(l);
    arc.om = std::acos(l);
    arc.sinom = std::sin(arc.om);
    return arc;
}

void SlerpOn(const KDuz3dsArc& arc, const double a[4], const double b[4], double t, double out[4]) {
    if (!arc.opposite) {
        double sp = 1.0 - t, sq = t;
        if (std::fabs(arc.sinom) > kEpsilon) {
            sp = std::sin((1.0 - t) * arc.om) / arc.sinom;
            sq = std::sin(t * arc.om) / arc.sinom;
        }
        for (int i = 0; i < 4; ++i) out[i] = sp * a[i] + sq * b[i];
        return;
    }
    const double square[4] = {a[2], -a[3], -a[0], a[1]};
    const double sp = std::sin((1.0 - t) * M_PI / 2.0);
    const double sq = std::sin(t * M_PI / 2.0);
    for (int i = 0; i < 4; ++i) out[i] = sp * a[i] + sq * square[i];
}

// A slerp's point and its rate as t moves, the arc's ends moving at da and
// db; none (false) where the arc is too short for its angle's rate to be
// found or has no way.
bool SlerpRate(const KDuz3dsArc& arc, const double a[4], const double b[4], const double da[4], const double db[4],
               double t, double dt, double out[4]) {
    // Nearly opposite ends take the arc from the dot's last bits.
    if (arc.opposite || 1.0 + Dot(a, b) < kNearlyOpposite) return false;
    if (std::fabs(arc.sinom) <= kEpsilon) {
        for (int i = 0; i < 4; ++i) out[i] = (b[i] - a[i]) * dt + (1.0 - t) * da[i] + t * db[i];
        return true;
    }
    const double along = Dot(da, b) + Dot(a, db);
    if (along != 0.0 && arc.sinom < kSlowArc) return false;
    const double dom = -along / arc.sinom;
    const double p = (1.0 - t) * arc.om, r = t * arc.om;
    const double dp = -dt * arc.om + (1.0 - t) * dom, dr = dt * arc.om + t * dom;
    const double sp = std::sin(p), cp = std::cos(p), sr = std::sin(r), cr = std::cos(r);
    const double cot = std::cos(arc.om) / arc.sinom;
    for (int i = 0; i < 4; ++i) {
        const double point = (sp * a[i] + sr * b[i]) / arc.sinom;
        out[i] = (cp * dp * a[i] + sp * da[i] + cr * dr * b[i] + sr * db[i]) / arc.sinom - point * cot * dom;
    }
    return true;
}

void EulerNear(const double q[4], const double near[3], double out[3]) {
    double euler[3];
    KDuz3dsTurnPath::EulerOf(q, euler);
    KgeEulerEquivalentChooseForOrder(out, euler, near, 0);
}

// Whether Euler angles moved further than a walk's step lets them.
bool MovesFar(const double from[3], const double to[3]) {
    double moved = 0.0;
    for (int i = 0; i < 3; ++i) moved = std::max(moved, std::fabs(to[i] - from[i]));
    return !(moved <= kWalkAngle);
}

// Whether the angle about y passed a pole (90 degrees, and every half turn
// on) between two walk points: the angles then took the other of a turn's
// two triples, which a path passes to only through the pole itself.
bool CrossesPole(const double from[3], const double to[3]) {
    return std::floor((from[1] - 90.0) / 180.0) != std::floor((to[1] - 90.0) / 180.0);
}

// Largest difference of the rotation parts of a turn (Euler XYZ degrees)
// and a quaternion's.
double TurnApartFromQuaternion(const double euler[3], const double q[4]) {
    double ma[16], mb[16];
    KgeEulerXYZToMatrix(ma, euler[0], euler[1], euler[2]);
    KgeQuaternionToMatrix(mb, q);
    double largest = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(ma[4 * r + c] - mb[4 * r + c]));
    return largest == largest ? largest : 2.0;
}

// How fast Euler angles `euler` of turn q move (degrees a unit of time)
// while q moves at dq, through the turn's matrix; none (false) near the
// poles of the angle about y, where the rates are not found well.
bool EulerRateAlong(const double q[4], const double dq[4], const double euler[3], double out[3]) {
    double m[16];
    KgeQuaternionToMatrix(m, q);
    const double cosine = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    if (!(cosine > kNearPole)) return false;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double dx = dq[0], dy = dq[1], dz = dq[2], dw = dq[3];
    const double norm = Dot(q, q);
    const double s = 2.0 / norm;
    const double ds = -2.0 * s * Dot(q, dq) / norm;
    const double dm0 = -ds * (y * y + z * z) - 2.0 * s * (y * dy + z * dz);
    const double dm1 = ds * (x * y + z * w) + s * (dx * y + x * dy + dz * w + z * dw);
    const double dm2 = ds * (x * z - y * w) + s * (dx * z + x * dz - dy * w - y * dw);
    const double dm6 = ds * (y * z + x * w) + s * (dy * z + y * dz + dx * w + x * dw);
    const double dm10 = -ds * (x * x + y * y) - 2.0 * s * (x * dx + y * dy);
    const double dcosine = (m[0] * dm0 + m[1] * dm1) / cosine;
    double rate[3];
    rate[0] = (m[10] * dm6 - m[6] * dm10) / (m[6] * m[6] + m[10] * m[10]);
    rate[1] = (-cosine * dm2 + m[2] * dcosine) / (m[2] * m[2] + cosine * cosine);
    rate[2] = (m[0] * dm1 - m[1] * dm0) / (cosine * cosine);
    // The angles chosen near those before may be the other triple of the
    // same turn, whose angle about y runs the other way (the turn's own
    // angle about y as EulerOf finds it).
    const double ownY = std::atan2(-m[2], cosine) * kKgeRadiansToDegrees;
    const bool other =
        std::fabs(std::remainder(euler[1] - ownY, 360.0)) > std::fabs(std::remainder(euler[1] + ownY - 180.0, 360.0));
    for (int i = 0; i < 3; ++i) {
        out[i] = rate[i] * kKgeRadiansToDegrees * (other && i == 1 ? -1.0 : 1.0);
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

// How fast Euler angles `euler` of turn q move (degrees a unit of time) for
// a body turning speed (a quaternion log a unit of time).
void EulerRate(const double q[4], const double euler[3], const double speed[4], double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    const double size = Length3(speed);
    if (!(size > 0.0) || !std::isfinite(size)) return;
    // The turn q exp(s speed) moves at q speed as s leaves 0.
    const double log[4] = {speed[0], speed[1], speed[2], 0.0};
    double dq[4];
    KgeQuaternionMultiply(dq, q, log);
    if (EulerRateAlong(q, dq, euler, out)) return;
    // A step over which the turn moves a millionth of a radian.
    const double h = 1e-6 / size;
    double angles[2][3];
    for (int side = 0; side < 2; ++side) {
        const double s = side == 0 ? h : -h;
        double step[4] = {speed[0] * s, speed[1] * s, speed[2] * s, 0.0}, moved[4];
        Exp(step);
        KgeQuaternionMultiply(moved, q, step);
        EulerNear(moved, euler, angles[side]);
    }
    for (int i = 0; i < 3; ++i) out[i] = (angles[0][i] - angles[1][i]) / (2.0 * h);
}

// The body turning speed (a quaternion log a frame) of Euler angles moving
// at `rate` degrees a frame.
void BodySpeed(const double euler[3], const double rate[3], double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    const double size = std::max({std::fabs(rate[0]), std::fabs(rate[1]), std::fabs(rate[2])});
    if (!(size > 0.0)) return;
    // A step over which the angles move a thousandth of a degree.
    const double h = 1e-3 / size;
    double q0[4], logs[2][4];
    KgeQuaternionFromEulerXYZ(q0, euler[0], euler[1], euler[2]);
    for (int side = 0; side < 2; ++side) {
        const double s = side == 0 ? h : -h;
        double q[4];
        KgeQuaternionFromEulerXYZ(q, euler[0] + s * rate[0], euler[1] + s * rate[1], euler[2] + s * rate[2]);
        if (Dot(q, q0) < 0.0)
            for (double& v : q) v = -v;
        LogBetween(q0, q, logs[side]);
    }
    for (int i = 0; i < 3; ++i) out[i] = (logs[0][i] - logs[1][i]) / (2.0 * h);
}

}  // namespace

void KDuz3dsTurnPath::EulerOf(const double q[4], double euler[3]) {
    double m[16];
    KgeQuaternionToMatrix(m, q);
    // The angle about y from both of its sine's and cosine's parts keeps
    // its precision near the poles, where an arcsine loses it.
    const double cosine = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    if (cosine > 1e-12 && std::isfinite(cosine)) {
        euler[0] = std::atan2(m[6], m[10]) * kKgeRadiansToDegrees;
        euler[1] = std::atan2(-m[2], cosine) * kKgeRadiansToDegrees;
        euler[2] = std::atan2(m[1], m[0]) * kKgeRadiansToDegrees;
        return;
    }
    KgeQuaternionToEulerXYZ(euler, q);
}

// The slerps a point of a span is made of (see SpanAt).
struct KDuz3dsTurnPath::Squad {
    double ab[4];   // between the keys
    double pq[4];   // between their control quaternions
    KDuz3dsArc arc;  // between the two
};

// The path's turn looked at along a span, with the slerps it is made of.
struct KDuz3dsTurnPath::Probe {
    double u = 0.0;
    double q[4] = {0.0, 0.0, 0.0, 1.0};
    Squad squad;
};

struct KDuz3dsTurnPath::Point {
    double u;
    double euler[3];
    double slope[3];   // degrees over the whole span
    double q[4];       // the path's turn there
};

void KDuz3dsTurnPath::Clear() {
    mKeys.clear();
    mArcs.clear();
    mPrepared = false;
}

void KDuz3dsTurnPath::Add(int64_t frame, const FtkRotKey& key, const KDuz3dsTcb& tcb) {
    Key added{};
    added.frame = frame;
    // An angle that is no number turns nothing (its quaternion is none).
    added.angle = std::isfinite(key.angle) ? key.angle : 0.0;
    added.tcb = tcb;
    // Each key turns from the one before: the quaternions accumulate as
    // readers accumulate them, in floats.
    float own[4];
    KDuz3dsTurns::HeldOwn(key, own);
    if (mKeys.empty())
        std::copy(own, own + 4, added.held);
    else
        KDuz3dsTurns::HeldProduct(own, mKeys.back().held, added.held);
    KDuz3dsTurns::SceneOf(added.held, added.q);
    mKeys.push_back(added);
    mPrepared = false;
}

bool KDuz3dsTurnPath::HalfTurnAfter(const FtkRotKey& key) const {
    if (mKeys.empty()) return false;
    float own[4], next[4];
    KDuz3dsTurns::HeldOwn(key, own);
    KDuz3dsTurns::HeldProduct(own, mKeys.back().held, next);
    return !(1.0 + DotOfFloats(mKeys.back().held, next) > kEpsilon);
}

void KDuz3dsTurnPath::Towards(const Key& from, const Key& other, double out[4]) const {
    if (other.angle > kWholeTurn) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return;
    }
    // Readers bring the other key to this one's side by the sign of their
    // dot in floats: for keys a quarter of the quaternions' circle apart (a
    // key of half a turn) the side, and the tangent, turn on its last bits.
    double q[4];
    std::copy(other.q, other.q + 4, q);
    if (DotOfFloats(other.held, from.held) < 0.0f)
        for (double& v : q) v = -v;
    LogBetween(from.q, q, out);
}

void KDuz3dsTurnPath::Controls(size_t index, const KDuz3dsTcb& tcb, double in[4], double out[4]) const {
    const Key& c = mKeys[index];
    std::copy(c.q, c.q + 4, in);
    std::copy(c.q, c.q + 4, out);
    if (index == 0 || index + 1 >= mKeys.size()) return;
    const Key& p = mKeys[index - 1];
    const Key& nx = mKeys[index + 1];
    double qp[4], qn[4];
    Towards(c, p, qp);
    Towards(c, nx, qn);
    const KDuz3dsTcb::Weights w =
        tcb.WeightsOver(static_cast<double>(c.frame - p.frame), static_cast<double>(nx.frame - c.frame));
    double qa[4], qb[4];
    for (int k = 0; k < 4; ++k) {
        qa[k] = -0.5 * (w.inAfter * qn[k] + (1.0 - w.inBefore) * qp[k]);
        qb[k] = -0.5 * ((1.0 - w.outAfter) * qn[k] + w.outBefore * qp[k]);
    }
    Exp(qa);
    Exp(qb);
    KgeQuaternionMultiply(in, c.q, qa);
    KgeQuaternionMultiply(out, c.q, qb);
}

void KDuz3dsTurnPath::Prepare() {
    mPrepared = true;
    for (size_t i = 0; i < mKeys.size(); ++i) Controls(i, mKeys[i].tcb, mKeys[i].in, mKeys[i].out);
    mArcs.resize(2 * (mKeys.empty() ? 0 : mKeys.size() - 1));
    for (size_t i = 0; i + 1 < mKeys.size(); ++i) {
        mArcs[2 * i] = ArcOf(mKeys[i].q, mKeys[i + 1].q);
        mArcs[2 * i + 1] = ArcOf(mKeys[i].out, mKeys[i + 1].in);
    }
}

void KDuz3dsTurnPath::SpanAt(size_t span, double u, double q[4], Squad* parts) const {
    // Squad: the slerp between the keys and the one between their control
    // quaternions, slerped between by 2u(1 - u).
    Squad own;
    Squad& squad = parts != nullptr ? *parts : own;
    InnerEnds(span, u, squad.ab, squad.pq);
    squad.arc = ArcOf(squad.ab, squad.pq);
    SlerpOn(squad.arc, squad.ab, squad.pq, 2.0 * u * (1.0 - u), q);
}

void KDuz3dsTurnPath::InnerEnds(size_t span, double u, double ab[4], double pq[4]) const {
    const Key& a = mKeys[span];
    const Key& b = mKeys[span + 1];
    SlerpOn(mArcs[2 * span], a.q, b.q, u, ab);
    SlerpOn(mArcs[2 * span + 1], a.out, b.in, u, pq);
}

double KDuz3dsTurnPath::InnerGap(size_t span, double u) const {
    double ab[4], pq[4];
    InnerEnds(span, u, ab, pq);
    const double gap = 1.0 + Dot(ab, pq);
    return gap == gap ? gap : 2.0;
}

bool KDuz3dsTurnPath::SwingOnSpan(size_t span, int steps, double& at) const {
    // The gap is smooth along the span: its least among the steps' ends
    // (and the span's), then narrowed down between the neighbours.
    int best = 0;
    double least = InnerGap(span, 0.0);
    for (int j = 1; j <= steps; ++j) {
        const double gap = InnerGap(span, static_cast<double>(j) / steps);
        if (gap < least) {
            least = gap;
            best = j;
        }
    }
    if (!(least < 2.0 * kNearSwing)) return false;
    double lo = static_cast<double>(std::max(best - 1, 0)) / steps;
    double hi = static_cast<double>(std::min(best + 1, steps)) / steps;
    const auto [left, right] = KDuz3dsGoldenSection(
        lo, hi, kSwingSearchSteps, [this, span](double u) { return InnerGap(span, u); },
        [](double gap) { return gap; });
    at = 0.5 * (lo + hi);
    return std::min(left, right) < kNearSwing;
}

bool KDuz3dsTurnPath::HalfTurnSpan(size_t span) const {
    return !(1.0 + DotOfFloats(mKeys[span].held, mKeys[span + 1].held) > kEpsilon);
}

bool KDuz3dsTurnPath::LongWaySpan(size_t span) const { return !(Dot(mKeys[span].q, mKeys[span + 1].q) > 0.0); }

bool KDuz3dsTurnPath::NearlyWholeSpan(size_t span) const {
    return HalfTurnSpan(span) || 1.0 + Dot(mKeys[span].q, mKeys[span + 1].q) < kNearlyOpposite;
}

void KDuz3dsTurnPath::At(double frame, double q[4]) {
    q[0] = q[1] = q[2] = 0.0;
    q[3] = 1.0;
    if (mKeys.empty()) return;
    if (!mPrepared) Prepare();
    if (mKeys.size() == 1 || !(frame > static_cast<double>(mKeys.front().frame))) {
        std::copy(mKeys.front().q, mKeys.front().q + 4, q);
        return;
    }
    if (frame >= static_cast<double>(mKeys.back().frame)) {
        std::copy(mKeys.back().q, mKeys.back().q + 4, q);
        return;
    }
    const auto later = std::upper_bound(mKeys.begin(), mKeys.end(), frame,
                                        [](double f, const Key& key) { return f < static_cast<double>(key.frame); });
    const size_t span = static_cast<size_t>(later - mKeys.begin()) - 1;
    const double from = static_cast<double>(mKeys[span].frame);
    const double to = static_cast<double>(mKeys[span + 1].frame);
    SpanAt(span, (frame - from) / (to - from), q);
}

void KDuz3dsTurnPath::EulerOnSpan(size_t span, double u, const double near[3], double out[3]) const {
    double q[4];
    SpanAt(span, u, q);
    EulerNear(q, near, out);
}

void KDuz3dsTurnPath::KeySlope(size_t span, bool end, const double euler[3], double out[3]) const {
    if (HalfTurnSpan(span)) {
        SlopeOnSpan(span, end ? 1.0 : 0.0, euler, out);
        return;
    }
    ControlSlope(span, end, end ? mKeys[span + 1].in : mKeys[span].out, euler, out);
}

void KDuz3dsTurnPath::ControlSlope(size_t span, bool end, const double control[4], const double euler[3],
                                   double out[3]) const {
    // A span's own turn moves at its log throughout; at its ends the
    // spline adds twice the log of the key's control quaternion (leaving the
    // key that begins the span, nearing the one that ends it).
    const Key& a = mKeys[span];
    const Key& b = mKeys[span + 1];
    double speed[4], log[4];
    LogBetween(a.q, b.q, speed);
    LogBetween(end ? b.q : a.q, control, log);
    const double side = end ? -2.0 : 2.0;
    for (int i = 0; i < 3; ++i) speed[i] += side * log[i];
    EulerRate(end ? b.q : a.q, euler, speed, out);
}

void KDuz3dsTurnPath::SlopeOnSpan(size_t span, double u, const double euler[3], double out[3]) const {
    const double h = kSlopeStep;
    double a[3], b[3];
    if (u - h >= 0.0 && u + h <= 1.0) {
        EulerOnSpan(span, u + h, euler, a);
        EulerOnSpan(span, u - h, euler, b);
        for (int i = 0; i < 3; ++i) out[i] = (a[i] - b[i]) / (2.0 * h);
        return;
    }
    // At an end, from the side within the span.
    const double s = u - h < 0.0 ? h : -h;
    EulerOnSpan(span, u + s, euler, a);
    EulerOnSpan(span, u + 2.0 * s, euler, b);
    for (int i = 0; i < 3; ++i) out[i] = (-3.0 * euler[i] + 4.0 * a[i] - b[i]) / (2.0 * s);
}

bool KDuz3dsTurnPath::SlopeAlongSpan(size_t span, double u, const Squad& squad, const double q[4],
                                     const double euler[3], double out[3]) const {
    // The squad's rate, slerp by slerp, then the angles' rates through the
    // turn's matrix.
    const Key& a = mKeys[span];
    const Key& b = mKeys[span + 1];
    const double still[4] = {0.0, 0.0, 0.0, 0.0};
    double dab[4], dpq[4], dq[4];
    return SlerpRate(mArcs[2 * span], a.q, b.q, still, still, u, 1.0, dab) &&
           SlerpRate(mArcs[2 * span + 1], a.out, b.in, still, still, u, 1.0, dpq) &&
           SlerpRate(squad.arc, squad.ab, squad.pq, dab, dpq, 2.0 * u * (1.0 - u), 2.0 - 4.0 * u, dq) &&
           EulerRateAlong(q, dq, euler, out);
}

double KDuz3dsTurnPath::StrayOnPiece(size_t span, const Point& a, const Point& b, double u, const double* at) const {
    const double width = b.u - a.u;
    const double t = (u - a.u) / width, t2 = t * t, t3 = t2 * t;
    const double ha = 2.0 * t3 - 3.0 * t2 + 1.0, hb = -2.0 * t3 + 3.0 * t2;
    const double sa = (t3 - 2.0 * t2 + t) * width, sb = (t3 - t2) * width;
    double cubic[3];
    for (int i = 0; i < 3; ++i) cubic[i] = ha * a.euler[i] + hb * b.euler[i] + sa * a.slope[i] + sb * b.slope[i];
    double q[4];
    if (at == nullptr) SpanAt(span, u, q);
    return TurnApartFromQuaternion(cubic, at != nullptr ? at : q);
}

void KDuz3dsTurnPath::WalkTo(size_t span, double u, std::vector<Point>& walk, const double* at) const {
    // Near the poles of the angle about y the angles move far for a small
    // turn: a step is halved until they move little, so that the nearest
    // equivalent angles are the path's own; so is a step whose angle about
    // y passed a pole, which a turn passing near the pole takes for the
    // other triple. Both halves are walked again: the angles may swing in
    // either. A span that turns the long way (past half a turn) keeps to
    // the nearest triple at its steps, and a half turn's walk to its first
    // half's: the angles its end reaches decide how the key of a whole turn
    // after it is written again, as files hold it.
    const Point from = walk.back();
    Point to;
    to.u = u;
    if (at != nullptr)
        std::copy(at, at + 4, to.q);
    else
        SpanAt(span, u, to.q);
    EulerNear(to.q, from.euler, to.euler);
    const bool moves = MovesFar(from.euler, to.euler) || (CrossesPole(from.euler, to.euler) && !LongWaySpan(span));
    if (moves && u - from.u > kShortestWalkStep && walk.size() < kMostWalkPoints) {
        WalkTo(span, 0.5 * (from.u + u), walk);
        if (!HalfTurnSpan(span)) {
            WalkTo(span, u, walk, to.q);
            return;
        }
        EulerNear(to.q, walk.back().euler, to.euler);
    }
    walk.push_back(to);
}

void KDuz3dsTurnPath::WalkAround(size_t span, double swing, double before, std::vector<Point>& walk) const {
    // Points closing in on the swing from the walk's last, each a quarter as
    // far from it as the one before, then leaving it towards `before` the
    // same way: from the nearest, each four times as far.
    for (double d = 0.25 * (swing - walk.back().u); d > kShortestWalkStep; d *= 0.25) WalkTo(span, swing - d, walk);
    WalkTo(span, swing, walk);
    const double farthest = 0.25 * (before - swing);
    double d = farthest;
    while (0.25 * d > kShortestWalkStep) d *= 0.25;
    for (; d > kShortestWalkStep && d <= farthest; d *= 4.0) WalkTo(span, swing + d, walk);
}

double KDuz3dsTurnPath::OffWholeFrames(size_t span, double from, double to) const {
    // Keys between the track's keys stand off whole frames, where 3DS keys
    // stand: a writer tells the two apart.
    const double first = static_cast<double>(mKeys[span].frame);
    const double length = static_cast<double>(mKeys[span + 1].frame) - first;
    const double width = to - from;
    for (const double at : {0.5, 0.5625, 0.4375, 0.6, 0.4, 0.6875}) {
        const double u = from + at * width;
        const double frame = first + u * length;
        if (std::fabs(frame - std::nearbyint(frame)) > 1e-6) return u;
    }
    return from + 0.5 * width;
}

void KDuz3dsTurnPath::Refine(size_t span, const Point& a, const Point& b, const std::vector<Point>& walk, int depth,
                             std::vector<Point>& out, bool whole) const {
    // A piece that may not be halved is kept whatever it strays.
    if (depth <= 0 || out.size() >= kMostKeysBetween) return;
    // Looked at each point of the walk between (their turns known), then
    // half way; a whole span a quarter and three quarters of the way too. A
    // part of a span strays the most near its middle: a cubic through its
    // ends with the path's slopes there strays as the fourth derivative of
    // the angles over it, which a piece halved holds nearly even.
    bool strays = false;
    for (const Point& point : walk)
        if (point.u > a.u && point.u < b.u && StrayOnPiece(span, a, b, point.u, point.q) > kCurveTolerance) {
            strays = true;
            break;
        }
    Probe middle;
    middle.u = OffWholeFrames(span, a.u, b.u);
    SpanAt(span, middle.u, middle.q, &middle.squad);
    strays = strays || StrayOnPiece(span, a, b, middle.u, middle.q) > kCurveTolerance;
    for (const double at : {0.25, 0.75}) {
        if (strays || !whole) break;
        const double u = a.u + at * (b.u - a.u);
        strays = StrayOnPiece(span, a, b, u) > kCurveTolerance;
    }
    if (!strays) return;
    Point key;
    key.u = middle.u;
    std::copy(middle.q, middle.q + 4, key.q);
    // The angles continuous with the walk's nearest point.
    const auto nearest = std::min_element(walk.begin(), walk.end(), [&key](const Point& x, const Point& y) {
        return std::fabs(x.u - key.u) < std::fabs(y.u - key.u);
    });
    EulerNear(key.q, nearest->euler, key.euler);
    if (!SlopeAlongSpan(span, key.u, middle.squad, key.q, key.euler, key.slope))
        SlopeOnSpan(span, key.u, key.euler, key.slope);
    Refine(span, a, key, walk, depth - 1, out, false);
    out.push_back(key);
    Refine(span, key, b, walk, depth - 1, out, false);
}

std::vector<KDuz3dsCurveKey> KDuz3dsTurnPath::CurveKeys() {
    std::vector<KDuz3dsCurveKey> out;
    const size_t n = mKeys.size();
    if (n == 0) return out;
    if (!mPrepared) Prepare();
    // Room for the keys a span's turn foretells (some four a step of it),
    // made once: grown key by key, a track's keys are copied again and
    // again into pages touched for the first time. A track of very many
    // keys grows as it goes, so as not to hold room it may not need.
    size_t foretold = n;
    for (size_t k = 0; k + 1 < n && foretold < kMostForetoldKeys; ++k) {
        const double turn = 2.0 * std::acos(std::clamp(std::fabs(Dot(mKeys[k].q, mKeys[k + 1].q)), 0.0, 1.0));
        if (turn > 0.5 * kPieceTurn) foretold += 4 * static_cast<size_t>(std::min(std::ceil(turn / kPieceTurn), 4.0));
    }
    out.reserve(std::max(n, std::min(foretold, kMostForetoldKeys)));
    double euler[3];
    EulerOf(mKeys.front().q, euler);
    double left[3] = {0.0, 0.0, 0.0};
    bool haveLeft = false;
    std::vector<Point> walk, between;
    for (size_t k = 0; k < n; ++k) {
        KDuz3dsCurveKey key;
        key.frame = static_cast<double>(mKeys[k].frame);
        std::copy(euler, euler + 3, key.value);
        if (k + 1 == n) {
            std::copy(left, left + 3, key.left);
            std::copy(left, left + 3, key.right);
            out.push_back(key);
            break;
        }
        const double span = static_cast<double>(mKeys[k + 1].frame - mKeys[k].frame);
        Point start;
        start.u = 0.0;
        std::copy(euler, euler + 3, start.euler);
        std::copy(mKeys[k].q, mKeys[k].q + 4, start.q);
        KeySlope(k, false, euler, start.slope);
        for (int i = 0; i < 3; ++i) {
            key.right[i] = start.slope[i] / span;
            key.left[i] = haveLeft ? left[i] : key.right[i];
        }
        out.push_back(key);

        // The span walked in steps that each turn little (the spline's swing
        // past its keys counted too): the angles the path's own all along.
        const Key& a = mKeys[k];
        const Key& b = mKeys[k + 1];
        const bool half = HalfTurnSpan(k);
        const double turn = half ? M_PI : 2.0 * std::acos(std::clamp(Dot(a.q, b.q), -1.0, 1.0));
        double swingOut[4], swingIn[4];
        LogBetween(a.q, a.out, swingOut);
        LogBetween(b.q, b.in, swingIn);
        const double reach = turn + 2.0 * (Length3(swingOut) + Length3(swingIn));
        const int steps = reach == reach ? std::clamp(static_cast<int>(std::ceil(reach / kPieceTurn)), 1, kMostPieces)
                                         : kMostPieces;
        walk.assign(1, start);
        double swing = 0.0;
        const bool swings = !half && SwingOnSpan(k, steps, swing);
        for (int j = 1; j <= steps; ++j) {
            const double u = static_cast<double>(j) / steps;
            if (swings && swing > walk.back().u && swing < u) WalkAround(k, swing, u, walk);
            WalkTo(k, u, walk);
        }
        Point& end = walk.back();
        KeySlope(k, true, end.euler, end.slope);
        // Keys between where the span's cubic strays, halving it.
        between.clear();
        int depth = kMostHalvings;
        for (int s = 1; s < steps; s *= 2) ++depth;
        Refine(k, start, end, walk, depth, between, true);
        for (const Point& point : between) {
            KDuz3dsCurveKey made;
            made.frame = key.frame + point.u * span;
            for (int i = 0; i < 3; ++i) {
                made.value[i] = point.euler[i];
                made.left[i] = made.right[i] = point.slope[i] / span;
            }
            out.push_back(made);
        }
        if (!half) {
            std::copy(end.euler, end.euler + 3, euler);
            for (int i = 0; i < 3; ++i) left[i] = end.slope[i] / span;
            haveLeft = true;
            continue;
        }
        // The half turn is held from a moment before the key, as close as
        // the path's speed there allows, to the key's own frame.
        double speed = 0.0;
        for (int i = 0; i < 3; ++i) speed = std::max(speed, std::fabs(end.slope[i]) / span * M_PI / 180.0);
        const double lastPiece = (1.0 - (between.empty() ? 0.0 : between.back().u)) * span;
        double moment = 0.5 * lastPiece;
        if (speed > 0.0) moment = std::min(moment, std::max(0.5 * kCurveTolerance / speed, 1e-6));
        if (std::fabs(moment - std::nearbyint(moment)) <= 1e-6) moment *= 0.75;
        KDuz3dsCurveKey held;
        held.frame = static_cast<double>(b.frame) - moment;
        held.hold = true;
        for (int i = 0; i < 3; ++i) {
            held.value[i] = end.euler[i];
            held.left[i] = end.slope[i] / span;
        }
        out.push_back(held);
        EulerNear(b.q, end.euler, euler);
        haveLeft = false;
    }
    return out;
}

KDuz3dsTcb KDuz3dsTurnPath::TcbFor(size_t index, const double euler[3], const double left[3], const double right[3],
                                   double plainSlack) {
    if (index == 0 || index + 1 >= mKeys.size()) return KDuz3dsTcb();
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(euler[i]) || !std::isfinite(left[i]) || !std::isfinite(right[i])) return KDuz3dsTcb();
    if (!mPrepared) Prepare();
    // Beside a span of (nearly) a whole turn the path turns on the last bits
    // of its quaternions: values found there are the floats' own, none.
    if (NearlyWholeSpan(index - 1) || NearlyWholeSpan(index)) return KDuz3dsTcb();
    const Key& p = mKeys[index - 1];
    const Key& c = mKeys[index];
    const Key& nx = mKeys[index + 1];
    const double before = static_cast<double>(c.frame - p.frame);
    const double after = static_cast<double>(nx.frame - c.frame);
    // A span's own turn moves at its log throughout; the key's tangents add
    // to it twice the logs of its control quaternions, which are the chords'
    // weighted sums (see Prepare).
    double speedBefore[3], speedAfter[3];
    BodySpeed(euler, left, speedBefore);
    BodySpeed(euler, right, speedAfter);
    double spanBefore[4], spanAfter[4], qp[4], qn[4];
    LogBetween(p.q, c.q, spanBefore);
    LogBetween(c.q, nx.q, spanAfter);
    Towards(c, p, qp);
    Towards(c, nx, qn);
    double chordBefore[3], chordAfter[3], in[3], out[3];
    for (int i = 0; i < 3; ++i) {
        chordBefore[i] = -qp[i];
        chordAfter[i] = qn[i];
        in[i] = speedBefore[i] * before - spanBefore[i] - qp[i];
        out[i] = speedAfter[i] * after - spanAfter[i] + qn[i];
    }
    // Values whose slopes the read's curves hold to the bit, as a read made
    // them (the slopes of a span at its key, a second each, in floats), are
    // those the slopes were made from.
    const auto held = [](double slope, double span) { return static_cast<float>(slope / span * 30.0 + 0.0); };
    const std::function<bool(const KDuz3dsTcb&)> alike = [&](const KDuz3dsTcb& tcb) {
        double controlIn[4], controlOut[4], slopeIn[3], slopeOut[3];
        Controls(index, tcb, controlIn, controlOut);
        ControlSlope(index - 1, true, controlIn, euler, slopeIn);
        ControlSlope(index, false, controlOut, euler, slopeOut);
        for (int i = 0; i < 3; ++i)
            if (held(slopeIn[i], before) != held(left[i] * before, before) ||
                held(slopeOut[i], after) != held(right[i] * after, after))
                return false;
        return true;
    };
    // The plainest values first: a track keyed without tension, continuity
    // or bias (most are) is found again at the cost of one try, where they
    // give the slopes as nearly as the keys' own rounding lets them, or the
    // body's turning as nearly: near the poles of the angle about y the
    // angles' slopes swing far for the last bits of a turn (the key's own,
    // as written, against the read's).
    {
        const double slack = std::max(kSlopeSlack, plainSlack);
        double controlIn[4], controlOut[4], slopeIn[3], slopeOut[3];
        Controls(index, KDuz3dsTcb(), controlIn, controlOut);
        ControlSlope(index - 1, true, controlIn, euler, slopeIn);
        ControlSlope(index, false, controlOut, euler, slopeOut);
        double miss = 0.0;
        for (int i = 0; i < 3; ++i)
            miss = std::max({miss, std::fabs(slopeIn[i] - left[i] * before), std::fabs(slopeOut[i] - right[i] * after)});
        if (miss <= slack) return KDuz3dsTcb();
        double logIn[4], logOut[4];
        LogBetween(c.q, controlIn, logIn);
        LogBetween(c.q, controlOut, logOut);
        double turning = 0.0;
        for (int i = 0; i < 3; ++i)
            turning = std::max({turning, std::fabs(spanBefore[i] - 2.0 * logIn[i] - speedBefore[i] * before),
                                std::fabs(spanAfter[i] + 2.0 * logOut[i] - speedAfter[i] * after)});
        // A log is half the angle it turns.
        if (2.0 * turning <= slack * M_PI / 180.0) return KDuz3dsTcb();
    }
    // The values found from the tangents are brought nearer those the slopes
    // came from in the slopes' own terms (a few Gauss-Newton steps on the
    // slopes as the read makes them, each against its own size, as floats
    // round): near the poles of the angles the tangents found from the
    // slopes stray far more than the slopes do.
    double sizes[6];
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        sizes[i] = std::fabs(left[i]) * before;
        sizes[3 + i] = std::fabs(right[i]) * after;
    }
    for (const double size : sizes) largest = std::max(largest, size);
    for (double& size : sizes) size = 1.0 / (size + 1e-6 * largest + 1e-300);
    const auto misses = [&](const double at[3], double miss[6]) {
        const KDuz3dsTcb tcb{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
        double controlIn[4], controlOut[4], slopeIn[3], slopeOut[3];
        Controls(index, tcb, controlIn, controlOut);
        ControlSlope(index - 1, true, controlIn, euler, slopeIn);
        ControlSlope(index, false, controlOut, euler, slopeOut);
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            miss[i] = (slopeIn[i] - left[i] * before) * sizes[i];
            miss[3 + i] = (slopeOut[i] - right[i] * after) * sizes[3 + i];
            sum += miss[i] * miss[i] + miss[3 + i] * miss[3 + i];
        }
        return sum;
    };
    const std::function<void(double[3])> refine = [&](double at[3]) {
        double miss[6];
        double now = misses(at, miss);
        for (int step = 0; step < kRefineSteps && now > 0.0 && std::isfinite(now); ++step) {
            double columns[3][6];
            for (int k = 0; k < 3; ++k) {
                double moved[3] = {at[0], at[1], at[2]};
                moved[k] += at[k] > 0.0 ? -kRefineDelta : kRefineDelta;
                const double width = static_cast<double>(static_cast<float>(moved[k])) - static_cast<float>(at[k]);
                double there[6];
                misses(moved, there);
                for (int r = 0; r < 6; ++r) columns[k][r] = width != 0.0 ? (there[r] - miss[r]) / width : 0.0;
            }
            double normal[3][4];
            for (int a = 0; a < 3; ++a) {
                normal[a][3] = 0.0;
                for (int b = 0; b < 3; ++b) {
                    normal[a][b] = 0.0;
                    for (int r = 0; r < 6; ++r) normal[a][b] += columns[a][r] * columns[b][r];
                }
                for (int r = 0; r < 6; ++r) normal[a][3] -= columns[a][r] * miss[r];
            }
            const double trace = normal[0][0] + normal[1][1] + normal[2][2];
            if (!(trace > 0.0) || !std::isfinite(trace)) return;
            for (int a = 0; a < 3; ++a) normal[a][a] += 1e-9 * trace;
            // Gaussian elimination with the largest pivot.
            for (int col = 0; col < 3; ++col) {
                int pivot = col;
                for (int r = col + 1; r < 3; ++r)
                    if (std::fabs(normal[r][col]) > std::fabs(normal[pivot][col])) pivot = r;
                std::swap(normal[col], normal[pivot]);
                if (!(std::fabs(normal[col][col]) > 0.0)) return;
                for (int r = col + 1; r < 3; ++r) {
                    const double f = normal[r][col] / normal[col][col];
                    for (int k = col; k < 4; ++k) normal[r][k] -= f * normal[col][k];
                }
            }
            double delta[3];
            for (int r = 2; r >= 0; --r) {
                double v = normal[r][3];
                for (int k = r + 1; k < 3; ++k) v -= normal[r][k] * delta[k];
                delta[r] = v / normal[r][r];
            }
            double tried[3], there[6];
            for (int k = 0; k < 3; ++k) tried[k] = std::clamp(at[k] + delta[k], -1.0, 1.0);
            const double then = misses(tried, there);
            if (!(then < now)) return;
            std::copy(tried, tried + 3, at);
            std::copy(there, there + 6, miss);
            now = then;
        }
    };
    return KDuz3dsTcb::Fit(3, chordBefore, chordAfter, in, out, before, after, kTangentSlack, false, &alike, &refine);
}

}  // namespace duzsdk
