// Cameras, lights and joints list their properties as shared slots, each
// made the first time something asks for it, with their values kept by the
// attribute. What a reader or a writer learns of a slot without making it
// (data type, flags, value) is what its handle shows once made, and every
// property, made late or not, shows what the attribute showed when it made
// them all at once.
#include "KDuzAttributeTestSupport.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "support/SceneDump.h"

#include <cstring>
#include <string>

namespace duzsdk {
namespace {

using testing_attribute::AttributeTest;

// The property lines of a dump of each attribute as it was when every
// property was made with the attribute: names, types, flags, limits and
// values.
constexpr const char* kCameraProperties = R"(  property "Color" type="Color" kind=5 flags=0x1 info=0x23 internalType=14 value=(0.80000000000000004 0.80000000000000004 0.80000000000000004)
  property "Roll" type="Roll" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=0 anim=["Default":0]
  property "FieldOfView" type="FieldOfView" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=40 anim=["Default":0]
  property "FieldOfViewX" type="FieldOfView" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=1 anim=["Default":0]
  property "FieldOfViewY" type="FieldOfView" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=1 anim=["Default":0]
  property "OpticalCenterX" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=0 anim=["Default":0]
  property "OpticalCenterY" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=0 anim=["Default":0]
  property "BackgroundColor" type="Color" kind=5 flags=0x9 info=0x23 internalType=14 pflags=0x8 value=(0.63 0.63 0.63) anim=["Default":0]
  property "TurnTable" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=0 anim=["Default":0]
  property "DisplayTurnTableIcon" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "Motion Blur Intensity" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=1
  property "UseMotionBlur" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "UseRealTimeMotionBlur" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "ResolutionMode" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=0 enum=["Window Size","Fixed Ratio","Fixed Resolution","Fixed Width Resolution","Fixed Height Resolution"]
  property "ApertureMode" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=2 enum=["Horizontal & Vertical","Horizontal","Vertical"]
  property "GateFit" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=0 enum=["Horizontal Fit","Vertical Fit","Horizontal Fit","Fill Fit","Overscan Fit","Stretch Fit"]
  property "FocalLength" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=0 anim=["Default":0]
  property "CameraFormat" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=0 enum=["Custom","D1 NTSC","NTSC","PAL","D1 PAL","HD","640x480","320x200","320x240"]
  property "AspectW" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=320
  property "AspectH" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=200
  property "PixelAspectRatio" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=1
  property "UseFrameColor" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "FrameColor" type="Color" kind=5 flags=0x0 info=0x21 internalType=14 value=(0.29999999999999999 0.29999999999999999 0.29999999999999999)
  property "ShowName" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "ShowGrid" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "ShowOpticalCenter" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "ShowAzimut" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "ShowTimeCode" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "NearPlane" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=10
  property "FarPlane" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=4000
  property "FilmWidth" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=0.81599999999999995
  property "FilmHeight" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=0.61199999999999999
  property "FilmAspectRatio" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=1.3333333333333333
  property "FilmSqueezeRatio" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=1
  property "FilmFormatIndex" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=4 enum=["Custom","16mm Theatrical","Super 16mm","35mm Academy","35mm TV Projection","35mm Full Aperture","35mm 1.85 Projection","35mm Anamorphic","70mm Projection","VistaVision","Dynavision","Imax"]
  property "ViewFrustum" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "ViewFrustumNearFarPlane" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "ViewFrustumBackPlaneMode" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=2 enum=["Disabled","Always","When Media"]
  property "BackPlaneDistance" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=100
  property "BackPlaneDistanceMode" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=0 enum=["Relative to Interest","Relative to Camera"]
  property "ViewCameraToLookAt" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "LockMode" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "LockInterestNavigation" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "FitImage" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "Crop" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "Center" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "KeepRatio" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "BackgroundMode" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=0 enum=["Background","Foreground","Background & Forground"]
  property "BackgroundAlphaTreshold" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=0.5
  property "ForegroundTransparent" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "DisplaySafeArea" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "SafeAreaDisplayStyle" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=1 enum=["Round Safe Area","Square Safe Area"]
  property "SafeAreaAspectRatio" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=1.3333333333333299
  property "Use2DMagnifierZoom" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "2D Magnifier Zoom" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=100
  property "2D Magnifier X" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=50
  property "2D Magnifier Y" type="Real" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=50
  property "CameraProjectionType" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=0 enum=["Perspective","Orthographic"]
  property "UseRealTimeDOFAndAA" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "UseDepthOfField" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "FocusSource" type="Enum" kind=8 flags=0x0 info=0x221 internalType=6 value=0 enum=["Camera Interest","Specific Distance"]
  property "FocusAngle" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=3.5
  property "FocusDistance" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=200
  property "UseAntialiasing" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "AntialiasingIntensity" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=0.77776999999999996
  property "UseAccumulationBuffer" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "FrameSamplingCount" type="Integer" kind=2 flags=0x0 info=0x21 internalType=1 value=7
)";
// Unlike the camera, every light property from DecayType on also prints min and max limits.
constexpr const char* kLightProperties = R"(  property "Color" type="Color" kind=5 flags=0x1 info=0x23 internalType=14 value=(1 1 1) anim=["Default":0]
  property "Intensity" type="Intensity" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=100 anim=["Default":0]
  property "Cone angle" type="Cone angle" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=45 anim=["Default":0]
  property "Fog" type="Fog" kind=4 flags=0x9 info=0x23 internalType=4 pflags=0x8 value=50 anim=["Default":0]
  property "LightType" type="Enum" kind=8 flags=0x0 info=0x21 internalType=6 value=0 enum=["Point Light","Infinite Light","Spot Light"]
  property "CastLightOnObject" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "DrawGroundProjection" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "DrawFrontFacingVolumetricLight" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=0
  property "DrawVolumetricLight" type="Bool" kind=1 flags=0x0 info=0x21 internalType=2 value=1
  property "GoboProperty" type="object" kind=11 flags=0x0 info=0x2d internalType=9 value=-
  property "DecayType" type="Enum" kind=8 flags=0x0 min=-inf max=inf info=0x21 internalType=6 value=0 enum=[]
  property "DecayStart" type="Number" kind=4 flags=0x0 min=-inf max=inf info=0x21 internalType=4 value=1
  property "EnableNearAttenuation" type="Bool" kind=1 flags=0x0 min=-inf max=inf info=0x21 internalType=2 value=0
  property "NearAttenuationStart" type="Number" kind=4 flags=0x0 min=-inf max=inf info=0x21 internalType=4 value=0
  property "NearAttenuationEnd" type="Number" kind=4 flags=0x0 min=-inf max=inf info=0x21 internalType=4 value=0
  property "EnableFarAttenuation" type="Bool" kind=1 flags=0x0 min=-inf max=inf info=0x21 internalType=2 value=0
  property "FarAttenuationStart" type="Number" kind=4 flags=0x0 min=-inf max=inf info=0x21 internalType=4 value=0
  property "FarAttenuationEnd" type="Number" kind=4 flags=0x0 min=-inf max=inf info=0x21 internalType=4 value=0
  property "CastShadows" type="Bool" kind=1 flags=0x0 min=-inf max=inf info=0x21 internalType=2 value=0
  property "ShadowColor" type="ColorAndAlpha" kind=6 flags=0x0 min=-inf max=inf info=0x21 internalType=15 value=(0 0 0 1)
)";
// The root joint differs from the limb node only in the pflags=0x10 on its Color line; Size and
// LimbLength are identical.
constexpr const char* kRootJointProperties = R"(  property "Color" type="Color" kind=5 flags=0x1 info=0x23 internalType=14 pflags=0x10 value=(0.80000000000000004 0.80000000000000004 0.80000000000000004)
  property "Size" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=100
  property "LimbLength" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=1
)";
constexpr const char* kLimbNodeProperties = R"(  property "Color" type="Color" kind=5 flags=0x1 info=0x23 internalType=14 value=(0.80000000000000004 0.80000000000000004 0.80000000000000004)
  property "Size" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=100
  property "LimbLength" type="Number" kind=4 flags=0x0 info=0x21 internalType=4 value=1
)";

