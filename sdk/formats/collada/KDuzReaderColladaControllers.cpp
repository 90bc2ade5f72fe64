// Controller library: skins (clusters, joint bind matrices, bind pose) and
// morphs (target geometries and weights), kept until nodes instance them.
#include <cmath>
#include <unordered_map>

#include "sdk/base/KgeMath.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometryBase.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"

namespace duzsdk {

namespace {

// 16 numbers into the matrix (text row i to stored column i); numbers that
// are missing leave the matrix's values.
void ScanMatrixKeepMissing(const char* cursor, KgeMatrix& matrix) {
    // Number k (row k / 4, column k % 4 of the text) is stored at data[(k % 4) * 4 + k / 4]. So k
    // = 1 goes to data[4] and k = 4 goes to data[1]. Scanning stops at the end of the text or at a
    // null cursor.
    double* data = matrix.Data();
    for (int k = 0; k < 16 && cursor != nullptr && *cursor != '\0'; ++k)
        data[(k % 4) * 4 + k / 4] = ColladaScanNumber(cursor);
}

xmlNode* SourceOf(const xmlNode* parent, const KString& attribute) {
    // Drops the first character of the reference, so "#src" looks up the child whose id is "src".
    return ColladaFindChildById(parent, attribute.MidToEnd(1));
}

KgeTVector Cross3(const double* a, const double* b) {
    // A cross product of the first three components of each array. w is 0.
    return KgeTVector(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0);
}

}  // namespace

// Moves the control points by the full matrix and turns every layer's normals by the matrix's
// cofactors. Both are rounded to single precision so that a re-read file reproduces them.
void ColladaTransformGeometry(KDuzGeometryBase& geometry, const KgeMatrix& matrix) {
    KgeTVector* points = geometry.GetControlPoints();
    for (int i = 0; i < geometry.GetControlPointsCount(); ++i) {
        // Single precision, as the points read: written and read again,
        // the points are these.
        const KgeTVector moved = matrix.TransformPoint(points[i]);
        for (int c = 0; c < 3; ++c) points[i][c] = ColladaToSingle(moved[c]);
    }
    // Normals turn by the inverse transpose of the matrix's linear part:
    // its cofactors (rows: the cross products of the other rows), negated
    // when the matrix mirrors, the length left to the normalising.
    const double* m = matrix.Data();
    // The rows are cross(row1, row2), cross(row2, row0) and cross(row0, row1) of the first three
    // stored rows. For a scale of (2, 1, 1) the rows are (1,0,0), (0,2,0) and (0,0,2), so the
    // normal (1,1,0) becomes (1,2,0) before normalising.
    const KgeTVector cofactors[3] = {Cross3(m + 4, m + 8), Cross3(m + 8, m), Cross3(m, m + 4)};
    // The dot product of row 0 with its cofactor row is the determinant. A negative determinant
    // flips every normal.
    const double sign = m[0] * cofactors[0][0] + m[1] * cofactors[0][1] + m[2] * cofactors[0][2] < 0.0 ? -1.0 : 1.0;
    for (int l = 0; l < geometry.GetLayerCount(); ++l) {
        KDuzLayerElementNormal* normals = geometry.GetLayer(l)->GetNormals();
        if (normals == nullptr) continue;
        auto& direct = normals->GetDirectArray();
        for (int i = 0; i < direct.Count(); ++i) {
            // The fourth component is carried over unchanged from the original normal.
            KgeTVector turned(0.0, 0.0, 0.0, direct[i][3]);
            for (int c = 0; c < 3; ++c)
                turned[c] = sign * (direct[i][0] * cofactors[0][c] + direct[i][1] * cofactors[1][c] +
                                    direct[i][2] * cofactors[2][c]);
            const double length = std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);
            // A zero or non-finite length leaves the normal unnormalised instead of dividing by
            // it.
            if (length > 0.0 && std::isfinite(length))
                for (int c = 0; c < 3; ++c) turned[c] /= length;
            for (int c = 0; c < 3; ++c) turned[c] = ColladaToSingle(turned[c]);
            direct[i] = turned;
        }
    }
}

