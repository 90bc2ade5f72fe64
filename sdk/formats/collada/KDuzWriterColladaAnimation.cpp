// Node, light, camera and morph weight animation as "animation" elements:
// per curve its times, values, tangents and interpolations, a sampler and a
// channel that targets the element written for the node.
#include <string>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

namespace {

constexpr std::uint32_t kConstant = 2;
constexpr std::uint32_t kLinear = 4;

KStringList OneName(const char* name) {
    KStringList list;
    list.Append(name);
    return list;
}

}  // namespace

bool KDuzWriterCollada::ExportLibraryAnimations(KDuzNode* root) {
    // Every node of the tree in depth-first child order, with a stack of its
    // own: a hierarchy may be far deeper than the call stack.
    std::vector<KDuzNode*> stack{root};
    while (!stack.empty()) {
        KDuzNode* node = stack.back();
        stack.pop_back();
        if (!Advanced()) return false;
        // A take still waiting to be filled without keys has none; it stays
        // waiting. One waiting with keys is filled while it is written only.
        if (!node->CurrentTakeWaitsWithoutKeys()) {
            bool exported = true;
            node->ReadCurrentTake([&](KDuzTakeNode* take) {
                if (take == nullptr || take == node->GetDefaultTakeNode()) return;
                xmlNode* library = Library(mAnimationsPart, "library_animations");
                mAnimationsPart.FlushBefore(library);
                xmlNode* animation = ColladaNewChild(library, "animation");
                const KString n = node->GetNameString();
                ColladaSetAttribute(animation, "id", mIds.TakeInGroup(n, "-anim"));
                ColladaSetAttribute(animation, "name", n);
                exported = ExportNodeAnimation(node, animation, take);
                // The schema wants at least one animation inside: a node whose
                // curves hold no keys writes none.
                if (animation->children == nullptr) {
                    xmlUnlinkNode(animation);
                    xmlFreeNode(animation);
                }
            });
            if (!exported) {
                mSuccess = false;
                return false;
            }
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) stack.push_back(node->GetChild(i));
    }
    // A library left empty is not placed in the document.
    if (mAnimationsPart.HasRoot()) {
        const xmlNode* library = Library(mAnimationsPart, "library_animations");
        if (library->children == nullptr && !mAnimationsPart.IsOpen(library)) mAnimationsPart.Clear();
    }
    return true;
}

bool KDuzWriterCollada::ExportNodeAnimation(KDuzNode* node, xmlNode* animation, KDuzTakeNode* take) {
    if (mSingleMatrix) {
        if (ColladaKeyedChannelsOf(take).Any())
            ExportMatrixChannel(animation, node, take);
    } else {
        ExportCurve(animation, node, take->GetTranslationXCurve(), "translate", "X", false, false, false);
        ExportCurve(animation, node, take->GetTranslationYCurve(), "translate", "Y", false, false, false);
        ExportCurve(animation, node, take->GetTranslationZCurve(), "translate", "Z", false, false, false);
        ExportCurve(animation, node, take->GetRotationXCurve(), "rotateX", "ANGLE", false, false, false);
        ExportCurve(animation, node, take->GetRotationYCurve(), "rotateY", "ANGLE", false, false, false);
        ExportCurve(animation, node, take->GetRotationZCurve(), "rotateZ", "ANGLE", false, false, false);
        ExportCurve(animation, node, take->GetScalingXCurve(), "scale", "X", false, false, false);
        ExportCurve(animation, node, take->GetScalingYCurve(), "scale", "Y", false, false, false);
        ExportCurve(animation, node, take->GetScalingZCurve(), "scale", "Z", false, false, false);
    }
    ExportCurve(animation, node, take->GetVisibilityCurve(), "visibility", "", false, false, false);
    KDuzObject* attribute = node->GetNodeAttribute();
    switch (KDuzNode::GetAttributeTypeOf(attribute)) {
        case KDuzNodeAttribute::eLight:
            ExportCurve(animation, node, take->GetColorXCurve(), "color", "R", false, false, true);
            ExportCurve(animation, node, take->GetColorYCurve(), "color", "G", false, false, true);
            ExportCurve(animation, node, take->GetColorZCurve(), "color", "B", false, false, true);
            ExportCurve(animation, node, take->GetIntensityCurve(), "intensity", "", false, true, true);
            ExportCurve(animation, node, take->GetConeAngleCurve(), "angle", "", false, false, true);
            break;
        case KDuzNodeAttribute::eCamera: {
            auto* camera = static_cast<KDuzCamera*>(attribute);
            if (camera->GetProjectionType() != KDuzCamera::ePerspective) break;
            switch (static_cast<int>(camera->GetApertureMode())) {
                case 0:
                    ExportCurve(animation, node, take->GetFieldOfViewXCurve(), "xfov", "", false, false, true);
                    ExportCurve(animation, node, take->GetFieldOfViewYCurve(), "yfov", "", false, false, true);
                    break;
                case 1: ExportCurve(animation, node, take->GetFieldOfViewCurve(), "xfov", "", false, false, true); break;
                case 2: ExportCurve(animation, node, take->GetFieldOfViewCurve(), "yfov", "", false, false, true); break;
                case 3: {
                    KFCurve* focal = take->GetFocalLengthCurve();
                    if (focal == nullptr || focal->KeyGetCount() < 1) break;
                    NotifyWarning("Camera Focal Length converted to Field Of View");
                    KFCurve fieldOfView;
                    ColladaConvertFocalLengthCurve(&fieldOfView, focal, camera);
                    ExportCurve(animation, node, &fieldOfView, "yfov", "", false, false, true);
                    break;
                }
                default: break;
            }
            break;
        }
        case KDuzNodeAttribute::eMesh: {
            auto* mesh = static_cast<KDuzMesh*>(attribute);
            for (int i = 0; i < mesh->GetShapeCount(); ++i) {
                const KString member = KString("Weight") + ColladaIntText(i);
                ExportCurve(animation, node, mesh->GetShapeChannel(take, i), "morph-weights", member.Buffer(), true,
                            false, false);
            }
            break;
        }
        default: break;
    }
    return true;
}

