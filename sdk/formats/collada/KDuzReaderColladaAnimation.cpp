// Animation library: channels become keys of the curves of take "Take 001".
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveKey.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/io/KDuzBytes.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

constexpr const char* kTakeName = "Take 001";

// The element's children by id, for the sampler and source look-ups of its
// channels (one pass instead of one per look-up).
std::unordered_map<std::string, xmlNode*> ChildrenById(const xmlNode* element) {
    std::unordered_map<std::string, xmlNode*> byId;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const KString id = ColladaGetAttribute(child, "id");
        if (!id.IsEmpty()) byId.emplace(id.Buffer(), child);
    }
    return byId;
}

// Curves keep floats: a value rounds to the nearest as a conversion rounds
// it, and beyond their range becomes infinite instead of an undefined
// conversion.
float ToFloat(double value) { return KDuzNarrowToFloat(value); }

// A slope past the float range is held at the largest float: that steep it
// is upright to the eye, and infinite it would make the curve's values NaN
// (and the curve one no file can hold). The slope of a tangent written at
// the largest float comes back a little past it: the key times are read as
// floats.
float SlopeToFloat(double slope) {
    return std::isnan(slope) ? static_cast<float>(slope) : static_cast<float>(std::clamp<double>(slope, -FLT_MAX, FLT_MAX));
}

// The colour component a member names: R, G, B (or X, Y, Z, or 0, 1, 2);
// -1 for any other.
int ColorComponent(const KString& member) {
    const char* const names[3][3] = {{"R", "X", "0"}, {"G", "Y", "1"}, {"B", "Z", "2"}};
    for (int c = 0; c < 3; ++c)
        for (const char* name : names[c])
            if (member == name) return c;
    return -1;
}

// Each key's 16 numbers (a matrix row by row, for column vectors) as nine:
// translation, Euler XYZ rotation and scaling.
ColladaDoubleArray MatrixKeysToTransforms(const ColladaDoubleArray& output) {
    ColladaDoubleArray values;
    const int keys = output.Count() / 16;
    for (int j = 0; j < keys; ++j) {
        KgeMatrix matrix;
        double* data = matrix.Data();
        for (int k = 0; k < 16; ++k) data[(k % 4) * 4 + k / 4] = output[16 * j + k];
        const KgeTVector parts[3] = {matrix.GetTranslation(), matrix.GetEulerXYZ(), matrix.GetScaling()};
        for (const KgeTVector& part : parts)
            for (int c = 0; c < 3; ++c) values.Add(part[c]);
    }
    return values;
}

xmlNode* Lookup(const std::unordered_map<std::string, xmlNode*>& byId, const KString& id) {
    const auto found = byId.find(id.Buffer());
    return found != byId.end() ? found->second : nullptr;
}

}  // namespace

void KDuzReaderCollada::WidenTakeSpan(KTime time) {
    if (!mTakeSpanSet) {
        mTakeStart = time;
        mTakeStop = time;
        mTakeSpanSet = true;
        return;
    }
    if (time.GetSecondDouble() < mTakeStart.GetSecondDouble()) mTakeStart = time;
    if (time.GetSecondDouble() > mTakeStop.GetSecondDouble()) mTakeStop = time;
}

