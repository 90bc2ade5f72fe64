#include "sdk/formats/3ds/KDuz3dsMeshMatrix.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/KgeMath.h"

namespace duzsdk {

namespace {

double Determinant3(const double* a, const double* b, const double* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Axes at right angles but for the rounding of a float's 24 bits.
constexpr double kSquareTolerance = 1e-6;
// The volume of the axes, against the product of their lengths, below
// which they lie in one plane.
constexpr double kFlatVolume = 1e-6;
// Shorter axes are none (as the pivots a matrix inverse gives up on).
constexpr double kShortestAxis = 1e-12;

}  // namespace

bool KDuz3dsMeshMatrixTakenAsIdentity(const double matrix[16]) {
    double lengths = 1.0;
    for (int r = 0; r < 3; ++r) {
        const double* row = matrix + 4 * r;
        const double length = std::sqrt(Dot3(row, row));
        if (!(length > kShortestAxis) || !std::isfinite(length)) return true;
        lengths *= length;
    }
    const double det = Determinant3(matrix, matrix + 4, matrix + 8);
    return !(std::fabs(det) >= kFlatVolume * lengths);
}

bool KDuz3dsMeshMatrixInverse(double out[16], const double matrix[16]) {
    std::fill(out, out + 16, 0.0);
    out[0] = out[5] = out[10] = out[15] = 1.0;
    if (KDuz3dsMeshMatrixTakenAsIdentity(matrix)) return false;
    if (!KgeMatrixInverseAffine(out, matrix)) KgeMatrixInverseOrthogonal(out, matrix);
    out[3] = out[7] = out[11] = 0.0;
    out[15] = 1.0;
    return true;
}

bool KDuz3dsMeshMatrixTurnAndScale(const float matrix[12], double lengths[3], double turn[9], bool& sheared) {
    sheared = false;
    for (int r = 0; r < 3; ++r) {
        double row[3];
        for (int c = 0; c < 3; ++c) row[c] = matrix[r * 3 + c];
        lengths[r] = std::sqrt(Dot3(row, row));
        if (!(lengths[r] > kShortestAxis) || !std::isfinite(lengths[r])) return false;
        for (int c = 0; c < 3; ++c) turn[r * 3 + c] = row[c] / lengths[r];
    }
    const double det = Determinant3(turn, turn + 3, turn + 6);
    if (!(std::fabs(det) >= kFlatVolume)) return false;
    if (det < 0.0) {
        // A mirror: the first axis carries the sign as a negative scale.
        lengths[0] = -lengths[0];
        for (int c = 0; c < 3; ++c) turn[c] = -turn[c];
    }
    double* x = turn;
    double* y = turn + 3;
    double* z = turn + 6;
    sheared = std::fabs(Dot3(x, y)) > kSquareTolerance || std::fabs(Dot3(x, z)) > kSquareTolerance ||
              std::fabs(Dot3(y, z)) > kSquareTolerance;
    if (!sheared) return true;
    // The first axis kept, the second brought square to it in their plane,
    // the third square to both (the matrix turns right-handed here).
    const double along = Dot3(x, y);
    for (int c = 0; c < 3; ++c) y[c] -= along * x[c];
    const double length = std::sqrt(Dot3(y, y));
    for (int c = 0; c < 3; ++c) y[c] /= length;
    z[0] = x[1] * y[2] - x[2] * y[1];
    z[1] = x[2] * y[0] - x[0] * y[2];
    z[2] = x[0] * y[1] - x[1] * y[0];
    return true;
}

}  // namespace duzsdk
