#include "sdk/formats/collada/ColladaCameraOptics.h"

#include <cmath>

#include "sdk/scene/KDuzCamera.h"

namespace duzsdk {

namespace {

// A new camera's output values.
constexpr double kClassAspectWidth = 320.0;
constexpr double kClassAspectHeight = 200.0;
constexpr double kClassPixelRatio = 1.0;

}  // namespace

bool ColladaHoldsRenderAspect(const KDuzCamera& camera) {
    const bool classValues = camera.GetAspectRatioMode() == KDuzCamera::eWindowSize &&
                             camera.GetAspectWidth() == kClassAspectWidth &&
                             camera.GetAspectHeight() == kClassAspectHeight &&
                             camera.GetPixelRatio() == kClassPixelRatio;
    return !classValues && KDuzCameraPictureAspect(camera) > 0.0;
}

void ColladaSetRenderAspect(KDuzCamera& camera, double ratio) {
    if (!(ratio > 0.0) || !std::isfinite(ratio)) return;
    const double width = camera.GetAspectWidth();
    camera.SetAspect(KDuzCamera::eWindowSize, width, width / ratio);
    // The class's own shape (1.6 on 320) is held as a fixed ratio, which
    // gives the same picture and tells it from a camera that holds none.
    if (!ColladaHoldsRenderAspect(camera)) camera.SetAspect(KDuzCamera::eFixedRatio, ratio, 1.0);
}

double ColladaFocalLengthOfView(const KDuzCamera& camera) {
    const double fieldOfView = camera.GetApertureMode() == KDuzCamera::eHorizAndVert ? camera.GetFieldOfViewX()
                                                                                      : camera.GetFieldOfView();
    return camera.ComputeFocalLength(fieldOfView);
}

}  // namespace duzsdk
