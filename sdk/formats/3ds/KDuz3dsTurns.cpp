#include "sdk/formats/3ds/KDuz3dsTurns.h"

#include <algorithm>
#include <cmath>

#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveFilterUnroll.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

namespace duzsdk {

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

void KDuz3dsTurns::Unroll(KFCurve* curves[3]) {
    KFCurveFilterUnroll unroll;
    unroll.SetQualityThreshold(0.25);
    unroll.SetTestPath(true);
    unroll.Apply(curves, 3);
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

void KDuz3dsTurns::UnrollStep(double reference[3], const float raw[3], float out[3]) {
    const double triple[3] = {raw[0], raw[1], raw[2]};
    double chosen[3];
    KgeEulerEquivalentChooseForOrder(chosen, triple, reference, 0);
    for (int a = 0; a < 3; ++a) out[a] = static_cast<float>(chosen[a]);
    if (KFCurveFilterUnrollPathQuality(reference, chosen) >= 0.25)
        for (int a = 0; a < 3; ++a) reference[a] = chosen[a];
}

}  // namespace duzsdk
