/*
 * Defines the camera node attribute: the table kDuzCameraProperties gives each camera value its
 * name, kind, enum texts, reset value and whether Reset writes it. From that table a slot table is
 * built once and shared by every internal twin, and the twin holds the stored values. KDuzCamera's
 * accessors reach the twin through Twin(). The animatable channel values can also live as default
 * curves in take nodes, so channel setters write the curve before the stored value, and getters
 * read the curve unless the take is still waiting to be filled. AddChannels creates the curves and
 * can link them to the properties. Reset, CopyFrom and Clone rebuild a camera's whole state from
 * the table or from another camera.
 */
#include "sdk/scene/KDuzCamera.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KStringList.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCameraInternal.h"
#include "sdk/scene/KDuzNode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace duzsdk {

namespace {

// Worked out at compile time from the twin's class name. GetPlugTypeInfo and GetStaticTypeNumber
// both answer with records keyed by this one number.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzCamera_internal");

// ---- enumeration texts ----------------------------------------------------------------

struct EnumTexts {
    // Points at one of the constexpr text arrays below. count is that array's length, so a valid
    // value lies in [0, count).
    const char* const* texts;
    int count;
};

// Each text array is indexed by the value the camera stores for that enum. For example, a
// ResolutionMode of 0 reads as "Window Size", so the order here must follow the stored values.
constexpr const char* kAspectRatioModeTexts[] = {"Window Size", "Fixed Ratio", "Fixed Resolution",
                                                 "Fixed Width Resolution", "Fixed Height Resolution"};
constexpr const char* kApertureModeTexts[] = {"Horizontal & Vertical", "Horizontal", "Vertical"};
constexpr const char* kGateFitTexts[] = {"Horizontal Fit", "Vertical Fit", "Horizontal Fit",
                                         "Fill Fit",       "Overscan Fit", "Stretch Fit"};
// An entry may itself be nullptr. KDuzCameraEnumName then returns null for that in-range value,
// just as it does for an out-of-range one.
constexpr const char* kFormatTexts[] = {"Custom", "D1 NTSC",  "NTSC",    "PAL",     "D1 PAL",     "HD",
                                        "640x480", "320x200", "320x240", nullptr,   "Full Screen"};
constexpr const char* kApertureFormatTexts[] = {
    "Custom",           "16mm Theatrical",      "Super 16mm",      "35mm Academy",
    "35mm TV Projection", "35mm Full Aperture", "35mm 1.85 Projection", "35mm Anamorphic",
    "70mm Projection",  "VistaVision",          "Dynavision",      "Imax"};
constexpr const char* kBackgroundDisplayModeTexts[] = {"Disabled", "Always", "When Media"};
constexpr const char* kBackgroundDistanceModeTexts[] = {"Relative to Interest", "Relative to Camera"};
constexpr const char* kBackgroundDrawingModeTexts[] = {"Background", "Foreground",
                                                       "Background & Forground"};
constexpr const char* kSafeAreaStyleTexts[] = {"Round Safe Area", "Square Safe Area"};
constexpr const char* kProjectionTypeTexts[] = {"Perspective", "Orthographic"};
constexpr const char* kFocusDistanceSourceTexts[] = {"Camera Interest", "Specific Distance"};

// N is deduced from the array reference, so count always matches the array's real length and
// cannot drift when texts are added.
template <size_t N>
constexpr EnumTexts Texts(const char* const (&texts)[N]) {
    return {texts, static_cast<int>(N)};
}

// Indexed by enum id, so the entries must follow the ids' order. A surplus entry fails to compile.
// A missing one is zero-filled (null texts, count 0), and every lookup for that id then returns
// null.
constexpr EnumTexts kEnumTexts[KDuzCamera::eCameraEnumCount] = {
    Texts(kAspectRatioModeTexts),        Texts(kApertureModeTexts),
    Texts(kGateFitTexts),                Texts(kFormatTexts),
    Texts(kApertureFormatTexts),         Texts(kBackgroundDisplayModeTexts),
    Texts(kBackgroundDistanceModeTexts), Texts(kBackgroundDrawingModeTexts),
    Texts(kSafeAreaStyleTexts),          Texts(kProjectionTypeTexts),
    Texts(kFocusDistanceSourceTexts),
};

// One instantiation per enum id, because the callback signature carries only the plug and the
// index. The template argument bakes the id in, and the plug is not used.
template <int E>
const char* EnumCallback(KPlug*, int index) {
    return KDuzCameraEnumName(E, index);
}

// MakeSlotRows indexes this by row.enumId. It must hold one callback per id, in the same order as
// kEnumTexts.
constexpr KPropertyEnumCallback kEnumCallbacks[KDuzCamera::eCameraEnumCount] = {
    &EnumCallback<0>, &EnumCallback<1>, &EnumCallback<2>, &EnumCallback<3>,
    &EnumCallback<4>, &EnumCallback<5>, &EnumCallback<6>, &EnumCallback<7>,
    &EnumCallback<8>, &EnumCallback<9>, &EnumCallback<10>,
};

// ---- channels in take nodes --------------------------------------------------------------

struct CameraChannelRow {
    // property indexes kDuzCameraProperties. red, green and blue are the display colour passed to
    // AddChannel for that curve.
    int property;
    float red, green, blue;
};
// The single-value channels each take node gets, one curve per row. The background colour is
// handled apart as an X/Y/Z group. StoreChannelDefault and RemovePropertiesFromTakeNode walk the
// same rows, so a channel added here is matched and removed there too.
constexpr CameraChannelRow kChannels[] = {
    {kCamFieldOfView, 0.55f, 0.55f, 0.81f},    {kCamFieldOfViewX, 0.06f, 0.06f, 0.94f},
    {kCamFieldOfViewY, 0.04f, 0.04f, 0.4f},    {kCamFocalLength, 0.7f, 0.4f, 0.5f},
    {kCamOpticalCenterX, 0.5f, 0.88f, 0.73f},  {kCamOpticalCenterY, 0.13f, 0.56f, 0.34f},
    {kCamRoll, 0.13f, 0.18f, 0.4f},            {kCamTurnTable, 0.4f, 0.13f, 0.18f},
};
// Used as both the curve group name and the default-channel name. It is the same text as the
// background colour's row name in the property table.
constexpr const char* kBackgroundColor = "BackgroundColor";
// Child curve names of the background group. Child i carries colour component i, so X is red, Y is
// green and Z is blue.
constexpr const char* kAxes[] = {"X", "Y", "Z"};
// Display colours of the X, Y and Z curves, in the same order as kAxes.
constexpr float kAxisColors[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// Shared by the table's background row, by Reset, and by AddChannels when there is no twin to read
// a colour from.
constexpr double kBackgroundGrey = 0.63;

}  // namespace

using Kind = ECameraValueKind;

// Creation order, kinds and what Reset writes. Rows Reset does not write
// directly: the channels it sets through their own rules, the film values
// (which come from the aperture format), and "LockInterestNavigation".
const KDuzCameraPropertyRow kDuzCameraProperties[kCameraPropertyCount] = {
    {"Roll", Kind::Channel, "Roll", -1, 0.0, false},
    {"FieldOfView", Kind::Channel, "FieldOfView", -1, 40.0, false},
    {"FieldOfViewX", Kind::Channel, "FieldOfView", -1, 1.0, false},
    {"FieldOfViewY", Kind::Channel, "FieldOfView", -1, 1.0, false},
    {"OpticalCenterX", Kind::Channel, "Real", -1, 0.0, false},
    {"OpticalCenterY", Kind::Channel, "Real", -1, 0.0, false},
    {"BackgroundColor", Kind::Channel, "Color", -1, kBackgroundGrey, false},
    {"TurnTable", Kind::Channel, "Real", -1, 0.0, false},
    {"DisplayTurnTableIcon", Kind::Bool, nullptr, -1, 1.0, true},
    {"Motion Blur Intensity", Kind::Channel, "Real", -1, 1.0, true},
    {"UseMotionBlur", Kind::Bool, nullptr, -1, 0.0, true},
    {"UseRealTimeMotionBlur", Kind::Bool, nullptr, -1, 1.0, true},
    {"ResolutionMode", Kind::Enum, nullptr, KDuzCamera::eCameraEnumAspectRatioMode, 0.0, true},
    {"ApertureMode", Kind::Enum, nullptr, KDuzCamera::eCameraEnumApertureMode, 2.0, true},
    {"GateFit", Kind::Enum, nullptr, KDuzCamera::eCameraEnumGateFit, 0.0, true},
    {"FocalLength", Kind::Channel, "Real", -1, 0.0, false},
    {"CameraFormat", Kind::Enum, nullptr, KDuzCamera::eCameraEnumFormat, 0.0, true},
    {"AspectW", Kind::Double, nullptr, -1, 320.0, true},
    {"AspectH", Kind::Double, nullptr, -1, 200.0, true},
    {"PixelAspectRatio", Kind::Double, nullptr, -1, 1.0, true},
    {"UseFrameColor", Kind::Bool, nullptr, -1, 0.0, true},
    {"FrameColor", Kind::Color, nullptr, -1, 0.3, true},
    {"ShowName", Kind::Bool, nullptr, -1, 1.0, true},
    {"ShowGrid", Kind::Bool, nullptr, -1, 1.0, true},
    {"ShowOpticalCenter", Kind::Bool, nullptr, -1, 0.0, true},
    {"ShowAzimut", Kind::Bool, nullptr, -1, 1.0, true},
    {"ShowTimeCode", Kind::Bool, nullptr, -1, 0.0, true},
    {"NearPlane", Kind::Double, nullptr, -1, 10.0, true},
    {"FarPlane", Kind::Double, nullptr, -1, 4000.0, true},
    {"FilmWidth", Kind::Double, nullptr, -1, 0.816, false},
    {"FilmHeight", Kind::Double, nullptr, -1, 0.612, false},
    {"FilmAspectRatio", Kind::Double, nullptr, -1, 0.816 / 0.612, false},
    {"FilmSqueezeRatio", Kind::Double, nullptr, -1, 1.0, false},
    {"FilmFormatIndex", Kind::Enum, nullptr, KDuzCamera::eCameraEnumApertureFormat, 4.0, false},
    {"ViewFrustum", Kind::Bool, nullptr, -1, 1.0, true},
    {"ViewFrustumNearFarPlane", Kind::Bool, nullptr, -1, 0.0, true},
    {"ViewFrustumBackPlaneMode", Kind::Enum, nullptr, KDuzCamera::eCameraEnumBackgroundDisplayMode, 2.0, true},
    {"BackPlaneDistance", Kind::Double, nullptr, -1, 100.0, true},
    {"BackPlaneDistanceMode", Kind::Enum, nullptr, KDuzCamera::eCameraEnumBackgroundDistanceMode, 0.0, true},
    {"ViewCameraToLookAt", Kind::Bool, nullptr, -1, 1.0, true},
    {"LockMode", Kind::Bool, nullptr, -1, 0.0, true},
    {"LockInterestNavigation", Kind::Bool, nullptr, -1, 0.0, false},
    {"FitImage", Kind::Bool, nullptr, -1, 0.0, true},
    {"Crop", Kind::Bool, nullptr, -1, 0.0, true},
    {"Center", Kind::Bool, nullptr, -1, 1.0, true},
    {"KeepRatio", Kind::Bool, nullptr, -1, 1.0, true},
    {"BackgroundMode", Kind::Enum, nullptr, KDuzCamera::eCameraEnumBackgroundDrawingMode, 0.0, true},
    {"BackgroundAlphaTreshold", Kind::Double, nullptr, -1, 0.5, true},
    {"ForegroundTransparent", Kind::Bool, nullptr, -1, 1.0, true},
    {"DisplaySafeArea", Kind::Bool, nullptr, -1, 0.0, true},
    {"SafeAreaDisplayStyle", Kind::Enum, nullptr, KDuzCamera::eCameraEnumSafeAreaStyle, 1.0, true},
    {"SafeAreaAspectRatio", Kind::Double, nullptr, -1, 1.33333333333333, true},
    {"Use2DMagnifierZoom", Kind::Bool, nullptr, -1, 0.0, true},
    {"2D Magnifier Zoom", Kind::Channel, "Real", -1, 100.0, false},
    {"2D Magnifier X", Kind::Channel, "Real", -1, 50.0, false},
    {"2D Magnifier Y", Kind::Channel, "Real", -1, 50.0, false},
    {"CameraProjectionType", Kind::Enum, nullptr, KDuzCamera::eCameraEnumProjectionType, 0.0, true},
    {"UseRealTimeDOFAndAA", Kind::Bool, nullptr, -1, 0.0, true},
    {"UseDepthOfField", Kind::Bool, nullptr, -1, 0.0, true},
    {"FocusSource", Kind::Enum, nullptr, KDuzCamera::eCameraEnumFocusDistanceSource, 0.0, true},
    {"FocusAngle", Kind::Double, nullptr, -1, 3.5, true},
    {"FocusDistance", Kind::Double, nullptr, -1, 200.0, true},
    {"UseAntialiasing", Kind::Bool, nullptr, -1, 0.0, true},
    {"AntialiasingIntensity", Kind::Double, nullptr, -1, 0.77777, true},
    {"UseAccumulationBuffer", Kind::Bool, nullptr, -1, 0.0, true},
    {"FrameSamplingCount", Kind::Int, nullptr, -1, 7.0, true},
};

// Returns the display text for value of enum which, or nullptr when either index is out of range.
// For example, which 9 (the projection texts, tenth in kEnumTexts) with value 1 gives
// "Orthographic", while value 2 gives null.
const char* KDuzCameraEnumName(int which, int value) {
    if (which < 0 || which >= KDuzCamera::eCameraEnumCount) return nullptr;
    const EnumTexts& texts = kEnumTexts[which];
    return value >= 0 && value < texts.count ? texts.texts[value] : nullptr;
}

// ---- internal twin -------------------------------------------------------------------------

namespace {

// "Color" first, as every attribute lists it, then the camera's own rows
// with the values a new camera holds.
std::array<KDuzSlotRow, kCameraPropertyCount + 1> MakeSlotRows() {
    // Value-initialised, so fields a row does not set stay null or zero. A Double row, for
    // example, ends with defaults {value, 0, 0, 0} and no callback.
    std::array<KDuzSlotRow, kCameraPropertyCount + 1> rows{};
    // Slot 0 is the attribute's "Color". Camera row i therefore lands in slot i + 1 in the loop
    // below.
    rows[0] = {"Color", EDuzSlotKind::AttributeColor, nullptr, nullptr, nullptr, {0.8, 0.8, 0.8, 1.0}};
    for (int i = 0; i < kCameraPropertyCount; ++i) {
        const KDuzCameraPropertyRow& row = kDuzCameraProperties[i];
        KDuzSlotRow& slot = rows[static_cast<size_t>(i) + 1];
        slot.name = row.name;
        // The reset value is the slot default, so a new camera already holds the table's values
        // without calling Reset.
        slot.defaults[0] = row.resetValue;
        switch (row.kind) {
            case Kind::Channel:
                // Only Channel rows reach this strcmp, and each of them has a non-null dataType. A
                // new Channel row must have one too.
                if (std::strcmp(row.dataType, "Color") == 0) {
                    slot.kind = EDuzSlotKind::ChannelColor;
                    // A colour channel repeats its value in all three components with alpha 1; the
                    // background becomes 0.63 grey, opaque.
                    slot.defaults[1] = slot.defaults[2] = row.resetValue;
                    slot.defaults[3] = 1.0;
                } else {
                    slot.kind = EDuzSlotKind::Channel;
                }
                slot.dataType = row.dataType;
                break;
            case Kind::Bool: slot.kind = EDuzSlotKind::Bool; break;
            case Kind::Int: slot.kind = EDuzSlotKind::Integer; break;
            case Kind::Double: slot.kind = EDuzSlotKind::Number; break;
            case Kind::Enum:
                slot.kind = EDuzSlotKind::Enum;
                // enumId is read only for Enum rows; the -1 in other rows is never used as an
                // index.
                slot.enumCallback = kEnumCallbacks[row.enumId];
                break;
            case Kind::Color:
                // The frame colour's fourth value is 0, as a reset leaves it.
                slot.kind = EDuzSlotKind::Color;
                // The frame colour row's 0.3 becomes grey in red, green and blue.
                slot.defaults[1] = slot.defaults[2] = row.resetValue;
                slot.defaults[3] = 0.0;
                break;
        }
    }
    return rows;
}

const std::array<KDuzSlotRow, kCameraPropertyCount + 1>& CameraSlotRows() {
    // Built on the first call only. C++ runs a function-local static initialiser once, even if
    // first calls overlap.
    static const std::array<KDuzSlotRow, kCameraPropertyCount + 1> rows = MakeSlotRows();
    return rows;
}

}  // namespace

// Points at kCameraPropertyCount + 1 rows, with "Color" first.
const KDuzSlotRow* KDuzCamera_internal::SlotRows() { return CameraSlotRows().data(); }

namespace {

constexpr std::size_t kCameraSlotCount = kCameraPropertyCount + 1;

// The table is built on the first call, with that call's factory, and later arguments are ignored.
// The only caller, the twin constructor, always passes &MakeSlot.
const KPropertySlotTable& CameraSlotTable(KPropertySlotTable::Factory factory) {
    static const KPropertySlotTable table = KDuzMakeSlotTable<KDuzCamera_internal, kCameraSlotCount>(factory);
    return table;
}

}  // namespace

// Every twin shares the one static table; the object is the owner of its slots.
KDuzCamera_internal::KDuzCamera_internal(KDuzObject* object)
    : KDuzSlotAttribute_internal(object, &CameraSlotTable(&MakeSlot)) {}

// The factory the slot table was built with. It creates slot number slot for owner.
void KDuzCamera_internal::MakeSlot(KObject* owner, int slot) { MakeSlotOf<KDuzCamera_internal, kCameraSlotCount>(owner, slot); }

KPropertyGetter KDuzCamera_internal::ClassSlotGetter(int slot) const {
    // slot must be below kCameraSlotCount. Slot 0 is "Color" and camera row i is slot i + 1.
    return KDuzSlotAccessorsOf<KDuzCamera_internal, kCameraSlotCount>()[static_cast<size_t>(slot)].getter;
}

KPlugTypeInfo* KDuzCamera_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzCamera_internal::GetStaticTypeNumber() const { return kTypeNumber; }

namespace {

// GetInternalObject is called through a const-cast pointer. The static_cast relies on the
// constructor having installed a KDuzCamera_internal. Callers check the result for null.
KDuzCamera_internal* Twin(const KDuzCamera* camera) {
    return static_cast<KDuzCamera_internal*>(const_cast<KDuzCamera*>(camera)->GetInternalObject());
}

}  // namespace

// ---- life ------------------------------------------------------------------------------------

// A new camera holds what a reset leaves on a camera made with every value
// 0: the slots' defaults, and these members. The focal length stays 0 (a
// reset computes it from the film as it stands, none then).
KDuzCamera::KDuzCamera(KDuzSdkManager* manager, const char* name)
    : KDuzNodeAttribute(manager, name),
      mUpVector(0.0, 1.0, 0.0, 0.0),
      mInterest(0.0, 0.0, 0.0, 0.0),
      mAudioColor(0.0, 1.0, 0.0, 1.0) {
    // Every value accessor below reaches its values through this twin, by way of Twin().
    SetInternalObject(new KDuzCamera_internal(this));
    WrapInternalProperties();
}

KDuzCamera::~KDuzCamera() = default;

// Built through the manager so the manager does the creating. dynamic_cast yields null if no
// camera comes back.
KDuzCamera* KDuzCamera::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzCamera*>(manager->CreateObject(ClassId(), name));
}

