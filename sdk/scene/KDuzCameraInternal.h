// The camera's internal twin and the order of its properties; shared by the
// camera's source files only.
#pragma once

#include "sdk/scene/KDuzAttributeSlots.h"
#include "sdk/scene/KDuzCamera.h"

namespace duzsdk {

// The camera's properties in creation order (the internal property list's order).
enum ECameraProperty : int {
    kCamRoll,
    kCamFieldOfView,
    kCamFieldOfViewX,
    kCamFieldOfViewY,
    kCamOpticalCenterX,
    kCamOpticalCenterY,
    kCamBackgroundColor,
    kCamTurnTable,
    kCamDisplayTurnTableIcon,
    kCamMotionBlurIntensity,
    kCamUseMotionBlur,
    kCamUseRealTimeMotionBlur,
    kCamResolutionMode,
    kCamApertureMode,
    kCamGateFit,
    kCamFocalLength,
    kCamCameraFormat,
    kCamAspectW,
    kCamAspectH,
    kCamPixelAspectRatio,
    kCamUseFrameColor,
    kCamFrameColor,
    kCamShowName,
    kCamShowGrid,
    kCamShowOpticalCenter,
    kCamShowAzimut,
    kCamShowTimeCode,
    kCamNearPlane,
    kCamFarPlane,
    kCamFilmWidth,
    kCamFilmHeight,
    kCamFilmAspectRatio,
    kCamFilmSqueezeRatio,
    kCamFilmFormatIndex,
    kCamViewFrustum,
    kCamViewFrustumNearFarPlane,
    kCamViewFrustumBackPlaneMode,
    kCamBackPlaneDistance,
    kCamBackPlaneDistanceMode,
    kCamViewCameraToLookAt,
    kCamLockMode,
    kCamLockInterestNavigation,
    kCamFitImage,
    kCamCrop,
    kCamCenter,
    kCamKeepRatio,
    kCamBackgroundMode,
    kCamBackgroundAlphaTreshold,
    kCamForegroundTransparent,
    kCamDisplaySafeArea,
    kCamSafeAreaDisplayStyle,
    kCamSafeAreaAspectRatio,
    kCamUse2DMagnifierZoom,
    kCam2DMagnifierZoom,
    kCam2DMagnifierX,
    kCam2DMagnifierY,
    kCamCameraProjectionType,
    kCamUseRealTimeDOFAndAA,
    kCamUseDepthOfField,
    kCamFocusSource,
    kCamFocusAngle,
    kCamFocusDistance,
    kCamUseAntialiasing,
    kCamAntialiasingIntensity,
    kCamUseAccumulationBuffer,
    kCamFrameSamplingCount,
    kCameraPropertyCount,
};

enum class ECameraValueKind { Channel, Bool, Int, Enum, Double, Color };

struct KDuzCameraPropertyRow {
    const char* name;
    ECameraValueKind kind;
    const char* dataType;   // channels: the data type; enums: unused
    int enumId;             // enums: the ECameraEnum; otherwise -1
    double resetValue;      // what Reset writes (colours: red, green and blue)
    bool setByReset;        // false where Reset goes through another rule or skips it
};

extern const KDuzCameraPropertyRow kDuzCameraProperties[kCameraPropertyCount];

// The camera's properties are the slots of a shared table, "Color" first,
// then the camera's own in creation order (slot = index + 1), each made
// when something asks for it. The values live here, only those that differ
// from a new camera's: a camera read from a file, or one of the producer
// cameras every scene makes, holds the few it changed.
class KDuzCamera_internal : public KDuzSlotAttribute_internal {
public:
    explicit KDuzCamera_internal(KDuzObject* object);

    KPlugTypeInfo* GetPlugTypeInfo() const override;
    int GetStaticTypeNumber() const override;

    // The internal property of camera property index, made when asked for;
    // null outside the table or when it left the list.
    KProperty* Property(int index) const { return InTable(index) ? SlotProperty(index + 1) : nullptr; }
    // The value as a double (a flag 0 or 1; 0 for a colour), made or not.
    double Value(int index) const { return Values(index)[0]; }
    // The doubles of property index: four for a colour, else one.
    const double* Values(int index) const { return SlotValues(InTable(index) ? index + 1 : -1); }
    // Stores a value as the property's SetDouble would (see StoreSlotValue);
    // a colour takes four doubles.
    void StoreValue(int index, double value) {
        if (InTable(index)) StoreSlotValue(index + 1, value);
    }
    void StoreColor(int index, const double rgba[4]) {
        if (InTable(index)) StoreSlotVector(index + 1, rgba);
    }

    // The slots' rows and values, for the accessors.
    static const KDuzSlotRow* SlotRows();
    static KPropertyValueBlock* SlotValuesOf(KPlug* plug) { return ValuesOf<KDuzCamera_internal>(plug); }

protected:
    const KDuzSlotRow* ClassSlotRows() const override { return SlotRows(); }
    int ClassSlotCount() const override { return kCameraPropertyCount + 1; }
    KPropertyGetter ClassSlotGetter(int slot) const override;

private:
    static bool InTable(int index) { return index >= 0 && index < kCameraPropertyCount; }
    static void MakeSlot(KObject* owner, int slot);
};

}  // namespace duzsdk
