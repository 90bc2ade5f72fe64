/*
 * Adds per-direction multiplicity arrays to a grid geometry and makes its objects through the
 * manager, with its internal object made in PostCreate. InitControlPoints and Copy both lay out
 * the grid first and then size one multiplicity array per direction from the grid's U and V
 * counts, filling every entry with 1. Copy then copies the other surface's multiplicities over
 * those 1s and ends with the base geometry's copy. Reset and DestroyContents empty the grid and
 * both arrays.
 */
#include "sdk/geometry/KDuzNurb.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"

#include <new>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzNurb_internal");

}  // namespace

KPlugTypeInfo* KDuzNurb_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzNurb_internal::GetStaticTypeNumber() const { return kTypeNumber; }

KDuzNurb::KDuzNurb(KDuzSdkManager* manager, const char* name) : KDuzNurbSurfaceBase(manager, name) {}

KDuzNurb::~KDuzNurb() = default;

KDuzNurb* KDuzNurb::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    // The dynamic_cast gives null when the manager makes no object or one of another class.
    return dynamic_cast<KDuzNurb*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzNurb::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzNurb(manager, name); });
}

KClassId KDuzNurb::ClassId() { return KDuzClassIdOf(eDuzClassNurb); }

KClassId KDuzNurb::GetClassId() const { return ClassId(); }

void KDuzNurb::PostCreate() {
    // The internal object is made only when none is set, so a second PostCreate keeps the first
    // one; the base PostCreate runs after it is set.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzNurb_internal(this));
    KDuzGeometry::PostCreate();
}

void KDuzNurb::DestroyContents(bool recursive, bool dependents) {
    Reset();
    KDuzGeometry::DestroyContents(recursive, dependents);
}

KDuzObject* KDuzNurb::Clone(int mode) {
    if (mode != 2) return nullptr;
    KDuzNurb* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->Copy(*this);
    return copy;
}

// Both arrays are emptied first, so a failing InitGrid leaves them empty: the && skips
// InitMultiplicities.
bool KDuzNurb::InitControlPoints(int uCount, int uType, int vCount, int vType) {
    mUMultiplicity.Clear();
    mVMultiplicity.Clear();
    return InitGrid(uCount, uType, vCount, vType) && InitMultiplicities();
}

// On a sizing failure both arrays are emptied and FailGrid is called, so the two never disagree
// with the grid; for a 4 by 3 grid the arrays become {1, 1, 1, 1} and {1, 1, 1}.
bool KDuzNurb::InitMultiplicities() {
    if (!KDuzNurbSizeArray(mUMultiplicity, GetUCount()) || !KDuzNurbSizeArray(mVMultiplicity, GetVCount())) {
        mUMultiplicity.Clear();
        mVMultiplicity.Clear();
        FailGrid();
        return false;
    }
    for (int& m : mUMultiplicity) m = 1;
    for (int& m : mVMultiplicity) m = 1;
    return true;
}

void KDuzNurb::Reset() {
    ResetGrid();
    mUMultiplicity.Clear();
    mVMultiplicity.Clear();
}

bool KDuzNurb::Copy(const KDuzNurb& other) {
    // Copying onto itself returns early, since Reset would otherwise wipe the source before it is
    // read.
    if (&other == this) return true;
    Reset();
    if (!CopyGrid(other) || !InitMultiplicities()) return false;
    // Every entry already holds 1 from InitMultiplicities before the other's values are passed to
    // CopyCommonPart.
    CopyCommonPart(mUMultiplicity, other.mUMultiplicity);
    CopyCommonPart(mVMultiplicity, other.mVMultiplicity);
    return KDuzGeometry::CopyFrom(other);
}

}  // namespace duzsdk