// Construction is handed to KDuzMakePlug as a lambda that builds the camera with this manager and
// name.
KDuzPlug* KDuzCamera::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzCamera(manager, name); });
}

KClassId KDuzCamera::ClassId() { return KDuzClassIdOf(eDuzClassCamera); }

KClassId KDuzCamera::GetClassId() const { return ClassId(); }

// A camera reports the single type flag "Camera".
KStringList KDuzCamera::GetTypeFlags() const {
    KStringList list;
    list.Append("Camera");
    return list;
}

// Linear, case-sensitive search over the table, returning the twin property for row i. For
// example, "FocalLength" is row 15. A null name, a missing twin or an unknown name gives null.
KProperty* KDuzCamera::GetCameraProperty(const char* name) const {
    KDuzCamera_internal* twin = Twin(this);
    if (twin == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < kCameraPropertyCount; ++i) {
        if (std::strcmp(kDuzCameraProperties[i].name, name) == 0) return twin->Property(i);
    }
    return nullptr;
}

// ---- property access -----------------------------------------------------------------------

double KDuzCamera::Value(int index) const {
    // Without a twin every value reads as 0.
    KDuzCamera_internal* twin = Twin(this);
    return twin != nullptr ? twin->Value(index) : 0.0;
}

// The values are compared exactly as doubles. A NaN never equals itself, so it is written every
// time.
void KDuzCamera::StoreValue(int index, double value) {
    KDuzCamera_internal* twin = Twin(this);
    // A value already held is not written again: a scene clear resets every
    // producer camera, and most of their values are the defaults already.
    if (twin != nullptr && twin->Value(index) != value) twin->StoreValue(index, value);
}

