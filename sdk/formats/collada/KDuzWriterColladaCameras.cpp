// Cameras and lights as "camera" and "light" elements, and the scene's
// ambient colour as an extra light.
#include <cmath>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/formats/collada/ColladaCameraOptics.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// Film sizes are in inches; the factor is 2.54 in single precision.
constexpr double kInchFactor = static_cast<double>(2.54f);

// Writes the value's text as a new child of parent and gives it a "sid" attribute only when sid is
// non-null; the element is returned so callers can nest under it.
xmlNode* AddValue(xmlNode* parent, const char* name, double value, const char* sid) {
    xmlNode* element = ColladaNewChild(parent, name, ColladaDoubleText(value).Buffer());
    if (sid != nullptr) ColladaSetAttribute(element, "sid", sid);
    return element;
}

// Builds a detached element (no parent) held by ColladaHeldNode, so it is freed unless the caller
// releases it; the "name" attribute is the node name with "Mesh" appended, e.g. "Cam1" becomes
// "Cam1Mesh".
ColladaHeldNode NewLibraryElement(const char* kind, const KString& id, const KString& n) {
    ColladaHeldNode element(ColladaNewChild(nullptr, kind));
    ColladaSetAttribute(element.get(), "id", id);
    ColladaSetAttribute(element.get(), "name", n + "Mesh");
    return element;
}

}  // namespace

namespace {

// Whether the node's take, as the animation is written, keys the camera's
// field of view or focal length.
bool AnimatesOptics(KDuzNode* node) {
    // A take that waits without keys counts as unanimated, so its curves are never read.
    if (node->CurrentTakeWaitsWithoutKeys()) return false;
    bool keyed = false;
    node->ReadCurrentTake([&](KDuzTakeNode* take) {
        // The default take is skipped: only keys on a current, non-default take make the optics
        // animated.
        if (take == nullptr || take == node->GetDefaultTakeNode()) return;
        // Any one of the four curves holding at least one key is enough; null curves count as
        // unkeyed.
        for (KFCurve* curve : {take->GetFieldOfViewCurve(), take->GetFieldOfViewXCurve(),
                               take->GetFieldOfViewYCurve(), take->GetFocalLengthCurve()})
            keyed = keyed || (curve != nullptr && curve->KeyGetCount() > 0);
    });
    return keyed;
}

}  // namespace

// Cameras whose optics are not animated share one library element per camera attribute, looked up
// in mCameraIds; an animated one gets a fresh element on every call and is never recorded, so its
// animation can target it alone.
KString KDuzWriterCollada::CameraElementFor(KDuzNode* node) {
    const KDuzObject* camera = node->GetNodeAttribute();
    const bool own = AnimatesOptics(node);
    if (!own) {
        const auto written = mCameraIds.find(camera);
        if (written != mCameraIds.end()) return written->second;
    }
    const KString id = mIds.TakeInGroup(node->GetNameString(), "-lib");
    // On failure an empty id is returned and nothing is recorded, so a later node with the same
    // camera tries again.
    if (AddCameraToLibrary(node, id) == nullptr) return KString();
    if (!own) mCameraIds.emplace(camera, id);
    return id;
}

xmlNode* KDuzWriterCollada::AddCameraToLibrary(KDuzNode* node, const KString& id) {
    xmlNode* camera = ExportCamera(node, id);
    // The element joins library_cameras only when it was built; a null result leaves the library
    // untouched.
    if (camera != nullptr) AppendToLibrary(mCamerasPart, "library_cameras", camera);
    return camera;
}

xmlNode* KDuzWriterCollada::AddLightToLibrary(KDuzNode* node, const KString& id) {
    xmlNode* light = ExportLight(node, id);
    if (light != nullptr) AppendToLibrary(mLightsPart, "library_lights", light);
    return light;
}