// One kind of object under test: a name for the trace, a factory that makes a fresh object from
// the manager, and the expected property lines of its dump.
struct Kind {
    const char* name;
    KDuzObject* (*make)(KDuzSdkManager* manager);
    // Kinds with a null here still take part in the unmade-slot test, but the dump comparison
    // skips them.
    const char* properties;   // null: not checked against a dump
};

// Only a non-root type is set, so a root joint keeps the type Create gives it; the empty name
// matches the other attribute factories.
KDuzSkeleton* Joint(KDuzSdkManager* manager, KDuzSkeleton::ESkeletonType type) {
    KDuzSkeleton* joint = KDuzSkeleton::Create(manager, "");
    if (type != KDuzSkeleton::eRoot) joint->SetSkeletonType(type);
    return joint;
}

// Every factory makes a new object on each call, which both tests rely on, since each needs
// objects none of whose properties have been asked for yet. The null, phong and lambert kinds
// carry no dump and are checked only slot by slot.
const Kind kKinds[] = {
    {"camera", [](KDuzSdkManager* m) -> KDuzObject* { return KDuzCamera::Create(m, ""); }, kCameraProperties},
    {"light", [](KDuzSdkManager* m) -> KDuzObject* { return KDuzLight::Create(m, ""); }, kLightProperties},
    {"root joint", [](KDuzSdkManager* m) -> KDuzObject* { return Joint(m, KDuzSkeleton::eRoot); },
     kRootJointProperties},
    {"limb node", [](KDuzSdkManager* m) -> KDuzObject* { return Joint(m, KDuzSkeleton::eLimbNode); },
     kLimbNodeProperties},
    {"null", [](KDuzSdkManager* m) -> KDuzObject* { return KDuzNull::Create(m, ""); }, nullptr},
    {"phong", [](KDuzSdkManager* m) -> KDuzObject* { return KDuzSurfacePhong::Create(m, "m"); }, nullptr},
    {"lambert", [](KDuzSdkManager* m) -> KDuzObject* { return KDuzSurfaceLambert::Create(m, "m"); }, nullptr},
};