// Order of sources: a waiting take gives the stored value rounded as a curve would hold it.
// Otherwise the default curve's value is used when there is one, and the stored value when there
// is none.
double KDuzCamera::ChannelValue(int index) const {
    // While the node's take waits, its curve would hold the value as the
    // fill will copy it: in single precision.
    if (TakeChannelsWait()) return KFCurveRoundValue(Value(index));
    double value = 0.0;
    // A null child means the channel curve itself, not a component of it. It fails when no take
    // node carries the channel yet.
    if (GetDefaultChannel(kDuzCameraProperties[index].name, nullptr, value)) return value;
    return Value(index);
}

// The curve may hold only a single-precision copy. When the curve and the stored value agree at
// float precision, the full stored value wins. For example, a curve holding the float of a stored
// 40.123456789 returns the stored value, while a curve moved to 45 returns 45.
double KDuzCamera::PreciseChannelValue(int index) const {
    const double channel = ChannelValue(index);
    const double stored = Value(index);
    return static_cast<float>(channel) == static_cast<float>(stored) ? stored : channel;
}

void KDuzCamera::SetChannelValue(int index, double value) {
    // index must be a valid row of the table, because its name picks the curve.
    const char* name = kDuzCameraProperties[index].name;
    // The curve first: its link writes a single-precision copy into the
    // property, which the full value then replaces. A waiting take copies
    // the value when it is filled.
    double current = 0.0;
    // The curve is written only when the take is not waiting and the curve is missing or differs
    // at float precision. An equal curve is left untouched, and StoreValue then writes the full
    // value.
    if (!ChannelsWaitForChange() &&
        (!GetDefaultChannel(name, nullptr, current) || static_cast<float>(current) != static_cast<float>(value)))
        SetDefaultChannel(name, nullptr, value);
    StoreValue(index, value);
}

