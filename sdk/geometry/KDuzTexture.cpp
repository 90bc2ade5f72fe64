/*
 * Implements a texture object whose settings live in three places: plain fields, named properties
 * kept by a KDuzTexture_internal object, and "X"/"Y"/"Z"/"Alpha" curves under the default take
 * node. The constructor makes the internal object and its properties first, then the default take
 * node, then writes the defaults, so default writes reach both the curves and the properties. The
 * Translation, Rotation, Scaling and Alpha setters write the curve defaults and the matching
 * properties together. The Translation, Rotation and Scaling getters read the curves, while alpha
 * is read from its property. File names are passed to the first connected video, and CopyFrom,
 * Clone and IsEqual work on the whole object.
 */
#include "sdk/geometry/KDuzTexture.h"

#include "platform/ThreadObject.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzDestroyedObjectPlaces.h"
#include "sdk/geometry/KDuzLayerObjectHolders.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/KPropertyObjectList.h"
#include "sdk/object/KPropertyTemplate.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace duzsdk {

namespace {

// Computed at compile time from the class name; GetPlugTypeInfo and GetStaticTypeNumber both
// report this same number.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzTexture_internal");

// In each name table the index equals the stored enumeration value, so reordering entries changes
// which name a stored value shows.
constexpr const char* kTextureUseNames[] = {"Color",      "Spherical Reflection Map", "Sphere Map",
                                            "Shadow Map", "Light Map",
                                            "Bump Map (NormalMap)"};
constexpr const char* kBlendModeNames[] = {"Translucent", "Additive", "Modulate", "Modulate2"};
constexpr const char* kMappingTypeNames[] = {"UV",          "Z",          "X",   "Y",
                                             "Spherical",   "Cylindrical", "Environment",
                                             "Projection",  "Box",        "Face", "None"};
constexpr const char* kWrapModeNames[] = {"Repeat", "Clamp"};

template <size_t N>
const char* NameAt(const char* const (&names)[N], int value) {
    // An out-of-range value yields null instead of reading past the table; for example, value 2 in
    // the two-entry wrap table gives nullptr.
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : nullptr;
}

template <int Enumeration>
const char* EnumCallback(KPlug*, int index) {
    // Each enumeration gets its own instantiation that fits the property enum-list callback
    // signature; the plug argument is ignored.
    return KDuzTextureEnumName(Enumeration, index);
}

// Public texture use to the "TextureTypeUse" value and back.
constexpr int kUseToProperty[] = {0, 3, 4, 1, 2, 5};

int TextureUseToProperty(int use) {
    // Only uses 1 to 5 are mapped; use 3 becomes property value 1, and 0, negative or larger uses
    // all become 0.
    return use >= 1 && use <= 5 ? kUseToProperty[use] : 0;
}

int PropertyToTextureUse(int value) {
    // Uses 1 to 5 are searched for the one that stores this value, so value 1 gives use 3 and
    // value 0 gives 0; values 0 to 5 round-trip through TextureUseToProperty.
    for (int use = 1; use <= 5; ++use) {
        if (kUseToProperty[use] == value) return use;
    }
    return 0;
}

// "CurrentMappingType" of a planar mapping; -1 for a normal outside X, Y, Z.
int PlanarMappingType(int normal) {
    switch (normal) {
        case KDuzTexture::ePlanarNormalX: return eUnifiedMappingX;
        case KDuzTexture::ePlanarNormalY: return eUnifiedMappingY;
        case KDuzTexture::ePlanarNormalZ: return eUnifiedMappingZ;
        default: return -1;
    }
}

// The name without its trailing run of digits and blanks.
KString CutTrailingNumber(const char* name) {
    if (name == nullptr) return KString();
    // Digits and whitespace are trimmed from the end only, so "Wood 12" becomes "Wood", "Tex2 3"
    // becomes "Tex", and an all-digit name becomes empty.
    size_t length = std::strlen(name);
    while (length > 0) {
        const char c = name[length - 1];
        if ((c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
            c == '\v')
            --length;
        else
            break;
    }
    // The std::string keeps only the first length bytes, since KString is built from a terminated
    // buffer.
    return KString(std::string(name, length).c_str());
}

// The nodes of the texture's first take: memory running out fails the
// texture's making rather than leave a channel out.
struct CurveNodeDelete {
    void operator()(KFCurveNode* node) const { KFCurveObjectDelete(node); }
};
using HeldCurveNode = std::unique_ptr<KFCurveNode, CurveNodeDelete>;

HeldCurveNode NewChannelNode(const char* name, const char* dataTypeName, int layerType) {
    // A null node turns into bad_alloc here, so callers never attach a missing channel.
    HeldCurveNode node(KFCurveNodeCreate(name, KDataTypeFindByName(dataTypeName), layerType));
    if (node == nullptr) throw std::bad_alloc();
    return node;
}

HeldCurveNode NewCurveLeaf(const char* name, float value, float red, float green, float blue) {
    // If either object could not be made, any curve that was made is deleted, the holder frees the
    // node, and bad_alloc leaves the texture unmade.
    HeldCurveNode node(KFCurveNodeCreate(name));
    KFCurve* curve = KFCurveCreate();
    if (node == nullptr || curve == nullptr) {
        if (curve != nullptr) KFCurveObjectDelete(curve);
        throw std::bad_alloc();
    }
    curve->SetDefaultValue(value);
    curve->SetColor(red, green, blue);
    node->SetCurve(curve);
    return node;
}

// A child given to its parent, which frees one it has no room for; a child
// that could not be made fails the texture.
void AddChildNode(KFCurveNode* parent, HeldCurveNode child) {
    // The child is released before the call, so the holder never frees a node that AddChild now
    // controls, whether or not it succeeds.
    if (parent->AddChild(child.release()) < 0) throw std::bad_alloc();
}

// A vector channel node with curves "X", "Y", "Z" of the given default.
void AppendVectorNode(KFCurveNode* root, const char* name, int layerType, float value) {
    // The channel name is used for the data type lookup as well, so "Translation" looks up a data
    // type called "Translation".
    HeldCurveNode node = NewChannelNode(name, name, layerType);
    static constexpr float kColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static constexpr const char* kAxes[3] = {"X", "Y", "Z"};
    // Curves are attached to the channel node before it joins the root, so a failure halfway
    // leaves the root untouched and the held node frees itself.
    for (int axis = 0; axis < 3; ++axis)
        AddChildNode(node.get(), NewCurveLeaf(kAxes[axis], value, kColors[axis][0], kColors[axis][1], kColors[axis][2]));
    AddChildNode(root, std::move(node));
}

}  // namespace

const char* KDuzTextureEnumName(int enumeration, int value) {
    // An unknown enumeration or an out-of-range value both give null.
    switch (enumeration) {
        case eDuzTextureEnumTextureUse: return NameAt(kTextureUseNames, value);
        case eDuzTextureEnumBlendMode: return NameAt(kBlendModeNames, value);
        case eDuzTextureEnumMappingType: return NameAt(kMappingTypeNames, value);
        case eDuzTextureEnumWrapMode: return NameAt(kWrapModeNames, value);
        default: return nullptr;
    }
}

// ---- internal --------------------------------------------------------------------

KDuzTexture_internal::KDuzTexture_internal(KDuzTexture* texture)
    : KDuzTakeNodeContainer_internal(texture), mTexture(texture) {
    // Either lookup may give null; the property codes below then fall back to fixed vector and
    // double codes.
    const KDataType* vector = KDataTypeFindByName("Vector");
    const KDataType* number = KDataTypeFindByName("Number");
    // Stores a handle in the slot for which and returns the property, so the helpers below can
    // chain calls on it.
    auto keep = [this](EProperty which, KProperty* property) {
        mProperties[which] = HdlKObject::FromPlug(property);
        return property;
    };
    auto channel = [&](EProperty which, const char* name, const KDataType* type, int code) {
        return keep(which, AddNewProperty(name, code, type, true));
    };
    auto enumeration = [&](EProperty which, const char* name, KPropertyEnumCallback names) {
        // Enumeration properties hold an int, and their names come from the callback instead of a
        // stored list.
        KProperty* property = keep(which, new KPropertyTemplate<int>(this, name, nullptr, false, nullptr, 0, eKPropEnum));
        property->SetValueType(eKPropEnum);
        property->GetInfo().SetEnumList(names);
        return property;
    };
    auto flag = [&](EProperty which, const char* name) {
        return keep(which, new KPropertyTemplate<bool>(this, name));
    };

    const int vectorCode = vector != nullptr ? KDataTypeToPropertyTypeCode(vector) : eKPropVector3D;
    const int numberCode = number != nullptr ? KDataTypeToPropertyTypeCode(number) : eKPropDouble;
    channel(eTranslation, "Translation", vector, vectorCode);
    channel(eRotation, "Rotation", vector, vectorCode);
    // AddNewProperty may return null, so the starting values are set only on properties that were
    // made; scaling starts at 1 on every component.
    if (KProperty* scaling = channel(eScaling, "Scaling", vector, vectorCode)) {
        const double one[4] = {1.0, 1.0, 1.0, 1.0};
        scaling->SetDoubles(one);
    }
    if (KProperty* alpha = channel(eTextureAlpha, "Texture alpha", number, numberCode)) alpha->SetDouble(1.0);
    enumeration(eTextureTypeUse, "TextureTypeUse", &EnumCallback<eDuzTextureEnumTextureUse>);
    // Blend mode starts as additive; InitDefaults writes the same value again.
    enumeration(eCurrentTextureBlendMode, "CurrentTextureBlendMode", &EnumCallback<eDuzTextureEnumBlendMode>)
        ->SetInt(eBlendAdditive);
    flag(eUseMaterial, "UseMaterial");
    flag(eUseMipMap, "UseMipMap");
    enumeration(eCurrentMappingType, "CurrentMappingType", &EnumCallback<eDuzTextureEnumMappingType>);
    flag(eUVSwap, "UVSwap");
    enumeration(eWrapModeU, "WrapModeU", &EnumCallback<eDuzTextureEnumWrapMode>);
    enumeration(eWrapModeV, "WrapModeV", &EnumCallback<eDuzTextureEnumWrapMode>);
    keep(eTextureRotationPivot, new KPropertyTemplate<KgeTVector>(this, "TextureRotationPivot"));
    keep(eTextureScalingPivot, new KPropertyTemplate<KgeTVector>(this, "TextureScalingPivot"));
    KProperty* videos = keep(eVideoProperty, new KPropertyObjectList(this, "VideoProperty"));
    // The video list holds objects, so its value type is set to object after it is made.
    videos->SetValueType(eKPropObject);
}

KPlugTypeInfo* KDuzTexture_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzTexture_internal::GetStaticTypeNumber() const { return kTypeNumber; }

KProperty* KDuzTexture_internal::GetProperty(EProperty which) const {
    // An index outside the enum gives null rather than reading past mProperties.
    if (which < 0 || which >= ePropertyCount) return nullptr;
    return KPropertyCast(mProperties[which].Get());
}

// ---- texture -------------------------------------------------------------------------

KErrorState* KDuzTexture::SharedError() {
    // A function-local static, so every call reaches the same ThreadObject and takes the error
    // state from it.
    static duzplatform::ThreadObject<KErrorState> errors;
    return errors.Get();
}

KDuzTexture::KDuzTexture(KDuzSdkManager* manager, const char* name)
    : KDuzTakeNodeContainer(manager, name, nullptr) {
    // The internal object must exist before the take node and defaults: the property setters in
    // InitDefaults find nothing without it.
    SetInternalObject(new KDuzTexture_internal(this));
    CreateDefaultTakeNode();
    // InitDefaults runs after CreateDefaultTakeNode; run earlier, its curve writes would find no
    // take node and only the properties would get defaults.
    InitDefaults();
    WrapInternalProperties();
}

KDuzTexture::~KDuzTexture() = default;

KDuzTexture* KDuzTexture::Create(KDuzSdkManager* manager, const char* name) {
    // A null manager gives null; the dynamic_cast also gives null if the manager makes an object
    // of another class for this id.
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzTexture*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzTexture::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzTexture(manager, name); });
}

