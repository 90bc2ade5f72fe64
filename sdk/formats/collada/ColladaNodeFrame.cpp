/*
 * Frame geometry for Collada nodes. It builds rotations from an axis and an angle in degrees. It
 * also gives the fixed turns and the look and up axes that give cameras and lights their frame,
 * and rebuilds such a frame from a document matrix. It splits a matrix into a rotation and what is
 * left. ColladaStackCheck is fed each element of a node's transform stack in order through Add,
 * AddPivot and AddMatrix. Fits is then asked whether the whole stack has the order and pivot pairs
 * of our node transform.
 */
#include "sdk/formats/collada/ColladaNodeFrame.h"

#include <cmath>

#include "sdk/base/KgeQuaternion.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"

namespace duzsdk {

const char* const kColladaPostRotationInverseSids[3] = {"postRotationInverseX", "postRotationInverseY",
                                                         "postRotationInverseZ"};

const char* const kColladaAttributeTurnSids[3] = {"attributeTurnX", "attributeTurnY", "attributeTurnZ"};

const char* const kColladaAuthoringTool = "DUZ COLLADA exporter";
const char* const kColladaOwnProfile = "DUZ";
const char* const kColladaParentTurnInverseSid = "parentTurnInverse";

// The angle is in degrees: half of it is turned into radians, and dividing the sine by the axis
// length normalizes the axis. For axis (0, 0, 2) and 90, half is 0.785 rad and s is 0.354, giving
// the quaternion (0, 0, 0.707, 0.707). A zero or non-finite axis, or a non-finite angle, gives the
// identity.
KgeMatrix ColladaAxisRotation(double x, double y, double z, double angle) {
    KgeMatrix matrix;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(angle)) return matrix;
    const double half = angle * 0.5 * 0.017453292519943295;
    const double s = std::sin(half) / length;
    matrix.SetQuaternionKeepTS(KgeQuaternion(x * s, y * s, z * s, std::cos(half)));
    return matrix;
}

// A camera turns by -90 about Y, and a light of type 1 or 2 by -90 about X. Any other light, and
// any other attribute, gets the identity.
KgeMatrix ColladaAttributeFrameTurn(KDuzObject* attribute) {
    switch (KDuzNode::GetAttributeTypeOf(attribute)) {
        case KDuzNodeAttribute::eCamera: return KgeMatrix::FromEulerXYZ(0.0, -90.0, 0.0);
        case KDuzNodeAttribute::eLight: {
            const int type = static_cast<KDuzLight*>(attribute)->GetLightType();
            if (type == 1 || type == 2) return KgeMatrix::FromEulerXYZ(-90.0, 0.0, 0.0);
            return KgeMatrix();
        }
        default: return KgeMatrix();
    }
}

// Undoes the turn of the parent's attribute for its children; no parent, no turn.
KgeMatrix ColladaChildFrameFix(KDuzNode* parent) {
    if (parent == nullptr) return KgeMatrix();
    return ColladaAttributeFrameTurn(parent->GetNodeAttribute()).InverseOrthogonal();
}

KgeMatrix ColladaMirroredTurn(const KgeMatrix& turn, const duzVectorTemplate3<double>& scaling) {
    // A turn between axes (what our attributes have) mirrored on both
    // sides: the axis it takes a mirrored one to is mirrored too.
    KgeMatrix mirrored = turn;
    // Element (r, c) changes sign when exactly one of the scalings on axes r and c is negative.
    // For scaling (-1, 1, 1), row 0 and column 0 flip except (0, 0), which both flip.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if ((scaling[r] < 0.0) != (scaling[c] < 0.0)) mirrored.SetElement(r, c, -turn.GetElement(r, c));
    return mirrored;
}

// Both vectors are zero for any attribute that is not a camera or a light.
void ColladaAttributeAxes(KDuzObject* attribute, KgeTVector& look, KgeTVector& up) {
    look = KgeTVector();
    up = KgeTVector();
    switch (KDuzNode::GetAttributeTypeOf(attribute)) {
        case KDuzNodeAttribute::eCamera:
            look = KgeTVector(1.0, 0.0, 0.0, 0.0);
            up = KgeTVector(0.0, 1.0, 0.0, 0.0);
            break;
        case KDuzNodeAttribute::eLight:
            look = KgeTVector(0.0, -1.0, 0.0, 0.0);
            up = KgeTVector(1.0, 0.0, 0.0, 0.0);
            break;
        default: break;
    }
}

