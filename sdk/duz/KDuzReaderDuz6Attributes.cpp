// Node attributes of "Model" records and the plain model, camera, light and
// marker fields that version 5 files used and version 6 files may still hold.
#include "sdk/duz/KDuzReaderDuz6Records.h"

#include <cstring>

#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzOpticalReference.h"
#include "sdk/scene/KDuzSkeleton.h"

namespace duzsdk {

namespace {

// Builds a vector from the first three values of v, with 0.0 as its fourth component, the form the
// camera, marker and node setters below take; v must hold at least three doubles.
KgeTVector Vector3(const double* v)
{
    return KgeTVector(v[0], v[1], v[2], 0.0);
}

// Optional fields of a "Properties" block inside the model's block.
template <class Apply>
void ReadPropertiesBlock(KDuz& file, Apply apply)
{
    // A model without a "Properties" field reads nothing here, and nothing it holds changes.
    if (!file.FieldReadBegin("Properties"))
        return;
    // The block is closed only when it opened, and the field is ended either way, so the field
    // list is back at the model's level for the reads that follow.
    if (file.FieldReadBlockBegin()) {
        apply();
        file.FieldReadBlockEnd();
    }
    file.FieldReadEnd();
}

// "Size" and "Color" of a skeleton, each only when present.
void ReadSkeletonSizeAndColor(KDuz& file, KDuzSkeleton* skeleton, bool withColor)
{
    // Without "Size" the skeleton keeps the size it has.
    if (file.FieldReadBegin("Size")) {
        skeleton->SetSize(file.FieldReadDouble());
        file.FieldReadEnd();
    }
    // The colour is set only when the "Color" field is read and withColor is true (a root passes
    // false); alpha is always 1.
    double rgb[3] = {1.0, 1.0, 1.0};
    if (withColor && KDuz6ReadDoublesField(file, "Color", rgb, 3)) {
        KDuzRGBAColor color(1.0, 1.0, 1.0, 1.0);
        color.mRed = rgb[0];
        color.mGreen = rgb[1];
        color.mBlue = rgb[2];
        skeleton->SetLimbNodeColor(color);
    }
}

// An unnamed skeleton of the given type; the caller attaches it and reads its fields.
KDuzSkeleton* MakeSkeleton(KDuzSdkManager* manager, KDuzSkeleton::ESkeletonType type)
{
    KDuzSkeleton* skeleton = KDuzMade(KDuzSkeleton::Create(manager, ""));
    skeleton->SetSkeletonType(type);
    return skeleton;
}

// Makes sure the marker has the named double property, flagged 1.
void EnsureMarkerProperty(KDuzMarker* marker, const char* name)
{
    // A property the marker already has is left as it is, so a second call for the same name adds
    // nothing.
    if (marker->FindProperty(name).IsValid())
        return;
    // When the property cannot be made, the marker goes on without it and no flag is set.
    KDuzProperty property = KDuzProperty::Create(marker, name, PropertyDataTypeTableGet(eValueKindDouble));
    if (property.IsValid())
        property.ModifyFlag(1u, true);
}

}  // namespace

// ---------------------------------------------------------------- model flags

void KDuz6ReadModelVisibilityAndShading(KDuz& file, KDuzNode* node)
{
    // A null node reads no field, so the field list is not moved.
    if (node == nullptr)
        return;
    // Visible unless "Hidden" holds "True" in any case: "TRUE" hides the node, while "1" or "yes"
    // leave it visible.
    node->SetVisibility(true);
    if (file.FieldReadBegin("Hidden")) {
        if (KDuz6TextEqualsNoCase(file.FieldReadString(), "True"))
            node->SetVisibility(false);
        file.FieldReadEnd();
    }
    // Reset to 0 before the "Shading" character is looked at, so a missing field or any letter
    // other than W, F, Y, T and U leaves mode 0; for example 'F' gives 2.
    node->SetShadingMode(0);
    switch (file.FieldReadCharOrDefault("Shading", 0)) {
    case 'W': node->SetShadingMode(1); break;
    case 'F': node->SetShadingMode(2); break;
    case 'Y': node->SetShadingMode(3); break;
    case 'T': node->SetShadingMode(4); break;
    case 'U': node->SetShadingMode(5); break;
    default: break;
    }
}

void KDuz6ReadModelMultiLayer(KDuz& file, KDuzNode* node)
{
    if (node == nullptr)
        return;
    // A missing "MultiLayer" counts as 1 (on), and any non-zero value turns it on; "MultiTake" is
    // passed on as read, 0 when missing.
    node->SetMultiLayer(file.FieldReadIntOrDefault("MultiLayer", 1) != 0);
    node->SetMultiTake(file.FieldReadIntOrDefault("MultiTake", 0));
}

void KDuz6ReadModelCulling(KDuz& file, KDuzNode* node)
{
    if (node == nullptr)
        return;
    // The comparisons are exact: "CullingOnCCW" gives 1, "CullingOnCW" gives 2, and anything else,
    // a missing field (read as "") included, gives 0.
    const char* text = file.FieldReadStringOrDefault("Culling", "");
    int type = 0;
    if (KDuz6TextEquals(text, "CullingOnCCW"))
        type = 1;
    else if (KDuz6TextEquals(text, "CullingOnCW"))
        type = 2;
    node->SetCullingType(type);
}

void KDuz6ReadModelTargetRotations(KDuz& file, KDuzNode* node)
{
    if (node == nullptr)
        return;
    // A node keeps both in a record made when one is set: a value it holds
    // already (bit for bit) is not set again, so that a node whose file
    // holds the defaults makes none.
    const auto same = [](const KgeTVector& a, const KgeTVector& b) {
        // All four components are compared byte for byte, so 0.0 and -0.0 count as different, and
        // the fourth component, which Vector3 makes 0.0, must match too.
        return std::memcmp(a.Data(), b.Data(), 4 * sizeof(double)) == 0;
    };
    // The values start at zero, so a node already holding (0, 0, 0, 0) gets no set call from a
    // file that gives the same rotation.
    double v[3] = {0.0, 0.0, 0.0};
    KDuz6ReadDoublesField(file, "PostTargetRotation", v, 3);
    if (!same(Vector3(v), node->GetPostTargetRotation()))
        node->SetPostTargetRotation(Vector3(v));
    double up[3] = {0.0, 0.0, 0.0};
    KDuz6ReadDoublesField(file, "UpTargetRotation", up, 3);
    if (!same(Vector3(up), node->GetTargetUpVector()))
        node->SetTargetUpVector(Vector3(up));
}

// ---------------------------------------------------------------- old-style attribute fields

void KDuz6ReadCameraFields(KDuz& file, KDuzCamera* camera)
{
    if (camera == nullptr)
        return;
    file.FieldReadIntOrDefault("Version", 0);
    double v[3] = {0.0, 0.0, 0.0};
    // Position, Up and LookAt are each set only when their field is read, so a missing one leaves
    // the camera's own value.
    if (KDuz6ReadDoublesField(file, "Position", v, 3))
        camera->SetPosition(Vector3(v));
    if (KDuz6ReadDoublesField(file, "Up", v, 3))
        camera->SetUpVector(Vector3(v));
    if (KDuz6ReadDoublesField(file, "LookAt", v, 3))
        camera->SetInterestPosition(Vector3(v));
    // Without their fields, information on moving is shown and audio is not.
    camera->SetShowInfoOnMoving(file.FieldReadIntOrDefault("ShowInfoOnMoving", 1) != 0);
    camera->SetShowAudio(file.FieldReadIntOrDefault("ShowAudio", 0) != 0);
    // The audio colour is always set, with alpha 1; it starts as green (0, 1, 0), the value used
    // when the field is missing.
    double rgb[3] = {0.0, 1.0, 0.0};
    KDuz6ReadDoublesField(file, "AudioColor", rgb, 3);
    camera->SetAudioColor(KDuzRGBAColor(rgb[0], rgb[1], rgb[2], 1.0));
    // Ortho zoom is 1.0 when the field is missing.
    camera->SetOrthoZoom(file.FieldReadDoubleOrDefault("CameraOrthoZoom", 1.0));
}

void KDuz6ReadLightFields(KDuz& file, KDuzLight* light)
{
    if (light == nullptr)
        return;
    // Colour, intensity, cone angle and fog are read only when "LightTypeVersion" is above 201; at
    // 201 or without the field the light keeps them, while at 202 a missing "Intensity" sets 0.0.
    if (file.FieldReadIntOrDefault("LightTypeVersion", 0) > 201) {
        double rgb[3] = {1.0, 1.0, 1.0};
        if (KDuz6ReadDoublesField(file, "Color", rgb, 3))
            light->SetColor(KDuzRGBAColor(rgb[0], rgb[1], rgb[2], 1.0));
        light->SetIntensity(file.FieldReadDoubleOrDefault("Intensity", 0.0));
        light->SetConeAngle(file.FieldReadDoubleOrDefault("ConeAngle", 0.0));
        light->SetFog(file.FieldReadDoubleOrDefault("Fog", 0.0));
    }
    // The light type is 0 without its field, and the light casts light unless "CastLight" is 0.
    light->SetLightType(static_cast<KDuzLight::ELightType>(file.FieldReadIntOrDefault("LightType", 0)));
    light->SetCastLight(file.FieldReadIntOrDefault("CastLight", 1) != 0);
}

void KDuz6ReadMarkerFields(KDuz& file, KDuzMarker* marker)
{
    if (marker == nullptr)
        return;
    // Both forms below change only the components they find; the colour is set once, after either
    // form.
    KDuzRGBAColor color = marker->GetColor();
    if (file.FieldReadBegin("Properties")) {
        if (file.FieldReadBlockBegin()) {
            // Each field falls back to the marker's current value, so a missing one leaves it
            // unchanged.
            marker->SetLook(static_cast<KDuzMarker::ELook>(file.FieldReadIntOrDefault("Look", marker->GetLook())));
            marker->SetSize(file.FieldReadDoubleOrDefault("Size", marker->GetSize()));
            double v[3] = {0.0, 0.0, 0.0};
            if (KDuz6ReadDoublesField(file, "Color", v, 3)) {
                color.mRed = v[0];
                color.mGreen = v[1];
                color.mBlue = v[2];
            }
            if (KDuz6ReadDoublesField(file, "IKPivot", v, 3))
                marker->SetIKPivot(Vector3(v));
            marker->SetShowLabel(file.FieldReadIntOrDefault("ShowLabel", marker->GetShowLabel() ? 1 : 0) != 0);
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
    } else {
        // The older form keeps the colour in animation channels.
        while (file.FieldReadBegin("Channel")) {
            const bool isColor = KDuz6StripPrefix(file.FieldReadString()) == KString("Color");
            if (isColor && file.FieldReadBlockBegin()) {
                while (file.FieldReadBegin("Channel")) {
                    const KString axis(file.FieldReadString());
                    double* target = axis == KString("X")   ? &color.mRed
                                     : axis == KString("Y") ? &color.mGreen
                                     : axis == KString("Z") ? &color.mBlue
                                                            : nullptr;
                    if (target != nullptr && file.FieldReadBlockBegin()) {
                        *target = file.FieldReadDoubleOrDefault("Default", *target);
                        file.FieldReadBlockEnd();
                    }
                    file.FieldReadEnd();
                }
                file.FieldReadBlockEnd();
            }
            file.FieldReadEnd();
            // Only the first colour channel is read; "Channel" fields after it are not looked at.
            if (isColor)
                break;
        }
        // Later readers look at every field of the model again.
        file.FieldReadRewind();
    }
    marker->SetColor(color);
    // Only an IK effector reads its reach values (0.0 when missing) and is given the two reach
    // properties when it lacks them.
    if (marker->GetType() == KDuzMarker::eIKEffector) {
        marker->SetDefaultIKReachTranslation(file.FieldReadDoubleOrDefault("IKReachTranslation", 0.0));
        marker->SetDefaultIKReachRotation(file.FieldReadDoubleOrDefault("IKReachRotation", 0.0));
        EnsureMarkerProperty(marker, "IK Reach Translation");
        EnsureMarkerProperty(marker, "IK Reach Rotation");
    }
}

void KDuz6WrapProperties(KDuzObject* object)
{
    // A null object is passed by.
    if (object != nullptr)
        object->WrapInternalProperties();
}

// ---------------------------------------------------------------- node attributes

namespace {

// Attaches the attribute to the node, when there is one.
void Attach(KDuzNode* node, KDuzObject* attribute)
{
    // Without a node the attribute stays unattached, as for shared attributes.
    if (node != nullptr)
        node->SetNodeAttribute(attribute);
}

// A new attribute of the class, attached to the node (when given) and then
// given its fields.
template <class Attribute, class ReadFields>
Attribute* MakeAttached(KDuzSdkManager* manager, KDuzNode* node, ReadFields readFields)
{
    // Attached before readFields runs, so a field reader that needs the owner node finds it.
    Attribute* attribute = KDuzMade(Attribute::Create(manager, ""));
    Attach(node, attribute);
    readFields(attribute);
    return attribute;
}

// The rows a "Model" record's sub-type and a shared attribute's record have
// in common: the attribute is made, attached to the node (when given) before
// or after its fields as the kind needs, and returned; null when the
// sub-type names none of them.
KDuzObject* ReadPlainAttribute(const KDuz6RecordContext& context, KDuzNode* node, const KString& type)
{
    KDuz& file = *context.file;
    KDuzSdkManager* manager = context.manager;
    // Sub-types are tried in a fixed order (Null, the markers, the skeleton kinds, Effector,
    // Light, Camera, Optical); the first match returns.
    if (type == KString("Null")) {
        KDuzNull* null = KDuzMade(KDuzNull::Create(manager, ""));
        ReadPropertiesBlock(file, [&] {
            if (file.FieldReadBegin("Size")) {
                null->SetSize(file.FieldReadDouble());
                file.FieldReadEnd();
            }
        });
        Attach(node, null);
        return null;
    }

    struct MarkerRow {
        const char* name;
        KDuzMarker::EType type;
    };
    // The marker type is set before the fields are read, because KDuz6ReadMarkerFields reads the
    // IK reach fields only for an IK effector.
    static const MarkerRow kMarkers[] = {{"Marker", KDuzMarker::eStandard},
                                         {"OpticalMarker", KDuzMarker::eOptical},
                                         {"IKEffector", KDuzMarker::eIKEffector},
                                         {"FKEffector", KDuzMarker::eFKEffector}};
    for (const MarkerRow& row : kMarkers) {
        if (type != KString(row.name))
            continue;
        KDuzMarker* marker = KDuzMade(KDuzMarker::Create(manager, ""));
        marker->SetType(row.type);
        Attach(node, marker);
        KDuz6ReadMarkerFields(file, marker);
        return marker;
    }

    if (type == KString("Root") || type == KString("Limb") || type == KString("LimbNode")) {
        const KDuzSkeleton::ESkeletonType skeletonType = type == KString("Root")   ? KDuzSkeleton::eRoot
                                                         : type == KString("Limb") ? KDuzSkeleton::eLimb
                                                                                   : KDuzSkeleton::eLimbNode;
        KDuzSkeleton* skeleton = MakeSkeleton(manager, skeletonType);
        // Only a Limb reads "LimbLength".
        if (skeletonType == KDuzSkeleton::eLimb && file.FieldReadBegin("LimbLength")) {
            skeleton->SetLimbLength(file.FieldReadDouble());
            file.FieldReadEnd();
        }
        const bool withColor = skeletonType != KDuzSkeleton::eRoot;
        // A limb node without any "Properties" field takes its size from the model-level "Size"
        // times 100, so 0.33 gives 33; otherwise the size, and for Limb and LimbNode the colour,
        // come from the "Properties" block.
        if (skeletonType == KDuzSkeleton::eLimbNode && file.FieldGetInstanceCount("Properties") == 0) {
            // Older limb nodes keep their size in hundredths at the model level.
            if (file.FieldReadBegin("Size")) {
                skeleton->SetSize(file.FieldReadDouble() * 100.0);
                file.FieldReadEnd();
            }
        } else {
            ReadPropertiesBlock(file, [&] { ReadSkeletonSizeAndColor(file, skeleton, withColor); });
        }
        Attach(node, skeleton);
        return skeleton;
    }
    // An effector reads no fields.
    if (type == KString("Effector")) {
        KDuzSkeleton* skeleton = MakeSkeleton(manager, KDuzSkeleton::eEffector);
        Attach(node, skeleton);
        return skeleton;
    }
    if (type == KString("Light"))
        return MakeAttached<KDuzLight>(manager, node, [&](KDuzLight* light) { KDuz6ReadLightFields(file, light); });
    // Attached before its fields: "Position" is the owner node's translation,
    // which a camera without a node cannot hold.
    if (type == KString("Camera"))
        return MakeAttached<KDuzCamera>(manager, node,
                                        [&](KDuzCamera* camera) { KDuz6ReadCameraFields(file, camera); });
    // An optical reference is made and attached with no fields read.
    if (type == KString("Optical"))
        return MakeAttached<KDuzOpticalReference>(manager, node, [](KDuzOpticalReference*) {});
    // Null lets KDuz6ReadNodeAttribute go on to the kinds only a node's record can have.
    return nullptr;
}

}  // namespace

bool KDuz6ReadNodeAttribute(const KDuz6RecordContext& context, KDuzNode* node, const char* subType)
{
    // Fails on a missing node, file or sub-type before anything is made.
    if (node == nullptr || context.file == nullptr || subType == nullptr)
        return false;
    const KString type(subType);
    // A plain attribute is already attached to the node by ReadPlainAttribute.
    if (ReadPlainAttribute(context, node, type) != nullptr)
        return true;
    KDuzSdkManager* manager = context.manager;
    if (type == KString("Mesh")) {
        // The mesh is attached only after its fields are read.
        KDuzMesh* mesh = KDuzMade(KDuzMesh::Create(manager, ""));
        KDuz6ReadMesh(context, mesh);
        node->SetNodeAttribute(mesh);
        return true;
    }
    if (type == KString("CameraSwitcher")) {
        // The scene's own switcher node, which the file's switcher record is
        // read into, keeps its switcher.
        auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(node->GetCameraSwitcher());
        if (switcher == nullptr) {
            switcher = KDuzMade(KDuzCameraSwitcher::Create(manager, ""));
            node->SetNodeAttribute(switcher);
        }
        // Without a readCameraSwitcher callback the switcher keeps its fields, and the call still
        // reports success.
        if (context.readCameraSwitcher)
            context.readCameraSwitcher(switcher);
        return true;
    }
    if (type == KString("Nurb") || type == KString("Patch")) {
        // When the curved geometry cannot be read, the call fails and this record attaches nothing
        // to the node.
        KDuzObject* geometry = KDuz6ReadCurvedGeometry(context, type.Buffer(), "");
        if (geometry == nullptr)
            return false;
        node->SetNodeAttribute(geometry);
        return true;
    }
    // NURBS surfaces, curves and trimmed surfaces come in "Geometry" records.
    return false;
}

KDuzObject* KDuz6ReadSharedAttribute(const KDuz6RecordContext& context, const char* subType, const char* name)
{
    if (context.file == nullptr || subType == nullptr)
        return nullptr;
    // No node is given, so nothing is attached; Mesh, CameraSwitcher, Nurb and Patch give null
    // here, since only ReadPlainAttribute's kinds are tried.
    KDuzObject* attribute = ReadPlainAttribute(context, nullptr, KString(subType));
    if (attribute != nullptr)
        attribute->SetName(name != nullptr ? name : "", false);
    return attribute;
}

}  // namespace duzsdk
