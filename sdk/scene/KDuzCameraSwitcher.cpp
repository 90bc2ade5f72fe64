/*
 * Makes the camera switcher node attribute: an animatable integer "Camera Index" property, held
 * through a member handle, plus a list of camera names. The constructor installs a private
 * internal object, makes the property with its flags and a starting value of 100, then wraps the
 * internal properties. The default camera index is written to both the property and the default
 * take's "Camera Index" channel. Reading prefers the channel and falls back to the property. The
 * take-node overrides add that channel after the base class's channels and remove it before them.
 */
#include "sdk/scene/KDuzCameraSwitcher.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <cstring>

namespace duzsdk {

namespace {

// One type number, keyed by the internal class name, which both overrides of the internal class
// report.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzCameraSwitcher_internal");
constexpr const char* kCameraIndex = "Camera Index";
constexpr int kInitialCameraIndex = 100;
// The grey every attribute's "Color" starts with.
constexpr double kDefaultColor = 0.8;

// The internal object gives the attribute its plug type record, so the framework sees the
// switcher's type rather than the plain attribute's.
class KDuzCameraSwitcher_internal : public KDuzNodeAttribute_internal {
public:
    explicit KDuzCameraSwitcher_internal(KDuzObject* object) : KDuzNodeAttribute_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }
};

}  // namespace

KDuzCameraSwitcher::KDuzCameraSwitcher(KDuzSdkManager* manager, const char* name)
    : KDuzNodeAttribute(manager, name) {
    SetInternalObject(new KDuzCameraSwitcher_internal(this));
    mCameraIndex = KDuzProperty(this, kCameraIndex, PropertyDataTypeFromName("Integer"));
    // The same two flags are put back by RestoreNewProperties.
    mCameraIndex.ModifyFlag(kDuzPropertyAnimatable | kDuzPropertyFlag8, true);
    mCameraIndex.Set(kInitialCameraIndex);
    WrapInternalProperties();
}

// The property itself goes with the object's other properties; the member
// is only a handle on it.
KDuzCameraSwitcher::~KDuzCameraSwitcher() = default;

void KDuzCameraSwitcher::RestoreNewProperties() {
    constexpr const char* kColor = "Color";
    // The first property of each own name stays; any other goes.
    for (int i = GetPropertyCount(); i-- > 0;) {
        const char* name = GetPropertyNameAt(i);
        const bool own = std::strcmp(name, kCameraIndex) == 0 || std::strcmp(name, kColor) == 0;
        // Counting down means destroying property i never shifts an index still to be visited. For
        // properties [Color, Camera Index, Foo, Color], i=3 goes because
        // FindPropertyIndex("Color") is 0; Foo goes at i=2; indices 1 and 0 stay.
        if (!own || FindPropertyIndex(name) != i) GetPropertyAt(i).DestroyProperty();
    }
    // Only a live handle is touched; a destroyed or unmade property is skipped.
    if (mCameraIndex.IsValid()) mCameraIndex.RestoreFlags(kDuzPropertyAnimatable | kDuzPropertyFlag8, true);
    const int color = FindPropertyIndex(kColor);
    // Without its handle the property kept the flags it was made with.
    if (IsPropertyHandleMade(color)) GetPropertyAt(color).RestoreFlags(kDuzPropertyAnimatable, false);
    if (auto* internal = dynamic_cast<KDuzNodeAttribute_internal*>(GetInternalObject())) {
        const KgeRGBVector grey(kDefaultColor, kDefaultColor, kDefaultColor, 1.0);
        const KgeRGBVector held = internal->GetColor();
        // Only the red, green and blue channels are compared, and SetColor runs only when one
        // differs.
        if (held[0] != grey[0] || held[1] != grey[1] || held[2] != grey[2]) internal->SetColor(grey);
    }
}

KDuzCameraSwitcher* KDuzCameraSwitcher::Create(KDuzSdkManager* manager, const char* name) {
    // A null manager returns null before anything is made; the cast also yields null if the
    // manager returns another class.
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzCameraSwitcher*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzCameraSwitcher::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzCameraSwitcher(manager, name); });
}

KClassId KDuzCameraSwitcher::ClassId() { return KDuzClassIdOf(eDuzClassCameraSwitcher); }

KClassId KDuzCameraSwitcher::GetClassId() const { return ClassId(); }

void KDuzCameraSwitcher::AddCameraName(const char* name) { mCameraNames.emplace_back(name != nullptr ? name : ""); }

const char* KDuzCameraSwitcher::GetCameraName(int index) const {
    if (index < 0 || index >= GetCameraNameCount()) return nullptr;
    return mCameraNames[static_cast<size_t>(index)].Buffer();
}

void KDuzCameraSwitcher::SetDefaultCameraIndex(int index) {
    // The property follows too, so that attaching again (which copies the
    // property into the curves) keeps the index.
    mCameraIndex.Set(index);
    // The channel stores the index as a double.
    SetDefaultChannel(kCameraIndex, nullptr, static_cast<double>(index));
}

int KDuzCameraSwitcher::GetDefaultCameraIndex() const {
    double value = 0.0;
    // The cast truncates toward zero, so a channel value of 2.7 reads as 2.
    if (GetDefaultChannel(kCameraIndex, nullptr, value)) return static_cast<int>(value);
    return mCameraIndex.Get();
}

void KDuzCameraSwitcher::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KDuzNodeAttribute::AddPropertiesToTakeNode(takeNode);
    // The channel goes on the root of the take node, after the base class's channels.
    AddChannel(RootOf(takeNode), kCameraIndex, kCameraIndex, 1.0, 1.0f, 1.0f, 1.0f);
}

void KDuzCameraSwitcher::RemovePropertiesFromTakeNode(KDuzTakeNode* takeNode) {
    // Removal mirrors AddPropertiesToTakeNode: own channel first, then the base class's.
    RemoveChannel(takeNode, kCameraIndex);
    KDuzNodeAttribute::RemovePropertiesFromTakeNode(takeNode);
}

KDuzObject* KDuzCameraSwitcher::Clone(int mode) {
    // Only mode 2 clones; the clone gets an empty name and this switcher's camera names in the
    // same order.
    if (mode != 2) return nullptr;
    KDuzCameraSwitcher* clone = Create(GetSdkManager(), "");
    if (clone == nullptr) return nullptr;
    for (const KString& name : mCameraNames) clone->AddCameraName(name.Buffer());
    return clone;
}

}  // namespace duzsdk
