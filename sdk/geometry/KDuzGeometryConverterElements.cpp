/*
 * Shared helpers that carry layer elements, skins and shapes over to converted geometry. Index
 * arrays are rebuilt through a map of old positions. A lazily built table pairs each layer-element
 * type, and each texture channel's texture and UV element, with a function that empties its direct
 * array and one that gathers it. Skins are copied with every cluster control-point index passed
 * through a remap, and shapes are copied with their points optionally transposed. Both first
 * discard the skins or shapes a plain geometry copy brought along, and a creator returning null
 * becomes std::bad_alloc.
 */
#include "sdk/geometry/KDuzGeometryConverterElements.h"

#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"

#include <new>

namespace duzsdk {

// Entry i of the result is the old index at position map[i], or -1 when that position is negative
// or past the end. For example, old {5, 7, 9} with map {2, -1, 0} gives {9, -1, 5}. The old
// indices are copied out before the target is emptied, so the gather still works when from and to
// are the same element.
void KDuzGatherIndices(const KDuzLayerElement& from, KDuzLayerElement& to, const std::vector<int>& map) {
    const KTypedArray<int>& source = from.GetIndexArray();
    std::vector<int> old(source.begin(), source.end());
    KTypedArray<int>& target = to.GetIndexArray();
    target.Empty();
    // When the count cannot be set, the target is left empty rather than partly filled.
    if (!target.SetCount(static_cast<int>(map.size()))) return;
    for (size_t i = 0; i < map.size(); ++i) {
        const int at = map[i];
        target[static_cast<int>(i)] = at >= 0 && static_cast<size_t>(at) < old.size() ? old[static_cast<size_t>(at)] : -1;
    }
}

namespace {

// The entry's clearing function empties E's direct array, and its gather function is
// KDuzGatherDirect<E>. The type and uv flag are stored as given.
template <class E>
KDuzElementOps OpsOf(int type, bool uv) {
    return KDuzElementOps{type, uv, [](KDuzLayerElement& element) { static_cast<E&>(element).GetDirectArray().Empty(); },
                          &KDuzGatherDirect<E>};
}

std::vector<KDuzElementOps> BuildTable() {
    std::vector<KDuzElementOps> table = {
        OpsOf<KDuzLayerElementNormal>(eLayerElementNormal, false),
        OpsOf<KDuzLayerElementMaterial>(eLayerElementMaterial, false),
        OpsOf<KDuzLayerElementPolygonGroup>(eLayerElementPolygonGroup, false),
        OpsOf<KDuzLayerElementVertexColor>(eLayerElementVertexColor, false),
        // Left as they were, these would no longer match the polygons.
        OpsOf<KDuzLayerElementSmoothing>(eLayerElementSmoothing, false),
        OpsOf<KDuzLayerElementVisibility>(eLayerElementVisibility, false),
    };
    // Every texture channel adds two entries: one for its texture element and one for its UV
    // element. Only the UV entry has the uv flag set.
    for (int channel : kDuzTextureChannels) {
        table.push_back(OpsOf<KDuzLayerElementTexture>(channel, false));
        table.push_back(OpsOf<KDuzLayerElementUV>(channel, true));
    }
    return table;
}

}  // namespace

// The function-local static builds the table once, on the first call, and every later call returns
// that same table.
const std::vector<KDuzElementOps>& KDuzElementOpsTable() {
    static const std::vector<KDuzElementOps> table = BuildTable();
    return table;
}

void KDuzCopyClusterSettings(const KDuzCluster& source, KDuzCluster& target) {
    target.SetLink(source.GetLink());
    target.SetAssociateModel(source.GetAssociateModel());
    target.SetLinkName(source.GetLinkName().Buffer());
    target.SetAssociateModelName(source.GetAssociateModelName().Buffer());
    target.SetUserData(source.GetUserDataID().Buffer(), source.GetUserData().Buffer());
    target.SetLinkMode(source.GetLinkMode());
    target.SetMultiLayer(source.GetMultiLayer());
    target.SetTransformMatrix(source.GetStoredTransformMatrix());
    target.SetTransformLinkMatrix(source.GetStoredTransformLinkMatrix());
    target.SetTransformAssociateModelMatrix(source.GetStoredTransformAssociateModelMatrix());
    // The parent matrix is copied only when the source has one set, so an unset parent matrix
    // stays unset on the target.
    if (source.IsTransformParentSet()) target.SetTransformParentMatrix(source.GetStoredTransformParentMatrix());
}

// Source objects of the skin class that are not a KDuzSkin are left out.
std::vector<KDuzSkin*> KDuzSkinsOf(const KDuzGeometry& geometry) {
    std::vector<KDuzSkin*> skins;
    const int count = geometry.GetSrcObjectCount(KDuzSkin::ClassId());
    for (int i = 0; i < count; ++i)
        if (auto* skin = dynamic_cast<KDuzSkin*>(geometry.GetSrcObject(KDuzSkin::ClassId(), i))) skins.push_back(skin);
    return skins;
}

void KDuzRemoveSkins(KDuzGeometry& geometry) {
    // The skins are gathered into a vector before any is disconnected, so the loop never walks a
    // connection list that is shrinking under it.
    for (KDuzSkin* skin : KDuzSkinsOf(geometry)) {
        geometry.DisconnectSrcObject(skin);
        skin->Destroy();
    }
}

// Each copied cluster gets remap(old index) with the old weight. When the source has no skins, the
// target keeps whatever skins it already has.
void KDuzCopySkin(KDuzSdkManager* manager, const KDuzGeometry& source, KDuzGeometry& target,
                  const std::function<int(int)>& remap) {
    const std::vector<KDuzSkin*> skins = KDuzSkinsOf(source);
    if (skins.empty()) return;
    // A plain copy of the geometry brought the skins along with the old
    // indices; they give way to the remapped ones.
    KDuzRemoveSkins(target);
    for (const KDuzSkin* skin : skins) {
        KDuzSkin* copy = KDuzSkin::Create(manager, skin->GetName());
        // A creator gives null only when memory ran out: no copy is left out.
        if (copy == nullptr) throw std::bad_alloc();
        copy->SetDeformAccuracy(skin->GetDeformAccuracy());
        copy->SetMultiLayer(skin->GetMultiLayer());
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            const KDuzCluster* cluster = skin->GetCluster(c);
            // Null clusters are skipped, so a skin copy can have fewer clusters than its source.
            if (cluster == nullptr) continue;
            KDuzCluster* clusterCopy = KDuzCluster::Create(manager, cluster->GetName());
            if (clusterCopy == nullptr) throw std::bad_alloc();
            KDuzCopyClusterSettings(*cluster, *clusterCopy);
            for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i)
                clusterCopy->AddControlPointIndex(remap(cluster->GetControlPointIndices()[i]),
                                                  cluster->GetControlPointWeights()[i]);
            copy->ConnectSrcObject(clusterCopy);
        }
        target.ConnectSrcObject(copy);
    }
}

