#include "sdk/formats/dxf/DxfPlacement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sdk/base/KgeMath.h"

namespace duzsdk {

namespace {

// An extrusion this close to +z to begin with needs no axes of its own.
constexpr double kArbitraryAxisBound = 1.0 / 64.0;
// How far a matrix may stray from a rotation and a scale (relative to its
// largest axis) and still be written as a reference: rounding, not shear.
constexpr double kAxisTolerance = 1e-9;
// An extrusion this close to +z is written as none.
constexpr double kUpTolerance = 1e-12;
// An angle (degrees) found from an extrusion that is 0 but for rounding, and
// a coordinate's share of the largest that is 0 but for rounding.
constexpr double kSettledAngle = 1e-9;
constexpr double kSettledShare = 1e-12;

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Normalize(double v[3]) {
    const double length = std::sqrt(Dot(v, v));
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= length;
    return true;
}

// A point on the file's axes (x, y, z) on the SDK's (x, z, -y).
void ToSdk(const double dxf[3], double sdk[3]) {
    const double y = dxf[1];
    sdk[0] = dxf[0];
    sdk[1] = dxf[2];
    sdk[2] = -y;
}

// A point on the SDK's axes on the file's: (x, y, z) as (x, -z, y).
void ToDxf(const double sdk[3], double dxf[3]) {
    const double y = sdk[1];
    dxf[0] = sdk[0];
    dxf[1] = -sdk[2];
    dxf[2] = y;
}

}  // namespace

bool DxfPlacement::Extruded() const {
    double n[3] = {extrusion[0], extrusion[1], extrusion[2]};
    if (!Normalize(n)) return false;
    return !(n[0] == 0.0 && n[1] == 0.0 && n[2] == 1.0);
}

void DxfPlacement::ObjectAxes(const double extrusion[3], double ax[3], double ay[3], double az[3]) {
    double n[3] = {extrusion[0], extrusion[1], extrusion[2]};
    if (!Normalize(n)) {
        n[0] = n[1] = 0.0;
        n[2] = 1.0;
    }
    static const double kWorldY[3] = {0.0, 1.0, 0.0};
    static const double kWorldZ[3] = {0.0, 0.0, 1.0};
    KgeVector3Cross(ax, std::abs(n[0]) < kArbitraryAxisBound && std::abs(n[1]) < kArbitraryAxisBound ? kWorldY : kWorldZ, n);
    Normalize(ax);
    KgeVector3Cross(ay, n, ax);
    Normalize(ay);
    std::copy(n, n + 3, az);
}

DxfPlacement::NodeTransform DxfPlacement::ToNodeTransform() const {
    NodeTransform out;
    const double* s = scale;
    const double angle = rotation * std::numbers::pi / 180.0;
    // Most references are not turned: their sine and cosine are known.
    const bool turned = rotation != 0.0 || std::signbit(rotation);
    const double c = turned ? std::cos(angle) : 1.0;
    const double sn = turned ? std::sin(angle) : 0.0;
    out.scaled = s[0] != 1.0 || s[1] != 1.0 || s[2] != 1.0;
    out.scaling = duzVectorTemplate3<double>(s[0], s[2], s[1]);
    // Block points are relative to the base point: the insertion point takes
    // the scaled and rotated base point off.
    const double bx = base[0] * s[0];
    const double by = base[1] * s[1];
    const double bz = base[2] * s[2];
    if (!Extruded()) {
        const double t[3] = {insertion[0] - (bx * c - by * sn), insertion[1] - (bx * sn + by * c), insertion[2] - bz};
        out.rotated = rotation != 0.0;
        out.rotation = duzVectorTemplate3<double>(0.0, rotation, 0.0);
        out.translated = t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0;
        out.translation = duzVectorTemplate3<double>(t[0], t[2], -t[1]);
        return out;
    }
    // The block's axes in the world: the object axes turned by the rotation.
    double ax[3], ay[3], az[3];
    ObjectAxes(extrusion, ax, ay, az);
    double column[3][3];
    for (int k = 0; k < 3; ++k) {
        column[0][k] = c * ax[k] + sn * ay[k];
        column[1][k] = -sn * ax[k] + c * ay[k];
        column[2][k] = az[k];
    }
    double t[3];
    for (int k = 0; k < 3; ++k) {
        t[k] = insertion[0] * ax[k] + insertion[1] * ay[k] + insertion[2] * az[k] -
               (bx * column[0][k] + by * column[1][k] + bz * column[2][k]);
    }
    // The same rotation on the SDK's axes, as the rows of a matrix: the
    // images of its x, y and z axes (the file's x, z and -y).
    KgeMatrix turn;
    double* m = turn.Data();
    ToSdk(column[0], m);
    ToSdk(column[2], m + 4);
    double minusY[3];
    ToSdk(column[1], minusY);
    for (int k = 0; k < 3; ++k) m[8 + k] = -minusY[k];
    KgeTVector euler = turn.GetEulerXYZ();
    // The axes leave rounding in what should be 0: an angle of a few 1e-15
    // degrees, a coordinate of 1e-14 beside one of 1. Kept, it would move
    // at each read and write, where a node's 0 stays as it is.
    for (int k = 0; k < 3; ++k) {
        if (std::abs(euler[k]) < kSettledAngle) euler[k] = 0.0;
    }
    const double reach = std::max({std::abs(t[0]), std::abs(t[1]), std::abs(t[2])});
    for (double& v : t) {
        if (std::abs(v) < kSettledShare * reach) v = 0.0;
    }
    out.rotated = euler[0] != 0.0 || euler[1] != 0.0 || euler[2] != 0.0;
    out.rotation = duzVectorTemplate3<double>(euler[0], euler[1], euler[2]);
    double sdk[3];
    ToSdk(t, sdk);
    out.translated = sdk[0] != 0.0 || sdk[1] != 0.0 || sdk[2] != 0.0;
    out.translation = duzVectorTemplate3<double>(sdk[0], sdk[1], sdk[2]);
    return out;
}

bool DxfPlacement::FromSdkMatrix(const KgeMatrix& matrix) {
    const double* g = matrix.Data();
    for (int i = 0; i < 15; ++i)
        if (!std::isfinite(g[i])) return false;
    // The images of the file's axes: its x is the SDK's x, its y the SDK's
    // -z, its z the SDK's y.
    double column[3][3];
    ToDxf(g, column[0]);
    ToDxf(g + 8, column[1]);
    for (double& v : column[1]) v = -v;
    ToDxf(g + 4, column[2]);
    double t[3];
    ToDxf(g + 12, t);
    double length[3];
    for (int i = 0; i < 3; ++i) {
        length[i] = std::sqrt(Dot(column[i], column[i]));
        if (!(length[i] > 0.0) || !std::isfinite(length[i])) return false;
    }
    const double largest = std::max({length[0], length[1], length[2]});
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (std::abs(Dot(column[i], column[j])) > kAxisTolerance * length[i] * length[j]) return false;
        }
    }
    double cross[3];
    KgeVector3Cross(cross, column[1], column[2]);
    const bool mirrored = Dot(column[0], cross) < 0.0;
    scale[0] = mirrored ? -length[0] : length[0];
    scale[1] = length[1];
    scale[2] = length[2];
    double axis[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) axis[i][k] = column[i][k] / scale[i];
    std::copy(axis[2], axis[2] + 3, extrusion);
    if (std::abs(extrusion[0]) <= kUpTolerance && std::abs(extrusion[1]) <= kUpTolerance &&
        std::abs(extrusion[2] - 1.0) <= kUpTolerance) {
        extrusion[0] = extrusion[1] = 0.0;
        extrusion[2] = 1.0;
    }
    double ax[3], ay[3], az[3];
    ObjectAxes(extrusion, ax, ay, az);
    const double angle = std::atan2(Dot(axis[0], ay), Dot(axis[0], ax));
    rotation = angle * 180.0 / std::numbers::pi;
    const double c = std::cos(angle);
    const double sn = std::sin(angle);
    // What a reader rebuilds must be the matrix: anything else is a shear.
    for (int k = 0; k < 3; ++k) {
        const double rebuilt[3] = {scale[0] * (c * ax[k] + sn * ay[k]), scale[1] * (-sn * ax[k] + c * ay[k]),
                                   scale[2] * az[k]};
        for (int i = 0; i < 3; ++i) {
            if (std::abs(rebuilt[i] - column[i][k]) > kAxisTolerance * largest) return false;
        }
    }
    insertion[0] = Dot(t, ax);
    insertion[1] = Dot(t, ay);
    insertion[2] = Dot(t, az);
    std::fill(base, base + 3, 0.0);
    return true;
}

}  // namespace duzsdk
