// The tail of geometry records: "Link" fields (the clusters of the
// geometry's skin) and "Shape" fields (its blend targets).
#include <algorithm>
#include <vector>

#include "sdk/base/KgeMath.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"

namespace duzsdk {

namespace {

// 16 doubles of the named field; false (out untouched) when it is missing.
bool ReadMatrix(KDuz& file, const char* name, KgeMatrix& out) {
    // The field's own value count is not checked: exactly 16 doubles are asked for, whatever the
    // field holds.
    if (!file.FieldReadBegin(name)) return false;
    file.FieldReadDoubles(out.Data(), 16);
    file.FieldReadEnd();
    return true;
}

// first x second in the affine product's own operand order.
KgeMatrix Product(const KgeMatrix& first, const KgeMatrix& second) {
    KgeMatrix out;
    KgeMatrixMultiplyAffine(out.Data(), first.Data(), second.Data());
    return out;
}

std::vector<int> ReadInts(KDuz& file, const char* name) {
    std::vector<int> values;
    if (!file.FieldReadBegin(name)) return values;
    const int count = file.FieldReadGetValueCount();
    // A negative count is clamped to zero before the cast, so it cannot turn into a huge size_t;
    // the vector then stays empty.
    values.resize(static_cast<size_t>(std::max(count, 0)));
    // With no values, nothing is read into the empty vector's storage, but the field is still
    // ended below.
    if (count > 0) file.FieldReadInts(values.data(), count);
    file.FieldReadEnd();
    return values;
}

std::vector<double> ReadDoubles(KDuz& file, const char* name) {
    std::vector<double> values;
    if (!file.FieldReadBegin(name)) return values;
    const int count = file.FieldReadGetValueCount();
    values.resize(static_cast<size_t>(std::max(count, 0)));
    if (count > 0) file.FieldReadDoubles(values.data(), count);
    file.FieldReadEnd();
    return values;
}

KDuzSkin* FirstSkin(KDuzGeometry* geometry) {
    // Index 0 is the first skin connected as a source; the cast yields null when there is none.
    return dynamic_cast<KDuzSkin*>(geometry->GetSrcObject(KDuzSkin::ClassId(), 0));
}

}  // namespace

// The fields are read in order: UserData, then Indexes, then Weights, which is only looked up when
// there is at least one index.
void KDuz6ReadClusterUserDataAndWeights(KDuz& file, KDuzCluster* cluster) {
    if (file.FieldReadBegin("UserData")) {
        const KString id(file.FieldReadString());
        const KString data(file.FieldReadString());
        cluster->SetUserData(id.Buffer(), data.Buffer());
        file.FieldReadEnd();
    }
    // One weight per index: an index without its weight is dropped, and
    // weights beyond the indices are not read.
    const std::vector<int> indices = ReadInts(file, "Indexes");
    if (indices.empty()) return;
    const std::vector<double> weights = ReadDoubles(file, "Weights");
    // For example, 5 indices and 3 weights give 3 pairs; indices 4 and 5 are not added.
    const size_t pairs = std::min(indices.size(), weights.size());
    cluster->ReserveControlPointIndices(static_cast<int>(pairs));
    for (size_t i = 0; i < pairs; ++i) cluster->AddControlPointIndex(indices[i], weights[i]);
}

bool KDuz6ReadClusterBody(KDuz& file, KDuzCluster* cluster) {
    if (cluster == nullptr) return true;
    cluster->SetLinkName(file.FieldReadString());
    // Without a block only the link name is set; the mode and matrices keep what Create gave, and
    // the cluster is still kept by the caller.
    if (!file.FieldReadBlockBegin()) return true;
    // Normalize holds when Mode is missing or is neither Additive nor Total1; the mode is compared
    // without regard to case.
    cluster->SetLinkMode(KDuzCluster::eNormalize);
    const char* mode = file.FieldReadStringOrDefault("Mode", "");
    if (KDuz6TextEqualsNoCase(mode, "Additive"))
        cluster->SetLinkMode(KDuzCluster::eAdditive);
    else if (KDuz6TextEqualsNoCase(mode, "Total1"))
        cluster->SetLinkMode(KDuzCluster::eTotalOne);
    KDuz6ReadClusterUserDataAndWeights(file, cluster);
    KgeMatrix transform;
    ReadMatrix(file, "Transform", transform);
    KgeMatrix link;
    if (ReadMatrix(file, "TransformLink", link)) cluster->SetTransformLinkMatrix(link);
    // This uses the stored link matrix, so when TransformLink is absent, whatever the cluster
    // already holds is combined with the file's Transform.
    cluster->SetTransformMatrix(Product(cluster->GetStoredTransformLinkMatrix(), transform));
    KgeMatrix associate;
    bool hasAssociate = false;
    if (file.FieldReadBegin("AssociateModel")) {
        cluster->SetAssociateModelName(file.FieldReadString());
        if (file.FieldReadBlockBegin()) {
            hasAssociate = ReadMatrix(file, "Transform", associate);
            if (hasAssociate)
                cluster->SetTransformAssociateModelMatrix(Product(cluster->GetStoredTransformLinkMatrix(), associate));
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
    }
    // The matrices are passed as read from the file, not the products set above; associate goes
    // only when its Transform was actually read.
    cluster->KeepFileRelativeMatrices(duz5::kClusterLinkLayout, transform, hasAssociate ? &associate : nullptr);
    KgeMatrix parent;
    if (ReadMatrix(file, "TransformParent", parent)) cluster->SetTransformParentMatrix(parent);
    // This closes the block opened above; it is reached only when that block began.
    file.FieldReadBlockEnd();
    return true;
}

bool KDuz6ReadLinks(const KDuz6RecordContext& context, KDuzGeometry* geometry) {
    if (context.file == nullptr || geometry == nullptr || !context.readLinks) return true;
    KDuz& file = *context.file;
    // Clusters join the geometry's first skin; one is made for them when
    // the geometry has none, so that no cluster is left on its own.
    KDuzSkin* skin = FirstSkin(geometry);
    // Instances are read in order, and the loop stops at the first one that cannot be begun; later
    // instances are skipped.
    const int count = file.FieldGetInstanceCount("Link");
    for (int i = 0; i < count; ++i) {
        if (!file.FieldReadBeginInstance("Link", i)) break;
        KDuzCluster* cluster = KDuzMade(KDuzCluster::Create(context.manager, ""));
        if (KDuz6ReadClusterBody(file, cluster)) {
            // Indices name the points read above; others name nothing.
            cluster->DropIndicesOutside(geometry->GetControlPointsCount());
            // The skin is made at the first cluster that reads. If connecting it fails, it is
            // destroyed and the pointer is reset, so this cluster is dropped at the next line and
            // the next cluster tries again with a new skin.
            if (skin == nullptr && !geometry->ConnectSrcObject(skin = KDuzMade(KDuzSkin::Create(context.manager, "")))) {
                skin->Destroy();
                skin = nullptr;
            }
            // A cluster that no skin takes is destroyed rather than left without an owner.
            if (skin == nullptr || !skin->ConnectSrcObject(cluster)) cluster->Destroy();
        } else {
            cluster->Destroy();
        }
        // Each instance begun above is ended here, whether its cluster was kept or destroyed.
        file.FieldReadEnd();
    }
    return true;
}

bool KDuz6ReadShape(KDuz& file, KDuzShape* shape, KDuzGeometry* geometry) {
    if (shape == nullptr || geometry == nullptr) return true;
    const int points = geometry->GetControlPointsCount();
    // When the points cannot be made, the shape stays without points but is still returned as
    // read, so the caller adds it.
    if (!shape->InitControlPoints(points)) return true;
    std::copy_n(geometry->GetControlPoints(), points, shape->GetControlPoints());
    const std::vector<int> indices = ReadInts(file, "Indexes");
    // A triple per index; an index outside the geometry's points, and
    // triples beyond the indices, change nothing.
    const std::vector<double> offsets = ReadDoubles(file, "Vertices");
    // For example, 4 indices and 10 doubles give 10/3 = 3 moves; the fourth index and the tenth
    // double go unused.
    const size_t moved = std::min(indices.size(), offsets.size() / 3);
    KgeTVector* shapePoints = shape->GetControlPoints();
    for (size_t i = 0; i < moved; ++i) {
        const int index = indices[i];
        if (index < 0 || index >= points) continue;
        // The file holds offsets, not positions: index 2 with (0.5, 0, -1) moves point 2 by that
        // amount from its copied base position.
        for (int c = 0; c < 3; ++c) shapePoints[index][c] += offsets[3 * i + static_cast<size_t>(c)];
    }
    // Normal offsets apply only to meshes whose record has a Normals field.
    if (dynamic_cast<KDuzMesh*>(geometry) == nullptr || file.FieldGetInstanceCount("Normals") == 0) return true;
    const std::vector<double> normalOffsets = ReadDoubles(file, "Normals");
    if (!shape->InitNormals()) return true;
    KDuzLayerElementNormal* normals = shape->GetLayer(0)->GetNormals();
    // One normal per control point, stored directly, so the same indices that moved the points
    // address the normals.
    normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
    normals->SetReferenceMode(KDuzLayerElement::eDirect);
    const KDuzLayer* baseLayer = geometry->GetLayer(0);
    const KDuzLayerElementNormal* baseNormals = baseLayer != nullptr ? baseLayer->GetNormals() : nullptr;
    // The geometry's normals, or none when it has none.
    if (baseNormals != nullptr)
        normals->GetDirectArray() = baseNormals->GetDirectArray();
    else
        normals->GetDirectArray().Empty();
    KgeTVectorArray& copied = normals->GetDirectArray();
    const size_t turned = std::min(indices.size(), normalOffsets.size() / 3);
    // When the geometry had no normals, the array is empty and no offset is applied.
    for (size_t i = 0; i < turned && copied.Count() > 0; ++i) {
        const int index = indices[i];
        if (index < 0 || index >= copied.Count()) continue;
        for (int c = 0; c < 3; ++c) copied[index][c] += normalOffsets[3 * i + static_cast<size_t>(c)];
    }
    return true;
}

bool KDuz6ReadShapes(const KDuz6RecordContext& context, KDuzGeometry* geometry) {
    if (context.file == nullptr || geometry == nullptr || !context.readShapes) return true;
    KDuz& file = *context.file;
    const int count = file.FieldGetInstanceCount("Shape");
    for (int i = 0; i < count; ++i) {
        if (!file.FieldReadBeginInstance("Shape", i)) break;
        // The name is read before the block, from the Shape field's own value.
        const KString name = KDuz6StripPrefix(file.FieldReadString());
        KDuzShape* shape = KDuzMade(KDuzShape::Create(context.manager, ""));
        // Without a block the shape keeps no points, yet it is still offered to the geometry
        // below.
        if (file.FieldReadBlockBegin()) {
            KDuz6ReadShape(file, shape, geometry);
            file.FieldReadBlockEnd();
        }
        // A negative result from AddShape means the geometry did not take the shape, so the shape
        // is destroyed here.
        if (geometry->AddShape(shape, name.Buffer()) < 0) shape->Destroy();
        file.FieldReadEnd();
    }
    return true;
}

}  // namespace duzsdk
