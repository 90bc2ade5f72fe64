// The version 5 blocks that carry a mesh's normals, material and texture
// assignment, UVs, polygon groups, vertex colours and texture layers. The
// layout knows only what these blocks express; elements that do not fit are
// left out.
#include <algorithm>
#include <limits>
#include <vector>

#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzValueRun.h"

namespace duzsdk {

namespace {

void WriteIndexArray(KDuz& duz, const char* name, const KTypedArray<int>& values) {
    duz.FieldWriteBegin(name);
    duz.FieldWriteInts(values.Data(), static_cast<size_t>(values.Count()));
    duz.FieldWriteEnd();
}

void WriteUVs(KDuz& duz, const KgeUVVectorArray& uvs) {
    const KgeUVVector* values = uvs.Data();
    KDuzWriteMadeValues<double, 2>(duz, size_t(uvs.Count()), [values](size_t i, double* out) {
        out[0] = values[i].mU;
        out[1] = values[i].mV;
    });
}

// Indices below `limit` as they are, others as 0.
void WriteBoundedIndices(KDuz& duz, const char* name, const KTypedArray<int>& values, int limit) {
    duz.FieldWriteBegin(name);
    const int* data = values.Data();
    KDuzWriteMadeValues<int, 1>(duz, size_t(values.Count()), [data, limit](size_t i, int* out) {
        out[0] = data[i] >= 0 && data[i] < limit ? data[i] : 0;
    });
    duz.FieldWriteEnd();
}

// Where each entry of the layer's diffuse textures stands among the
// geometry's "Texture" records, which hold every layer's textures in layer
// order (WriteGeometryCommon): the texture indices of the records below are
// positions there, as the readers take them. -1 for an empty entry.
// A layer whose textures a node shows from its own list has that list's
// entries in their place (`shownOf`).
template <class ShownOf>
std::vector<int> TextureRecordPlaces(const KDuzGeometry* geometry, const KDuzLayer* layer, const ShownOf& shownOf) {
    std::vector<int> places;
    int position = 0;
    const auto add = [&](const KDuzLayer* at, const KDuzObject* texture) {
        if (at == layer) places.push_back(texture != nullptr ? position : -1);
        if (texture != nullptr) ++position;
    };
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        const KDuzLayer* at = geometry->GetLayer(l);
        const KDuzLayerElementTexture* textures = at != nullptr ? at->GetTextures() : nullptr;
        if (textures == nullptr) continue;
        if (const KDuzNodeLayerObjects::Entries* shown = shownOf(at)) {
            for (int i = 0; i < shown->ListCount(); ++i) add(at, shown->Listed(i));
        } else {
            for (const KDuzTexture* texture : textures->GetDirectArray()) add(at, texture);
        }
        if (at == layer) break;
    }
    return places;
}

// The record of the texture the element's index names. -1, or an entry
// left empty, is a polygon whose texture was destroyed: written as -1,
// which the readers keep as none. Any other index that names none stands
// for the element's first texture, as the layout's index 0 did.
int TextureRecordPlace(const std::vector<int>& places, int index) {
    if (index == -1) return -1;
    if (index >= 0 && static_cast<size_t>(index) < places.size()) return places[static_cast<size_t>(index)];
    return !places.empty() && places[0] >= 0 ? places[0] : 0;
}

// The entry of the element's direct array that entry i (a polygon, or 0
// for one texture for all) shows: its index with index to direct (its
// position in the node's list, when given); with direct reference the
// element lists a texture per entry. -1 for none.
int TextureEntry(const KDuzLayerElementTexture& textures, int i, const KDuzNodeLayerObjects::Entries* shown) {
    if (textures.GetReferenceMode() == KDuzLayerElement::eDirect)
        return i < textures.GetDirectArray().Count() ? i : -1;
    const int index = textures.GetIndexArray().GetAt(i, -1);
    if (shown == nullptr) return index;
    // An index past every entry still stands for the first texture.
    const int position = shown->ListPosition(index);
    return position < 0 && index >= shown->EntryCount() ? std::numeric_limits<int>::max() : position;
}

}  // namespace

