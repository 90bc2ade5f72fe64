/*
 * Stores a mesh as polygon records (first corner, corner count, group) over one flat array of
 * control point indices, plus per-polygon and per-corner data in layer 0's material, texture, UV
 * and normal elements. Building runs BeginPolygon once per polygon and then AddPolygon once per
 * corner, so each record's start is the corner count when it began and its size grows by one per
 * corner. Readers check every polygon and position and answer -1, 0 or null rather than read
 * outside the arrays. Edge and u/v data live in a Rare block that is allocated only when first
 * written or copied.
 */
#include "sdk/geometry/KDuzMesh.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"

#include <new>
#include <vector>

namespace duzsdk {

namespace {

// Worked out once and returned by both type methods below, so the plug record and the static type
// number always agree.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzMesh_internal");

// The index-array entry for the newest polygon of a by-polygon index element.
void StorePolygonIndex(KDuzLayerElement* element, int polygonCount, int value) {
    // Only a by-polygon element keeps one index per polygon, and only the eIndex and
    // eIndexToDirect modes have an index array to write. Growing the array to polygonCount puts
    // the value at the newest polygon. For example, the third polygon gives SetCount(3) and
    // indices[2] = value. If the array cannot grow, nothing is stored.
    if (element == nullptr || element->GetMappingMode() != KDuzLayerElement::eByPolygon) return;
    const KDuzLayerElement::EReferenceMode reference = element->GetReferenceMode();
    if (reference != KDuzLayerElement::eIndex && reference != KDuzLayerElement::eIndexToDirect) return;
    KTypedArray<int>& indices = element->GetIndexArray();
    if (indices.SetCount(polygonCount)) indices[polygonCount - 1] = value;
}

}  // namespace

KPlugTypeInfo* KDuzMesh_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzMesh_internal::GetStaticTypeNumber() const { return kTypeNumber; }

// ---- life --------------------------------------------------------------------------

KDuzMesh::KDuzMesh(KDuzSdkManager* manager, const char* name) : KDuzGeometry(manager, name) {
    mPolygons.Untyped().SetSmallStorageInPool(true);
    mPolygonVertices.Untyped().SetSmallStorageInPool(true);
}

KDuzMesh::~KDuzMesh() = default;

// Goes through the manager's CreateObject so that the mesh is made and registered like any other
// object. The cast gives null if creation fails or yields an object that is not a mesh.
KDuzMesh* KDuzMesh::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzMesh*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzMesh::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzMesh(manager, name); });
}

KClassId KDuzMesh::ClassId() { return KDuzClassIdOf(eDuzClassMesh); }

KClassId KDuzMesh::GetClassId() const { return ClassId(); }

// Installs the internal object only when there is none yet, so a second PostCreate keeps the
// existing one; the geometry's own PostCreate runs after it.
void KDuzMesh::PostCreate() {
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzMesh_internal(this));
    KDuzGeometry::PostCreate();
}

// Mode 2 is the only one handled; every other mode gives null. The copy is made through Create, so
// it belongs to the same manager, and then takes this mesh's state.
KDuzObject* KDuzMesh::Clone(int mode) {
    if (mode != 2) return nullptr;
    KDuzMesh* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->CopyFrom(*this);
    return copy;
}

// ---- building ------------------------------------------------------------------------

KDuzLayer* KDuzMesh::GetOrCreateLayer0() { return GetOrCreateLayer(0); }

void KDuzMesh::BeginPolygon(int material, int texture, int group, bool withTexture) {
    // The new record starts at the current end of the corner array with size 0; AddPolygon then
    // fills it.
    const KDuzMeshPolygon polygon{mPolygonVertices.Count(), 0, group};
    if (mPolygons.Add(polygon) < 0) return;
    const int count = mPolygons.Count();
    KDuzLayer* layer = GetOrCreateLayer0();
    if (layer == nullptr) return;

    KDuzLayerElementMaterial* materials = layer->GetMaterials();
    // The material element is created only at the first polygon, and only when that polygon names
    // a material. Whether StorePolygonIndex then writes to it depends on the new element's mapping
    // and reference modes.
    if (materials == nullptr && count == 1 && material != -1)
        materials = layer->SetMaterials(KDuzCreateLayerElementMaterial(GetSdkManager(), ""));
    StorePolygonIndex(materials, count, material);

    // With withTexture false, the texture index array does not grow for this polygon.
    if (!withTexture) return;
    KDuzLayerElementTexture* textures = layer->GetTextures();
    if (textures == nullptr && count == 1 && texture != -1)
        textures = layer->SetTextures(KDuzCreateLayerElementTexture(GetSdkManager(), ""));
    StorePolygonIndex(textures, count, texture);
}

