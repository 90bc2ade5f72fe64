/*
 * Implements the light node attribute. Each KDuzLight is paired with a KDuzLight_internal twin
 * whose properties are slots in a table shared by all lights, made only when asked for, with their
 * values kept in the twin; the public setters and getters go through StoreValue and SlotValue.
 * Colour, intensity, cone angle and fog are also take channels: while the node's take waits, or
 * when no curve default is found, they read from the slots, and otherwise from the default channel
 * values. AddPropertiesToTakeNode builds those channels and links them to the twin's properties
 * for the default take, while BuildWaitingTakeChannels builds them from the values already stored.
 * The attenuation and shadow settings are found by name each time they are set or reset.
 */
#include "sdk/scene/KDuzLight.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KStringList.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPropertyObjectList.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzAttributeSlots.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace duzsdk {

namespace {

// Derived from the class name at compile time; it names the plug type info and both types of the
// gobo object list.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzLight_internal");
// Indexed by ELightType value; LightTypeName checks the range 0 to 2 before indexing.
constexpr const char* kLightTypeNames[] = {"Point Light", "Infinite Light", "Spot Light"};

constexpr double kDefaultIntensity = 100.0;
constexpr double kDefaultConeAngle = 45.0;
constexpr double kDefaultFog = 50.0;

// The animated channels below the take root, with the curve defaults and
// display colours a new take starts from.
struct LightChannelRow {
    const char* name;
    double defaultValue;
    float red, green, blue;
};
// The order must match eIntensity, eConeAngle and eFog, because ChannelSlot returns eIntensity
// plus the row index and the take code links scalar curve i to that same slot.
constexpr LightChannelRow kScalarChannels[] = {
    {"Intensity", kDefaultIntensity, 0.97f, 0.91f, 0.11f},
    {"Cone angle", kDefaultConeAngle, 0.82f, 0.10f, 0.71f},
    {"Fog", kDefaultFog, 0.82f, 0.38f, 0.10f},
};
// Child channel names under the "Color" group; index 0, 1 and 2 carry red, green and blue.
constexpr const char* kColorAxes[] = {"X", "Y", "Z"};
// Display colour of each colour axis curve, one row per entry of kColorAxes.
constexpr float kAxisColors[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// The null entry ends the list of enum texts given to the "LightType" slot.
constexpr const char* kLightTypeTexts[] = {kLightTypeNames[0], kLightTypeNames[1], kLightTypeNames[2], nullptr};

}  // namespace

// The light's properties are the slots of a shared table, each made when
// something asks for it, their values kept here: "Color" from the attribute
// base, the channels, the typed settings, the gobo's object list, then the
// attenuation and shadow settings, which the light adds as a handle of
// their data type makes them.
class KDuzLight_internal : public KDuzSlotAttribute_internal {
public:
    // The enumerators index SlotRows one for one; the ten from eFirstDynamic on are the
    // attenuation and shadow settings, so eSlotCount is 20.
    enum Slot : int {
        eColor,
        eIntensity,
        eConeAngle,
        eFog,
        eLightType,
        eCastLight,
        eGroundProjection,
        eFrontVolumetric,
        eVolumetric,
        eGobo,
        eFirstDynamic,
        eSlotCount = eFirstDynamic + 10,
    };

    explicit KDuzLight_internal(KDuzObject* object) : KDuzSlotAttribute_internal(object, &SlotTable()) {}

    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }

    // The slot of the channel of that name; -1 for none.
    static int ChannelSlot(const char* name) {
        // A null name never matches and gives -1; for example "Fog" matches row 2 and gives
        // eIntensity + 2, which is eFog.
        for (int i = 0; i < 3; ++i) {
            if (name != nullptr && std::strcmp(name, kScalarChannels[i].name) == 0) return eIntensity + i;
        }
        return -1;
    }
    // Whether the property is one of the settings the light adds through
    // its public object, made here as a slot.
    bool IsDynamic(const KProperty* property) const {
        // A property is matched by its getter, not its name, so a renamed dynamic property is
        // still recognised.
        const std::vector<KDuzSlotAccessors>& accessors = KDuzSlotAccessorsOf<KDuzLight_internal, eSlotCount>();
        // A null property ends the loop at once and gives false.
        for (int slot = eFirstDynamic; slot < eSlotCount && property != nullptr; ++slot)
            if (property->GetInfo().getter == accessors[static_cast<size_t>(slot)].getter) return true;
        return false;
    }

