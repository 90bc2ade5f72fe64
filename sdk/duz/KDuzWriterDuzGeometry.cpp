// Geometry inside a version 5 "Model" record: the parts every geometry shares
// (materials, textures, skin links, shapes, extra texture layers), the mesh,
// NURB and patch bodies, and the model's "Properties" block.
#include <algorithm>
#include <cmath>
#include <new>

#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzValueRun.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"

namespace duzsdk {

namespace {

// Property flag bit tested in WritePropertiesBlock; a property with this bit set gets no field in
// the "Properties" block.
constexpr unsigned kNotSavedFlag = 1;

// Passes the point's x, y and z through the pivot matrix data p and returns the result with a
// fourth component of 1, so the point's own fourth component is dropped.
KgeTVector ThroughPivot(const double* p, const KgeTVector& point) {
    double out[3];
    KDuzPointThroughPivot(p, point[0], point[1], point[2], out);
    return KgeTVector(out[0], out[1], out[2], 1.0);
}

// Writes one field holding the given ints in order; WriteInts(duz, "Step", {2, 3}) gives a Step
// field with 2 then 3.
void WriteInts(KDuz& duz, const char* name, std::initializer_list<int> values) {
    duz.FieldWriteBegin(name);
    for (int value : values) duz.FieldWriteInt(value);
    duz.FieldWriteEnd();
}

// Writes the Points field: every control point passed through the geometry's pivot, as three
// values per point, or four when weightOne is set.
void WritePoints(KDuz& duz, const KDuzGeometry* geometry, bool weightOne) {
    KgeMatrix pivot;
    geometry->GetPivot(pivot);
    const KgeTVector* points = geometry->GetControlPoints();
    duz.FieldWriteBegin(duz5::kPoints);
    // A negative control point count is taken as zero, so an empty Points field is written instead
    // of a huge unsigned count.
    const size_t count = size_t(std::max(geometry->GetControlPointsCount(), 0));
    const double* m = pivot.Data();
    // The first three values of each point come from this lambda, which both widths below share.
    auto through = [m, points](size_t i, double* out) {
        const KgeTVector p = ThroughPivot(m, points[i]);
        for (int k = 0; k < 3; ++k) out[k] = p[k];
    };
    // With weightOne the fourth value is always 1.0, whatever weight the control point holds.
    if (weightOne)
        KDuzWriteMadeValues<double, 4>(duz, count, [&through](size_t i, double* out) {
            through(i, out);
            out[3] = 1.0;
        });
    else
        KDuzWriteMadeValues<double, 3>(duz, count, through);
    duz.FieldWriteEnd();
}

// Form names by type: 0 gives "Periodic", 1 gives "Closed", and any other value gives "Open".
const char* NurbFormName(int type) { return type == 0 ? "Periodic" : type == 1 ? "Closed" : "Open"; }

// A mesh's own records hold the textures of its first layer, and only
// those: a texture on a later layer goes with that layer, its UVs and its
// blend mode in a "GeometryLayer".
bool MeshHoldsFirstTextureLayer(const KDuzGeometry* geometry) {
    // Only a mesh can hold its first layer's textures; for any other geometry this is false.
    const KDuzLayer* first = dynamic_cast<const KDuzMesh*>(geometry) != nullptr ? geometry->GetLayer(0) : nullptr;
    return first != nullptr && first->GetTextures() != nullptr;
}


}  // namespace

// ---- shared parts ---------------------------------------------------------------

void KDuzWriterDuz::WriteGeometryCommon(KDuzGeometry* geometry) {
    // While WriteMeshGeometry has set mShownMaterials, the node's own list replaces the geometry's
    // layer-0 materials. Its entries are written in list order and null entries are skipped.
    if (mShownMaterials != nullptr) {
        for (int i = 0; i < mShownMaterials->ListCount(); ++i)
            if (auto* material = static_cast<KDuzSurfaceMaterial*>(mShownMaterials->Listed(i))) WriteMaterial(material);
    } else {
        for (int i = 0; i < geometry->GetMaterialCount(0); ++i)
            if (KDuzSurfaceMaterial* material = geometry->GetMaterial(i, 0)) WriteMaterial(material);
    }
    // Texture records follow layer order, and a layer without a texture element adds none.
    // TextureRecordPlaces counts positions with the same walk and also skips null textures, so the
    // two must stay in step or texture ids will point at the wrong records.
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        const KDuzLayerElementTexture* textures = geometry->GetLayer(l)->GetTextures();
        if (textures == nullptr) continue;
        // A layer the node shows from its own list writes that list in place of the element's
        // direct array.
        if (const KDuzNodeLayerObjects::Entries* shown = ShownTextures(geometry->GetLayer(l))) {
            for (int i = 0; i < shown->ListCount(); ++i)
                if (auto* texture = static_cast<KDuzTexture*>(shown->Listed(i))) WriteTexture(texture);
            continue;
        }
        for (KDuzTexture* texture : textures->GetDirectArray())
            if (texture != nullptr) WriteTexture(texture);
    }
    // Only the first skin deformer is used; if that deformer is not a KDuzSkin, no cluster links
    // are written.
    if (geometry->GetDeformerCountOfType(KDuzDeformer::eSkin) > 0) {
        if (auto* skin = dynamic_cast<KDuzSkin*>(geometry->GetDeformerOfType(0, KDuzDeformer::eSkin))) {
            for (int i = 0; i < skin->GetClusterCount(); ++i)
                if (KDuzCluster* cluster = skin->GetCluster(i)) WriteClusterLink(cluster);
        }
    }
    // One Shape record per shape, written after the cluster links and before the geometry layers.
    for (int i = 0; i < geometry->GetShapeCount(); ++i)
        WriteShape(geometry, geometry->GetShapeName(i), geometry->GetShape(i));
    // The geometry layers come last, so every texture record they refer to has already been
    // written.
    WriteGeometryLayers(geometry);
}

