/*
 * Keeps seven producer cameras and their nodes, made through the SDK manager and held only by weak
 * handles. LiveObject resolves those handles on every access, so an object the manager has
 * destroyed reads as null. Construction makes all cameras, then the nodes carrying them, then
 * applies the defaults; if an exception escapes, whatever was made is destroyed before it is
 * rethrown. The default camera name is accepted only if it names a producer, the camera switcher
 * or a node connected to the scene. CopyProducerCamera finds its target by producer name. All
 * state lives in the private Impl.
 */
#include "sdk/scene/KDuzGlobalCameraSettings.h"

#include "sdk/base/KString.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzNode.h"

#include <cstring>
#include <new>

namespace duzsdk {

namespace {

// Indexed by EError, so the order must match the enum.
constexpr const char* kCameraSettingsErrors[KDuzGlobalCameraSettings::eErrorCount] = {
    "Null parameter.",
    "Unknown camera name.",
};

// Indexed by EProducer; these are both the node names and the names SetDefaultCamera accepts.
constexpr const char* kProducerNames[KDuzGlobalCameraSettings::eProducerCount] = {
    "Producer Perspective", "Producer Top",   "Producer Bottom", "Producer Front",
    "Producer Back",        "Producer Right", "Producer Left",
};

constexpr const char* kCameraSwitcherName = "Camera Switcher";
constexpr double kDefaultFieldOfView = 40.0;

// Entries are indexed by EProducer. The perspective entry alone uses projection type 0; each other
// one sits 4000 units out along one axis.
struct ProducerDefaults {
    int projectionType;
    double nearPlane;
    double farPlane;
    double position[3];
    double upVector[3];
};

// In producer order: perspective, top, bottom, front, back, right, left.
constexpr ProducerDefaults kProducerDefaults[KDuzGlobalCameraSettings::eProducerCount] = {
    {0, 10.0, 4000.0, {0.0, 71.3, 287.5}, {0.0, 1.0, 0.0}},
    {1, 1.0, 30000.0, {0.0, 4000.0, 0.0}, {0.0, 0.0, -1.0}},
    {1, 1.0, 30000.0, {0.0, -4000.0, 0.0}, {0.0, 0.0, -1.0}},
    {1, 1.0, 30000.0, {0.0, 0.0, 4000.0}, {0.0, 1.0, 0.0}},
    {1, 1.0, 30000.0, {0.0, 0.0, -4000.0}, {0.0, 1.0, 0.0}},
    {1, 1.0, 30000.0, {4000.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},
    {1, 1.0, 30000.0, {-4000.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},
};

// The order in which CopyProducerCamera tries the names.
constexpr int kCopyOrder[KDuzGlobalCameraSettings::eProducerCount] = {
    KDuzGlobalCameraSettings::ePerspective, KDuzGlobalCameraSettings::eTop,
    KDuzGlobalCameraSettings::eFront,       KDuzGlobalCameraSettings::eBack,
    KDuzGlobalCameraSettings::eRight,       KDuzGlobalCameraSettings::eLeft,
    KDuzGlobalCameraSettings::eBottom,
};

// Null when the handle is empty, its object is gone, or the object is not a T.
template <typename T>
T* LiveObject(const HdlKObject& handle)
{
    return dynamic_cast<T*>(KDuzGetPublicObject(handle.Get()));
}

}  // namespace

// The nodes and cameras belong to the manager, which may destroy them on
// its own (when it goes down, or through DestroyAllObjects); weak handles
// keep the settings from touching them afterwards.
struct KDuzGlobalCameraSettings::Impl {
    KDuzSdkManager* manager = nullptr;
    KDuzObject* scene = nullptr;
    KString defaultCamera;
    int defaultViewingMode = 0;
    // Slot i of both arrays belongs to producer i; a slot stays empty if its creation failed.
    HdlKObject cameras[eProducerCount];
    HdlKObject nodes[eProducerCount];
    KErrorState error{kCameraSettingsErrors, eErrorCount};
};

const char* KDuzGlobalCameraSettings::ProducerName(int producer)
{
    return producer >= 0 && producer < eProducerCount ? kProducerNames[producer] : nullptr;
}

KDuzGlobalCameraSettings::KDuzGlobalCameraSettings(KDuzSdkManager* manager, KDuzObject* scene) : mImpl(new Impl)
{
    mImpl->manager = manager;
    mImpl->scene = scene;
    // Memory running out takes back the producers made so far.
    try {
        MakeProducers();
    } catch (...) {
        DestroyProducers();
        delete mImpl;
        throw;
    }
}

void KDuzGlobalCameraSettings::MakeProducers()
{
    KDuzSdkManager* manager = mImpl->manager;
    if (manager != nullptr) {
        // All seven cameras first, then the nodes that carry them: the
        // manager's object order (which writers walk) stays stable.
        KDuzCamera* cameras[eProducerCount] = {};
        for (int i = 0; i < eProducerCount; ++i) {
            // A failed camera leaves its handle empty; the node is still made, just without an
            // attribute.
            cameras[i] = KDuzCamera::Create(manager, "");
            if (cameras[i] != nullptr) mImpl->cameras[i] = HdlKObject::FromPlug(cameras[i]->GetInternalPlug());
        }
        for (int i = 0; i < eProducerCount; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, kProducerNames[i]);
            if (node == nullptr) continue;
            mImpl->nodes[i] = HdlKObject::FromPlug(node->GetInternalPlug());
            if (cameras[i] != nullptr) node->SetNodeAttribute(cameras[i]);
            // Producer nodes are made invisible.
            node->SetVisibility(false);
        }
    }
    // This runs even with a null manager; with no live cameras it only sets the default name and
    // mode.
    RestoreDefaultSettings();
}

KDuzGlobalCameraSettings::~KDuzGlobalCameraSettings()
{
    DestroyProducers();
    delete mImpl;
}

void KDuzGlobalCameraSettings::DestroyProducers()
{
    for (int i = 0; i < eProducerCount; ++i) {
        // The node takes its camera with it.
        if (KDuzNode* node = GetProducerNode(i)) node->Destroy(false, false);
        // A camera that lost its node is still ours.
        if (KDuzCamera* camera = GetProducerCamera(i)) camera->Destroy(false, false);
        // Emptied handles make later lookups return null without resolving gone objects.
        mImpl->nodes[i] = HdlKObject();
        mImpl->cameras[i] = HdlKObject();
    }
}

bool KDuzGlobalCameraSettings::SetDefaultCamera(const char* name)
{
    if (name == nullptr) {
        mImpl->error.SetLastError(eNullParameter);
        return false;
    }
    // The switcher name is checked first, then the producer names, then the scene's connected
    // nodes. For "Producer Top" the loop stops at i=1.
    bool known = std::strcmp(name, kCameraSwitcherName) == 0;
    for (int i = 0; i < eProducerCount && !known; ++i) known = std::strcmp(name, kProducerNames[i]) == 0;
    if (!known && mImpl->scene != nullptr) {
        known = mImpl->scene->FindSrcObject(KDuzNode::ClassId(), name) != nullptr;
    }
    if (!known) {
        mImpl->error.SetLastError(eUnknownCameraName);
        return false;
    }
    // The name is stored only after a check succeeds, so a rejected name leaves the old one.
    mImpl->defaultCamera = name;
    return true;
}

const char* KDuzGlobalCameraSettings::GetDefaultCamera() const { return mImpl->defaultCamera.Buffer(); }
void KDuzGlobalCameraSettings::SetDefaultViewingMode(int mode) { mImpl->defaultViewingMode = mode; }
int KDuzGlobalCameraSettings::GetDefaultViewingMode() const { return mImpl->defaultViewingMode; }

KDuzCamera* KDuzGlobalCameraSettings::GetProducerCamera(int producer) const
{
    if (producer < 0 || producer >= eProducerCount) return nullptr;
    return LiveObject<KDuzCamera>(mImpl->cameras[producer]);
}

KDuzNode* KDuzGlobalCameraSettings::GetProducerNode(int producer) const
{
    if (producer < 0 || producer >= eProducerCount) return nullptr;
    return LiveObject<KDuzNode>(mImpl->nodes[producer]);
}

bool KDuzGlobalCameraSettings::CopyProducerCamera(const char* name, const KDuzCamera* camera)
{
    if (name == nullptr || name[0] == '\0' || camera == nullptr) return false;
    // The producer names are all different, so at most one entry matches; the order only decides
    // which is compared first.
    for (int producer : kCopyOrder) {
        if (std::strcmp(name, kProducerNames[producer]) != 0) continue;
        KDuzCamera* target = GetProducerCamera(producer);
        if (target == nullptr) return false;
        // Copying a camera onto itself is skipped but still counts as success.
        if (target == camera) return true;
        // The copy includes the lens channels (field of view, focal length,
        // optical centre), so a file's producer camera keeps its lens.
        target->CopyFrom(*camera);
        return true;
    }
    return false;
}

void KDuzGlobalCameraSettings::ReserveProducerRoom()
{
    for (int i = 0; i < eProducerCount; ++i)
        if (KDuzCamera* camera = GetProducerCamera(i)) camera->ReserveValueRoom();
}

void KDuzGlobalCameraSettings::RestoreDefaultSettings()
{
    for (int i = 0; i < eProducerCount; ++i) {
        KDuzCamera* camera = GetProducerCamera(i);
        if (camera == nullptr) continue;
        const ProducerDefaults& d = kProducerDefaults[i];
        // Each camera is reset first, so any value not set below returns to the camera's own
        // default.
        camera->Reset();
        camera->SetFieldOfView(kDefaultFieldOfView);
        // The focal length is derived from the 40-degree field of view, so the two agree.
        camera->SetFocalLength(camera->ComputeFocalLength(kDefaultFieldOfView));
        camera->SetProjectionType(d.projectionType);
        camera->SetNearPlane(d.nearPlane);
        camera->SetFarPlane(d.farPlane);
        // Position and up vector are passed with a w of 1.0.
        camera->SetPosition(KgeTVector(d.position[0], d.position[1], d.position[2], 1.0));
        camera->SetUpVector(KgeTVector(d.upVector[0], d.upVector[1], d.upVector[2], 1.0));
    }
    mImpl->defaultCamera = kProducerNames[ePerspective];
    mImpl->defaultViewingMode = 0;
}

KErrorState& KDuzGlobalCameraSettings::GetError() { return mImpl->error; }
const KErrorState& KDuzGlobalCameraSettings::GetError() const { return mImpl->error; }

}  // namespace duzsdk