    static const KDuzSlotRow* SlotRows() {
        using K = EDuzSlotKind;
        // The last ten rows also name a data type and carry a trailing true, which the first ten
        // rows leave out.
        static const KDuzSlotRow rows[eSlotCount] = {
            {"Color", K::AttributeColor, nullptr, nullptr, nullptr, {1.0, 1.0, 1.0, 1.0}},
            {"Intensity", K::Channel, "Intensity", nullptr, nullptr, {kDefaultIntensity}},
            {"Cone angle", K::Channel, "Cone angle", nullptr, nullptr, {kDefaultConeAngle}},
            {"Fog", K::Channel, "Fog", nullptr, nullptr, {kDefaultFog}},
            {"LightType", K::EnumList, nullptr, nullptr, kLightTypeTexts, {0.0}},
            {"CastLightOnObject", K::Bool, nullptr, nullptr, nullptr, {1.0}},
            {"DrawGroundProjection", K::Bool, nullptr, nullptr, nullptr, {1.0}},
            {"DrawFrontFacingVolumetricLight", K::Bool, nullptr, nullptr, nullptr, {0.0}},
            {"DrawVolumetricLight", K::Bool, nullptr, nullptr, nullptr, {1.0}},
            {"GoboProperty", K::ObjectList, nullptr, nullptr, nullptr, {0.0}},
            {"DecayType", K::Enum, "Enum", nullptr, nullptr, {0.0}, true},
            {"DecayStart", K::Number, "Number", nullptr, nullptr, {1.0}, true},
            {"EnableNearAttenuation", K::Bool, "Bool", nullptr, nullptr, {0.0}, true},
            {"NearAttenuationStart", K::Number, "Number", nullptr, nullptr, {0.0}, true},
            {"NearAttenuationEnd", K::Number, "Number", nullptr, nullptr, {0.0}, true},
            {"EnableFarAttenuation", K::Bool, "Bool", nullptr, nullptr, {0.0}, true},
            {"FarAttenuationStart", K::Number, "Number", nullptr, nullptr, {0.0}, true},
            {"FarAttenuationEnd", K::Number, "Number", nullptr, nullptr, {0.0}, true},
            {"CastShadows", K::Bool, "Bool", nullptr, nullptr, {0.0}, true},
            {"ShadowColor", K::Color, "ColorAndAlpha", nullptr, nullptr, {0.0, 0.0, 0.0, 1.0}, true},
        };
        return rows;
    }
    static KPropertyValueBlock* SlotValuesOf(KPlug* plug) { return ValuesOf<KDuzLight_internal>(plug); }

protected:
    const KDuzSlotRow* ClassSlotRows() const override { return SlotRows(); }
    int ClassSlotCount() const override { return eSlotCount; }
    KPropertyGetter ClassSlotGetter(int slot) const override {
        return KDuzSlotAccessorsOf<KDuzLight_internal, eSlotCount>()[static_cast<size_t>(slot)].getter;
    }

private:
    static void MakeSlot(KObject* owner, int slot) {
        // Every slot but the gobo is made by the shared template; the gobo is built by hand as an
        // object list.
        if (slot != eGobo) {
            MakeSlotOf<KDuzLight_internal, eSlotCount>(owner, slot);
            return;
        }
        auto* gobo = new KPropertyObjectList(owner, "GoboProperty");
        // The list takes the light's own type number for both of its types.
        gobo->SetTypes(kTypeNumber, kTypeNumber);
        // The gobo list accepts sources, and the accepts-destinations and one-way-sink flags are
        // cleared.
        gobo->KPlug::ModifyFlags(KPlug::kAcceptsSources, true);
        gobo->KPlug::ModifyFlags(KPlug::kAcceptsDestinations | KPlug::kOneWaySink, false);
    }
    static const KPropertySlotTable& SlotTable() {
        // Built once on first use and shared by every light's twin.
        static const KPropertySlotTable table = KDuzMakeSlotTable<KDuzLight_internal, eSlotCount>(&MakeSlot);
        return table;
    }
};

