// What a version 5 file carries of a scene, compared between the scene as
// written and as read back. The layout's own losses are left out, each
// named where it is:
// - the local transform travels in the default channels, whose values are
//   floats;
// - the layout has no edges, no layer element names and only the layer
//   elements the version 5 blocks express;
// - an attribute the layout has no record for comes back as a null, and an
//   effector skeleton as a root;
// - take curves carry float key values.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzSkeleton.h"

namespace duztest {

// Collects the differences between two scenes as "where: what" strings. Compare walks the node
// tree from the root, then the poses, then the scene info, and an empty result means every
// compared value matched. Scene a is the reference: several checks first turn a's value into what
// the reader is expected to yield. The checks cover shading, skeleton type, attribute type and
// mesh pivot.
class Duz5SceneCompare {
public:
    // ASCII files keep 15 significant digits of a double; floats keep about 7.
    explicit Duz5SceneCompare(double tolerance) : mTolerance(tolerance) {}

    // Clearing first lets one instance be reused across comparisons. The list is returned by
    // value, so later calls do not change a result already handed out.
    std::vector<std::string> Compare(duzsdk::KDuzScene& a, duzsdk::KDuzScene& b) {
        mDifferences.clear();
        CompareChildren(a.GetRootNode(), b.GetRootNode(), "root");
        ComparePoses(a, b);
        CompareInfo(a, b);
        return mDifferences;
    }

private:
    // This is the only place entries are added. `where` is a path built while descending, such as
    // "root/Arm/Hand translation", or a pose or take label.
    void Differ(const std::string& where, const std::string& what) { mDifferences.push_back(where + ": " + what); }

    // The tolerance is absolute when both magnitudes are below 1 and relative above that. With
    // tolerance 1e-6, 1000 against 1000.0005 differs by 5e-4, within 1e-6*1000 = 1e-3, so it
    // passes. 0.5 against 0.5000005 differs by 5e-7, within 1e-6. Exact equality is tested first
    // so that equal infinities pass, since inf minus inf is NaN.
    static bool Near(double x, double y, double tolerance) {
        return x == y || std::fabs(x - y) <= tolerance * std::max(1.0, std::max(std::fabs(x), std::fabs(y)));
    }
    // A negative tolerance selects the constructor's value. Callers pass 0.0 to compare counts,
    // flags and enum values exactly after their conversion to double.
    void Number(const std::string& where, double x, double y, double tolerance = -1.0) {
        if (!Near(x, y, tolerance < 0.0 ? mTolerance : tolerance))
            Differ(where, std::to_string(x) + " != " + std::to_string(y));
    }

    // The attribute type a reader makes of what the writer wrote.
    static int ExpectedType(const duzsdk::KDuzObject* attribute) {
        using namespace duzsdk;
        // A node without an attribute is expected to read back with an eNull attribute.
        if (attribute == nullptr) return KDuzNodeAttribute::eNull;
        const int type = KDuzNode::GetAttributeTypeOf(attribute);
        // Types in the eNull..eOpticalReference range are expected unchanged. Any other type
        // returns -1, and the caller then skips the type check altogether.
        if (type >= KDuzNodeAttribute::eNull && type <= KDuzNodeAttribute::eOpticalReference) return type;
        return -1;   // no record in this layout
    }

    // In their order, the root's too: the file lists the root's children
    // in their order, as each model lists its own.
    void CompareChildren(duzsdk::KDuzNode* x, duzsdk::KDuzNode* y, const std::string& where) {
        // The child count is compared exactly. The loop pairs children by index only up to the
        // shorter list, so extra children show up only in this count line.
        Number(where + " children", x->GetChildCount(), y->GetChildCount(), 0.0);
        for (int i = 0; i < x->GetChildCount() && i < y->GetChildCount(); ++i) {
            duzsdk::KDuzNode* child = x->GetChild(i);
            duzsdk::KDuzNode* match = y->GetChild(i);
            const std::string path = where + "/" + child->GetName();
            // When the names differ, the pair is reported and not descended into, so nothing below
            // it is compared.
            if (std::strcmp(match->GetName(), child->GetName()) != 0)
                Differ(path, std::string("read as ") + match->GetName());
            else
                CompareNode(child, match, path);
        }
    }