void KDuzWriterDuz::WriteNormals(KDuzMesh* mesh) {
    const KDuzLayer* layer = mesh->GetLayer(0);
    const KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    if (normals == nullptr) return;
    KgeMatrix pivot;
    mesh->GetPivot(pivot);
    const KgeTVector euler = pivot.GetEulerXYZ();
    const KgeMatrix rotation = KgeMatrix::FromEulerXYZ(euler[0], euler[1], euler[2]);
    const double* r = rotation.Data();
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kNormals);
    const KgeTVector* values = normals->GetDirectArray().Data();
    KDuzWriteMadeValues<double, 3>(duz, size_t(normals->GetDirectArray().Count()), [values, r](size_t i, double* out) {
        const KgeTVector& n = values[i];
        out[0] = n[0] * r[0] + n[1] * r[4] + n[2] * r[8];
        out[1] = n[0] * r[1] + n[1] * r[5] + n[2] * r[9];
        out[2] = n[0] * r[2] + n[1] * r[6] + n[2] * r[10];
    });
    duz.FieldWriteEnd();
}

void KDuzWriterDuz::WriteMaterialAssignation(KDuzMesh* mesh) {
    KDuz& duz = *GetFieldFile();
    const int mode = mesh->GetMaterialMappingMode();
    int count = 1;
    if (mode == KDuzLayerElement::eByControlPoint) {
        duz.FieldWriteNamedString(duz5::kMaterialAssignation, "ByVertice");
        count = mesh->GetControlPointsCount();
    } else if (mode == KDuzLayerElement::eByPolygon) {
        duz.FieldWriteNamedString(duz5::kMaterialAssignation, "ByPolygon");
        count = mesh->GetPolygonCount();
    } else {
        duz.FieldWriteNamedString(duz5::kMaterialAssignation, "AllSame");
    }
    const KDuzLayer* layer = mesh->GetLayer(0);
    const KDuzLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr;
    // The node's list where it shows one (WriteGeometryCommon wrote it).
    const KDuzNodeLayerObjects::Entries* shown = mShownMaterials;
    const int materialCount = shown != nullptr ? shown->ListCount() : mesh->GetMaterialCount(0);
    const bool indexed = materials != nullptr &&
                         (materials->GetReferenceMode() == KDuzLayerElement::eIndex ||
                          materials->GetReferenceMode() == KDuzLayerElement::eIndexToDirect) &&
                         materials->GetIndexArray().Count() > 0;
    duz.FieldWriteBegin(duz5::kMaterials);
    KDuzValueRun<int> run(duz);
    for (int i = 0; i < count; ++i) {
        if (materials == nullptr || materialCount == 0)
            run.Add(0);
        else if (indexed)
            run.Add(shown != nullptr ? shown->ListPosition(materials->GetIndexArray().GetAt(i, -1))
                                     : materials->GetIndexArray().GetAt(i, 0));
        else
            run.Add(materialCount - 1);
    }
    run.Flush();
    duz.FieldWriteEnd();
}

void KDuzWriterDuz::WriteTextureAssignation(KDuzMesh* mesh) {
    // The mesh's own records hold its first layer's textures; those of a
    // later layer go with that layer (WriteGeometryLayers).
    const KDuzLayer* layer = mesh->GetLayer(0);
    const KDuzLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    if (textures == nullptr) return;
    KDuz& duz = *GetFieldFile();
    if (textures->GetMappingMode() == KDuzLayerElement::eByPolygon) {
        duz.FieldWriteNamedString(duz5::kTextureMode, "ByPolygon");
        const KDuzNodeLayerObjects::Entries* shown = ShownTextures(layer);
        const std::vector<int> places =
            TextureRecordPlaces(mesh, layer, [this](const KDuzLayer* at) { return ShownTextures(at); });
        duz.FieldWriteBegin(duz5::kTextureId);
        KDuzValueRun<int> run(duz);
        for (int i = 0; i < mesh->GetPolygonCount(); ++i)
            run.Add(TextureRecordPlace(places, TextureEntry(*textures, i, shown)));
        run.Flush();
        duz.FieldWriteEnd();
    } else if (textures->GetMappingMode() == KDuzLayerElement::eAllSame) {
        duz.FieldWriteNamedString(duz5::kTextureMode, "ByModel");
    }
}

