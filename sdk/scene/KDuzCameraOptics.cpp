// The rules that tie a camera's optical and output values together: field of
// view against focal length through the film back, the standard film and
// output formats, the resolution modes and the clamps.
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraInternal.h"

#include <cmath>

namespace duzsdk {

namespace {

// Film sizes are kept in inches while focal lengths and apertures work in millimetres; Aperture
// converts with this factor.
constexpr double kMillimetresPerInch = 25.4;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Bounds for the three field-of-view setters; the 1-degree floor is also the value
// KDuzCameraBothFieldsOfView reads as an unset field.
constexpr double kMinFieldOfView = 1.0;
constexpr double kMaxFieldOfView = 179.0;
// Near and far planes share one range, so SetNearPlane and SetFarPlane can push each other along
// without leaving it.
constexpr double kMinPlane = 0.001;
constexpr double kMaxPlane = 600000.0;
// Floor that FilmValue applies to film width, height and squeeze, so the setters never store a
// zero film height for the film aspect ratio to divide by.
constexpr double kMinFilmValue = 0.0001;
constexpr double kMinPixelRatio = 0.05;
constexpr double kMaxPixelRatio = 20.0;

// The display aspects are these decimals, not 4/3 and 16/9: stored pixel
// ratios follow from them.
constexpr double kAspect4x3 = 1.3333333333;
constexpr double kAspect16x9 = 1.7777777777;

// One standard film back per ECameraApertureFormat value; only 35mm anamorphic (7) has a squeeze
// other than 1.
struct FilmFormatRow {
    int format;
    double width;    // inches
    double height;   // inches
    double squeeze;
};
constexpr FilmFormatRow kFilmFormats[] = {
    {1, 0.404, 0.295, 1.0},  {2, 0.493, 0.292, 1.0}, {3, 0.864, 0.63, 1.0},  {4, 0.816, 0.612, 1.0},
    {5, 0.98, 0.735, 1.0},   {6, 0.825, 0.446, 1.0}, {7, 0.864, 0.732, 2.0}, {8, 2.066, 0.906, 1.0},
    {9, 1.485, 0.991, 1.0},  {10, 2.08, 1.48, 1.0},  {11, 2.772, 2.072, 1.0},
};

// One standard output resolution per ECameraFormat value, with the display aspect its pixel ratio
// is derived from; format 9 has no row, so SetFormat(9) stores the custom format.
struct OutputFormatRow {
    int format;
    int width;
    int height;
    double displayAspect;
};
constexpr OutputFormatRow kOutputFormats[] = {
    {1, 720, 486, kAspect4x3},   {2, 640, 480, kAspect4x3},   {3, 570, 486, kAspect4x3},
    {4, 720, 576, kAspect4x3},   {5, 1920, 1080, kAspect16x9}, {6, 640, 480, kAspect4x3},
    {7, 320, 200, kAspect4x3},   {8, 320, 240, kAspect4x3},   {10, 1280, 1024, kAspect4x3},
};

double Clamp(double value, double low, double high) {
    if (!(value >= low)) return low;   // a NaN comes back as the low end
    return value > high ? high : value;
}

}  // namespace

// The display aspect divided by the image's own width over height: 720x486 at 1.3333333333 gives
// 1.3333333333 / 1.4815, about 0.9, and 1280x1024 gives about 1.0667.
double KDuzCameraComputePixelRatio(int width, int height, double displayAspect) {
    const double w = width != 0 ? static_cast<double>(width) : 1.0;
    const double h = height != 0 ? static_cast<double>(height) : 1.0;
    return displayAspect / (w / h);
}

double KDuzCameraPictureAspect(const KDuzCamera& camera) {
    const double width = camera.GetAspectWidth();
    const double height = camera.GetAspectHeight();
    const double pixel = camera.GetPixelRatio();
    double aspect = 0.0;
    // Each aspect mode keeps width and height in its own form, so the ratio is rebuilt per mode.
    // The default covers window size, fixed resolution and any other value: 720x486 at pixel ratio
    // 0.9 gives 1.3333.
    switch (camera.GetAspectRatioMode()) {
        // The width holds the ratio, the pixels' own included.
        case KDuzCamera::eFixedRatio: aspect = width / height; break;
        // The height holds the height over the width.
        case KDuzCamera::eFixedWidth: aspect = pixel / height; break;
        // The width holds the width over the height.
        case KDuzCamera::eFixedHeight: aspect = width * pixel; break;
        default: aspect = width / height * pixel; break;
    }
    // A zero height gives inf or NaN here and a zero pixel ratio gives 0; all come back as 0, so
    // KDuzCameraViewAspect falls back to the film.
    return std::isfinite(aspect) && aspect > 0.0 ? aspect : 0.0;
}

double KDuzCameraViewAspect(const KDuzCamera& camera) {
    const double picture = KDuzCameraPictureAspect(camera);
    if (picture > 0.0) return picture;
    // The film fallback includes the squeeze: the 35mm anamorphic back gives 0.864 / 0.732 * 2,
    // about 2.36.
    const double height = camera.GetFilmHeight();
    // A film without height keeps the angle as it is (but for its squeeze).
    const double film = (height != 0.0 ? camera.GetFilmWidth() / height : 1.0) * camera.GetFilmSqueezeRatio();
    // A non-positive or non-finite ratio, as from a zero squeeze, is replaced by 1, which makes
    // both derived fields equal.
    return std::isfinite(film) && film > 0.0 ? film : 1.0;
}

void KDuzCameraBothFieldsOfView(const KDuzCamera& camera, double& horizontal, double& vertical) {
    // Reset's value of both fields, the narrowest a setter gives.
    constexpr double kUnsetField = 1.0;
    horizontal = camera.GetFieldOfViewX();
    vertical = camera.GetFieldOfViewY();
    const bool horizontalSet = horizontal != kUnsetField;
    const bool verticalSet = vertical != kUnsetField;
    if (horizontalSet && verticalSet) return;
    // Turns a full angle across one side into the angle across the other by scaling the tangent of
    // the half angle: a vertical 40 degrees at aspect 1.7778 gives 2 * atan(0.364 * 1.7778), about
    // 65.8 degrees horizontal.
    const auto turn = [](double degrees, double ratio) {
        return 2.0 * std::atan(std::tan(degrees * 0.5 * kRadiansPerDegree) * ratio) * kDegreesPerRadian;
    };
    const double aspect = KDuzCameraViewAspect(camera);
    // With neither field set, the horizontal one comes from the field of view and the vertical one
    // is then derived from it; with only one set, the other follows from it.
    if (!horizontalSet && !verticalSet) horizontal = camera.GetFieldOfView();
    if (verticalSet) horizontal = turn(vertical, aspect);
    else vertical = turn(horizontal, 1.0 / aspect);
}

// ---- field of view and focal length ------------------------------------------------

double KDuzCamera::Aperture() const {
    // Vertical aperture mode measures across the film height without the squeeze; every other mode
    // uses the squeezed width, so a 0.98 inch full-aperture width gives 24.892 mm.
    if (static_cast<int>(Value(kCamApertureMode)) == eVertical) return Value(kCamFilmHeight) * kMillimetresPerInch;
    return Value(kCamFilmWidth) * kMillimetresPerInch * Value(kCamFilmSqueezeRatio);
}

double KDuzCamera::ComputeFieldOfView(double focalLength) const {
    // A zero focal length returns 0 instead of dividing by zero. Otherwise fov = 2 * atan(aperture
    // / (2 * focal length)), so 24.892 mm at 50 mm gives about 27.96 degrees.
    if (focalLength == 0.0) return 0.0;
    return 2.0 * std::atan(Aperture() / focalLength * 0.5) * kDegreesPerRadian;
}

double KDuzCamera::ComputeFocalLength(double fieldOfView) const {
    // The inverse of ComputeFieldOfView, focal = aperture / (2 * tan(fov / 2)); a zero angle
    // returns 0 rather than infinity.
    if (fieldOfView == 0.0) return 0.0;
    return Aperture() / std::tan(fieldOfView * kRadiansPerDegree * 0.5) * 0.5;
}

void KDuzCamera::SetFieldOfView(double degrees) {
    // Only the field of view changes here; the focal length is not recomputed. The write goes
    // through SetChannelValue, so an attached camera writes the default take's curve.
    SetChannelValue(kCamFieldOfView, Clamp(degrees, kMinFieldOfView, kMaxFieldOfView));
}

void KDuzCamera::SetFieldOfViewX(double degrees) {
    SetChannelValue(kCamFieldOfViewX, Clamp(degrees, kMinFieldOfView, kMaxFieldOfView));
}

void KDuzCamera::SetFieldOfViewY(double degrees) {
    SetChannelValue(kCamFieldOfViewY, Clamp(degrees, kMinFieldOfView, kMaxFieldOfView));
}

// ---- near and far planes ------------------------------------------------------------

void KDuzCamera::SetNearPlane(double value) {
    // Raising the near plane past the far one drags the far plane with it: with far at 10,
    // SetNearPlane(50) leaves both at 50.
    const double nearPlane = Clamp(value, kMinPlane, kMaxPlane);
    StoreValue(kCamNearPlane, nearPlane);
    if (Value(kCamFarPlane) < nearPlane) StoreValue(kCamFarPlane, nearPlane);
}

double KDuzCamera::GetNearPlane() const { return Value(kCamNearPlane); }

void KDuzCamera::SetFarPlane(double value) {
    const double farPlane = Clamp(value, kMinPlane, kMaxPlane);
    StoreValue(kCamFarPlane, farPlane);
    // The mirror rule: lowering the far plane below the near one pulls the near plane down to it.
    if (Value(kCamNearPlane) > farPlane) StoreValue(kCamNearPlane, farPlane);
}

double KDuzCamera::GetFarPlane() const { return Value(kCamFarPlane); }

// ---- film back -------------------------------------------------------------------------

void KDuzCamera::SetApertureFormat(int format) {
    // A format without a table row, eCustomAperture included, stores the custom index and keeps
    // the current film values; the film setters rely on this to mark their own edits.
    int stored = eCustomAperture;
    for (const FilmFormatRow& row : kFilmFormats) {
        if (row.format != format) continue;
        stored = format;
        StoreValue(kCamFilmWidth, row.width);
        StoreValue(kCamFilmHeight, row.height);
        StoreValue(kCamFilmSqueezeRatio, row.squeeze);
        break;
    }
    StoreValue(kCamFilmFormatIndex, stored);
    // The film height never drops below the film-value minimum through the
    // setters; a zero height from a raw copy gives no ratio rather than inf.
    const double height = Value(kCamFilmHeight);
    // The film aspect ratio is rebuilt on each call from the current width and height, without the
    // squeeze.
    StoreValue(kCamFilmAspectRatio, height != 0.0 ? Value(kCamFilmWidth) / height : 0.0);
}

KDuzCamera::ECameraApertureFormat KDuzCamera::GetApertureFormat() const {
    return static_cast<ECameraApertureFormat>(static_cast<int>(Value(kCamFilmFormatIndex)));
}

namespace {

// A NaN fails the comparison and also becomes the minimum.
double FilmValue(double value) { return value > kMinFilmValue ? value : kMinFilmValue; }

}  // namespace

void KDuzCamera::SetFilmWidth(double inches) {
    // Passing the stored width again returns early and keeps a standard format. Any other value
    // turns the format custom, even one that matches a table row.
    if (inches == Value(kCamFilmWidth)) return;
    StoreValue(kCamFilmWidth, FilmValue(inches));
    SetApertureFormat(eCustomAperture);
}

double KDuzCamera::GetFilmWidth() const { return Value(kCamFilmWidth); }

void KDuzCamera::SetFilmHeight(double inches) {
    if (inches == Value(kCamFilmHeight)) return;
    StoreValue(kCamFilmHeight, FilmValue(inches));
    SetApertureFormat(eCustomAperture);
}

double KDuzCamera::GetFilmHeight() const { return Value(kCamFilmHeight); }

void KDuzCamera::SetFilmSqueezeRatio(double ratio) {
    if (ratio == Value(kCamFilmSqueezeRatio)) return;
    StoreValue(kCamFilmSqueezeRatio, FilmValue(ratio));
    SetApertureFormat(eCustomAperture);
}

double KDuzCamera::GetFilmSqueezeRatio() const { return Value(kCamFilmSqueezeRatio); }

double KDuzCamera::GetFilmAspectRatio() const { return Value(kCamFilmAspectRatio); }

// ---- output ---------------------------------------------------------------------------------

void KDuzCamera::SetAspect(int mode, double width, double height) {
    auto atLeast = [](double value, double minimum) { return value > minimum ? value : minimum; };
    // Each mode has its own minimums. eWindowSize stores the values unchecked, and an unknown mode
    // stores no size but is still recorded as the mode.
    switch (mode) {
        case eWindowSize:
            StoreValue(kCamAspectW, width);
            StoreValue(kCamAspectH, height);
            break;
        case eFixedRatio:
            StoreValue(kCamAspectW, atLeast(width, 0.001));
            StoreValue(kCamAspectH, 1.0);
            break;
        case eFixedResolution:
            StoreValue(kCamAspectW, atLeast(width, 1.0));
            StoreValue(kCamAspectH, atLeast(height, 1.0));
            break;
        case eFixedWidth:
            StoreValue(kCamAspectW, atLeast(width, 1.0));
            StoreValue(kCamAspectH, atLeast(height, 0.001));
            break;
        case eFixedHeight:
            StoreValue(kCamAspectW, atLeast(width, 0.001));
            StoreValue(kCamAspectH, atLeast(height, 1.0));
            break;
        default: break;
    }
    // eCustomFormat has no output row, so this call only marks the format custom and returns.
    SetFormat(eCustomFormat);
    StoreValue(kCamResolutionMode, mode);
}

KDuzCamera::ECameraAspectRatioMode KDuzCamera::GetAspectRatioMode() const {
    return static_cast<ECameraAspectRatioMode>(static_cast<int>(Value(kCamResolutionMode)));
}

double KDuzCamera::GetAspectWidth() const { return Value(kCamAspectW); }

double KDuzCamera::GetAspectHeight() const { return Value(kCamAspectH); }

void KDuzCamera::SetPixelRatio(double ratio) {
    // Passing the stored ratio again returns before the custom-format fallback, so the current
    // format is kept.
    if (ratio == Value(kCamPixelAspectRatio)) return;
    StoreValue(kCamPixelAspectRatio, Clamp(ratio, kMinPixelRatio, kMaxPixelRatio));
    SetFormat(eCustomFormat);
}

double KDuzCamera::GetPixelRatio() const { return Value(kCamPixelAspectRatio); }

void KDuzCamera::SetFormat(int format) {
    // The mode is read before SetAspect below overwrites it with eFixedResolution, so the
    // resolution can be converted back into the caller's mode.
    const int mode = static_cast<int>(Value(kCamResolutionMode));
    const OutputFormatRow* found = nullptr;
    for (const OutputFormatRow& row : kOutputFormats) {
        if (row.format == format) found = &row;
    }
    if (found == nullptr) {
        StoreValue(kCamCameraFormat, eCustomFormat);
        return;
    }
    // SetAspect and SetPixelRatio fall back to the custom format on the way;
    // the format is stored after them.
    SetAspect(eFixedResolution, found->width, found->height);
    SetPixelRatio(KDuzCameraComputePixelRatio(found->width, found->height, found->displayAspect));
    StoreValue(kCamCameraFormat, format);
    const double w = Value(kCamAspectW);
    const double h = Value(kCamAspectH);
    // D1 NTSC (720x486, pixel ratio about 0.9) becomes width 1.3333 and height 1 in eFixedRatio,
    // height 0.675 in eFixedWidth, and width 1.4815 in eFixedHeight. A window-size camera is left
    // in eFixedResolution.
    switch (mode) {
        case eFixedRatio:
            StoreValue(kCamAspectW, w / h * Value(kCamPixelAspectRatio));
            StoreValue(kCamAspectH, 1.0);
            StoreValue(kCamResolutionMode, eFixedRatio);
            break;
        case eFixedWidth:
            StoreValue(kCamAspectH, h / w);
            StoreValue(kCamResolutionMode, eFixedWidth);
            break;
        case eFixedHeight:
            StoreValue(kCamAspectW, w / h);
            StoreValue(kCamResolutionMode, eFixedHeight);
            break;
        default: break;
    }
}

KDuzCamera::ECameraFormat KDuzCamera::GetFormat() const {
    return static_cast<ECameraFormat>(static_cast<int>(Value(kCamCameraFormat)));
}

}  // namespace duzsdk