// Reads at most one skin and at most one morph. A second of either is an error. Within a skin,
// ReadVertexWeights must run before ReadSkinJoints, because the weights create the clusters whose
// count and joint names the joints step checks against.
bool KDuzReaderCollada::ReadController(xmlNode* controllerElement) {
    auto record = std::make_unique<ColladaController>();
    record->id = ColladaGetAttribute(controllerElement, "id");
    bool skinRead = false;
    bool morphRead = false;
    for (xmlNode* child = controllerElement->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (ColladaIsElement(child, "skin")) {
            if (skinRead) {
                NotifyError(KString("more than one skin defined for library ") + record->id);
                return false;
            }
            skinRead = true;
            record->source = ColladaGetAttribute(child, "source");
            KgeMatrix bind;
            // Without a bind_shape_matrix, bind keeps its default-constructed values. Missing
            // numbers likewise leave their entries unchanged.
            if (xmlNode* bindElement = ColladaFindChildByName(child, "bind_shape_matrix")) {
                const KString text = ColladaGetContent(bindElement);
                ScanMatrixKeepMissing(text.Buffer(), bind);
            }
            record->bindShapeMatrix = KgeMatrix::FromAffine(bind);
            // mSuccess records the outcome, so a failure here also stays visible on the reader
            // after the early return.
            mSuccess = ReadVertexWeights(child, *record);
            if (!mSuccess) return false;
            mSuccess = ReadSkinJoints(child, *record);
            if (!mSuccess) return false;
            // Every cluster receives the same bind shape matrix as its transform.
            for (KDuzCluster* cluster : record->clusters) cluster->SetTransformMatrix(record->bindShapeMatrix);
        } else if (ColladaIsElement(child, "morph")) {
            if (morphRead) {
                NotifyError(KString("more than one morph defined for library ") + record->id);
                return false;
            }
            morphRead = true;
            const KString method = ColladaGetAttribute(child, "method");
            if (method != "RELATIVE")
                NotifyWarning(KString("Morph ") + record->id + " has method " + method + ", which is not supported." +
                              " Morph will be read as RELATIVE.");
            record->source = ColladaGetAttribute(child, "source");
            mSuccess = ReadMorphTargets(child, *record);
            if (!mSuccess) return false;
        } else {
            NotifyWarning(KString("unknown structure in controller: <") + ColladaElementName(child) + ">");
        }
    }
    // Both skins and morphs need a source attribute, so a controller with neither child also fails
    // here.
    if (record->source.IsEmpty()) {
        NotifyError(KString("Controller is missing a source"));
        return false;
    }
    if (skinRead) {
        // The bind pose is named after the controller and takes each linked node's global
        // transform. Those transforms come from the inverse bind matrices set in ReadSkinJoints.
        KDuzPose* pose = Made(KDuzPose::Create(mManager, record->id.Buffer()));
        pose->SetIsBindPose(true);
        for (KDuzCluster* cluster : record->clusters) {
            KDuzNode* link = cluster->GetLink();
            if (link != nullptr) pose->Add(link, link->GetGlobalTransform(), false);
        }
        record->bindPose = pose;
    }
    // On a duplicate id, the first record stays in the map and the order entry is popped. The new
    // record is then freed by its unique_ptr at the end of scope. Its source has already been
    // added to mControllerSources.
    mControllerOrder.push_back(record.get());
    mControllerSources.insert(record->source.Buffer());
    const std::string key(record->id.Buffer());
    if (mControllers.find(key) == mControllers.end()) mControllers.emplace(key, std::move(record));
    else mControllerOrder.pop_back();
    return true;
}