// ---- position ------------------------------------------------------------------------------

bool KDuzCamera::SetPosition(const KgeTVector& position) {
    // Fails without a node. Only x, y and z go to the local translation; w is dropped.
    KDuzNode* node = GetNode();
    if (node == nullptr) return false;
    return node->SetLclTranslation(duzVectorTemplate3<double>(position[0], position[1], position[2]));
}

KgeTVector KDuzCamera::GetPosition() const {
    KDuzNode* node = GetNode();
    // Without a node the result is all zeros, w included. With a node w is 1.
    if (node == nullptr) return KgeTVector(0.0, 0.0, 0.0, 0.0);
    const duzVectorTemplate3<double> t = node->GetLclTranslation();
    return KgeTVector(t[0], t[1], t[2], 1.0);
}

// ---- channels --------------------------------------------------------------------------------

void KDuzCamera::SetRoll(double value) { SetChannelValue(kCamRoll, value); }
// Roll and TurnTable read the stored value, not the curve as ChannelValue does, so a curve change
// shows only once it reaches the property.
double KDuzCamera::GetRoll() const { return Value(kCamRoll); }
void KDuzCamera::SetTurnTable(double value) { SetChannelValue(kCamTurnTable, value); }
double KDuzCamera::GetTurnTable() const { return Value(kCamTurnTable); }
void KDuzCamera::SetOpticalCenterX(double value) { SetChannelValue(kCamOpticalCenterX, value); }
double KDuzCamera::GetOpticalCenterX() const { return ChannelValue(kCamOpticalCenterX); }
void KDuzCamera::SetOpticalCenterY(double value) { SetChannelValue(kCamOpticalCenterY, value); }
double KDuzCamera::GetOpticalCenterY() const { return ChannelValue(kCamOpticalCenterY); }
void KDuzCamera::SetFocalLength(double value) { SetChannelValue(kCamFocalLength, value); }
double KDuzCamera::GetFocalLength() const { return ChannelValue(kCamFocalLength); }
double KDuzCamera::GetFieldOfView() const { return ChannelValue(kCamFieldOfView); }
double KDuzCamera::GetFieldOfViewX() const { return ChannelValue(kCamFieldOfViewX); }
double KDuzCamera::GetFieldOfViewY() const { return ChannelValue(kCamFieldOfViewY); }

