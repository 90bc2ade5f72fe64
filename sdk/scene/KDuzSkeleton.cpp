/*
 * Implements the skeleton node attribute. The public object keeps the joint type and four "was
 * set" flags, while size, limb length and colour live as slots in a KDuzSkeleton_internal twin
 * that the constructor installs. Setters reach the twin through Twin, store the value and mark
 * their flag; getters read the slot, or fall back to defaults when there is no twin. Flag 16 of
 * the "Color" property follows the type: it is set for roots and effectors and cleared for limbs
 * and limb nodes, and the twin remembers it so a colour slot made later still gets it. Reset
 * restores defaults and clears all flags, and Copy replays the other joint through the public
 * setters.
 */
#include "sdk/scene/KDuzSkeleton.h"

#include "sdk/base/KStringList.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzAttributeSlots.h"

namespace duzsdk {

namespace {

// The one type number, returned by both GetPlugTypeInfo and GetStaticTypeNumber.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzSkeleton_internal");

bool IsLimbOrLimbNode(int type) {
    return type == KDuzSkeleton::eLimb || type == KDuzSkeleton::eLimbNode;
}

// eEffector (3) is reported like a root by GetTypeName and GetTypeFlags.
bool ReadsAsRoot(int type) { return type == KDuzSkeleton::eRoot || type == KDuzSkeleton::eEffector; }

}  // namespace

// "Color", "Size" and "LimbLength" are slots made when asked for, with
// their values kept here: a joint read or made holds only what it changed.
class KDuzSkeleton_internal : public KDuzSlotAttribute_internal {
public:
    // Slot indices double as positions in SlotRows and in the accessor table; eSlotCount (3) sizes
    // both.
    enum Slot : int { eColorSlot, eSizeSlot, eLimbLengthSlot, eSlotCount };

    explicit KDuzSkeleton_internal(KDuzObject* object) : KDuzSlotAttribute_internal(object, &SlotTable()) {}

    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }

    // Flag 16 of "Color", kept while it is not made.
    void SetColorFlag(bool set) {
        mColorFlag = set;
        // If the colour property already exists, its flag changes now; otherwise only mColorFlag
        // records it, and MakeSlot applies it when the slot is made.
        if (KProperty* made = PeekProperty(eColorSlot)) made->SetFlags(KDuzSkeleton::kColorFlagNotLimb, set);
    }

    static const KDuzSlotRow* SlotRows() {
        // Built once on the first call: Color defaults to grey 0.8 with alpha 1, Size to 100, and
        // LimbLength to GetLimbLengthDefault (1.0).
        static const KDuzSlotRow rows[eSlotCount] = {
            {"Color", EDuzSlotKind::AttributeColor, nullptr, nullptr, nullptr, {0.8, 0.8, 0.8, 1.0}},
            {"Size", EDuzSlotKind::Number, nullptr, nullptr, nullptr, {100.0}},
            {"LimbLength", EDuzSlotKind::Number, nullptr, nullptr, nullptr, {KDuzSkeleton::GetLimbLengthDefault()}},
        };
        return rows;
    }
    static KPropertyValueBlock* SlotValuesOf(KPlug* plug) { return ValuesOf<KDuzSkeleton_internal>(plug); }

protected:
    const KDuzSlotRow* ClassSlotRows() const override { return SlotRows(); }
    int ClassSlotCount() const override { return eSlotCount; }
    KPropertyGetter ClassSlotGetter(int slot) const override {
        // The slot index is used unchecked, so it must lie in [0, eSlotCount).
        return KDuzSlotAccessorsOf<KDuzSkeleton_internal, eSlotCount>()[static_cast<size_t>(slot)].getter;
    }

private:
    static void MakeSlot(KObject* owner, int slot) {
        KProperty* made = MakeSlotOf<KDuzSkeleton_internal, eSlotCount>(owner, slot);
        auto* twin = dynamic_cast<KDuzSkeleton_internal*>(owner);
        // Only the Color slot takes the remembered flag; if the owner is not a
        // KDuzSkeleton_internal, the cast gives null and no flag is added.
        if (made != nullptr && slot == eColorSlot && twin != nullptr && twin->mColorFlag)
            made->InitPropertyFlags(made->GetPropertyFlags() | KDuzSkeleton::kColorFlagNotLimb);
    }
    static const KPropertySlotTable& SlotTable() {
        // One table is shared by every twin, with MakeSlot as the maker of slots built on demand.
        static const KPropertySlotTable table = KDuzMakeSlotTable<KDuzSkeleton_internal, eSlotCount>(&MakeSlot);
        return table;
    }