// Adds dump extraction on top of the shared attribute fixture and its manager and Node helper.
class AttributeSlotsTest : public AttributeTest {
protected:
    // The property lines of the dump of the attribute, alone on a node
    // under a scene's root.
    std::string PropertyLines(KDuzObject* attribute) {
        // A fresh scene is made on each call, so each dump holds exactly one holder node with the
        // attribute attached.
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzNode* node = Node("holder");
        node->SetNodeAttribute(attribute);
        scene->GetRootNode()->AddChild(node);
        // The block of the object the node holds: the scene's producer
        // cameras are cameras too.
        std::string block;
        // Lines starting with "  property " or "  attribute " are gathered into a block, which is
        // reset at each "object " line and at "end". The check at a reset sees the block of the
        // object just finished, and the scan stops there if that block has an attribute line
        // naming the holder node. This skips the scene's producer cameras, whose blocks have no
        // such node line.
        for (const std::string& line : duztest::SplitLines(duztest::DumpScene(*scene))) {
            // rfind with position 0 only matches at the start of the line, so it works as a
            // starts-with test.
            if (line.rfind("object ", 0) == 0 || line == "end") {
                if (block.find("  attribute type=") != std::string::npos &&
                    block.find("node=KDuzNode \"holder\"") != std::string::npos)
                    break;
                block.clear();
            }
            if (line.rfind("  property ", 0) == 0 || line.rfind("  attribute ", 0) == 0) block += line + "\n";
        }
        // Within the matched block the property lines come before the attribute line, so cutting
        // at the first "  attribute " keeps just the property lines, each ending in a newline as
        // the expected strings do.
        return block.substr(0, block.find("  attribute "));
    }
};