// The given alpha is dropped, and the stored background alpha is always 1.
void KDuzCamera::SetBackgroundColor(const KDuzRGBAColor& color) {
    const double rgb[3] = {color.mRed, color.mGreen, color.mBlue};
    const bool wait = ChannelsWaitForChange();
    // When channels wait for change, no curve is touched and only the stored colour is updated.
    for (int i = 0; i < 3 && !wait; ++i) {
        double current = 0.0;
        if (!GetDefaultChannel(kBackgroundColor, kAxes[i], current) ||
            static_cast<float>(current) != static_cast<float>(rgb[i]))
            SetDefaultChannel(kBackgroundColor, kAxes[i], rgb[i]);
    }
    KDuzCamera_internal* twin = Twin(this);
    if (twin == nullptr) return;
    const double rgba[4] = {rgb[0], rgb[1], rgb[2], 1.0};
    const double* stored = twin->Values(kCamBackgroundColor);
    // Stored only when any of the four values differs.
    if (!std::equal(rgba, rgba + 4, stored)) twin->StoreColor(kCamBackgroundColor, rgba);
}

KDuzRGBAColor KDuzCamera::GetBackgroundColor() const {
    double rgb[3] = {0.0, 0.0, 0.0};
    bool fromCurves = !TakeChannelsWait();
    // Stops at the first missing curve. Then all three components come from the stored colour, so
    // the result never mixes curve and stored values.
    for (int i = 0; i < 3 && fromCurves; ++i) fromCurves = GetDefaultChannel(kBackgroundColor, kAxes[i], rgb[i]);
    if (!fromCurves) {
        KDuzCamera_internal* twin = Twin(this);
        const double none[4] = {0.0, 0.0, 0.0, 1.0};
        // Without a twin the fallback is black, opaque.
        const double* stored = twin != nullptr ? twin->Values(kCamBackgroundColor) : none;
        // A waiting take's curves would hold them in single precision.
        for (int i = 0; i < 3; ++i) rgb[i] = TakeChannelsWait() ? KFCurveRoundValue(stored[i]) : stored[i];
    }
    KDuzRGBAColor color;
    color.mRed = rgb[0];
    color.mGreen = rgb[1];
    color.mBlue = rgb[2];
    color.mAlpha = 1.0;
    return color;
}

// Works per component like PreciseChannelValue: where the curve and the stored value agree at
// float precision, the stored double replaces the curve's value.
KDuzRGBAColor KDuzCamera::PreciseBackgroundColor() const {
    KDuzRGBAColor color = GetBackgroundColor();
    KDuzCamera_internal* twin = Twin(this);
    if (twin == nullptr) return color;
    const double* stored = twin->Values(kCamBackgroundColor);
    double* rgb[3] = {&color.mRed, &color.mGreen, &color.mBlue};
    for (int i = 0; i < 3; ++i)
        if (static_cast<float>(*rgb[i]) == static_cast<float>(stored[i])) *rgb[i] = stored[i];
    return color;
}

void KDuzCamera::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    // The base class adds its properties first, then the camera channels.
    KDuzNodeAttribute::AddPropertiesToTakeNode(takeNode);
    // Only the default take's curves are linked: the properties are made for those.
    AddChannels(takeNode, IsDefaultTake(takeNode));
}

bool KDuzCamera::BuildWaitingTakeChannels(KDuzTakeNode* takeNode) const {
    // The fill copies the camera's values into the channels it adds, which
    // already hold them.
    if (RootOf(takeNode) == nullptr) return false;
    // Added unlinked; linking is left to AddPropertiesToTakeNode on the default take.
    AddChannels(takeNode, false);
    return true;
}