// stride is the number of inputs, and both offsets start at stride. A missing JOINT or WEIGHT
// input therefore fails the range check below. For example, with inputs JOINT offset 0 and WEIGHT
// offset 1, vcount "2" and v "0 0 1 1" give vertex 0 joint 0 with weights[0], and joint 1 with
// weights[1].
bool KDuzReaderCollada::ReadVertexWeights(xmlNode* skin, ColladaController& record) {
    xmlNode* weightsElement = ColladaFindChildByName(skin, "vertex_weights");
    if (weightsElement == nullptr) {
        NotifyError(KString("<") + "vertex_weights" + "> node not found in controller");
        return false;
    }
    ColladaNodeArray inputs;
    ColladaFindChildrenByName(weightsElement, "input", inputs);
    const int stride = static_cast<int>(inputs.size());
    int jointOffset = stride;
    int weightOffset = stride;
    ColladaNameArray jointNames;
    ColladaDoubleArray weights;
    for (xmlNode* input : inputs) {
        const KString semantic = ColladaGetAttribute(input, "semantic");
        const KString source = ColladaGetAttribute(input, "source");
        if (semantic == "JOINT") {
            jointNames.clear();
            if (!ColladaReadNameSource(SourceOf(skin, source), jointNames, &mText)) {
                NotifyError(KString("reading array in <source>: ") + source);
                return false;
            }
            jointOffset = ColladaGetOffset(input);
        } else if (semantic == "WEIGHT") {
            weights.Clear();
            if (!ColladaReadFloatSource(SourceOf(skin, source), weights, &mText)) {
                NotifyError(KString("reading array in <source>: ") + source);
                return false;
            }
            weightOffset = ColladaGetOffset(input);
        } else {
            NotifyError(semantic + " not supported in <input>");
            return false;
        }
    }
    if (jointOffset < 0 || jointOffset >= stride || weightOffset < 0 || weightOffset >= stride) {
        NotifyError(KString("Controller: could not find ") + "JOINT" + " or " + "WEIGHT");
        return false;
    }
    ColladaIntArray vcount;
    ColladaIntArray v;
    {
        const KString text = ColladaGetContent(ColladaFindChildByName(weightsElement, "vcount"));
        ColladaScanIntArray(text.Buffer(), vcount, &mText);
    }
    {
        const KString text = ColladaGetContent(ColladaFindChildByName(weightsElement, "v"));
        ColladaScanIntArray(text.Buffer(), v, &mText);
    }
    if (weights.Count() == 0 || jointNames.empty()) {
        NotifyError(KString("Unable to find weight or jointIds for controller"));
        return false;
    }
    // Influences go straight to their joint's list, in influence order.
    const int jointCount = static_cast<int>(jointNames.size());
    std::vector<std::vector<std::pair<int, double>>> perJoint(static_cast<size_t>(jointCount));
    // p is the running position in v across all vertices. It is kept wide so that the additions
    // with stride cannot overflow int.
    long long p = 0;
    for (int i = 0; i < vcount.Count(); ++i) {
        if (vcount[i] < 0) {
            NotifyError(KString("negative <vcount> in controller ") + record.id);
            return false;
        }
        for (int k = 0; k < vcount[i]; ++k, p += stride) {
            // The whole influence must fit in v before either index is read.
            if (p + stride > v.Count()) {
                NotifyError(KString("<v> is shorter than <vcount> requires in controller ") + record.id);
                return false;
            }
            const int joint = v[static_cast<int>(p) + jointOffset];
            const int weight = v[static_cast<int>(p) + weightOffset];
            if (weight < 0 || weight >= weights.Count()) {
                NotifyError(KString("weight index out of range in controller ") + record.id + ": " + KString(weight));
                return false;
            }
            // -1 is the bind shape itself; other indices without a joint are dropped.
            if (joint < 0 || joint >= jointCount) continue;
            perJoint[static_cast<size_t>(joint)].emplace_back(i, weights[weight]);
        }
    }
    // Exactly one cluster is made per joint name, even a joint with no influences, in joint-name
    // order. clusterJointNames stays parallel to clusters for ReadSkinJoints.
    for (int j = 0; j < jointCount; ++j) {
        KDuzCluster* cluster = Made(KDuzCluster::Create(mManager, ""));
        cluster->SetLinkMode(0);
        for (const auto& [point, weight] : perJoint[static_cast<size_t>(j)]) cluster->AddControlPointIndex(point, weight);
        record.clusters.push_back(cluster);
        record.clusterJointNames.push_back(jointNames[static_cast<size_t>(j)]);
    }
    return true;
}

