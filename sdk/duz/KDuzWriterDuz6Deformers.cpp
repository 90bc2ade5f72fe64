// Deformer, cache and weighted-map records of version 6 files, and the
// "Shape" blocks of geometry records.
#include <vector>

#include "sdk/base/KgeMath.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzCache.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometryWeightedMap.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzVertexCacheDeformer.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzValueRun.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// Each of these three values is written as the "Version" field of its record kind: one for all
// deformer records (skins, clusters and vertex cache deformers alike), one for caches, one for
// weighted maps.
constexpr int kDeformerVersion = 100;
constexpr int kCacheVersion = 100;
constexpr int kWeightedMapVersion = 100;

// Writes all 16 values of the matrix as one field named `name`, in the order Data() stores them.
void WriteMatrix(KDuz& duz, const char* name, const KgeMatrix& matrix) {
    duz.FieldWriteBegin(name);
    for (int i = 0; i < 16; ++i) duz.FieldWriteDouble(matrix.Data()[i]);
    duz.FieldWriteEnd();
}

// Closes a record opened by a field begin followed by a block begin: the block ends first, then
// the field, so callers must have opened both in that order.
void CloseRecord(KDuz& duz) {
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// matrix x inverse(link), both rebuilt without shear: what a reader
// multiplies by the link again.
KgeMatrix RelativeToLink(const KgeMatrix& link, const KgeMatrix& matrix) {
    KgeMatrix out;
    KgeMatrixMultiplyInverseOrthogonal(out.Data(), link.Data(), matrix.Data());
    return out;
}

// Layer 0's normals when they map one per control point directly, else null.
const KDuzLayerElementNormal* PointNormals(const KDuzGeometryBase* geometry, int points) {
    const KDuzLayer* layer = geometry->GetLayer(0);
    const KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    // The count check lets callers index the returned array by control point number without
    // further bounds tests.
    if (normals == nullptr || normals->GetMappingMode() != KDuzLayerElement::eByControlPoint ||
        normals->GetReferenceMode() != KDuzLayerElement::eDirect || normals->GetDirectArray().Count() != points)
        return nullptr;
    return normals;
}

}  // namespace