namespace {

// A direction taken by the matrix (its translation left out).
KgeTVector Along(const KgeMatrix& m, const KgeTVector& v) {
    // The row vector times the upper-left 3x3, whose rows lie four values apart in Data().
    const double* d = m.Data();
    return KgeTVector(v[0] * d[0] + v[1] * d[4] + v[2] * d[8], v[0] * d[1] + v[1] * d[5] + v[2] * d[9],
                      v[0] * d[2] + v[1] * d[6] + v[2] * d[10], 0.0);
}

double Dot3(const KgeTVector& a, const KgeTVector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

KgeTVector Cross3(const KgeTVector& a, const KgeTVector& b) {
    return KgeTVector(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0);
}

}  // namespace

// The turn takes our look and up back into the document's axes, and the document matrix maps them
// on. The mapped look is normalized, and the mapped up loses its part along the look and is
// normalized. The frame then maps the look, the up and their cross product onto the new
// orthonormal axes, with the document's translation. It is false when either mapped vector is zero
// or not finite, or the up lies along the look.
bool ColladaAttributeView(const KgeMatrix& document, const KgeMatrix& turn, const KgeTVector& look,
                          const KgeTVector& up, KgeMatrix& frame, bool& upSquared) {
    // Our look and up in the document's axes, and where the document takes them.
    const KgeMatrix back = turn.InverseOrthogonal();
    const KgeTVector a = Along(back, look);
    const KgeTVector b = Along(back, up);
    const KgeTVector c = Cross3(a, b);
    KgeTVector x = Along(document, a);
    KgeTVector y = Along(document, b);
    const double xLength = std::sqrt(Dot3(x, x));
    const double yLength = std::sqrt(Dot3(y, y));
    if (!(xLength > 0.0) || !std::isfinite(xLength) || !(yLength > 0.0) || !std::isfinite(yLength)) return false;
    for (int k = 0; k < 3; ++k) x[k] /= xLength;
    const double along = Dot3(y, x);
    for (int k = 0; k < 3; ++k) y[k] -= along * x[k];
    const double squareLength = std::sqrt(Dot3(y, y));
    // The up's part across the look must be more than 1e-9 of its length.
    if (!(squareLength > 1e-9 * yLength)) return false;
    for (int k = 0; k < 3; ++k) y[k] /= squareLength;
    // upSquared tells the caller that more than 1e-6 of the up's length lay along the look and was
    // removed.
    upSquared = std::fabs(along) > 1e-6 * yLength;
    const KgeTVector z = Cross3(x, y);
    // Row i is where axis i goes: a to x, b to y, a x b to x x y.
    frame.SetIdentity();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) frame.SetElement(r, k, a[r] * x[k] + b[r] * y[k] + c[r] * z[k]);
    const KgeTVector t = document.GetTranslation();
    frame.SetTranslationKeepRS(t);
    return true;
}

namespace {

// The eigenvectors (columns of v) of a symmetric 3x3 matrix, by Jacobi
// rotations; a is left diagonal, its eigenvalues on the diagonal.
void SymmetricEigen(double a[3][3], double v[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) v[r][c] = r == c ? 1.0 : 0.0;
    // At most 50 sweeps. They stop once the off-diagonal sum is at most 1e-15 of the diagonal sum;
    // a NaN stops them too.
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        const double scale = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
        if (!(off > 1e-15 * scale)) return;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0) continue;
                // The smaller root of the rotation's tangent, so each rotation is at most 45
                // degrees and zeroes a[p][q].
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double sn = t * c;
                // The rotation is applied to a's columns, then to its rows, and gathered into v's
                // columns.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - sn * akq;
                    a[k][q] = sn * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - sn * aqk;
                    a[q][k] = sn * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - sn * vkq;
                    v[k][q] = sn * vkp + c * vkq;
                }
            }
        }
    }
}

