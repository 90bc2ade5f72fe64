// Objects and models of version 5 files: the "Objects" dispatch of the
// layered layout, the top-level "Model" fields of the old layout, the model
// records and the links a file gives by name.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KProgress.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KFCurveNodeDuzStorage.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeLimits.h"
#include "sdk/scene/KDuzNodeLimitsAccessor.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzOpticalReference.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"

namespace duzsdk {

namespace {

bool Equals(const KString& text, const char* literal) { return std::strcmp(text.Buffer(), literal) == 0; }

KgeTVector Vector3(const double* v, double w = 0.0) { return KgeTVector(v[0], v[1], v[2], w); }

// The r, g and b given seed the array the field is read into, and are what the colour keeps where
// the read leaves them; the alpha is 1 whatever the file holds.
KDuzRGBAColor Colour3(KDuz& duz, const char* name, double r, double g, double b) {
    double rgb[3] = {r, g, b};
    KDuz6ReadDoublesField(duz, name, rgb, 3);
    return KDuzRGBAColor(rgb[0], rgb[1], rgb[2], 1.0);
}

// The text of the field's next value; an exhausted field gives "".
const char* NextText(KDuz& duz) { return duz.FieldReadGetRemainingValueCount() > 0 ? duz.FieldReadString() : ""; }

// Whether two channel trees hold the same in all that reading a model's
// channels into a take can change, the curves' defaults aside unless asked
// for: names and order, layer types and ids, no layer or time warp, and
// curves without keys of the same colour and extrapolation.
bool SameChannels(const KFCurveNode& a, const KFCurveNode& b, bool withDefaults, int depth) {
    // The recursion stops at this depth: a tree deeper than kFCurveNodeMaxDepth never compares as
    // the same, so this check also bounds the stack.
    if (depth > kFCurveNodeMaxDepth) return false;
    // A layer or a time warp on either side makes the trees differ, even one shared by both, as
    // does a different name, layer type, layer id or child count.
    if (std::strcmp(a.GetName(), b.GetName()) != 0 || a.GetLayerType() != b.GetLayerType() ||
        a.GetLayerId() != b.GetLayerId() || a.GetLayer() != nullptr || b.GetLayer() != nullptr ||
        a.GetTimeWarp() != nullptr || b.GetTimeWarp() != nullptr || a.GetChildCount() != b.GetChildCount())
        return false;
    const KFCurve* curveA = a.GetCurve();
    const KFCurve* curveB = b.GetCurve();
    // A node with a curve and one without differ; both without a curve pass on to their children.
    if ((curveA == nullptr) != (curveB == nullptr)) return false;
    if (curveA != nullptr) {
        // Only curves without keys pass, so two curves with the same keys still differ and send
        // the caller to fill the take.
        if (curveA->KeyGetCount() != 0 || curveB->KeyGetCount() != 0) return false;
        // The caller asks for defaults only where they matter (the attribute's channels);
        // elsewhere two curves that differ only in their default count as the same.
        if (withDefaults && curveA->GetDefaultValue() != curveB->GetDefaultValue()) return false;
        // Only the first three colour components are compared.
        for (int c = 0; c < 3; ++c)
            if (curveA->GetColor()[c] != curveB->GetColor()[c]) return false;
        if (curveA->GetPreExtrapolation() != curveB->GetPreExtrapolation() ||
            curveA->GetPreExtrapolationCount() != curveB->GetPreExtrapolationCount() ||
            curveA->GetPostExtrapolation() != curveB->GetPostExtrapolation() ||
            curveA->GetPostExtrapolationCount() != curveB->GetPostExtrapolationCount())
            return false;
    }
    // Children are paired by index, so the same children in another order differ.
    for (int i = 0; i < a.GetChildCount(); ++i) {
        const KFCurveNode* childA = a.GetChild(i);
        const KFCurveNode* childB = b.GetChild(i);
        // A missing child on either side counts as a difference rather than being skipped.
        if (childA == nullptr || childB == nullptr || !SameChannels(*childA, *childB, withDefaults, depth + 1))
            return false;
    }
    return true;
}

// The node's transform properties by the name a take's "Transform" group
// gives their channels.
constexpr const char* kTransformGroups[3] = {"T", "R", "S"};
// Parallel to kTransformGroups: entry k of one names the property that entry k of the other sets,
// and the loop at the end of TakeChannelDefaultsQuietly picks its setter by that same k.
constexpr const char* kTransformProperties[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};

// The values the old layout's copy of a take's channel defaults (see
// KDuzReaderDuz::CopyTakeDefaultsToProperties) would give the node's
// properties, taken from these channels without making a handle: the
// transform through the node's own setters, which need none. False, with
// nothing changed, when the copy would change another property.
bool TakeChannelDefaultsQuietly(KDuzNode& node, const KFCurveNode& root) {
    // Gives -1 for a missing channel or one of more than 16 values, so GatherDefaultValues never
    // writes past values[16]; otherwise the count, as the distance from values to the end pointer
    // GatherDefaultValues returns.
    auto defaults = [](const KFCurveNode* channel, double values[16]) {
        if (channel == nullptr || channel->GetValueCount() > 16) return -1;
        return static_cast<int>(channel->GatherDefaultValues(values) - values);
    };
    // This pass only compares: any property whose channel default differs from what it holds
    // returns false before the transform is touched, so a false leaves the node as it was.
    for (int i = 0; i < node.GetPropertyCount(); ++i) {
        const char* name = node.GetPropertyNameAt(i);
        double values[16] = {};
        // A property's channel is found by the property's own name as a path, as
        // CopyTakeDefaultsToProperties finds it.
        const KFCurveNode* channel = root.FindByPath(name);
        const int count = defaults(channel, values);
        // A property without a channel, or with one of over 16 values, is one the copy would leave
        // alone.
        if (count < 0) continue;
        bool transform = false;
        for (const char* own : kTransformProperties) transform = transform || std::strcmp(name, own) == 0;
        // The transform is set from its group below, whatever this gives it.
        if (transform) continue;
        PropertyDataType type;
        unsigned flags = 0;
        // A property whose type and flags cannot be read is treated as one the copy would change.
        if (!node.GetPropertyFacts(i, type, flags)) return false;
        const int kind = type.GetValueKind();
        // Same test as the copy's first case: a three-child channel with three or more defaults on
        // a Double3 property. For example defaults 0, 90, 0 pass only where the property holds
        // exactly (0, 90, 0).
        if (channel->GetChildCount() == 3 && count >= 3 && kind == eValueKindDouble3) {
            double held[3] = {};
            if (!node.ReadPropertyValue(i, held, eValueKindDouble3)) return false;
            for (int c = 0; c < 3; ++c)
                if (held[c] != values[c]) return false;
        } else if (count >= 1 && (kind == eValueKindDouble || kind == eValueKindFloat)) {
            double held = 0.0;
            if (!node.ReadPropertyValue(i, &held, eValueKindDouble)) return false;
            // For a float property the default is narrowed to float and back, so 0.1 is compared
            // as the float nearest 0.1, the value such a property can hold, not as the double 0.1.
            const double given = kind == eValueKindFloat ? static_cast<double>(static_cast<float>(values[0])) : values[0];
            if (held != given) return false;
        }
    }
    // Without a "Transform" group there is nothing to set, and every other property already holds
    // its default.
    const KFCurveNode* transform = root.FindByPath("Transform");
    if (transform == nullptr) return true;
    for (int k = 0; k < 3; ++k) {
        double values[16] = {};
        const KFCurveNode* group = transform->FindByPath(kTransformGroups[k]);
        // A group with fewer than three defaults or other than three children is skipped, as the
        // copy's vector-only case would skip it.
        if (defaults(group, values) < 3 || group->GetChildCount() != 3) continue;
        const duzVectorTemplate3<double> v(values[0], values[1], values[2]);
        // The setters change the node without going through a property handle.
        if (k == 0) node.SetLclTranslation(v);
        if (k == 1) node.SetLclRotation(v);
        if (k == 2) node.SetLclScaling(v);
    }
    return true;
}

// Whether the channels of the take that are not the node's own (neither
// its transform nor named like one of its properties: the attribute's,
// whose curves the filled take links to the attribute) hold the defaults
// of the take built as it waits; the trees are alike otherwise.
bool AttributeChannelsAsWaiting(const KDuzNode& node, const KFCurveNode& read, const KFCurveNode& built) {
    // Children are compared at the same index up to the shorter count; the caller runs this only
    // after SameChannels has found both trees with the same names and counts.
    for (int i = 0; i < read.GetChildCount() && i < built.GetChildCount(); ++i) {
        const KFCurveNode* channel = read.GetChild(i);
        const KFCurveNode* waiting = built.GetChild(i);
        if (channel == nullptr || waiting == nullptr) return false;
        const char* name = channel->GetName();
        // "Transform" and any channel named like one of the node's properties belong to the node;
        // the rest are compared with their defaults too, since the filled take would link those
        // curves to the attribute.
        bool own = std::strcmp(name, "Transform") == 0;
        for (int p = 0; p < node.GetPropertyCount() && !own; ++p) own = std::strcmp(node.GetPropertyNameAt(p), name) == 0;
        if (!own && !SameChannels(*channel, *waiting, true, 0)) return false;
    }
    return true;
}

}  // namespace

// ---- "Objects" (layered layout) ---------------------------------------------

bool KDuzReaderDuz::ReadObject(KDuzScene* scene, const KString& kind, const KString& subType, const KString& name,
                               const KString& fullName) {
    // A model record makes a node, maps it under its name for the links by name, reads its fields
    // and registers it under the full name.
    if (Equals(kind, duz5::kModel)) {
        // The record's "Type" field is only looked at while a switcher record is being read;
        // otherwise the && leaves it untouched.
        KDuzNode* node = ModelNode(scene, name, mReadingSwitcherRecord && RecordTypeIsCameraSwitcher());
        MapNode(name.Buffer(), node);
        ReadModel5(*node);
        Register(scene, fullName, node);
        return true;
    }
    // Only a pose of subtype "CharacterPose" is read here; other poses go to the version 6 reader
    // at the end.
    if (Equals(kind, duz5::kPose) && Equals(subType, "CharacterPose")) {
        // A negative index means no pose was made, as with no scene; the record is then passed
        // over and still counts as handled.
        const int index = scene != nullptr ? MadeIndex(scene->CreateCharacterPose(name.Buffer())) : -1;
        if (index < 0) return true;
        auto* pose = dynamic_cast<KDuzCharacterPose*>(scene->GetCharacterPose(index));
        KDuzScene* poseScene = pose != nullptr ? pose->GetScene() : nullptr;
        // A pose without a scene, or one whose scene fails to read, is destroyed so that no
        // half-read pose stays in the scene; the record still counts as handled.
        if (poseScene == nullptr || !ReadCharacterPoseScene(poseScene, false)) scene->DestroyCharacterPose(index);
        return true;
    }
    // For example a shading model read as "Phong" is kept as "phong".
    if (Equals(kind, duz5::kMaterial)) {
        KDuzSurfaceMaterial* material = KDuz6ReadMaterial(MakeRecordContext(), name.Buffer(), subType.Buffer());
        if (material != nullptr) {
            // Version 5 keeps the shading model in lower case.
            material->SetShadingModelText(material->GetShadingModelText().Lower());
        }
        Register(scene, fullName, material);
        return true;
    }
    if (Equals(kind, duz5::kTexture)) {
        // The version 6 reader fills the texture first; U and V are then swapped. For example a
        // translation read as u = 0.2, v = 0.5 is set as u = 0.5, v = 0.2, and the scaling
        // likewise.
        KDuzTexture* texture = Made(KDuzTexture::Create(mManager, name.Buffer()));
        KDuz6ReadTexture(MakeRecordContext(), texture);
        // The UV translation and scaling of version 5 files give V first.
        double u = 0.0;
        double v = 0.0;
        texture->GetModelUVTranslation(u, v);
        texture->SetModelUVTranslation(v, u);
        texture->GetModelUVScaling(u, v);
        texture->SetModelUVScaling(v, u);
        Register(scene, fullName, texture);
        return true;
    }
    // The other records are those of version 6 files. A video that ends
    // without a file name is kept there: connections may name it.
    return KDuzReaderDuz6::ReadObject(scene, kind, subType, name, fullName);
}

// Peeks at the current record's "Type" field without using it up. With no field file or no "Type"
// field the answer is false.
bool KDuzReaderDuz::RecordTypeIsCameraSwitcher() {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || !duz->FieldReadBegin(duz5::kType)) return false;
    // An empty "Type" gives "", which never equals the switcher type.
    const bool switcher = Equals(KString(NextText(*duz)), duz5::kTypeCameraSwitcher);
    duz->FieldReadEnd();
    // The model's read asks for it again.
    duz->FieldReadRestart(duz5::kType);
    return switcher;
}

