/*
 * Implements KgeTVector's arithmetic and geometry, mostly by handing its four-double array to the
 * KgeMath helpers, which allow the output pointer to equal an input. Each binary operator copies
 * this vector and applies the matching compound operator, so every formula is written once.
 * Division by zero follows IEEE rules and gives infinities or NaN.
 */
#include "sdk/base/KgeTVector.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/KgeMath.h"

namespace duzsdk {

KgeTVector::KgeTVector(const double* xyzw) { CopyFrom(xyzw); }

void KgeTVector::SetXYZW(double x, double y, double z, double w) {
    mData[0] = x;
    mData[1] = y;
    mData[2] = z;
    mData[3] = w;
}

void KgeTVector::CopyFrom(const double* xyzw) { std::copy(xyzw, xyzw + 4, mData); }

// An out-of-range index reads as 0, while ElementRef clamps: GetElement(4) is 0, but ElementRef(4)
// is w.
double KgeTVector::GetElement(int i) const { return (i >= 0 && i < 4) ? mData[i] : 0.0; }

void KgeTVector::SetElement(int i, double value) {
    if (i >= 0 && i < 4) {
        mData[i] = value;
    }
}

// Copies, then reuses +=, so w is summed too: (1, 2, 3, 1) + (1, 0, 0, 1) = (2, 2, 3, 2).
KgeTVector KgeTVector::operator+(const KgeTVector& other) const {
    KgeTVector r(*this);
    return r += other;
}

KgeTVector KgeTVector::operator-(const KgeTVector& other) const {
    KgeTVector r(*this);
    return r -= other;
}

KgeTVector KgeTVector::operator-() const {
    return KgeTVector(-mData[0], -mData[1], -mData[2], -mData[3]);
}

KgeTVector KgeTVector::operator*(double s) const {
    KgeTVector r(*this);
    return r *= s;
}

KgeTVector KgeTVector::operator/(double s) const {
    KgeTVector r(*this);
    return r /= s;
}

KgeTVector& KgeTVector::operator+=(const KgeTVector& other) {
    // KgeVector4Add allows out to be an input, so the sum is written in place.
    KgeVector4Add(mData, mData, other.mData);
    return *this;
}

KgeTVector& KgeTVector::operator-=(const KgeTVector& other) {
    for (int i = 0; i < 4; ++i) {
        mData[i] -= other.mData[i];
    }
    return *this;
}

KgeTVector& KgeTVector::operator*=(double s) {
    KgeVector4Scale(mData, mData, s);
    return *this;
}

// All four components are divided, w included.
KgeTVector& KgeTVector::operator/=(double s) {
    for (double& v : mData) {
        v /= s;
    }
    return *this;
}

double KgeTVector::DotProduct(const KgeTVector& other) const {
    // w is left out, so points with w 1 dot as 3D vectors: (1, 2, 3, 1) with itself gives 14.
    return mData[0] * other.mData[0] + mData[1] * other.mData[1] + mData[2] * other.mData[2];
}

// Over x, y, z only: (3, 4, 0, 7) has length 5.
double KgeTVector::Length() const { return std::sqrt(DotProduct(*this)); }

KgeTVector KgeTVector::CrossProduct(const KgeTVector& other) const {
    const double* a = mData;
    const double* b = other.mData;
    // Right-handed product with w set to 0: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1, 0).
    return KgeTVector(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0], 0.0);
}

KgeTVector& KgeTVector::Normalize() {
    KgeVector3Normalize(mData, mData);
    return *this;
}

bool KgeTVector::IsEqual(const KgeTVector& other) const {
    // KgeVector3Compare with a nonzero tolerance returns 1 when any of x, y, z differs by more
    // than 1e-6, so only 0 means equal.
    return KgeVector3Compare(mData, other.mData, 1e-6) == 0;
}

}  // namespace duzsdk