    // A new joint is a root: its colour carries the flag.
    bool mColorFlag = true;
};

namespace {

KDuzSkeleton_internal* Twin(const KDuzSkeleton* skeleton) {
    // The static_cast relies on the internal object being the twin set by the constructor;
    // const_cast lets const getters read slot values through it.
    return static_cast<KDuzSkeleton_internal*>(const_cast<KDuzSkeleton*>(skeleton)->GetInternalObject());
}

}  // namespace

// A new joint holds what a reset leaves: its slots' defaults.
KDuzSkeleton::KDuzSkeleton(KDuzSdkManager* manager, const char* name)
    : KDuzNodeAttribute(manager, name) {
    // The twin is set before WrapInternalProperties is called.
    SetInternalObject(new KDuzSkeleton_internal(this));
    WrapInternalProperties();
}

KDuzSkeleton::~KDuzSkeleton() = default;

void KDuzSkeleton::StoreValue(int slot, double value) {
    // Set through the property as always, events and all, when it is made
    // or something could hear the change; else kept without it.
    if (KDuzSkeleton_internal* twin = Twin(this)) twin->StoreSlotValue(slot, value);
}

KDuzSkeleton* KDuzSkeleton::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzSkeleton*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzSkeleton::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzSkeleton(manager, name); });
}

KClassId KDuzSkeleton::ClassId() { return KDuzClassIdOf(eDuzClassSkeleton); }

KClassId KDuzSkeleton::GetClassId() const { return ClassId(); }

KString KDuzSkeleton::GetTypeName() const {
    if (mType == eLimb) return KString("Limb");
    if (mType == eLimbNode) return KString("LimbNode");
    // Example: type 3 (eEffector) gives "Root"; any value outside 0 to 3 gives an empty KString.
    if (ReadsAsRoot(mType)) return KString("Root");
    return KString();
}

KStringList KDuzSkeleton::GetTypeFlags() const {
    KStringList list;
    // Limbs and limb nodes carry only "Skeleton"; roots and effectors carry "Null", "Skeleton" and
    // "Root" in that order; other values give an empty list.
    if (IsLimbOrLimbNode(mType)) {
        list.Append("Skeleton");
    } else if (ReadsAsRoot(mType)) {
        list.Append("Null");
        list.Append("Skeleton");
        list.Append("Root");
    }
    return list;
}

void KDuzSkeleton::SetColorFlagForType() {
    // Passes true for eRoot and eEffector, so flag 16 is set for them and cleared for limbs and
    // limb nodes.
    if (KDuzSkeleton_internal* twin = Twin(this)) twin->SetColorFlag(!IsLimbOrLimbNode(mType));
}

void KDuzSkeleton::Reset() {
    // The type goes back to root first, so SetColorFlagForType below ends with the flag set.
    mType = eRoot;
    if (KDuzSkeleton_internal* twin = Twin(this)) {
        const KDuzRGBAColor grey = GetLimbNodeColorDefault();
        // Colour goes through SetColor as an RGB vector with alpha forced to 1, not through
        // StoreValue.
        twin->SetColor(KgeRGBVector(grey.mRed, grey.mGreen, grey.mBlue, 1.0));
        StoreValue(KDuzSkeleton_internal::eSizeSlot, 100.0);
        StoreValue(KDuzSkeleton_internal::eLimbLengthSlot, GetLimbLengthDefault());
    }
    SetColorFlagForType();
    // The values were stored directly, not through the setters, and every flag is cleared so a
    // reset joint reports nothing as set.
    mLimbLengthSet = false;
    mSizeSet = false;
    mColorSet = false;
    mTypeSet = false;
}

