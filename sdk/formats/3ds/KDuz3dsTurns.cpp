#include "sdk/formats/3ds/KDuz3dsTurns.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

namespace duzsdk {

namespace {

// How near a turn between settled keys comes to half a turn by the
// settling alone.
constexpr double kHalfTurnNoise = 1e-5;

}  // namespace

void KDuz3dsTurns::Restart() {
    mHeld[0] = mHeld[1] = mHeld[2] = 0.0f;
    mHeld[3] = 1.0f;
}

void KDuz3dsTurns::HeldOwn(const FtkRotKey& key, float out[4]) {
    const float axis[3] = {key.x, key.y, key.z};
    // The axis's squared length summed in floats, its root taken in doubles,
    // as readers take it: a root in floats moves the turn's last bits.
    const float squared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    const double length = std::sqrt(static_cast<double>(squared));
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    // A zero axis (common in identity keys), or an angle that is no number,
    // turns nothing.
    if (!(length >= 1e-8) || !std::isfinite(length) || !std::isfinite(key.angle)) return;
    const double half = -0.5 * key.angle;
    const double s = std::sin(half) / length;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(s) * axis[i];
    out[3] = static_cast<float>(std::cos(half));
}

void KDuz3dsTurns::HeldProduct(const float a[4], const float b[4], float out[4]) {
    // Readers' order of the terms, each in floats.
    const float c0 = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float c1 = a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2];
    const float c2 = a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0];
    const float c3 = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = c0;
    out[1] = c1;
    out[2] = c2;
    out[3] = c3;
}

void KDuz3dsTurns::SceneOf(const float held[4], double q[4]) {
    q[0] = held[0];
    q[1] = held[2];
    q[2] = -static_cast<double>(held[1]);
    q[3] = held[3];
}

void KDuz3dsTurns::Accumulated(double q[4]) const { SceneOf(mHeld, q); }

void KDuz3dsTurns::Next(const FtkRotKey& key, double euler[3]) {
    float own[4], next[4];
    HeldOwn(key, own);
    HeldProduct(own, mHeld, next);
    std::copy(next, next + 4, mHeld);
    double q[4];
    SceneOf(mHeld, q);
    KgeQuaternionToEulerXYZ(euler, q);
}

bool KDuz3dsTurns::IsHalfTurn(const FtkRotKey& key) {
    return std::fabs(std::fabs(static_cast<double>(key.angle)) - M_PI) < kHalfTurnNoise + kHalfTurnStep;
}

void KDuz3dsTurns::HalfTurnAxis(double axis[3]) {
    // A key of half a turn written as pi turns the reader a little off the
    // settled turn, and a read settles it a step or so elsewhere: the axis
    // found from there would move by as much. On a grid coarser than that
    // it stays: a large component (x first, then y, z, among those within a
    // sixteenth of the largest) made 1, the others on a grid of 2^-17 of
    // it (readers take an axis of any length).
    double most = 0.0;
    for (int k = 0; k < 3; ++k) most = std::max(most, std::fabs(axis[k]));
    if (!(most > 0.0) || !std::isfinite(most)) return;
    int major = 0;
    while (major < 2 && !(std::fabs(axis[major]) >= most - 1.0 / 16.0)) ++major;
    const double scale = 1.0 / std::fabs(axis[major]);
    const double step = std::ldexp(1.0, -17);
    for (int k = 0; k < 3; ++k)
        axis[k] = k == major ? std::copysign(1.0, axis[k]) : std::nearbyint(axis[k] * scale / step) * step;
}