bool KDuzReaderCollada::ReadAnimation(xmlNode* animation, KDuzScene* scene, int depth) {
    const ReadingScope reading(*this, animation);
    if (!ColladaIsElement(animation, "animation")) {
        NotifyError(KString("Node is not an animation node: ") + ColladaGetAttribute(animation, "id"));
        return false;
    }
    if (depth > kMaxNodeDepth) {
        NotifyError(KString("animations nested too deeply"));
        return false;
    }
    (void)scene;
    const auto byId = ChildrenById(animation);
    for (xmlNode* channel = animation->children; channel != nullptr; channel = channel->next) {
        if (!ColladaIsElement(channel, "channel")) continue;
        const KString target = ColladaGetAttribute(channel, "target");
        KString elementId;
        KString key;
        KString member;
        ColladaSplitTarget(target, elementId, key, member);
        const KString suffix = target.IsEmpty() ? KString("") : KString(": ") + target;

        // ---- the node ----
        KDuzNode* node = nullptr;
        const bool morph = elementId.IsEmpty();
        if (morph) {
            const auto shapes = mMorphTable.find(key.Buffer());
            if (shapes == mMorphTable.end() || shapes->second.empty()) {
                NotifyError(KString("shape not found for animation") + suffix);
                return false;
            }
            node = FindSceneNode(shapes->second.front().nodeName);
        } else {
            node = FindSceneNode(elementId);
            if (node == nullptr) node = FirstInstancingNode(elementId);
        }
        if (node == nullptr) {
            NotifyWarning(KString("node channel not found for animation") + suffix);
            continue;
        }
        KDuzTakeNode* takeNode = node->CreateTakeNode(kTakeName);
        if (takeNode != nullptr) node->SetCurrentTakeNodeByName(kTakeName);
        else takeNode = node->GetCurrentTakeNode();
        if (takeNode == nullptr) continue;

        // ---- the curves ----
        std::vector<KFCurve*> curves;
        bool scaled = morph;
        bool matrixChannel = false;
        bool wholeColor = false;
        if (morph) {
            const char* cursor = member.Buffer();
            const int index = ColladaScanInt(cursor);
            auto* geometry = dynamic_cast<KDuzGeometry*>(node->GetNodeAttribute());
            KFCurve* curve = geometry != nullptr ? geometry->GetShapeChannel(takeNode, index) : nullptr;
            if (curve == nullptr)
                NotifyWarning(KString("Could not get shape channel for shape ") + KString(index) + ", node: " +
                              node->GetName());
            else curves.push_back(curve);
        } else {
            const auto found = mAnimatedTargets.find(key.Buffer());
            // Our own channels: a node's visibility, and the matrix of a
            // node whose static matrix was the identity and left out.
            const KString sid = key.MidToEnd(key.ReverseFindChar('/') + 1);
            ColladaTransformTarget implicit;
            if (found == mAnimatedTargets.end() && (sid == "visibility" || sid == "matrix")) implicit.kind = sid.Buffer();
            if (found == mAnimatedTargets.end() && implicit.kind.empty()) {
                NotifyWarning(KString("unknown animation channel: ") + key);
                continue;
            }
            const ColladaTransformTarget& record = found != mAnimatedTargets.end() ? found->second : implicit;
            const KString kind(record.kind.c_str());
            if (kind == "translate" || kind == "scale") {
                const bool t = kind == "translate";
                KFCurve* x = t ? takeNode->GetTranslationXCurve() : takeNode->GetScalingXCurve();
                KFCurve* y = t ? takeNode->GetTranslationYCurve() : takeNode->GetScalingYCurve();
                KFCurve* z = t ? takeNode->GetTranslationZCurve() : takeNode->GetScalingZCurve();
                if (member.IsEmpty()) curves = {x, y, z};
                else if (member == "X") curves = {x};
                else if (member == "Y") curves = {y};
                else if (member == "Z") curves = {z};
                else NotifyWarning(KString("unknown target in animation channel: ") + member);
            } else if (kind == "rotate") {
                if (member == "ANGLE") {
                    if (record.index == 0) curves = {takeNode->GetRotationXCurve()};
                    else if (record.index == 1) curves = {takeNode->GetRotationYCurve()};
                    else if (record.index == 2) curves = {takeNode->GetRotationZCurve()};
                } else {
                    NotifyWarning(KString("unknown target in animation channel: ") + member);
                }
            } else if (kind == "color") {
                KFCurve* const rgb[3] = {takeNode->GetColorXCurve(), takeNode->GetColorYCurve(),
                                         takeNode->GetColorZCurve()};
                const int component = ColorComponent(member);
                if (member.IsEmpty()) curves = {rgb[0], rgb[1], rgb[2]};
                else if (component >= 0) curves = {rgb[component]};
                else NotifyWarning(KString("unknown target in animation channel: ") + member);
                wholeColor = member.IsEmpty();
            } else if (kind == "matrix") {
                curves = {takeNode->GetTranslationXCurve(), takeNode->GetTranslationYCurve(),
                          takeNode->GetTranslationZCurve(), takeNode->GetRotationXCurve(),
                          takeNode->GetRotationYCurve(),    takeNode->GetRotationZCurve(),
                          takeNode->GetScalingXCurve(),     takeNode->GetScalingYCurve(),
                          takeNode->GetScalingZCurve()};
                matrixChannel = true;
            } else if (kind == "visibility") {
                curves = {takeNode->GetVisibilityCurve()};
            } else if (kind == "intensity") {
                curves = {takeNode->GetIntensityCurve()};
                scaled = true;
            } else if (kind == "falloff_angle") {
                curves = {takeNode->GetConeAngleCurve()};
            } else if (kind == "xfov" || kind == "yfov") {
                // A camera that holds both fields of view animates each on
                // its own curve; one of them is the single field of view.
                const auto* camera = dynamic_cast<const KDuzCamera*>(node->GetNodeAttribute());
                if (camera != nullptr && camera->GetApertureMode() == KDuzCamera::eHorizAndVert)
                    curves = {kind == "xfov" ? takeNode->GetFieldOfViewXCurve() : takeNode->GetFieldOfViewYCurve()};
                else
                    curves = {takeNode->GetFieldOfViewCurve()};
            } else {
                NotifyWarning(KString("unknown animation channel: ") + kind + ". This animation will be lost.");
                continue;
            }
            for (KFCurve* curve : curves)
                if (curve == nullptr) curves.clear();
        }
        if (curves.empty()) {
            NotifyWarning(KString("could not find curve for target ") + target);
            continue;
        }

        // ---- the sampler and its sources ----
        xmlNode* sampler = Lookup(byId, ColladaGetAttribute(channel, "source").MidToEnd(1));
        if (sampler == nullptr) continue;
        ColladaDoubleArray input, output, inTangent, outTangent;
        ColladaNameArray interpolation;
        bool haveInterpolation = false;
        ColladaNodeArray inputs;
        ColladaFindChildrenByName(sampler, "input", inputs);
        for (xmlNode* samplerInput : inputs) {
            const KString semantic = ColladaGetAttribute(samplerInput, "semantic");
            const KString sourceAttribute = ColladaGetAttribute(samplerInput, "source");
            xmlNode* source = Lookup(byId, sourceAttribute.MidToEnd(1));
            bool read = true;
            // Times to the nearest double, as tangents: a key rounded to a
            // float time comes a few ticks off its frame.
            if (semantic == "INPUT") read = ColladaReadExactFloatSource(source, input, &mText);
            // A value written divided by 100 comes back multiplied: rounded
            // to a float first, one at the float limit would pass it.
            else if (semantic == "OUTPUT") read = scaled ? ColladaReadExactFloatSource(source, output, &mText)
                                                         : ColladaReadFloatSource(source, output, &mText);
            else if (semantic == "IN_TANGENT") read = ColladaReadExactFloatSource(source, inTangent, &mText);
            else if (semantic == "OUT_TANGENT") read = ColladaReadExactFloatSource(source, outTangent, &mText);
            else if (semantic == "INTERPOLATION") {
                read = ColladaReadNameSource(source, interpolation, &mText);
                haveInterpolation = true;
            } else {
                NotifyWarning(KString("unknown animation source: ") + semantic);
            }
            if (!read) {
                NotifyError(KString("reading array in <source>: ") + sourceAttribute);
                return false;
            }
        }
        const int keys = input.Count();
        if (matrixChannel) {
            // Keys of the parts of each matrix, straight lines between them.
            output = MatrixKeysToTransforms(output);
            inTangent.Clear();
            outTangent.Clear();
            interpolation.clear();
            haveInterpolation = false;
        }
        const int n = static_cast<int>(curves.size());
        // A whole colour may carry alpha: it is skipped.
        const int stride = wholeColor && output.Count() == 4LL * keys ? 4 : n;
        const long long expected = static_cast<long long>(keys) * stride;
        // Tangents are (time, value) points, or for older documents values alone.
        const int tangentWidth = (inTangent.Count() == 2 * expected || outTangent.Count() == 2 * expected) ? 2 : 1;
        // A scaled curve's slopes to tangent points are taken in the
        // document's own values, then scaled: a value scaled there and
        // back is not always the value, and the difference would read as a
        // slope, another on every trip.
        ColladaDoubleArray documentOutput;
        if (scaled) {
            if (tangentWidth == 2) documentOutput.AssignFrom(output);
            for (double& value : output) value *= 100.0;
            for (ColladaDoubleArray* values : {&inTangent, &outTangent})
                for (int i = 0; tangentWidth == 1 && i < values->Count(); ++i) (*values)[i] *= 100.0;
        }
        const int interpolations = static_cast<int>(interpolation.size());
        if (output.Count() != expected || (inTangent.Count() != 0 && inTangent.Count() != expected * tangentWidth) ||
            (outTangent.Count() != 0 && outTangent.Count() != expected * tangentWidth) ||
            (interpolations != 0 && interpolations != expected)) {
            NotifyWarning(KString("Number of outputs (") + KString(output.Count()) + ")," + " in tangents (" +
                          KString(inTangent.Count()) + ")," + " out tangents (" + KString(outTangent.Count()) + ") " +
                          " or interpolation (" + KString(interpolations) + ")" + " not the number expected (" +
                          KString(static_cast<int>(expected)) + ").");
        }
        const bool tangents = inTangent.Count() > 0 || outTangent.Count() > 0;
        std::uint32_t interpolationCode = kFCurveInterpolationLinear;
        std::uint32_t tangentMode = kFCurveTangentAuto;
        if (haveInterpolation) {
            interpolationCode = kFCurveInterpolationCubic;
            tangentMode = tangents ? kFCurveTangentUser : kFCurveTangentAuto;
        }

        // ---- the keys ----
        for (int c = 0; c < n; ++c) {
            KFCurve* curve = curves[static_cast<size_t>(c)];
            curve->BeginKeyModify();
            curve->ReserveKeys(curve->KeyGetCount() + keys);
            // Keys stop at the last one OUTPUT holds a value for.
            std::vector<int> indices;
            for (int j = 0; j < keys; ++j) {
                const long long at = static_cast<long long>(j) * stride + c;
                if (at >= output.Count()) break;
                KTime time;
                time.SetSecondDouble(input[j]);
                KFCurveKey key;
                key.Set(time.Get(), ToFloat(output[static_cast<int>(at)]), interpolationCode, tangentMode);
                indices.push_back(curve->KeyAdd(time, key));
                WidenTakeSpan(time);
            }
            const int made = static_cast<int>(indices.size());
            if (haveInterpolation) {
                for (int j = 0; j < made; ++j) {
                    const long long at = static_cast<long long>(j) * stride + c;
                    if (at >= interpolations || indices[static_cast<size_t>(j)] < 0) continue;
                    const KString& name = interpolation[static_cast<size_t>(at)];
                    if (name == "LINEAR") curve->KeySetInterpolation(indices[static_cast<size_t>(j)], kFCurveInterpolationLinear);
                    else if (name == "STEP") {
                        // The key holds its value until the next key: a key made
                        // with auto tangents would otherwise read as taking the
                        // next key's value at once (the same bit).
                        curve->KeySetInterpolation(indices[static_cast<size_t>(j)], kFCurveInterpolationConstant);
                        curve->KeySetConstantMode(indices[static_cast<size_t>(j)], 0);
                    }
                    else if (name != "BEZIER")
                        NotifyWarning(KString("this interpolation type is not supported: ") + name +
                                      " It will be interpreted as BEZIER.");
                }
            }
            if (tangents) {
                // The slope on each side of key j, from a value over the span
                // (width 1) or from the point the tangent names (width 2). A
                // point off the third of the span to the neighbouring key
                // gives the side that share as its weight, and the slope
                // reaches the point at the weight the curve holds: the
                // segment then passes where the document's Bezier does.
                auto slope = [&](const ColladaDoubleArray& tangent, int j, int index, bool left, float& out) {
                    const long long at = (static_cast<long long>(j) * stride + c) * tangentWidth;
                    if (at + tangentWidth - 1 >= tangent.Count()) return false;
                    const double t = input[j];
                    const double span = left ? t - input[j - 1] : input[j + 1] - t;
                    double dt = 0.0;
                    double dv = 0.0;
                    if (tangentWidth == 2) {
                        dt = left ? t - tangent[static_cast<int>(at)] : tangent[static_cast<int>(at)] - t;
                        const long long valueAt = at / 2;
                        if (scaled && valueAt >= documentOutput.Count()) return false;
                        const double v = scaled ? documentOutput[static_cast<int>(valueAt)] : curve->KeyGetValue(index);
                        dv = left ? v - tangent[static_cast<int>(at) + 1] : tangent[static_cast<int>(at) + 1] - v;
                        if (scaled) dv *= 100.0;
                        const double share = dt / span;
                        if (span > 0.0 && share > 0.0 && std::isfinite(share) &&
                            std::fabs(share - kFCurveDefaultWeight) > 1.0 / kFCurveFixedScale) {
                            // The nearest step the curve keeps a weight in (it
                            // cuts, so the middle of the step is given): a
                            // weight written and read again stays the same.
                            const auto weight =
                                static_cast<float>((std::round(share * kFCurveFixedScale) + 0.5) / kFCurveFixedScale);
                            if (left) curve->KeySetLeftWeight(index, weight);
                            else curve->KeySetRightWeight(index, weight);
                            // Weights live on cubic keys only, in steps.
                            if (left ? curve->KeyIsLeftWeighted(index) : curve->KeyIsRightWeighted(index))
                                dt = span * (left ? curve->KeyGetLeftWeight(index) : curve->KeyGetRightWeight(index));
                        }
                    } else {
                        dt = span * (left ? curve->KeyGetLeftWeight(index) : curve->KeyGetRightWeight(index));
                        dv = tangent[static_cast<int>(at)];
                    }
                    // Equal times give no slope rather than a division by zero.
                    if (dt == 0.0 || !std::isfinite(dt)) return false;
                    out = SlopeToFloat(dv / dt);
                    return true;
                };
                for (int j = 0; j < made; ++j) {
                    const int index = indices[static_cast<size_t>(j)];
                    if (index < 0) continue;
                    float value = 0.0f;
                    if (j > 0 && slope(inTangent, j, index, true, value)) curve->KeySetLeftDerivative(index, value);
                    if (j + 1 < made && slope(outTangent, j, index, false, value)) {
                        curve->KeySetRightDerivative(index, value);
                        if (j > 0 && curve->ComputeLeftDerivative(index) != value) curve->KeySetBreak(index, true);
                    }
                }
            }
            curve->EndKeyModify();
        }
    }
    for (xmlNode* nested = animation->children; nested != nullptr; nested = nested->next)
        if (ColladaIsElement(nested, "animation")) ReadAnimation(nested, scene, depth + 1);
    return true;
}

}  // namespace duzsdk