void KDuzWriterDuz6::WriteDeformers(KDuzScene* scene) {
    // Announced in the definitions only under "LINK"; unannounced records
    // would not be read back.
    if (!Option("LINK")) return;
    KDuz& duz = *GetFieldFile();
    // Every deformer record starts the same way: its head, the version, the multi-layer flag as 0
    // or 1, the type name and the properties. The record is left open for the kind's own fields
    // and is closed by CloseRecord.
    auto head = [&](KDuzObject* object, bool multiLayer) {
        WriteRecordHead(duz6::kDeformer, object);
        KDuz6WriteIntField(duz, duz6::kVersion, kDeformerVersion);
        KDuz6WriteIntField(duz, "MultiLayer", multiLayer ? 1 : 0);
        duz.FieldWriteNamedString("Type", object->GetTypeName().Buffer());
        WriteProperties(object);
    };
    for (KDuzObject* object : Sources(scene, KDuzSkin::ClassId())) {
        auto* skin = dynamic_cast<KDuzSkin*>(object);
        // A source that does not cast to the class is skipped, and no record is written for it.
        if (skin == nullptr) continue;
        head(skin, skin->GetMultiLayer());
        duz.FieldWriteBegin("Link_DeformAcuracy");
        duz.FieldWriteDouble(skin->GetDeformAccuracy());
        duz.FieldWriteEnd();
        CloseRecord(duz);
    }
    for (KDuzObject* object : Sources(scene, KDuzCluster::ClassId())) {
        auto* cluster = dynamic_cast<KDuzCluster*>(object);
        if (cluster == nullptr) continue;
        head(cluster, cluster->GetMultiLayer());
        // Any link mode other than these two writes no "Mode" field.
        if (cluster->GetLinkMode() == KDuzCluster::eAdditive) duz.FieldWriteNamedString("Mode", "Additive");
        if (cluster->GetLinkMode() == KDuzCluster::eTotalOne) duz.FieldWriteNamedString("Mode", "Total1");
        duz.FieldWriteBegin("UserData");
        duz.FieldWriteKString(cluster->GetUserDataID());
        duz.FieldWriteKString(cluster->GetUserData());
        duz.FieldWriteEnd();
        // Indexes and Weights both take `count` entries, so they pair up by position: weight i
        // belongs to control point Indexes[i].
        const int count = cluster->GetControlPointIndicesCount();
        duz.FieldWriteBegin("Indexes");
        duz.FieldWriteInts(cluster->GetControlPointIndices(), static_cast<size_t>(count));
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Weights");
        duz.FieldWriteDoubles(cluster->GetControlPointWeights(), static_cast<size_t>(count));
        duz.FieldWriteEnd();
        // The getters give each matrix rebuilt without shear. Matrices
        // unchanged since a file of this layout gave them are written as it
        // held them (its link was rebuilt already; rebuilding it again, or
        // dividing by it again, would change the last digits).
        KgeMatrix transform, link, associate, parent;
        // Non-null only while the cluster still holds the matrices a file of this layout gave it;
        // then the stored link and transform are written untouched.
        const KDuzCluster::FileRelativeMatrices* kept = cluster->GetFileRelativeMatrices(duz6::kClusterDeformerLayout);
        if (kept != nullptr) {
            link = cluster->GetStoredTransformLinkMatrix();
            transform = kept->transform;
        } else {
            // Otherwise the transform is written relative to the link. For example, a link
            // translating by (0,5,0) and a transform translating by (2,5,0) give a relative
            // transform translating by (2,0,0).
            cluster->GetTransformMatrix(transform);
            cluster->GetTransformLinkMatrix(link);
            transform = RelativeToLink(link, transform);
        }
        WriteMatrix(duz, "Transform", transform);
        WriteMatrix(duz, "TransformLink", link);
        if (cluster->GetAssociateModel() != nullptr) {
            // hasAssociate tells whether the kept set held an associate matrix; without one, the
            // current associate is made relative to the link chosen above.
            if (kept != nullptr && kept->hasAssociate) {
                associate = kept->associate;
            } else {
                cluster->GetTransformAssociateModelMatrix(associate);
                associate = RelativeToLink(link, associate);
            }
            duz.FieldWriteBegin("AssociateModel");
            duz.FieldWriteBlockBegin();
            WriteMatrix(duz, "Transform", associate);
            CloseRecord(duz);
        }
        // With kept matrices the stored parent matrix is written; otherwise it is what
        // GetTransformParentMatrix gives through `parent`.
        if (cluster->IsTransformParentSet())
            WriteMatrix(duz, "TransformParent",
                        kept != nullptr ? cluster->GetStoredTransformParentMatrix()
                                        : cluster->GetTransformParentMatrix(parent));
        CloseRecord(duz);
    }
    // A vertex cache deformer's record holds only the shared head.
    for (KDuzObject* object : Sources(scene, KDuzVertexCacheDeformer::ClassId())) {
        auto* deformer = dynamic_cast<KDuzVertexCacheDeformer*>(object);
        if (deformer == nullptr) continue;
        head(deformer, deformer->GetMultiLayer());
        CloseRecord(duz);
    }
}

void KDuzWriterDuz6::WriteCaches(KDuzScene* scene) {
    // Like the deformers, caches are written only under "LINK".
    if (!Option("LINK")) return;
    KDuz& duz = *GetFieldFile();
    for (KDuzObject* cache : Sources(scene, KDuzCache::ClassId())) {
        if (cache == nullptr) continue;
        WriteRecordHead(duz6::kCache, cache);
        KDuz6WriteIntField(duz, duz6::kVersion, kCacheVersion);
        WriteProperties(cache);
        CloseRecord(duz);
    }
}

void KDuzWriterDuz6::WriteWeightedMaps(KDuzScene* scene) {
    for (KDuzObject* object : Sources(scene, KDuzGeometryWeightedMap::ClassId())) {
        auto* map = dynamic_cast<KDuzGeometryWeightedMap*>(object);
        if (map == nullptr) continue;
        WriteRecordHead(duz6::kGeometryWeightedMap, map);
        WriteWeightedMapBody(map);
        CloseRecord(*GetFieldFile());
        // Each map counts as one step of the model progress, advancing mModelCount against
        // mModelTotal.
        ReportProgress(nullptr, KDuzWriteSteps::Percentage(++mModelCount, mModelTotal));
        // A stopped write walks no further: what the list holds may be gone.
        if (FileInError()) return;
    }
}