// ---- top-level "Model" fields (old layout) ------------------------------------

bool KDuzReaderDuz::ReadTopLevelModels(KDuzScene* scene) {
    // Reads every top-level "Model" field of the old layout into a node, maps the node by name and
    // connects it to the scene; the hierarchy is placed later by ResolveNodeLinks.
    KDuz* duz = GetFieldFile();
    if (duz == nullptr) return false;
    // The instance count only scales the progress; the loop itself runs on FieldReadBegin.
    const int total = duz->FieldGetInstanceCount(duz5::kModel);
    IProgress* progress = KProgressGetGlobal();
    if (progress != nullptr) progress->SetStatus("Retrieving models", nullptr, 0.0f);
    // The loop ends on a stop request or when no "Model" field is left; handled counts every field
    // begun, including those whose node could not be made.
    for (int handled = 0; !StopAsked() && duz->FieldReadBegin(duz5::kModel); ++handled) {
        if (progress != nullptr && total > 0)
            progress->SetStatus("Retrieving models", nullptr, static_cast<float>(handled) * 100.0f / total);
        // The field's first value is the full name; the node takes it with its prefix stripped.
        const KString fullName(NextText(*duz));
        const KString name = KDuz6StripPrefix(fullName.Buffer());
        KDuzNode* node = Made(KDuzNode::Create(mManager, name.Buffer()));
        if (node != nullptr) {
            // The first node of a name keeps it for the links by name; a
            // later one lives on in the scene but no name reaches it.
            MapNode(name.Buffer(), node);
            // A model without a block keeps its defaults but is still mapped and connected.
            if (duz->FieldReadBlockBegin()) {
                ReadModel5(*node);
                duz->FieldReadBlockEnd();
            }
            // The node is also known as "Model::" plus the stripped name, for example
            // "Model::Cube".
            KString mapped("Model::");
            mapped += name;
            MapName(mapped.Buffer(), node);
            // Unlike the layered layout, the hierarchy pass places the node.
            if (scene != nullptr) scene->ConnectSrcObject(node);
        }
        // Each "Model" field begun is ended, whether or not a node was made for it.
        duz->FieldReadEnd();
        mBudget.Tick();
    }
    // A single progress step for the whole pass, after the loop.
    if (progress != nullptr) progress->Step(1);
    return true;
}