    void CompareNode(duzsdk::KDuzNode* x, duzsdk::KDuzNode* y, const std::string& where) {
        using namespace duzsdk;
        Number(where + " visibility", x->GetVisibility(), y->GetVisibility(), 0.0);
        // A shading mode outside 1..5 is expected back as 0; for example, mode 7 should read back
        // as 0.
        const int shading = x->GetShadingMode() >= 1 && x->GetShadingMode() <= 5 ? x->GetShadingMode() : 0;
        Number(where + " shading", shading, y->GetShadingMode(), 0.0);
        Number(where + " culling", x->GetCullingType(), y->GetCullingType(), 0.0);
        Number(where + " multi-layer", x->GetMultiLayer(), y->GetMultiLayer(), 0.0);
        Number(where + " multi-take", x->GetMultiTake(), y->GetMultiTake(), 0.0);
        // Translation, rotation and scaling use the fixed kFloat tolerance rather than mTolerance,
        // because these values pass through float channels.
        const duzVectorTemplate3<double> t[2] = {x->GetLclTranslation(), y->GetLclTranslation()};
        const duzVectorTemplate3<double> r[2] = {x->GetLclRotation(), y->GetLclRotation()};
        const duzVectorTemplate3<double> s[2] = {x->GetLclScaling(), y->GetLclScaling()};
        for (int k = 0; k < 3; ++k) {
            Number(where + " translation", t[0][k], t[1][k], kFloat);
            Number(where + " rotation", r[0][k], r[1][k], kFloat);
            Number(where + " scaling", s[0][k], s[1][k], kFloat);
        }
        KDuzObject* ax = x->GetNodeAttribute();
        KDuzObject* ay = y->GetNodeAttribute();
        const int expected = ExpectedType(ax);
        // For a type with no record, the attribute type line is left out.
        if (expected >= 0) Number(where + " attribute type", expected, KDuzNode::GetAttributeTypeOf(ay), 0.0);
        if (auto* skeleton = dynamic_cast<KDuzSkeleton*>(ax)) {
            auto* other = dynamic_cast<KDuzSkeleton*>(ay);
            // An effector skeleton is expected back as a root. When y's attribute is not a
            // skeleton, this check is skipped and only the type line shows the mismatch.
            const int type = skeleton->GetSkeletonType() == KDuzSkeleton::eEffector ? KDuzSkeleton::eRoot
                                                                                     : skeleton->GetSkeletonType();
            if (other != nullptr) Number(where + " skeleton type", type, other->GetSkeletonType(), 0.0);
        }
        // The cast of ay may yield null when the read-back attribute is not a mesh; CompareMesh
        // returns early in that case.
        if (auto* mesh = dynamic_cast<KDuzMesh*>(ax)) CompareMesh(mesh, dynamic_cast<KDuzMesh*>(ay), where);
        // Takes are compared before children, so a node's own lines come before those of its
        // subtree.
        CompareTakes(x, y, where);
        CompareChildren(x, y, where);
    }

    void CompareMesh(duzsdk::KDuzMesh* x, duzsdk::KDuzMesh* y, const std::string& where) {
        using namespace duzsdk;
        if (y == nullptr) return;   // reported with the type
        // A source mesh with no control points skips every mesh check, including polygons and
        // corners.
        if (x->GetControlPointsCount() == 0) return;   // an empty mesh writes no body
        Number(where + " control points", x->GetControlPointsCount(), y->GetControlPointsCount(), 0.0);
        KgeMatrix pivot;
        // Each expected point is x's control point moved by x's pivot. Read-back points are
        // therefore checked against pivot-applied positions, using the default tolerance.
        x->GetPivot(pivot);
        for (int i = 0; i < x->GetControlPointsCount() && i < y->GetControlPointsCount(); ++i) {
            const KgeTVector p = pivot.TransformPoint(x->GetControlPoints()[i]);
            for (int k = 0; k < 3; ++k) Number(where + " point " + std::to_string(i), p[k], y->GetControlPoints()[i][k]);
        }
        Number(where + " polygons", x->GetPolygonCount(), y->GetPolygonCount(), 0.0);
        // The polygon vertex lists are compared exactly, element by element, up to the shorter
        // count.
        const KTypedArray<int>& cx = x->GetPolygonVertexArray();
        const KTypedArray<int>& cy = y->GetPolygonVertexArray();
        Number(where + " corners", cx.Count(), cy.Count(), 0.0);
        for (int i = 0; i < cx.Count() && i < cy.Count(); ++i)
            Number(where + " corner " + std::to_string(i), cx[i], cy[i], 0.0);
    }

    // The curves of every take but the default one, key by key.
    void CompareTakes(duzsdk::KDuzNode* x, duzsdk::KDuzNode* y, const std::string& where) {
        // Take 0 is skipped. Takes are matched by name, and if several takes in y share a name,
        // the last one wins.
        for (int t = 1; t < x->GetTakeNodeCount(); ++t) {
            const char* name = x->GetTakeNodeName(t);
            duzsdk::KDuzTakeNode* other = nullptr;
            for (int u = 0; u < y->GetTakeNodeCount(); ++u)
                if (std::strcmp(y->GetTakeNodeName(u), name) == 0) other = y->GetTakeNodeAt(u);
            if (other == nullptr) {
                Differ(where + " take " + name, "missing");
                continue;
            }
            CompareCurves(where + " take " + name, x->GetTakeNodeAt(t)->GetCurveNode(), other->GetCurveNode());
        }
    }