bool KDuzWriterCollada::ExportCurve(xmlNode* parent, KDuzNode* node, KFCurve* curve, const char* element,
                                    const char* member, bool morphWeight, bool divideBy100, bool libraryElement) {
    // A single key is written too: it is the value the take holds.
    if (curve == nullptr || curve->KeyGetCount() < 1) return true;
    const KString n = node->GetNameString();
    const KString base = morphWeight || libraryElement ? n + "-lib" : n;
    const KString stem = base + "-" + element + "-animation";
    // The curve's ids are held together, as its stem's.
    const auto take = [this, &stem, &member](const char* kind) {
        return mIds.TakeInGroup(stem, kind + KString(member), kColladaArraySuffix);
    };
    const KString inputId = take("-input");
    const KString outputId = take("-output");
    const KString inTangentId = take("-intan");
    const KString outTangentId = take("-outtan");
    const KString interpolationId = take("-interpolation");
    const KString samplerId = mIds.TakeInGroup(stem, member);
    // The node's element, or the camera, light or morph weights its
    // instance names (made with ids of their own).
    const auto own = morphWeight || libraryElement ? mAnimatedElements.find(node) : mAnimatedElements.end();
    const KString targetElement = own != mAnimatedElements.end() ? own->second
                                  : morphWeight                   ? base + "-" + element
                                                                  : base;
    const KString m = member;
    KString target = targetElement + "/" + element;
    if (!m.IsEmpty()) target += KString(".") + m;
    // A morph weight is addressed by its index alone: readers take what is
    // in the parentheses as a number.
    if (morphWeight) {
        const char* index = member;
        while (*index != '\0' && (*index < '0' || *index > '9')) ++index;
        target = targetElement + "(" + index + ")";
    }
    const double scale = morphWeight || divideBy100 ? 0.01 : 1.0;

    const int count = curve->KeyGetCount();
    std::vector<double> times(static_cast<size_t>(count));
    std::vector<double> values(static_cast<size_t>(count));
    // Tangents are the (time, value) control points around each key.
    std::vector<double> inTangents(2 * static_cast<size_t>(count));
    std::vector<double> outTangents(2 * static_cast<size_t>(count));
    KStringList interpolations;
    for (int i = 0; i < count; ++i) {
        times[static_cast<size_t>(i)] = curve->KeyGetTime(i).GetSecondDouble();
        values[static_cast<size_t>(i)] = curve->KeyGetValue(i) * scale;
    }
    for (int i = 0; i < count; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double before = i == 0 ? 0.0 : curve->KeyGetLeftWeight(i) * (times[k] - times[k - 1]);
        const double after = i == count - 1 ? 0.0 : curve->KeyGetRightWeight(i) * (times[k + 1] - times[k]);
        inTangents[2 * k] = times[k] - before;
        inTangents[2 * k + 1] = values[k] - (i == 0 ? 0.0 : curve->ComputeLeftDerivative(i) * before * scale);
        outTangents[2 * k] = times[k] + after;
        outTangents[2 * k + 1] = values[k] + (i == count - 1 ? 0.0 : curve->ComputeRightDerivative(i) * after * scale);
        const std::uint32_t interpolation = curve->KeyGetInterpolation(i);
        // Every key gets a name, so the list stays as long as the keys.
        interpolations.Append(interpolation == kConstant ? "STEP" : interpolation == kLinear ? "LINEAR" : "BEZIER");
    }

    xmlNode* animation = ColladaNewChild(parent, "animation");
    // The times, scaled values and every tangent are read to the nearest
    // double: a key read a few ticks late would move a step or a jump at its
    // frame past the frame.
    ColladaAddFloatSource(animation, inputId, OneName("TIME"), times.data(), count, true, nullptr, true);
    ColladaAddFloatSource(animation, outputId, OneName(member), values.data(), count, true, nullptr, scale != 1.0);
    KStringList point;
    point.Append("X");
    point.Append("Y");
    ColladaAddFloatSource(animation, inTangentId, point, inTangents.data(), 2 * count, true, nullptr, true);
    ColladaAddFloatSource(animation, outTangentId, point, outTangents.data(), 2 * count, true, nullptr, true);
    ColladaAddNameSource(animation, interpolationId, interpolations, "name", true);
    xmlNode* sampler = ColladaNewChild(animation, "sampler");
    ColladaSetAttribute(sampler, "id", samplerId);
    ColladaAddInput(sampler, "INPUT", inputId.Buffer(), -1, -1);
    ColladaAddInput(sampler, "OUTPUT", outputId.Buffer(), -1, -1);
    ColladaAddInput(sampler, "IN_TANGENT", inTangentId.Buffer(), -1, -1);
    ColladaAddInput(sampler, "OUT_TANGENT", outTangentId.Buffer(), -1, -1);
    ColladaAddInput(sampler, "INTERPOLATION", interpolationId.Buffer(), -1, -1);
    xmlNode* channel = ColladaNewChild(animation, "channel");
    ColladaSetAttribute(channel, "source", KString("#") + samplerId);
    ColladaSetAttribute(channel, "target", target);
    return true;
}