// Reads one model's fields into the node in a fixed order: the attribute has to exist before the
// channels, since the waiting take is built with the attribute's channels and
// TakeAttributeChannelDefaults walks the node's attributes.
bool KDuzReaderDuz::ReadModel5(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr) return false;
    // A model without a version counts as 100; one below kLegacyModelVersion is marked as legacy
    // and kept in mLegacyNodes.
    if (duz->FieldReadIntOrDefault(duz6::kVersion, 100) < duz5::kLegacyModelVersion) {
        node.SetLegacyModel(true);
        mLegacyNodes.push_back(&node);
    }
    KDuz6ReadModelVisibilityAndShading(*duz, &node);
    KDuz6ReadModelCulling(*duz, &node);
    // Targets and children are only recorded here by name; ResolveNodeLinks links them once every
    // model exists.
    ReadModelTargets(node);
    ReadModelChildren(node);
    ReadNodeAttribute5(node);
    // The old layout gives limits and pivots as records and pushes them into the properties; the
    // layered layout goes the other way.
    if (OldLayout()) {
        ReadModelLimits(node);
        // Pivots are read only with the "PIVOT" option set; otherwise the node keeps the pivots it
        // was created with.
        if (OptionIsSet("PIVOT")) ReadModelPivots(node);
        // The node's properties show what the records set.
        node.UpdatePropertiesFromPivotsAndLimits();
    } else {
        // Version 5.8 files keep the node's settings in a version 6
        // property block.
        ReadProperties60(&node);
        // The layered layout's properties are the source here: the pivots and limits are set from
        // them.
        node.UpdatePivotsAndLimitsFromProperties();
    }
    KDuz6ReadModelMultiLayer(*duz, &node);
    // A take still waiting keeps waiting where the channels hold what it
    // would be filled with: most models' takes are never asked for.
    if (!ReadChannelsBesideWaitingTake(node)) {
        // The old layout's defaults then become the node's properties; the layered layout's
        // properties give the take's curves their values.
        ReadModelDefaultChannels(node);
        if (OldLayout()) CopyTakeDefaultsToProperties(node);
        else node.SetTakeCurvesFromProperties(node.GetDefaultTakeNode());
    }
    // Called once every property has been set for this model.
    node.WrapInternalProperties();
    // mInlineTextures is emptied after each model, so nothing in it outlives this model's read.
    mInlineTextures.clear();
    return true;
}

void KDuzReaderDuz::ReadModelTargets(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    // Look-at and up-vector targets are kept by stripped name in mPendingLookAt and
    // mPendingUpVector until ResolveNodeLinks finds the nodes.
    if (duz->FieldReadBegin(duz5::kLookAtModel)) {
        const KString target = KDuz6StripPrefix(NextText(*duz));
        mPendingLookAt.emplace(target.Buffer(), &node);
        duz->FieldReadEnd();
    }
    KDuz6ReadModelTargetRotations(*duz, &node);
    if (duz->FieldReadBegin(duz5::kUpVectorModel)) {
        const KString target = KDuz6StripPrefix(NextText(*duz));
        mPendingUpVector.emplace(target.Buffer(), &node);
        duz->FieldReadEnd();
    }
}

// Collects the stripped child names in their order; an empty name ends the list, and any names
// after it are not read.
void KDuzReaderDuz::ReadModelChildren(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    if (!duz->FieldReadBegin(duz5::kChildren)) return;
    std::vector<KString> names;
    while (duz->FieldReadGetRemainingValueCount() > 0) {
        const KString child = KDuz6StripPrefix(duz->FieldReadString());
        if (child.IsEmpty()) break;
        names.push_back(child);
    }
    duz->FieldReadEnd();
    // Only a node that names at least one child is recorded; ResolveNodeLinks adds the children it
    // finds by name.
    if (!names.empty()) mChildNames.emplace_back(&node, std::move(names));
}