namespace {

// The const_cast lets const getters reach the slot values; the result is null when no internal
// object is set, and every caller checks for that.
KDuzLight_internal* Twin(const KDuzLight* light) {
    return static_cast<KDuzLight_internal*>(const_cast<KDuzLight*>(light)->GetInternalObject());
}

// The dynamic properties the light lists, with the defaults that
// ResetDynamicProperties writes, in this order.
struct DynamicRow {
    const char* name;
    double value[4];
};
// Written in this order by ResetDynamicProperties; only "ShadowColor" uses all four values, the
// others use value[0].
constexpr DynamicRow kDynamicProperties[] = {
    {"DecayType", {0.0}},
    {"DecayStart", {1.0}},
    {"EnableNearAttenuation", {0.0}},
    {"NearAttenuationStart", {0.0}},
    {"NearAttenuationEnd", {0.0}},
    {"EnableFarAttenuation", {0.0}},
    {"FarAttenuationStart", {0.0}},
    {"FarAttenuationEnd", {0.0}},
    {"CastShadows", {0.0}},
    {"ShadowColor", {0.0, 0.0, 0.0, 1.0}},
};

}  // namespace

// ---- life ------------------------------------------------------------------------

// A new light holds what its constructor always set: its slots' defaults
// (a white point light that casts light, with the default channels and
// attenuation and shadow settings).
KDuzLight::KDuzLight(KDuzSdkManager* manager, const char* name) : KDuzNodeAttribute(manager, name) {
    // The twin is set before the properties are wrapped, so the wrapping sees its slots.
    SetInternalObject(new KDuzLight_internal(this));
    WrapInternalProperties();
}

KDuzLight::~KDuzLight() = default;

KDuzLight* KDuzLight::Create(KDuzSdkManager* manager, const char* name) {
    // A null manager gives null, and the dynamic_cast also gives null if the manager returns an
    // object of another class.
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzLight*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzLight::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzLight(manager, name); });
}

KClassId KDuzLight::ClassId() { return KDuzClassIdOf(eDuzClassLight); }

KClassId KDuzLight::GetClassId() const { return ClassId(); }

const char* KDuzLight::LightTypeName(int type) {
    // For example 2 gives "Spot Light", while 3 or -1 give null.
    return type >= 0 && type < 3 ? kLightTypeNames[type] : nullptr;
}

KStringList KDuzLight::GetTypeFlags() const {
    KStringList list;
    list.Append("Light");
    return list;
}

void KDuzLight::ResetDynamicProperties() {
    for (const DynamicRow& row : kDynamicProperties) {
        KDuzProperty property = FindProperty(row.name);
        // A property that cannot be found, for instance after a rename or a removal, is skipped
        // and the rest are still written.
        if (!property.IsValid()) continue;
        // A four-double property takes the whole row; any other kind takes only its first value.
        if (property.GetValueKind() == eValueKindDouble4) {
            property.SetValue(row.value, eValueKindDouble4);
        } else {
            property.SetValue(&row.value[0], eValueKindDouble);
        }
    }
}

// ---- stored values ------------------------------------------------------------------

void KDuzLight::StoreValue(int slot, double value) {
    // Kept without the property while nothing could hear the change; else
    // through it, events and all, as always.
    if (KDuzLight_internal* twin = Twin(this)) twin->StoreSlotValue(slot, value);
}

double KDuzLight::SlotValue(int slot) const {
    KDuzLight_internal* twin = Twin(this);
    // Without a twin every stored value reads as 0.
    return twin != nullptr ? twin->SlotValue(slot) : 0.0;
}

// The enum is stored as a double in its slot; GetLightType truncates it back to int with no range
// check.
void KDuzLight::SetLightType(ELightType type) { StoreValue(KDuzLight_internal::eLightType, static_cast<int>(type)); }

KDuzLight::ELightType KDuzLight::GetLightType() const {
    return static_cast<ELightType>(static_cast<int>(SlotValue(KDuzLight_internal::eLightType)));
}

