// Camera and light libraries, and the default camera names left out.
#include <cmath>

#include "sdk/formats/collada/ColladaCameraOptics.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// Reads only the first number in the element's text. The KString is kept in a local because the
// cursor points into its buffer while ColladaScanNumber advances it.
double Number(const xmlNode* element) {
    const KString text = ColladaGetContent(element);
    const char* cursor = text.Buffer();
    return ColladaScanNumber(cursor);
}

// Film sizes are kept in inches at five decimals. The nearest is taken, not
// the one below: the writer truncates the centimetres, and truncating again
// here would shrink a film by a step on every read of a file written.
double ApertureInches(double centimetres) {
    // The divisor is the single-precision 2.54 widened to double, and the quotient is rounded to
    // five decimals. For example, 3.6 cm / 2.54 ≈ 1.4173228, which becomes 141732.28 after
    // scaling, rounds to 141732, and is stored as 1.41732 inches.
    return std::round(centimetres / static_cast<double>(2.54f) * 100000.0) / 100000.0;
}

}  // namespace

void KDuzReaderCollada::AddAnimatedTarget(const KString& key, const KString& kind, int index) {
    // Targets are recorded only while mRecordsTargets is set. The key is the "id/sid" path the
    // callers build, and the callers in this file always pass index 0.
    if (mRecordsTargets) mAnimatedTargets.emplace(key.Buffer(), ColladaTransformTarget{kind.Buffer(), index});
}

bool KDuzReaderCollada::CheckCameraName(const KString& name) {
    // A name that compares equal to any of these eight is refused with a warning. Every other name
    // is accepted.
    for (const char* reserved : {"persp", "top", "bottom", "left", "right", "side", "front", "back"}) {
        if (name == reserved) {
            NotifyWarning(KString("Camera ") + name + " will not be imported.");
            return false;
        }
    }
    return true;
}