KClassId KDuzTexture::ClassId() { return KDuzClassIdOf(eDuzClassTexture); }

KClassId KDuzTexture::GetClassId() const { return ClassId(); }

void KDuzTexture::DestroyContents(bool recursive, bool dependents) {
    // Before the layers let go of it: whether they name it decides.
    KDuzKeepPlacesOfDestroyed(*this);
    // The manager's layer-holder registry, when one is found, drops this texture before the base
    // class destroys the contents.
    if (KDuzLayerObjectHolders* holders = KDuzLayerObjectHolders::Of(GetSdkManager(), false)) holders->Forget(this);
    KDuzTakeNodeContainer::DestroyContents(recursive, dependents);
}

KDuzTexture_internal* KDuzTexture::GetTextureInternal() const {
    // Null once the take nodes were cleared and the internal object released.
    return static_cast<KDuzTexture_internal*>(const_cast<KDuzObject_internal*>(GetInternalObject()));
}

void KDuzTexture::InitDefaults() {
    // Cropping starts at zero, and translation and rotation start at zero while scaling and alpha
    // start at 1, in both the curves and the properties.
    for (int& value : mCropping) value = 0;
    mAlphaSource = eAlphaNone;
    SetDefaultT(KgeTVector(0.0, 0.0, 0.0, 1.0));
    SetDefaultR(KgeTVector(0.0, 0.0, 0.0, 1.0));
    SetDefaultS(KgeTVector(1.0, 1.0, 1.0, 1.0));
    SetDefaultAlpha(1.0);
    // "CurrentMappingType" keeps its starting value here.
    mMappingType = eMappingUV;
    mPlanarMappingNormal = ePlanarNormalX;
    SetBoolProperty(KDuzTexture_internal::eUseMaterial, false);
    SetBoolProperty(KDuzTexture_internal::eUVSwap, false);
    mTextureType = "TextureVideoClip";
    SetModelUVScaling(1.0, 1.0);
    SetModelUVTranslation(0.0, 0.0);
    // Property value 0 is the one GetTextureUse reports as use 0.
    SetIntProperty(KDuzTexture_internal::eTextureTypeUse, 0);
    SetIntProperty(KDuzTexture_internal::eCurrentTextureBlendMode, eBlendAdditive);
    SetIntProperty(KDuzTexture_internal::eWrapModeU, eWrapRepeat);
    SetIntProperty(KDuzTexture_internal::eWrapModeV, eWrapRepeat);
}

