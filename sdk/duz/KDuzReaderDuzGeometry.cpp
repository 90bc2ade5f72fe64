// Geometry, material and texture bodies of version 5 files. The layered
// layout shares the version 6 records; the old layout keeps its per-mesh
// records ("Normals", "Materials", "TextureUV", ...) and its materials and
// textures inline in the model.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "sdk/base/KgeMath.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// A "TextureId" the block does not hold, told from any the file may give.
constexpr int kDuz5NoTextureId = INT_MIN;

// All values of the current field as ints; a count of zero or below gives an empty vector and
// reads nothing.
std::vector<int> ReadInts(KDuz& duz) {
    const int count = duz.FieldReadGetValueCount();
    std::vector<int> values(static_cast<size_t>(count > 0 ? count : 0));
    if (!values.empty()) duz.FieldReadInts(values.data(), count);
    return values;
}

// All values of the current field as doubles; a count of zero or below gives an empty vector.
std::vector<double> ReadDoubles(KDuz& duz) {
    const int count = duz.FieldReadGetValueCount();
    std::vector<double> values(static_cast<size_t>(count > 0 ? count : 0));
    if (!values.empty()) duz.FieldReadDoubles(values.data(), count);
    return values;
}

// The next value of the current field as text, or an empty string when no value remains.
const char* NextText(KDuz& duz) { return duz.FieldReadGetRemainingValueCount() > 0 ? duz.FieldReadString() : ""; }

// Takes the first three doubles at v; the caller must provide three.
duzVectorTemplate3<double> Vec3(const double* v) { return duzVectorTemplate3<double>(v[0], v[1], v[2]); }

}  // namespace