// Reads the old layout's "Limits" block; without it the node keeps its limits as they are.
void KDuzReaderDuz::ReadModelLimits(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    if (!duz->FieldReadBegin(duz5::kLimits)) return;
    if (duz->FieldReadBlockBegin()) {
        // Every field through the accessor the writer reads them with, so
        // that what one read gives is written and read back unchanged.
        KDuzNodeLimitsAccessor limits(&node);
        // Kind 0, 1, 2 stands for translation, rotation and scaling in the field names: "TAuto",
        // "REnable", "SZDefault" and so on.
        static const char kKinds[3] = {'T', 'R', 'S'};
        auto name = [](char kind, const char* rest) { return std::string(1, kind) + rest; };
        for (int kind = 0; kind < 3; ++kind)
            limits.SetAuto(kind, duz->FieldReadIntOrDefault(name(kKinds[kind], "Auto").c_str(), 1) != 0);
        for (int kind = 0; kind < 3; ++kind)
            limits.SetEnable(kind, duz->FieldReadIntOrDefault(name(kKinds[kind], "Enable").c_str(), 0) != 0);
        for (int kind = 0; kind < 3; ++kind) {
            // A missing default axis is 1 for scaling and 0 for translation and rotation, so an
            // absent scaling default is (1, 1, 1).
            const double neutral = kind == 2 ? 1.0 : 0.0;
            double v[3];
            for (int axis = 0; axis < 3; ++axis) {
                // For example kind 1 and axis 2 build "RZDefault".
                const std::string field = std::string(1, kKinds[kind]) + "XYZ"[axis] + "Default";
                v[axis] = duz->FieldReadDoubleOrDefault(field.c_str(), neutral);
            }
            limits.SetDefault(kind, Vector3(v, 1.0));
            // The scaling default is the scaling maximum as well.
            if (kind == 2) limits.SetLimitValues(kind, Vector3(v, 1.0));
        }
        // An "RType" of 0 turns the rotation clamp on; a missing field counts as 1, so the clamp
        // stays off.
        limits.SetRotationClamp(duz->FieldReadIntOrDefault("RType", 1) == 0);
        duz->FieldReadIntOrDefault("RClampType", 0);
        // Missing axis components are 0; the vector is passed with w = 1.
        const double axis[3] = {duz->FieldReadDoubleOrDefault("RXAxis", 0.0), duz->FieldReadDoubleOrDefault("RYAxis", 0.0),
                                duz->FieldReadDoubleOrDefault("RZAxis", 0.0)};
        limits.SetRotationAxis(Vector3(axis, 1.0));
        limits.SetFactor(duz->FieldReadDoubleOrDefault("AxisLen", 1.0));
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
}

// Reads the old layout's "Pivots" block, which holds up to two sets: set 0 from the package pivot
// field and set 1 from the file pivot field, each index passed on to the node's setters.
void KDuzReaderDuz::ReadModelPivots(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    if (!duz->FieldReadBegin(duz5::kPivots)) return;
    if (duz->FieldReadBlockBegin()) {
        duz->FieldReadIntOrDefault(duz6::kVersion, 0);
        const char* sets[2] = {duz5::kPivotPackage, duz5::kPivotFile};
        for (int set = 0; set < 2; ++set) {
            if (!duz->FieldReadBegin(sets[set])) continue;
            if (duz->FieldReadBlockBegin()) {
                if (duz->FieldReadBegin("PivotEnabled")) {
                    // The flag is inverted: a non-zero "PivotEnabled" sets state 0 and a zero sets
                    // state 1.
                    node.SetPivotState(set, duz->FieldReadInt() != 0 ? 0 : 1);
                    duz->FieldReadEnd();
                }
                // Each pivot vector is set only when its field is read; a missing one leaves the
                // node's value for that set unchanged.
                double v[3] = {0.0, 0.0, 0.0};
                // The file's "TranslationOffset" sets the node's rotation offset.
                if (KDuz6ReadDoublesField(*duz, "TranslationOffset", v, 3)) node.SetRotationOffset(set, Vector3(v));
                if (KDuz6ReadDoublesField(*duz, "RotationPivot", v, 3)) node.SetRotationPivot(set, Vector3(v));
                if (KDuz6ReadDoublesField(*duz, "PreRotation", v, 3)) node.SetPreRotation(set, Vector3(v));
                if (KDuz6ReadDoublesField(*duz, "PostRotation", v, 3)) node.SetPostRotation(set, Vector3(v));
                if (KDuz6ReadDoublesField(*duz, "ScalingPivot", v, 3)) node.SetScalingPivot(set, Vector3(v));
                duz->FieldReadBlockEnd();
            }
            duz->FieldReadEnd();
        }
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
}

// Reads every channel field into the default take's curve tree; without a default take or tree the
// fields stay unread.
void KDuzReaderDuz::ReadModelDefaultChannels(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    KDuzTakeNode* take = node.GetDefaultTakeNode();
    KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
    if (root == nullptr) return;
    // Each call reads one channel; the loop ends when the reader returns null.
    while (KFCurveNodeReadChannelDuz(*duz, root, true, true, false) != nullptr) {
    }
}

// Decides whether the node's take may keep waiting, with the file's channels accounted for; only
// true leaves the take unfilled.
bool KDuzReaderDuz::ReadChannelsBesideWaitingTake(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    // Only a node with exactly one take whose content is pending qualifies; otherwise nothing is
    // read and the caller reads the channels.
    if (duz == nullptr || !node.IsTakeContentPending() || node.GetTakeNodeCount() != 1) return false;
    const bool any = duz->FieldGetInstanceCount(duz6::kChannel) > 0;
    const bool old = OldLayout();
    // No channels in the layered layout (most models of a file): the take
    // waits as it is wherever its channels could be built, and nothing need
    // be built to compare it with.
    if (!any && !old) {
        double transform[3][3];
        double visibility = 1.0;
        // The answer is whether the node can give its waiting channel values; the values
        // themselves are not used here.
        return node.ReadWaitingChannelValues(transform, visibility, true);
    }
    // The channels are read into the take as filling it would make it,
    // built beside the node (a camera's or a light's channels with it).
    KDuzTakeNode read("Default");
    KFCurveNode* root = read.GetCurveNode();
    // If the waiting take cannot be built, nothing has been read and no restart is needed before
    // the caller reads the channels.
    if (root == nullptr || !node.BuildWaitingDefaultTakeWithAttributes(&read)) return false;
    // Every channel field is read into the local tree, on top of the channels built as the take
    // waits.
    while (any && KFCurveNodeReadChannelDuz(*duz, root, true, true, false) != nullptr) {
    }
    // Where they add or change anything beyond the defaults, the take is
    // filled and they are read again into it. The layered layout's
    // properties then give the node's defaults, and the attribute's
    // channels must hold what it holds already; the old layout's defaults
    // go to the node's properties, quietly where only the transform
    // changes, and to the attribute (TakeAttributeChannelDefaults).
    KDuzTakeNode plain("Default");
    // Same means either no channel fields at all, or a second fresh build that matches the read
    // tree with curve defaults aside; the layered layout also needs the attribute's defaults to
    // match. For example a layered camera whose channel gives another field of view is not the
    // same.
    const bool same = !any || (node.BuildWaitingDefaultTakeWithAttributes(&plain) && plain.GetCurveNode() != nullptr &&
                               SameChannels(*root, *plain.GetCurveNode(), false, 0) &&
                               (old || AttributeChannelsAsWaiting(node, *root, *plain.GetCurveNode())));
    // In the old layout the defaults must also reach the properties with at most the transform
    // changed; this runs only when the trees are the same, and it may set the node's transform.
    if (same && (!old || TakeChannelDefaultsQuietly(node, *root))) {
        // In the old layout with channels, defaults that differ go to the attribute as well.
        if (old && any) TakeAttributeChannelDefaults(node, *root);
        return true;
    }
    // The channel fields were used up by the local read; restarting them lets
    // ReadModelDefaultChannels read them again into the real take.
    if (any) duz->FieldReadRestart(duz6::kChannel);
    return false;
}

// The old layout keeps a node's settings only as the defaults of its
// default take's channels; the properties take them over.
void KDuzReaderDuz::CopyTakeDefaultsToProperties(KDuzNode& node) {
    // Without a default take or its tree the properties stay as they are.
    KDuzTakeNode* take = node.GetDefaultTakeNode();
    KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
    if (root == nullptr) return;
    // Skips a missing channel, an invalid property and a channel of more than 16 values. A
    // three-child channel sets a Double3 property from three defaults; otherwise, unless only
    // vectors are asked for, the first default sets a double or a float property.
    auto copy = [](KFCurveNode* channel, KDuzProperty property, bool vectorOnly) {
        if (channel == nullptr || !property.IsValid() || channel->GetValueCount() > 16) return;
        double values[16] = {};
        // The count is the distance from values to the end pointer GatherDefaultValues returns.
        const int count = static_cast<int>(channel->GatherDefaultValues(values) - values);
        const int kind = property.GetValueKind();
        if (channel->GetChildCount() == 3 && count >= 3 && kind == eValueKindDouble3) {
            property.SetValue(values, eValueKindDouble3);
        } else if (!vectorOnly && count >= 1 && (kind == eValueKindDouble || kind == eValueKindFloat)) {
            // Float properties are set through the double kind as well.
            property.SetValue(values, eValueKindDouble);
        }
    };
    // Every property whose name is also the path of a channel takes that channel's defaults.
    for (int i = 0; i < node.GetPropertyCount(); ++i) {
        KDuzProperty property = node.GetPropertyAt(i);
        if (property.IsValid()) copy(root->FindByPath(property.GetName()), property, false);
    }
    // The attribute's defaults are taken before the transform groups are copied.
    TakeAttributeChannelDefaults(node, *root);
    KFCurveNode* transform = root->FindByPath("Transform");
    if (transform == nullptr) return;
    // Vector only: a transform group sets its property only as a three-child vector.
    copy(transform->FindByPath("T"), node.FindProperty("Lcl Translation"), true);
    copy(transform->FindByPath("R"), node.FindProperty("Lcl Rotation"), true);
    copy(transform->FindByPath("S"), node.FindProperty("Lcl Scaling"), true);
}

// The old layout keeps a camera's or a light's settings in its channels as
// well (a field of view only there): each default the take's channels
// give that differs from what the attribute holds becomes its value, as
// the node's properties take the node's. A take filled before kept them
// in its curves alone, and a write of the attribute's values lost them.
void KDuzReaderDuz::TakeAttributeChannelDefaults(KDuzNode& node, const KFCurveNode& root) {
    // The child of parent with the given name; a null parent gives null.
    auto childNamed = [](const KFCurveNode* parent, const char* name) -> const KFCurveNode* {
        return parent != nullptr ? parent->GetChild(parent->FindChildIndexByName(name)) : nullptr;
    };
    for (int a = 0; a < node.GetNodeAttributeCount(); ++a) {
        auto* attribute = dynamic_cast<KDuzNodeAttribute*>(node.GetNodeAttributeByIndex(a));
        // Only attributes that wait with take channels are looked at.
        if (attribute == nullptr || !attribute->WaitsWithTakeChannels()) continue;
        // The attribute's channels holding its values.
        KDuzTakeNode held("Held");
        // A local take built from the attribute gives, as its curves' defaults, the values the
        // attribute holds now.
        if (held.GetCurveNode() == nullptr || !attribute->BuildWaitingTakeChannels(&held)) continue;
        const KFCurveNode& own = *held.GetCurveNode();
        auto take = [&](const KFCurveNode* value, const KFCurveNode* given, const char* channel, const char* child) {
            if (value == nullptr || given == nullptr || value->GetCurve() == nullptr || given->GetCurve() == nullptr)
                return;
            // The file's default, as a float, is stored only where it differs from the attribute's
            // own default.
            const float file = given->GetCurve()->GetDefaultValue();
            if (file != value->GetCurve()->GetDefaultValue()) attribute->StoreChannelDefault(channel, child, file);
        };
        // Both the top-level channels and their direct children are checked; a top-level channel
        // is stored with a null child name, and a part such as X under its channel's name with its
        // own.
        for (int i = 0; i < own.GetChildCount(); ++i) {
            const KFCurveNode* channel = own.GetChild(i);
            if (channel == nullptr) continue;
            const KFCurveNode* given = childNamed(&root, channel->GetName());
            take(channel, given, channel->GetName(), nullptr);
            for (int c = 0; c < channel->GetChildCount(); ++c) {
                const KFCurveNode* part = channel->GetChild(c);
                if (part != nullptr)
                    take(part, childNamed(given, part->GetName()), channel->GetName(), part->GetName());
            }
        }
    }
}

// ---- node attributes ----------------------------------------------------------

void KDuzReaderDuz::ReadNodeAttribute5(KDuzNode& node) {
    KDuz* duz = GetFieldFile();
    // The "Type" field is read once here; a model without one is a mesh.
    const bool hasType = duz->FieldReadBegin(duz5::kType);
    const KString type(hasType ? NextText(*duz) : "");
    if (hasType) duz->FieldReadEnd();
    // User properties are read only in the old layout, and not for a switcher or for a type that
    // gives no attribute.
    bool userProperties = true;
    if (!hasType) {
        // The mesh is read before it is attached to the node.
        KDuzMesh* mesh = Made(KDuzMesh::Create(mManager, ""));
        if (mesh != nullptr) {
            ReadMesh(mesh);
            node.SetNodeAttribute(mesh);
        }
    } else if (Equals(type, duz5::kTypeCamera)) {
        KDuzCamera* camera = Made(KDuzCamera::Create(mManager, ""));
        if (camera != nullptr) {
            // Attached first: the camera's position is its node's translation.
            node.SetNodeAttribute(camera);
            ReadCamera(camera);
        }
    } else if (Equals(type, duz5::kTypeCameraSwitcher)) {
        // The scene's own switcher node keeps its switcher.
        auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(node.GetCameraSwitcher());
        if (switcher == nullptr) {
            switcher = Made(KDuzCameraSwitcher::Create(mManager, ""));
            node.SetNodeAttribute(switcher);
        }
        ReadCameraSwitcher(switcher);
        userProperties = false;
    } else if (Equals(type, duz5::kTypeNurb) || Equals(type, duz5::kTypePatch)) {
        // NURBS and patches go through the version 6 curved-geometry reader.
        KDuzObject* geometry = KDuz6ReadCurvedGeometry(MakeRecordContext(), type.Buffer(), "");
        if (geometry != nullptr) {
            // Only the old layout has inline materials, textures and cluster names by name here.
            if (OldLayout())
                if (auto* asGeometry = dynamic_cast<KDuzGeometry*>(geometry)) {
                    ReadInlineMaterialsAndTextures(asGeometry);
                    // The surface's own reader made the clusters of its
                    // "Link" fields: their models are found by name once
                    // every model exists, as a mesh's are.
                    if (auto* skin = dynamic_cast<KDuzSkin*>(asGeometry->GetSrcObject(KDuzSkin::ClassId(), 0)))
                        for (int i = 0; i < skin->GetClusterCount(); ++i)
                            if (KDuzCluster* cluster = skin->GetCluster(i); cluster != nullptr && mClusterNames.count(cluster) == 0)
                                mClusterNames[cluster] = {KDuz6StripPrefix(cluster->GetLinkName().Buffer()),
                                                          KDuz6StripPrefix(cluster->GetAssociateModelName().Buffer())};
                }
            // The geometry is attached in both layouts, after the old layout's extras are read.
            node.SetNodeAttribute(geometry);
        }
    } else if (!Equals(type, "Mesh") && KDuz6ReadNodeAttribute(MakeRecordContext(), &node, type.Buffer())) {
        // Null, markers, skeletons, light and optical reference: the same
        // fields as in version 6 files. A mesh has no "Type" here.
    } else {
        // A type no reader takes leaves the node without an attribute.
        userProperties = false;
    }
    if (OldLayout() && userProperties) ReadUserProperties(&node);
}

// ---- the camera -----------------------------------------------------------------

bool KDuzReaderDuz::ReadCamera(KDuzCamera* camera) {
    // Returns true on every path, including with no camera or no field file.
    KDuz* duz = GetFieldFile();
    if (camera == nullptr || duz == nullptr) return true;
    // A missing version counts as 0, which picks the older cases below.
    const int version = duz->FieldReadIntOrDefault(duz6::kVersion, 0);
    double v[3] = {0.0, 0.0, 0.0};
    // The position is read with w = 1; the up vector and look-at point with w = 0.
    if (KDuz6ReadDoublesField(*duz, "Position", v, 3)) camera->SetPosition(Vector3(v, 1.0));
    if (KDuz6ReadDoublesField(*duz, "Up", v, 3)) camera->SetUpVector(Vector3(v));
    if (KDuz6ReadDoublesField(*duz, "LookAt", v, 3)) camera->SetInterestPosition(Vector3(v));
    // The layered layout reads only the few fields outside the old-layout blocks; its other
    // settings come from the properties.
    const bool old = OldLayout();
    if (old) {
        camera->SetRoll(duz->FieldReadDoubleOrDefault("Roll", 0.0));
        camera->SetProjectionType(duz->FieldReadIntOrDefault("Type", 0));
        double aspectH = 0.0;
        double aspectW = 0.0;
        // Versions above 116 give the aspect as doubles; older ones as ints, widened.
        if (version > 116) {
            aspectH = duz->FieldReadDoubleOrDefault("AspectH", 0.0);
            aspectW = duz->FieldReadDoubleOrDefault("AspectW", 0.0);
        } else {
            aspectH = duz->FieldReadIntOrDefault("AspectH", 0);
            aspectW = duz->FieldReadIntOrDefault("AspectW", 0);
        }
        // The file gives height before width; SetAspect takes the type, then width, then height.
        camera->SetAspect(duz->FieldReadIntOrDefault("AspectType", 0), aspectW, aspectH);
        camera->SetPixelRatio(duz->FieldReadDoubleOrDefault("PixelRatio", 1.0));
        // A format name's code is its index plus one, matched exactly, so "PAL" gives 3; a missing
        // or unknown name gives 0.
        static const char* const kFormats[] = {"D1 NTSC", "NTSC",    "PAL",     "D1 PAL",  "HD",
                                               "640x480", "320x200", "320x240", "128x128", "Full Screen"};
        const KString format(duz->FieldReadStringOrDefault("FormatName", ""));
        int formatCode = 0;
        for (int i = 0; i < 10; ++i)
            if (Equals(format, kFormats[i])) formatCode = i + 1;
        camera->SetFormat(formatCode);
        camera->SetLockMode(duz->FieldReadIntOrDefault("CameraLock", 0) != 0);
        camera->SetApertureMode(duz->FieldReadIntOrDefault("ApertureMode", 0));
        double film[2] = {0.0, 0.0};
        // Both film sizes are set only when the aperture field is read.
        if (KDuz6ReadDoublesField(*duz, "CameraAperture", film, 2)) {
            camera->SetFilmWidth(film[0]);
            camera->SetFilmHeight(film[1]);
        }
        camera->SetFilmSqueezeRatio(duz->FieldReadDoubleOrDefault("SqueezeRatio", 0.0));
        static const char* const kApertures[] = {"16mm Theatrical",      "Super 16mm",      "35mm Academy",
                                                 "35mm TV Projection",   "35mm Full Aperture",
                                                 "35mm 1.85 Projection", "35mm Anamorphic", "70mm Projection",
                                                 "VistaVision",          "Dynavision",      "Imax"};
        const KString aperture = KDuz6StripPrefix(duz->FieldReadStringOrDefault("ApertureFormat", ""));
        // An empty aperture name gives 4, the same code as "35mm TV Projection"; an unknown
        // non-empty name gives 0; "Imax" gives 11.
        int apertureCode = aperture.IsEmpty() ? 4 : 0;
        for (int i = 0; i < 11; ++i)
            if (Equals(aperture, kApertures[i])) apertureCode = i + 1;
        camera->SetApertureFormat(apertureCode);
        camera->SetNearPlane(duz->FieldReadDoubleOrDefault("NearPlane", 10.0));
        camera->SetFarPlane(duz->FieldReadDoubleOrDefault("FarPlane", 4000.0));
        // Below version 210 the field of view comes from "Aperture"; from 210 on the focal length
        // is read, 35 when missing.
        if (version < 210)
            camera->SetFieldOfView(duz->FieldReadDoubleOrDefault("Aperture", 0.0));
        else
            camera->SetFocalLength(duz->FieldReadDoubleOrDefault("FocalLength", 35.0));
        if (duz->FieldReadBegin("FieldOfViewXProperty")) {
            const double x = duz->FieldReadDouble();
            // Values below 1 are raised to 1, so 0.5 becomes 1.
            camera->SetFieldOfViewX(x < 1.0 ? 1.0 : x);
            duz->FieldReadEnd();
        }
        if (duz->FieldReadBegin("FieldOfViewYProperty")) {
            const double y = duz->FieldReadDouble();
            camera->SetFieldOfViewY(y < 1.0 ? 1.0 : y);
            duz->FieldReadEnd();
        }
        if (duz->FieldReadBegin("OpticalCenterXProperty")) {
            camera->SetOpticalCenterX(duz->FieldReadDouble());
            duz->FieldReadEnd();
        }
        if (duz->FieldReadBegin("OpticalCenterYProperty")) {
            camera->SetOpticalCenterY(duz->FieldReadDouble());
            duz->FieldReadEnd();
        }
        if (duz->FieldReadBegin("TurnTable")) {
            camera->SetTurnTable(duz->FieldReadDouble());
            duz->FieldReadEnd();
        }
        // Below version 200 the background is a texture name, which "VideoClipTexture" overrides
        // when present; a non-empty name is kept in mPendingTextures with the camera. From 200 on
        // a media name is read instead.
        if (version < 200) {
            KString background(duz->FieldReadStringOrDefault("BackgroundTexture", ""));
            if (duz->FieldReadBegin("VideoClipTexture")) {
                background = NextText(*duz);
                duz->FieldReadEnd();
            }
            const KString stripped = KDuz6StripPrefix(background.Buffer());
            camera->SetVideoClipTextureName(stripped.Buffer());
            if (!stripped.IsEmpty()) mPendingTextures.emplace(stripped.Buffer(), camera);
        } else {
            camera->SetBackgroundMediaName(KDuz6StripPrefix(duz->FieldReadStringOrDefault("Media", "")).Buffer());
        }
        camera->SetViewFrustumBackPlaneMode(duz->FieldReadIntOrDefault("ViewFrustumPlane", 2));
        camera->SetBackgroundMode(duz->FieldReadIntOrDefault("BackgroundMode", 0));
        camera->SetForegroundTransparent(duz->FieldReadIntOrDefault("ForegroundTransparent", 1) != 0);
        camera->SetBackgroundAlphaTreshold(duz->FieldReadDoubleOrDefault("BackgroundTreshold", 0.5));
        // Only the low two bits are kept: the default 6 gives 2, and 7 gives 3.
        camera->SetBackgroundPlacementOptions(duz->FieldReadIntOrDefault("DisplayMode", 6) & 3);
        camera->SetBackPlaneDistance(duz->FieldReadDoubleOrDefault("ViewFrustumPlaneDistance", 100.0));
        camera->SetBackPlaneDistanceMode(duz->FieldReadIntOrDefault("ViewFrustumPlaneDistanceMode", 0));
        camera->SetViewCameraToLookAt(duz->FieldReadIntOrDefault("ViewLookAt", 1) != 0);
        camera->SetViewFrustumNearFarPlane(duz->FieldReadIntOrDefault("ViewFrustum", 0) != 0);
        camera->SetShowGrid(duz->FieldReadIntOrDefault("ShowGrid", 1) != 0);
        camera->SetShowAzimut(duz->FieldReadIntOrDefault("ShowAzimut", 1) != 0);
        camera->SetShowName(duz->FieldReadIntOrDefault("ShowName", 1) != 0);
        camera->SetShowTimeCode(duz->FieldReadIntOrDefault("ShowTimeCode", 0) != 0);
        camera->SetDisplaySafeArea(duz->FieldReadIntOrDefault("DisplaySafeArea", 0) != 0);
        camera->SetSafeAreaDisplayStyle(duz->FieldReadIntOrDefault("SafeAreaStyle", 1));
        camera->SetDisplaySafeAreaOnRender(duz->FieldReadIntOrDefault("DisplaySafeAreaOnRender", 0) != 0);
    }
    camera->SetShowInfoOnMoving(duz->FieldReadIntOrDefault("ShowInfoOnMoving", 1) != 0);
    camera->SetShowAudio(duz->FieldReadIntOrDefault("ShowAudio", 0) != 0);
    // The background colour is read only in the old layout; the audio colour and ortho zoom are
    // read in both.
    if (old) camera->SetBackgroundColor(Colour3(*duz, "BackGroundColor", 0.0, 0.0, 0.0));
    camera->SetAudioColor(Colour3(*duz, "AudioColor", 0.0, 1.0, 0.0));
    camera->SetOrthoZoom(duz->FieldReadDoubleOrDefault("CameraOrthoZoom", 1.0));
    // The layered layout stops here; the rest is old layout only.
    if (!old) return true;
    camera->SetUseFrameColor(duz->FieldReadIntOrDefault("UseFrameColor", 0) != 0);
    camera->SetFrameColor(Colour3(*duz, "FrameColor", 0.3, 0.3, 0.3));
    if (duz->FieldReadBegin("CameraAndLens")) {
        if (duz->FieldReadBlockBegin()) {
            if (duz->FieldReadBegin("DepthOfField")) {
                // Fewer than four values leave every depth-of-field setting unchanged;
                // antialiasing and oversampling below likewise need three.
                if (duz->FieldReadGetValueCount() >= 4) {
                    camera->SetUseDepthOfField(duz->FieldReadInt() != 0);
                    camera->SetFocusSource(duz->FieldReadInt());
                    camera->SetFocusAngle(duz->FieldReadDouble());
                    camera->SetFocusDistance(duz->FieldReadDouble());
                }
                duz->FieldReadEnd();
            }
            if (duz->FieldReadBegin("Antialiasing")) {
                if (duz->FieldReadGetValueCount() >= 3) {
                    camera->SetUseAntialiasing(duz->FieldReadInt() != 0);
                    camera->SetAntialiasingMethod(duz->FieldReadInt());
                    camera->SetAntialiasingIntensity(duz->FieldReadDouble());
                }
                duz->FieldReadEnd();
            }
            if (duz->FieldReadBegin("OverSampling")) {
                if (duz->FieldReadGetValueCount() >= 3) {
                    camera->SetFrameSamplingType(duz->FieldReadInt());
                    camera->SetFrameSamplingCount(duz->FieldReadInt());
                    camera->SetUseAccumulationBuffer(duz->FieldReadInt() != 0);
                }
                duz->FieldReadEnd();
            }
            // The value is passed on as read, 1 when missing.
            camera->SetUseOverSamplingTime(duz->FieldReadIntOrDefault("UseOverSamplingTime", 1));
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    return true;
}

// ---- old "Properties" blocks and user properties -------------------------------

bool KDuzReaderDuz::ReadOldProperties(KDuzObject* object) {
    // False only without an object, a field file or a "Properties" field; otherwise true once the
    // block has been read.
    KDuz* duz = GetFieldFile();
    if (object == nullptr || duz == nullptr || !duz->FieldReadBegin(duz5::kProperties)) return false;
    if (duz->FieldReadBlockBegin()) {
        // Only block versions above 99 are read field by field; older blocks are skipped but still
        // ended.
        if (duz->FieldReadIntOrDefault(duz6::kVersion, 0) > 99) {
            // Fields are matched against the properties of the node and then of its attribute, so
            // a field named like a property of either sets it.
            std::vector<KDuzObject*> owners{object};
            if (auto* node = dynamic_cast<KDuzNode*>(object))
                if (KDuzObject* attribute = node->GetNodeAttribute()) owners.push_back(attribute);
            for (KDuzObject* owner : owners) {
                for (int i = 0; i < owner->GetPropertyCount(); ++i) {
                    KDuzProperty property = owner->GetPropertyAt(i);
                    // Each property is looked up as a field by its own name; a property without
                    // one keeps its value.
                    if (!property.IsValid() || !duz->FieldReadBegin(property.GetName())) continue;
                    double values[16] = {};
                    const int count = duz->FieldReadGetValueCount();
                    switch (property.GetValueKind()) {
                        case eValueKindBool: {
                            const bool value = duz->FieldReadInt() != 0;
                            property.SetValue(&value, eValueKindBool);
                            break;
                        }
                        case eValueKindInt:
                        case eValueKindEnum: {
                            const int value = duz->FieldReadInt();
                            property.SetValue(&value, eValueKindInt);
                            break;
                        }
                        case eValueKindFloat:
                        case eValueKindDouble: {
                            const double value = duz->FieldReadDouble();
                            property.SetValue(&value, eValueKindDouble);
                            break;
                        }
                        case eValueKindDouble3:
                        case eValueKindDouble4:
                        case eValueKindMatrix: {
                            const int kind = property.GetValueKind();
                            // Reads at most the property's size: for example a matrix field of 12
                            // values sets the first 12 and leaves the last 4 at zero.
                            const int n = kind == eValueKindDouble3 ? 3 : kind == eValueKindDouble4 ? 4 : 16;
                            duz->FieldReadDoubles(values, count < n ? (count > 0 ? count : 0) : n);
                            property.SetValue(values, kind);
                            break;
                        }
                        case eValueKindString: {
                            const KString value(duz->FieldReadString());
                            property.SetValue(&value, eValueKindString);
                            break;
                        }
                        default: break;
                    }
                    duz->FieldReadEnd();
                }
            }
        }
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
    // Called after the values are set, whatever the block's version.
    object->WrapInternalProperties();
    return true;
}

bool KDuzReaderDuz::ReadObjectProperties(KDuzObject* object) {
    // The old layout's properties block or the version 6 one, by layout.
    return OldLayout() ? ReadOldProperties(object) : ReadProperties60(object);
}

void KDuzReaderDuz::ReadUserProperties(KDuzObject* object) {
    KDuz* duz = GetFieldFile();
    if (object == nullptr || duz == nullptr) return;
    // Names carry their type, so two user properties may come back under
    // one name ("Weight" and "Weight (Real)"): each block after the first
    // of a name is a property of its own, as it was written.
    std::vector<char> taken;
    // The first property of each name (as FindPropertyIndex finds it), made
    // here rather than by the object: its own index would stay with every
    // node read, some 1.6 KB each.
    std::unordered_map<std::string_view, int>& byName = mUserPropertyNames;
    // Cleared for each object; the index is built on the first lookup, with keys that are views of
    // the object's own property names.
    byName.clear();
    const auto indexOf = [&](const char* name) {
        // emplace keeps the first index of a name, matching the property FindPropertyIndex would
        // find.
        if (byName.empty())
            for (int i = 0; i < object->GetPropertyCount(); ++i) byName.emplace(object->GetPropertyNameAt(i), i);
        const auto found = byName.find(name);
        return found != byName.end() ? found->second : -1;
    };
    while (duz->FieldReadBegin(duz5::kUserProperty)) {
        if (duz->FieldReadBlockBegin()) {
            // A missing name is "UserProp". Any type but "Vector" (in any case) is added to the
            // name: "Weight" of type "Real" becomes "Weight (Real)".
            KString name(duz->FieldReadStringOrDefault("Name", "UserProp"));
            const KString type(duz->FieldReadStringOrDefault("Type", ""));
            const KString label(duz->FieldReadStringOrDefault("Label", ""));
            const bool vector = KDuz6TextEqualsNoCase(type.Buffer(), "Vector");
            if (!vector) {
                name += " (";
                name += type;
                name += ")";
            }
            PropertyDataType dataType = PropertyDataTypeFromName(type.Buffer());
            // A type not found by its own name is tried again as "Vector" where the file said
            // vector in another case.
            if (!dataType.IsValid()) dataType = PropertyDataTypeFromName(vector ? "Vector" : type.Buffer());
            KDuzProperty property;
            if (dataType.IsValid()) {
                int at = indexOf(name.Buffer());
                // A property of that name already used by an earlier block of this read is not
                // reused: a new property is made for this block.
                const bool again = at >= 0 && static_cast<size_t>(at) < taken.size() && taken[static_cast<size_t>(at)];
                if (at >= 0 && !again) property = object->GetPropertyAt(at);
                if (!property.IsValid()) {
                    // The new property is taken to be the object's last, and its index is entered
                    // unless the name is already there.
                    property = KDuzProperty::Create(object, name.Buffer(), dataType, label.Buffer(), true);
                    at = object->GetPropertyCount() - 1;
                    if (property.IsValid()) byName.emplace(object->GetPropertyNameAt(at), at);
                }
                if (property.IsValid() && at >= 0) {
                    // taken grows only as far as the highest index used, filled with 0.
                    if (taken.size() <= static_cast<size_t>(at)) taken.resize(static_cast<size_t>(at) + 1, 0);
                    taken[static_cast<size_t>(at)] = 1;
                }
            }
            if (property.IsValid()) {
                property.ModifyFlag(2u, true);
                property.ModifyFlag(1u, true);
                switch (property.GetValueKind()) {
                    case eValueKindBool: {
                        const bool value = duz->FieldReadIntOrDefault("Value", 0) != 0;
                        property.SetValue(&value, eValueKindBool);
                        break;
                    }
                    // Enumerations and floats as their writer writes them:
                    // the entry's index, a double.
                    case eValueKindInt:
                    case eValueKindEnum: {
                        const int value = duz->FieldReadIntOrDefault("Value", 0);
                        property.SetValue(&value, eValueKindInt);
                        break;
                    }
                    case eValueKindFloat:
                    case eValueKindDouble: {
                        const double value = duz->FieldReadDoubleOrDefault("Value", 0.0);
                        property.SetValue(&value, eValueKindDouble);
                        break;
                    }
                    case eValueKindDouble3: {
                        double values[3] = {0.0, 0.0, 0.0};
                        KDuz6ReadDoublesField(*duz, "Value", values, 3);
                        const duzVectorTemplate3<double> value(values[0], values[1], values[2]);
                        property.SetValue(&value, eValueKindDouble3);
                        break;
                    }
                    default: break;
                }
                // A missing limit is -HUGE_VAL or HUGE_VAL.
                property.SetMinLimit(duz->FieldReadDoubleOrDefault("Min", -HUGE_VAL));
                property.SetMaxLimit(duz->FieldReadDoubleOrDefault("Max", HUGE_VAL));
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
}

// ---- links by name -------------------------------------------------------------

bool KDuzReaderDuz::ResolveNodeLinks(KDuzNode* root) {
    // Only the old layout links by name; with no root nothing is done, and the answer is still
    // true.
    if (!OldLayout() || root == nullptr) return true;
    for (const auto& [parent, names] : mChildNames)
        for (const KString& name : names)
            if (KDuzNode* child = FindNodeByName(name.Buffer())) parent->AddChild(child);
    // A node listed as its own ancestor's child keeps the place it had.
    // The rest go below the root in the order of the file, which lists the
    // root's children in their order; a node whose name an earlier one took
    // comes right after that one, or last where that one has a parent.
    std::vector<KDuzNode*> orphans;
    // Parentless nodes other than the root are collected in the order of mNodes.
    mNodes.ForEach([&](const KDuzReaderNameMap::Entry& entry) {
        auto* node = static_cast<KDuzNode*>(entry.object);
        if (node->GetParent() == nullptr && node != root) orphans.push_back(node);
    });
    const std::vector<KDuzNode*> unreached = TakeUnreachedNodes(root, nullptr);
    std::unordered_map<std::string, std::vector<KDuzNode*>> namesakes;
    // Unreached nodes are grouped by name so each can follow the orphan whose name it shares.
    for (KDuzNode* node : unreached) namesakes[node->GetName()].push_back(node);
    for (KDuzNode* node : orphans) {
        root->AddChild(node);
        // Each orphan goes below the root, followed by the unreached nodes sharing its name; the
        // group is then erased so it is added only once.
        if (namesakes.empty()) continue;
        const auto found = namesakes.find(node->GetName());
        if (found == namesakes.end()) continue;
        for (KDuzNode* namesake : found->second) root->AddChild(namesake);
        namesakes.erase(found);
    }
    // Unreached nodes still without a parent go last.
    for (KDuzNode* node : unreached)
        if (node->GetParent() == nullptr) root->AddChild(node);
    // One index of the tree instead of a search per name: a file may hold
    // a million links.
    const std::unordered_map<std::string, KDuzNode*> byName = IndexNodesBelow(root);
    auto find = [&byName](const char* name) -> KDuzNode* {
        const auto found = byName.find(name);
        return found != byName.end() ? found->second : nullptr;
    };
    // Cluster links and associate models are set only with the "LINK" option.
    if (OptionIsSet("LINK")) {
        for (const auto& [cluster, names] : mClusterNames) {
            if (KDuzNode* link = find(names.link.Buffer())) cluster->SetLink(link);
            // An empty associate name leaves the cluster's associate model unchanged.
            if (!names.associate.IsEmpty())
                if (KDuzNode* model = find(names.associate.Buffer())) cluster->SetAssociateModel(model);
        }
    }
    // A target name found nowhere below the root sets a null target.
    for (const auto& [name, node] : mPendingLookAt) node->SetLookAtTarget(find(name.c_str()));
    for (const auto& [name, node] : mPendingUpVector) node->SetUpVectorTarget(find(name.c_str()));
    return true;
}

// Indexes the nodes below root by name, in depth-first order; the root itself is not indexed.
std::unordered_map<std::string, KDuzNode*> KDuzReaderDuz::IndexNodesBelow(KDuzNode* root) {
    std::unordered_map<std::string, KDuzNode*> index;
    if (root == nullptr) return index;
    std::vector<KDuzNode*> pending;
    auto pushChildren = [&pending](const KDuzNode* node) {
        // Children are pushed last to first, so the first child is popped first and the walk keeps
        // the tree's order.
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (KDuzNode* child = node->GetChild(i)) pending.push_back(child);
    };
    pushChildren(root);
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        // emplace keeps the first node met for a name, so of two "Arm" nodes the one earlier in
        // depth-first order wins; a node without a name is left out.
        if (const char* name = node->GetName()) index.emplace(name, node);
        pushChildren(node);
    }
    return index;
}

}  // namespace duzsdk