// A slot's type, flags and value, learnt without making it, are those of
// its handle made afterwards; learning them makes nothing.
TEST_F(AttributeSlotsTest, WhatAnUnmadeSlotTellsIsWhatItsHandleShows) {
    // Two objects of the same kind are compared. The lean one is only queried through the
    // index-based readers that must not make handles, and the full one makes a handle for each
    // index. Because they are separate objects, a handle made on full cannot make lean's answers
    // right by accident.
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        KDuzObject* lean = kind.make(manager);
        KDuzObject* full = kind.make(manager);
        // Both objects must list the same number of slots, so an index names the same property on
        // each.
        ASSERT_EQ(lean->GetPropertyCount(), full->GetPropertyCount());
        for (int i = 0; i < lean->GetPropertyCount(); ++i) {
            SCOPED_TRACE(lean->GetPropertyNameAt(i));
            // A fresh object has made no handle for any slot.
            EXPECT_FALSE(lean->IsPropertyHandleMade(i));
            PropertyDataType type;
            unsigned flags = 0;
            // Type and flags are learnt from the slot alone, and must equal what the handle on the
            // other object reports.
            ASSERT_TRUE(lean->GetPropertyFacts(i, type, flags));
            const KDuzProperty handle = full->GetPropertyAt(i);
            ASSERT_TRUE(handle.IsValid());
            EXPECT_STREQ(lean->GetPropertyNameAt(i), handle.GetName());
            EXPECT_EQ(type, handle.GetDataType());
            EXPECT_EQ(flags, handle.GetFlags());
            // Values are compared in one of two ways by value kind; a kind that is neither a
            // string nor passes KDuzValueKindTravels is checked only by name, type and flags.
            const int valueKind = handle.GetValueKind();
            if (valueKind == eValueKindString) {
                KString mine, theirs;
                EXPECT_TRUE(lean->ReadPropertyValue(i, &mine, valueKind));
                EXPECT_TRUE(handle.GetValue(&theirs, valueKind));
                EXPECT_STREQ(mine.Buffer(), theirs.Buffer());
            } else if (KDuzValueKindTravels(valueKind)) {
                // Both buffers start zeroed, so the memcmp over all 16 entries only differs where
                // the two reads wrote different bytes.
                double mine[16] = {};
                double theirs[16] = {};
                EXPECT_TRUE(lean->ReadPropertyValue(i, mine, valueKind));
                EXPECT_TRUE(handle.GetValue(theirs, valueKind));
                EXPECT_EQ(std::memcmp(mine, theirs, sizeof mine), 0);
            }
            // Reading name, facts and value still leaves the slot without a handle.
            EXPECT_FALSE(lean->IsPropertyHandleMade(i));
        }
    }
}

// Made late, one at a time or all at once, attached or not, every property
// shows what it showed when the attribute made them all with itself.
TEST_F(AttributeSlotsTest, PropertiesMadeLateShowWhatTheyAlwaysShowed) {
    for (const Kind& kind : kKinds) {
        // Kinds without an expected dump are skipped.
        if (kind.properties == nullptr) continue;
        SCOPED_TRACE(kind.name);
        // A fresh object whose first handles are made by attaching and dumping must print exactly
        // the expected lines.
        EXPECT_EQ(PropertyLines(kind.make(manager)), kind.properties);
        // One asked for first, by name, before the node makes the others.
        KDuzObject* asked = kind.make(manager);
        // The last property is asked for by name before the node is made and the dump makes the
        // rest. The dump must still match, so making one handle early changes neither the order
        // nor the values of the others.
        EXPECT_TRUE(asked->FindProperty(asked->GetPropertyNameAt(asked->GetPropertyCount() - 1)).IsValid());
        EXPECT_EQ(PropertyLines(asked), kind.properties);
    }
}

}  // namespace
}  // namespace duzsdk