// Appends the index of each control point whose x, y or z differs exactly; the fourth component is
// ignored. For example, base (0,0,0),(1,0,0) against shape (0,0,0),(1,0,2) appends 1. Only the
// shorter of the two counts is compared.
void KDuzWriterDuz::CollectChangedPoints(const KDuzGeometry* base, const KDuzGeometryBase* shape,
                                         std::vector<int>& out) {
    const KgeTVector* a = base->GetControlPoints();
    const KgeTVector* b = shape->GetControlPoints();
    const int count = std::min(base->GetControlPointsCount(), shape->GetControlPointsCount());
    for (int i = 0; i < count; ++i)
        if (a[i][0] != b[i][0] || a[i][1] != b[i][1] || a[i][2] != b[i][2]) out.push_back(i);
}

void KDuzWriterDuz::WriteShape(KDuzGeometry* base, const char* name, KDuzGeometryBase* shape) {
    KDuz& duz = *GetFieldFile();
    std::vector<int> indices;
    // Points are compared only when both have the same control point count. A null shape or a
    // shape of another size gives no changed indices.
    if (shape != nullptr && base->GetControlPointsCount() == shape->GetControlPointsCount())
        CollectChangedPoints(base, shape, indices);
    const bool changed = !indices.empty();
    // With nothing changed, one entry is still written: index 0 with zero deltas. This keeps the
    // Indexes, Vertices and Normals fields from ever being empty.
    if (!changed) indices.assign(1, 0);
    duz.FieldWriteBegin(duz5::kShape);
    duz.FieldWriteString(name != nullptr ? name : "");
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Indexes");
    duz.FieldWriteInts(indices.data(), indices.size());
    duz.FieldWriteEnd();
    KgeMatrix pivot;
    base->GetPivot(pivot);
    duz.FieldWriteBegin("Vertices");
    // One value run serves both Vertices and Normals; it is flushed before each field ends, so the
    // values stay in their own field.
    KDuzValueRun<double> run(duz);
    for (int index : indices) {
        KgeTVector delta(0.0, 0.0, 0.0, 0.0);
        // Each delta is the shape point minus the base point, both taken through the base's pivot.
        // Only x, y and z are written.
        if (changed)
            delta = ThroughPivot(pivot.Data(), shape->GetControlPoints()[index]) -
                    ThroughPivot(pivot.Data(), base->GetControlPoints()[index]);
        for (int k = 0; k < 3; ++k) run.Add(delta[k]);
    }
    run.Flush();
    duz.FieldWriteEnd();
    // Normal differences only where both normal arrays run by control point.
    auto normalsOf = [](const KDuzGeometryBase* geometry, int count) -> const KgeTVector* {
        const KDuzLayer* layer = geometry->GetLayer(0);
        const KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
        if (normals == nullptr || normals->GetMappingMode() != KDuzLayerElement::eByControlPoint ||
            normals->GetReferenceMode() != KDuzLayerElement::eDirect || normals->GetDirectArray().Count() != count)
            return nullptr;
        return normals->GetDirectArray().Data();
    };
    const int count = base->GetControlPointsCount();
    // Normal deltas are computed only for a mesh base with changed points, and the shape is looked
    // up only when the base qualifies. Because changed is false for a null shape, normalsOf is
    // never called with one.
    const KgeTVector* baseNormals =
        changed && dynamic_cast<KDuzMesh*>(base) != nullptr ? normalsOf(base, count) : nullptr;
    const KgeTVector* shapeNormals = baseNormals != nullptr ? normalsOf(shape, count) : nullptr;
    // The Normals field always holds one triple per index, the same as Vertices, and all zeros
    // when either normal array does not qualify.
    duz.FieldWriteBegin(duz5::kNormals);
    for (int index : indices) {
        KgeTVector delta(0.0, 0.0, 0.0, 0.0);
        if (shapeNormals != nullptr)
            delta = ThroughPivot(pivot.Data(), shapeNormals[index]) - ThroughPivot(pivot.Data(), baseNormals[index]);
        for (int k = 0; k < 3; ++k) run.Add(delta[k]);
    }
    run.Flush();
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// Writes one GeometryLayer block per diffuse-texture layer, skipping the first when the mesh
// itself holds it. Returns false if any layer's texture info was refused; the block is still
// written, holding only LayerIndex.
bool KDuzWriterDuz::WriteGeometryLayers(KDuzGeometry* geometry) {
    KDuz& duz = *GetFieldFile();
    const int n = geometry->GetLayerCountOfType(eLayerElementDiffuseTextures);
    // "LayerIndex" tells the layer: a mesh's count from its second layer,
    // another geometry's from its first. Texture layers that follow one
    // another from there give the running count that files always held.
    const int first = dynamic_cast<KDuzMesh*>(geometry) != nullptr ? 1 : 0;
    bool all = true;
    // Starting at 1 skips the texture layer that WriteMeshBody already wrote along with the mesh.
    for (int i = MeshHoldsFirstTextureLayer(geometry) ? 1 : 0; i < n; ++i) {
        duz.FieldWriteBegin(duz5::kGeometryLayer);
        duz.FieldWriteBlockBegin();
        KDuz6WriteIntField(duz, "LayerIndex", geometry->GetLayerIndexOfType(i, eLayerElementDiffuseTextures) - first);
        if (!WriteLayerTextureInfo(geometry, i)) all = false;
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    return all;
}

// ---- bodies ---------------------------------------------------------------------

const KDuzNodeLayerObjects::Entries* KDuzWriterDuz::ShownTextures(const KDuzLayer* layer) const {
    // Linear search by layer pointer. It gives null for a layer the node does not show, and for
    // every layer outside WriteMeshGeometry, which clears the list.
    for (const auto& [shown, entries] : mShownTextures)
        if (shown == layer) return &entries;
    return nullptr;
}

// Sets the shared state that WriteGeometryCommon, WriteMaterialAssignation and the texture writers
// read: the node's material and texture lists for layers referenced by index into their entries.
// The state is cleared once the body is written.
bool KDuzWriterDuz::WriteMeshGeometry(KDuzNode* node, KDuzMesh* mesh) {
    // Over a mesh kept by index into its entries, the lists the node shows.
    KDuzNodeLayerObjects objects;
    const auto byEntry = [](const KDuzLayerElement* element) {
        return element != nullptr && element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect;
    };
    const KDuzLayer* first = mesh->GetLayer(0);
    KDuzNodeLayerObjects::Entries materials;
    if (first != nullptr && byEntry(first->GetMaterials())) {
        materials = objects.Materials(node, mesh, 0);
        // mShownMaterials points at a local, so it must be reset before this function returns, as
        // it is after WriteMeshBody.
        mShownMaterials = &materials;
    }
    // Cleared first so that lists from an earlier mesh can never match a layer of this one.
    mShownTextures.clear();
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        const KDuzLayer* layer = mesh->GetLayer(l);
        if (layer != nullptr && byEntry(layer->GetTextures()))
            mShownTextures.emplace_back(layer, objects.Textures(node, mesh, l, eLayerElementDiffuseTextures));
    }
    const bool written = WriteMeshBody(mesh);
    mShownMaterials = nullptr;
    mShownTextures.clear();
    return written;
}

// With control points, writes the common records and then the mesh fields in a fixed order. The
// U/V grid fields follow only when both counts are nonzero. Always returns true.
bool KDuzWriterDuz::WriteMeshBody(KDuzMesh* mesh) {
    KDuz& duz = *GetFieldFile();
    if (mesh->GetControlPointsCount() > 0) {
        WriteGeometryCommon(mesh);
        KDuz6WriteIntField(duz, "GeometryVersion", 123);
        KDuzWriteVertices(duz, mesh);
        WriteNormals(mesh);
        WriteMaterialAssignation(mesh);
        WriteTextureAssignation(mesh);
        KDuzWritePolygonVertexIndex(duz, mesh);
        WritePolygonGroups(mesh);
        WriteGeometryUVInfo(mesh);
        WriteVertexColorInfo(mesh);
        // The first layer's textures travel with the mesh.
        if (MeshHoldsFirstTextureLayer(mesh)) WriteLayerTextureInfo(mesh, 0);
    }
    // A zero in either count skips the grid; for example, UCount 4 with VCount 0 writes nothing
    // here.
    if (mesh->GetUCount() * mesh->GetVCount() != 0) {
        KDuz6WriteIntField(duz, "UExtendedCount", mesh->GetUExtendedCount());
        KDuz6WriteIntField(duz, "UClosed", mesh->GetUClosed() ? 1 : 0);
        KDuz6WriteIntField(duz, "UTopCap", mesh->GetUTopCap() ? 1 : 0);
        KDuz6WriteIntField(duz, "UStep", mesh->GetUStep());
        KDuz6WriteIntField(duz, "UCount", mesh->GetUCount());
        KDuz6WriteIntField(duz, "VExtendedCount", mesh->GetVExtendedCount());
        KDuz6WriteIntField(duz, "VClosed", mesh->GetVClosed() ? 1 : 0);
        KDuz6WriteIntField(duz, "VTopCap", mesh->GetVTopCap() ? 1 : 0);
        KDuz6WriteIntField(duz, "VStep", mesh->GetVStep());
        KDuz6WriteIntField(duz, "VCount", mesh->GetVCount());
    }
    return true;
}

// With either swap flag set, a converter builds a swapped copy, which is written in place of the
// NURB and destroyed afterwards.
bool KDuzWriterDuz::WriteNurbGeometry(KDuzNurb* nurb) {
    KDuzNurb* flipped = nullptr;
    if (nurb->GetSwapUVFlag() || nurb->GetSwapLinksFlag()) {
        KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(GetSdkManager(), "");
        // A creator gives null only when memory ran out.
        if (converter == nullptr) throw std::bad_alloc();
        flipped = converter->SwapNurbUV(nurb, nurb->GetSwapUVFlag(), nurb->GetSwapLinksFlag());
        // The flag is read before Destroy because the converter cannot be queried afterwards. It
        // is also destroyed before any throw, so an out-of-memory failure does not leave it
        // behind.
        const bool outOfMemory = converter->RanOutOfMemory();
        converter->Destroy();
        if (outOfMemory) throw std::bad_alloc();
    }
    // If SwapNurbUV gives null without running out of memory, the original NURB is written
    // unswapped.
    KDuzNurb* source = flipped != nullptr ? flipped : nurb;
    // With no control points nothing is written, but a swapped copy is still destroyed below.
    if (source->GetControlPointsCount() > 0) {
        KDuz& duz = *GetFieldFile();
        duz.FieldWriteNamedString(duz5::kType, duz5::kTypeNurb);
        WriteGeometryCommon(source);
        KDuz6WriteIntField(duz, duz5::kNurbVersion, 100);
        WriteInts(duz, "SurfaceDisplay", {source->GetSurfaceDisplay(), source->GetUStep(), source->GetVStep()});
        WriteInts(duz, "NurbOrder", {source->GetUOrder(), source->GetVOrder()});
        WriteInts(duz, "Dimensions", {source->GetUCount(), source->GetVCount()});
        WriteInts(duz, "Step", {source->GetUStep(), source->GetVStep()});
        duz.FieldWriteBegin(duz5::kForm);
        duz.FieldWriteString(NurbFormName(source->GetNurbUType()));
        duz.FieldWriteString(NurbFormName(source->GetNurbVType()));
        duz.FieldWriteEnd();
        // Four values per point, the fourth always 1.
        WritePoints(duz, source, true);
        // A null vector writes an empty field whatever the count says.
        auto writeArray = [&duz](const char* name, const int* values, int count) {
            duz.FieldWriteBegin(name);
            for (int i = 0; i < count && values != nullptr; ++i) duz.FieldWriteInt(values[i]);
            duz.FieldWriteEnd();
        };
        auto writeKnots = [&duz](const char* name, const double* values, int count) {
            duz.FieldWriteBegin(name);
            for (int i = 0; i < count && values != nullptr; ++i) duz.FieldWriteDouble(values[i]);
            duz.FieldWriteEnd();
        };
        // The stored arrays bound what is written, whatever the counts say.
        writeArray("MultiplicityU", source->GetUMultiplicityVector(), source->GetUCount());
        writeArray("MultiplicityV", source->GetVMultiplicityVector(), source->GetVCount());
        // The smaller of the knot count and the stored array size; for example, a count of 8 with
        // 6 stored values writes 6.
        writeKnots("KnotVectorU", source->GetUKnotVector(),
                   std::min(source->GetUKnotCount(), source->GetUKnotArrayCount()));
        writeKnots("KnotVectorV", source->GetVKnotVector(),
                   std::min(source->GetVKnotCount(), source->GetVKnotArrayCount()));
        // Only the number of layer-0 materials is written.
        KDuz6WriteIntField(duz, duz5::kMaterials, source->GetMaterialCount(0));
    }
    if (flipped != nullptr) flipped->Destroy();
    return true;
}

// With no control points nothing is written and true is still returned. Otherwise the fields
// follow the NURB layout, with spline type names and three values per point.
bool KDuzWriterDuz::WritePatchGeometry(KDuzPatch* patch) {
    if (patch->GetControlPointsCount() <= 0) return true;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteNamedString(duz5::kType, duz5::kTypePatch);
    WriteGeometryCommon(patch);
    KDuz6WriteIntField(duz, duz5::kPatchVersion, 100);
    WriteInts(duz, "SurfaceDisplay", {patch->GetSurfaceDisplay(), patch->GetUStep(), patch->GetVStep()});
    duz.FieldWriteBegin(duz5::kPatchType);
    // WriteSplineTypeName writes nothing for a type outside 0 to 4, so the field can hold fewer
    // than two names.
    WriteSplineTypeName(patch->GetPatchUType());
    WriteSplineTypeName(patch->GetPatchVType());
    duz.FieldWriteEnd();
    WriteInts(duz, "Dimensions", {patch->GetUCount(), patch->GetVCount()});
    WriteInts(duz, "Step", {patch->GetUStep(), patch->GetVStep()});
    WriteInts(duz, "Closed", {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0});
    // Each capped pair is written bottom first, then top, as 0 or 1.
    WriteInts(duz, "UCapped", {patch->GetUCappedBottom() ? 1 : 0, patch->GetUCappedTop() ? 1 : 0});
    WriteInts(duz, "VCapped", {patch->GetVCappedBottom() ? 1 : 0, patch->GetVCappedTop() ? 1 : 0});
    WritePoints(duz, patch, false);
    KDuz6WriteIntField(duz, duz5::kMaterials, patch->GetMaterialCount(0));
    return true;
}

// ---- model properties -----------------------------------------------------------

bool KDuzWriterDuz::WriteModelProperties(KDuzNode* node) {
    // mTarget is used when set; mFile otherwise.
    const IDuzObject* file = mTarget != nullptr ? mTarget : mFile;
    // Files in the version 5 layout carry the node's values in its default
    // channels; only the layered layout has a model "Properties" block.
    if (file == nullptr || file->GetPropertyFormatFlag()) return true;
    // Brings the properties up to date from the pivots and limits before they are written.
    node->UpdatePropertiesFromPivotsAndLimits();
    WritePropertiesBlock(node);
    return true;
}

// Writes one field per savable property, named after the property: first the node's properties,
// then those of its first node attribute.
void KDuzWriterDuz::WritePropertiesBlock(KDuzNode* node) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kProperties);
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 100);
    // Each property read through a peek: the write makes no handles.
    auto writeOne = [&duz](const KDuzProperty& property) {
        if (!property.IsValid() || property.GetFlag(kNotSavedFlag)) return;
        const int kind = property.GetValueKind();
        // Kinds outside the range from Bool to Time are skipped before FieldWriteBegin, so they
        // leave no empty field.
        if (kind < eValueKindBool || kind > eValueKindTime) return;
        duz.FieldWriteBegin(property.GetName());
        switch (kind) {
            case eValueKindBool: {
                bool value = false;
                property.GetValue(&value, eValueKindBool);
                // A bool is written as 0 or 1.
                duz.FieldWriteInt(value ? 1 : 0);
                break;
            }
            case eValueKindInt:
            // Enum values are read with their own kind but written as plain ints.
            case eValueKindEnum: {
                int value = 0;
                property.GetValue(&value, kind);
                duz.FieldWriteInt(value);
                break;
            }
            case eValueKindFloat: {
                float value = 0.0f;
                property.GetValue(&value, eValueKindFloat);
                duz.FieldWriteFloat(value);
                break;
            }
            case eValueKindDouble:
                duz.FieldWriteDouble(property.GetDouble());
                break;
            case eValueKindDouble3: {
                const duzVectorTemplate3<double> value = property.GetDouble3();
                for (int k = 0; k < 3; ++k) duz.FieldWriteDouble(value[k]);
                break;
            }
            case eValueKindDouble4: {
                // Starts at zero, so any component that GetDouble4 leaves unset is written as 0.
                double values[4] = {0, 0, 0, 0};
                property.GetDouble4(values);
                for (double value : values) duz.FieldWriteDouble(value);
                break;
            }
            case eValueKindMatrix: {
                const KgeMatrix value = property.GetMatrix();
                // Sixteen doubles in the order of the matrix data.
                for (int k = 0; k < 16; ++k) duz.FieldWriteDouble(value.Data()[k]);
                break;
            }
            case eValueKindString:
                duz.FieldWriteKString(property.GetString());
                break;
            case eValueKindTime: {
                KTime value;
                property.GetValue(&value, eValueKindTime);
                duz.FieldWriteTime(value);
                break;
            }
            // A kind inside the range that has no case here still gets its field, with no values.
            default:
                break;
        }
        duz.FieldWriteEnd();
    };
    auto writeAll = [&writeOne](KDuzObject* object) {
        // Each property is peeked by index and handed to writeOne.
        for (int i = 0; i < object->GetPropertyCount(); ++i) object->PeekPropertyAt(i, writeOne);
    };
    writeAll(node);
    // Only the first source object of the node attribute class is written; a node without one
    // writes only its own properties.
    if (KDuzObject* attribute = node->GetSrcObject(KDuzNodeAttribute::ClassId(), 0)) writeAll(attribute);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

}  // namespace duzsdk
