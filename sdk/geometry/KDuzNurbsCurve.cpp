/*
 * Keeps a knot array whose length follows from the curve's type, order and control-point count,
 * and makes its objects through the manager. KnotCount gives that length: for order 4 and 6 points
 * it is 10 when open, 11 when closed and 13 when periodic. InitControlPoints reads mOrder through
 * GetKnotCount, so the order must be set before it is called, as Copy does. Reset empties the
 * knots and sets the order to -1.
 */
#include "sdk/geometry/KDuzNurbsCurve.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzNurbsCurve_internal");

}  // namespace

KPlugTypeInfo* KDuzNurbsCurve_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzNurbsCurve_internal::GetStaticTypeNumber() const { return kTypeNumber; }

KDuzNurbsCurve::KDuzNurbsCurve(KDuzSdkManager* manager, const char* name) : KDuzGeometry(manager, name) {}

KDuzNurbsCurve::~KDuzNurbsCurve() = default;

KDuzNurbsCurve* KDuzNurbsCurve::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzNurbsCurve*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzNurbsCurve::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzNurbsCurve(manager, name); });
}

KClassId KDuzNurbsCurve::ClassId() { return KDuzClassIdOf(eDuzClassNurbsCurve); }

KClassId KDuzNurbsCurve::GetClassId() const { return ClassId(); }

void KDuzNurbsCurve::PostCreate() {
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzNurbsCurve_internal(this));
    KDuzGeometry::PostCreate();
}

void KDuzNurbsCurve::DestroyContents(bool recursive, bool dependents) {
    Reset();
    KDuzGeometry::DestroyContents(recursive, dependents);
}

KDuzObject* KDuzNurbsCurve::Clone(int mode) {
    if (mode != 2) return nullptr;
    KDuzNurbsCurve* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->Copy(*this);
    return copy;
}

long long KDuzNurbsCurve::KnotCount(int type, long long order, long long count) {
    // The arithmetic is in long long so that large orders or counts do not overflow before
    // GetKnotCount checks the range.
    return type == eNurbsCurvePeriodic ? count + 2 * order - 1 : type == eNurbsCurveClosed ? order + count + 1 : order + count;
}

int KDuzNurbsCurve::GetKnotCount() const {
    const long long knots = KnotCount(mType, mOrder, GetControlPointsCount());
    // Outside int range the count is -1; this also covers an open curve after Reset (order -1)
    // with no points, where the count is 0 - 1 = -1.
    return knots < INT_MIN || knots > INT_MAX ? -1 : static_cast<int>(knots);
}

bool KDuzNurbsCurve::InitControlPoints(int count, int type) {
    // mType is stored before anything can fail, so it keeps the new value even when the call
    // returns false.
    mType = type;
    bool ok = count >= 0 && KDuzGeometryBase::InitControlPoints(count);
    const int knots = ok ? GetKnotCount() : -1;
    ok = ok && knots >= 0 && KDuzNurbSizeArray(mKnots, knots);
    // On any failure there are no knots and no control points, and eParameterOutOfRange is
    // recorded.
    if (!ok) {
        mKnots.Clear();
        KDuzGeometryBase::InitControlPoints(0);
        GetError().SetLastError(eParameterOutOfRange);
    }
    return ok;
}

// A curve is rational when any weight (the fourth component) differs from 1 by more than 1e-6;
// with no points the answer is false.
bool KDuzNurbsCurve::IsRational() const {
    const KgeTVector* points = GetControlPoints();
    for (int i = 0; i < GetControlPointsCount(); ++i) {
        if (std::fabs(points[i][3] - 1.0) > 1e-6) return true;
    }
    return false;
}

void KDuzNurbsCurve::Reset() {
    mKnots.Clear();
    mOrder = -1;
}

bool KDuzNurbsCurve::Copy(const KDuzNurbsCurve& other) {
    if (&other == this) return true;
    Reset();
    // The order has to be set before InitControlPoints, which sizes the knots from it.
    mOrder = other.mOrder;
    mDimension = other.mDimension;
    if (!InitControlPoints(other.GetControlPointsCount(), other.mType)) return false;
    // Only the knots both arrays have are copied, so a length mismatch never reads or writes past
    // either array.
    const int n = mKnots.Count() < other.mKnots.Count() ? mKnots.Count() : other.mKnots.Count();
    if (n > 0) std::memcpy(mKnots.Data(), other.mKnots.Data(), sizeof(double) * static_cast<size_t>(n));
    return KDuzGeometry::CopyFrom(other);
}

}  // namespace duzsdk