double Determinant(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

// False for a non-finite element, or when the smallest scaling is zero or below 1e-12 of the
// largest, as for a flat or singular matrix. Otherwise turn is the rotation Q with a positive
// determinant, and held is what remains of the matrix once Q is taken out.
bool ColladaSplitShear(const KgeMatrix& matrix, KgeMatrix& turn, KgeMatrix& held) {
    // Points are rows: p' = p A, with A = Q S R (Q first). A^T A = R^T S^2 R:
    // its eigenvectors are R's rows, and A R^T = Q S has square columns.
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = matrix.GetElement(r, c);
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix.Data()[i])) return false;
    double b[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) b[r][c] = a[0][r] * a[0][c] + a[1][r] * a[1][c] + a[2][r] * a[2][c];
    double v[3][3];
    SymmetricEigen(b, v);
    // Flipping the third eigenvector makes V a rotation without changing the split.
    if (Determinant(v) < 0.0)
        for (int k = 0; k < 3; ++k) v[k][2] = -v[k][2];
    // A V = Q S: its columns' lengths are the scaling, their directions Q's.
    double q[3][3];
    double s[3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) q[r][c] = a[r][0] * v[0][c] + a[r][1] * v[1][c] + a[r][2] * v[2][c];
        s[c] = std::sqrt(q[0][c] * q[0][c] + q[1][c] * q[1][c] + q[2][c] * q[2][c]);
    }
    const double largest = std::fmax(s[0], std::fmax(s[1], s[2]));
    if (!(largest > 0.0) || !(std::fmin(s[0], std::fmin(s[1], s[2])) > 1e-12 * largest)) return false;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) q[r][c] /= s[c];
    // A mirror is a negative scaling, not a turn.
    if (Determinant(q) < 0.0)
        for (int r = 0; r < 3; ++r) q[r][0] = -q[r][0];
    turn.SetIdentity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) turn.SetElement(r, c, q[r][c]);
    // held = Q^T A: Q^T applied first, then A.
    KgeMatrix back;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) back.SetElement(r, c, q[c][r]);
    held = matrix.MultiplyAffine(back);
    return true;
}

// Slots must come in nondecreasing order, and only the four rotation slots may repeat. For
// kRotate, bits 0 to 2 mark each axis and bit 3 a rotation about any axis. A second rotation on
// one axis, or any rotation beside an any-axis one, does not fit.
void ColladaStackCheck::Add(Slot slot, int axis) {
    ++mCount;
    const bool repeatable = slot == kPre || slot == kRotate || slot == kPost || slot == kPostInverse;
    if (slot < mLast || (slot == mLast && !repeatable)) mFits = false;
    mLast = slot;
    switch (slot) {
        case kRotate:
            // Each axis once, or one rotation about any axis.
            if (axis < 0 ? mRotateCount > 0 : (mRotateAxes & (1 << axis)) != 0 || (mRotateAxes & 8) != 0)
                mFits = false;
            mRotateAxes |= axis < 0 ? 8 : 1 << axis;
            ++mRotateCount;
            break;
        case kPre:
        case kPost: {
            int& last = slot == kPre ? mPreLastAxis : mPostLastAxis;
            // Axes of a pre or post rotation must fall: Z then X fits, but Y after X does not. An
            // any-axis rotation fits only while last is still 3 and sets it to -1, so nothing may
            // follow it.
            if (axis < 0 ? last != 3 : axis >= last) mFits = false;
            last = axis < 0 ? -1 : axis;
            if (slot == kPost) mPost = true;
            break;
        }
        case kPostInverse: mPostInverse = true; break;
        default: break;
    }
}

void ColladaStackCheck::AddPivot(Slot slot, const KgeTVector& value) {
    Add(slot, -1);
    // Index 0 is the rotation pivot, 1 its inverse, 2 the scaling pivot, and 3 any other slot;
    // Fits pairs 0 with 1 and 2 with 3.
    const int index = slot == kRotationPivot ? 0 : slot == kRotationPivotInverse ? 1 : slot == kScalingPivot ? 2 : 3;
    mPivots[index] = value;
    mHasPivot[index] = true;
}

// A matrix replaces the whole stack, so Fits takes it only as the single element.
void ColladaStackCheck::AddMatrix() {
    ++mCount;
    mMatrix = true;
}

bool ColladaStackCheck::Fits() const {
    if (mMatrix) return mCount == 1;
    if (!mFits || (mPost && mPostInverse)) return false;
    // Each pivot must be undone by its inverse, as our transform does.
    for (int pair = 0; pair < 4; pair += 2) {
        if (!mHasPivot[pair] && !mHasPivot[pair + 1]) continue;
        if (mHasPivot[pair] != mHasPivot[pair + 1]) return false;
        for (int c = 0; c < 3; ++c) {
            const double p = mPivots[pair][c];
            // A pivot and its inverse must sum to zero within 1e-6 of the pivot, or 1e-6 when it
            // is below 1. A pivot of 5 with an inverse of -5.000001 differs by 1e-6, under 5e-6,
            // and fits.
            if (std::fabs(p + mPivots[pair + 1][c]) > 1e-6 * std::fmax(1.0, std::fabs(p))) return false;
        }
    }
    return true;
}

}  // namespace duzsdk
