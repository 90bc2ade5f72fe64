// Mesh records, material records, texture maps and texture files of the
// 3DS writer.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/base/KPath.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/KDuzWriter3ds.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"

namespace duzsdk {

namespace {

// Texture and UV type passed to every texture lookup in this file (GetTextureCount, GetUVsOfType,
// GetTexturesOfType, GetTexture), so the textures counted and the textures read are always of the
// same kind.
constexpr int kDiffuse = 3;

// The triangles of an n-gon, alternating between the low and the high end
// of the polygon: (0,1,2), (2,3,0), (0,3,n-1), (3,4,n-1), (n-1,4,n-2), ...
template <typename Emit>
void TriangulatePolygon(int n, Emit emit) {
    // Gives exactly n-2 triangles for n of 3 or more, the count FillMesh reserves per polygon.
    // Example for n = 6: (0,1,2), (2,3,0), then a high step (0,3,5), then a low step (3,4,5).
    // Fewer than three corners gives none.
    if (n < 3) return;
    emit(0, 1, 2);
    if (n < 4) return;
    emit(2, 3, 0);
    int low = 3;
    // Starting at n makes high % n name vertex 0 on the first high step; after that high - 1 and
    // high stay below n.
    int high = n;  // vertex 0, counted from the top
    bool highStep = true;
    // `made` starts at 2 for the two triangles already emitted, so the loop adds n-4 more, one
    // from each end in turn.
    for (int made = 2; made < n - 2; ++made) {
        if (highStep) {
            emit(high % n, low, high - 1);
            --high;
        } else {
            emit(low, low + 1, high);
            ++low;
        }
        highStep = !highStep;
    }
}

// Entry of an element for a position: the index array's entry when the
// element refers through it, the position itself otherwise; -1 outside.
int ElementEntry(const KDuzLayerElement* element, int position) {
    // A null element or a negative position gives -1, which callers treat as naming nothing.
    if (element == nullptr || position < 0) return -1;
    if (element->GetReferenceMode() == KDuzLayerElement::eDirect) return position;
    const KTypedArray<int>& indices = element->GetIndexArray();
    // A position past the index array gives -1 rather than reading outside it.
    return position < indices.Count() ? indices[position] : -1;
}

// Through a peek: a material written makes no handles.
bool ReadDoubles(const KDuzObject* object, const char* name, double* out, int count) {
    // Three values are read as a double triple; any other count reads a single double. On false
    // the caller keeps the value it set beforehand.
    return object->PeekPropertyValue(name, out, count == 3 ? eValueKindDouble3 : eValueKindDouble);
}

// Scales each channel by the factor before narrowing to float.
FtkColorF ToColor(const double rgb[3], double factor) {
    return FtkColorF{static_cast<float>(rgb[0] * factor), static_cast<float>(rgb[1] * factor),
                     static_cast<float>(rgb[2] * factor)};
}

}  // namespace

// ---- meshes --------------------------------------------------------------------------

FtkTriMesh* KDuzWriter3DS::WriteMesh(KDuzMesh* mesh, const double translation[3], const double rotation[3],
                                     const double scaling[3], const char* nodeName) {
    FtkTriMesh* record = nullptr;
    // A fresh record filled for the database: counted and reported as refused when too large
    // (put), with all arrays filled.
    if (!FillMesh(record, mesh, translation, rotation, scaling, nodeName, mTexture, true, true)) {
        // A failed fill may leave a part-made record, which is released so the caller gets null
        // and nothing to free.
        FtkTriMeshRelease(&record);
        return nullptr;
    }
    return record;
}

// Gives the record the size of this mesh. A record of an earlier mesh keeps
// the arrays this one has too, for their memory; every value the mesh has
// is written into them.
void KDuzWriter3DS::PrepareRecord(FtkTriMesh*& record, int vertexCount, int faceCount, bool textured) {
    // Counts of the arrays this mesh does not reuse are zeroed before FtkTriMeshAllocArrays is
    // called with the same flags.
    if (record != nullptr) {
        record->matGroupCount = 0;
        record->vertexFlagCount = 0;
        record->procSize = 0;
        uint32_t dropped = kFtkTriMatGroups | kFtkTriVertexFlags | kFtkTriProcData;
        // Texture vertices are kept only when this mesh is textured, so an untextured mesh keeps
        // no stale UVs from the mesh before it.
        if (!textured) {
            record->texVertCount = 0;
            dropped |= kFtkTriTexVerts;
        }
        FtkTriMeshAllocArrays(record, dropped);
    }
    // The counts are narrowed to 16 bits; FillMesh has already checked them against kMaxMeshCount.
    FtkTriMeshInit(&record, static_cast<uint16_t>(vertexCount), static_cast<uint16_t>(faceCount),
                   kFtkTriSmoothGroups | (textured ? kFtkTriTexVerts : 0u));
}

// The arrays of the record made for the mesh (its counts and name set):
// points through the node's transform to Z-up, texture vertices, the
// triangles of each polygon and their smoothing groups.
void KDuzWriter3DS::FillArrays(FtkTriMesh& record, const KDuzMesh& mesh, const double translation[3],
                               const double rotation[3], const double scaling[3], bool texture) const {
    const int polygonCount = mesh.GetPolygonCount();
    const int pointCount = mesh.GetControlPointsCount();
    const int vertexCount = record.vertexCount;
    const KgeTVector* points = mesh.GetControlPoints();
    const KDuzLayer* layer0 = mesh.GetLayer(0);
    const KDuzMeshPolygon* polygons = mesh.GetPolygonArray().Data();
    const int* corners = mesh.GetPolygonVertexArray().Data();
    const long long cornerCount = mesh.GetPolygonVertexArray().Count();
    // Gives -1 for a corner outside the polygon, or one whose position falls outside the corner
    // array, so a bad polygon record never reads past the array.
    auto cornerOf = [&](const KDuzMeshPolygon& polygon, int k) {
        const long long at = static_cast<long long>(polygon.mStart) + k;
        return k >= 0 && k < polygon.mSize && at >= 0 && at < cornerCount ? corners[at] : -1;
    };
    const bool textured = texture && mesh.GetTextureCount(0, kDiffuse) > 0;
    const KDuzLayerElementUV* uvElement = layer0 != nullptr ? layer0->GetUVsOfType(kDiffuse) : nullptr;
    const int uvMode = textured && uvElement != nullptr ? uvElement->GetMappingMode() : KDuzLayerElement::eNone;
    // Only in this case is vertexCount the number of polygon corners. Otherwise it is the number
    // of control points.
    const bool splitCorners = uvMode == KDuzLayerElement::eByPolygonVertex && mTexUVByPoly;
    const KDuzLayerElementNormal* normalElement = layer0 != nullptr ? layer0->GetNormals() : nullptr;
    // Normals are used only when the direct array has at least one entry per control point,
    // because they are indexed by point below. Otherwise no flat smoothing groups are made.
    const KgeTVector* normals = normalElement != nullptr && normalElement->GetDirectArray().Count() >= pointCount
                                    ? normalElement->GetDirectArray().Data()
                                    : nullptr;
    FtkTriMesh* const out = &record;

    double m[16];
    // The node's transform as given (Y-up); the axis swap to Z-up is done per vertex as (x, -z,
    // y).
    KgeMatrixComposeTRS(m, translation, rotation, scaling);
    // The point each vertex is: itself, or a polygon corner's point when
    // every corner is a vertex of its own.
    std::vector<int> sourcePoint(splitCorners ? vertexCount : 0);
    // Corners are numbered polygon after polygon, the same order cornerBase follows in the face
    // loop, so vertex cornerBase + k is corner k of the polygon.
    if (splitCorners) {
        int corner = 0;
        for (int p = 0; p < polygonCount; ++p)
            for (int k = 0; k < polygons[p].mSize; ++k) sourcePoint[corner++] = cornerOf(polygons[p], k);
    }
    auto pointOf = [&](int vertex) { return splitCorners ? sourcePoint[vertex] : vertex; };
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    // UVs mapped all-same get a planar projection: each vertex's transformed x and y are kept,
    // together with their bounds, to be spread over 0 to 1.
    std::vector<double> planar(textured && uvMode == KDuzLayerElement::eAllSame ? 2 * vertexCount : 0);
    FtkVector* const vertices = out->vertices;
    auto place = [&m](const KgeTVector& point, double& x, double& y, double& z) {
        const double* p = point.Data();
        x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    };
    // Vertices that are the points in order, the most of any mesh, in a
    // loop without the questions below.
    int placed = 0;
    // When this path is taken, `placed` stays at 0 whenever planar bounds are needed, so the loop
    // below starts at vertex 0 and the i == 0 test sets the bounds.
    if (!splitCorners && planar.empty()) {
        for (const int direct = std::min(vertexCount, pointCount); placed < direct; ++placed) {
            double x, y, z;
            place(points[placed], x, y, z);
            // Z-up for 3DS: the Y-up point (x, y, z) becomes (x, -z, y).
            vertices[placed] = {static_cast<float>(x), static_cast<float>(-z), static_cast<float>(y)};
        }
    }
    // Covers split corners, planar UVs and any vertices past the control points. A vertex whose
    // source is -1 or out of range is placed at the origin.
    for (int i = placed; i < vertexCount; ++i) {
        const int source = pointOf(i);
        double x = 0, y = 0, z = 0;
        if (source >= 0 && source < pointCount) place(points[source], x, y, z);
        vertices[i] = {static_cast<float>(x), static_cast<float>(-z), static_cast<float>(y)};
        if (!planar.empty()) {
            planar[2 * i] = x;
            planar[2 * i + 1] = y;
            if (i == 0 || x < minX) minX = x;
            if (i == 0 || x > maxX) maxX = x;
            if (i == 0 || y < minY) minY = y;
            if (i == 0 || y > maxY) maxY = y;
        }
    }
    // Every texture vertex starts at (0,0). UVs mapped by polygon vertex are written per corner in
    // the face loop, over these zeros.
    if (textured && out->texVerts != nullptr) {
        const KgeUVVectorArray* uvs = uvElement != nullptr ? &uvElement->GetDirectArray() : nullptr;
        for (int i = 0; i < vertexCount; ++i) {
            FtkTexVert& t = out->texVerts[i];
            t = FtkTexVert{0.0f, 0.0f};
            // Here a vertex is a control point, since splitCorners is only set for UVs mapped by
            // polygon vertex.
            if (uvMode == KDuzLayerElement::eByControlPoint && uvs != nullptr) {
                const int entry = ElementEntry(uvElement, i);
                if (entry >= 0 && entry < uvs->Count())
                    t = FtkTexVert{static_cast<float>((*uvs)[entry].mU), static_cast<float>((*uvs)[entry].mV)};
            } else if (uvMode == KDuzLayerElement::eAllSame) {
                // A flat extent has no span to divide by: its coordinate is 0.
                const double spanX = maxX - minX, spanY = maxY - minY;
                // Example: x = 3 with minX = 1 and maxX = 5 gives u = (3 - 1) / 4 = 0.5.
                t.u = spanX != 0.0 ? static_cast<float>((planar[2 * i] - minX) / spanX) : 0.0f;
                t.v = spanY != 0.0 ? static_cast<float>((planar[2 * i + 1] - minY) / spanY) : 0.0f;
            }
        }
    }

    // Cursors rather than an index: the stores into the arrays cannot then
    // touch them, so they stay in registers.
    FtkFace* nextFace = out->faces;
    uint32_t* nextGroup = out->smoothGroups;
    // Groups after the first are powers of four (4, 16, ... 2^30), so no flat group shares a bit
    // with group 1 or with another. That gives 15 flat groups before they are reused.
    uint32_t flatGroup = 4;
    const KgeUVVectorArray* cornerUvs = uvElement != nullptr ? &uvElement->GetDirectArray() : nullptr;
    int cornerBase = 0;
    int p = 0;
    // Quads and triangles lying in the corner array, while nothing else
    // asks about their corners (no normals to group by, no corner UVs): the
    // triangles the walk below gives them, one after the other. The walk
    // goes on from the first polygon that is not one.
    const bool cornerUVs = textured && uvMode == KDuzLayerElement::eByPolygonVertex && out->texVerts != nullptr &&
                           cornerUvs != nullptr;
    // Valid only with no normals, no split corners and no corner UVs: then every face gets group 1
    // and no corner needs looking up beyond its index.
    if (normals == nullptr && !splitCorners && !cornerUVs) {
        const auto vertexLimit = static_cast<unsigned>(vertexCount);
        // The unsigned compare also sends negative indices to vertex 0, as clamp does in the walk.
        auto corner = [vertexLimit](int v) {
            return static_cast<uint16_t>(static_cast<unsigned>(v) < vertexLimit ? v : 0);
        };
        for (; p < polygonCount; ++p) {
            const int size = polygons[p].mSize;
            const long long start = polygons[p].mStart;
            // Any other polygon, or one not lying wholly in the corner array, stops this loop. The
            // general loop resumes at the same p with cornerBase kept.
            if ((size != 4 && size != 3) || start < 0 || start + size > cornerCount) break;
            const int* at = corners + start;
            const uint16_t a = corner(at[0]), b = corner(at[1]), c = corner(at[2]);
            *nextFace++ = FtkFace{a, b, c, 7};
            *nextGroup++ = 1;
            // The quad is cut as (a,b,c), (c,d,a): the same two triangles TriangulatePolygon gives
            // for four corners, so both paths number faces alike.
            if (size == 4) {
                *nextFace++ = FtkFace{c, corner(at[3]), a, 7};
                *nextGroup++ = 1;
            }
            cornerBase += size;
        }
    }
    for (; p < polygonCount; ++p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        const int size = polygon.mSize;
        // Without split corners a point shared by several corners keeps the UV of the last polygon
        // written.
        if (cornerUVs) {
            for (int k = 0; k < size; ++k) {
                const int uvIndex = mesh.GetTextureUVIndex(p, k);
                // A split vertex is the corner's own slot. Otherwise it is the corner's point, or
                // -1, which the test skips.
                const int vertex = splitCorners ? cornerBase + k : cornerOf(polygon, k);
                if (vertex < 0 || vertex >= vertexCount || uvIndex < 0 || uvIndex >= cornerUvs->Count()) continue;
                out->texVerts[vertex] =
                    FtkTexVert{static_cast<float>((*cornerUvs)[uvIndex].mU), static_cast<float>((*cornerUvs)[uvIndex].mV)};
            }
        }
        // A corner that names no vertex takes the first.
        auto clamp = [vertexCount](int v) { return static_cast<uint16_t>(v >= 0 && v < vertexCount ? v : 0); };
        auto emit = [&](int ia, int ib, int ic) {
            FtkFace& f = *nextFace++;
            f = FtkFace{clamp(ia), clamp(ib), clamp(ic), 7};
            // Group 1 is the smooth default. A triangle gets a flat group only when normals exist
            // and its face normal matches them.
            uint32_t group = 1;
            if (normals == nullptr) {
                *nextGroup++ = group;
                return;
            }
            // Flatness is judged on the clamped vertices, mapped back to their control points in
            // the split case.
            const int pa = pointOf(f.v1), pb = pointOf(f.v2), pc = pointOf(f.v3);
            if (pa >= 0 && pb >= 0 && pc >= 0 && pa < pointCount && pb < pointCount && pc < pointCount) {
                const KgeTVector &A = points[pa], &B = points[pb], &C = points[pc];
                const double u[3] = {C[0] - B[0], C[1] - B[1], C[2] - B[2]};
                const double v[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
                // The face normal (C - B) x (A - B), normalised below.
                double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A degenerate triangle has zero length and stays in group 1.
                if (length > 0.0) {
                    for (double& x : n) x /= length;
                    bool flat = true;
                    for (int corner : {pa, pb, pc})
                        for (int k = 0; k < 3; ++k)
                            if (std::fabs(normals[corner][k] - n[k]) > 1e-6) flat = false;
                    if (flat) {
                        // Each flat triangle takes a group of its own, so no two flat triangles
                        // are smoothed together.
                        group = flatGroup;
                        // After 2^30 the groups start again at 4, apart from the smooth group 1.
                        flatGroup = flatGroup == (1u << 30) ? 4u : flatGroup << 2;
                    }
                }
            }
            *nextGroup++ = group;
        };
        // Quads and triangles that lie in the corner array, the most of
        // any mesh, without the general walk.
        const bool whole = !splitCorners && polygon.mStart >= 0 && static_cast<long long>(polygon.mStart) + size <= cornerCount;
        // Split corners never take this path: their vertices are cornerBase + k, not the corner
        // array's values.
        if (whole && size == 4) {
            const int* at = corners + polygon.mStart;
            emit(at[0], at[1], at[2]);
            emit(at[2], at[3], at[0]);
        } else if (whole && size == 3) {
            const int* at = corners + polygon.mStart;
            emit(at[0], at[1], at[2]);
        } else {
            TriangulatePolygon(size, [&](int a, int b, int c) {
                emit(splitCorners ? cornerBase + a : cornerOf(polygon, a), splitCorners ? cornerBase + b : cornerOf(polygon, b),
                     splitCorners ? cornerBase + c : cornerOf(polygon, c));
            });
        }
        // Advances by the polygon's corner count, matching the numbering of sourcePoint; a
        // negative size advances nothing.
        cornerBase += std::max(0, size);
    }
}

// `put` marks a record going into the database: it is counted, errors are reported, and materials
// are written. `arrays` decides whether vertices, faces and UVs are filled.
bool KDuzWriter3DS::FillMesh(FtkTriMesh*& record, KDuzMesh* mesh, const double translation[3],
                             const double rotation[3], const double scaling[3], const char* nodeName, bool texture,
                             bool put, bool arrays) {
    if (mesh == nullptr) return false;
    const int polygonCount = mesh->GetPolygonCount();
    const int pointCount = mesh->GetControlPointsCount();
    // An empty mesh makes no record; callers treat that as nothing written.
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

    const bool textured = texture && mesh->GetTextureCount(0, kDiffuse) > 0;
    const KDuzLayerElementUV* uvElement = layer0 != nullptr ? layer0->GetUVsOfType(kDiffuse) : nullptr;
    const int uvMode = textured && uvElement != nullptr ? uvElement->GetMappingMode() : KDuzLayerElement::eNone;
    // One vertex per polygon corner keeps every corner's UV; the scene's
    // mesh is left as it is.
    const bool splitCorners = uvMode == KDuzLayerElement::eByPolygonVertex && mTexUVByPoly;

    long long faceTotal = 0;
    // Counts n-2 triangles per polygon, as the triangulation makes. Example: a quad and a pentagon
    // give 2 + 3 = 5.
    for (int p = 0; p < polygonCount; ++p) faceTotal += std::max(0, polygons[p].mSize - 2);
    const long long vertexTotal = splitCorners ? mesh->GetPolygonVertexCount() : pointCount;
    if (faceTotal > kMaxMeshCount || vertexTotal > kMaxMeshCount) {
        // The fill made when a lent mesh is saved has no put. Its mesh passed this check when it
        // was put, so it returns without a second error.
        if (!put) return false;
        // 3DS counts and indices are 16-bit: larger meshes would wrap them.
        mRefused = true;
        std::string text = "Mesh \"" + std::string(nodeName != nullptr ? nodeName : "") + "\" has " +
                           std::to_string(vertexTotal) + " vertices and " + std::to_string(faceTotal) +
                           " triangles; a 3DS mesh holds at most 65535 of each";
        mError.SetLastErrorWithText(eFileNotCreated, text.c_str());
        return false;
    }
    // Counted only for meshes put, so material names built from the counter differ between meshes.
    if (put) ++mMeshCounter;
    const int vertexCount = static_cast<int>(vertexTotal);
    const int faceCount = static_cast<int>(faceTotal);

    PrepareRecord(record, vertexCount, faceCount, textured);
    if (record == nullptr) return false;
    // Arrays that failed to allocate fail the fill rather than being written through.
    if (record->vertices == nullptr || (faceCount > 0 && record->faces == nullptr) ||
        (faceCount > 0 && record->smoothGroups == nullptr))
        return false;
    FtkCopyName(record->name, kWrittenNameSize, nodeName != nullptr ? nodeName : "");

    // The record's matrix uses the Z-up conversions of the transform, unlike the vertices, which
    // are placed with the Y-up matrix and then swapped.
    double zt[3], zr[3], zs[3], local[16];
    ToZUpPoint(translation, zt);
    ToZUpRotation(rotation, zr);
    ToZUpScale(scaling, zs);
    KgeMatrixComposeTRS(local, zt, zr, zs);
    // The 3x3 part and the translation of the 4x4 matrix; indices 3, 7, 11 and 15 are left out.
    static const int kAffine[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    for (int i = 0; i < 12; ++i) record->meshMatrix[i] = static_cast<float>(local[kAffine[i]]);

    if (arrays) FillArrays(*record, *mesh, translation, rotation, scaling, texture);
    // Records lent at the save need no materials; they were written when the mesh was put.
    if (!put) {
        record->fast = 1;
        return true;
    }

    // Materials: a textured mesh without one gets a grey "Default".
    const int materialCount = mesh->GetMaterialCount(0);
    // The default material is used only for textured meshes with none of their own; an untextured
    // mesh without materials gets no groups.
    const bool defaultMaterial = mMaterial && materialCount == 0 && textured;
    const bool materials = mMaterial && (materialCount > 0 || defaultMaterial);
    const KDuzLayerElement* materialElement = layer0 != nullptr ? layer0->GetMaterials() : nullptr;
    const int textureCount = textured ? mesh->GetTextureCount(0, kDiffuse) : 0;
    const KDuzLayerElement* texture0 = textured && layer0 != nullptr ? layer0->GetTexturesOfType(kDiffuse) : nullptr;
    const KDuzLayer* layer1 = mesh->GetLayerCount() > 1 ? mesh->GetLayer(1) : nullptr;
    const KDuzLayerElement* texture1 =
        textured && textureCount > 1 && layer1 != nullptr ? layer1->GetTexturesOfType(kDiffuse) : nullptr;
    const bool twoLayers = texture0 != nullptr && texture1 != nullptr;
    // One past the last texture index stands for "no texture", so each cell digit runs from 0 to
    // textureCount.
    const int none = textureCount;
    // Ordered by cell, so groups come out by material, then first texture, then second.
    std::map<long long, std::vector<uint16_t>> groups;

    // Faces are numbered polygon by polygon, as FillArrays emits them, so group face indices match
    // the face array.
    int face = 0;
    for (int p = 0; p < polygonCount && materials; ++p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        const int firstPoint = cornerOf(polygon, 0);
        int material = 0;
        if (!defaultMaterial && materialElement != nullptr) {
            switch (materialElement->GetMappingMode()) {
                case KDuzLayerElement::eAllSame: material = ElementEntry(materialElement, 0); break;
                case KDuzLayerElement::eByPolygon: material = ElementEntry(materialElement, p); break;
                // Looked up with the point of the polygon's first corner.
                case KDuzLayerElement::eByPolygonVertex: material = ElementEntry(materialElement, firstPoint); break;
                default: material = 0; break;
            }
        }
        // An index that names no material of the mesh takes the first.
        if (material < 0 || material >= std::max(1, materialCount)) material = 0;
        int first = -1, second = -1;
        if (textured) {
            const int mode = texture0 != nullptr ? texture0->GetMappingMode() : KDuzLayerElement::eNone;
            if (mode == KDuzLayerElement::eAllSame) {
                first = ElementEntry(texture0, 0);
                second = ElementEntry(texture1, 0);
            } else if (mode == KDuzLayerElement::eByPolygon) {
                // With two layers mapped by polygon, the first texture comes from layer 1 and the
                // second from layer 0.
                if (twoLayers) {
                    first = ElementEntry(texture1, p);
                    second = ElementEntry(texture0, p);
                } else {
                    first = ElementEntry(texture0, p);
                }
            } else {
                first = ElementEntry(texture0, firstPoint);
                second = ElementEntry(texture1, firstPoint);
            }
            const bool firstValid = first >= 0 && first < textureCount;
            const bool secondValid = second >= 0 && second < textureCount;
            // A valid second texture with no valid first moves into first place.
            if (!firstValid && secondValid) {
                first = second;
                second = none;
            }
            if (!(first >= 0 && first < textureCount)) first = none;
            if (!(second >= 0 && second < textureCount)) second = none;
        } else {
            first = second = none;
        }
        // Digits in base none + 1. Example: with two textures, none = 2 and the base is 3.
        // Material 1, first 0, second 2 gives (1*3 + 0)*3 + 2 = 11, which decodes back as 11 % 3 =
        // 2, (11/3) % 3 = 0, 11/3/3 = 1.
        const long long cell = (static_cast<long long>(material) * (none + 1) + first) * (none + 1) + second;
        // The triangles of the polygon follow each other; a polygon of
        // fewer than three corners has none and makes no group.
        if (polygon.mSize < 3) continue;
        std::vector<uint16_t>& faces = groups[cell];
        for (int t = 2; t < polygon.mSize; ++t) faces.push_back(static_cast<uint16_t>(face++));
    }

    if (materials && !groups.empty()) {
        record->matGroupCount = static_cast<uint16_t>(groups.size());
        FtkTriMeshAllocArrays(record, kFtkTriMatGroups);
        uint16_t g = 0;
        for (const auto& [cell, faces] : groups) {
            const int second = static_cast<int>(cell % (none + 1));
            const int first = static_cast<int>((cell / (none + 1)) % (none + 1));
            const int material = static_cast<int>(cell / (none + 1) / (none + 1));
            FtkTriMeshSetGroupFaces(record, g, static_cast<uint16_t>(faces.size()));
            record->matGroups[g].faceCount = static_cast<uint16_t>(faces.size());
            // -1 tells WriteMaterial to use the default material or no texture. Each group writes
            // a material entry of its own.
            FtkMaterial* entry =
                WriteMaterial(mesh, defaultMaterial ? -1 : material, first == none ? -1 : first, second == none ? -1 : second);
            if (entry != nullptr) {
                // The group names its material by the entry's name, copied before the entry is put
                // and released.
                FtkCopyName(record->matGroups[g].name, 16, entry->name);
                FtkMaterialPut(mDatabase, entry);
                FtkMaterialRelease(&entry);
            }
            // Groups whose face array was not allocated are written with no faces.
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
    MeshLender(KDuzWriter3DS& writer, KDuzMesh* mesh, const double t[3], const double r[3], const double s[3],
               const char* name, bool texture)
        : mWriter(writer), mMesh(mesh), mName(name != nullptr ? name : ""), mTexture(texture) {
        std::copy(t, t + 3, mTranslation);
        std::copy(r, r + 3, mRotation);
        std::copy(s, s + 3, mScaling);
    }

    // Several chunks of one mesh are asked for in turn. The shared record is refilled only when a
    // different lender asks, so each mesh is filled once per run of its chunks.
    void* Lend(const FtkChunk& chunk) override {
        FtkTriMesh*& record = mWriter.mRecord;
        if (mWriter.mRecordHolds != this) {
            // Cleared before the fill, so a failed fill leaves no lender claiming the record.
            mWriter.mRecordHolds = nullptr;
            // No put: nothing is counted, reported or written as material. Only the arrays are
            // refilled.
            if (!mWriter.FillMesh(record, mMesh, mTranslation, mRotation, mScaling, mName.c_str(), mTexture, false, true))
                return nullptr;
            mWriter.mRecordHolds = this;
        }
        switch (chunk.tag) {
            // The data points into the shared record and stays valid only until another lender
            // refills it.
            case POINT_ARRAY: mPoints = {record->vertexCount, record->vertices}; return &mPoints;
            case TEX_VERTS: mTexVerts = {record->texVertCount, record->texVerts}; return &mTexVerts;
            case FACE_ARRAY: mFaces = {record->faceCount, record->faces}; return &mFaces;
            case SMOOTH_GROUP: mSmooth = {record->faceCount, record->smoothGroups}; return &mSmooth;
            // Other chunks are not lent.
            default: return nullptr;
        }
    }

private:
    KDuzWriter3DS& mWriter;
    KDuzMesh* mMesh;
    double mTranslation[3], mRotation[3], mScaling[3];
    std::string mName;
    bool mTexture;
    FtkPointArrayData mPoints;
    FtkTexVertsData mTexVerts;
    FtkFaceArrayData mFaces;
    FtkSmoothGroupData mSmooth;
};

void KDuzWriter3DS::PutMesh(KDuzMesh* mesh, const double t[3], const double r[3], const double s[3],
                            const char* nodeName) {
    // FillMesh overwrites mRecord, so no lender may still count it as holding its arrays.
    mRecordHolds = nullptr;
    // The put pass reserves counts, name, matrix and materials; the arrays are left for the lender
    // at the save.
    if (!FillMesh(mRecord, mesh, t, r, s, nodeName, mTexture, true, false)) return;
    std::unique_ptr<MeshLender, LenderDelete> lender(new MeshLender(*this, mesh, t, r, s, nodeName, mTexture));
    FtkTriMeshPutLent(mDatabase, mRecord, lender.get());
    // Lenders are kept until ReleaseLent, because the database calls them when it saves.
    mLenders.push_back(std::move(lender));
}

// Defined here, where MeshLender is a complete type.
void KDuzWriter3DS::LenderDelete::operator()(MeshLender* lender) const { delete lender; }

void KDuzWriter3DS::ReleaseLent() {
    FtkTriMeshRelease(&mRecord);
    mRecordHolds = nullptr;
    mLenders.clear();
}

// ---- materials -----------------------------------------------------------------------

FtkMaterial* KDuzWriter3DS::WriteMaterial(KDuzMesh* mesh, int m, int t1, int t2) {
    // A negative m asks for no material of the mesh, which gets the grey default below.
    KDuzSurfaceMaterial* material = mesh != nullptr && m >= 0 ? mesh->GetMaterial(m, 0) : nullptr;
    const int textureCount = mesh != nullptr ? mesh->GetTextureCount(0, kDiffuse) : 0;
    KDuzTexture* texture1 = mesh != nullptr && t1 >= 0 && t1 < textureCount ? mesh->GetTexture(t1, 0, kDiffuse) : nullptr;
    KDuzTexture* texture2 = mesh != nullptr && t2 >= 0 && t2 < textureCount ? mesh->GetTexture(t2, 0, kDiffuse) : nullptr;
    // Only UV-mapped textures whose use is 0 are written.
    auto usable = [](const KDuzTexture* t) {
        return t != nullptr && t->GetMappingType() == KDuzTexture::eMappingUV && t->GetTextureUse() == 0;
    };
    if (!usable(texture2)) texture2 = nullptr;
    // An unusable first texture is replaced by the second, index and all, leaving at most one.
    if (!usable(texture1)) {
        texture1 = texture2;
        t1 = t2;
        texture2 = nullptr;
    }
    // Checked after the swap, so a texture without a file name is dropped without moving the
    // second up.
    if (texture1 != nullptr && texture1->GetFileName()[0] == '\0') texture1 = nullptr;
    if (texture2 != nullptr && texture2->GetFileName()[0] == '\0') texture2 = nullptr;
    if (texture1 != nullptr) CopyTextureFile(texture1->GetFileName());
    if (texture2 != nullptr) CopyTextureFile(texture2->GetFileName());

    FtkMaterial* record = nullptr;
    FtkMaterialInit(&record);
    if (record == nullptr) return nullptr;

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
        // Specular values are read for Phong and for any material that is not Lambert.
        if (phong || !lambert) {
            if (ReadDoubles(material, "SpecularColor", colour, 3)) record->specular = ToColor(colour, 1.0);
            if (ReadDoubles(material, "SpecularFactor", &factor, 1))
                record->shinStrength = static_cast<float>(factor * 0.75);
            double exponent = 0.0;
            if (ReadDoubles(material, "ShininessExponent", &exponent, 1)) {
                // The inverse of the reader's exponent 2^(10 min(2s, 1)), so a
                // round trip keeps the value: s = log2(exponent) / 20, which
                // tops out at 0.5 for the reader's largest exponent, 1024.
                double shininess = exponent > 0.0 ? std::log2(exponent) / 20.0 : 0.0;
                record->shininess = static_cast<float>(std::clamp(shininess, 0.0, 0.5));
            }
        }
        // Mean of a colour times its factor, either alone where the other is missing.
        auto meanTimesFactor = [&](const char* colourName, const char* factorName, float& out) {
            double c[3], f = 1.0;
            const bool hasColour = ReadDoubles(material, colourName, c, 3);
            const bool hasFactor = ReadDoubles(material, factorName, &f, 1);
            // The mean of the three channels, times the factor when there is one; a factor alone
            // is taken as the value.
            if (hasColour) out = static_cast<float>((c[0] + c[1] + c[2]) / 3.0 * (hasFactor ? f : 1.0));
            else if (hasFactor) out = static_cast<float>(f);
        };
        meanTimesFactor("EmissiveColor", "EmissiveFactor", record->selfIllumPct);
        meanTimesFactor("TransparentColor", "TransparencyFactor", record->transparency);
    } else if (m < 0) {
        // Only the default case turns grey. A material index the mesh cannot resolve keeps the
        // values FtkMaterialInit gave.
        record->ambient = record->diffuse = FtkColorF{0.588f, 0.588f, 0.588f};
    }
    record->shading = 3;
    record->twoSided = 1;

    // The mesh counter keeps textured material names apart between meshes.
    const std::string counter = std::to_string(mMeshCounter);
    std::string name;
    if (texture1 != nullptr && texture2 != nullptr) {
        // Example: counter 12, material 0, textures 1 and 2 give "12.Mat0T1T2", 11 characters.
        // Names of 15 or more are cleared to empty.
        name = counter + ".Mat" + std::to_string(m) + "T" + std::to_string(t1) + "T" + std::to_string(t2);
        if (name.size() >= 15) name.clear();
    } else if (texture1 != nullptr) {
        name = counter + ".Mat" + std::to_string(m) + "Tex" + std::to_string(t1);
        if (name.size() >= 15) name.clear();
    } else {
        name = material != nullptr ? material->GetName() : "Default";
        // Material names are cut to 15 characters to fit the 16-byte name.
        if (name.size() > 15) name.resize(15);
    }
    FtkCopyName(record->name, 16, name.c_str());

    auto fillMap = [&](FtkTextureMap& map, KDuzTexture* texture, int index, bool second) {
        const std::string fileName = texture->GetFileName();
        std::string stored;
        // A name of up to 11 characters is stored as given, directory and all.
        if (fileName.size() <= 11) {
            stored = fileName;
        } else {
            // The file name whole, as long as a 3DS reader takes it: the
            // file is copied beside the 3DS file under that name.
            const KString part = KPathGetFileName(fileName.c_str(), true);
            // The file name part is stored when it fits the limit. Otherwise "Tex" plus the index
            // is stored, with a message for the user.
            if (static_cast<size_t>(part.GetLength()) <= kFtkTextNameLimit) {
                stored = part.Buffer();
            } else {
                stored = "Tex" + std::to_string(index);
                std::string message = "Texture name file: \"" + std::string(part.Buffer()) +
                                      "\" is too long.\nChange manually texture name: \"Tex" + std::to_string(index) +
                                      "\" in material \"" + record->name + "\" by \"" + fileName +
                                      "\" for proper work\n\n";
                mMessageText += message.c_str();
            }
        }
        FtkCopyName(map.name, sizeof map.name, stored.c_str());
        if (second) {
            double alpha = texture->GetDefaultAlpha();
            // The second map's percent is the texture's default alpha, halved when its blend mode
            // is 1.
            if (texture->GetBlendMode() == 1) alpha *= 0.5;
            map.percent = static_cast<float>(alpha);
        } else {
            map.percent = 1.0f;
        }
        // Tiling is 1 when the U wrap mode is 0, and 2 otherwise.
        map.tiling = texture->GetWrapModeU() == 0 ? 1 : 2;
        const double sU = texture->GetScaleU(), sV = texture->GetScaleV();
        map.uScale = static_cast<float>(sU);
        map.vScale = static_cast<float>(sV);
        // A scaling of 0 has no offset to divide out: it counts as 1.
        const double divU = sU != 0.0 ? sU : 1.0, divV = sV != 0.0 ? sV : 1.0;
        const double tU = texture->GetTranslationU(), tV = texture->GetTranslationV();
        const double w = texture->GetRotationW();
        if (w == 0.0) {
            // Example: translation 0 with scale 2 gives uOffset = -0 - (1 - 0.5) * 0.5 = -0.25.
            map.uOffset = static_cast<float>(-(tU / divU) - (1.0 - 1.0 / divU) * 0.5);
            map.vOffset = static_cast<float>(tV / divV + (1.0 - 1.0 / divV) * 0.5);
        } else {
            double rotationMatrix[16];
            KgeMatrixComposeTRS(rotationMatrix, std::array<double, 3>{0, 0, 0}.data(),
                                std::array<double, 3>{0, 0, -w}.data(), std::array<double, 3>{1, 1, 1}.data());
            // The offset, centred on 0.5, is rotated by -w about z and then shifted back by 0.5.
            double point[3] = {-(tU - 0.5) / divU, -(tV - 0.5) / divV, 0.0};
            KgeMatrixTransformPoint(point, rotationMatrix, point);
            map.uOffset = static_cast<float>(point[0] - 0.5);
            map.vOffset = static_cast<float>(-(point[1] - 0.5));
            map.rotation = static_cast<float>(-w);
        }
    };
    if (texture1 != nullptr) fillMap(record->texture, texture1, t1, false);
    if (texture2 != nullptr) fillMap(record->texture2, texture2, t2, true);
    return record;
}

bool KDuzWriter3DS::CopyTextureFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    const KString destination = KPathJoin(KPathGetDirectory(mFileName.c_str()), KPathGetFileName(path, true));
    // A file already at the destination is left as it is and counts as copied.
    if (KPathFileExists(destination)) return true;
    return CopyTextureFileTo(path, destination.Buffer());
}

}  // namespace duzsdk