void KDuzMesh::AddPolygon(int index, int uvIndex) {
    // A corner needs a polygon to belong to; without one it is dropped.
    if (mPolygons.Count() == 0) return;
    if (mPolygonVertices.Add(index) < 0) return;
    // The UV index goes at the corner's position in the flat corner array. For example, with 4
    // corners already stored, AddPolygon(7, 2) makes 5 corners, grows the index array to 5 and
    // sets index 4 to 2. This happens only for a by-polygon-vertex, index-to-direct UV element.
    if (uvIndex != -1) {
        KDuzLayerElementUV* uvs = GetOrCreateUVElement(3);
        if (uvs != nullptr && uvs->GetMappingMode() == KDuzLayerElement::eByPolygonVertex &&
            uvs->GetReferenceMode() == KDuzLayerElement::eIndexToDirect) {
            KTypedArray<int>& indices = uvs->GetIndexArray();
            const int corners = mPolygonVertices.Count();
            if (indices.SetCount(corners)) indices[corners - 1] = uvIndex;
        }
    }
    // The size of the last record grows only after its corner is stored, so a failed Add leaves
    // the record unchanged.
    ++mPolygons[mPolygons.Count() - 1].mSize;
}

// ---- polygons ------------------------------------------------------------------------

int KDuzMesh::GetPolygonSize(int polygon) const {
    return mPolygons.IsValidIndex(polygon) ? mPolygons[polygon].mSize : -1;
}

int KDuzMesh::GetPolygonGroup(int polygon) const {
    return mPolygons.IsValidIndex(polygon) ? mPolygons[polygon].mGroup : -1;
}

// Maps a position inside the polygon onto the flat array. For example, a record starting at 10
// with size 4, asked for position 2, reads corner 12. GetAt gives -1 when that slot is past the
// end.
int KDuzMesh::GetPolygonVertex(int polygon, int position) const {
    if (!mPolygons.IsValidIndex(polygon)) return -1;
    const KDuzMeshPolygon& record = mPolygons[polygon];
    if (position < 0 || position >= record.mSize) return -1;
    // Records filled from a file may point past the corners.
    return mPolygonVertices.GetAt(record.mStart + position, -1);
}

int KDuzMesh::GetPolygonVertexCount() const {
    // The sum is built in 64 bits and capped at INT_MAX so that large sizes cannot overflow. It
    // counts what the records claim, which need not match the number of stored corners.
    long long sum = 0;
    for (const KDuzMeshPolygon& polygon : mPolygons) sum += polygon.mSize;
    return sum > 0x7fffffff ? 0x7fffffff : static_cast<int>(sum);
}

bool KDuzMesh::CheckPolygonVertices() const {
    // Checks that every record lies within the corners and that every corner names an existing
    // control point. For example, start 8 and size 3 with 10 corners fails, because 11 > 10. An
    // empty mesh passes.
    const long long corners = mPolygonVertices.Count();
    for (const KDuzMeshPolygon& polygon : mPolygons) {
        if (polygon.mStart < 0 || polygon.mSize < 0 ||
            static_cast<long long>(polygon.mStart) + polygon.mSize > corners)
            return false;
    }
    const int points = GetControlPointsCount();
    for (int index : mPolygonVertices) {
        if (index < 0 || index >= points) return false;
    }
    return true;
}

// ---- layer 0 -------------------------------------------------------------------------

int KDuzMesh::GetTextureUVIndex(int polygon, int position, int channel) const {
    const KDuzLayer* layer = GetLayer0();
    const KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(channel) : nullptr;
    // Only a by-polygon-vertex, index-to-direct UV element holds per-corner indices; the polygon
    // and position are then mapped to the flat corner slot, as in GetPolygonVertex.
    if (uvs == nullptr || uvs->GetMappingMode() != KDuzLayerElement::eByPolygonVertex ||
        uvs->GetReferenceMode() != KDuzLayerElement::eIndexToDirect)
        return -1;
    if (!mPolygons.IsValidIndex(polygon)) return -1;
    const KDuzMeshPolygon& record = mPolygons[polygon];
    if (position < 0 || position >= record.mSize) return -1;
    return uvs->GetIndexArray().GetAt(record.mStart + position, -1);
}

