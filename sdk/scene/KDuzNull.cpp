/*
 * Implements the null node attribute, whose size and look are kept as plain fields of an internal
 * object until a property for them is needed. Reads prefer a made property and fall back to the
 * field. Writes go straight to the field only while nothing could observe the change; otherwise
 * they make the property and set it. Made properties have getters and setters bound to the same
 * fields, so both paths see one value. The public class reaches the internal object through Twin,
 * and Reset sets a default size and the cross look.
 */
#include "sdk/scene/KDuzNull.h"

#include "sdk/base/KStringList.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/object/KPropertySlotTable.h"

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzNull_internal");

}  // namespace

// Size and look are slots made when asked for; their values live here, so
// a null that is only read and written makes neither.
class KDuzNull_internal : public KDuzNodeAttribute_internal {
public:
    // The enum values are slot indices, so they follow the order of the entries in SlotTable.
    enum Slot : int { eColorSlot, eSizeSlot, eLookSlot };

    explicit KDuzNull_internal(KDuzObject* object) : KDuzNodeAttribute_internal(object, &SlotTable()) {}

    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }

    // The field is read first, then a made property overrides it; since that property's getter
    // reads the same field, both give one value.
    double GetSize() {
        double value = size;
        if (KProperty* made = PeekProperty(eSizeSlot)) made->GetValue(&value);
        return value;
    }
    int GetLook() {
        int value = look;
        if (KProperty* made = PeekProperty(eLookSlot)) made->GetValue(&value);
        return value;
    }
    // Through the property, with its events, unless nothing could hear them.
    void SetSize(double value) {
        if (Unheard(eSizeSlot)) size = value;
        else if (KProperty* property = MaterializeSlot(eSizeSlot)) property->SetValue(&value);
    }
    void SetLook(int value) {
        if (Unheard(eLookSlot)) look = value;
        else if (KProperty* property = MaterializeSlot(eLookSlot)) property->SetValue(&value);
    }

    double size = 0.0;
    int look = 0;

private:
    // All must hold: no made property, a slot within the property count, no listeners, no owner,
    // and either the plug system inactive or no container. If any fails, the write goes through a
    // made property.
    bool Unheard(int slot) const {
        return PeekProperty(slot) == nullptr && GetPropertyCount() > slot && !HasListeners() &&
               GetOwner() == nullptr && (!KPlugSystemIsActive() || GetContainer() == nullptr);
    }

    // The values of size and look, made or not.
    static void GetSizeValue(KPlug* plug, void* out) { *static_cast<double*>(out) = static_cast<KDuzNull_internal*>(plug)->size; }
    static void SetSizeValue(KPlug* plug, const void* in) {
        static_cast<KDuzNull_internal*>(plug)->size = *static_cast<const double*>(in);
    }
    static void GetLookValue(KPlug* plug, void* out) { *static_cast<int*>(out) = static_cast<KDuzNull_internal*>(plug)->look; }
    static void SetLookValue(KPlug* plug, const void* in) {
        static_cast<KDuzNull_internal*>(plug)->look = *static_cast<const int*>(in);
    }

    // Color goes to the shared helper; size and look get getters and setters bound to the fields,
    // so a made property carries the value already held.
    static void MakeSlot(KObject* owner, int slot) {
        if (slot == eColorSlot) {
            MakeColorSlot(owner);
        } else if (slot == eSizeSlot) {
            auto* property = new KPropertyTemplate<double>(owner, "Size");
            property->GetInfo().getter = &GetSizeValue;
            property->GetInfo().setter = &SetSizeValue;
            property->GetValue(nullptr);
        } else if (slot == eLookSlot) {
            auto* property = new KPropertyTemplate<int>(owner, "Look", KDataTypeFindByName("Enum"), false, nullptr,
                                                        0, eKPropEnum);
            // Texts are appended in index order: 0 "None", 1 "Cross".
            KStringList* texts = property->GetEnumList(true);
            texts->Append("None");
            texts->Append("Cross");
            property->GetInfo().getter = &GetLookValue;
            property->GetInfo().setter = &SetLookValue;
            property->GetValue(nullptr);
        }
    }

    static const KPropertySlotTable& SlotTable() {
        constexpr int kPlain = KPropertyInfo::kOwned | KPropertyInfo::kOwnedName;
        static const KPropertySlotTable table({{"Color", kColorSlotFlags, "Color", 0, &ReadUnmadeColor},
                                               {"Size", kPlain, "Number", 0, &GetSizeValue, &SetSizeValue},
                                               {"Look", kPlain, "Enum", 0, &GetLookValue, &SetLookValue}},
                                              &MakeSlot);
        return table;
    }
};

namespace {

KDuzNull_internal* Twin(const KDuzNull* null) {
    // const_cast lets the const getters reach the internal object.
    return static_cast<KDuzNull_internal*>(const_cast<KDuzNull*>(null)->GetInternalObject());
}

}  // namespace

KDuzNull::KDuzNull(KDuzSdkManager* manager, const char* name) : KDuzNodeAttribute(manager, name) {
    // The internal object must exist before Reset, which writes through Twin; properties are
    // wrapped after that.
    SetInternalObject(new KDuzNull_internal(this));
    Reset();
    WrapInternalProperties();
}

KDuzNull::~KDuzNull() = default;

KDuzNull* KDuzNull::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    // Null without a manager, and null if the manager makes an object that is not a KDuzNull.
    return dynamic_cast<KDuzNull*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzNull::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzNull(manager, name); });
}

KClassId KDuzNull::ClassId() { return KDuzClassIdOf(eDuzClassNull); }

KClassId KDuzNull::GetClassId() const { return ClassId(); }

KStringList KDuzNull::GetTypeFlags() const {
    KStringList list;
    list.Append("Null");
    return list;
}

void KDuzNull::Reset() {
    if (KDuzNull_internal* twin = Twin(this)) {
        twin->SetSize(GetDefaultSize());
        twin->SetLook(eCross);
    }
    // Clears the mark SetSize sets, so a reset null counts as having no size set.
    mSizeSet = false;
}

void KDuzNull::SetSize(double size) {
    if (KDuzNull_internal* twin = Twin(this)) twin->SetSize(size);
    mSizeSet = true;
}

double KDuzNull::GetSize() const {
    KDuzNull_internal* twin = Twin(this);
    return twin != nullptr ? twin->GetSize() : GetDefaultSize();
}

void KDuzNull::SetLook(ELook look) {
    if (KDuzNull_internal* twin = Twin(this)) twin->SetLook(static_cast<int>(look));
}

KDuzNull::ELook KDuzNull::GetLook() const {
    KDuzNull_internal* twin = Twin(this);
    return twin != nullptr ? static_cast<ELook>(twin->GetLook()) : eCross;
}

void KDuzNull::Copy(const KDuzNull& other) {
    if (&other == this) return;
    // SetSize marks the size as set, so the flag is copied from other after it, not before.
    Reset();
    SetLook(other.GetLook());
    SetSize(other.GetSize());
    mSizeSet = other.mSizeSet;
}

KDuzObject* KDuzNull::Clone(int mode) {
    // Only mode 2 clones; other modes give null. The clone keeps the name and takes look, size and
    // the size-set mark.
    if (mode != 2) return nullptr;
    KDuzNull* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->Copy(*this);
    return clone;
}

}  // namespace duzsdk
