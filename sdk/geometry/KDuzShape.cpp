/*
 * Defines the shape geometry class. Creation goes through the SDK manager's registered creator,
 * and PostCreate attaches an internal twin that reports the shape's plug type number before the
 * geometry base finishes creating. Cloning supports only mode 2, which makes a fresh shape and
 * copies this one into it.
 */
#include "sdk/geometry/KDuzShape.h"

#include <new>

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"

namespace duzsdk {

namespace {

// Computed at compile time from the internal class's name; both overrides below return it.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzShape_internal");

class KDuzShape_internal : public KDuzNodeAttribute_internal {
public:
    explicit KDuzShape_internal(KDuzObject* object) : KDuzNodeAttribute_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }
};

}  // namespace

KDuzShape::KDuzShape(KDuzSdkManager* manager, const char* name) : KDuzGeometryBase(manager, name) {}

KDuzShape::~KDuzShape() = default;

KDuzShape* KDuzShape::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    // Null when the manager is null, or when the object it creates is not a shape.
    return dynamic_cast<KDuzShape*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzShape::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzShape(manager, name); });
}

KClassId KDuzShape::ClassId() { return KDuzClassIdOf(eDuzClassShape); }

KClassId KDuzShape::GetClassId() const { return ClassId(); }

void KDuzShape::PostCreate() {
    // Set only when no twin exists yet, so a twin installed earlier is kept.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzShape_internal(this));
    KDuzGeometryBase::PostCreate();
}

KDuzObject* KDuzShape::Clone(int mode) {
    // Every mode but 2 returns null; the clone gets an empty name, not this shape's.
    if (mode != 2) return nullptr;
    KDuzShape* clone = Create(GetSdkManager(), "");
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

}  // namespace duzsdk
