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
    mAccumulated[0] = mAccumulated[1] = mAccumulated[2] = 0.0;
    mAccumulated[3] = 1.0;
}

void KDuz3dsTurns::Next(const FtkRotKey& key, double euler[3]) {
    const double axisIn[3] = {key.x, key.z, -key.y};
    double axis[3];
    KgeVector3Normalize(axis, axisIn);
    // A zero axis (common in identity keys) turns nothing.
    double q[4] = {0.0, 0.0, 0.0, 1.0};
    const double a = -static_cast<double>(key.angle);
    if ((axis[0] != 0.0 || axis[1] != 0.0 || axis[2] != 0.0) && std::isfinite(a)) {
        const double sine = std::sin(a / 2.0);
        q[0] = axis[0] * sine;
        q[1] = axis[1] * sine;
        q[2] = axis[2] * sine;
        q[3] = std::cos(a / 2.0);
    }
    KgeQuaternionMultiply(mAccumulated, q, mAccumulated);
    const double length = std::sqrt(mAccumulated[0] * mAccumulated[0] + mAccumulated[1] * mAccumulated[1] +
                                    mAccumulated[2] * mAccumulated[2] + mAccumulated[3] * mAccumulated[3]);
    if (length > 0.0 && std::isfinite(length)) {
        for (double& c : mAccumulated) c /= length;
    } else {
        Restart();
    }
    KgeQuaternionToEulerXYZ(euler, mAccumulated);
}

FtkRotKey KDuz3dsTurns::Toward(const double euler[3], const double* before) {
    double target[4], relative[4];
    SettleQuaternion(euler, target);
    const double inverse[4] = {-mAccumulated[0], -mAccumulated[1], -mAccumulated[2], mAccumulated[3]};
    KgeQuaternionMultiply(relative, target, inverse);
    // Of the two ways round to the turn, the one through the turn halfway
    // between the angles: a reader turns a key's way, as far as it says.
    bool longWay = false;
    if (before != nullptr) {
        double halfway[4], shortHalf[4], longHalf[4];
        KgeQuaternionFromEulerXYZ(halfway, (before[0] + euler[0]) / 2.0, (before[1] + euler[1]) / 2.0,
                                  (before[2] + euler[2]) / 2.0);
        const double length = std::sqrt(relative[0] * relative[0] + relative[1] * relative[1] + relative[2] * relative[2]);
        const double shortAngle = 2.0 * std::atan2(length, std::fabs(relative[3]));
        if (length > 0.0 && std::isfinite(length)) {
            // The unit axis of the short way, and each way's half turn.
            const double sign = relative[3] < 0.0 ? -1.0 : 1.0;
            const double axis[3] = {sign * relative[0] / length, sign * relative[1] / length, sign * relative[2] / length};
            const auto half = [&](double angle, double out[4]) {
                const double q[4] = {axis[0] * std::sin(angle / 4.0), axis[1] * std::sin(angle / 4.0),
                                     axis[2] * std::sin(angle / 4.0), std::cos(angle / 4.0)};
                KgeQuaternionMultiply(out, q, mAccumulated);
            };
            half(shortAngle, shortHalf);
            half(shortAngle - 2.0 * M_PI, longHalf);
            const auto dot = [&halfway](const double* q) {
                return std::fabs(q[0] * halfway[0] + q[1] * halfway[1] + q[2] * halfway[2] + q[3] * halfway[3]);
            };
            longWay = dot(longHalf) > dot(shortHalf);
        }
    }
    // The short way has w of at least 0, the long way below.
    if ((relative[3] < 0.0) != longWay)
        for (double& c : relative) c = -c;
    const double length = std::sqrt(relative[0] * relative[0] + relative[1] * relative[1] + relative[2] * relative[2]);
    FtkRotKey key{0.0f, -1.0f, 0.0f, 0.0f};
    if (length > 0.0 && std::isfinite(length)) {
        const double angle = -2.0 * std::atan2(length, relative[3]);
        key.angle = static_cast<float>(angle);
        // Half a turn is written past half a turn, as files hold it (pi as
        // a float): whether a key turns short of or past it decides which
        // side readers bring the key to when they shape its neighbours'
        // tangents, and a settled turn lies on either by chance.
        if (std::fabs(std::fabs(angle) - M_PI) < kHalfTurnNoise) key.angle = std::copysign(static_cast<float>(M_PI), key.angle);
        key.x = static_cast<float>(relative[0] / length);
        key.y = static_cast<float>(-relative[2] / length);
        key.z = static_cast<float>(relative[1] / length);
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
    double q[4];
    SettleQuaternion(in, q);
    KgeQuaternionToEulerXYZ(out, q);
}

void KDuz3dsTurns::SettleQuaternion(const double in[3], double q[4]) {
    KgeQuaternionFromEulerXYZ(q, in[0], in[1], in[2]);
    // One of the two quaternions of the turn: its largest component positive.
    int major = 0;
    for (int k = 1; k < 4; ++k)
        if (std::fabs(q[k]) > std::fabs(q[major])) major = k;
    const double sign = q[major] < 0.0 ? -1.0 : 1.0;
    // The angles are floats: their rounding grows with their size (angles
    // made continuous over many turns grow large), and the grid with it.
    // Below 512 degrees, whichever of its equivalents a reader holds, the
    // grid is 2^-20 (some 5e-5 degrees); past it, eight float steps of the
    // largest angle, in radians (as quaternion components move).
    double largest = 0.0;
    for (int k = 0; k < 3; ++k)
        if (std::isfinite(in[k])) largest = std::max(largest, std::fabs(in[k]));
    double step = std::ldexp(1.0, -20);
    if (largest >= 512.0) step = std::max(step, std::ldexp(8.0 * M_PI / 180.0, std::ilogb(largest) - 23));
    double length = 0.0;
    for (int k = 0; k < 4; ++k) {
        q[k] = std::nearbyint(sign * q[k] / step) * step;
        length += q[k] * q[k];
    }
    length = std::sqrt(length);
    if (!(length > 0.0) || !std::isfinite(length)) {
        KgeQuaternionFromEulerXYZ(q, in[0], in[1], in[2]);
        return;
    }
    for (int k = 0; k < 4; ++k) q[k] /= length;
}

}  // namespace duzsdk