bool KDuzWriterDuz6::WriteWeightedMapBody(KDuzGeometryWeightedMap* map) {
    KDuz& duz = *GetFieldFile();
    // A null map, or one without a mapping, still writes the version and both counts as 0, but no
    // "IndexMapping" field.
    const KSparseWeightMatrix* mapping = map != nullptr ? map->GetMapping() : nullptr;
    // Side 0 of the mapping gives the sources and side 1 the destinations.
    const int sources = mapping != nullptr ? mapping->GetRowCount(0) : 0;
    KDuz6WriteIntField(duz, duz6::kVersion, kWeightedMapVersion);
    KDuz6WriteIntField(duz, "SourceCount", sources);
    KDuz6WriteIntField(duz, "DestinationCount", mapping != nullptr ? mapping->GetRowCount(1) : 0);
    for (int source = 0; source < sources; ++source) {
        const int entries = mapping->GetEntryCount(0, source);
        // A source with no entries gets no field, so a reader sees only the sources that map
        // somewhere.
        if (entries <= 0) continue;
        // Each field holds the source, its entry count, then one destination index and weight per
        // entry. For example, source 3 with entries (7, 0.25) and (9, 0.75) writes 3, 2, 7, 0.25,
        // 9, 0.75.
        duz.FieldWriteBegin("IndexMapping");
        duz.FieldWriteInt(source);
        duz.FieldWriteInt(entries);
        for (int e = 0; e < entries; ++e) {
            const KSparseWeightEntry* entry = mapping->GetEntry(0, source, e);
            duz.FieldWriteInt(entry->index);
            duz.FieldWriteDouble(entry->value);
        }
        duz.FieldWriteEnd();
    }
    return true;
}

// Each shape becomes one "Shape" block, named by GetShapeName, that lists only the control points
// differing from the base geometry, with their position and normal offsets.
void KDuzWriterDuz6::WriteShapes(KDuzGeometry* geometry) {
    if (geometry == nullptr) return;
    KDuz& duz = *GetFieldFile();
    // Both points go through the pivot before they are subtracted, so the offsets are in the same
    // space as the control points written through the pivot.
    KgeMatrix pivot;
    geometry->GetPivot(pivot);
    const int points = geometry->GetControlPointsCount();
    const KgeTVector* base = geometry->GetControlPoints();
    // Normals are compared only for meshes; for other geometry every listed point gets a zero
    // normal offset.
    const bool mesh = dynamic_cast<KDuzMesh*>(geometry) != nullptr;
    const KDuzLayerElementNormal* baseNormals = mesh ? PointNormals(geometry, points) : nullptr;
    for (int s = 0; s < geometry->GetShapeCount(); ++s) {
        KDuzShape* shape = geometry->GetShape(s);
        if (shape == nullptr) continue;
        // A shape whose point count differs from the base is not compared: its block is still
        // written, with empty Indexes, Vertices and Normals.
        const bool comparable = shape->GetControlPointsCount() == points;
        const KgeTVector* moved = shape->GetControlPoints();
        const KDuzLayerElementNormal* shapeNormals =
            comparable && baseNormals != nullptr ? PointNormals(shape, points) : nullptr;
        // A point belongs to the shape when it moved or its normal turned, so
        // that a change of normal alone is not lost.
        std::vector<int> indices;
        if (comparable) {
            for (int i = 0; i < points; ++i) {
                // The comparison is exact, so any difference at all puts the point in the shape.
                bool changed = moved[i][0] != base[i][0] || moved[i][1] != base[i][1] || moved[i][2] != base[i][2];
                if (!changed && shapeNormals != nullptr) {
                    const KgeTVector& a = shapeNormals->GetDirectArray()[i];
                    const KgeTVector& b = baseNormals->GetDirectArray()[i];
                    changed = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
                }
                if (changed) indices.push_back(i);
            }
        }
        duz.FieldWriteBegin("Shape");
        duz.FieldWriteString(geometry->GetShapeName(s));
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Indexes");
        duz.FieldWriteInts(indices.data(), indices.size());
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Vertices");
        // One run serves both Vertices and Normals; it is flushed before each of the two fields
        // ends.
        KDuzValueRun<double> run(duz);
        for (int index : indices) {
            // For example, with a pivot scaling by 2, a point moved from (1,0,0) to (1,1,0) gives
            // the offset (0,2,0).
            const KgeTVector a = pivot.TransformPoint(moved[index]);
            const KgeTVector b = pivot.TransformPoint(base[index]);
            for (int c = 0; c < 3; ++c) run.Add(a[c] - b[c]);
        }
        run.Flush();
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Normals");
        for (int index : indices) {
            for (int c = 0; c < 3; ++c) {
                // Without comparable normals the offset is zero, so Normals always holds three
                // values per index, just as Vertices does.
                const double d = shapeNormals != nullptr ? shapeNormals->GetDirectArray()[index][c] -
                                                               baseNormals->GetDirectArray()[index][c]
                                                         : 0.0;
                run.Add(d);
            }
        }
        run.Flush();
        duz.FieldWriteEnd();
        CloseRecord(duz);
    }
}

}  // namespace duzsdk