// Reads a mesh body of a version 5 file in one of two layouts. The old layout is read in a fixed
// order. Vertices, polygons, normals, groups, colours and the inline materials and textures come
// first. Then come the assignation, material indices, texture ids, grid values and UV block, then
// the first texture layer's info and index fixes. Later steps depend on what earlier ones set:
// mInlineTextures, layer 0 and its elements.
bool KDuzReaderDuz::ReadMesh(KDuzMesh* mesh) {
    KDuz* duz = GetFieldFile();
    if (mesh == nullptr || duz == nullptr) return false;
    // Kept for the texture-array step near the end; the layered path does not use it.
    const int geometryVersion = duz->FieldReadIntOrDefault(duz6::kGeometryVersion, 0);
    (void)geometryVersion;
    if (!OldLayout()) {
        // The layered layout is the version 6 mesh body inside the model.
        KDuz6ReadMesh(MakeRecordContext(), mesh);
        // The layered path reports success whatever the version 6 reader found.
        return true;
    }
    KDuz6ReadVertices(*duz, mesh, &mBudget);
    KDuz6ReadPolygonVertexIndex(*duz, mesh, &mBudget);
    if (duz->FieldReadBegin(duz5::kNormals)) {
        const std::vector<double> values = ReadDoubles(*duz);
        duz->FieldReadEnd();
        // Only whole triples make normals: 10 doubles give 3 normals, and the last value is
        // dropped.
        const int count = static_cast<int>(values.size() / 3);
        const bool made = count > 0 && mesh->InitNormals(count);
        // A failed allocation within kMaxControlPoints is treated as out of memory and thrown;
        // above that limit the normals are skipped without an error.
        if (!made && count > 0 && count <= KDuzGeometryBase::kMaxControlPoints) throw std::bad_alloc();
        if (made) {
            KgeTVector* normals = mesh->GetNormals();
            for (int i = 0; i < count && normals != nullptr; ++i)
                normals[i] = KgeTVector(values[3 * i], values[3 * i + 1], values[3 * i + 2], 1.0);
        }
    }
    ReadPolygonGroups(mesh);
    ReadVertexColors(mesh);
    // Must run before the "TextureMode" read below, whose reading depends on whether
    // mInlineTextures is empty.
    ReadInlineMaterialsAndTextures(mesh);

    const KString assignation(duz->FieldReadStringOrDefault(duz5::kMaterialAssignation, ""));
    // An assignation not listed here leaves the material indices as they were.
    if (assignation == KString("ByVertice")) mesh->InitMaterialIndices(1);
    else if (assignation == KString("ByPolygon")) mesh->InitMaterialIndices(3);
    else if (assignation == KString("AllSame")) mesh->InitMaterialIndices(5);
    // Without inline textures, "TextureMode" is not read here.
    if (!mInlineTextures.empty()) {
        const KString mode(duz->FieldReadStringOrDefault(duz5::kTextureMode, ""));
        if (mode == KString("ByPolygon")) mesh->InitTextureIndices(3);
        else if (mode == KString("ByModel")) mesh->InitTextureIndices(5);
    }
    if (duz->FieldReadBegin(duz5::kMaterials)) {
        const std::vector<int> values = ReadInts(*duz);
        duz->FieldReadEnd();
        // Material indices go to layer 0, created when the mesh has none.
        if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
        KDuzLayer* layer = mesh->GetLayer(0);
        KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
        if (layer != nullptr && element == nullptr) {
            element = KDuzCreateLayerElementMaterial(mManager, "");
            layer->SetMaterials(element);
        }
        // An element with direct reference keeps no index array, so the values are dropped.
        if (element != nullptr && element->GetReferenceMode() != KDuzLayerElement::eDirect) {
            // -1 is a face without a material, as the writers write it;
            // any other index that names no material of the mesh is stored
            // as 0.
            const int materials = mesh->GetMaterialCount();
            KTypedArray<int>& indices = element->GetIndexArray();
            indices.SetCount(0);
            // With 2 materials the values {-1, 1, 5, -3} are stored as {-1, 1, 0, 0}.
            for (int value : values) indices.Add(value == -1 || (value >= 0 && value < materials) ? value : 0);
        }
    }
    // Runs after the inline textures are read, since the index bound can come from their count.
    ReadMeshTextureId(mesh);
    static const char* const kGridInts[] = {"UExtendedCount", "VExtendedCount", "UStep", "VStep", "UCount", "VCount"};
    void (KDuzMesh::*const kGridSetters[])(int) = {&KDuzMesh::SetUExtendedCount, &KDuzMesh::SetVExtendedCount,
                                                   &KDuzMesh::SetUStep,          &KDuzMesh::SetVStep,
                                                   &KDuzMesh::SetUCount,         &KDuzMesh::SetVCount};
    // Only fields present are applied, so a missing one leaves the mesh's current value.
    for (int i = 0; i < 6; ++i)
        if (duz->FieldGetInstanceCount(kGridInts[i]) > 0) (mesh->*kGridSetters[i])(duz->FieldReadIntOrDefault(kGridInts[i], 0));
    static const char* const kGridFlags[] = {"UClosed", "VClosed", "UTopCap", "VTopCap"};
    void (KDuzMesh::*const kFlagSetters[])(bool) = {&KDuzMesh::SetUClosed, &KDuzMesh::SetVClosed, &KDuzMesh::SetUTopCap,
                                                    &KDuzMesh::SetVTopCap};
    for (int i = 0; i < 4; ++i)
        if (duz->FieldGetInstanceCount(kGridFlags[i]) > 0)
            (mesh->*kFlagSetters[i])(duz->FieldReadIntOrDefault(kGridFlags[i], 0) == 1);
    if (duz->FieldReadBegin(duz5::kGeometryUVInfo)) {
        if (duz->FieldReadBlockBegin()) {
            const KString mapping(duz->FieldReadStringOrDefault("MappingInformationType", ""));
            // Mode 2 is kept when neither field below gives another.
            int mode = 2;
            if (!mapping.IsEmpty()) {
                // A mapping name other than the two listed gives 5, which reads UVs only when the
                // mesh has inline textures.
                mode = mapping == KString("ByVertice") ? 1 : mapping == KString("ByPolygon") ? 2 : 5;
            } else {
                // Older blocks without "MappingInformationType" give the mode through "UVType",
                // and failing that through "TextureType".
                const int uvType = duz->FieldReadIntOrDefault(duz5::kUVType, 0);
                if (uvType == 1) mode = 2;
                else if (uvType == 2) mode = 3;
                else mode = KString(duz->FieldReadStringOrDefault(duz5::kTextureType, "")) == KString("ByFace") ? 3 : 2;
            }
            // "TextureUV" is preferred; "TexturePUV" is read only when it is absent.
            const char* uvField = duz->FieldGetInstanceCount(duz5::kTextureUV) > 0 ? duz5::kTextureUV : duz5::kTexturePUV;
            // Every mesh writes the block: one without a texture has UVs of
            // its own only where the block gives them by vertex or polygon.
            const bool read = !mInlineTextures.empty() || (mode != 5 && duz->FieldGetInstanceCount(uvField) > 0);
            if (read) mesh->InitTextureUVIndices(mode);
            if (read && duz->FieldReadBegin(uvField)) {
                const std::vector<double> values = ReadDoubles(*duz);
                duz->FieldReadEnd();
                const int pairs = static_cast<int>(values.size() / 2);
                // In mode 2 every pair is kept. Otherwise the count is capped at the control
                // points: 10 pairs and 8 control points give 8 UVs.
                const int count = mesh->GetTextureUVMappingMode() == 2 ? pairs
                                                                        : std::min(pairs, mesh->GetControlPointsCount());
                if (mesh->InitTextureUV(count)) {
                    KgeUVVector* uvs = mesh->GetTextureUV();
                    for (int i = 0; i < count && uvs != nullptr; ++i) uvs[i] = KgeUVVector(values[2 * i], values[2 * i + 1]);
                }
            }
            KDuzLayer* layer = mesh->GetLayer(0);
            KDuzLayerElementUV* uv = read && layer != nullptr ? layer->GetUVs() : nullptr;
            // Only an index-to-direct UV element gets indices.
            if (uv != nullptr && uv->GetReferenceMode() == KDuzLayerElement::eIndexToDirect) {
                // "TextureVertexIndex" is preferred; the other name is read only when it is
                // absent.
                const char* indexField = duz->FieldGetInstanceCount(duz5::kTextureVertexIndex) > 0
                                             ? duz5::kTextureVertexIndex
                                             : duz5::kTextureUVVerticeIndex;
                KTypedArray<int>& indices = uv->GetIndexArray();
                const int uvCount = mesh->GetTextureUVCount();
                indices.SetCount(0);
                if (duz->FieldReadBegin(indexField)) {
                    // An index that names no UV is stored as 0.
                    for (int value : ReadInts(*duz)) indices.Add(value >= 0 && value < uvCount ? value : 0);
                    duz->FieldReadEnd();
                } else {
                    // Without an index field, each UV is indexed by its own position: 0, 1, ...,
                    // uvCount - 1.
                    for (int i = 0; i < uvCount; ++i) indices.Add(i);
                }
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    ReadFirstTextureLayerInfo(mesh);
    // Only files of geometry version kLastShortTextureGeometryVersion and below have their direct
    // arrays extended.
    if (geometryVersion <= duz5::kLastShortTextureGeometryVersion) ExtendTextureDirectArrays(mesh);
    // What the first layer's indices still do not find is its first texture.
    KDuzLayer* first = mesh->GetLayer(0);
    if (KDuzLayerElementTexture* textures = first != nullptr ? first->GetTextures() : nullptr) {
        const int listed = textures->GetDirectArray().Count();
        // With 2 textures listed, an index of 3 becomes 0; a -1 is below the count and stays.
        for (int& index : textures->GetIndexArray())
            if (index >= listed) index = 0;
    }
    return true;
}

// Group numbers are taken only when there is one per polygon. They are then written to layer 0's
// polygon-group element and to each polygon. In every other case each polygon's group is set to 0
// and no element is made.
void KDuzReaderDuz::ReadPolygonGroups(KDuzMesh* mesh) {
    KDuz* duz = GetFieldFile();
    KTypedArray<KDuzMeshPolygon>& polygons = mesh->GetPolygonArray();
    std::vector<int> values;
    if (duz->FieldReadBegin(duz5::kPolygonGroup)) {
        values = ReadInts(*duz);
        duz->FieldReadEnd();
    }
    if (!values.empty() && static_cast<int>(values.size()) == polygons.Count()) {
        if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
        KDuzLayer* layer = mesh->GetLayer(0);
        KDuzLayerElementPolygonGroup* element = layer != nullptr ? layer->GetPolygonGroups() : nullptr;
        // SetPolygonGroups returns the element the layer now holds, and that is the one filled.
        if (layer != nullptr && element == nullptr) element = layer->SetPolygonGroups(KDuzCreateLayerElementPolygonGroup(mManager, ""));
        if (element != nullptr) {
            element->SetMappingMode(KDuzLayerElement::eByPolygon);
            element->SetReferenceMode(KDuzLayerElement::eIndex);
            KTypedArray<int>& indices = element->GetIndexArray();
            indices.SetCount(0);
            for (int value : values) indices.Add(value);
        }
        // The polygons keep the same values as the element, in polygon order.
        for (int i = 0; i < polygons.Count(); ++i) polygons.Data()[i].mGroup = values[static_cast<size_t>(i)];
        return;
    }
    for (int i = 0; i < polygons.Count(); ++i) polygons.Data()[i].mGroup = 0;
}

// Returns true when there is no "VertexColorInfo" field, and false when the block's data does not
// fit the mesh. In both cases the block is closed.
bool KDuzReaderDuz::ReadVertexColors(KDuzMesh* mesh) {
    KDuz* duz = GetFieldFile();
    if (!duz->FieldReadBegin(duz5::kVertexColorInfo)) return true;
    bool result = true;
    if (duz->FieldReadBlockBegin()) {
        if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
        KDuzLayer* layer = mesh->GetLayer(0);
        KDuzLayerElementVertexColor* element = layer != nullptr ? layer->GetVertexColors() : nullptr;
        if (layer != nullptr && element == nullptr) element = layer->SetVertexColors(KDuzCreateLayerElementVertexColor(mManager, ""));
        duz->FieldReadIntOrDefault(duz6::kVersion, 0);
        const KString mapping(duz->FieldReadStringOrDefault("MappingInformationType", ""));
        std::vector<double> colors;
        std::vector<int> indices;
        // Checked before the fields are read: an index field that is present decides how the size
        // is checked, even if it holds no values.
        const bool indexed = duz->FieldGetInstanceCount("ColorIndex") > 0;
        if (duz->FieldReadBegin("Colors")) {
            colors = ReadDoubles(*duz);
            duz->FieldReadEnd();
        }
        if (duz->FieldReadBegin("ColorIndex")) {
            indices = ReadInts(*duz);
            duz->FieldReadEnd();
        }
        // Colours are RGBA quadruples: 10 doubles give 2 colours and the last 2 values are
        // dropped.
        const size_t colorCount = colors.size() / 4;
        const bool byVertex = mapping == KString("ByVertice");
        const bool byCorner = mapping == KString("ByPolygonVertex");
        const size_t needed = byVertex   ? static_cast<size_t>(mesh->GetControlPointsCount())
                              : byCorner ? static_cast<size_t>(mesh->GetPolygonVertexArray().Count())
                                         : 0;
        // A mapping other than by vertex or by corner is not valid. Example: 8 control points by
        // vertex with no index field and 32 doubles give 8 colours, which is valid.
        bool valid = (byVertex || byCorner) && (indexed ? indices.size() : colorCount) == needed;
        // An index must name one of the colours read.
        for (int index : indices) valid = valid && index >= 0 && static_cast<size_t>(index) < colorCount;
        // Both arrays are emptied before the check is applied, so invalid data leaves the element
        // with no colours.
        if (element != nullptr) {
            element->GetDirectArray().SetCount(0);
            element->GetIndexArray().SetCount(0);
            if (valid) {
                element->SetMappingMode(byVertex ? KDuzLayerElement::eByControlPoint : KDuzLayerElement::eByPolygonVertex);
                element->SetReferenceMode(indexed ? KDuzLayerElement::eIndexToDirect : KDuzLayerElement::eDirect);
                for (size_t i = 0; i < colorCount; ++i)
                    element->GetDirectArray().Add(
                        KDuzRGBAColor(colors[4 * i], colors[4 * i + 1], colors[4 * i + 2], colors[4 * i + 3]));
                for (int index : indices) element->GetIndexArray().Add(index);
            }
        }
        result = valid;
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
    return result;
}

// Fills layer 0's texture indices, creating the layer when there is none. With a "TextureId" field
// its values are appended to the index array. Without one, an existing element that lists textures
// gets an index to its last texture.
void KDuzReaderDuz::ReadMeshTextureId(KDuzMesh* mesh) {
    KDuz* duz = GetFieldFile();
    if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
    KDuzLayer* layer = mesh->GetLayer(0);
    if (layer == nullptr) return;
    KDuzLayerElementTexture* element = layer->GetTextures();
    if (duz->FieldReadBegin(duz5::kTextureId)) {
        const std::vector<int> values = ReadInts(*duz);
        duz->FieldReadEnd();
        // The element is created only when there are ids to store.
        if (element == nullptr) element = layer->SetTextures(KDuzCreateLayerElementTexture(mManager, ""));
        if (element == nullptr) return;
        // An index that names no texture is stored as 0; -1 is a polygon
        // without one (its texture destroyed). A mesh with more texture
        // layers lists no textures in its first one yet: its indices name
        // inline textures, which ExtendTextureDirectArrays lists.
        const int listed = element->GetDirectArray().Count();
        const int textures = listed > 0 ? listed : static_cast<int>(mInlineTextures.size());
        // With 3 inline textures and none listed, the ids {2, -1, 4} become {2, -1, 0}.
        for (int value : values) element->GetIndexArray().Add(value == -1 || (value >= 0 && value < textures) ? value : 0);
    } else if (element != nullptr) {
        const int textures = element->GetDirectArray().Count();
        // With 3 textures listed, index 2, the last one, is added.
        if (textures >= 1) element->GetIndexArray().Add(textures - 1);
    }
}

// Files of geometry version 123 and below index their inline textures
// straight from the texture records: the direct arrays are filled up to the
// highest index, each entry the inline texture at its position. Indices
// past the inline list name nothing and are left out.
void KDuzReaderDuz::ExtendTextureDirectArrays(KDuzMesh* mesh) {
    // Runs only when there are inline textures and at least two layers. Only index-to-direct
    // elements are extended.
    if (mInlineTextures.empty() || mesh->GetLayerCount() < 2) return;
    const int inline_ = static_cast<int>(mInlineTextures.size());
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        KDuzLayer* layer = mesh->GetLayer(l);
        KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
        if (element == nullptr || element->GetReferenceMode() != KDuzLayerElement::eIndexToDirect) continue;
        auto& direct = element->GetDirectArray();
        const KTypedArray<int>& indices = element->GetIndexArray();
        for (int i = 0; i < indices.Count(); ++i) {
            const int index = indices.Data()[i];
            // Negative indices, and indices past the inline list, add nothing.
            if (index < 0 || index >= inline_) continue;
            while (direct.Count() <= index) direct.Add(mInlineTextures[static_cast<size_t>(direct.Count())]);
        }
    }
}

// Inline "Material" fields are read only with the "MATERIAL" option, and "Texture" fields only
// with "TEXTURE". Links and shapes follow. Then each "GeometryLayer" with texture info is placed
// on a layer and read by ReadLayerTextureMode.
void KDuzReaderDuz::ReadInlineMaterialsAndTextures(KDuzGeometry* geometry) {
    KDuz* duz = GetFieldFile();
    if (geometry == nullptr || duz == nullptr) return;
    if (OptionIsSet("MATERIAL")) {
        while (duz->FieldReadBegin(duz5::kMaterial)) {
            KDuzSurfacePhong* material = Made(KDuzSurfacePhong::Create(mManager, ""));
            // A material is destroyed when it cannot be read or the geometry refuses it
            // (AddMaterial below 0).
            if (material != nullptr && !(ReadOldMaterial(material) && geometry->AddMaterial(material) >= 0))
                material->Destroy();
            duz->FieldReadEnd();
        }
    }
    if (OptionIsSet("TEXTURE")) {
        while (duz->FieldReadBegin(duz5::kTexture)) {
            KDuzTexture* texture = Made(KDuzTexture::Create(mManager, ""));
            if (texture != nullptr) {
                // Kept in file order: texture ids and indices name inline textures by their
                // position in this list.
                if (ReadOldTexture(texture)) mInlineTextures.push_back(texture);
                else texture->Destroy();
            }
            duz->FieldReadEnd();
        }
    }
    ReadOldLinks(geometry);
    KDuz6ReadShapes(MakeRecordContext(), geometry);
    // Each "GeometryLayer" with texture information is a texture layer
    // after the one before: a mesh keeps layer 0's in its own records, so
    // its "GeometryLayer"s go to layers 1, 2, ...; another geometry's to
    // layers 0, 1, .... "LayerIndex" counts from there (a running count in
    // files where texture layers follow one another) and places a layer
    // further on, past layers without textures; an index that does not lie
    // past the layer before, or too far past the last layer, is read as
    // the running count. Without any, every inline texture of a mesh goes
    // to layer 0.
    const bool mesh = dynamic_cast<KDuzMesh*>(geometry) != nullptr;
    int textureLayers = 0;
    int previous = mesh ? 0 : -1;
    while (duz->FieldReadBegin(duz5::kGeometryLayer)) {
        if (duz->FieldReadBlockBegin()) {
            const long long given =
                static_cast<long long>(duz->FieldReadIntOrDefault("LayerIndex", -1)) + (mesh ? 1 : 0);
            if (duz->FieldReadBegin(duz5::kLayerTextureInfo)) {
                ++textureLayers;
                const bool placed =
                    given > previous && given - geometry->GetLayerCount() < KDuzLayerContainer::kMaxLayersAddedAtOnce;
                const int index = placed ? static_cast<int>(given) : previous + 1;
                previous = index;
                // A failed CreateLayer stops the loop; the check below then skips a layer that was
                // not made.
                while (geometry->GetLayerCount() <= index)
                    if (geometry->CreateLayer() < 0) break;
                if (index < geometry->GetLayerCount() && duz->FieldReadBlockBegin()) {
                    ReadLayerTextureMode(geometry, index);
                    duz->FieldReadBlockEnd();
                }
                duz->FieldReadEnd();
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    if (textureLayers == 0 && mesh && !mInlineTextures.empty()) {
        // The file's "TextureMode" and "TextureId", read after this, map
        // them, or leave them unmapped: not the whole-geometry mapping that
        // AddTexture gives an element without one.
        const KDuzLayer* first = geometry->GetLayer(0);
        const KDuzLayerElementTexture* before = first != nullptr ? first->GetTextures() : nullptr;
        // These are recorded before AddTexture changes the element, so its mapping, reference and
        // empty indices can be restored.
        const bool unmapped = before == nullptr || before->GetMappingMode() == KDuzLayerElement::eNone;
        const bool unindexed = before == nullptr || before->GetIndexArray().Count() == 0;
        const int reference = before != nullptr ? before->GetReferenceMode() : KDuzLayerElement::eIndexToDirect;
        // Every inline texture goes to layer 0, in file order.
        for (KDuzTexture* texture : mInlineTextures) geometry->AddTexture(texture);
        first = geometry->GetLayer(0);
        KDuzLayerElementTexture* textures = first != nullptr ? first->GetTextures() : nullptr;
        if (textures != nullptr && unmapped) {
            textures->SetMappingMode(KDuzLayerElement::eNone);
            textures->SetReferenceMode(static_cast<KDuzLayerElement::EReferenceMode>(reference));
            // Clears any index AddTexture added, so "TextureId" alone decides the indices.
            if (unindexed) textures->GetIndexArray().Empty();
        }
    }
}

// A mesh keeps the blend mode of its first texture layer, and which texture
// it shows on every polygon, in a "LayerTextureInfo" of its own, outside
// any "GeometryLayer"; read once the layer has its texture element.
void KDuzReaderDuz::ReadFirstTextureLayerInfo(KDuzMesh* mesh) {
    KDuz* duz = GetFieldFile();
    KDuzLayer* first = mesh->GetLayer(0);
    KDuzLayerElementTexture* textures = first != nullptr ? first->GetTextures() : nullptr;
    // Without a texture element on layer 0 the field is left unread.
    if (textures == nullptr || !duz->FieldReadBegin(duz5::kLayerTextureInfo)) return;
    if (duz->FieldReadBlockBegin()) {
        // A missing "TextureBlendMode" keeps the element's current blend mode.
        textures->SetBlendMode(duz->FieldReadIntOrDefault("TextureBlendMode", textures->GetBlendMode()));
        // One texture for all ("ByModel"): its "TextureId" names the
        // texture's record, which the layer lists already or, with no
        // texture listed yet, lists at that place (ExtendTextureDirectArrays);
        // -1 names none (the texture destroyed).
        const int t = duz->FieldReadIntOrDefault(duz5::kTextureId, kDuz5NoTextureId);
        const bool allSame = textures->GetMappingMode() == KDuzLayerElement::eAllSame &&
                             duz->FieldReadIntOrDefault(duz5::kTextureMode, 0) == 2;
        KTypedArray<int>& indices = textures->GetIndexArray();
        if (allSame && t >= 0 && t < static_cast<int>(mInlineTextures.size())) {
            auto& direct = textures->GetDirectArray();
            const int listed = direct.Find(mInlineTextures[static_cast<size_t>(t)]);
            // Example with t = 1: if the layer lists that texture at position 0, the index is 0.
            // If nothing is listed yet, the index is 1. If other textures are listed but not this
            // one, the index is left unchanged.
            if ((listed >= 0 || direct.Count() == 0) && (indices.Count() > 0 || indices.Add(0) >= 0))
                indices.Data()[0] = listed >= 0 ? listed : t;
        } else if (allSame && t == -1 && indices.Count() > 0) {
            // A -1 overwrites only an index that exists; none is added for it.
            indices.Data()[0] = -1;
        }
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
}

// Reads one "LayerTextureInfo" block into the texture element of layer `layerIndex`, and a UV
// element when "UVMode" asks for one. The result is false when the mode or an id cannot be used,
// yet whatever could be read is still stored.
bool KDuzReaderDuz::ReadLayerTextureMode(KDuzGeometry* geometry, int layerIndex) {
    KDuz* duz = GetFieldFile();
    KDuzLayer* layer = geometry != nullptr ? geometry->GetLayer(layerIndex) : nullptr;
    if (layer == nullptr) return false;
    KDuzLayerElementTexture* element = layer->GetTextures();
    if (element == nullptr) element = layer->SetTextures(KDuzCreateLayerElementTexture(mManager, ""));
    if (element == nullptr) return false;
    auto* mesh = dynamic_cast<KDuzMesh*>(geometry);
    bool ok = true;
    int mapping = KDuzLayerElement::eNone;
    // TextureMode 0 maps nothing, 2 maps eAllSame, and 6 maps by polygon on a mesh only; any other
    // value gives no mapping and false.
    switch (duz->FieldReadIntOrDefault(duz5::kTextureMode, 0)) {
        case 0: break;
        case 2: mapping = KDuzLayerElement::eAllSame; break;
        case 6:
            if (mesh != nullptr) mapping = KDuzLayerElement::eByPolygon;
            else ok = false;
            break;
        default: ok = false; break;
    }
    element->SetMappingMode(static_cast<KDuzLayerElement::EMappingMode>(mapping));
    element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    element->SetBlendMode(duz->FieldReadIntOrDefault("TextureBlendMode", 2));
    auto& direct = element->GetDirectArray();
    KTypedArray<int>& indices = element->GetIndexArray();
    const int inlineCount = static_cast<int>(mInlineTextures.size());
    if (mapping == KDuzLayerElement::eByPolygon) {
        // `mesh` is not null here: eByPolygon is chosen only when it is.
        const int polygons = mesh->GetPolygonCount();
        if (polygons > 0 && duz->FieldReadBegin(duz5::kTextureId)) {
            const std::vector<int> values = ReadInts(*duz);
            duz->FieldReadEnd();
            // Maps an inline texture's position to its place in the direct array, so each texture
            // is added once. The ids {2, 2, 0} give direct [texture 2, texture 0] and indices {0,
            // 0, 1}.
            std::map<int, int> positions;
            // Ids beyond the polygon count are ignored; fewer ids leave later polygons without an
            // index.
            for (int i = 0; i < polygons && i < static_cast<int>(values.size()); ++i) {
                const int t = values[static_cast<size_t>(i)];
                // A polygon without a texture (its texture destroyed).
                if (t == -1) {
                    indices.Add(-1);
                    continue;
                }
                // A texture index that names no inline texture is stored as 0.
                if (t < 0 || t >= inlineCount) {
                    indices.Add(0);
                    ok = false;
                    continue;
                }
                auto found = positions.find(t);
                if (found == positions.end()) {
                    direct.Add(mInlineTextures[static_cast<size_t>(t)]);
                    found = positions.emplace(t, direct.Count() - 1).first;
                }
                indices.Add(found->second);
            }
        }
    } else {
        // Without a "TextureId" the first inline texture is used; an id outside the list adds no
        // texture and no index.
        const int t = duz->FieldReadIntOrDefault(duz5::kTextureId, 0);
        if (t >= 0 && t < inlineCount) {
            direct.Add(mInlineTextures[static_cast<size_t>(t)]);
            indices.Add(direct.Count() - 1);
        }
    }
    const int uvMode = duz->FieldReadIntOrDefault("UVMode", 0);
    // UVMode 0 creates no UV element.
    if (uvMode == 0) return ok;
    KDuzLayerElementUV* uv = layer->SetUVsOfType(KDuzCreateLayerElementUV(mManager, ""), 3);
    if (uv == nullptr) return false;
    int uvMapping = KDuzLayerElement::eNone;
    int uvReference = KDuzLayerElement::eDirect;
    // UVMode 3 and 4 map by control point, and 7 and 8 by polygon vertex on a mesh only; the even
    // value of each pair is indexed. Any other value leaves the element unmapped and the result
    // false.
    if (uvMode == 3 || uvMode == 4) {
        uvMapping = KDuzLayerElement::eByControlPoint;
        uvReference = uvMode == 4 ? KDuzLayerElement::eIndexToDirect : KDuzLayerElement::eDirect;
    } else if ((uvMode == 7 || uvMode == 8) && mesh != nullptr) {
        uvMapping = KDuzLayerElement::eByPolygonVertex;
        uvReference = uvMode == 8 ? KDuzLayerElement::eIndexToDirect : KDuzLayerElement::eDirect;
    } else {
        ok = false;
    }
    uv->SetMappingMode(static_cast<KDuzLayerElement::EMappingMode>(uvMapping));
    uv->SetReferenceMode(static_cast<KDuzLayerElement::EReferenceMode>(uvReference));
    if (uvMapping == KDuzLayerElement::eNone) return ok;
    const int uvCount = duz->FieldReadIntOrDefault("UVCount", 0);
    if (uvCount > 0 && duz->FieldReadBegin("UV")) {
        const std::vector<double> values = ReadDoubles(*duz);
        duz->FieldReadEnd();
        // At most "UVCount" pairs, and no more than the doubles hold.
        const size_t pairs = std::min(static_cast<size_t>(uvCount), values.size() / 2);
        for (size_t i = 0; i < pairs; ++i) uv->GetDirectArray().Add(KgeUVVector(values[2 * i], values[2 * i + 1]));
    }
    if (uvReference != KDuzLayerElement::eIndexToDirect) return ok;
    // One index per control point or per polygon vertex; extra values are ignored.
    const int corners = uvMapping == KDuzLayerElement::eByControlPoint ? geometry->GetControlPointsCount()
                                                                        : mesh->GetPolygonVertexArray().Count();
    if (corners > 0 && duz->FieldReadBegin("UVId")) {
        const std::vector<int> values = ReadInts(*duz);
        duz->FieldReadEnd();
        const int available = uv->GetDirectArray().Count();
        for (int i = 0; i < corners && i < static_cast<int>(values.size()); ++i) {
            const int index = values[static_cast<size_t>(i)];
            const bool valid = index >= 0 && index < available;
            // An index outside the UVs read is stored as 0 and makes the result false.
            uv->GetIndexArray().Add(valid ? index : 0);
            ok = ok && valid;
        }
    }
    return ok;
}

// The name comes from the field's first value, stripped by KDuz6StripPrefix. Without a block only
// the name is set and the material counts as read.
bool KDuzReaderDuz::ReadOldMaterial(KDuzSurfaceMaterial* material) {
    KDuz* duz = GetFieldFile();
    if (material == nullptr || duz == nullptr) return false;
    material->SetName(KDuz6StripPrefix(NextText(*duz)).Buffer());
    if (!duz->FieldReadBlockBegin()) return true;
    // A missing shading model is taken as "phong"; the text is lower-cased before it is stored.
    const KString model = KString(duz->FieldReadStringOrDefault("ShadingModel", "phong")).Lower();
    // Through the material's values: a material read makes no handles.
    material->SetShadingModelText(model);
    auto* lambert = dynamic_cast<KDuzSurfaceLambert*>(material);
    auto* phong = dynamic_cast<KDuzSurfacePhong*>(material);
    double v[3] = {0.0, 0.0, 0.0};
    // Each colour field present sets its colour and sets the matching factor to 1.0; a missing
    // field leaves both unchanged.
    auto colour = [&](const char* field, EDuzMaterialProperty color, EDuzMaterialProperty factor) {
        if (!KDuz6ReadDoublesField(*duz, field, v, 3)) return;
        material->SetBuiltInDouble3(color, Vec3(v));
        material->SetBuiltInDouble(factor, 1.0);
    };
    if (lambert != nullptr) {
        colour("Ambient", eMaterialAmbientColor, eMaterialAmbientFactor);
        colour("Diffuse", eMaterialDiffuseColor, eMaterialDiffuseFactor);
    }
    if (phong != nullptr) colour("Specular", eMaterialSpecularColor, eMaterialSpecularFactor);
    if (lambert != nullptr) colour("Emissive", eMaterialEmissiveColor, eMaterialEmissiveFactor);
    const duzVectorTemplate3<double> white(1.0, 1.0, 1.0);
    if (phong != nullptr && duz->FieldReadBegin("Shininess")) {
        double shininess = duz->FieldReadDouble();
        // Sections below version 3000 store the value 1.28 times larger: 64 becomes 50.
        if (duz->GetSectionVersion(duz->GetCurrentSectionIndex()) < 3000) shininess /= 1.28;
        material->SetBuiltInDouble(eMaterialShininessExponent, shininess);
        duz->FieldReadEnd();
    }
    if (phong != nullptr && duz->FieldReadBegin("Reflectivity")) {
        material->SetBuiltInDouble(eMaterialReflectionFactor, duz->FieldReadDouble());
        material->SetBuiltInDouble3(eMaterialReflectionColor, white);
        duz->FieldReadEnd();
    }
    if (lambert != nullptr && duz->FieldReadBegin("Alpha")) {
        // The file stores opacity: an "Alpha" of 0.25 is kept as a transparency factor of 0.75.
        const double transparency = 1.0 - duz->FieldReadDouble();
        material->SetBuiltInDouble3(eMaterialTransparentColor, white);
        material->SetBuiltInDouble(eMaterialTransparencyFactor, transparency);
        duz->FieldReadEnd();
    }
    if (duz->FieldGetInstanceCount(duz5::kProperties) > 0) ReadOldProperties(material);
    duz->FieldReadBlockEnd();
    return true;
}

bool KDuzReaderDuz::ReadOldTexture(KDuzTexture* texture) {
    KDuz* duz = GetFieldFile();
    if (texture == nullptr || duz == nullptr) return false;
    // The name comes from the field's first value, stripped; without a block only the name is set.
    texture->SetName(KDuz6StripPrefix(NextText(*duz)).Buffer());
    if (!duz->FieldReadBlockBegin()) return true;
    texture->SetMediaName(KDuz6StripPrefix(duz->FieldReadStringOrDefault("Media", "")).Buffer());
    double v[3] = {0.0, 0.0, 0.0};
    if (KDuz6ReadDoublesField(*duz, "Translation", v, 2)) texture->SetDefaultT(KgeTVector(v[0], v[1], 0.0, 0.0));
    if (KDuz6ReadDoublesField(*duz, "Rotation", v, 3)) texture->SetDefaultR(KgeTVector(v[0], v[1], v[2], 0.0));
    if (KDuz6ReadDoublesField(*duz, "Scaling", v, 2)) texture->SetDefaultS(KgeTVector(v[0], v[1], 1.0, 0.0));
    if (duz->FieldReadBegin("TextureAlpha")) {
        const double alpha = duz->FieldReadDouble();
        // Clamped to [0, 1]: 1.5 is stored as 1.0.
        texture->SetDefaultAlpha(alpha < 0.0 ? 0.0 : alpha > 1.0 ? 1.0 : alpha);
        duz->FieldReadEnd();
    }
    // The first value of these is V, the second U.
    if (KDuz6ReadDoublesField(*duz, "ModelUVTranslation", v, 2)) texture->SetModelUVTranslation(v[1], v[0]);
    if (KDuz6ReadDoublesField(*duz, "ModelUVScaling", v, 2)) texture->SetModelUVScaling(v[1], v[0]);
    // Gives the position of the field's text in `names`: "Spherical" is 2 among the mapping types.
    // A missing or unknown text gives 0.
    auto code = [&](const char* field, std::initializer_list<const char*> names) {
        const KString text(duz->FieldReadStringOrDefault(field, ""));
        int index = 0;
        for (const char* name : names) {
            if (text == KString(name)) return index;
            ++index;
        }
        return 0;
    };
    texture->SetAlphaSource(code("Texture_Alpha_Source", {"None", "RGB_Intensity", "Alpha_Black"}));
    if (duz->FieldReadBegin("Cropping")) {
        int c[4] = {0, 0, 0, 0};
        // With fewer than four values, all four crop values stay 0.
        if (duz->FieldReadGetValueCount() >= 4) duz->FieldReadInts(c, 4);
        // Kept as the file's fourth, second, third and first value.
        texture->SetCropping(c[3], c[2], c[1], c[0]);
        duz->FieldReadEnd();
    }
    texture->SetMappingType(code("Texture_Mapping_Type",
                                 {"None", "Planar", "Spherical", "Cylindrical", "Box", "Face", "UV", "Environment"}));
    texture->SetPlanarMappingNormal(code("Texture_Planar_Mapping_Normal", {"X", "Y", "Z"}));
    texture->SetSwapUV(duz->FieldReadIntOrDefault("SwapUV", 0) != 0);
    texture->SetMaterialMode(duz->FieldReadIntOrDefault("MaterialMode", 0));
    texture->SetTextureUse(code("TextureUse", {"Standard", "ShadowMap", "LightMap", "SphericalReflexionMap",
                                               "SphereReflexionMap", "BumpNormalMap"}));
    // The file gives V before U, while SetWrapMode takes U first.
    const int wrapV = duz->FieldReadIntOrDefault("WrapV", 0);
    const int wrapU = duz->FieldReadIntOrDefault("WrapU", 0);
    texture->SetWrapMode(wrapU, wrapV);
    texture->SetBlendMode(duz->FieldReadIntOrDefault("BlendMode", 0));
    if (duz->FieldGetInstanceCount(duz5::kProperties) > 0) ReadOldProperties(texture);
    duz->FieldReadBlockEnd();
    return true;
}

// "Link" fields of an old-layout geometry: clusters whose models are named,
// found when every model exists.
void KDuzReaderDuz::ReadOldLinks(KDuzGeometry* geometry) {
    KDuz* duz = GetFieldFile();
    // Links are read only with the "LINK" option.
    if (geometry == nullptr || duz == nullptr || !OptionIsSet("LINK")) return;
    while (duz->FieldReadBegin(duz5::kLink)) {
        KDuzCluster* cluster = Made(KDuzCluster::Create(mManager, ""));
        if (cluster != nullptr) {
            // A cluster that cannot be read is destroyed at once.
            if (ReadOldCluster(cluster)) {
                KDuzSkin* skin = nullptr;
                for (int i = 0; i < geometry->GetDeformerCount() && skin == nullptr; ++i)
                    skin = dynamic_cast<KDuzSkin*>(geometry->GetDeformer(i));
                // Clusters join the first skin, also one the geometry had
                // before its first link.
                cluster->DropIndicesOutside(geometry->GetControlPointsCount());
                // A skin is made only when the geometry has none. One that cannot be connected is
                // destroyed, and the cluster with it below.
                if (skin == nullptr && (skin = Made(KDuzSkin::Create(mManager, ""))) != nullptr &&
                    !geometry->ConnectSrcObject(skin)) {
                    skin->Destroy();
                    skin = nullptr;
                }
                if (skin == nullptr || !skin->ConnectSrcObject(cluster)) {
                    // The cluster's name entry is removed before the cluster is destroyed, so
                    // mClusterNames keeps no destroyed cluster.
                    mClusterNames.erase(cluster);
                    cluster->Destroy();
                }
            } else {
                cluster->Destroy();
            }
        }
        duz->FieldReadEnd();
    }
}

// The names read are stored in mClusterNames under the cluster, for the models to be found once
// every model exists. Without a block only the link name is stored and the cluster counts as read.
bool KDuzReaderDuz::ReadOldCluster(KDuzCluster* cluster) {
    KDuz* duz = GetFieldFile();
    if (cluster == nullptr || duz == nullptr) return false;
    ClusterNames names;
    names.link = KDuz6StripPrefix(NextText(*duz));
    if (!duz->FieldReadBlockBegin()) {
        mClusterNames[cluster] = names;
        return true;
    }
    const KString mode(duz->FieldReadStringOrDefault("Mode", ""));
    // Mode is compared without case: "Additive" gives 1, "Total1" gives 2, and anything else gives
    // 0.
    cluster->SetLinkMode(KDuz6TextEqualsNoCase(mode.Buffer(), "Additive") ? 1
                         : KDuz6TextEqualsNoCase(mode.Buffer(), "Total1") ? 2 : 0);
    KDuz6ReadClusterUserDataAndWeights(*duz, cluster);
    KgeMatrix transform;
    KgeMatrix link;
    if (duz->FieldReadBegin("Transform")) {
        // With fewer than 16 values the matrix is left as it was constructed.
        if (duz->FieldReadGetValueCount() >= 16) duz->FieldReadDoubles(transform.Data(), 16);
        duz->FieldReadEnd();
    }
    if (duz->FieldReadBegin("TransformLink")) {
        if (duz->FieldReadGetValueCount() >= 16) duz->FieldReadDoubles(link.Data(), 16);
        duz->FieldReadEnd();
    }
    // The file holds the transforms relative to the link: the link's
    // matrix goes first, as the writers and the version 6 reader have it.
    const KgeMatrix rebuiltLink = KDuzCluster::Rebuild(link);
    KgeMatrix product;
    // The stored transform is the rebuilt link matrix times the rebuilt file transform.
    KgeMatrixMultiplyAffine(product.Data(), rebuiltLink.Data(), KDuzCluster::Rebuild(transform).Data());
    cluster->SetTransformMatrix(product);
    // The link matrix is stored as read, not rebuilt.
    cluster->SetTransformLinkMatrix(link);
    KgeMatrix associate;
    bool hasAssociate = false;
    if (duz->FieldReadBegin("AssociateModel")) {
        names.associate = KDuz6StripPrefix(NextText(*duz));
        if (duz->FieldReadBlockBegin()) {
            if (duz->FieldReadBegin("Transform")) {
                if (duz->FieldReadGetValueCount() >= 16) duz->FieldReadDoubles(associate.Data(), 16);
                duz->FieldReadEnd();
                KgeMatrix associateProduct;
                KgeMatrixMultiplyAffine(associateProduct.Data(), rebuiltLink.Data(),
                                        KDuzCluster::Rebuild(associate).Data());
                cluster->SetTransformAssociateModelMatrix(associateProduct);
                hasAssociate = true;
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    // The file's own matrices are kept too, the associate one only when its "Transform" was read.
    cluster->KeepFileRelativeMatrices(duz5::kClusterLinkLayout, transform, hasAssociate ? &associate : nullptr);
    if (duz->FieldReadBegin("TransformParent")) {
        KgeMatrix parent;
        if (duz->FieldReadGetValueCount() >= 16) {
            duz->FieldReadDoubles(parent.Data(), 16);
            // The parent matrix is set only from a full 16 values.
            cluster->SetTransformParentMatrix(parent);
        }
        duz->FieldReadEnd();
    }
    duz->FieldReadBlockEnd();
    mClusterNames[cluster] = names;
    return true;
}

}  // namespace duzsdk