bool KDuzReaderCollada::ReadSkinJoints(xmlNode* skin, ColladaController& record) {
    xmlNode* joints = ColladaFindChildByName(skin, "joints");
    if (joints == nullptr) {
        NotifyError(KString("<") + "joints" + "> node not found in controller");
        return false;
    }
    ColladaNameArray names;
    ColladaMatrixArray matrices;
    ColladaNodeArray inputs;
    ColladaFindChildrenByName(joints, "input", inputs);
    for (xmlNode* input : inputs) {
        const KString semantic = ColladaGetAttribute(input, "semantic");
        const KString source = ColladaGetAttribute(input, "source");
        if (semantic == "JOINT") {
            names.clear();
            if (!ColladaReadNameSource(SourceOf(skin, source), names, &mText)) {
                NotifyError(KString("reading array in <source>: ") + source);
                return false;
            }
            // jointsById records whether the joint names came from an IDREF_array instead of
            // another array type.
            record.jointsById = ColladaFindChildByName(SourceOf(skin, source), "IDREF_array") != nullptr;
        } else if (semantic == "INV_BIND_MATRIX") {
            matrices.Clear();
            if (!ColladaReadMatrixSource(SourceOf(skin, source), matrices, &mText)) {
                NotifyError(KString("reading array in <source>: ") + source);
                return false;
            }
        } else {
            NotifyError(semantic + " not supported in <input>");
            return false;
        }
    }
    // Joint names, inverse bind matrices and clusters must agree in count. Any mismatch fails
    // without creating links.
    const int links = static_cast<int>(record.clusters.size());
    const int jointCount = static_cast<int>(names.size());
    const int matrixCount = matrices.Count();
    if (matrixCount == 0 || jointCount == 0) {
        NotifyError(KString("Unable to find weight or bind matrices for controller"));
        return false;
    }
    if (jointCount != matrixCount) {
        NotifyError(KString("in controller, number of joints ") + KString(jointCount) +
                    " is different than number of bind pose matrices " + KString(matrixCount));
        return false;
    }
    if (links != matrixCount) {
        NotifyError(KString("in controller, number of links ") + KString(links) +
                    " is different than number of bind pose matrices " + KString(matrixCount));
        return false;
    }
    // Clusters follow the joint names of vertex_weights; their matrices are
    // found by name among the joints, so differing orders still pair right.
    std::unordered_map<std::string, int> jointIndex;
    // If a name repeats, emplace keeps the index of its first occurrence.
    for (int i = 0; i < jointCount; ++i) jointIndex.emplace(names[static_cast<size_t>(i)].Buffer(), i);
    bool reordered = false;
    for (int i = 0; i < links; ++i) {
        const KString& name = record.clusterJointNames[static_cast<size_t>(i)];
        const auto found = jointIndex.find(name.Buffer());
        int j = i;
        if (found == jointIndex.end()) {
            NotifyWarning(KString("joint ") + name + " of controller " + record.id +
                          " has no bind matrix by name; paired by position.");
        } else {
            j = found->second;
            if (j != i) reordered = true;
        }
        // The joint's world matrix when bound: the inverse of the whole
        // matrix, whose axes a joint scaled by axis leaves out of square. A
        // flat matrix has none; its axes' inverse is the best there is.
        const KgeMatrix bind = KgeMatrix::FromAffine(matrices[j]);
        KgeMatrix inverse;
        // When the affine inverse fails (a singular matrix), the orthogonal inverse is used
        // instead.
        if (!KgeMatrixInverseAffine(inverse.Data(), bind.Data())) inverse = bind.InverseOrthogonal();
        KDuzCluster* cluster = record.clusters[static_cast<size_t>(i)];
        cluster->SetTransformLinkMatrix(inverse);
        // A fresh link node is created for each cluster, named after its paired joint. Its
        // transform is the bind-time world matrix.
        KDuzNode* link = Made(KDuzNode::Create(mManager, names[static_cast<size_t>(j)].Buffer()));
        ColladaSetNodeTransformFromMatrix(link, inverse);
        cluster->SetLink(link);
        NoteCreatedCluster(cluster);
    }
    if (reordered)
        NotifyWarning(KString("joints of controller ") + record.id +
                      " are listed in different orders; they were paired by name.");
    return true;
}