// Writes a curve's default back into the stored values without touching the curves. A null child
// matches only the kChannels names. "BackgroundColor" with child X, Y or Z sets that component.
// Anything else, a null channel or a missing twin returns false.
bool KDuzCamera::StoreChannelDefault(const char* channel, const char* child, double value) {
    KDuzCamera_internal* twin = Twin(this);
    if (channel == nullptr || twin == nullptr) return false;
    if (child == nullptr) {
        for (const CameraChannelRow& row : kChannels) {
            if (std::strcmp(kDuzCameraProperties[row.property].name, channel) != 0) continue;
            StoreValue(row.property, value);
            return true;
        }
        return false;
    }
    // The name test sits in the loop condition, so any channel other than the background runs no
    // iteration and returns false.
    for (int i = 0; i < 3 && std::strcmp(channel, kBackgroundColor) == 0; ++i) {
        if (std::strcmp(child, kAxes[i]) != 0) continue;
        double rgba[4];
        // All four values are copied first, so the other components and alpha are kept. For
        // example, child "Y" set to 0.2 on the reset grey gives 0.63, 0.2, 0.63, 1.
        std::copy_n(twin->Values(kCamBackgroundColor), 4, rgba);
        rgba[i] = value;
        twin->StoreColor(kCamBackgroundColor, rgba);
        return true;
    }
    return false;
}

void KDuzCamera::AddChannels(KDuzTakeNode* takeNode, bool linked) const {
    KFCurveNode* root = RootOf(takeNode);
    if (root == nullptr) return;
    KDuzTakeNodeContainer* container = GetNodeContainer();
    KDuzCamera_internal* twin = Twin(this);
    // Linking also needs the container and the twin; without them the curves are still created,
    // only unlinked.
    const bool link = linked && container != nullptr && twin != nullptr;
    // Each curve starts from the camera's current value and is linked after:
    // a fixed start value would travel through the link and overwrite what
    // was set on the camera before it was attached.
    for (const CameraChannelRow& row : kChannels) {
        const KDuzCameraPropertyRow& property = kDuzCameraProperties[row.property];
        KFCurve* curve = AddChannel(root, property.name, property.name, Value(row.property), row.red,
                                    row.green, row.blue);
        // A single-value channel links to component 0 of its property.
        if (link) container->LinkPropertyCurve(twin->Property(row.property), 0, curve);
    }
    // Grey is the start value only when there is no twin to read the colour from.
    double background[4] = {kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 1.0};
    if (twin != nullptr) std::copy_n(twin->Values(kCamBackgroundColor), 4, background);
    KFCurveNode* group = AddChannelGroup(takeNode, kBackgroundColor, "Color");
    // Without a group, the single channels above stay, but no colour curves are made.
    if (group == nullptr) return;
    for (int i = 0; i < 3; ++i) {
        KFCurve* curve = AddChannel(group, kAxes[i], nullptr, background[i], kAxisColors[i][0],
                                    kAxisColors[i][1], kAxisColors[i][2]);
        // Curve i links to component i of the colour property, matching the kAxes order.
        if (link) container->LinkPropertyCurve(twin->Property(kCamBackgroundColor), i, curve);
    }
}

void KDuzCamera::RemovePropertiesFromTakeNode(KDuzTakeNode* takeNode) {
    // "BackgroundColor" stays with the node.
    for (const CameraChannelRow& row : kChannels) RemoveChannel(takeNode, kDuzCameraProperties[row.property].name);
    // The camera channels are removed before the base class removes its own.
    KDuzNodeAttribute::RemovePropertiesFromTakeNode(takeNode);
}

// ---- plain values ------------------------------------------------------------------------------

#define DUZ_CAMERA_FLAG(Name, Index)                                     \
    void KDuzCamera::Set##Name(bool on) { StoreValue(Index, on ? 1.0 : 0.0); } \
    bool KDuzCamera::Get##Name() const { return Flag(Index); }
// The getter reads the stored value directly, with no curve lookup.
#define DUZ_CAMERA_DOUBLE(Name, Index)                                     \
    void KDuzCamera::Set##Name(double value) { StoreValue(Index, value); } \
    double KDuzCamera::Get##Name() const { return Value(Index); }
// The setter stores any int, unchecked. The getter truncates the stored double toward zero through
// int before casting to the enum type, so a stored 2.0 reads as 2.
#define DUZ_CAMERA_ENUM(Name, Type, Index)                                                    \
    void KDuzCamera::Set##Name(int value) { StoreValue(Index, static_cast<double>(value)); } \
    KDuzCamera::Type KDuzCamera::Get##Name() const { return static_cast<Type>(static_cast<int>(Value(Index))); }

// Each line expands to one Set/Get pair over one table index.
DUZ_CAMERA_ENUM(ProjectionType, ECameraProjectionType, kCamCameraProjectionType)
DUZ_CAMERA_ENUM(ApertureMode, ECameraApertureMode, kCamApertureMode)
DUZ_CAMERA_FLAG(LockMode, kCamLockMode)
DUZ_CAMERA_ENUM(ViewFrustumBackPlaneMode, ECameraBackgroundDisplayMode, kCamViewFrustumBackPlaneMode)
DUZ_CAMERA_ENUM(BackgroundMode, ECameraBackgroundDrawingMode, kCamBackgroundMode)
DUZ_CAMERA_FLAG(ForegroundTransparent, kCamForegroundTransparent)
DUZ_CAMERA_DOUBLE(BackgroundAlphaTreshold, kCamBackgroundAlphaTreshold)
DUZ_CAMERA_DOUBLE(BackPlaneDistance, kCamBackPlaneDistance)
DUZ_CAMERA_ENUM(BackPlaneDistanceMode, ECameraBackgroundDistanceMode, kCamBackPlaneDistanceMode)
DUZ_CAMERA_FLAG(ViewCameraToLookAt, kCamViewCameraToLookAt)
DUZ_CAMERA_FLAG(ViewFrustumNearFarPlane, kCamViewFrustumNearFarPlane)
DUZ_CAMERA_FLAG(ShowGrid, kCamShowGrid)
DUZ_CAMERA_FLAG(ShowAzimut, kCamShowAzimut)
DUZ_CAMERA_FLAG(ShowName, kCamShowName)
DUZ_CAMERA_FLAG(ShowTimeCode, kCamShowTimeCode)
DUZ_CAMERA_FLAG(DisplaySafeArea, kCamDisplaySafeArea)
DUZ_CAMERA_ENUM(SafeAreaDisplayStyle, ECameraSafeAreaStyle, kCamSafeAreaDisplayStyle)
DUZ_CAMERA_FLAG(UseFrameColor, kCamUseFrameColor)
DUZ_CAMERA_FLAG(UseAntialiasing, kCamUseAntialiasing)
DUZ_CAMERA_DOUBLE(AntialiasingIntensity, kCamAntialiasingIntensity)
DUZ_CAMERA_FLAG(UseAccumulationBuffer, kCamUseAccumulationBuffer)
DUZ_CAMERA_FLAG(UseDepthOfField, kCamUseDepthOfField)
DUZ_CAMERA_ENUM(FocusSource, ECameraFocusDistanceSource, kCamFocusSource)
DUZ_CAMERA_DOUBLE(FocusDistance, kCamFocusDistance)
DUZ_CAMERA_DOUBLE(FocusAngle, kCamFocusAngle)