int KDuzMesh::GetMaterialMappingMode() const {
    const KDuzLayer* layer = GetLayer0();
    const KDuzLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr;
    // 0 means there is no material element.
    return materials != nullptr ? materials->GetMappingMode() : 0;
}

int KDuzMesh::GetTextureUVMappingMode(int channel) const {
    const KDuzLayer* layer = GetLayer0();
    const KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(channel) : nullptr;
    if (uvs == nullptr) return 0;
    const int mode = uvs->GetMappingMode();
    // Modes other than by control point and by polygon vertex are reported as 0.
    return mode == KDuzLayerElement::eByControlPoint || mode == KDuzLayerElement::eByPolygonVertex ? mode : 0;
}

int KDuzMesh::GetTextureMappingMode() const {
    const KDuzLayer* layer = GetLayer0();
    const KDuzLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    if (textures == nullptr) return 0;
    const int mode = textures->GetMappingMode();
    // Only by-polygon and all-same texture mappings are reported; anything else, or no element,
    // gives 0.
    return mode == KDuzLayerElement::eByPolygon || mode == KDuzLayerElement::eAllSame ? mode : 0;
}

int KDuzMesh::GetNormalMappingMode() const {
    const KDuzLayer* layer = GetLayer0();
    const KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    // Without normals, or with any mode other than by polygon vertex, the answer is by control
    // point.
    if (normals == nullptr) return KDuzLayerElement::eByControlPoint;
    const int mode = normals->GetMappingMode();
    return mode == KDuzLayerElement::eByPolygonVertex ? mode : KDuzLayerElement::eByControlPoint;
}

KgeUVVector* KDuzMesh::GetTextureUV(int channel) const {
    const KDuzLayer* layer = GetLayer0();
    KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(channel) : nullptr;
    // Points straight into the UV direct array's storage; null when the channel has no UV element.
    return uvs != nullptr ? uvs->GetDirectArray().Data() : nullptr;
}

int KDuzMesh::GetTextureUVCount(int channel) const {
    const KDuzLayer* layer = GetLayer0();
    const KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(channel) : nullptr;
    return uvs != nullptr ? uvs->GetDirectArray().Count() : 0;
}

int* KDuzMesh::GetMaterialIndices() const {
    const KDuzLayer* layer = GetLayer0();
    KDuzLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr;
    // Direct reference has no index array to hand out, so it gives null like a missing element.
    if (materials == nullptr || materials->GetReferenceMode() == KDuzLayerElement::eDirect) return nullptr;
    return materials->GetIndexArray().Data();
}

int* KDuzMesh::GetTextureIndices() const {
    const KDuzLayer* layer = GetLayer0();
    KDuzLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    if (textures == nullptr || textures->GetReferenceMode() == KDuzLayerElement::eDirect) return nullptr;
    return textures->GetIndexArray().Data();
}

KDuzLayerElementUV* KDuzMesh::GetOrCreateUVElement(int channel) {
    // The channel is normalised before it is checked. Layer 0 and the UV element are created on
    // demand, and an existing element is returned as it is.
    const int type = NormaliseChannel(channel);
    if (!KDuzIsTextureChannel(type)) return nullptr;
    KDuzLayer* layer = GetOrCreateLayer0();
    if (layer == nullptr) return nullptr;
    if (KDuzLayerElementUV* uvs = layer->GetUVsOfType(type)) return uvs;
    return layer->SetUVsOfType(KDuzCreateLayerElementUV(GetSdkManager(), ""), type);
}

bool KDuzMesh::InitTextureUV(int count, int channel) {
    if (count < 0 || count > kMaxControlPoints) return false;
    KDuzLayerElementUV* uvs = GetOrCreateUVElement(channel);
    if (uvs == nullptr) return false;
    // Emptying before the resize drops old values, leaving count fresh entries. Counts below 0 or
    // above kMaxControlPoints are refused.
    uvs->GetDirectArray().Empty();
    return uvs->GetDirectArray().Resize(count);
}