xmlNode* KDuzWriterCollada::ExportCamera(KDuzNode* node, const KString& id) {
    const KString n = node->GetNameString();
    auto* camera = static_cast<KDuzCamera*>(node->GetCamera());
    if (camera == nullptr) {
        NotifyError(KString("Could not get camera for node ") + n);
        return nullptr;
    }
    // The element stays owned by the held node until it is released at the end of the method.
    ColladaHeldNode held = NewLibraryElement("camera", id, n);
    xmlNode* element = held.get();
    xmlNode* optics = ColladaNewChild(element, "optics");
    xmlNode* common = ColladaNewChild(optics, "technique_common");
    // A projection type of 1 writes "orthographic" with only xmag; every other value writes
    // "perspective".
    const bool orthographic = camera->GetProjectionType() == 1;
    xmlNode* projection = ColladaNewChild(common, orthographic ? "orthographic" : "perspective");
    bool bothFields = false;
    if (orthographic) {
        AddValue(projection, "xmag", camera->GetOrthoZoom(), "xmag");
    } else {
        // Mode 0 writes both fields of view and suppresses aspect_ratio; modes 1 and 2 write one
        // field of view; mode 3 derives xfov from the focal length; any other mode only warns and
        // writes no field of view.
        switch (static_cast<int>(camera->GetApertureMode())) {
            case 0: {
                double horizontal = 0.0;
                double vertical = 0.0;
                KDuzCameraBothFieldsOfView(*camera, horizontal, vertical);
                AddValue(projection, "xfov", horizontal, "xfov");
                AddValue(projection, "yfov", vertical, "yfov");
                bothFields = true;
                break;
            }
            case 1: AddValue(projection, "xfov", camera->GetFieldOfView(), "xfov"); break;
            case 2: AddValue(projection, "yfov", camera->GetFieldOfView(), "yfov"); break;
            case 3:
                AddValue(projection, "xfov", camera->ComputeFieldOfView(camera->GetFocalLength()), "xfov");
                break;
            default: NotifyWarning(KString("Warning: unknown camera aperture mode for camera: ") + n); break;
        }
    }
    // With both fields of view the ratio is implied (the schema allows no
    // third value). It is the picture's, which viewers make the frustum of;
    // a camera that holds none leaves it to the viewer.
    if (!bothFields && ColladaHoldsRenderAspect(*camera))
        AddValue(projection, "aspect_ratio", KDuzCameraPictureAspect(*camera), nullptr);
    const double height = camera->GetFilmHeight();
    AddValue(projection, "znear", camera->GetNearPlane(), "znear");
    AddValue(projection, "zfar", camera->GetFarPlane(), "zfar");
    xmlNode* maya = ColladaAddTechnique(optics, "MAYA");
    // Film sizes are scaled by kInchFactor and truncated to five decimals: a height of 1.0 gives
    // 2.5399999618… × 100000 = 253999.996…, floored to 253999, written as 2.53999.
    AddValue(maya, "vertical_aperture", std::floor(height * kInchFactor * 100000.0) / 100000.0, nullptr);
    AddValue(maya, "horizontal_aperture", std::floor(camera->GetFilmWidth() * kInchFactor * 100000.0) / 100000.0,
             "haperture");
    // The squeeze ratio is written unchanged, unlike the two apertures.
    AddValue(maya, "lens_squeeze", camera->GetFilmSqueezeRatio(), "lenssqueeze");
    return held.release();
}

xmlNode* KDuzWriterCollada::ExportLight(KDuzNode* node, const KString& id) {
    // A null node stands for the scene's ambient colour, named "SceneAmbient".
    const KString n = node != nullptr ? node->GetNameString() : KString("SceneAmbient");
    KDuzLight* light = nullptr;
    if (node != nullptr) {
        light = static_cast<KDuzLight*>(node->GetLight());
        if (light == nullptr) {
            NotifyError(KString("Could not get light for node ") + n);
            return nullptr;
        }
    }
    // Reached only with a null node; ExportSceneAmbient has already returned when the global light
    // settings are null.
    if (light == nullptr) {
        ColladaHeldNode element = NewLibraryElement("light", id, n);
        const KDuzRGBAColor ambient = mScene->GetGlobalLightSettings()->GetAmbientColor();
        xmlNode* kind = ColladaNewChild(ColladaNewChild(element.get(), "technique_common"), "ambient");
        ColladaNewChild(kind, "color", ColladaTripleText(ambient.mRed, ambient.mGreen, ambient.mBlue));
        return element.release();
    }
    static const char* const kKinds[] = {"point", "directional", "spot"};
    const int type = static_cast<int>(light->GetLightType());
    // The type indexes kKinds (0 point, 1 directional, 2 spot); any other value is reported and no
    // element is built.
    if (type < 0 || type > 2) {
        NotifyError(KString("Unknown light type: ") + ColladaIntText(type));
        return nullptr;
    }
    ColladaHeldNode held = NewLibraryElement("light", id, n);
    xmlNode* element = held.get();
    xmlNode* kind = ColladaNewChild(ColladaNewChild(element, "technique_common"), kKinds[type]);
    const KDuzRGBAColor color = light->GetColor();
    xmlNode* colorElement = ColladaNewChild(kind, "color", ColladaTripleText(color.mRed, color.mGreen, color.mBlue));
    // The sid lets animation address the light's colour.
    ColladaSetAttribute(colorElement, "sid", "color");
    // Only spot lights carry a cone, written as falloff_angle.
    if (type == 2) AddValue(kind, "falloff_angle", light->GetConeAngle(), "angle");
    // Intensity is divided by 100, so 100 is written as 1.
    AddValue(ColladaAddTechnique(element, "MAYA"), "intensity", light->GetIntensity() / 100.0, "intensity");
    return held.release();
}

void KDuzWriterCollada::ExportSceneAmbient() {
    KDuzGlobalLightSettings* settings = mScene->GetGlobalLightSettings();
    if (settings == nullptr) return;
    const KDuzRGBAColor ambient = settings->GetAmbientColor();
    // A black ambient colour writes no light at all.
    if (ambient.mRed == 0.0 && ambient.mGreen == 0.0 && ambient.mBlue == 0.0) return;
    // The id comes from mIds.Take, so a clash with an existing "SceneAmbient-lib" yields a
    // distinct id.
    xmlNode* light = ExportLight(nullptr, mIds.Take("SceneAmbient-lib"));
    if (light != nullptr) AppendToLibrary(mLightsPart, "library_lights", light);
}

}  // namespace duzsdk