FtkRotKey KDuz3dsTurns::Toward(const double euler[3], const double* before, bool otherWay, int halfSide,
                               const Along* along) {
    double target[4], relative[4], held[4];
    SettleQuaternion(euler, target, mLargest);
    SceneOf(mHeld, held);
    const double size = held[0] * held[0] + held[1] * held[1] + held[2] * held[2] + held[3] * held[3];
    const double scale = size > 0.0 && std::isfinite(size) ? 1.0 / size : 1.0;
    const double inverse[4] = {-held[0] * scale, -held[1] * scale, -held[2] * scale, held[3] * scale};
    KgeQuaternionMultiply(relative, target, inverse);
    // Of the two ways round to the turn, the one through the turn the span
    // passes on its way: a reader turns a key's way, as far as it says.
    bool longWay = false;
    if (before != nullptr || along != nullptr) {
        double passes[4], shortWay[4], longWayTurn[4];
        double at = 0.5;
        if (along != nullptr) {
            KgeQuaternionFromEulerXYZ(passes, along->euler[0], along->euler[1], along->euler[2]);
            if (along->at > 0.0 && along->at < 1.0) at = along->at;
        } else {
            KgeQuaternionFromEulerXYZ(passes, (before[0] + euler[0]) / 2.0, (before[1] + euler[1]) / 2.0,
                                      (before[2] + euler[2]) / 2.0);
        }
        const double length = std::sqrt(relative[0] * relative[0] + relative[1] * relative[1] + relative[2] * relative[2]);
        const double shortAngle = 2.0 * std::atan2(length, std::fabs(relative[3]));
        if (length > 0.0 && std::isfinite(length)) {
            // The unit axis of the short way, and each way's turn as far along.
            const double sign = relative[3] < 0.0 ? -1.0 : 1.0;
            const double axis[3] = {sign * relative[0] / length, sign * relative[1] / length, sign * relative[2] / length};
            const auto part = [&](double angle, double out[4]) {
                const double half = angle * at / 2.0;
                const double q[4] = {axis[0] * std::sin(half), axis[1] * std::sin(half), axis[2] * std::sin(half),
                                     std::cos(half)};
                KgeQuaternionMultiply(out, q, held);
            };
            part(shortAngle, shortWay);
            part(shortAngle - 2.0 * M_PI, longWayTurn);
            const auto dot = [&passes](const double* q) {
                return std::fabs(q[0] * passes[0] + q[1] * passes[1] + q[2] * passes[2] + q[3] * passes[3]);
            };
            longWay = dot(longWayTurn) > dot(shortWay);
        }
    }
    if (otherWay) longWay = !longWay;
    // The short way has w of at least 0, the long way below.
    if ((relative[3] < 0.0) != longWay)
        for (double& c : relative) c = -c;
    const double length = std::sqrt(relative[0] * relative[0] + relative[1] * relative[1] + relative[2] * relative[2]);
    FtkRotKey key{0.0f, -1.0f, 0.0f, 0.0f};
    if (length > 0.0 && std::isfinite(length)) {
        const double angle = -2.0 * std::atan2(length, relative[3]);
        key.angle = static_cast<float>(angle);
        // Half a turn is written as files hold it (pi as a float), or a
        // step past or short of it where the keys beside need the side:
        // whether a key turns short of or past half a turn decides which
        // side readers bring the key to when they shape its neighbours'
        // tangents, and at pi itself their floats' last bits decide. A turn
        // read a step off half a turn keeps its step.
        const double off = std::fabs(angle) - M_PI;
        bool half = false;
        if (std::fabs(off) < kHalfTurnNoise + kHalfTurnStep) {
            const double step = halfSide != 0 ? halfSide * kHalfTurnStep : std::round(off / kHalfTurnStep) * kHalfTurnStep;
            if (halfSide != 0 || std::fabs(off - step) < kHalfTurnNoise) {
                key.angle = std::copysign(static_cast<float>(M_PI + step), key.angle);
                half = true;
            }
        }
        double axis[3] = {relative[0] / length, -relative[2] / length, relative[1] / length};
        if (half) HalfTurnAxis(axis);
        // Zeros as +0 (their sign follows the roundings of the turns).
        key.x = static_cast<float>(axis[0]) + 0.0f;
        key.y = static_cast<float>(axis[1]) + 0.0f;
        key.z = static_cast<float>(axis[2]) + 0.0f;
    }
    double taken[3];
    Next(key, taken);
    return key;
}

FtkRotKey KDuz3dsTurns::WholeTurnKey(int which) {
    // 2 pi in a float, and 6.2832 as files hold it.
    const float angle = which < 3 ? static_cast<float>(2.0 * M_PI) : 6.2832f;
    const int axis = which % 3;
    return FtkRotKey{angle, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, axis == 0 ? 1.0f : 0.0f};
}

void KDuz3dsTurns::Take(const FtkRotKey& key) {
    double taken[3];
    Next(key, taken);
}

void KDuz3dsTurns::Settle(const double in[3], double out[3]) {
    // The turn a first key written for it gives readers: a half turn is
    // written as pi about an axis on a grid of its own (see Toward).
    KDuz3dsTurns first;
    first.Toward(in, nullptr);
    double q[4];
    first.Accumulated(q);
    KgeQuaternionToEulerXYZ(out, q);
}

double KDuz3dsTurns::SettleStep(double largest) {
    // The angles are floats: their rounding grows with their size (angles
    // made continuous over many turns grow large), and the grid with it.
    // Below 512 degrees, whichever of its equivalents a reader holds, the
    // grid is 2^-20 (some 5e-5 degrees); past it, eight float steps of the
    // largest angle, in radians (as quaternion components move).
    const double step = std::ldexp(1.0, -20);
    if (!(largest >= 512.0) || !std::isfinite(largest)) return step;
    return std::max(step, std::ldexp(8.0 * M_PI / 180.0, std::ilogb(largest) - 23));
}

void KDuz3dsTurns::SettleQuaternion(const double in[3], double q[4], double largest) {
    KgeQuaternionFromEulerXYZ(q, in[0], in[1], in[2]);
    // Three components on the grid, the fourth making the quaternion a
    // unit: rounding all four and making them a unit again moves each by up
    // to half a step, so that a turn read back could round to a neighbour.
    // The fourth is a large one, w first, then x, y, z, among those within
    // a sixteenth of the largest: the reader's rounding does not change
    // which, where taking the largest would between two nearly alike (a
    // quarter turn about an axis has two). Its sign is made positive, of
    // the two quaternions of the turn.
    double most = 0.0;
    for (int k = 0; k < 4; ++k) most = std::max(most, std::fabs(q[k]));
    int major = 3;
    for (const int k : {3, 0, 1, 2}) {
        if (std::fabs(q[k]) >= most - 1.0 / 16.0) {
            major = k;
            break;
        }
    }
    const double sign = q[major] < 0.0 ? -1.0 : 1.0;
    if (!std::isfinite(largest)) largest = 0.0;
    for (int k = 0; k < 3; ++k)
        if (std::isfinite(in[k])) largest = std::max(largest, std::fabs(in[k]));
    const double step = SettleStep(largest);
    double rest = 1.0;
    for (int k = 0; k < 4; ++k) {
        if (k == major) continue;
        // Zero as +0: the sign of a zero follows the input's roundings.
        q[k] = std::nearbyint(sign * q[k] / step) * step + 0.0;
        rest -= q[k] * q[k];
    }
    if (!(rest > 0.0) || !std::isfinite(rest)) {
        KgeQuaternionFromEulerXYZ(q, in[0], in[1], in[2]);
        return;
    }
    q[major] = std::sqrt(rest);
}

}  // namespace duzsdk