void KDuzMesh::AddTextureUV(const KgeUVVector& uv, int channel) {
    const KDuzLayer* layer = GetLayer0();
    KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(channel) : nullptr;
    // Unlike InitTextureUV, this never creates the element; without one the UV is dropped.
    if (uvs != nullptr) uvs->GetDirectArray().Add(uv);
}

bool KDuzMesh::InitTextureUVIndices(int mode, int channel) {
    KDuzLayerElementUV* uvs = GetOrCreateUVElement(channel);
    if (uvs == nullptr) return false;
    uvs->GetDirectArray().Empty();
    uvs->GetIndexArray().Empty();
    // Each supported mapping gets its matching reference mode, and only by polygon vertex uses
    // indices. Any other mode leaves the element unmapped and direct. Both arrays are emptied
    // first whatever the mode.
    switch (mode) {
        case KDuzLayerElement::eByControlPoint:
            uvs->SetMappingMode(KDuzLayerElement::eByControlPoint);
            uvs->SetReferenceMode(KDuzLayerElement::eDirect);
            break;
        case KDuzLayerElement::eByPolygonVertex:
            uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
            uvs->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
            break;
        case KDuzLayerElement::eAllSame:
            uvs->SetMappingMode(KDuzLayerElement::eAllSame);
            uvs->SetReferenceMode(KDuzLayerElement::eDirect);
            break;
        default:
            uvs->SetMappingMode(KDuzLayerElement::eNone);
            uvs->SetReferenceMode(KDuzLayerElement::eDirect);
            break;
    }
    return true;
}

bool KDuzMesh::InitMaterialIndices(int mode) {
    KDuzLayer* layer = GetOrCreateLayer0();
    if (layer == nullptr) return false;
    KDuzLayerElementMaterial* materials = layer->GetMaterials();
    if (materials == nullptr) {
        materials = layer->SetMaterials(KDuzCreateLayerElementMaterial(GetSdkManager(), ""));
        if (materials == nullptr) return false;
    }
    // Materials always reach their objects through the index array, which starts empty.
    materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    KTypedArray<int>& indices = materials->GetIndexArray();
    indices.Empty();
    // Control point mapping gets one index per point. With no points yet, true comes back with the
    // earlier mapping mode left in place.
    if (mode == KDuzLayerElement::eByControlPoint) {
        const int points = GetControlPointsCount();
        if (points == 0) return true;   // nothing to map yet; the mode stays
        materials->SetMappingMode(KDuzLayerElement::eByControlPoint);
        return indices.Resize(points);
    }
    // By-polygon indices stay empty here; BeginPolygon appends one per polygon.
    if (mode == KDuzLayerElement::eByPolygon) {
        materials->SetMappingMode(KDuzLayerElement::eByPolygon);
        return true;
    }
    // Every other mode becomes all-same with a single index.
    materials->SetMappingMode(KDuzLayerElement::eAllSame);
    return indices.Resize(1);
}

bool KDuzMesh::InitTextureIndices(int mode) {
    KDuzLayer* layer = GetOrCreateLayer0();
    if (layer == nullptr) return false;
    KDuzLayerElementTexture* textures = layer->GetTextures();
    if (textures == nullptr) {
        textures = layer->SetTextures(KDuzCreateLayerElementTexture(GetSdkManager(), ""));
        if (textures == nullptr) return false;
    }
    textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    textures->GetIndexArray().Empty();
    // Textures take only by-polygon or all-same mapping; any other mode, control point included,
    // is treated as all-same with one index.
    if (mode == KDuzLayerElement::eByPolygon) {
        textures->SetMappingMode(KDuzLayerElement::eByPolygon);
        return true;
    }
    textures->SetMappingMode(KDuzLayerElement::eAllSame);
    return textures->GetIndexArray().Resize(1);
}

