// "Deformer", "Cache" and "GeometryWeightedMap" records of version 6 files,
// and the check of cluster indices against the points of their geometry
// once the connections are known.
#include <algorithm>
#include <memory>
#include <vector>

#include "sdk/base/KPath.h"
#include "sdk/base/KgeMath.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"
#include "sdk/geometry/KDuzCache.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzGeometryWeightedMap.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzVertexCacheDeformer.h"
#include "sdk/io/KDuz.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// Beyond this a count from a file is not believed. Rows cost memory only up
// to the last one an entry reaches, but that entry may be anywhere below.
constexpr int kMaxWeightedMapRows = 1 << 24;

// Reads the fields shared by the skin, vertex cache deformer and cluster records. MultiLayer
// counts as set for any nonzero value and is false when the field is missing. The record's
// properties are read only when the context supplies a readProperties60 callback; with none, the
// object keeps the properties it was created with.
void ReadVersionMultiLayerAndProperties(const KDuz6RecordContext& context, KDuzObject* object, bool& multiLayer) {
    KDuz& file = *context.file;
    file.FieldReadIntOrDefault("Version", 100);
    multiLayer = file.FieldReadIntOrDefault("MultiLayer", 0) != 0;
    if (context.readProperties60) context.readProperties60(object, {});
}

// Returns whether the named field exists, not whether it held a matrix. A field with fewer than 16
// values is still ended and reported as found, and out keeps whatever it held before. A missing
// field leaves out untouched and returns false.
bool ReadMatrix(KDuz& file, const char* name, KgeMatrix& out) {
    if (!file.FieldReadBegin(name)) return false;
    if (file.FieldReadGetValueCount() >= 16) file.FieldReadDoubles(out.Data(), 16);
    file.FieldReadEnd();
    return true;
}

// The product of the rebuilt first and second matrices, second applied first.
KgeMatrix RebuiltProduct(const KgeMatrix& link, const KgeMatrix& matrix) {
    KgeMatrix out;
    // Each input passes through KDuzCluster::Rebuild before the affine product, so callers hand in
    // the matrices as the file holds them.
    KgeMatrixMultiplyAffine(out.Data(), KDuzCluster::Rebuild(link).Data(), KDuzCluster::Rebuild(matrix).Data());
    return out;
}

}  // namespace

// A null file or skin reads nothing and still returns true, as do the other record readers here.
// The version, multi-layer flag and properties come first, then the deform accuracy.
bool KDuz6ReadSkin(const KDuz6RecordContext& context, KDuzSkin* skin) {
    if (context.file == nullptr || skin == nullptr) return true;
    bool multiLayer = false;
    ReadVersionMultiLayerAndProperties(context, skin, multiLayer);
    skin->SetMultiLayer(multiLayer);
    KDuz& file = *context.file;
    // A deform accuracy field with no values is closed without touching the skin, which keeps its
    // own accuracy.
    if (file.FieldReadBegin("Link_DeformAcuracy")) {
        if (file.FieldReadGetValueCount() > 0) skin->SetDeformAccuracy(file.FieldReadDouble());
        file.FieldReadEnd();
    }
    return true;
}

// Only the shared fields are read for this record; the deformer keeps every other setting it was
// created with.
bool KDuz6ReadVertexCacheDeformer(const KDuz6RecordContext& context, KDuzVertexCacheDeformer* deformer) {
    if (context.file == nullptr || deformer == nullptr) return true;
    bool multiLayer = false;
    ReadVersionMultiLayerAndProperties(context, deformer, multiLayer);
    deformer->SetMultiLayer(multiLayer);
    return true;
}