void KDuzWriterDuz::WriteGeometryUVInfo(KDuzMesh* mesh) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kGeometryUVInfo);
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 240);
    const KDuzLayer* layer = mesh->GetLayer(0);
    const KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
    const int mode = uvs != nullptr ? uvs->GetMappingMode() : KDuzLayerElement::eNone;
    if (uvs == nullptr || (mode != KDuzLayerElement::eByControlPoint && mode != KDuzLayerElement::eByPolygonVertex)) {
        duz.FieldWriteNamedString("MappingInformationType", "NoMappingInformation");
    } else {
        duz.FieldWriteNamedString("MappingInformationType",
                                  mode == KDuzLayerElement::eByControlPoint ? "ByVertice" : "ByPolygon");
        duz.FieldWriteBegin(duz5::kTextureUV);
        WriteUVs(duz, uvs->GetDirectArray());
        duz.FieldWriteEnd();
        if (mode == KDuzLayerElement::eByPolygonVertex && uvs->GetIndexArray().Count() != 0)
            WriteIndexArray(duz, "TextureUVVerticeIndex", uvs->GetIndexArray());
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriterDuz::WritePolygonGroups(KDuzMesh* mesh) {
    const int count = mesh->GetPolygonCount();
    bool differ = false;
    for (int i = 1; i < count && !differ; ++i) differ = mesh->GetPolygonGroup(i) != mesh->GetPolygonGroup(0);
    if (!differ) return;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kPolygonGroup);
    KDuzValueRun<int> run(duz);
    for (int i = 0; i < count; ++i) run.Add(mesh->GetPolygonGroup(i));
    run.Flush();
    duz.FieldWriteEnd();
}

bool KDuzWriterDuz::WriteVertexColorInfo(KDuzMesh* mesh) {
    const KDuzLayer* layer = mesh->GetLayer(0);
    const KDuzLayerElementVertexColor* colors = layer != nullptr ? layer->GetVertexColors() : nullptr;
    if (colors == nullptr) return true;
    const int mode = colors->GetMappingMode();
    if (mode != KDuzLayerElement::eByControlPoint && mode != KDuzLayerElement::eByPolygonVertex) return true;
    const int expected =
        mode == KDuzLayerElement::eByControlPoint ? mesh->GetControlPointsCount() : mesh->GetPolygonVertexCount();
    const int reference = colors->GetReferenceMode();
    const bool accepted = (reference == KDuzLayerElement::eDirect && colors->GetDirectArray().Count() == expected) ||
                          (reference == KDuzLayerElement::eIndexToDirect && colors->GetIndexArray().Count() == expected);
    if (!accepted) return false;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kVertexColorInfo);
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 100);
    duz.FieldWriteNamedString("MappingInformationType",
                              mode == KDuzLayerElement::eByControlPoint ? "ByVertice" : "ByPolygonVertex");
    duz.FieldWriteBegin("Colors");
    KDuzValueRun<double> run(duz);
    for (const KDuzRGBAColor& color : colors->GetDirectArray()) {
        run.Add(color.mRed);
        run.Add(color.mGreen);
        run.Add(color.mBlue);
        run.Add(color.mAlpha);
    }
    run.Flush();
    duz.FieldWriteEnd();
    if (reference == KDuzLayerElement::eIndexToDirect) WriteIndexArray(duz, "ColorIndex", colors->GetIndexArray());
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return true;
}