bool KDuzMesh::ComputeVertexNormals(bool clockwise) {
    const int points = GetControlPointsCount();
    const KgeTVector* positions = GetControlPoints();
    std::vector<KgeTVector> sums(static_cast<size_t>(points));
    std::vector<int> counts(static_cast<size_t>(points), 0);
    const int corners = mPolygonVertices.Count();
    const auto valid = [points](int index) { return index >= 0 && index < points; };
    // At each corner, the cross product of the edges to the previous and next corners is added to
    // that corner's control point. For example, with corners 0, 1 and 2 at (0,0,0), (1,0,0) and
    // (0,1,0), corner 0 gets a = (0,1,0) and b = (1,0,0). The clockwise product a×b is (0,0,-1),
    // and b×a is (0,0,1).
    for (const KDuzMeshPolygon& polygon : mPolygons) {
        // Polygons and corners from a file are not trusted to stay in range.
        if (polygon.mStart < 0 || polygon.mSize <= 0 ||
            static_cast<long long>(polygon.mStart) + polygon.mSize > corners)
            continue;
        const int* corner = mPolygonVertices.Data() + polygon.mStart;
        const int n = polygon.mSize;
        for (int j = 0; j < n; ++j) {
            const int c = corner[j];
            const int p = corner[j == 0 ? n - 1 : j - 1];
            const int q = corner[j == n - 1 ? 0 : j + 1];
            if (!valid(c) || !valid(p) || !valid(q)) continue;
            const KgeTVector a = positions[p] - positions[c];
            const KgeTVector b = positions[q] - positions[c];
            sums[static_cast<size_t>(c)] += clockwise ? a.CrossProduct(b) : b.CrossProduct(a);
            ++counts[static_cast<size_t>(c)];
        }
    }
    // The normals are set up only after all sums are done, and false comes back if that fails.
    if (!InitNormals(0)) return false;
    KgeTVector* normals = GetNormals();
    for (int i = 0; i < points; ++i) {
        const size_t k = static_cast<size_t>(i);
        // A point with no usable corner, or whose sum cancels out, keeps the zero vector.
        KgeTVector normal(0.0, 0.0, 0.0, 1.0);
        if (counts[k] > 0) {
            const KgeTVector average = sums[k] / counts[k];
            // Opposite corners can cancel out; a zero vector has no direction.
            if (average.Length() > 0.0) {
                normal = average;
                normal.Normalize();
            }
        }
        normals[i] = normal;
    }
    return true;
}

// ---- edges -------------------------------------------------------------------------

bool KDuzMesh::SetMeshEdgeCount(int count) {
    // Counts are limited like control points. Setting zero without rare data does not allocate the
    // block.
    if (count < 0 || count > kMaxControlPoints) return false;
    if (mRare == nullptr && count == 0) return true;
    return MutableRare().edges.SetCount(count);
}

int KDuzMesh::SetMeshEdge(int index, int value) {
    // Without rare data the value is dropped, but the index is still returned.
    if (mRare != nullptr) mRare->edges.SetAt(index, value);
    return index;
}

KDuzMesh::Rare& KDuzMesh::MutableRare() {
    // Allocates the rare block the first time it is written.
    if (mRare == nullptr) mRare = std::make_unique<Rare>();
    return *mRare;
}

// ---- copy and reset --------------------------------------------------------------------

bool KDuzMesh::CopyFrom(const KDuzMesh& other) {
    if (&other == this) return true;
    // Each step is written as call && ok, so every part is still copied after an earlier one
    // fails, and the result is false if any part failed.
    bool ok = KDuzGeometry::CopyFrom(other);
    ok = mPolygons.AssignFrom(other.mPolygons) && ok;
    ok = mPolygonVertices.AssignFrom(other.mPolygonVertices) && ok;
    // A source without rare data frees ours, so the copy does not keep stale edge or u/v values.
    if (other.mRare == nullptr) {
        mRare.reset();
    } else {
        Rare& rare = MutableRare();
        const Rare& from = *other.mRare;
        ok = rare.edges.AssignFrom(from.edges) && ok;
        rare.uCount = from.uCount;
        rare.vCount = from.vCount;
        rare.uExtendedCount = from.uExtendedCount;
        rare.vExtendedCount = from.vExtendedCount;
        rare.uStep = from.uStep;
        rare.vStep = from.vStep;
        rare.uClosed = from.uClosed;
        rare.vClosed = from.vClosed;
        rare.uTopCap = from.uTopCap;
        rare.vTopCap = from.vTopCap;
    }
    return ok;
}

void KDuzMesh::Reset() {
    // Empties polygons and corners, frees the rare block, sets the control points to zero and
    // clears every layer.
    mPolygons.Empty();
    mPolygonVertices.Empty();
    mRare.reset();
    InitControlPoints(0);
    ClearLayers();
}

}  // namespace duzsdk