// Builds the camera from the optics' technique_common, then from an optional MAYA technique, and
// then derives the focal length. It fails only when <optics> or its technique_common is missing.
// On success the camera is keyed by its id for node instances and appended to the library list.
bool KDuzReaderCollada::ReadCamera(xmlNode* cameraElement) {
    const KString id = ColladaGetAttribute(cameraElement, "id");
    KDuzCamera* camera = Made(KDuzCamera::Create(mManager, ""));
    xmlNode* optics = ColladaFindChildByName(cameraElement, "optics");
    if (optics == nullptr) {
        NotifyError(KString("Camera node ") + id + " has no <optics> node.");
        return false;
    }
    xmlNode* common = ColladaFindTechniqueCommon(optics);
    if (common == nullptr) {
        NotifyError(KString("no <technique> node found for camera node ") + id);
        return false;
    }
    // Every parameter that carries a sid becomes an animatable target named "cameraId/sid", whose
    // kind is the element's name.
    auto target = [&](const xmlNode* parameter) {
        const KString sid = ColladaGetAttribute(parameter, "sid");
        if (!sid.IsEmpty()) AddAnimatedTarget(id + "/" + sid, KString(ColladaElementName(parameter)), 0);
    };
    // Each element child of technique_common is handled as a projection. Anything other than
    // "orthographic" is read as perspective (projection type 0), with a warning when its name is
    // unknown. With several projections, the later ones overwrite what the earlier ones set.
    for (xmlNode* projection = common->children; projection != nullptr; projection = projection->next) {
        if (projection->type != XML_ELEMENT_NODE) continue;
        const KString kind(ColladaElementName(projection));
        if (kind == "orthographic") {
            camera->SetProjectionType(1);
        } else {
            if (kind != "perspective")
                NotifyWarning(KString("unknown camera type: ") + kind + "." + " Camera type will be set to Perspective.");
            camera->SetProjectionType(0);
        }
        // -1 marks a field of view as absent. The tests below use >= 0, so a field of view of 0
        // counts as given.
        double xfov = -1.0;
        double yfov = -1.0;
        // Magnifications, absent while 0 or less.
        double xmag = 0.0;
        double ymag = 0.0;
        // This is set only by a positive, finite aspect_ratio. Once set, the xmag/ymag pair no
        // longer overrides it.
        bool aspectGiven = false;
        double width = 0.0;
        double height = 0.0;
        for (xmlNode* parameter = projection->children; parameter != nullptr; parameter = parameter->next) {
            if (parameter->type != XML_ELEMENT_NODE) continue;
            const KString name(ColladaElementName(parameter));
            // The text is scanned as a number for every parameter, including names that are then
            // only warned about.
            const double value = Number(parameter);
            if (name == "xfov") xfov = value;
            else if (name == "yfov") yfov = value;
            else if (name == "znear") camera->SetNearPlane(value);
            else if (name == "zfar") camera->SetFarPlane(value);
            else if (name == "xmag") xmag = value;
            else if (name == "ymag") ymag = value;
            else if (name == "aspect_ratio") {
                if (value > 0.0 && std::isfinite(value)) {
                    ColladaSetRenderAspect(*camera, value);
                    aspectGiven = true;
                }
            } else if (name == "RIGHT") width += value;
            else if (name == "LEFT") width -= value;
            else if (name == "BOTTOM") height += value;
            else if (name == "TOP") height -= value;
            else if (WarnOnce(name)) NotifyWarning(KString("Unrecognized camera parameter: ") + name);
            // Runs after each parameter, recognised or not, so any parameter with a sid is
            // recorded as a target.
            target(parameter);
        }
        // Width is RIGHT − LEFT and height is BOTTOM − TOP. For example, RIGHT 2, LEFT −2, BOTTOM
        // 1.5 and TOP −1.5 give SetAspect(0, 4, 3). Nothing is set unless both results are
        // nonzero.
        if (width != 0.0 && height != 0.0) camera->SetAspect(0, width, height);
        // The zoom is the width: a height alone is widened by the aspect
        // (the document's, else the camera's, which it then holds); both
        // give the aspect.
        if (std::isfinite(xmag) && xmag > 0.0) {
            camera->SetOrthoZoom(xmag);
            // For example, xmag 4 and ymag 2 give a zoom of 4 and a render aspect of 2, unless
            // aspect_ratio already supplied the aspect.
            if (!aspectGiven && std::isfinite(ymag) && ymag > 0.0) ColladaSetRenderAspect(*camera, xmag / ymag);
        } else if (std::isfinite(ymag) && ymag > 0.0) {
            const double aspect = KDuzCameraPictureAspect(*camera);
            if (aspect > 0.0) {
                // For example, ymag 3 on a camera whose picture aspect is 1.5 gives a zoom of 4.5.
                // When the picture aspect is 0 or less, nothing changes.
                camera->SetOrthoZoom(ymag * aspect);
                ColladaSetRenderAspect(*camera, aspect);
            }
        }
        // Aperture mode follows which angles were given: xfov alone gives mode 1, yfov alone gives
        // mode 2, and both give mode 0. With neither, the mode is left unchanged.
        if (xfov >= 0.0 && yfov < 0.0) {
            camera->SetFieldOfView(xfov);
            camera->SetApertureMode(1);
        } else if (xfov < 0.0 && yfov >= 0.0) {
            camera->SetFieldOfView(yfov);
            camera->SetApertureMode(2);
        } else if (xfov >= 0.0 && yfov >= 0.0) {
            // Both are the camera's: held as the pair (the single field of
            // view is left as it was).
            camera->SetFieldOfViewX(xfov);
            camera->SetFieldOfViewY(yfov);
            camera->SetApertureMode(0);
        }
    }
    // The interest position and focus distance are fixed values. The field of view is saved before
    // the film settings are applied and written back afterwards, so the angle read from
    // technique_common is the one the camera keeps.
    if (xmlNode* maya = ColladaFindTechniqueByProfile(optics, "MAYA")) {
        camera->SetInterestPosition(KgeTVector(0.0, 0.0, -1.0, 0.0));
        camera->SetFocusDistance(5.0);
        const double fieldOfView = camera->GetFieldOfView();
        for (xmlNode* parameter = maya->children; parameter != nullptr; parameter = parameter->next) {
            if (parameter->type != XML_ELEMENT_NODE) continue;
            const KString name(ColladaElementName(parameter));
            const double value = Number(parameter);
            // Both apertures are converted from centimetres through ApertureInches. lens_squeeze
            // is stored as read.
            if (name == "vertical_aperture") camera->SetFilmHeight(ApertureInches(value));
            else if (name == "horizontal_aperture") camera->SetFilmWidth(ApertureInches(value));
            else if (name == "lens_squeeze") camera->SetFilmSqueezeRatio(value);
            else if (WarnOnce(name)) NotifyWarning(KString("Unrecognized MAYA camera parameter: ") + name);
            target(parameter);
        }
        camera->SetFieldOfView(fieldOfView);
    }
    // The focal length its field of view gives through its film: the
    // document holds none, and 0 would be no lens at all.
    camera->SetFocalLength(ColladaFocalLengthOfView(*camera));
    // The camera is keyed by its document id so that node instances can find it.
    mNodeAttributes.emplace(id.Buffer(), camera);
    mLibraryCamerasAndLights.push_back(camera);
    return true;
}