#undef DUZ_CAMERA_FLAG
#undef DUZ_CAMERA_DOUBLE
#undef DUZ_CAMERA_ENUM

void KDuzCamera::SetFrameSamplingCount(int count) { StoreValue(kCamFrameSamplingCount, count); }
// The count is stored as a double; reading it back truncates it toward zero.
int KDuzCamera::GetFrameSamplingCount() const { return static_cast<int>(Value(kCamFrameSamplingCount)); }

// Unlike the background colour, the alpha is kept as given. Nothing is written without a twin or
// when all four values match.
void KDuzCamera::SetFrameColor(const KDuzRGBAColor& color) {
    KDuzCamera_internal* twin = Twin(this);
    if (twin == nullptr) return;
    const double rgba[4] = {color.mRed, color.mGreen, color.mBlue, color.mAlpha};
    if (!std::equal(rgba, rgba + 4, twin->Values(kCamFrameColor))) twin->StoreColor(kCamFrameColor, rgba);
}

KDuzRGBAColor KDuzCamera::GetFrameColor() const {
    // Without a twin the colour reads as all zero, alpha included.
    double rgba[4] = {0.0, 0.0, 0.0, 0.0};
    if (KDuzCamera_internal* twin = Twin(this)) std::copy_n(twin->Values(kCamFrameColor), 4, rgba);
    // Raw: the frame colour is kept as it was given.
    KDuzRGBAColor color;
    color.mRed = rgba[0];
    color.mGreen = rgba[1];
    color.mBlue = rgba[2];
    color.mAlpha = rgba[3];
    return color;
}

// Bit 1 is FitImage, 2 is Center, 4 is KeepRatio and 8 is Crop; higher bits are ignored. For
// example, bits 6 turn Center and KeepRatio on and the other two off.
void KDuzCamera::SetBackgroundPlacementOptions(int bits) {
    StoreValue(kCamFitImage, (bits & 1) != 0 ? 1.0 : 0.0);
    StoreValue(kCamCenter, (bits & 2) != 0 ? 1.0 : 0.0);
    StoreValue(kCamKeepRatio, (bits & 4) != 0 ? 1.0 : 0.0);
    StoreValue(kCamCrop, (bits & 8) != 0 ? 1.0 : 0.0);
}

// The inverse of the setter. After Reset, Center and KeepRatio are 1 and the others 0, so this
// returns 2 | 4 = 6.
int KDuzCamera::GetBackgroundPlacementOptions() const {
    return (Flag(kCamFitImage) ? 1 : 0) | (Flag(kCamCenter) ? 2 : 0) | (Flag(kCamKeepRatio) ? 4 : 0) |
           (Flag(kCamCrop) ? 8 : 0);
}

// Mode 0 turns real-time DOF and AA on and mode 1 turns it off. Any other mode leaves the value as
// it is.
void KDuzCamera::SetUseOverSamplingTime(int mode) {
    if (mode == 0) StoreValue(kCamUseRealTimeDOFAndAA, 1.0);
    else if (mode == 1) StoreValue(kCamUseRealTimeDOFAndAA, 0.0);
}

// True when the real-time flag is off, so it matches mode 1 of the setter. After Reset the flag is
// 0 and this returns true.
bool KDuzCamera::GetUseOverSamplingTime() const { return !Flag(kCamUseRealTimeDOFAndAA); }

const char* KDuzCamera::GetBackgroundMediaName() const {
    // An empty name reads as null, as does the clip texture name below.
    return mBackgroundMediaName.IsEmpty() ? nullptr : mBackgroundMediaName.Buffer();
}

const char* KDuzCamera::GetVideoClipTextureName() const {
    return mVideoClipTextureName.IsEmpty() ? nullptr : mVideoClipTextureName.Buffer();
}

// ---- reset and copies ---------------------------------------------------------------------------

void KDuzCamera::Reset() {
    // Ignored when the camera has no node, because SetPosition then returns false.
    SetPosition(KgeTVector(0.0, 0.0, -50.0, 1.0));
    mUpVector = KgeTVector(0.0, 1.0, 0.0, 0.0);
    mInterest = KgeTVector(0.0, 0.0, 0.0, 0.0);
    SetProjectionType(ePerspective);
    SetRoll(0.0);
    // The lens values go through the channel setters, so the default curves follow the stored
    // values.
    SetChannelValue(kCamFieldOfView, 40.0);
    SetChannelValue(kCamFieldOfViewX, 1.0);
    SetChannelValue(kCamFieldOfViewY, 1.0);
    // With the film values as they stand: 0 on a new camera.
    SetFocalLength(ComputeFocalLength(40.0));
    SetOpticalCenterX(0.0);
    SetOpticalCenterY(0.0);
    // Alpha 1, as SetBackgroundColor always stores it.
    SetBackgroundColor(KDuzRGBAColor(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 1.0));
    SetTurnTable(0.0);

    // Writes every row marked setByReset. The Color row goes through SetFrameColor with alpha 0;
    // every other row is stored raw, including "Motion Blur Intensity", which has no curve in
    // kChannels.
    for (int i = 0; i < kCameraPropertyCount; ++i) {
        const KDuzCameraPropertyRow& row = kDuzCameraProperties[i];
        if (!row.setByReset) continue;
        if (row.kind == Kind::Color) {
            KDuzRGBAColor color;
            color.mRed = color.mGreen = color.mBlue = row.resetValue;
            color.mAlpha = 0.0;
            SetFrameColor(color);
        } else {
            StoreValue(i, row.resetValue);
        }
    }
    // Runs after the table loop. The aperture mode is set again after the format, so it ends
    // vertical whatever the format call leaves.
    SetApertureFormat(e35mmTVProjection);
    SetApertureMode(eVertical);
    mBackgroundMediaName = "";
    mVideoClipTextureName = "";
    mOrthoZoom = 1.0;
    mShowInfoOnMoving = true;
    mSafeAreaOnRender = false;
    mShowAudio = false;
    mAudioColor = KDuzRGBAColor(0.0, 1.0, 0.0, 1.0);
    mAntialiasingMethod = 0;
    mFrameSamplingType = 1;

    // These rows are not marked setByReset, so they are written here directly as stored values,
    // not through the channel setters.
    StoreValue(kCam2DMagnifierZoom, 100.0);
    StoreValue(kCam2DMagnifierX, 50.0);
    StoreValue(kCam2DMagnifierY, 50.0);
}