void KDuzLight::SetCastLight(bool on) { StoreValue(KDuzLight_internal::eCastLight, on ? 1.0 : 0.0); }

bool KDuzLight::GetCastLight() const { return SlotValue(KDuzLight_internal::eCastLight) != 0.0; }

void KDuzLight::SetGroundProjection(bool on) { StoreValue(KDuzLight_internal::eGroundProjection, on ? 1.0 : 0.0); }

bool KDuzLight::GetGroundProjection() const { return SlotValue(KDuzLight_internal::eGroundProjection) != 0.0; }

void KDuzLight::SetVolumetricLight(bool on) { StoreValue(KDuzLight_internal::eVolumetric, on ? 1.0 : 0.0); }

bool KDuzLight::GetVolumetricLight() const { return SlotValue(KDuzLight_internal::eVolumetric) != 0.0; }

void KDuzLight::SetFrontVolumetricLight(bool on) {
    StoreValue(KDuzLight_internal::eFrontVolumetric, on ? 1.0 : 0.0);
}

bool KDuzLight::GetFrontVolumetricLight() const { return SlotValue(KDuzLight_internal::eFrontVolumetric) != 0.0; }

bool KDuzLight::SetFileName(const char* name) {
    // A null name is stored as empty, so GetFileName gives null for both null and "".
    mFileName = name != nullptr ? name : "";
    return true;
}

const char* KDuzLight::GetFileName() const {
    return mFileName.IsEmpty() ? nullptr : mFileName.Buffer();
}

// ---- animated values ------------------------------------------------------------------

double KDuzLight::GetChannel(const char* name) const {
    const int slot = KDuzLight_internal::ChannelSlot(name);
    // While the node's take waits, its curve would hold the value as the
    // fill will copy it: in single precision.
    if (TakeChannelsWait()) return KFCurveRoundValue(SlotValue(slot));
    // When the take is not waiting, the channel's default curve value wins if one is found;
    // otherwise the slot value is returned at full precision.
    double value = 0.0;
    if (GetDefaultChannel(name, nullptr, value)) return value;
    return SlotValue(slot);
}

void KDuzLight::SetChannel(const char* name, double value) {
    // The curve default is written only when channels are not waiting for a change, but the slot
    // is written every time.
    if (!ChannelsWaitForChange()) SetDefaultChannel(name, nullptr, value);
    // The property keeps the full value; the curve holds single precision.
    StoreValue(KDuzLight_internal::ChannelSlot(name), value);
}

// The channel names come from kScalarChannels, so they always match the channel rows and
// ChannelSlot.
void KDuzLight::SetIntensity(double value) { SetChannel(kScalarChannels[0].name, value); }
double KDuzLight::GetIntensity() const { return GetChannel(kScalarChannels[0].name); }
void KDuzLight::SetConeAngle(double value) { SetChannel(kScalarChannels[1].name, value); }
double KDuzLight::GetConeAngle() const { return GetChannel(kScalarChannels[1].name); }
void KDuzLight::SetFog(double value) { SetChannel(kScalarChannels[2].name, value); }
double KDuzLight::GetFog() const { return GetChannel(kScalarChannels[2].name); }

void KDuzLight::SetColor(const KDuzRGBAColor& color) {
    const double rgb[3] = {color.mRed, color.mGreen, color.mBlue};
    // Read once, so either all three axis defaults are written or none are.
    const bool wait = ChannelsWaitForChange();
    for (int i = 0; i < 3 && !wait; ++i) SetDefaultChannel("Color", kColorAxes[i], rgb[i]);
    // The stored colour always gets alpha 1, whatever the alpha given.
    if (KDuzLight_internal* twin = Twin(this)) twin->SetColor(KgeRGBVector(rgb[0], rgb[1], rgb[2], 1.0));
}