// ---- internal property access ------------------------------------------------------

int KDuzTexture::GetIntProperty(KDuzTexture_internal::EProperty which) const {
    // A missing internal object or property reads as 0, so the bool getter reads false.
    KDuzTexture_internal* internal = GetTextureInternal();
    KProperty* property = internal != nullptr ? internal->GetProperty(which) : nullptr;
    return property != nullptr ? property->GetInt() : 0;
}

void KDuzTexture::SetIntProperty(KDuzTexture_internal::EProperty which, int value) {
    // With no internal object or property the write is dropped without notice.
    KDuzTexture_internal* internal = GetTextureInternal();
    if (KProperty* property = internal != nullptr ? internal->GetProperty(which) : nullptr)
        property->SetInt(value);
}

bool KDuzTexture::GetBoolProperty(KDuzTexture_internal::EProperty which) const {
    // Any nonzero stored value counts as true.
    return GetIntProperty(which) != 0;
}

void KDuzTexture::SetBoolProperty(KDuzTexture_internal::EProperty which, bool value) {
    SetIntProperty(which, value ? 1 : 0);
}

// ---- names ------------------------------------------------------------------------------

bool KDuzTexture::SetFileName(const char* name) {
    // A null or empty name is refused with false, and the stored name stays as it was.
    if (name == nullptr || name[0] == '\0') return false;
    const KString copy(name);   // the text may be a connected video's own buffer
    // A name memory could not hold is not kept: the caller hears of it.
    if (!copy.IsValid()) return false;
    mFileName = copy;
    // The stored copy's buffer is passed on, not the caller's text, which the forward may change.
    KDuzTextureForwardFileName(this, mFileName.Buffer());
    return true;
}

