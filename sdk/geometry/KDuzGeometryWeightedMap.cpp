/*
 * Defines the SDK object that holds an optional sparse weight matrix in mMapping. Instances come
 * from the manager by class id. PostCreate attaches the object's private internal object.
 * DestroyContents drops the matrix, while CopyFrom and Clone give the target its own copy of the
 * source's matrix.
 */
#include "sdk/geometry/KDuzGeometryWeightedMap.h"

#include <new>

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"

namespace duzsdk {

namespace {

// Computed at compile time from the internal class's name string; both overrides below report this
// same number.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzGeometryWeightedMap_internal");
constexpr const char* kWeightedMapErrors[] = {"Error"};

class KDuzGeometryWeightedMap_internal : public KDuzObject_internal {
public:
    explicit KDuzGeometryWeightedMap_internal(KDuzObject* object) : KDuzObject_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }
};

}  // namespace

KDuzGeometryWeightedMap::KDuzGeometryWeightedMap(KDuzSdkManager* manager, const char* name)
    : KDuzObject(manager, name), mError(kWeightedMapErrors, 1) {}

KDuzGeometryWeightedMap::~KDuzGeometryWeightedMap() = default;

// Null when there is no manager, or when what the manager creates for this class id is not this
// type.
KDuzGeometryWeightedMap* KDuzGeometryWeightedMap::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzGeometryWeightedMap*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzGeometryWeightedMap::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzGeometryWeightedMap(manager, name); });
}

KClassId KDuzGeometryWeightedMap::ClassId() { return KDuzClassIdOf(eDuzClassGeometryWeightedMap); }

KClassId KDuzGeometryWeightedMap::GetClassId() const { return ClassId(); }

void KDuzGeometryWeightedMap::PostCreate() {
    // An internal object that is already set is kept, so only the first PostCreate makes one.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzGeometryWeightedMap_internal(this));
    KDuzObject::PostCreate();
}

void KDuzGeometryWeightedMap::DestroyContents(bool recursive, bool dependents) {
    mMapping.reset();
    KDuzObject::DestroyContents(recursive, dependents);
}

bool KDuzGeometryWeightedMap::CopyFrom(const KDuzGeometryWeightedMap& other) {
    if (&other == this) return true;
    // A fresh copy: this map may have no mapping of its own to copy into.
    if (other.mMapping == nullptr)
        mMapping.reset();
    else
        mMapping = std::make_unique<KSparseWeightMatrix>(*other.mMapping);
    // A copy always succeeds. An empty source leaves this map empty as well.
    return true;
}

KDuzObject* KDuzGeometryWeightedMap::Clone(int mode) {
    // Only mode 2 is handled; any other mode gives null. The clone takes this object's manager and
    // name, and is null when Create fails.
    if (mode != 2) return nullptr;
    KDuzGeometryWeightedMap* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

}  // namespace duzsdk