KDuzRGBAColor KDuzLight::GetColor() const {
    KDuzRGBAColor color;
    double rgb[3] = {0.0, 0.0, 0.0};
    // The curves are used only if all three axis defaults are found; one miss, say for "Y", makes
    // all three come from the stored colour.
    bool fromCurves = !TakeChannelsWait();
    for (int i = 0; i < 3 && fromCurves; ++i) fromCurves = GetDefaultChannel("Color", kColorAxes[i], rgb[i]);
    if (!fromCurves) {
        KDuzLight_internal* twin = Twin(this);
        // Without a twin the colour is default-constructed and is not set to alpha 1.
        if (twin == nullptr) return color;
        const KgeRGBVector stored = twin->GetColor();
        // A waiting take's curves would hold them in single precision.
        for (int i = 0; i < 3; ++i) rgb[i] = TakeChannelsWait() ? KFCurveRoundValue(stored[i]) : stored[i];
    }
    // Raw components: a light may be brighter than white.
    color.mRed = rgb[0];
    color.mGreen = rgb[1];
    color.mBlue = rgb[2];
    color.mAlpha = 1.0;
    return color;
}

bool KDuzLight::GetLateHandleSettings(const KProperty* property, int slot, int infoFlags, unsigned& flags,
                                      double& minimum, double& maximum) const {
    const KDuzLight_internal* twin = Twin(this);
    // Only the attenuation and shadow settings get these settings; for any other property the
    // caller gets false.
    if (twin == nullptr) return false;
    // Known by its getter, not by its slot: it keeps it when a rename or a
    // removal takes the properties out of their slots.
    const bool dynamic = property == nullptr
                             ? slot >= KDuzLight_internal::eFirstDynamic && slot < KDuzLight_internal::eSlotCount
                             : property->GetOwnerObject() == twin && twin->IsDynamic(property);
    if (!dynamic) return false;
    // The flags come from the info flags combined with the property's own flags (0 without a
    // property), and the limits are left fully open.
    flags = KDuzFlagsOfInternal(infoFlags, property != nullptr ? property->GetPropertyFlags() : 0);
    minimum = -HUGE_VAL;
    maximum = HUGE_VAL;
    return true;
}

// ---- take channels ----------------------------------------------------------------------

void KDuzLight::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    // The base adds its channels first; without a root channel node the light adds nothing.
    KDuzNodeAttribute::AddPropertiesToTakeNode(takeNode);
    if (RootOf(takeNode) == nullptr) return;
    // Defaults and colours are set before the curves are linked: a linked
    // curve would write them into the properties and lose the values set
    // while the light was detached.
    KFCurve* color[3] = {nullptr, nullptr, nullptr};
    // If the group cannot be made the three colour curves stay null, and those nulls are what the
    // default take links below.
    if (KFCurveNode* group = AddChannelGroup(takeNode, "Color", "Color")) {
        for (int i = 0; i < 3; ++i)
            color[i] = AddChannel(group, kColorAxes[i], nullptr, 1.0, kAxisColors[i][0],
                                  kAxisColors[i][1], kAxisColors[i][2]);
    }
    KFCurve* scalar[3];
    // The scalar channels start from the table defaults, not from the current slot values.
    for (int i = 0; i < 3; ++i) {
        const LightChannelRow& row = kScalarChannels[i];
        scalar[i] = AddChannel(RootOf(takeNode), row.name, row.name, row.defaultValue, row.red,
                               row.green, row.blue);
    }
    KDuzTakeNodeContainer* container = GetNodeContainer();
    KDuzLight_internal* twin = Twin(this);
    // Only the default take links curves to the twin's properties; other takes keep their curves
    // unlinked.
    if (!IsDefaultTake(takeNode) || container == nullptr || twin == nullptr) return;
    // Component i of the colour property is linked to axis curve i, red to "X" and so on.
    for (int i = 0; i < 3; ++i) container->LinkPropertyCurve(twin->GetColorProperty(), i, color[i]);
    for (int i = 0; i < 3; ++i)
        container->LinkPropertyCurve(twin->SlotProperty(KDuzLight_internal::eIntensity + i), 0, scalar[i]);
}