// Each element child of technique_common is a light kind. Directional, point and spot kinds create
// a light. An ambient kind creates none: its colour is added to the scene's global ambient
// instead. The id is registered even when no light results, with a null attribute.
bool KDuzReaderCollada::ReadLight(KDuzScene* scene, xmlNode* lightElement) {
    const KString id = ColladaGetAttribute(lightElement, "id");
    xmlNode* common = ColladaFindTechniqueCommon(lightElement);
    KDuzLight* light = nullptr;
    auto target = [&](const xmlNode* parameter) {
        const KString sid = ColladaGetAttribute(parameter, "sid");
        if (!sid.IsEmpty()) AddAnimatedTarget(id + "/" + sid, KString(ColladaElementName(parameter)), 0);
    };
    // A light without technique_common has no kind: it is registered bare.
    for (xmlNode* kind = common != nullptr ? common->children : nullptr; kind != nullptr; kind = kind->next) {
        if (kind->type != XML_ELEMENT_NODE) continue;
        const KString kindName(ColladaElementName(kind));
        KDuzLight* made = nullptr;
        if (kindName == "directional" || kindName == "point" || kindName == "spot") {
            made = Made(KDuzLight::Create(mManager, ""));
            // The kind name selects the light type: "directional", "point", or otherwise spot,
            // since only these three names reach this point.
            made->SetLightType(kindName == "directional" ? KDuzLight::eDirectional
                               : kindName == "point"     ? KDuzLight::ePoint
                                                         : KDuzLight::eSpot);
        } else if (kindName != "ambient") {
            NotifyWarning(KString("Unknown light type: ") + kindName);
        }
        for (xmlNode* parameter = kind->children; parameter != nullptr; parameter = parameter->next) {
            if (parameter->type != XML_ELEMENT_NODE) continue;
            const KString name(ColladaElementName(parameter));
            if (name == "color") {
                const KString text = ColladaGetContent(parameter);
                const char* cursor = text.Buffer();
                KDuzRGBAColor color;
                ColladaScanColor(cursor, color);
                // When no light was made for this kind, the colour is added channel by channel to
                // the scene's ambient, and the ambient alpha is kept. For example, an ambient of
                // 0.1, 0.1, 0.1 plus a colour of 0.2, 0.3, 0.4 gives 0.3, 0.4, 0.5.
                if (made != nullptr) {
                    made->SetColor(KDuzRGBAColor(color.mRed, color.mGreen, color.mBlue, color.mAlpha));
                } else if (KDuzGlobalLightSettings* settings = scene->GetGlobalLightSettings()) {
                    KDuzRGBAColor ambient = settings->GetAmbientColor();
                    ambient.Set(ambient.mRed + color.mRed, ambient.mGreen + color.mGreen, ambient.mBlue + color.mBlue,
                                ambient.mAlpha);
                    settings->SetAmbientColor(ambient);
                }
            } else if (name == "falloff_angle") {
                // The falloff angle is used directly as the cone angle. It is ignored when no
                // light was made.
                if (made != nullptr) made->SetConeAngle(Number(parameter));
            } else if (name == "constant_attenuation" || name == "linear_attenuation" ||
                       name == "quadratic_attenuation" || name == "falloff_exponent") {
                if (WarnOnce(name)) NotifyWarning(KString("light parameter not supported by DUZ: <") + name + ">");
            } else {
                NotifyWarning(KString("Unknown light parameter <") + name + "> on light " + "\"" + id + "\"");
            }
            target(parameter);
        }
        // With several kinds the last light stands; an earlier one is dropped.
        if (made != nullptr) {
            // The earlier light is destroyed, so only one light object remains for the id.
            if (light != nullptr) light->Destroy();
            light = made;
        }
    }
    if (xmlNode* maya = ColladaFindTechniqueByProfile(lightElement, "MAYA")) {
        for (xmlNode* parameter = maya->children; parameter != nullptr; parameter = parameter->next) {
            if (parameter->type != XML_ELEMENT_NODE) continue;
            const KString name(ColladaElementName(parameter));
            if (name == "intensity") {
                // The document's intensity is scaled by 100: an intensity of 1.5 becomes 150. It
                // is ignored when no light exists.
                if (light != nullptr) light->SetIntensity(Number(parameter) * 100.0);
            } else if (WarnOnce(name)) {
                NotifyWarning(KString("light parameter not supported by DUZ: <") + name + ">");
            }
            target(parameter);
        }
    }
    // A null entry is also registered. Only real lights enter the library list.
    mNodeAttributes.emplace(id.Buffer(), light);
    if (light != nullptr) mLibraryCamerasAndLights.push_back(light);
    return true;
}

}  // namespace duzsdk