void KDuzSkeleton::SetSkeletonType(ESkeletonType type) {
    // Size, length and colour are kept as they are; only the colour flag follows the new type.
    mType = type;
    mTypeSet = true;
    SetColorFlagForType();
}

bool KDuzSkeleton::SetLimbLength(double length) {
    KDuzSkeleton_internal* twin = Twin(this);
    // Only limbs take a length, so SetSkeletonType(eLimb) must come first; a root or limb node
    // returns false and keeps the stored length.
    if (mType != eLimb || twin == nullptr) return false;
    StoreValue(KDuzSkeleton_internal::eLimbLengthSlot, length);
    mLimbLengthSet = true;
    return true;
}

double KDuzSkeleton::GetLimbLength() const {
    KDuzSkeleton_internal* twin = Twin(this);
    // The slot is read whatever the type, so a root reads its stored length, 1.0 after a reset.
    return twin != nullptr ? twin->SlotValue(KDuzSkeleton_internal::eLimbLengthSlot) : GetLimbLengthDefault();
}

bool KDuzSkeleton::SetSize(double size) {
    KDuzSkeleton_internal* twin = Twin(this);
    if (twin == nullptr) return false;
    StoreValue(KDuzSkeleton_internal::eSizeSlot, size);
    mSizeSet = true;
    return true;
}

double KDuzSkeleton::GetSize() const {
    KDuzSkeleton_internal* twin = Twin(this);
    // The fallback of 100.0 matches the Size row's default.
    return twin != nullptr ? twin->SlotValue(KDuzSkeleton_internal::eSizeSlot) : 100.0;
}

bool KDuzSkeleton::SetLimbNodeColor(const KDuzRGBAColor& color) {
    KDuzSkeleton_internal* twin = Twin(this);
    // Roots and effectors return false and keep their stored colour.
    if (!IsLimbOrLimbNode(mType) || twin == nullptr) return false;
    twin->SetColor(KgeRGBVector(color.mRed, color.mGreen, color.mBlue, 1.0));
    mColorSet = true;
    return true;
}

KDuzRGBAColor KDuzSkeleton::GetLimbNodeColor() const {
    KDuzSkeleton_internal* twin = Twin(this);
    if (twin == nullptr) return GetLimbNodeColorDefault();
    const KgeRGBVector stored = twin->GetColor();
    // Alpha is always reported as 1, whatever the stored fourth component.
    return KDuzRGBAColor(stored[0], stored[1], stored[2], 1.0);
}

void KDuzSkeleton::Copy(const KDuzSkeleton& other) {
    if (&other == this) return;
    // Reset first, so values the other joint's type does not allow to be set keep their defaults.
    Reset();
    // The type goes first because SetLimbLength and SetLimbNodeColor check it; for example, a limb
    // of length 2.5 becomes eLimb, then SetLimbLength(2.5) succeeds.
    SetSkeletonType(other.mType);
    SetSize(other.GetSize());
    if (other.mType == eLimb) SetLimbLength(other.GetLimbLength());
    if (IsLimbOrLimbNode(other.mType)) SetLimbNodeColor(other.GetLimbNodeColor());
    // The replayed setters mark their flags, for example SetSize always sets mSizeSet, so the
    // source's flags overwrite them and a value the source never set reads as unset.
    mLimbLengthSet = other.mLimbLengthSet;
    mSizeSet = other.mSizeSet;
    mColorSet = other.mColorSet;
    mTypeSet = other.mTypeSet;
}

KDuzObject* KDuzSkeleton::Clone(int mode) {
    // Only mode 2 is handled; any other mode returns null.
    if (mode != 2) return nullptr;
    KDuzSkeleton* clone = Create(GetSdkManager(), "");
    if (clone != nullptr) clone->Copy(*this);
    return clone;
}

}  // namespace duzsdk