bool KDuzLight::BuildWaitingTakeChannels(KDuzTakeNode* takeNode) const {
    // The channels AddPropertiesToTakeNode adds, holding what the fill then
    // copies into them from the properties of their names.
    KDuzLight_internal* twin = Twin(this);
    // Gives false and adds nothing when there is no root or no twin.
    if (RootOf(takeNode) == nullptr || twin == nullptr) return false;
    // Unlike AddPropertiesToTakeNode, the channels here start from the values already stored.
    const KgeRGBVector color = twin->GetColor();
    if (KFCurveNode* group = AddChannelGroup(takeNode, "Color", "Color")) {
        for (int i = 0; i < 3; ++i)
            AddChannel(group, kColorAxes[i], nullptr, color[i], kAxisColors[i][0], kAxisColors[i][1], kAxisColors[i][2]);
    }
    for (int i = 0; i < 3; ++i) {
        const LightChannelRow& row = kScalarChannels[i];
        AddChannel(RootOf(takeNode), row.name, row.name, SlotValue(KDuzLight_internal::eIntensity + i), row.red,
                   row.green, row.blue);
    }
    return true;
}

// A channel without a child names a scalar slot; with a child, only "Color" and an axis name set
// one colour component; anything else gives false.
bool KDuzLight::StoreChannelDefault(const char* channel, const char* child, double value) {
    KDuzLight_internal* twin = Twin(this);
    if (channel == nullptr || twin == nullptr) return false;
    if (child == nullptr) {
        const int slot = KDuzLight_internal::ChannelSlot(channel);
        if (slot < 0) return false;
        StoreValue(slot, value);
        return true;
    }
    // For example ("Color", "Y", 0.5) matches on i = 1 and writes 0.5 into the green component,
    // keeping the other two.
    for (int i = 0; i < 3 && std::strcmp(channel, "Color") == 0; ++i) {
        if (std::strcmp(child, kColorAxes[i]) != 0) continue;
        KgeRGBVector color = twin->GetColor();
        color[i] = value;
        twin->SetColor(color);
        return true;
    }
    return false;
}

void KDuzLight::RemovePropertiesFromTakeNode(KDuzTakeNode* takeNode) {
    // The light's own channels go first, then the base removes its channels.
    RemoveChannel(takeNode, "Color");
    for (const LightChannelRow& row : kScalarChannels) RemoveChannel(takeNode, row.name);
    KDuzNodeAttribute::RemovePropertiesFromTakeNode(takeNode);
}

// ---- dynamic properties ----------------------------------------------------------------

bool KDuzLight::SetDecayType(int type) {
    // Found by name on each call, so a removed or renamed property makes this give false; IsValid
    // is checked before SetValue.
    KDuzProperty property = FindProperty("DecayType");
    return property.IsValid() && property.SetValue(&type, eValueKindInt);
}

bool KDuzLight::SetDecayStart(double start) {
    KDuzProperty property = FindProperty("DecayStart");
    return property.IsValid() && property.SetValue(&start, eValueKindDouble);
}

bool KDuzLight::SetCastShadows(bool on) {
    KDuzProperty property = FindProperty("CastShadows");
    return property.IsValid() && property.SetValue(&on, eValueKindBool);
}

bool KDuzLight::SetShadowColor(const KDuzRGBAColor& color) {
    KDuzProperty property = FindProperty("ShadowColor");
    const double value[4] = {color.mRed, color.mGreen, color.mBlue, color.mAlpha};
    return property.IsValid() && property.SetValue(value, eValueKindDouble4);
}

// ---- copies --------------------------------------------------------------------------------

void KDuzLight::Copy(const KDuzLight& other) {
    // A self copy returns at once.
    if (&other == this) return;
    SetLightType(other.GetLightType());
    SetCastLight(other.GetCastLight());
    // Copied directly, without going through SetFileName.
    mFileName = other.mFileName;
    SetGroundProjection(other.GetGroundProjection());
    SetVolumetricLight(other.GetVolumetricLight());
    SetFrontVolumetricLight(other.GetFrontVolumetricLight());
}

KDuzObject* KDuzLight::Clone(int mode) {
    // Only mode 2 is handled; the clone is made with an empty name through the same manager, and
    // any other mode gives null.
    if (mode != 2) return nullptr;
    KDuzLight* clone = Create(GetSdkManager(), "");
    if (clone != nullptr) clone->Copy(*this);
    return clone;
}

}  // namespace duzsdk