bool KDuz6ReadCluster(const KDuz6RecordContext& context, KDuzCluster* cluster) {
    if (context.file == nullptr || cluster == nullptr) return true;
    KDuz& file = *context.file;
    bool multiLayer = false;
    ReadVersionMultiLayerAndProperties(context, cluster, multiLayer);
    cluster->SetMultiLayer(multiLayer);
    // Normalize is set before the Mode field is looked at, so a missing Mode (read as "") or any
    // text other than the two checked leaves it. The compare ignores case, so "additive" also
    // gives eAdditive.
    cluster->SetLinkMode(KDuzCluster::eNormalize);
    const char* mode = file.FieldReadStringOrDefault("Mode", "");
    if (KDuz6TextEqualsNoCase(mode, "Additive"))
        cluster->SetLinkMode(KDuzCluster::eAdditive);
    else if (KDuz6TextEqualsNoCase(mode, "Total1"))
        cluster->SetLinkMode(KDuzCluster::eTotalOne);
    // User data and weights are read before the matrices, and the version and properties before
    // both.
    KDuz6ReadClusterUserDataAndWeights(file, cluster);

    // A missing Transform or TransformLink leaves a default-constructed matrix. The link is stored
    // as read, while the stored transform is the rebuilt product of link and transform.
    KgeMatrix transform;
    ReadMatrix(file, "Transform", transform);
    KgeMatrix link;
    ReadMatrix(file, "TransformLink", link);
    cluster->SetTransformLinkMatrix(link);
    cluster->SetTransformMatrix(RebuiltProduct(link, transform));
    KgeMatrix associate;
    bool hasAssociate = false;
    // hasAssociate becomes true only when the AssociateModel block holds its own Transform field.
    // The associate matrix is then stored as its rebuilt product with the link, like the main
    // transform.
    if (file.FieldReadBegin("AssociateModel")) {
        if (file.FieldReadBlockBegin()) {
            hasAssociate = ReadMatrix(file, "Transform", associate);
            if (hasAssociate) cluster->SetTransformAssociateModelMatrix(RebuiltProduct(link, associate));
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
    }
    // This call gets the raw Transform and the associate as read, before any product, with a null
    // pointer when no associate was found.
    cluster->KeepFileRelativeMatrices(duz6::kClusterDeformerLayout, transform, hasAssociate ? &associate : nullptr);
    KgeMatrix parent;
    // The parent matrix is stored exactly as read and only when the field exists; without it the
    // cluster keeps its own.
    if (ReadMatrix(file, "TransformParent", parent)) cluster->SetTransformParentMatrix(parent);
    return true;
}

bool KDuz6ReadCache(const KDuz6RecordContext& context, KDuzCache* cache) {
    if (context.file == nullptr || cache == nullptr) return true;
    KDuz& file = *context.file;
    file.FieldReadIntOrDefault("Version", 100);
    if (context.readProperties60) context.readProperties60(cache, {});
    KString relative, absolute;
    // The names are asked for only after the properties callback has run.
    cache->GetCacheFileName(relative, absolute);
    // A cache that moved with the file is looked for beside the file.
    if (!relative.IsEmpty() && (absolute.IsEmpty() || !KPathFileExists(absolute))) {
        // The candidate is the folder of the file being read, made absolute when relative, joined
        // to the relative name with "/" and cleaned. For a file in "scenes" with relative name
        // "caches/c.mc", the candidate is the absolute "scenes" folder plus "/caches/c.mc". Only a
        // candidate that exists replaces the absolute name; otherwise both names stay as they
        // were.
        KString folder = KPathGetDirectory(file.GetFullFileName());
        if (!folder.IsEmpty()) {
            if (KPathIsRelative(folder)) folder = KPathMakeAbsolute(folder);
            KString candidate = folder;
            candidate += "/";
            candidate += relative;
            candidate = KPathClean(candidate);
            if (KPathFileExists(candidate)) cache->SetCacheFileName(relative.Buffer(), candidate.Buffer());
        }
    }
    return true;
}

bool KDuz6ReadWeightedMap(const KDuz6RecordContext& context, KDuzGeometryWeightedMap* map) {
    if (context.file == nullptr || map == nullptr) return true;
    KDuz& file = *context.file;
    file.FieldReadIntOrDefault("Version", 100);
    // A missing count reads as 0, and a map with either count at or below 0, or above
    // kMaxWeightedMapRows, is left without a mapping while the read still returns true.
    const int sources = file.FieldReadIntOrDefault("SourceCount", 0);
    const int destinations = file.FieldReadIntOrDefault("DestinationCount", 0);
    if (sources <= 0 || destinations <= 0 || sources > kMaxWeightedMapRows || destinations > kMaxWeightedMapRows)
        return true;
    auto mapping = std::make_unique<KSparseWeightMatrix>(sources, destinations);
    // Each IndexMapping instance holds a source, an entry count, then destination and weight
    // pairs. Reading stops at the first instance that cannot be begun.
    const int count = file.FieldGetInstanceCount("IndexMapping");
    for (int i = 0; i < count; ++i) {
        if (!file.FieldReadBeginInstance("IndexMapping", i)) break;
        if (file.FieldReadGetValueCount() >= 2) {
            const int source = file.FieldReadInt();
            const int entries = file.FieldReadInt();
            // Only the pairs really present; entries naming no point drop.
            const int present = std::min(entries, file.FieldReadGetRemainingValueCount() / 2);
            for (int e = 0; e < present; ++e) {
                const int destination = file.FieldReadInt();
                const double weight = file.FieldReadDouble();
                mapping->Add(source, destination, weight);
            }
        }
        file.FieldReadEnd();
    }
    // The map takes ownership of the matrix.
    map->SetMapping(std::move(mapping));
    return true;
}

// Creates the object named by kind and subType, reads its body and returns it. A null manager, a
// Deformer of an unhandled subType or an unhandled kind gives null, and nothing is created in
// those cases.
KDuzObject* KDuz6ReadDeformerRecord(const KDuz6RecordContext& context, const KString& kind, const KString& subType,
                                   const KString& name) {
    if (context.manager == nullptr) return nullptr;
    auto same = [](const KString& a, const char* b) { return a == b; };
    if (same(kind, "Deformer")) {
        if (same(subType, "Skin")) {
            KDuzSkin* skin = KDuzMade(KDuzSkin::Create(context.manager, name.Buffer()));
            KDuz6ReadSkin(context, skin);
            return skin;
        }
        if (same(subType, "Cluster")) {
            KDuzCluster* cluster = KDuzMade(KDuzCluster::Create(context.manager, name.Buffer()));
            KDuz6ReadCluster(context, cluster);
            return cluster;
        }
        if (same(subType, "VertexCacheDeformer")) {
            KDuzVertexCacheDeformer* deformer =
                KDuzMade(KDuzVertexCacheDeformer::Create(context.manager, name.Buffer()));
            KDuz6ReadVertexCacheDeformer(context, deformer);
            return deformer;
        }
        return nullptr;
    }
    if (same(kind, "Cache")) {
        KDuzCache* cache = KDuzMade(KDuzCache::Create(context.manager, name.Buffer()));
        KDuz6ReadCache(context, cache);
        return cache;
    }
    if (same(kind, "GeometryWeightedMap")) {
        KDuzGeometryWeightedMap* map = KDuzMade(KDuzGeometryWeightedMap::Create(context.manager, name.Buffer()));
        KDuz6ReadWeightedMap(context, map);
        return map;
    }
    return nullptr;
}

// Collects the scene's geometry sources and runs the check below on them. It returns the number of
// indices dropped, or 0 for a null scene.
int KDuz6DropClusterIndicesOutsidePoints(KDuzScene* scene) {
    if (scene == nullptr) return 0;
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(scene, KDuzGeometry::ClassId(), geometries);
    return KDuz6DropClusterIndicesOutsidePoints(geometries);
}

int KDuz6DropClusterIndicesOutsidePoints(const std::vector<KDuzObject*>& geometries) {
    int dropped = 0;
    // Each list is gathered once: asking for the i-th source of a class walks
    // the sources again each time.
    std::vector<KDuzObject*> skins, clusters;
    for (KDuzObject* object : geometries) {
        // Most geometries have no skin: they are looked at no further.
        KDuzCollectSrcObjects(object, KDuzSkin::ClassId(), skins);
        // The cast is tried only when a skin was found. An object that is not a KDuzGeometry is
        // passed over.
        auto* geometry = skins.empty() ? nullptr : dynamic_cast<KDuzGeometry*>(object);
        if (geometry == nullptr) continue;
        // Each cluster of each skin loses the indices that are not below this count. With 100
        // points, an index of 100 or a negative one is dropped. The total returned is the sum of
        // what each cluster reports.
        const int points = geometry->GetControlPointsCount();
        for (KDuzObject* skin : skins) {
            KDuzCollectSrcObjects(skin, KDuzCluster::ClassId(), clusters);
            for (KDuzObject* cluster : clusters)
                dropped += static_cast<KDuzCluster*>(cluster)->DropIndicesOutside(points);
        }
    }
    return dropped;
}

}  // namespace duzsdk