    void CompareCurves(const std::string& where, duzsdk::KFCurveNode* x, duzsdk::KFCurveNode* y) {
        // A missing source node has nothing to compare. A missing read-back node for an existing
        // source node is reported instead.
        if (x == nullptr) return;
        if (y == nullptr) {
            Differ(where, "curve node missing");
            return;
        }
        const duzsdk::KFCurve* cx = x->GetCurve();
        const duzsdk::KFCurve* cy = y->GetCurve();
        // Keys are compared only when the source curve has at least one. A null or empty source
        // curve still lets the children below it be compared.
        if (cx != nullptr && cx->KeyGetCount() > 0) {
            if (cy == nullptr) {
                Differ(where, "curve missing");
            } else {
                Number(where + " keys", cx->KeyGetCount(), cy->KeyGetCount(), 0.0);
                for (int k = 0; k < cx->KeyGetCount() && k < cy->KeyGetCount(); ++k) {
                    // Key times must match exactly; only the key index is reported.
                    if (cx->KeyGetTime(k).Get() != cy->KeyGetTime(k).Get()) Differ(where, "key time " + std::to_string(k));
                    // Key values use kFloat because the layout stores them as floats.
                    Number(where + " key value " + std::to_string(k), cx->KeyGetValue(k), cy->KeyGetValue(k), kFloat);
                    Number(where + " key interpolation " + std::to_string(k), cx->KeyGetInterpolation(k),
                           cy->KeyGetInterpolation(k), 0.0);
                }
            }
        }
        // Child curve nodes are matched by name, not by index. An unmatched child recurses with y
        // null and is reported as "curve node missing". Extra children on the read side are never
        // reported.
        for (int i = 0; i < x->GetChildCount(); ++i) {
            duzsdk::KFCurveNode* child = x->GetChild(i);
            duzsdk::KFCurveNode* match = nullptr;
            for (int j = 0; j < y->GetChildCount(); ++j)
                if (std::strcmp(y->GetChild(j)->GetName(), child->GetName()) == 0) match = y->GetChild(j);
            CompareCurves(where + "/" + child->GetName(), child, match);
        }
    }

    void ComparePoses(duzsdk::KDuzScene& a, duzsdk::KDuzScene& b) {
        // Poses are paired by index and labelled by the source pose's name.
        Number("poses", a.GetPoseCount(), b.GetPoseCount(), 0.0);
        for (int i = 0; i < a.GetPoseCount() && i < b.GetPoseCount(); ++i) {
            const duzsdk::KDuzPose* x = a.GetPose(i);
            const duzsdk::KDuzPose* y = b.GetPose(i);
            const std::string where = std::string("pose ") + x->GetName();
            Number(where + " bind", x->IsBindPose(), y->IsBindPose(), 0.0);
            Number(where + " entries", x->GetCount(), y->GetCount(), 0.0);
            for (int e = 0; e < x->GetCount() && e < y->GetCount(); ++e) {
                // Entry node names are compared only when both entries have a node.
                if (x->GetNode(e) != nullptr && y->GetNode(e) != nullptr &&
                    std::strcmp(x->GetNode(e)->GetName(), y->GetNode(e)->GetName()) != 0)
                    Differ(where, "node of entry " + std::to_string(e));
                // The local-matrix flag is checked only for poses that are not bind poses.
                if (!x->IsBindPose()) Number(where + " local", x->IsLocalMatrix(e), y->IsLocalMatrix(e), 0.0);
                // All 16 matrix elements use the default tolerance. Each differing element adds
                // its own "matrix" line, which does not name the element's index.
                for (int k = 0; k < 16; ++k)
                    Number(where + " matrix", x->GetMatrix(e).Data()[k], y->GetMatrix(e).Data()[k]);
            }
        }
    }

    void CompareInfo(duzsdk::KDuzScene& a, duzsdk::KDuzScene& b) {
        const duzsdk::KDuzSceneInfo* x = a.GetSceneInfo();
        const duzsdk::KDuzSceneInfo* y = b.GetSceneInfo();
        // If scene a has no info, nothing is compared. A read-back scene missing info that the
        // source has is reported.
        if (x == nullptr) return;
        if (y == nullptr) {
            Differ("scene info", "missing");
            return;
        }
        // Title, author and comment must match exactly. Any mismatch gives a single "texts" line
        // that does not say which text differed.
        if (x->title != y->title || x->author != y->author || x->comment != y->comment) Differ("scene info", "texts");
    }

    // A fixed tolerance for values carried as floats, independent of the tolerance given to the
    // constructor.
    static constexpr double kFloat = 1e-6;
    double mTolerance;
    std::vector<std::string> mDifferences;
};

}  // namespace duztest
