/*
 * Boundary geometry: a geometry with a Bool property under kOuterBoundaryName, false by default,
 * that holds NURBS curves as connected source objects. Instances come from the manager's
 * CreateObject. PostCreate installs the internal object before the base setup and then adds the
 * property. Copy replaces this boundary's curves with clones of the other's and then copies the
 * geometry base.
 */
#include "sdk/geometry/KDuzBoundary.h"

#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <new>
#include <vector>

namespace duzsdk {

namespace {

// Type number computed from the internal class's name at compile time; both internal accessors
// return it.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzBoundary_internal");

}  // namespace

KPlugTypeInfo* KDuzBoundary_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzBoundary_internal::GetStaticTypeNumber() const { return kTypeNumber; }

KDuzBoundary::KDuzBoundary(KDuzSdkManager* manager, const char* name) : KDuzGeometry(manager, name) {}

KDuzBoundary::~KDuzBoundary() { mOuterBoundary.DestroyProperty(); }

KDuzBoundary* KDuzBoundary::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzBoundary*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzBoundary::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzBoundary(manager, name); });
}

KClassId KDuzBoundary::ClassId() { return KDuzClassIdOf(eDuzClassBoundary); }

KClassId KDuzBoundary::GetClassId() const { return ClassId(); }

void KDuzBoundary::PostCreate() {
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzBoundary_internal(this));
    KDuzGeometry::PostCreate();
    // Created only when not yet valid, so a second PostCreate keeps the current value.
    if (!mOuterBoundary.IsValid()) {
        mOuterBoundary.InitOnOwner(this, kOuterBoundaryName, PropertyDataTypeFromName("Bool"), "");
        mOuterBoundary.Set(false);
    }
}

KDuzObject* KDuzBoundary::Clone(int mode) {
    // Only mode 2 is supported; any other mode gives null.
    if (mode != 2) return nullptr;
    KDuzBoundary* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->Copy(*this);
    return copy;
}

int KDuzBoundary::GetCurveCount(const KDuzBoundary* boundary) {
    return boundary != nullptr ? boundary->GetSrcObjectCount(KDuzNurbsCurve::ClassId()) : 0;
}

KDuzNurbsCurve* KDuzBoundary::GetCurve(const KDuzBoundary* boundary, int index) {
    if (boundary == nullptr) return nullptr;
    return dynamic_cast<KDuzNurbsCurve*>(boundary->GetSrcObject(KDuzNurbsCurve::ClassId(), index));
}

void KDuzBoundary::ClearCurves() {
    std::vector<KDuzObject*> curves;
    for (int i = 0; i < GetCurveCount(); ++i) curves.push_back(GetCurve(i));
    // All pointers are gathered before any destroy call and then destroyed from last to first, so
    // the index walk never runs during destruction.
    for (auto it = curves.rbegin(); it != curves.rend(); ++it) (*it)->Destroy(false, false);
}

void KDuzBoundary::CopyCurves(const KDuzBoundary& other) {
    for (int i = 0; i < other.GetCurveCount(); ++i) {
        KDuzObject* clone = other.GetCurve(i)->Clone(2);
        if (clone != nullptr) ConnectSrcObject(clone);
    }
}

bool KDuzBoundary::Copy(const KDuzBoundary& other) {
    // Self-copy returns early; otherwise ClearCurves would destroy the very curves that CopyCurves
    // then reads.
    if (&other == this) return true;
    ClearCurves();
    CopyCurves(other);
    return KDuzGeometry::CopyFrom(other);
}

}  // namespace duzsdk