bool KDuzReaderCollada::ReadMorphTargets(xmlNode* morph, ColladaController& record) {
    xmlNode* targets = ColladaFindChildByName(morph, "targets");
    if (targets == nullptr) {
        NotifyError(KString("<") + "targets" + "> node not found in controller");
        return false;
    }
    ColladaNameArray ids;
    ColladaDoubleArray weights;
    ColladaNodeArray inputs;
    ColladaFindChildrenByName(targets, "input", inputs);
    for (xmlNode* input : inputs) {
        const KString semantic = ColladaGetAttribute(input, "semantic");
        const KString source = ColladaGetAttribute(input, "source");
        if (semantic == "MORPH_TARGET") {
            ids.clear();
            if (!ColladaReadNameSource(SourceOf(morph, source), ids, &mText)) {
                NotifyError(KString("reading array in <source>: ") + source);
                return false;
            }
        } else if (semantic == "MORPH_WEIGHT") {
            weights.Clear();
            if (!ColladaReadFloatSource(SourceOf(morph, source), weights, &mText)) {
                NotifyError(KString("reading array in <source>: ") + source);
                return false;
            }
            // The weight source's id is kept without its leading '#'.
            record.weightSourceId = source.MidToEnd(1);
        } else {
            NotifyError(semantic + " not supported in <input>");
            return false;
        }
    }
    // Both lists must be present and the same length. Each target id pairs with the weight at the
    // same position.
    if (ids.empty() || weights.Count() == 0) {
        NotifyError(KString("Unable to find weight or bind matrices for controller"));
        return false;
    }
    if (static_cast<int>(ids.size()) != weights.Count()) {
        NotifyError(KString("in controller, number of targets ") + KString(static_cast<int>(ids.size())) +
                    " is different than number of weights " + KString(weights.Count()));
        return false;
    }
    record.morphTargetIds.assign(ids.begin(), ids.end());
    record.morphWeights.assign(weights.begin(), weights.end());
    return true;
}

// Reads "x y z angle" in degrees. An axis within 1e-6 of +X, +Y or +Z sets only that Euler
// component and reports the axis index. Any other axis, including negative ones, goes through a
// quaternion to XYZ Euler angles and leaves axis unchanged. For example, "0 0 2 90" gives axis 2
// and euler[2] = 90.
void KDuzReaderCollada::ReadRotate(xmlNode* rotate, int& axis, KgeTVector& euler) {
    const KString text = ColladaGetContent(rotate);
    const char* cursor = text.Buffer();
    double x = ColladaScanNumber(cursor);
    double y = ColladaScanNumber(cursor);
    double z = ColladaScanNumber(cursor);
    const double angle = ColladaScanNumber(cursor);
    // The axis is normalised: a longer axis must not scale the angle. A zero
    // axis turns nothing.
    const double length = std::sqrt(x * x + y * y + z * z);
    // Returns before touching axis or euler, so a zero or non-finite axis leaves both as the
    // caller passed them.
    if (!(length > 0.0) || !std::isfinite(length)) return;
    x /= length;
    y /= length;
    z /= length;
    const KgeTVector unit(x, y, z, 0.0);
    const KgeTVector axes[3] = {KgeTVector(1, 0, 0, 0), KgeTVector(0, 1, 0, 0), KgeTVector(0, 0, 1, 0)};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(unit[0] - axes[a][0]) <= 1e-6 && std::fabs(unit[1] - axes[a][1]) <= 1e-6 &&
            std::fabs(unit[2] - axes[a][2]) <= 1e-6) {
            axis = a;
            euler[a] = angle;
            return;
        }
    }
    // The half angle in radians (degrees times π/180). For 90 degrees it is about 0.7854, so s ≈
    // 0.7071.
    const double half = angle * 0.5 * 0.017453292519943295;
    const double s = std::sin(half);
    KgeMatrix matrix;
    matrix.SetQuaternionKeepTS(KgeQuaternion(x * s, y * s, z * s, std::cos(half)));
    // The quaternion's rotation is turned back into XYZ Euler angles, which replace all three
    // components.
    const KgeTVector angles = matrix.GetEulerXYZ();
    euler[0] = angles[0];
    euler[1] = angles[1];
    euler[2] = angles[2];
}

}  // namespace duzsdk
