// Mesh records, material records, texture maps and texture files of the
// 3DS writer.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/base/KPath.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KDuz3dsMeshMatrix.h"
#include "sdk/formats/3ds/KDuz3dsSmoothWeld.h"
#include "sdk/formats/3ds/KDuz3dsTurns.h"
#include "sdk/formats/3ds/KDuz3dsVertexSplit.h"
#include "sdk/formats/KDuzMaterialTextures.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzPolygonTriangulator.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzBytes.h"
#include "sdk/object/KDuzProperty.h"

namespace duzsdk {

namespace {

constexpr int kDiffuse = 3;

// The triangles of a polygon as corner numbers, cut by its shape as every
// writer cuts them (a convex polygon keeps the converter's fixed pattern); a
// polygon whose corners do not all lie in the corner array keeps the pattern.
int TrianglesOf(KDuzPolygonTriangulator& triangulator, const KDuzMesh& mesh, const KDuzMeshPolygon& polygon,
                int* out) {
    const int n = polygon.mSize;
    const long long cornerCount = mesh.GetPolygonVertexArray().Count();
    if (polygon.mStart < 0 || static_cast<long long>(polygon.mStart) + n > cornerCount)
        return KDuzTriangulatePolygonIndices(n, out);
    return triangulator.Triangulate(mesh.GetControlPoints(), mesh.GetControlPointsCount(),
                                    mesh.GetPolygonVertexArray().Data() + polygon.mStart, n, out);
}

// Entry of an element for a position: the index array's entry when the
// element refers through it, the position itself otherwise; -1 outside.
int ElementEntry(const KDuzLayerElement* element, int position) {
    if (element == nullptr || position < 0) return -1;
    if (element->GetReferenceMode() == KDuzLayerElement::eDirect) return position;
    const KTypedArray<int>& indices = element->GetIndexArray();
    return position < indices.Count() ? indices[position] : -1;
}

// A coordinate as the file holds it, a 32-bit float, rounded as a
// conversion rounds it: past the float range it is infinite, and NaN
// stays NaN. The save refuses both, naming the mesh: held at the largest
// float, a point would move without a word.
float FileFloat(double value) {
    return std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : KDuzNarrowToFloat(value);
}

// The matrix that places an object's (Z-up) points in the file under the
// written mesh matrix: the exact inverse of what a reader takes them back
// with (KDuz3dsMeshMatrixInverse). A matrix a reader takes as the identity
// (its axes in one plane) leaves the points as they are, as the reader
// takes them: placed by it, they would be placed again on every read and
// write.
void PlacingMatrix(double out[16], const double written[16]) {
    double r[16];
    if (!KDuz3dsMeshMatrixInverse(r, written)) {
        std::copy(r, r + 16, out);
        return;
    }
    if (!KgeMatrixInverseAffine(out, r)) {
        std::copy(written, written + 16, out);
        return;
    }
    out[3] = out[7] = out[11] = 0.0;
    out[15] = 1.0;
}

// The matrix a reader takes the written points into the object's space
// with.
void ReaderInverse(double out[16], const double written[16]) { KDuz3dsMeshMatrixInverse(out, written); }

// A coordinate placed by a matrix as the file holds it from one write to
// the next; `size` adds up the magnitudes of the terms of its placing and of
// the reader's undoing. Where the terms cancel, their rounding (some 2^-50
// of the size, more with unevenly scaled axes) is larger than a float's step
// of the result: rounded to a float, such a coordinate would come out
// another on every read and write. It is held instead on a grid of 2^-44 of
// the size, which the roundings cannot leave; larger coordinates, whose
// float steps are coarser than the grid, are left to the float.
double SettledCoordinate(double value, double size) {
    if (!(size > 0.0) || !std::isfinite(size) || !std::isfinite(value)) return value;
    const double grid = std::ldexp(1.0, std::ilogb(size) - 44);
    if (!(grid > 0.0) || std::fabs(value) >= std::ldexp(grid, 24)) return value;
    // Zero as +0: a -0 would flip with the sign of the roundings.
    return std::nearbyint(value / grid) * grid + 0.0;
}

// A control point with the texture vertex a corner gives it, as the file
// holds one: the bits of its two floats.
struct PointUV {
    int point;
    uint64_t uv;
    bool operator==(const PointUV& other) const { return point == other.point && uv == other.uv; }
};
struct PointUVHash {
    std::size_t operator()(const PointUV& key) const {
        const uint64_t h = (key.uv ^ (static_cast<uint64_t>(static_cast<uint32_t>(key.point)) * 0x9E3779B97F4A7C15ull)) *
                           0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// The bits of the texture vertex a file holds for an entry of the UV
// element's direct array; (0, 0) for an entry outside it.
uint64_t WrittenUV(const KDuzLayerElementUV* element, int entry) {
    float uv[2] = {0.0f, 0.0f};
    if (element != nullptr && entry >= 0 && entry < element->GetDirectArray().Count()) {
        uv[0] = static_cast<float>(element->GetDirectArray()[entry].mU);
        uv[1] = static_cast<float>(element->GetDirectArray()[entry].mV);
    }
    uint32_t bits[2];
    std::memcpy(bits, uv, sizeof bits);
    return static_cast<uint64_t>(bits[0]) << 32 | bits[1];
}

// Through a peek: a material written makes no handles.
bool ReadDoubles(const KDuzObject* object, const char* name, double* out, int count) {
    return object->PeekPropertyValue(name, out, count == 3 ? eValueKindDouble3 : eValueKindDouble);
}

FtkColorF ToColor(const double rgb[3], double factor) {
    return FtkColorF{static_cast<float>(rgb[0] * factor), static_cast<float>(rgb[1] * factor),
                     static_cast<float>(rgb[2] * factor)};
}

}  // namespace

// ---- meshes --------------------------------------------------------------------------

FtkTriMesh* KDuzWriter3DS::WriteMesh(KDuzMesh* mesh, const double translation[3], const double rotation[3],
                                     const double scaling[3], const char* nodeName) {
    FtkTriMesh* record = nullptr;
    mShownMaterials = KDuzNodeLayerObjects::Entries(mesh, 0);
    mShownTextures = KDuzNodeLayerObjects::Entries(mesh, 0, kDiffuse);
    mShownLayerTextures = KDuzLayerChannelTextures(nullptr, nullptr, mesh);
    if (!FillMesh(record, mesh, translation, rotation, scaling, nodeName, mTexture, true, true)) {
        FtkTriMeshRelease(&record);
        return nullptr;
    }
    return record;
}

// Gives the record the size of this mesh. A record of an earlier mesh keeps
// the arrays this one has too, for their memory; every value the mesh has
// is written into them.
void KDuzWriter3DS::PrepareRecord(FtkTriMesh*& record, int vertexCount, int faceCount, bool textured) {
    if (record != nullptr) {
        record->matGroupCount = 0;
        record->vertexFlagCount = 0;
        record->procSize = 0;
        uint32_t dropped = kFtkTriMatGroups | kFtkTriVertexFlags | kFtkTriProcData;
        if (!textured) {
            record->texVertCount = 0;
            dropped |= kFtkTriTexVerts;
        }
        FtkTriMeshAllocArrays(record, dropped);
    }
    FtkTriMeshInit(&record, static_cast<uint16_t>(vertexCount), static_cast<uint16_t>(faceCount),
                   kFtkTriSmoothGroups | (textured ? kFtkTriTexVerts : 0u));
}

// How a mesh is written: its triangles, the smoothing group of each, and
// the vertices they name. A vertex stands for a unit: a control point, or
// with TEXUVBYPOLY a control point with one of the UVs its corners have
// (the first of each point its own number, further ones after all points;
// corners that agree share a vertex, so that the faces around it stay
// smooth). Units whose faces do not share a smoothing group are split into
// several vertices, as a 3DS reader splits them, so that reading the file
// back makes the same points.
struct KDuzWriter3DS::MeshLayout {
    std::vector<int> unitPoint;        // control point of each unit, -1 none
    std::vector<int> triangleVertex;   // 3 written vertices per triangle
    std::vector<int> triangleCorner;   // 3 polygon-vertex numbers per triangle
    std::vector<uint32_t> groups;      // smoothing group of each triangle
    std::vector<int> vertexUnit;       // unit of each written vertex
    long long triangleTotal = 0;
    long long unitTotal = 0;
    long long vertexTotal = 0;
    bool mirrored = false;
    // Polygons cut in the order of their corners, no triangles of their own
    // turn covering them.
    long long uncovered = 0;
    // How the texture vertices are written (a KDuzLayerElement mapping mode).
    int uvMode = KDuzLayerElement::eNone;
    // Every control point one vertex, every face of group 1: nothing laid out.
    bool direct = false;
    // Working memory, kept from mesh to mesh: a write of many meshes would
    // otherwise take it from the system and give it back for each.
    std::vector<int> pattern, firstUV, firstFace, firstSolid;
    std::vector<double> faceNormal;
    std::vector<char> flat, shared, mixed, own, solid;
    std::vector<uint32_t> unitGroup;
    std::unordered_map<PointUV, int, PointUVHash> moreUnits;
    KDuz3dsVertexSplit split;
    // Texture-vertex entry of each unit (with split corners).
    std::vector<int> unitUVEntry;
    std::vector<uint64_t> unitUV;
    std::vector<double> cornerNormal;
    KDuz3dsSmoothWeld weld;
};

void KDuzWriter3DS::LayoutDelete::operator()(MeshLayout* layout) const { delete layout; }

namespace {

bool SameDirection(const double a[3], const double b[3]) {
    return std::fabs(a[0] - b[0]) <= 1e-6 && std::fabs(a[1] - b[1]) <= 1e-6 && std::fabs(a[2] - b[2]) <= 1e-6;
}

}  // namespace

bool KDuzWriter3DS::BuildLayout(const KDuzMesh& mesh, bool splitCorners, bool mirrored, MeshLayout& layout) {
    const int polygonCount = mesh.GetPolygonCount();
    const int pointCount = mesh.GetControlPointsCount();
    const KDuzMeshPolygon* polygons = mesh.GetPolygonArray().Data();
    const int* corners = mesh.GetPolygonVertexArray().Data();
    const long long cornerCount = mesh.GetPolygonVertexArray().Count();
    long long triangles = 0;
    for (int p = 0; p < polygonCount; ++p) triangles += std::max(0, polygons[p].mSize - 2);
    layout.triangleTotal = triangles;
    layout.mirrored = mirrored;
    layout.unitTotal = pointCount;
    layout.vertexTotal = pointCount;
    // Counts past what 3DS holds are refused by the caller; nothing is laid
    // out. Points that stand together may still fit as fewer vertices (see
    // below): only as many more as the corners could join are laid out.
    if (triangles > kMaxMeshCount || pointCount - 3 * triangles > kMaxMeshCount) return false;
    // Without normals every face is smooth and every point one vertex: the
    // faces are written straight from the polygons (see FillArrays).
    const KDuzLayer* layer0 = mesh.GetLayer(0);
    const KDuzLayerElementNormal* normals = layer0 != nullptr ? layer0->GetNormals() : nullptr;
    const int normalMode = normals != nullptr ? normals->GetMappingMode() : KDuzLayerElement::eNone;
    const bool withNormals =
        normalMode == KDuzLayerElement::eByControlPoint || normalMode == KDuzLayerElement::eByPolygonVertex;
    layout.direct = !withNormals && !splitCorners;
    layout.uncovered = 0;
    if (layout.direct) return pointCount <= kMaxMeshCount;

    layout.unitPoint.resize(static_cast<size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) layout.unitPoint[static_cast<size_t>(i)] = i;
    const KDuzLayer* uvLayer = mesh.GetLayer(0);
    const KDuzLayerElementUV* uvElement = splitCorners && uvLayer != nullptr ? uvLayer->GetUVsOfType(kDiffuse) : nullptr;
    std::vector<int>& firstUV = layout.firstUV;
    firstUV.assign(uvElement != nullptr ? static_cast<size_t>(pointCount) : 0, -2);
    std::unordered_map<PointUV, int, PointUVHash>& moreUnits = layout.moreUnits;
    moreUnits.clear();
    std::vector<int>& unitUVEntry = layout.unitUVEntry;
    unitUVEntry.clear();
    layout.triangleVertex.resize(static_cast<size_t>(triangles) * 3);
    layout.triangleCorner.resize(static_cast<size_t>(triangles) * 3);
    std::vector<int>& pattern = layout.pattern;
    KDuzPolygonTriangulator triangulator;
    size_t t = 0;
    for (int p = 0; p < polygonCount; ++p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        const int size = polygon.mSize;
        if (size < 3) continue;
        // A corner outside the corner array, or naming no control point,
        // takes the first.
        auto unitAt = [&](int k) {
            const long long at = static_cast<long long>(polygon.mStart) + k;
            const int point = at >= 0 && at < cornerCount ? corners[at] : -1;
            if (point < 0 || point >= pointCount) return 0;
            if (uvElement == nullptr) return point;
            // Corners whose texture vertices the file holds alike share the
            // unit, whatever entries of the UV element they name.
            const int uv = ElementEntry(uvElement, polygon.mStart + k);
            int& first = firstUV[static_cast<size_t>(point)];
            if (first == -2) first = uv;
            if (uv == first) return point;
            const uint64_t written = WrittenUV(uvElement, uv);
            if (written == WrittenUV(uvElement, first)) return point;
            const auto made = moreUnits.try_emplace(PointUV{point, written}, static_cast<int>(layout.unitPoint.size()));
            if (made.second) {
                layout.unitPoint.push_back(point);
                unitUVEntry.push_back(uv);
            }
            return made.first->second;
        };
        pattern.resize(static_cast<size_t>(3 * (size - 2)));
        const int made = TrianglesOf(triangulator, mesh, polygon, pattern.data());
        for (int i = 0; i + 2 < made; i += 3, ++t) {
            // A mirroring transform turns the faces inside out: their
            // corners are written the other way round (see FillArrays).
            const int order[3] = {pattern[i], mirrored ? pattern[i + 2] : pattern[i + 1],
                                  mirrored ? pattern[i + 1] : pattern[i + 2]};
            for (int c = 0; c < 3; ++c) {
                layout.triangleVertex[3 * t + static_cast<size_t>(c)] = unitAt(order[c]);
                layout.triangleCorner[3 * t + static_cast<size_t>(c)] = polygon.mStart + order[c];
            }
        }
    }
    layout.uncovered = triangulator.NoCoverCount();
    const int units = static_cast<int>(layout.unitPoint.size());
    layout.unitTotal = units;
    layout.vertexTotal = units;
    // Normals that are what a reader makes of the faces around each unit
    // (a mesh read from 3DS has them): units that stand together are joined
    // into vertices and told apart by the groups of their faces, so that a
    // reader makes the same points again.
    if (withNormals) {
        std::vector<double>& cornerNormal = layout.cornerNormal;
        cornerNormal.assign(static_cast<size_t>(triangles) * 9, std::nan(""));
        const auto& direct = normals->GetDirectArray();
        for (size_t c = 0; c < static_cast<size_t>(triangles) * 3; ++c) {
            const int position = normalMode == KDuzLayerElement::eByControlPoint
                                     ? layout.unitPoint[static_cast<size_t>(layout.triangleVertex[c])]
                                     : layout.triangleCorner[c];
            const int entry = ElementEntry(normals, position);
            if (entry < 0 || entry >= direct.Count()) continue;
            for (int k = 0; k < 3; ++k) cornerNormal[3 * c + static_cast<size_t>(k)] = direct[entry][k];
        }
        // The texture vertex of each unit where the file holds one of its own.
        const KDuzLayerElementUV* uvs = uvLayer != nullptr ? uvLayer->GetUVsOfType(kDiffuse) : nullptr;
        const int uvMode = layout.uvMode;
        const bool keyed = uvs != nullptr && (uvMode == KDuzLayerElement::eByControlPoint ||
                                              (uvMode == KDuzLayerElement::eByPolygonVertex && splitCorners));
        std::vector<uint64_t>& unitUV = layout.unitUV;
        unitUV.assign(keyed ? static_cast<size_t>(units) : 0, 0u);
        for (size_t u = 0; u < unitUV.size(); ++u) {
            int entry = -1;
            if (uvMode == KDuzLayerElement::eByControlPoint) entry = ElementEntry(uvs, layout.unitPoint[u]);
            else if (u < static_cast<size_t>(pointCount)) entry = firstUV[u];
            else entry = unitUVEntry[u - static_cast<size_t>(pointCount)];
            unitUV[u] = WrittenUV(uvs, entry);
        }
        KDuz3dsSmoothWeld::Mesh input;
        input.points = mesh.GetControlPoints();
        input.unitPoint = layout.unitPoint.data();
        input.unitCount = units;
        input.triangleUnit = layout.triangleVertex.data();
        input.triangleCount = static_cast<int>(triangles);
        input.mirrored = mirrored;
        input.cornerNormal = cornerNormal.data();
        input.unitUV = keyed ? unitUV.data() : nullptr;
        // A vertex whose corners' texture coordinates differ keeps the last:
        // joined with others it could take another's.
        input.join = uvMode != KDuzLayerElement::eByPolygonVertex || splitCorners;
        input.cornerClusters = normalMode == KDuzLayerElement::eByPolygonVertex;
        KDuz3dsSmoothWeld& weld = layout.weld;
        if (weld.Build(input)) {
            layout.groups = weld.Groups();
            for (size_t c = 0; c < layout.triangleVertex.size(); ++c) layout.triangleVertex[c] = weld.VertexOfCorner(c);
            const int vertices = weld.GetVertexCount();
            layout.unitTotal = layout.vertexTotal = vertices;
            layout.vertexUnit.resize(static_cast<size_t>(vertices));
            for (int i = 0; i < vertices; ++i) layout.vertexUnit[static_cast<size_t>(i)] = weld.UnitOfVertex(i);
            return vertices <= kMaxMeshCount;
        }
    }
    if (units > kMaxMeshCount) return false;

    // Smoothing groups. A face that is not flat (its corners' normals are
    // not its own) is smooth, group 1. A flat face is of group 0, smooth
    // with no other face, unless it lies in a flat region whose faces share
    // its vertices: there group 1 shades it as it is, and keeps the region's
    // points together.
    layout.groups.assign(static_cast<size_t>(triangles), 1u);
    std::vector<char>& own = layout.own;
    own.assign(static_cast<size_t>(triangles), 0);
    std::vector<char>& solid = layout.solid;   // a face with an area
    solid.assign(static_cast<size_t>(triangles), 0);
    if (withNormals) {
        const KgeTVector* points = mesh.GetControlPoints();
        const auto& direct = normals->GetDirectArray();
        std::vector<double>& faceNormal = layout.faceNormal;
        std::vector<char>& flat = layout.flat;
        std::vector<int>& firstFace = layout.firstFace;
        std::vector<char>& shared = layout.shared;
        std::vector<char>& mixed = layout.mixed;
        faceNormal.assign(static_cast<size_t>(triangles) * 3, 0.0);
        flat.assign(static_cast<size_t>(triangles), 0);
        firstFace.assign(static_cast<size_t>(units), -1);
        shared.assign(static_cast<size_t>(units), 0);
        mixed.assign(static_cast<size_t>(units), 0);
        for (size_t f = 0; f < static_cast<size_t>(triangles); ++f) {
            for (int c = 0; c < 3; ++c) {
                const size_t unit = static_cast<size_t>(layout.triangleVertex[3 * f + c]);
                if (firstFace[unit] < 0) firstFace[unit] = static_cast<int>(f);
                else if (firstFace[unit] != static_cast<int>(f)) shared[unit] = 1;
            }
            int point[3];
            for (int c = 0; c < 3; ++c) point[c] = layout.unitPoint[static_cast<size_t>(layout.triangleVertex[3 * f + c])];
            if (point[0] < 0 || point[1] < 0 || point[2] < 0) continue;
            // The face normal as the mesh winds it, before any mirroring.
            if (mirrored) std::swap(point[1], point[2]);
            const KgeTVector &A = points[point[0]], &B = points[point[1]], &C = points[point[2]];
            const double u[3] = {C[0] - B[0], C[1] - B[1], C[2] - B[2]};
            const double v[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
            double* n = &faceNormal[3 * f];
            n[0] = u[1] * v[2] - u[2] * v[1];
            n[1] = u[2] * v[0] - u[0] * v[2];
            n[2] = u[0] * v[1] - u[1] * v[0];
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(length > 0.0) || !std::isfinite(length)) continue;
            for (int k = 0; k < 3; ++k) n[k] /= length;
            solid[f] = 1;
            bool isFlat = true;
            for (int c = 0; c < 3 && isFlat; ++c) {
                const int position = normalMode == KDuzLayerElement::eByControlPoint
                                         ? point[c]
                                         : layout.triangleCorner[3 * f + static_cast<size_t>(c)];
                const int entry = ElementEntry(normals, position);
                if (entry < 0 || entry >= direct.Count()) {
                    isFlat = false;
                    break;
                }
                const double corner[3] = {direct[entry][0], direct[entry][1], direct[entry][2]};
                isFlat = SameDirection(corner, n);
            }
            flat[f] = isFlat ? 1 : 0;
        }
        // A unit whose faces (with an area) do not all face one way.
        std::vector<int>& firstSolid = layout.firstSolid;
        firstSolid.assign(static_cast<size_t>(units), -1);
        for (size_t f = 0; f < static_cast<size_t>(triangles); ++f) {
            if (!solid[f]) continue;
            for (int c = 0; c < 3; ++c) {
                const size_t unit = static_cast<size_t>(layout.triangleVertex[3 * f + c]);
                if (firstSolid[unit] < 0) firstSolid[unit] = static_cast<int>(f);
                else if (!SameDirection(&faceNormal[3 * static_cast<size_t>(firstSolid[unit])], &faceNormal[3 * f]))
                    mixed[unit] = 1;
            }
        }
        for (size_t f = 0; f < static_cast<size_t>(triangles); ++f) {
            if (!solid[f]) continue;
            bool anyShared = false, anyMixed = false;
            for (int c = 0; c < 3; ++c) {
                const size_t unit = static_cast<size_t>(layout.triangleVertex[3 * f + c]);
                anyShared = anyShared || shared[unit];
                anyMixed = anyMixed || mixed[unit];
            }
            own[f] = flat[f] && (!anyShared || anyMixed) ? 1 : 0;
        }
    }
    for (size_t f = 0; f < static_cast<size_t>(triangles); ++f)
        if (own[f]) layout.groups[f] = 0;

    // The vertices: units split by the groups of their faces. Where every
    // unit's faces have one group (most meshes), each unit is one vertex.
    // A corner of a group-0 face splits nothing: a reader gives it a point
    // of its own whatever vertex it names.
    std::vector<uint32_t>& unitGroup = layout.unitGroup;
    unitGroup.assign(static_cast<size_t>(units), 0u);
    bool oneGroupEach = true;
    for (size_t c = 0; c < layout.triangleVertex.size() && oneGroupEach; ++c) {
        uint32_t& group = unitGroup[static_cast<size_t>(layout.triangleVertex[c])];
        const uint32_t word = layout.groups[c / 3];
        if (word == 0) continue;
        if (group == 0) group = word;
        oneGroupEach = group == word;
    }
    if (oneGroupEach) {
        layout.vertexTotal = units;
        layout.vertexUnit.resize(static_cast<size_t>(units));
        for (int i = 0; i < units; ++i) layout.vertexUnit[static_cast<size_t>(i)] = i;
        return true;
    }
    KDuz3dsVertexSplit& split = layout.split;
    split.Reset(static_cast<int>(units), static_cast<int>(triangles));
    for (size_t f = 0; f < static_cast<size_t>(triangles); ++f)
        for (int c = 0; c < 3 && layout.groups[f] != 0; ++c)
            split.Note(static_cast<int>(f), c, layout.triangleVertex[3 * f + c], layout.groups[f]);
    for (size_t f = 0; f < static_cast<size_t>(triangles); ++f)
        for (int c = 0; c < 3 && layout.groups[f] != 0; ++c)
            layout.triangleVertex[3 * f + c] =
                split.PointOf(static_cast<int>(f), c, layout.triangleVertex[3 * f + c], layout.groups[f]);
    const int vertices = split.GetPointCount();
    layout.vertexTotal = vertices;
    layout.vertexUnit.resize(static_cast<size_t>(vertices));
    for (int i = 0; i < vertices; ++i)
        layout.vertexUnit[static_cast<size_t>(i)] = i < units ? i : split.GetVertexOf(i);
    return vertices <= kMaxMeshCount;
}

// The arrays of the record made for the mesh (its counts and name set):
// points through the written mesh matrix, texture vertices, the triangles
// and their smoothing groups.
long long KDuzWriter3DS::FillArrays(FtkTriMesh& record, const KDuzMesh& mesh, const MeshLayout& layout,
                                    const double matrix[16], int uvMode, const double* residual) const {
    const int pointCount = mesh.GetControlPointsCount();
    const int polygonCount = mesh.GetPolygonCount();
    const KDuzMeshPolygon* polygons = mesh.GetPolygonArray().Data();
    const int* corners = mesh.GetPolygonVertexArray().Data();
    const long long cornerCount = mesh.GetPolygonVertexArray().Count();
    const KgeTVector* points = mesh.GetControlPoints();
    const KDuzLayer* layer0 = mesh.GetLayer(0);
    const KDuzLayerElementUV* uvElement = layer0 != nullptr ? layer0->GetUVsOfType(kDiffuse) : nullptr;
    const int vertexCount = record.vertexCount;

    // Points are placed by the matrix the file holds, not the exact one it
    // was rounded from, and so that the reader's undoing of it (the inverse
    // of orthogonal axes, which a float-rounded matrix only nearly has) gives
    // the object's points back: a scene read back writes the same points
    // again. The object's point turns Z-up first, as the matrix is.
    double m[16];
    PlacingMatrix(m, matrix);
    // The reader's undoing of the written matrix, by magnitude: where its
    // terms cancel, its rounding is part of what a point can settle on.
    double undo[16];
    ReaderInverse(undo, matrix);
    auto place = [&m, &undo](const KgeTVector& point, double& x, double& y, double& z) {
        const double* p = point.Data();
        const double zx = p[0], zy = -p[2], zz = p[1];
        double placed[3], size[3];
        for (int k = 0; k < 3; ++k) {
            const double terms[4] = {zx * m[k], zy * m[4 + k], zz * m[8 + k], m[12 + k]};
            placed[k] = terms[0] + terms[1] + terms[2] + terms[3];
            size[k] = std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]) + std::fabs(terms[3]);
        }
        for (int j = 0; j < 3; ++j) {
            const double read = std::fabs(placed[0] * undo[j]) + std::fabs(placed[1] * undo[4 + j]) +
                                std::fabs(placed[2] * undo[8 + j]) + std::fabs(undo[12 + j]);
            for (int k = 0; k < 3; ++k) size[k] += std::fabs(m[4 * j + k]) * read;
        }
        x = SettledCoordinate(placed[0], size[0]);
        y = SettledCoordinate(placed[1], size[1]);
        z = SettledCoordinate(placed[2], size[2]);
    };
    auto pointOf = [&](int vertex) {
        if (layout.direct) return vertex;
        const int unit = layout.vertexUnit[static_cast<size_t>(vertex)];
        return unit >= 0 && static_cast<size_t>(unit) < layout.unitPoint.size()
                   ? layout.unitPoint[static_cast<size_t>(unit)]
                   : -1;
    };
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::vector<double> planar(uvMode == KDuzLayerElement::eAllSame ? 2 * static_cast<size_t>(vertexCount) : 0);
    FtkVector* const vertices = record.vertices;
    for (int i = 0; i < vertexCount; ++i) {
        const int source = pointOf(i);
        double x = 0, y = 0, z = 0;
        if (source >= 0 && source < pointCount) {
            // Under a mirroring matrix 3DS readers mirror the object's points
            // along its own x before they place them: the points are written
            // mirrored so, to stand where the node puts them.
            KgeTVector p = points[source];
            if (residual != nullptr) {
                // A shear the keys cannot hold is the object's own, before
                // any mirroring of its points.
                const double* q = residual;
                p = KgeTVector(p[0] * q[0] + p[1] * q[3] + p[2] * q[6], p[0] * q[1] + p[1] * q[4] + p[2] * q[7],
                               p[0] * q[2] + p[1] * q[5] + p[2] * q[8], p[3]);
            }
            place(layout.mirrored ? KgeTVector(-p[0], p[1], p[2], p[3]) : p, x, y, z);
        }
        vertices[i] = {FileFloat(x), FileFloat(y), FileFloat(z)};
        // The projection is in the scene's Y-up axes, whose y is the file's z.
        y = z;
        if (!planar.empty()) {
            planar[2 * static_cast<size_t>(i)] = x;
            planar[2 * static_cast<size_t>(i) + 1] = y;
            if (i == 0 || x < minX) minX = x;
            if (i == 0 || x > maxX) maxX = x;
            if (i == 0 || y < minY) minY = y;
            if (i == 0 || y > maxY) maxY = y;
        }
    }
    // Any other mapping (or none) writes zeros.
    if (record.texVerts != nullptr) {
        const KgeUVVectorArray* uvs = uvElement != nullptr ? &uvElement->GetDirectArray() : nullptr;
        auto uvAt = [&](int position) {
            const int entry = ElementEntry(uvElement, position);
            return uvs != nullptr && entry >= 0 && entry < uvs->Count()
                       ? FtkTexVert{static_cast<float>((*uvs)[entry].mU), static_cast<float>((*uvs)[entry].mV)}
                       : FtkTexVert{0.0f, 0.0f};
        };
        for (int i = 0; i < vertexCount; ++i) {
            FtkTexVert& t = record.texVerts[i];
            t = FtkTexVert{0.0f, 0.0f};
            if (uvMode == KDuzLayerElement::eByControlPoint) {
                const int source = pointOf(i);
                if (source >= 0) t = uvAt(source);
            } else if (uvMode == KDuzLayerElement::eAllSame) {
                // A flat extent has no span to divide by: its coordinate is 0.
                const double spanX = maxX - minX, spanY = maxY - minY;
                t.u = spanX != 0.0 ? static_cast<float>((planar[2 * static_cast<size_t>(i)] - minX) / spanX) : 0.0f;
                t.v = spanY != 0.0 ? static_cast<float>((planar[2 * static_cast<size_t>(i) + 1] - minY) / spanY) : 0.0f;
            }
        }
        // Corner UVs: a vertex several corners name keeps the last one written.
        if (uvMode == KDuzLayerElement::eByPolygonVertex && layout.direct) {
            for (int p = 0; p < polygonCount; ++p) {
                const KDuzMeshPolygon& polygon = polygons[p];
                for (int k = 0; k < polygon.mSize; ++k) {
                    const long long at = static_cast<long long>(polygon.mStart) + k;
                    const int vertex = at >= 0 && at < cornerCount ? corners[at] : -1;
                    if (vertex >= 0 && vertex < vertexCount) record.texVerts[vertex] = uvAt(polygon.mStart + k);
                }
            }
        } else if (uvMode == KDuzLayerElement::eByPolygonVertex) {
            for (size_t c = 0; c < layout.triangleVertex.size(); ++c)
                record.texVerts[layout.triangleVertex[c]] = uvAt(layout.triangleCorner[c]);
        }
    }
    FtkFace* faces = record.faces;
    uint32_t* groups = record.smoothGroups;
    if (!layout.direct) {
        for (size_t f = 0; f < layout.groups.size(); ++f) {
            faces[f] = FtkFace{static_cast<uint16_t>(layout.triangleVertex[3 * f]),
                               static_cast<uint16_t>(layout.triangleVertex[3 * f + 1]),
                               static_cast<uint16_t>(layout.triangleVertex[3 * f + 2]), 7};
            groups[f] = layout.groups[f];
        }
        return layout.uncovered;
    }
    // Straight from the polygons: a corner that names no vertex takes the
    // first; a mirroring transform writes the corners the other way round.
    const auto limit = static_cast<unsigned>(vertexCount);
    auto vertexAt = [&](const KDuzMeshPolygon& polygon, int k) {
        const long long at = static_cast<long long>(polygon.mStart) + k;
        const int vertex = at >= 0 && at < cornerCount ? corners[at] : 0;
        return static_cast<uint16_t>(static_cast<unsigned>(vertex) < limit ? vertex : 0);
    };
    const bool mirrored = layout.mirrored;
    auto emit = [&](uint16_t a, uint16_t b, uint16_t c) {
        *faces++ = mirrored ? FtkFace{a, c, b, 7} : FtkFace{a, b, c, 7};
        *groups++ = 1;
    };
    std::vector<int> pattern;
    KDuzPolygonTriangulator triangulator;
    for (int p = 0; p < polygonCount; ++p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        const int size = polygon.mSize;
        if (size == 3) {
            emit(vertexAt(polygon, 0), vertexAt(polygon, 1), vertexAt(polygon, 2));
        } else if (size > 3) {
            pattern.resize(static_cast<size_t>(3 * (size - 2)));
            const int made = TrianglesOf(triangulator, mesh, polygon, pattern.data());
            for (int i = 0; i + 2 < made; i += 3)
                emit(vertexAt(polygon, pattern[i]), vertexAt(polygon, pattern[i + 1]), vertexAt(polygon, pattern[i + 2]));
        }
    }
    return triangulator.NoCoverCount();
}

bool KDuzWriter3DS::FillMesh(FtkTriMesh*& record, KDuzMesh* mesh, const double translation[3],
                             const double rotation[3], const double scaling[3], const char* nodeName, bool texture,
                             bool put, bool arrays, const double* residual) {
    if (mesh == nullptr) return false;
    const int polygonCount = mesh->GetPolygonCount();
    const int pointCount = mesh->GetControlPointsCount();
    if (polygonCount == 0 || pointCount == 0) return false;
    const KDuzLayer* layer0 = mesh->GetLayer(0);
    // The polygons straight from the mesh's arrays: a corner whose record
    // points past the corner array names no vertex (-1).
    const KDuzMeshPolygon* polygons = mesh->GetPolygonArray().Data();
    const int* corners = mesh->GetPolygonVertexArray().Data();
    const long long cornerCount = mesh->GetPolygonVertexArray().Count();
    auto cornerOf = [&](const KDuzMeshPolygon& polygon, int k) {
        const long long at = static_cast<long long>(polygon.mStart) + k;
        return k >= 0 && k < polygon.mSize && at >= 0 && at < cornerCount ? corners[at] : -1;
    };

    // The textures a node shows count, those it lists in places its mesh's
    // entries left too (the lists of KDuzNodeLayerObjects::Entries).
    const bool textured = texture && mShownTextures.ListCount() > 0;
    // Texture coordinates are written wherever the mesh has them, textured
    // or not (a material without a map keeps its mesh's UVs through a round
    // trip); coordinates made up (a planar projection, zeros) only for a
    // textured mesh.
    const KDuzLayerElementUV* uvElement = layer0 != nullptr ? layer0->GetUVsOfType(kDiffuse) : nullptr;
    int uvMode = texture && uvElement != nullptr ? uvElement->GetMappingMode() : KDuzLayerElement::eNone;
    const bool ownUVs = uvMode == KDuzLayerElement::eByControlPoint || uvMode == KDuzLayerElement::eByPolygonVertex;
    const bool writesUVs = ownUVs || textured;
    if (!writesUVs) uvMode = KDuzLayerElement::eNone;
    // A vertex for each UV a point's corners have keeps every corner's UV;
    // the scene's mesh is left as it is.
    const bool splitCorners = uvMode == KDuzLayerElement::eByPolygonVertex && mTexUVByPoly;
    // The mesh matrix as the file holds it: Z-up, each element a float.
    // The turn settled as rotation keys settle it: a turn read back from the
    // file makes the same matrix again (see KDuz3dsTurns::Settle).
    double zt[3], zr[3], zs[3], local[16];
    double turn[3];
    KDuz3dsTurns::Settle(rotation, turn);
    ToZUpPoint(translation, zt);
    ToZUpRotation(turn, zr);
    ToZUpScale(scaling, zs);
    KgeMatrixComposeTRS(local, zt, zr, zs);
    // An axis's element below the float step of its largest is the
    // rounding of a turn's sine (1.2e-16 at half a turn), whose sign
    // follows which angles the turn is read back as: written as 0, it
    // cannot flip from one trip to the next.
    for (int r = 0; r < 3; ++r) {
        double* axis = local + 4 * r;
        const double largest = std::max({std::fabs(axis[0]), std::fabs(axis[1]), std::fabs(axis[2])});
        for (int c = 0; c < 3; ++c)
            if (std::fabs(axis[c]) < std::ldexp(largest, -24)) axis[c] = 0.0;
    }
    static const int kAffine[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    float meshMatrix[12];
    double written[16] = {};
    for (int i = 0; i < 12; ++i) {
        meshMatrix[i] = FileFloat(local[kAffine[i]]);
        written[kAffine[i]] = meshMatrix[i];
    }
    written[15] = 1.0;
    // Mirrored as a reader finds it in the written matrix, which it takes
    // as the identity when (nearly) singular.
    const double det = written[0] * (written[5] * written[10] - written[6] * written[9]) -
                       written[1] * (written[4] * written[10] - written[6] * written[8]) +
                       written[2] * (written[4] * written[9] - written[5] * written[8]);
    const bool mirrored = !KDuz3dsMeshMatrixTakenAsIdentity(written) && det < 0.0;

    if (!mLayout) mLayout.reset(new MeshLayout);
    MeshLayout& layout = *mLayout;
    layout.uvMode = uvMode;
    if (!BuildLayout(*mesh, splitCorners, mirrored, layout)) {
        if (!put) return false;
        // 3DS counts and indices are 16-bit: larger meshes would wrap them.
        mRefused = true;
        const long long vertexTotal = std::max(layout.unitTotal, layout.vertexTotal);
        std::string text = "Mesh \"" + std::string(nodeName != nullptr ? nodeName : "") + "\" has " +
                           std::to_string(vertexTotal) + " vertices and " + std::to_string(layout.triangleTotal) +
                           " triangles; a 3DS mesh holds at most 65535 of each";
        mError.SetLastErrorWithText(eFileNotCreated, text.c_str());
        return false;
    }
    const int vertexCount = static_cast<int>(layout.vertexTotal);
    const int faceCount = static_cast<int>(layout.triangleTotal);
    if (put) ++mMeshCounter;

    PrepareRecord(record, vertexCount, faceCount, writesUVs);
    if (record == nullptr) return false;
    if (record->vertices == nullptr || (faceCount > 0 && record->faces == nullptr) ||
        (faceCount > 0 && record->smoothGroups == nullptr))
        return false;
    FtkCopyName(record->name, kWrittenNameSize, nodeName != nullptr ? nodeName : "");

    std::copy(meshMatrix, meshMatrix + 12, record->meshMatrix);

    if (arrays) {
        if (const long long uncovered = FillArrays(*record, *mesh, layout, written, uvMode, residual); uncovered > 0) {
            // Said once, though the arrays are made again at the save.
            const std::string warning =
                "Warning: " + KDuzUncoveredPolygonsText("node", nodeName != nullptr ? nodeName : "", uncovered) + ".\n";
            if (mMapWarnings.insert(warning).second) mMessageText += warning.c_str();
        }
    }
    if (!put) {
        record->fast = 1;
        return true;
    }

    // Materials: a textured mesh without one gets a grey "Default".
    // Groups name materials and textures by their positions in the lists
    // the node shows.
    const int materialCount = mShownMaterials.ListCount();
    const bool layerTextures = texture && !mShownLayerTextures.Empty();
    const bool defaultMaterial = mMaterial && materialCount == 0 && (textured || layerTextures);
    const bool materials = mMaterial && (materialCount > 0 || defaultMaterial);
    const KDuzLayerElement* materialElement = layer0 != nullptr ? layer0->GetMaterials() : nullptr;
    const int textureCount = textured ? mShownTextures.ListCount() : 0;
    const KDuzLayerElement* texture0 = textured && layer0 != nullptr ? layer0->GetTexturesOfType(kDiffuse) : nullptr;
    const KDuzLayer* layer1 = mesh->GetLayerCount() > 1 ? mesh->GetLayer(1) : nullptr;
    const KDuzLayerElement* texture1 =
        textured && textureCount > 1 && layer1 != nullptr ? layer1->GetTexturesOfType(kDiffuse) : nullptr;
    const bool twoLayers = texture0 != nullptr && texture1 != nullptr;
    const int none = textureCount;
    std::map<long long, std::vector<uint16_t>> groups;
    // The textures each group's faces show in the other layer channels.
    std::map<long long, std::vector<KDuzMaterialTexture>> groupLayerTextures;
    std::vector<KDuzMaterialTexture> shown;
    // The textures that faces without a material show, in order of first use.
    std::vector<KDuzTexture*> unwritten;
    std::unordered_set<const KDuzTexture*> said;
    auto unwrittenOn = [&unwritten, &said](KDuzTexture* texture) {
        if (texture != nullptr && said.insert(texture).second) unwritten.push_back(texture);
    };
    // Which of the mesh's material indices name a material, looked up once.
    std::vector<char> named(static_cast<size_t>(materials ? materialCount : 0));
    for (size_t m = 0; m < named.size(); ++m) named[m] = mShownMaterials.Listed(static_cast<int>(m)) != nullptr;

    int face = 0;
    for (int p = 0; p < polygonCount && materials; ++p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        const int firstPoint = cornerOf(polygon, 0);
        int material = 0;
        if (!defaultMaterial && materialElement != nullptr) {
            switch (materialElement->GetMappingMode()) {
                case KDuzLayerElement::eAllSame: material = ElementEntry(materialElement, 0); break;
                case KDuzLayerElement::eByPolygon: material = ElementEntry(materialElement, p); break;
                case KDuzLayerElement::eByPolygonVertex: material = ElementEntry(materialElement, firstPoint); break;
                default: material = 0; break;
            }
            material = mShownMaterials.ListPosition(material);
        }
        // An index that names no material of the mesh (its material
        // destroyed) leaves the face without one: it goes in no group, a
        // face of no material to every 3DS reader.
        const bool hasMaterial =
            defaultMaterial || (material >= 0 && material < materialCount && named[static_cast<size_t>(material)] != 0);
        int first = -1, second = -1;
        if (textured) {
            const int mode = texture0 != nullptr ? texture0->GetMappingMode() : KDuzLayerElement::eNone;
            // Layer 0's indices go through the node's list; layer 1 lists
            // layer 0's textures again (see the 3DS reader).
            const auto listed = [this](int index) { return mShownTextures.ListPosition(index); };
            if (mode == KDuzLayerElement::eAllSame) {
                first = listed(ElementEntry(texture0, 0));
                second = ElementEntry(texture1, 0);
            } else if (mode == KDuzLayerElement::eByPolygon) {
                if (twoLayers) {
                    first = ElementEntry(texture1, p);
                    second = listed(ElementEntry(texture0, p));
                } else {
                    first = listed(ElementEntry(texture0, p));
                }
            } else {
                first = listed(ElementEntry(texture0, firstPoint));
                second = ElementEntry(texture1, firstPoint);
            }
            const bool firstValid = first >= 0 && first < textureCount;
            const bool secondValid = second >= 0 && second < textureCount;
            if (!firstValid && secondValid) {
                first = second;
                second = none;
            }
            if (!(first >= 0 && first < textureCount)) first = none;
            if (!(second >= 0 && second < textureCount)) second = none;
        } else {
            first = second = none;
        }
        // The triangles of the polygon follow each other; a polygon of
        // fewer than three corners has none and makes no group.
        if (polygon.mSize < 3) continue;
        if (!hasMaterial) {
            // Its textures are maps of a material in 3DS: said, not written.
            if (first != none) unwrittenOn(static_cast<KDuzTexture*>(mShownTextures.Listed(first)));
            if (second != none) unwrittenOn(static_cast<KDuzTexture*>(mShownTextures.Listed(second)));
            if (layerTextures) {
                mShownLayerTextures.Of(p, shown);
                for (const KDuzMaterialTexture& entry : shown) unwrittenOn(entry.texture);
            }
            face += polygon.mSize - 2;
            continue;
        }
        const long long cell = (static_cast<long long>(material) * (none + 1) + first) * (none + 1) + second;
        if (layerTextures) {
            mShownLayerTextures.Of(p, shown);
            std::vector<KDuzMaterialTexture>& held = groupLayerTextures[cell];
            for (const KDuzMaterialTexture& entry : shown)
                if (std::find(held.begin(), held.end(), entry) == held.end()) held.push_back(entry);
        }
        std::vector<uint16_t>& faces = groups[cell];
        for (int t = 2; t < polygon.mSize; ++t) faces.push_back(static_cast<uint16_t>(face++));
    }

    for (KDuzTexture* texture : unwritten) {
        const std::string warning = "Warning: texture \"" + std::string(texture->GetName()) + "\" of node \"" +
                                    (nodeName != nullptr ? nodeName : "") +
                                    "\" is not written on its faces without a material: a 3DS map belongs to a "
                                    "material.\n";
        if (mMapWarnings.insert(warning).second) mMessageText += warning.c_str();
    }
    if (materials && !groups.empty()) {
        record->matGroupCount = static_cast<uint16_t>(groups.size());
        FtkTriMeshAllocArrays(record, kFtkTriMatGroups);
        // Groups memory could not hold fail the mesh (the toolkit says why).
        if (record->matGroups == nullptr || FtkErrorPending()) return false;
        uint16_t g = 0;
        for (const auto& [cell, faces] : groups) {
            const int second = static_cast<int>(cell % (none + 1));
            const int first = static_cast<int>((cell / (none + 1)) % (none + 1));
            const int material = static_cast<int>(cell / (none + 1) / (none + 1));
            FtkTriMeshSetGroupFaces(record, g, static_cast<uint16_t>(faces.size()));
            record->matGroups[g].faceCount = static_cast<uint16_t>(faces.size());
            const auto held = groupLayerTextures.find(cell);
            const Held<FtkMaterial, FtkMaterialRelease> entry(WriteMaterial(
                mesh, defaultMaterial ? -1 : material, first == none ? -1 : first, second == none ? -1 : second,
                held != groupLayerTextures.end() ? &held->second : nullptr));
            if (entry) {
                FtkCopyName(record->matGroups[g].name, 16, entry->name);
                FtkMaterialPut(mDatabase, entry.get());
            }
            if (record->matGroups[g].faces != nullptr)
                std::copy(faces.begin(), faces.end(), record->matGroups[g].faces);
            else
                record->matGroups[g].faceCount = 0;
            ++g;
        }
    }
    record->fast = 1;
    return true;
}

// ---- meshes lent at the save -----------------------------------------------------------

// The arrays of a mesh put into the database are made again when it is
// saved, into the one record the writer keeps, instead of a copy of them
// waiting in the database for every mesh.
class KDuzWriter3DS::MeshLender final : public FtkChunkLender {
public:
    MeshLender(KDuzWriter3DS& writer, KDuzNode* node, KDuzMesh* mesh, const double t[3], const double r[3],
               const double s[3], const char* name, bool texture, const double* residual)
        : mWriter(writer), mNode(node), mMesh(mesh), mName(name != nullptr ? name : ""), mTexture(texture),
          mSheared(residual != nullptr) {
        std::copy(t, t + 3, mTranslation);
        std::copy(r, r + 3, mRotation);
        std::copy(s, s + 3, mScaling);
        if (residual != nullptr) std::copy(residual, residual + 9, mResidual);
    }

    void* Lend(const FtkChunk& chunk) override {
        FtkTriMesh*& record = mWriter.mRecord;
        if (mWriter.mRecordHolds != this) {
            mWriter.mRecordHolds = nullptr;
            // A caller's stop fails the save here (see Stopped).
            if (!mWriter.Advance()) return nullptr;
            // The lists the node shows decide whether the mesh is textured.
            mWriter.ShowListsOf(mNode, mMesh);
            if (!mWriter.FillMesh(record, mMesh, mTranslation, mRotation, mScaling, mName.c_str(), mTexture, false, true,
                                  mSheared ? mResidual : nullptr))
                return nullptr;
            mWriter.mRecordHolds = this;
        }
        switch (chunk.tag) {
            case POINT_ARRAY: mPoints = {record->vertexCount, record->vertices}; return &mPoints;
            case TEX_VERTS: mTexVerts = {record->texVertCount, record->texVerts}; return &mTexVerts;
            case FACE_ARRAY: mFaces = {record->faceCount, record->faces}; return &mFaces;
            case SMOOTH_GROUP: mSmooth = {record->faceCount, record->smoothGroups}; return &mSmooth;
            default: return nullptr;
        }
    }

private:
    KDuzWriter3DS& mWriter;
    KDuzNode* mNode;
    KDuzMesh* mMesh;
    double mTranslation[3], mRotation[3], mScaling[3];
    std::string mName;
    bool mTexture;
    bool mSheared;
    double mResidual[9] = {};
    FtkPointArrayData mPoints;
    FtkTexVertsData mTexVerts;
    FtkFaceArrayData mFaces;
    FtkSmoothGroupData mSmooth;
};

void KDuzWriter3DS::ShowListsOf(KDuzNode* node, KDuzMesh* mesh) {
    // A node of a mesh it shares with others has its own materials and
    // textures where it lists them: its material groups name those.
    if (mNodeObjects != nullptr) {
        mShownMaterials = mNodeObjects->Materials(node, mesh, 0);
        mShownTextures = mNodeObjects->Textures(node, mesh, 0, kDiffuse);
    } else {
        mShownMaterials = KDuzNodeLayerObjects::Entries(mesh, 0);
        mShownTextures = KDuzNodeLayerObjects::Entries(mesh, 0, kDiffuse);
    }
    mShownLayerTextures = KDuzLayerChannelTextures(mNodeObjects.get(), node, mesh);
}

void KDuzWriter3DS::PutMesh(KDuzNode* node, KDuzMesh* mesh, const double t[3], const double r[3], const double s[3],
                            const char* nodeName, const double* residual) {
    mRecordHolds = nullptr;
    ShowListsOf(node, mesh);
    if (!FillMesh(mRecord, mesh, t, r, s, nodeName, mTexture, true, false)) return;
    std::unique_ptr<MeshLender, LenderDelete> lender(
        new MeshLender(*this, node, mesh, t, r, s, nodeName, mTexture, residual));
    FtkTriMeshPutLent(mDatabase, mRecord, lender.get());
    mLenders.push_back(std::move(lender));
}

void KDuzWriter3DS::LenderDelete::operator()(MeshLender* lender) const { delete lender; }

void KDuzWriter3DS::ReleaseLent() {
    FtkTriMeshRelease(&mRecord);
    mRecordHolds = nullptr;
    // The records are put: their names are kept no longer.
    mRecordNames.Clear();
    mLenders.clear();
    mNodeLenders.reset();
    mLayout.reset();
}

// ---- materials -----------------------------------------------------------------------

namespace {

// The maps of a 3DS material a texture connected to a material property
// goes to; "Tex" + the slot names one whose file name is too long.
enum : int {
    kFirstMap,
    kSpecularMap,
    kShininessMap,
    kOpacityMap,
    kBumpMap,
    kSelfIllumMap,
    kReflectionMap,
    kMapSlotCount
};
constexpr KDuzMaterialTextureSlot k3dsMapSlots[] = {
    {"DiffuseColor", kFirstMap},        {"SpecularColor", kSpecularMap}, {"ShininessExponent", kShininessMap},
    {"TransparentColor", kOpacityMap},  {"TransparencyFactor", kOpacityMap}, {"Bump", kBumpMap},
    {"EmissiveColor", kSelfIllumMap},   {"ReflectionColor", kReflectionMap},
};

}  // namespace

FtkMaterial* KDuzWriter3DS::WriteMaterial(KDuzMesh* mesh, int m, int t1, int t2,
                                          const std::vector<KDuzMaterialTexture>* layerTextures) {
    // Positions in the lists the node shows (FillMesh).
    auto* material = mesh != nullptr && m >= 0 ? static_cast<KDuzSurfaceMaterial*>(mShownMaterials.Listed(m)) : nullptr;
    auto* texture1 = mesh != nullptr ? static_cast<KDuzTexture*>(mShownTextures.Listed(t1)) : nullptr;
    auto* texture2 = mesh != nullptr ? static_cast<KDuzTexture*>(mShownTextures.Listed(t2)) : nullptr;
    auto usable = [](const KDuzTexture* t) {
        return t != nullptr && t->GetMappingType() == KDuzTexture::eMappingUV && t->GetTextureUse() == 0;
    };
    if (!usable(texture2)) texture2 = nullptr;
    if (!usable(texture1)) {
        texture1 = texture2;
        t1 = t2;
        texture2 = nullptr;
    }
    if (texture1 != nullptr && texture1->GetFileName()[0] == '\0') texture1 = nullptr;
    if (texture2 != nullptr && texture2->GetFileName()[0] == '\0') texture2 = nullptr;
    // The faces' textures in the other layer channels, then the material's
    // own textures, fill the maps their properties have, one texture each;
    // the faces' texture keeps the first map.
    KDuzTexture* maps[kMapSlotCount] = {};
    bool channelMaps = false;   // a map holds a texture of the faces' channels
    if (mTexture) {
        std::vector<KDuzMaterialTexture> entries;
        if (layerTextures != nullptr) entries = *layerTextures;
        for (KDuzMaterialTexture& entry : KDuzMaterialTexturesOf(material)) entries.push_back(std::move(entry));
        for (const KDuzMaterialTexture& entry : entries) {
            if (entry.texture == nullptr || entry.texture->GetFileName()[0] == '\0') continue;
            const int slot = KDuzMaterialTextureSlotOf(k3dsMapSlots, entry.property);
            KDuzTexture* held = slot == kFirstMap && texture1 != nullptr ? texture1 : slot >= 0 ? maps[slot] : nullptr;
            if (slot >= 0 && (held == nullptr || held == entry.texture)) {
                maps[slot] = entry.texture;
                channelMaps = channelMaps || entry.channel != 0;
                continue;
            }
            const std::string why = slot < 0 ? std::string("a 3DS material has no map for the property")
                                             : std::string("its 3DS map holds another texture");
            const std::string warning =
                "Warning: " + KDuzMaterialTextureNotWritten(material, entry, why.c_str()) + ".\n";
            if (mMapWarnings.insert(warning).second) mMessageText += warning.c_str();
        }
    }
    // A name of the mesh's own (numbered by mesh and textures) is given only
    // for the textures of faces: a material's own texture keeps its name.
    const bool facesTextured = texture1 != nullptr;
    if (texture1 == nullptr) texture1 = maps[kFirstMap];
    maps[kFirstMap] = nullptr;
    const std::string copy1 = texture1 != nullptr ? CopyTextureFile(texture1->GetFileName()) : std::string();
    const std::string copy2 = texture2 != nullptr ? CopyTextureFile(texture2->GetFileName()) : std::string();

    FtkMaterial* made = nullptr;
    FtkMaterialInit(&made);
    Held<FtkMaterial, FtkMaterialRelease> record(made);
    if (!record) return nullptr;

    if (material != nullptr) {
        const bool lambert = dynamic_cast<KDuzSurfaceLambert*>(material) != nullptr;
        const bool phong = dynamic_cast<KDuzSurfacePhong*>(material) != nullptr;
        double colour[3], factor = 1.0;
        if (ReadDoubles(material, "AmbientColor", colour, 3)) {
            factor = 1.0;
            ReadDoubles(material, "AmbientFactor", &factor, 1);
            record->ambient = ToColor(colour, factor);
        }
        if (ReadDoubles(material, "DiffuseColor", colour, 3)) {
            factor = 1.0;
            ReadDoubles(material, "DiffuseFactor", &factor, 1);
            record->diffuse = ToColor(colour, factor);
        }
        if (phong || !lambert) {
            if (ReadDoubles(material, "SpecularColor", colour, 3)) record->specular = ToColor(colour, 1.0);
            if (ReadDoubles(material, "SpecularFactor", &factor, 1))
                record->shinStrength = static_cast<float>(factor * 0.75);
            double exponent = 0.0;
            if (ReadDoubles(material, "ShininessExponent", &exponent, 1)) {
                // The inverse of the reader's exponent 2^(20 s), so a round
                // trip keeps the value: s = log2(exponent) / 20, at most 100%.
                double shininess = exponent > 0.0 ? std::log2(exponent) / 20.0 : 0.0;
                record->shininess = static_cast<float>(std::clamp(shininess, 0.0, 1.0));
            }
        }
        // Mean of a colour times its factor, either alone where the other is missing.
        auto meanTimesFactor = [&](const char* colourName, const char* factorName, float& out) {
            double c[3], f = 1.0;
            const bool hasColour = ReadDoubles(material, colourName, c, 3);
            const bool hasFactor = ReadDoubles(material, factorName, &f, 1);
            if (hasColour) out = static_cast<float>((c[0] + c[1] + c[2]) / 3.0 * (hasFactor ? f : 1.0));
            else if (hasFactor) out = static_cast<float>(f);
        };
        meanTimesFactor("EmissiveColor", "EmissiveFactor", record->selfIllumPct);
        // 3DS self-illumination makes the diffuse colour glow, and a read
        // gives it as an emissive colour that is the diffuse one: that
        // glows by its factor alone. Dimmed by the colour's mean, it would
        // fall on every trip.
        double emissive[3], diffuse[3], glow = 1.0;
        if (ReadDoubles(material, "EmissiveColor", emissive, 3) && ReadDoubles(material, "DiffuseColor", diffuse, 3) &&
            std::equal(emissive, emissive + 3, diffuse) && (emissive[0] != 0.0 || emissive[1] != 0.0 || emissive[2] != 0.0)) {
            ReadDoubles(material, "EmissiveFactor", &glow, 1);
            record->selfIllumPct = static_cast<float>(glow);
        }
        meanTimesFactor("TransparentColor", "TransparencyFactor", record->transparency);
    } else if (m < 0) {
        record->ambient = record->diffuse = FtkColorF{0.588f, 0.588f, 0.588f};
    }
    record->shading = 3;
    record->twoSided = 1;

    // Every record under a name of its own (see KDuz3dsMaterialNames): a
    // record of one name put before would be replaced.
    const std::string counter = std::to_string(mMeshCounter);
    std::string name;
    if (texture1 != nullptr && texture2 != nullptr) {
        name = mRecordNames.Fresh(material, counter + ".Mat" + std::to_string(m) + "T" + std::to_string(t1) + "T" +
                                                std::to_string(t2));
    } else if (facesTextured) {
        name = mRecordNames.Fresh(material, counter + ".Mat" + std::to_string(m) + "Tex" + std::to_string(t1));
    } else if (channelMaps) {
        // Its maps are the faces' own, not the material's alone: another
        // mesh's faces of the same material must not take its entry.
        name = mRecordNames.Fresh(material, counter + ".Ch" + std::to_string(mChannelMaterialCount++));
    } else {
        // A material written without its maps (on a patch, which is
        // written without textures) is another record than with them.
        const bool ownMaps = texture1 != nullptr || std::any_of(std::begin(maps), std::end(maps),
                                                                [](const KDuzTexture* t) { return t != nullptr; });
        name = mRecordNames.Own(material, ownMaps, material != nullptr ? material->GetName() : "Default");
    }
    FtkCopyName(record->name, 16, name.c_str());

    auto fillMap = [&](FtkTextureMap& map, KDuzTexture* texture, int index, bool second, const std::string& copy) {
        const std::string fileName = texture->GetFileName();
        // The name of the copy beside the 3DS file (the file's own name when
        // it could not be copied), whole as long as a 3DS reader takes it: a
        // path of the source's own, even a short relative one, would be
        // taken from the 3DS file's folder, where no such file is.
        std::string stored = copy.empty() ? std::string(KPathGetFileName(fileName.c_str(), true).Buffer()) : copy;
        if (stored.size() > kFtkTextNameLimit) {
            const std::string part = stored;
            stored = "Tex" + std::to_string(index);
            std::string message = "Texture name file: \"" + part +
                                  "\" is too long.\nChange manually texture name: \"Tex" + std::to_string(index) +
                                  "\" in material \"" + record->name + "\" by \"" + fileName + "\" for proper work\n\n";
            mMessageText += message.c_str();
        }
        FtkCopyName(map.name, sizeof map.name, stored.c_str());
        if (second) {
            double alpha = texture->GetDefaultAlpha();
            if (texture->GetBlendMode() == 1) alpha *= 0.5;
            map.percent = static_cast<float>(alpha);
        } else {
            map.percent = 1.0f;
        }
        map.tiling = texture->GetWrapModeU() == 0 ? 1 : 2;
        const double sU = texture->GetScaleU(), sV = texture->GetScaleV();
        map.uScale = static_cast<float>(sU);
        map.vScale = static_cast<float>(sV);
        // A scaling of 0 has no offset to divide out: it counts as 1.
        const double divU = sU != 0.0 ? sU : 1.0, divV = sV != 0.0 ? sV : 1.0;
        const double tU = texture->GetTranslationU(), tV = texture->GetTranslationV();
        const double w = texture->GetRotationW();
        if (w == 0.0) {
            map.uOffset = static_cast<float>(-(tU / divU) - (1.0 - 1.0 / divU) * 0.5);
            map.vOffset = static_cast<float>(tV / divV + (1.0 - 1.0 / divV) * 0.5);
        } else {
            double rotationMatrix[16];
            KgeMatrixComposeTRS(rotationMatrix, std::array<double, 3>{0, 0, 0}.data(),
                                std::array<double, 3>{0, 0, -w}.data(), std::array<double, 3>{1, 1, 1}.data());
            double point[3] = {-(tU - 0.5) / divU, -(tV - 0.5) / divV, 0.0};
            KgeMatrixTransformPoint(point, rotationMatrix, point);
            map.uOffset = static_cast<float>(point[0] - 0.5);
            map.vOffset = static_cast<float>(-(point[1] - 0.5));
            map.rotation = static_cast<float>(-w);
        }
    };
    if (texture1 != nullptr) fillMap(record->texture, texture1, t1, false, copy1);
    if (texture2 != nullptr) fillMap(record->texture2, texture2, t2, true, copy2);
    FtkTextureMap* const others[kMapSlotCount] = {&record->texture,      &record->specMap, &record->shinMap,
                                                  &record->opacity,      &record->bump,    &record->selfIllumMap,
                                                  &record->reflect};
    for (int slot = kFirstMap + 1; slot < kMapSlotCount; ++slot)
        if (maps[slot] != nullptr)
            fillMap(*others[slot], maps[slot], slot, false, CopyTextureFile(maps[slot]->GetFileName()));
    return record.release();
}

std::string KDuzWriter3DS::CopyTextureFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    return CopyTextureBeside(mScene, path);
}

}  // namespace duzsdk