bool KDuzWriterDuz::WriteLayerTextureInfo(KDuzGeometry* geometry, int n) {
    KDuzLayer* layer = geometry->GetLayerOfType(n, eLayerElementDiffuseTextures);
    const KDuzLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    if (textures == nullptr) return false;
    auto* mesh = dynamic_cast<KDuzMesh*>(geometry);
    const int mapping = textures->GetMappingMode();
    const bool direct = textures->GetReferenceMode() == KDuzLayerElement::eDirect;
    const bool mappingFits = (mapping == KDuzLayerElement::eNone && !direct) || mapping == KDuzLayerElement::eAllSame ||
                             (mapping == KDuzLayerElement::eByPolygon && mesh != nullptr);
    if (!mappingFits || (!direct && textures->GetReferenceMode() != KDuzLayerElement::eIndexToDirect)) return false;
    // Direct reference lists a texture per polygon, or the one for all
    // first: written as the indices of those entries.
    const int directCount = textures->GetDirectArray().Count();
    const int indexCount = !direct                                  ? textures->GetIndexArray().Count()
                           : mapping == KDuzLayerElement::eByPolygon ? directCount
                                                                     : std::min(directCount, 1);
    // One texture for all: the first index names it, as a read of any form
    // takes it; whatever follows says nothing more.
    const int written = mapping == KDuzLayerElement::eAllSame && indexCount > 1 ? 1 : indexCount;
    if (mapping == KDuzLayerElement::eByPolygon && indexCount != mesh->GetPolygonCount()) return false;

    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kLayerTextureInfo);
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "TextureBlendMode", textures->GetBlendMode());
    KDuz6WriteIntField(duz, duz5::kTextureMode, mapping == KDuzLayerElement::eNone       ? 0
                                           : mapping == KDuzLayerElement::eByPolygon ? 6
                                                                                     : 2);
    KDuz6WriteIntField(duz, "TextureIdCount", written);
    const KDuzNodeLayerObjects::Entries* shown = ShownTextures(layer);
    const std::vector<int> places =
        TextureRecordPlaces(geometry, layer, [this](const KDuzLayer* at) { return ShownTextures(at); });
    duz.FieldWriteBegin("TextureId");
    KDuzValueRun<int> ids(duz);
    for (int i = 0; i < written; ++i) ids.Add(TextureRecordPlace(places, TextureEntry(*textures, i, shown)));
    ids.Flush();
    duz.FieldWriteEnd();

    if (KDuzLayerElementUV* uvs = layer->GetUVs()) {
        // The layout holds UVs by control point or by polygon vertex only;
        // anything else is dropped from the element (the scene keeps the change).
        int uvMapping = uvs->GetMappingMode();
        const int reference = uvs->GetReferenceMode();
        if (uvMapping > KDuzLayerElement::eByPolygonVertex) uvMapping = KDuzLayerElement::eNone;
        if (reference != KDuzLayerElement::eDirect && reference != KDuzLayerElement::eIndexToDirect)
            uvMapping = KDuzLayerElement::eNone;
        const int inUse = reference == KDuzLayerElement::eDirect ? uvs->GetDirectArray().Count()
                                                                  : uvs->GetIndexArray().Count();
        if (uvMapping == KDuzLayerElement::eByControlPoint && inUse != geometry->GetControlPointsCount())
            uvMapping = KDuzLayerElement::eNone;
        if (uvMapping == KDuzLayerElement::eByPolygonVertex &&
            (mesh == nullptr || inUse != mesh->GetPolygonVertexCount()))
            uvMapping = KDuzLayerElement::eNone;
        uvs->SetMappingMode(static_cast<KDuzLayerElement::EMappingMode>(uvMapping));
        const bool direct = reference == KDuzLayerElement::eDirect;
        const int uvMode = uvMapping == KDuzLayerElement::eNone ? 0
                           : uvMapping == KDuzLayerElement::eByControlPoint ? (direct ? 3 : 4)
                                                                            : (direct ? 7 : 8);
        KDuz6WriteIntField(duz, "UVMode", uvMode);
        if (uvMapping != KDuzLayerElement::eNone) {
            KDuz6WriteIntField(duz, "UVCount", uvs->GetDirectArray().Count());
            duz.FieldWriteBegin("UV");
            WriteUVs(duz, uvs->GetDirectArray());
            duz.FieldWriteEnd();
            if (!direct) {
                KDuz6WriteIntField(duz, "UVIdCount", uvs->GetIndexArray().Count());
                WriteBoundedIndices(duz, "UVId", uvs->GetIndexArray(), uvs->GetDirectArray().Count());
            }
        }
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return true;
}

void KDuzWriterDuz::WriteSplineTypeName(int type) {
    static const char* const kNames[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
    if (type >= 0 && type <= 4) GetFieldFile()->FieldWriteString(kNames[type]);
}

}  // namespace duzsdk