bool KDuzTexture::SetRelativeFileName(const char* name) {
    // Follows the same rules as SetFileName: null or empty refused, stored copy forwarded.
    if (name == nullptr || name[0] == '\0') return false;
    const KString copy(name);
    // A name memory could not hold is not kept: the caller hears of it.
    if (!copy.IsValid()) return false;
    mRelativeFileName = copy;
    KDuzTextureForwardRelativeFileName(this, mRelativeFileName.Buffer());
    return true;
}

namespace {

KDuzVideo* FirstSourceVideo(KDuzTexture* texture) {
    if (texture == nullptr || !KDuzVideo::ClassId().IsValid()) return nullptr;
    // Only the source object at index 0 of the video class is used; null if that class id is
    // invalid or the object is not a video.
    return dynamic_cast<KDuzVideo*>(texture->GetSrcObject(KDuzVideo::ClassId(), 0));
}

bool SameText(const char* a, const char* b) {
    // A null on either side counts as different, so a video with no name yet always receives the
    // forwarded one.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

void KDuzTextureForwardFileName(KDuzTexture* texture, const char* name) {
    // The video forwards back the same way; each side skips an equal name,
    // so the exchange stops after one pass each way.
    KDuzVideo* video = FirstSourceVideo(texture);
    if (video != nullptr && !SameText(video->GetFileName(), name)) video->SetFileName(name);
}

void KDuzTextureForwardRelativeFileName(KDuzTexture* texture, const char* name) {
    // Follows the same one-pass exchange as the file name, using the relative name.
    KDuzVideo* video = FirstSourceVideo(texture);
    if (video != nullptr && !SameText(video->GetRelativeFileName(), name)) video->SetRelativeFileName(name);
}

// ---- placement ----------------------------------------------------------------------------

void KDuzTexture::SetSwapUV(bool swap) { SetBoolProperty(KDuzTexture_internal::eUVSwap, swap); }

bool KDuzTexture::GetSwapUV() const { return GetBoolProperty(KDuzTexture_internal::eUVSwap); }

void KDuzTexture::SetCropping(int c0, int c1, int c2, int c3) {
    // The middle pair is stored swapped: SetCropping(1, 2, 3, 4) stores {1, 3, 2, 4}.
    mCropping[0] = c0;
    mCropping[1] = c2;
    mCropping[2] = c1;
    mCropping[3] = c3;
}

void KDuzTexture::SetMappingType(int type) {
    // The type is stored even when unrecognised; such a type sets "CurrentMappingType" to None.
    mMappingType = type;
    int current;
    switch (type) {
        case eMappingPlanar:
            // Planar mapping takes its current type from the stored normal; for example, normal Y
            // gives eUnifiedMappingY.
            UpdatePlanarMappingType();
            return;
        case eMappingSpherical: current = eUnifiedMappingSpherical; break;
        case eMappingCylindrical: current = eUnifiedMappingCylindrical; break;
        case eMappingBox: current = eUnifiedMappingBox; break;
        case eMappingFace: current = eUnifiedMappingFace; break;
        case eMappingUV: current = eUnifiedMappingUV; break;
        case eMappingEnvironment: current = eUnifiedMappingEnvironment; break;
        default: current = eUnifiedMappingNone; break;
    }
    SetIntProperty(KDuzTexture_internal::eCurrentMappingType, current);
}

void KDuzTexture::UpdatePlanarMappingType() {
    const int current = PlanarMappingType(mPlanarMappingNormal);
    // An unrecognised normal leaves "CurrentMappingType" as it was.
    if (current >= 0) SetIntProperty(KDuzTexture_internal::eCurrentMappingType, current);
}

void KDuzTexture::SetPlanarMappingNormal(int normal) {
    mPlanarMappingNormal = normal;
    // Outside planar mapping the normal is only stored; a later SetMappingType to planar applies
    // it.
    if (mMappingType == eMappingPlanar) UpdatePlanarMappingType();
}

int KDuzTexture::GetCurrentMappingType() const {
    return GetIntProperty(KDuzTexture_internal::eCurrentMappingType);
}

// Encoded inverted: mode 0 sets UseMaterial true and any other mode sets it false, so
// SetMaterialMode(5) later reads back as 1.
void KDuzTexture::SetMaterialMode(int mode) { SetBoolProperty(KDuzTexture_internal::eUseMaterial, mode == 0); }

int KDuzTexture::GetMaterialMode() const { return GetBoolProperty(KDuzTexture_internal::eUseMaterial) ? 0 : 1; }

void KDuzTexture::SetTextureUse(int use) {
    // A use outside 1 to 5 is stored as property value 0.
    SetIntProperty(KDuzTexture_internal::eTextureTypeUse, TextureUseToProperty(use));
}

int KDuzTexture::GetTextureUse() const {
    return PropertyToTextureUse(GetIntProperty(KDuzTexture_internal::eTextureTypeUse));
}

void KDuzTexture::SetWrapMode(int u, int v) {
    // Values are stored as given; KDuzTextureEnumName gives null for one outside the two wrap
    // names.
    SetIntProperty(KDuzTexture_internal::eWrapModeU, u);
    SetIntProperty(KDuzTexture_internal::eWrapModeV, v);
}

int KDuzTexture::GetWrapModeU() const { return GetIntProperty(KDuzTexture_internal::eWrapModeU); }

int KDuzTexture::GetWrapModeV() const { return GetIntProperty(KDuzTexture_internal::eWrapModeV); }

void KDuzTexture::SetBlendMode(int mode) { SetIntProperty(KDuzTexture_internal::eCurrentTextureBlendMode, mode); }

int KDuzTexture::GetBlendMode() const { return GetIntProperty(KDuzTexture_internal::eCurrentTextureBlendMode); }

void KDuzTexture::SetModelUVTranslation(double u, double v) {
    // Model UV values are plain fields, not properties or curves, so they carry no animation.
    mModelUVTranslation[0] = u;
    mModelUVTranslation[1] = v;
}

void KDuzTexture::GetModelUVTranslation(double& u, double& v) const {
    u = mModelUVTranslation[0];
    v = mModelUVTranslation[1];
}

void KDuzTexture::SetModelUVScaling(double u, double v) {
    mModelUVScaling[0] = u;
    mModelUVScaling[1] = v;
}

void KDuzTexture::GetModelUVScaling(double& u, double& v) const {
    u = mModelUVScaling[0];
    v = mModelUVScaling[1];
}

// ---- animated values ------------------------------------------------------------------------

void KDuzTexture::SetDefaultVector(const char* name, const KgeTVector& value,
                                   KDuzTexture_internal::EProperty which) {
    static constexpr const char* kAxes[3] = {"X", "Y", "Z"};
    // Each axis curve is looked up under the channel name, and a missing take or curve is skipped;
    // curves keep floats, so the doubles are narrowed.
    if (KDuzTakeNode* take = GetDefaultTakeNode()) {
        for (int axis = 0; axis < 3; ++axis) {
            if (KFCurve* curve = take->GetCurve(name, kAxes[axis]))
                curve->SetDefaultValue(static_cast<float>(value[axis]));
        }
    }
    KDuzTexture_internal* internal = GetTextureInternal();
    if (KProperty* property = internal != nullptr ? internal->GetProperty(which) : nullptr) {
        // The property gets the three components plus a fourth value of 1.
        const double values[4] = {value[0], value[1], value[2], 1.0};
        property->SetDoubles(values);
    }
}

KgeTVector KDuzTexture::GetDefaultVector(const char* name) const {
    static constexpr const char* kAxes[3] = {"X", "Y", "Z"};
    // Values come from the curves only; with no take node this returns (0, 0, 0, 1), which for
    // scaling means 0, not the property's 1.
    KgeTVector result(0.0, 0.0, 0.0, 1.0);
    KDuzTakeNode* take = GetDefaultTakeNode();
    for (int axis = 0; take != nullptr && axis < 3; ++axis) {
        if (KFCurve* curve = take->GetCurve(name, kAxes[axis])) result[axis] = curve->GetDefaultValue();
    }
    return result;
}

void KDuzTexture::SetDefaultT(const KgeTVector& translation) {
    SetDefaultVector("Translation", translation, KDuzTexture_internal::eTranslation);
}
KgeTVector KDuzTexture::GetDefaultT() const { return GetDefaultVector("Translation"); }

void KDuzTexture::SetDefaultR(const KgeTVector& rotation) {
    SetDefaultVector("Rotation", rotation, KDuzTexture_internal::eRotation);
}
KgeTVector KDuzTexture::GetDefaultR() const { return GetDefaultVector("Rotation"); }

void KDuzTexture::SetDefaultS(const KgeTVector& scaling) {
    SetDefaultVector("Scaling", scaling, KDuzTexture_internal::eScaling);
}
KgeTVector KDuzTexture::GetDefaultS() const { return GetDefaultVector("Scaling"); }

void KDuzTexture::SetDefaultAlpha(double alpha) {
    if (KDuzTakeNode* take = GetDefaultTakeNode()) {
        // Alpha is a single curve looked up by name alone, matching the leaf that
        // AddPropertiesToTakeNode puts directly under the root.
        if (KFCurve* curve = take->GetCurve("Alpha")) curve->SetDefaultValue(static_cast<float>(alpha));
    }
    KDuzTexture_internal* internal = GetTextureInternal();
    if (KProperty* property = internal != nullptr ? internal->GetProperty(KDuzTexture_internal::eTextureAlpha) : nullptr)
        property->SetDouble(alpha);
}

double KDuzTexture::GetDefaultAlpha() const {
    KDuzTexture_internal* internal = GetTextureInternal();
    KProperty* property = internal != nullptr ? internal->GetProperty(KDuzTexture_internal::eTextureAlpha) : nullptr;
    // Read from the property, not the curve, and 1 when the property is absent.
    return property != nullptr ? property->GetDouble() : 1.0;
}

// Texture translation has no third component, so z is fixed at 0.
void KDuzTexture::SetTranslation(double u, double v) { SetDefaultT(KgeTVector(u, v, 0.0, 1.0)); }

void KDuzTexture::SetRotation(double u, double v, double w) { SetDefaultR(KgeTVector(u, v, w, 1.0)); }

// Scale fixes z at 1, so the third axis is not scaled.
void KDuzTexture::SetScale(double u, double v) { SetDefaultS(KgeTVector(u, v, 1.0, 1.0)); }

void KDuzTexture::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KFCurveNode* root = takeNode != nullptr ? takeNode->GetCurveNode() : nullptr;
    // A take node with no curve node gets no channels.
    if (root == nullptr) return;
    // Appended without looking for existing children: this runs once, for
    // the take that starts the texture's animation.
    AppendVectorNode(root, "Translation", 1, 0.0f);
    AppendVectorNode(root, "Rotation", 2, 0.0f);
    AppendVectorNode(root, "Scaling", 3, 1.0f);
    // The alpha leaf is attached to the root itself, with no channel node around it.
    AddChildNode(root, NewCurveLeaf("Alpha", 1.0f, 0.75f, 0.0f, 0.0f));
}

// ---- whole object ---------------------------------------------------------------------------

KDuzTexture& KDuzTexture::CopyFrom(const KDuzTexture& other) {
    // A copy onto itself is skipped, since copying the take nodes onto themselves would clear what
    // is being read.
    if (&other == this) return *this;
    // Take nodes come first, so the curves and their defaults match the source before the settings
    // are copied.
    CopyTakeNodes(other);
    SetFileName(other.GetFileName());
    // The relative name and the alpha do not come with the take nodes; a
    // copy without them would not equal its source.
    SetRelativeFileName(other.GetRelativeFileName());
    SetMediaName(other.GetMediaName());
    SetSwapUV(other.GetSwapUV());
    SetAlphaSource(other.GetAlphaSource());
    // Storage order as it is: the setter would swap the middle pair.
    for (int i = 0; i < 4; ++i) mCropping[i] = other.mCropping[i];
    // Mapping type is set before the normal: SetPlanarMappingNormal updates "CurrentMappingType"
    // only when the stored type is already planar.
    SetMappingType(other.GetMappingType());
    SetPlanarMappingNormal(other.GetPlanarMappingNormal());
    SetMaterialMode(other.GetMaterialMode());
    // Passing through the public use gives back the same property value for stored values 0 to 5.
    SetTextureUse(other.GetTextureUse());
    SetBlendMode(other.GetBlendMode());
    SetWrapMode(other.GetWrapModeU(), other.GetWrapModeV());
    SetTextureType(other.GetTextureType());
    mModelUVScaling[0] = other.mModelUVScaling[0];
    mModelUVScaling[1] = other.mModelUVScaling[1];
    mModelUVTranslation[0] = other.mModelUVTranslation[0];
    mModelUVTranslation[1] = other.mModelUVTranslation[1];
    // The channel properties follow the copied curves.
    KDuzTexture_internal* mine = GetTextureInternal();
    KDuzTexture_internal* theirs = other.GetTextureInternal();
    if (mine != nullptr && theirs != nullptr) {
        for (auto which : {KDuzTexture_internal::eTranslation, KDuzTexture_internal::eRotation,
                           KDuzTexture_internal::eScaling}) {
            KProperty* to = mine->GetProperty(which);
            KProperty* from = theirs->GetProperty(which);
            double values[4] = {0.0, 0.0, 0.0, 1.0};
            // If the source cannot give its values, the target property keeps what it had.
            if (to != nullptr && from != nullptr && from->GetDoubles(values)) to->SetDoubles(values);
        }
    }
    if (KProperty* alpha = mine != nullptr ? mine->GetProperty(KDuzTexture_internal::eTextureAlpha) : nullptr)
        alpha->SetDouble(other.GetDefaultAlpha());
    return *this;
}

KDuzObject* KDuzTexture::Clone(int cloneType) {
    // Only clone type 2 is handled; any other type gives null.
    if (cloneType != 2) return nullptr;
    KDuzTexture* clone = Create(GetSdkManager(), GetName());
    // The clone takes the same name, and a failed Create gives null without copying.
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

bool KDuzTexture::IsEqual(const KDuzTexture& other) const {
    // Names are compared without trailing digits and blanks, so "Wood 1" and "Wood 2" pass this
    // check.
    if (!(CutTrailingNumber(GetName()) == CutTrailingNumber(other.GetName()))) return false;
    const KgeTVector t = GetDefaultT(), ot = other.GetDefaultT();
    const KgeTVector r = GetDefaultR(), orr = other.GetDefaultR();
    const KgeTVector s = GetDefaultS(), os = other.GetDefaultS();
    // Translation and scaling compare only u and v, rotation all three axes, and each value comes
    // from the curve defaults.
    if (t[0] != ot[0] || t[1] != ot[1]) return false;
    if (r[0] != orr[0] || r[1] != orr[1] || r[2] != orr[2]) return false;
    if (s[0] != os[0] || s[1] != os[1]) return false;
    // Alpha is compared through the properties, which CopyFrom sets from the source.
    if (GetDefaultAlpha() != other.GetDefaultAlpha()) return false;
    // Cropping is compared in storage order, which CopyFrom keeps.
    for (int i = 0; i < 4; ++i) {
        if (mCropping[i] != other.mCropping[i]) return false;
    }
    if (mAlphaSource != other.mAlphaSource || mMappingType != other.mMappingType ||
        mPlanarMappingNormal != other.mPlanarMappingNormal)
        return false;
    // Texture use is compared as raw property values, not public use numbers.
    if (GetBoolProperty(KDuzTexture_internal::eUseMaterial) !=
            other.GetBoolProperty(KDuzTexture_internal::eUseMaterial) ||
        GetIntProperty(KDuzTexture_internal::eTextureTypeUse) !=
            other.GetIntProperty(KDuzTexture_internal::eTextureTypeUse) ||
        GetSwapUV() != other.GetSwapUV())
        return false;
    // File name, media name and texture type must match exactly.
    if (!(mFileName == other.mFileName) || !(mMediaName == other.mMediaName) ||
        !(mTextureType == other.mTextureType))
        return false;
    return mModelUVScaling[0] == other.mModelUVScaling[0] && mModelUVScaling[1] == other.mModelUVScaling[1] &&
           mModelUVTranslation[0] == other.mModelUVTranslation[0] &&
           mModelUVTranslation[1] == other.mModelUVTranslation[1];
}

}  // namespace duzsdk