void KDuzWriterCollada::ExportMatrixChannel(xmlNode* parent, KDuzNode* node, KDuzTakeNode* take) {
    KTime start;
    KTime stop;
    take->GetAnimationInterval(start, stop);
    const int64_t period = mSamplingPeriod.Get();
    if (period <= 0 || stop < start) return;
    std::vector<double> times;
    std::vector<KgeMatrix> matrices;
    KDuzNode* parentNode = node->GetParent();
    const KgeMatrix turn = ColladaAttributeFrameTurn(node->GetNodeAttribute());
    for (KTime time = start; time <= stop; time += mSamplingPeriod) {
        times.push_back(time.GetSecondDouble());
        KgeMatrix local = node->GetGlobalTransformAtTime(time);
        if (parentNode != nullptr) local = ColladaLocalUnder(parentNode->GetGlobalTransformAtTime(time), local);
        // Written as the static "matrix" element is: rows of the
        // column-vector matrix, the translation in the fourth column.
        matrices.push_back(KgeMatrix::FromAffine(local.MultiplyAffine(turn)).Transpose());
    }
    const KString n = node->GetNameString();
    const KString inputId = mIds.TakeInGroup(n, "-Matrix-animation-input", kColladaArraySuffix);
    const KString outputId = mIds.TakeInGroup(n, "-Matrix-animation-output-transform", kColladaArraySuffix);
    const KString samplerId = mIds.TakeInGroup(n, "-Matrix-animation-transform");
    xmlNode* animation = ColladaNewChild(parent, "animation");
    ColladaAddFloatSource(animation, inputId, OneName("TIME"), times.data(), static_cast<int>(times.size()), true);
    ColladaAddMatrixSource(animation, outputId, matrices.data(), static_cast<int>(matrices.size()));
    xmlNode* sampler = ColladaNewChild(animation, "sampler");
    ColladaSetAttribute(sampler, "id", samplerId);
    ColladaAddInput(sampler, "INPUT", inputId.Buffer(), -1, -1);
    ColladaAddInput(sampler, "OUTPUT", outputId.Buffer(), -1, -1);
    xmlNode* channel = ColladaNewChild(animation, "channel");
    ColladaSetAttribute(channel, "source", KString("#") + samplerId);
    ColladaSetAttribute(channel, "target", n + "/matrix");
}

}  // namespace duzsdk