// Calling this with the same geometry as source and target returns at once, because clearing the
// target's shapes would destroy the source's own. In a transpose the point at (u, v) moves from
// v*nu+u to u*nv+v. For example, with nu 3 and nv 2, old index 1 (u 1, v 0) goes to 2, and index 5
// stays at 5.
void KDuzCopyShapes(KDuzSdkManager* manager, KDuzGeometry& source, KDuzGeometry& target, int nu, int nv,
                    bool transpose) {
    // Shapes a plain copy of the geometry brought along give way to the
    // transposed ones.
    if (&source == &target) return;
    std::vector<KDuzShape*> previous;
    for (int s = 0; s < target.GetShapeCount(); ++s) previous.push_back(target.GetShape(s));
    target.ClearShape();
    for (KDuzShape* shape : previous)
        if (shape != nullptr) shape->Destroy();
    for (int s = 0; s < source.GetShapeCount(); ++s) {
        KDuzShape* shape = source.GetShape(s);
        if (shape == nullptr) continue;
        KDuzShape* copy = KDuzShape::Create(manager, "");
        // A creator gives null only when memory ran out: no copy is left out.
        if (copy == nullptr) throw std::bad_alloc();
        copy->CopyFrom(*shape);
        KTypedArray<KgeTVector>& points = copy->GetControlPointArray();
        // A shape whose point count is not nu*nv is copied untransposed.
        if (transpose && nu > 0 && nv > 0 && points.Count() == nu * nv) {
            std::vector<KgeTVector> old(points.begin(), points.end());
            for (int v = 0; v < nv; ++v)
                for (int u = 0; u < nu; ++u) points[u * nv + v] = old[static_cast<size_t>(v * nu + u)];
        }
        // When the target refuses the shape, the copy is destroyed and that shape is dropped
        // without an error.
        if (target.AddShape(copy, source.GetShapeName(s)) < 0) copy->Destroy();
    }
}

}  // namespace duzsdk