void KDuzCamera::ReserveValueRoom() {
    // Without a twin nothing is reserved.
    if (KDuzCamera_internal* twin = Twin(this)) twin->ReserveSlotRoom();
}

void KDuzCamera::CopyFrom(const KDuzCamera& other) {
    // A camera copied onto itself is left untouched.
    if (&other == this) return;
    mUpVector = other.mUpVector;
    mInterest = other.mInterest;
    // Only when the source has a node. Without a node of its own, this camera's SetPosition does
    // nothing.
    if (other.GetNode() != nullptr) SetPosition(other.GetPosition());
    SetRoll(other.GetRoll());
    SetTurnTable(other.GetTurnTable());
    // The lens channels travel too, so a copied producer camera keeps the
    // field of view and focal length it was read with, to the last digit:
    // a camera read and written again writes the same values.
    for (int index : {kCamFieldOfView, kCamFieldOfViewX, kCamFieldOfViewY, kCamFocalLength,
                      kCamOpticalCenterX, kCamOpticalCenterY})
        SetChannelValue(index, other.PreciseChannelValue(index));
    // Stored values copied as they are, with no curves involved. Rows not listed in the copy, such
    // as the motion blur and magnifier values, keep this camera's own.
    for (int index : {kCamCameraProjectionType, kCamCameraFormat, kCamResolutionMode, kCamAspectW,
                      kCamAspectH, kCamPixelAspectRatio, kCamNearPlane, kCamFarPlane, kCamLockMode,
                      kCamFilmFormatIndex, kCamApertureMode, kCamFilmWidth, kCamFilmHeight,
                      kCamFilmSqueezeRatio, kCamGateFit})
        StoreValue(index, other.Value(index));
    mBackgroundMediaName = other.mBackgroundMediaName;
    mVideoClipTextureName = other.mVideoClipTextureName;
    for (int index : {kCamViewFrustumBackPlaneMode, kCamBackgroundMode, kCamForegroundTransparent,
                      kCamBackgroundAlphaTreshold, kCamFitImage, kCamCenter, kCamKeepRatio, kCamCrop,
                      kCamBackPlaneDistance, kCamBackPlaneDistanceMode, kCamViewFrustum,
                      kCamViewFrustumNearFarPlane, kCamShowGrid, kCamShowAzimut, kCamShowName})
        StoreValue(index, other.Value(index));
    mShowInfoOnMoving = other.mShowInfoOnMoving;
    StoreValue(kCamShowTimeCode, other.Value(kCamShowTimeCode));
    StoreValue(kCamDisplaySafeArea, other.Value(kCamDisplaySafeArea));
    StoreValue(kCamSafeAreaDisplayStyle, other.Value(kCamSafeAreaDisplayStyle));
    mSafeAreaOnRender = other.mSafeAreaOnRender;
    mShowAudio = other.mShowAudio;
    // The precise colour, so a full-precision background survives the curve round trip.
    SetBackgroundColor(other.PreciseBackgroundColor());
    mAudioColor.Assign(other.mAudioColor);
    StoreValue(kCamUseFrameColor, other.Value(kCamUseFrameColor));
    // Only red, green and blue are copied. This camera's frame alpha stays, so after a Reset it
    // remains 0 whatever the source holds.
    KDuzRGBAColor frame = GetFrameColor();
    const KDuzRGBAColor otherFrame = other.GetFrameColor();
    frame.mRed = otherFrame.mRed;
    frame.mGreen = otherFrame.mGreen;
    frame.mBlue = otherFrame.mBlue;
    SetFrameColor(frame);
    mOrthoZoom = other.mOrthoZoom;
    StoreValue(kCamUseRealTimeDOFAndAA, other.Value(kCamUseRealTimeDOFAndAA));
    StoreValue(kCamUseAntialiasing, other.Value(kCamUseAntialiasing));
    StoreValue(kCamAntialiasingIntensity, other.Value(kCamAntialiasingIntensity));
    mAntialiasingMethod = other.mAntialiasingMethod;
    StoreValue(kCamFrameSamplingCount, other.Value(kCamFrameSamplingCount));
    mFrameSamplingType = other.mFrameSamplingType;
    for (int index : {kCamUseAccumulationBuffer, kCamUseDepthOfField, kCamFocusSource,
                      kCamFocusDistance, kCamFocusAngle})
        StoreValue(index, other.Value(index));
}

KDuzObject* KDuzCamera::Clone(int mode) {
    // Only mode 2 clones; any other mode returns null.
    if (mode != 2) return nullptr;
    // The manager creates the camera with an empty name, and CopyFrom then gives it this camera's
    // values.
    KDuzCamera* clone = Create(GetSdkManager(), "");
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

}  // namespace duzsdk
