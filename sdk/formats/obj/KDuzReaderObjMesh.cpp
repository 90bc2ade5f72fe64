// The meshes of the OBJ reader: a group's corners numbered as control
// points, its normals made where the file gives none, and its polygons,
// materials, textures and uvs written into the mesh and its layer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

constexpr int kShadingModeTextured = 5;
constexpr int kMappingByPolygon = 3;
constexpr int kMappingAllSame = 5;
constexpr int kMappingByPolygonVertex = 2;
constexpr int kDiffuseChannel = 3;

ObjNormal XyzOf(const KgeTVector& vector) {
    const double* v = vector.Data();
    return ObjNormal{v[0], v[1], v[2]};
}

KgeTVector Normalized(const KgeTVector& vector) {
    const double* v = vector.Data();
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0 || !std::isfinite(length)) return KgeTVector(0.0, 0.0, 0.0, 0.0);
    return KgeTVector(v[0] / length, v[1] / length, v[2] / length, 0.0);
}

// The unit normal of the face whose first three corners are at p0, p1, p2.
KgeTVector NormalOfCorners(const double* p0, const double* p1, const double* p2) {
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    return Normalized(KgeTVector(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0));
}

// Sizes an array that is about to be written whole. One smaller than a
// block of its own takes exactly its room: a file of many one-face groups
// makes many such arrays, and a block each would weigh more than their
// faces. A larger one keeps its blocks and is not zeroed first; its pages
// are made present at once (ObjValueList.h).
template <class T>
bool SizeForOverwrite(KTypedArray<T>& array, int count) {
    if (count >= array.BlockSize()) return ObjSizeLargeForOverwrite(array, count);
    array.Clear();
    return count == 0 || (array.ReserveExactly(count) && array.ResizeForOverwrite(count));
}

// An array written already (or zeroed as it is) given exactly its room when
// it is smaller than a block, as SizeForOverwrite leaves it.
template <class T>
void FitSmall(KTypedArray<T>& array) {
    if (array.Count() < array.BlockSize()) array.ReserveExactly(array.Count());
}

// Calls visit with each face of the runs in order, as a run of one.
template <class Visit>
void ForEachFace(const KBlockArray<ObjFace>& runs, Visit&& visit) {
    for (size_t r = 0; r < runs.size(); ++r) {
        ObjFace face = runs[r];
        const int count = face.count;
        face.count = 1;
        for (int i = 0; i < count; ++i, face.firstCorner += face.cornerCount) visit(face);
    }
}

// The control points of a group by their (position, uv, normal) index
// triple, as the file numbers its lines: two "vt" lines of one value are
// two texture coordinates, and the corners naming them two points, as other
// readers take them. Most positions take one key in a group: the first
// point of each position is found in a list indexed by position, which the
// groups of a read share (an entry counts only at or above the group's
// first point number, so nothing is cleared between groups). A position's
// further keys go to an open-addressing table of point numbers into the
// list of keys, kept at most half full and made only when needed.
class ObjPointTable {
public:
    // `firstPoint`: one entry per position of the file; `base`: this
    // group's first point number in it.
    ObjPointTable(int* firstPoint, int base) : mFirstPoint(firstPoint), mBase(base) {}

    // The number of the point with this key; a new key is appended to keys.
    int FindOrAdd(const ObjIndexTriple& key, KBlockArray<ObjIndexTriple>& keys) {
        int& first = mFirstPoint[key.vertex];
        if (first < mBase) {
            first = mBase + static_cast<int>(keys.size());
            keys.push_back(key);
            return first - mBase;
        }
        const ObjIndexTriple& firstKey = keys[static_cast<size_t>(first - mBase)];
        if (firstKey.uv == key.uv && firstKey.normal == key.normal) return first - mBase;
        return FindOrAddOther(key, keys);
    }

private:
    // A group of a face or two is common: its table is a few bytes.
    static constexpr size_t kMinSlots = 16;

    int FindOrAddOther(const ObjIndexTriple& key, KBlockArray<ObjIndexTriple>& keys) {
        if ((mOthers + 1) * 2 > mSlots.size()) Grow(keys);
        for (size_t at = Hash(key) & mMask;; at = (at + 1) & mMask) {
            const int point = mSlots[at];
            if (point < 0) {
                mSlots[at] = static_cast<int>(keys.size());
                keys.push_back(key);
                ++mOthers;
                return mSlots[at];
            }
            const ObjIndexTriple& other = keys[static_cast<size_t>(point)];
            if (other.vertex == key.vertex && other.uv == key.uv && other.normal == key.normal) return point;
        }
    }
    static size_t Hash(const ObjIndexTriple& k) {
        size_t h = static_cast<size_t>(static_cast<unsigned>(k.vertex));
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<unsigned>(k.uv);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<unsigned>(k.normal);
        h *= 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 32);
    }
    // Rehashes the points in the table: those that are not their
    // position's first.
    void Grow(const KBlockArray<ObjIndexTriple>& keys) {
        const size_t size = mSlots.empty() ? kMinSlots : mSlots.size() * 2;
        std::vector<int> old = std::move(mSlots);
        mSlots.assign(size, -1);
        mMask = size - 1;
        for (const int point : old) {
            if (point < 0) continue;
            size_t at = Hash(keys[static_cast<size_t>(point)]) & mMask;
            while (mSlots[at] >= 0) at = (at + 1) & mMask;
            mSlots[at] = point;
        }
    }

    int* const mFirstPoint;
    const int mBase;
    std::vector<int> mSlots;
    size_t mMask = 0;
    size_t mOthers = 0;
};

// A used material's or texture's index in a mesh being built, where it is
// not yet: appended without the search by name or object that adding it
// through the mesh makes, which is linear in what the mesh holds, so that a
// group switching among N materials costs N appends rather than N^2
// comparisons. Each used material makes objects of its own (no two share
// one), and the mesh, not yet in a scene, has no scene to connect them to:
// the node connects them once it is added. An element not there yet is
// made by the mesh's own add. `inScene` is whether the mesh is in a scene,
// asked once a mesh, not once a material.
int AppendNew(KDuzMesh& mesh, bool inScene, KDuzSurfaceMaterial* material) {
    KDuzLayer* layer = mesh.GetLayer(0);
    KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr || inScene) return mesh.AddMaterial(material);
    return element->GetDirectArray().Add(material);
}

int AppendNew(KDuzMesh& mesh, bool inScene, KDuzTexture* texture) {
    KDuzLayer* layer = mesh.GetLayer(0);
    KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTexturesOfType(kDiffuseChannel) : nullptr;
    if (element == nullptr || inScene) return mesh.AddTexture(texture, 0, kDiffuseChannel);
    return element->GetDirectArray().Add(texture);
}

}  // namespace

// ---- scene building ------------------------------------------------------------------

KgeTVector KDuzReaderObj::FaceNormal(const ObjGroup& group, const ObjFace& face) const {
    const size_t first = static_cast<size_t>(face.firstCorner);
    return NormalOfCorners(mPositions[static_cast<size_t>(group.corners.Vertex(first))].data(),
                           mPositions[static_cast<size_t>(group.corners.Vertex(first + 1))].data(),
                           mPositions[static_cast<size_t>(group.corners.Vertex(first + 2))].data());
}

bool KDuzReaderObj::IsBareSmooth(const ObjGroup& group) {
    return !group.corners.HasUvs() && !group.corners.HasNormals() && group.faces.size() == 1 &&
           group.faces.begin()->first != 0;
}

// Numbers the positions of a group's corners in the order they are first
// met, as keying the corners would where a position makes one point (bare
// faces in one smoothing group, or corners whose uv and normal are their
// position's): into mFirstPointOfVertex from mPointBase on. Each corner
// takes its point's number in place of its position's, and `vertices` each
// point's position. Returns the number of points.
int KDuzReaderObj::NumberPositionPoints(ObjGroup& group, ObjValueList<int>& vertices, KDuzLoopProgress& numbering) {
    const int base = mPointBase;
    int* const firstPoint = mFirstPointOfVertex.data();
    int* const corners = group.corners.Vertices();
    int count = 0;
    for (const auto& [smoothing, faces] : group.faces) {
        for (size_t r = 0; r < faces.size(); ++r) {
            // A run's corners follow each other in the list.
            const ObjFace& run = faces[r];
            const size_t end = static_cast<size_t>(run.firstCorner) + static_cast<size_t>(run.count) * static_cast<size_t>(run.cornerCount);
            for (size_t at = static_cast<size_t>(run.firstCorner); at < end; ++at) {
                const int vertex = corners[at];
                int& point = firstPoint[vertex];
                if (point < base) {
                    if (!vertices.push_back(vertex)) return -1;
                    point = base + count++;
                }
                corners[at] = point - base;
                numbering.Step();
            }
        }
    }
    return count;
}

// A bare group's smooth normals, summed in place per point from its faces'
// normals in face order and then normalised, as MakeSmoothNormals makes them.
void KDuzReaderObj::MakeBareNormals(const ObjGroup& group, const KgeTVector* points, KgeTVector* normals,
                                    int pointCount, KDuzLoopProgress& writing) const {
    for (int i = 0; i < pointCount; ++i) normals[i] = KgeTVector(0.0, 0.0, 0.0, 0.0);
    const KBlockArray<ObjFace>& runs = group.faces.begin()->second;
    for (size_t r = 0; r < runs.size(); ++r) {
        const ObjFace& run = runs[r];
        const int* corner = group.corners.Vertices() + run.firstCorner;
        for (int f = 0; f < run.count; ++f, corner += run.cornerCount) {
            const ObjNormal add =
                XyzOf(NormalOfCorners(points[corner[0]].Data(), points[corner[1]].Data(), points[corner[2]].Data()));
            for (int c = 0; c < run.cornerCount; ++c) {
                double* sum = normals[corner[c]].Data();
                for (int k = 0; k < 3; ++k) sum[k] += add[k];
            }
            writing.Step(run.cornerCount);
        }
    }
    for (int i = 0; i < pointCount; ++i) {
        const double* sum = normals[i].Data();
        const ObjNormal normal = XyzOf(Normalized(KgeTVector(sum[0], sum[1], sum[2], 0.0)));
        normals[i] = KgeTVector(normal[0], normal[1], normal[2], 0.0);
    }
}

// Makes the normals of one smoothing group's vertices: each the normalised
// sum of the normals of the vertex's corners there, face normals standing in
// where a corner lacks one. The sums are made in place in mNormals, so a
// vertex costs its normal and nothing more; mSumOfVertex gives each vertex
// its normal, and entries below this group's first made normal (left by
// earlier groups) do not count, so nothing needs resetting between groups.
bool KDuzReaderObj::MakeSmoothNormals(const ObjGroup& group, const KBlockArray<ObjFace>& faces) {
    if (mSumOfVertex.size() != mPositions.size() && !mSumOfVertex.assign(mPositions.size(), -1)) return false;
    const int first = static_cast<int>(mNormals.size());
    bool held = true;
    ForEachFace(faces, [&](const ObjFace& face) {
        if (!held) return;
        ObjNormal faceNormal{};
        bool haveFaceNormal = false;
        for (int c = 0; c < face.cornerCount; ++c) {
            const ObjIndexTriple corner = group.corners[static_cast<size_t>(face.firstCorner + c)];
            int& at = mSumOfVertex[static_cast<size_t>(corner.vertex)];
            if (at < first) {
                at = static_cast<int>(mNormals.size());
                if (!mNormals.push_back(ObjNormal{0.0, 0.0, 0.0})) {
                    held = false;
                    at = -1;
                    return;
                }
            }
            ObjNormal add;
            if (corner.normal >= 0) {
                add = mNormals[static_cast<size_t>(corner.normal)];
            } else {
                if (!haveFaceNormal) faceNormal = XyzOf(FaceNormal(group, face));
                haveFaceNormal = true;
                add = faceNormal;
            }
            ObjNormal& sum = mNormals[static_cast<size_t>(at)];
            for (int k = 0; k < 3; ++k) sum[k] += add[k];
        }
    });
    for (size_t i = static_cast<size_t>(first); i < mNormals.size(); ++i) {
        ObjNormal& sum = mNormals[i];
        sum = XyzOf(Normalized(KgeTVector(sum[0], sum[1], sum[2], 0.0)));
    }
    return held;
}

KDuzMesh* KDuzReaderObj::BuildGroupMesh(ObjGroup& group, bool lastGroup, int64_t units) {
    KDuzMesh* mesh = Made(KDuzMesh::Create(mManager, ""));
    // Half the group's share while its corners are numbered, half while its
    // points, normals and polygons are written.
    const auto corners = static_cast<int64_t>(group.corners.size());
    KDuzLoopProgress numbering(mProgress, units / 2, corners);
    const auto stopped = [this] { return mProgress != nullptr && mProgress->Canceled(); };
    // A corner keeps its uv whatever the other faces of the group have: a
    // part without texture coordinates must not take them from the rest.
    // Points of corners without one get no entry, and those corners the
    // uv index -1.
    const bool withUvs = group.corners.HasUvs();
    // Normals are made for corners lacking one, a smoothing group at a time
    // just before its corners are keyed: flat faces take their face normal
    // at every corner, smooth ones their vertex's made normal.
    const bool makeNormals = !group.allFacesHaveNormals;

    // A group of bare faces in one smoothing group (positions only, as most
    // OBJ files are) has a point per position used: its points and normals
    // are made without keying the corners or keeping normals on the side.
    const bool bare = IsBareSmooth(group);
    // So has a group whose corners' uvs and normals are their positions'
    // ("f 1/1/1 ..."), all read: its points are numbered by position alone,
    // as keying would number them, without keys kept per point.
    const bool byPosition = !bare && !makeNormals && group.corners.IndicesArePositions();

    // A group has at most a point per corner: the point numbers of the
    // groups before start the list again when this one could pass INT_MAX.
    auto fail = [mesh] {
        mesh->Destroy();
        return nullptr;
    };
    if (mFirstPointOfVertex.size() != mPositions.size() ||
        group.corners.size() > static_cast<size_t>(INT_MAX - mPointBase)) {
        if (!mFirstPointOfVertex.assign(mPositions.size(), -1)) return fail();
        mPointBase = 0;
    }
    // The last mesh is the last user of the file's lists: each goes as soon
    // as the mesh holds what it needs of it, its storage kept for the
    // mesh's arrays still to be made.
    auto done = [this, lastGroup](auto& list) {
        if (lastGroup) mSpares.Keep(list);
    };
    // Each corner's key is replaced in place by its control point's number:
    // the corners are not needed as keys once the points are known.
    KBlockArray<ObjIndexTriple> pointKeys;
    ObjValueList<int> vertexOfPoint;
    if (byPosition || bare) {
        if (NumberPositionPoints(group, vertexOfPoint, numbering) < 0) return fail();
        group.corners.ClearUvsAndNormals();
        done(mFirstPointOfVertex);
    } else {
        ObjPointTable table(mFirstPointOfVertex.data(), mPointBase);
        bool held = true;
        for (auto& [smoothing, faces] : group.faces) {
            const bool smooth = makeNormals && smoothing != 0;
            const bool flat = makeNormals && smoothing == 0;
            if (smooth && !MakeSmoothNormals(group, faces)) return fail();
            ForEachFace(faces, [&](const ObjFace& face) {
                int faceNormal = -1;
                if (flat && !face.allNormals) {
                    faceNormal = static_cast<int>(mNormals.size());
                    if (!mNormals.push_back(XyzOf(FaceNormal(group, face)))) {
                        held = false;
                        return;
                    }
                }
                for (int c = 0; c < face.cornerCount; ++c) {
                    const size_t at = static_cast<size_t>(face.firstCorner + c);
                    ObjIndexTriple key = group.corners[at];
                    if (faceNormal >= 0) key.normal = faceNormal;
                    else if (smooth && key.normal < 0) key.normal = mSumOfVertex[static_cast<size_t>(key.vertex)];
                    if (!withUvs) key.uv = -1;
                    group.corners.SetVertex(at, table.FindOrAdd(key, pointKeys));
                }
                numbering.Step(face.cornerCount);
            });
            if (!held) return fail();
        }
        group.corners.ClearUvsAndNormals();
        done(mSumOfVertex);
        done(mFirstPointOfVertex);
    }
    if (stopped()) return fail();
    const int pointCount = byPosition || bare ? static_cast<int>(vertexOfPoint.size())
                                              : static_cast<int>(pointKeys.size());
    KDuzLoopProgress writing(mProgress, units - units / 2, 2 * int64_t{pointCount} + corners);
    // A point's key: its position's index stands for its uv and normal too
    // when they are read by position.
    auto keyOf = [&](int point) {
        if (!byPosition && !bare) return pointKeys[static_cast<size_t>(point)];
        const int vertex = vertexOfPoint[static_cast<size_t>(point)];
        return ObjIndexTriple{vertex, withUvs ? vertex : -1, vertex};
    };
    mPointBase += pointCount;
    // When every corner has a uv, every point has one, numbered as the
    // point; otherwise only the points that have one are numbered.
    std::vector<int> uvOfPoint;
    int uvCount = 0;
    if (withUvs && group.allFacesHaveUvs) {
        uvCount = pointCount;
    } else if (withUvs) {
        uvOfPoint.resize(static_cast<size_t>(pointCount));
        for (int i = 0; i < pointCount; ++i) uvOfPoint[static_cast<size_t>(i)] = keyOf(i).uv >= 0 ? uvCount++ : -1;
    }
    // Every point and normal is written below, so neither array is zeroed
    // first: a large mesh's pages are then touched once. The normals are
    // made while there are no points yet, so that they are sized here too,
    // once the file's positions are gone.
    if (pointCount > KDuzGeometryBase::kMaxControlPoints || !mesh->InitNormals()) return fail();
    KDuzLayerElementNormal* normalElement = mesh->GetLayer(0) != nullptr ? mesh->GetLayer(0)->GetNormals() : nullptr;
    KTypedArray<KgeTVector>& pointArray = mesh->GetControlPointArray();
    if (normalElement != nullptr) mSpares.Give(pointArray, pointCount);
    if (normalElement == nullptr || !SizeForOverwrite(pointArray, pointCount)) return fail();
    KgeTVector* points = pointArray.Data();
    if (byPosition || bare) {
        for (int i = 0; i < pointCount; ++i) {
            points[i] = PositionAt(vertexOfPoint[static_cast<size_t>(i)]);
            writing.Step();
        }
    } else {
        for (int i = 0; i < pointCount; ++i) {
            points[i] = PositionAt(keyOf(i).vertex);
            writing.Step();
        }
    }
    if (stopped()) return fail();
    // A bare group's normals are made from its points alone.
    if (bare) done(vertexOfPoint);
    if (lastGroup) mWeights.clear();
    done(mPositions);
    KgeTVectorArray& normalArray = normalElement->GetDirectArray();
    mSpares.Give(normalArray, pointCount);
    if (!SizeForOverwrite(normalArray, pointCount)) return fail();
    KgeTVector* normals = normalArray.Data();
    if (bare) {
        MakeBareNormals(group, points, normals, pointCount, writing);
    } else {
        for (int i = 0; i < pointCount; ++i) {
            const int n = byPosition ? vertexOfPoint[static_cast<size_t>(i)] : keyOf(i).normal;
            if (n < 0) {
                normals[i] = KgeTVector(0.0, 0.0, 0.0, 0.0);
            } else {
                const ObjNormal& normal = mNormals[n];
                normals[i] = KgeTVector(normal[0], normal[1], normal[2], 0.0);
            }
            writing.Step();
        }
    }
    done(mNormals);
    if (stopped()) return fail();

    if (!mesh->InitMaterialIndices(mUseMaterials ? kMappingByPolygon : kMappingAllSame)) throw std::bad_alloc();
    KDuzLayer* layer = mesh->GetLayer(0);
    if (layer != nullptr && layer->GetMaterials() != nullptr) FitSmall(layer->GetMaterials()->GetIndexArray());
    if (uvCount > 0 && layer != nullptr) {
        mesh->InitTextureUVIndices(kMappingByPolygonVertex, kDiffuseChannel);
        KDuzLayerElementUV* element = layer->GetUVsOfType(kDiffuseChannel);
        if (element == nullptr) {
            element = layer->SetUVsOfType(KDuzCreateLayerElementUV(mManager, ""), kDiffuseChannel);
        }
        if (element != nullptr) {
            // Each of the uvCount entries is written once below: not zeroed first.
            KgeUVVectorArray& direct = element->GetDirectArray();
            direct.Empty();
            mSpares.Give(direct, uvCount);
            if (SizeForOverwrite(direct, uvCount)) {
                if (byPosition && uvOfPoint.empty()) {
                    for (int i = 0; i < pointCount; ++i) direct[i] = mUvs[vertexOfPoint[static_cast<size_t>(i)]];
                } else {
                    for (int i = 0; i < pointCount; ++i) {
                        const int at = uvOfPoint.empty() ? i : uvOfPoint[static_cast<size_t>(i)];
                        if (at >= 0) direct[at] = mUvs[keyOf(i).uv];
                    }
                }
            }
        }
    }
    pointKeys.clear();
    done(vertexOfPoint);
    done(mUvs);
    if (group.someFaceHasTexture) {
        if (!mesh->InitTextureIndices(kMappingByPolygon)) throw std::bad_alloc();
        if (!group.allFacesHaveTexture) {
            KDuzTexture* empty = Made(KDuzTexture::Create(mManager, "_empty_"));
            empty->SetDefaultAlpha(0.0);
            mesh->AddTexture(empty, 0, kDiffuseChannel);
        }
    }
    FillPolygons(*mesh, group, uvCount > 0, uvOfPoint, writing);
    // What no array took goes now.
    mSpares.Clear();
    if (stopped()) return fail();
    return mesh;
}

// The polygons, their corners and layer 0's per-polygon and per-corner
// indices, written straight into arrays sized once, as BeginPolygon and
// AddPolygon leave them face by face (elements made on the first polygon
// included). A used material's or texture's index in the mesh is looked
// up once and kept.
void KDuzReaderObj::FillPolygons(KDuzMesh& mesh, ObjGroup& group, bool withUvs, const std::vector<int>& uvOfPoint,
                                 KDuzLoopProgress& writing) {
    const int polygonCount = group.faceCount;
    const int cornerCount = static_cast<int>(group.corners.size());
    KTypedArray<KDuzMeshPolygon>& polygons = mesh.GetPolygonArray();
    KTypedArray<int>& polygonVertices = mesh.GetPolygonVertexArray();
    // Corners listed in polygon order (one smoothing group, as most files
    // have) are the mesh's polygon corners already: the list is handed over.
    bool inOrder = true;
    size_t next = 0;
    for (const auto& [smoothing, faces] : group.faces) {
        for (size_t r = 0; r < faces.size() && inOrder; ++r) {
            inOrder = static_cast<size_t>(faces[r].firstCorner) == next;
            next += static_cast<size_t>(faces[r].count) * static_cast<size_t>(faces[r].cornerCount);
        }
    }
    const bool moved = inOrder && next == static_cast<size_t>(cornerCount) && group.corners.MoveVerticesInto(polygonVertices);
    // Each polygon and corner is written below: sized without zeroing first.
    if (moved) FitSmall(polygonVertices);
    mSpares.Give(polygons, polygonCount);
    if (!moved) mSpares.Give(polygonVertices, cornerCount);
    if (polygonCount == 0) {
        polygons.Empty();
        polygonVertices.Empty();
        return;
    }
    // The faces or their corners without room: the read fails rather than
    // keep the mesh without them.
    if (!SizeForOverwrite(polygons, polygonCount) || (!moved && !SizeForOverwrite(polygonVertices, cornerCount)))
        throw std::bad_alloc();
    KDuzLayer* layer = mesh.GetLayer(0);
    // The index arrays to fill: an element's, sized, when it maps as they need.
    auto byPolygon = [this, polygonCount](KDuzLayerElement* element) -> int* {
        if (element == nullptr || element->GetMappingMode() != KDuzLayerElement::eByPolygon) return nullptr;
        const KDuzLayerElement::EReferenceMode reference = element->GetReferenceMode();
        if (reference != KDuzLayerElement::eIndex && reference != KDuzLayerElement::eIndexToDirect) return nullptr;
        KTypedArray<int>& indices = element->GetIndexArray();
        mSpares.Give(indices, polygonCount);
        if (!SizeForOverwrite(indices, polygonCount)) throw std::bad_alloc();
        return indices.Data();
    };
    int* uvIndices = nullptr;
    if (withUvs && layer != nullptr) {
        KDuzLayerElementUV* uvs = layer->GetUVsOfType(kDiffuseChannel);
        // Every corner's index is written below: sized once, not zeroed first.
        if (uvs != nullptr && uvs->GetMappingMode() == KDuzLayerElement::eByPolygonVertex) {
            mSpares.Give(uvs->GetIndexArray(), cornerCount);
        }
        if (uvs != nullptr && uvs->GetMappingMode() == KDuzLayerElement::eByPolygonVertex &&
            uvs->GetReferenceMode() == KDuzLayerElement::eIndexToDirect) {
            if (!SizeForOverwrite(uvs->GetIndexArray(), cornerCount)) throw std::bad_alloc();
            uvIndices = uvs->GetIndexArray().Data();
        }
    }
    int* materialIndices = nullptr;
    int* textureIndices = nullptr;
    constexpr int kUnknown = -2;
    // Each used material's index in this mesh, once looked up: indices of
    // other meshes (another stamp) are unknown here, so that nothing is
    // cleared between groups.
    const int stamp = ++mMeshStamp;
    const bool inScene = mesh.GetScene() != nullptr;
    auto materialOfUsed = [&](UsedMaterial& used) -> int& {
        if (used.stamp != stamp) {
            used.stamp = stamp;
            used.meshMaterial = kUnknown;
            used.meshTexture = kUnknown;
        }
        return used.meshMaterial;
    };
    auto textureOfUsed = [&](UsedMaterial& used) -> int& {
        materialOfUsed(used);
        return used.meshTexture;
    };
    // The materials' list is made once at the most it can hold (a group
    // switching among 100,000 materials would otherwise regrow it some
    // twenty times) and fitted after.
    KDuzLayerElementMaterial* reserved = nullptr;
    auto reserveMaterials = [&] {
        KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
        if (element == nullptr || element->GetDirectArray().GetCount() != 1) return;
        size_t runs = 0;
        for (const auto& entry : group.faces) runs += entry.second.size();
        const size_t most = std::min(runs, mUsed.size());
        if (most > 1 && most <= static_cast<size_t>(INT_MAX) &&
            element->GetDirectArray().ReserveExactly(static_cast<int>(most))) {
            reserved = element;
        }
    };
    int polygon = 0;
    int corner = 0;
    for (const auto& [smoothing, faces] : group.faces) {
        for (size_t r = 0; r < faces.size(); ++r) {
            const ObjFace& run = faces[r];
            int materialIndex = 0;
            int textureIndex = 0;
            if (run.material >= 0) {
                UsedMaterial& used = mUsed[static_cast<size_t>(run.material)];
                if (mUseMaterials && MaterialOfUsed(used) != nullptr) {
                    materialIndex = materialOfUsed(used);
                    if (materialIndex == kUnknown) {
                        materialIndex = AppendNew(mesh, inScene, used.material);
                        if (materialIndex >= 0) materialOfUsed(used) = materialIndex;
                        if (materialIndex == 0) reserveMaterials();
                    }
                }
                if (used.texture != nullptr) {
                    textureIndex = textureOfUsed(used);
                    if (textureIndex == kUnknown) {
                        textureIndex = AppendNew(mesh, inScene, used.texture);
                        if (textureIndex >= 0) textureOfUsed(used) = textureIndex;
                    }
                }
            }
            if (polygon == 0 && layer != nullptr) {
                // The first polygon makes the material element when missing.
                // A texture element is made only for a group with textures
                // (above, or when a texture is added): an empty one per
                // group would weigh more than a one-face group's faces.
                KDuzLayerElementMaterial* materials = layer->GetMaterials();
                if (materials == nullptr && materialIndex != -1)
                    materials = layer->SetMaterials(KDuzCreateLayerElementMaterial(mManager, ""));
                materialIndices = byPolygon(materials);
                textureIndices = byPolygon(layer->GetTextures());
            }
            for (int i = 0; i < run.count; ++i, ++polygon) {
                writing.Step(run.cornerCount);
                polygons[polygon] = KDuzMeshPolygon{corner, run.cornerCount, -1};
                if (materialIndices != nullptr) materialIndices[polygon] = materialIndex;
                if (textureIndices != nullptr) textureIndices[polygon] = textureIndex;
                // Corners handed over already need nothing more than their
                // uvs, which are numbered as their points when all have one.
                if (moved && (uvIndices == nullptr || uvOfPoint.empty())) {
                    if (uvIndices != nullptr) {
                        std::copy_n(polygonVertices.Data() + corner, run.cornerCount, uvIndices + corner);
                    }
                    corner += run.cornerCount;
                    continue;
                }
                const size_t first = static_cast<size_t>(run.firstCorner) + static_cast<size_t>(i) * run.cornerCount;
                for (int c = 0; c < run.cornerCount; ++c, ++corner) {
                    const int point = moved ? polygonVertices[corner] : group.corners.Vertex(first + static_cast<size_t>(c));
                    if (!moved) polygonVertices[corner] = point;
                    if (uvIndices != nullptr) uvIndices[corner] = uvOfPoint.empty() ? point : uvOfPoint[static_cast<size_t>(point)];
                }
            }
        }
    }
    if (reserved != nullptr) reserved->GetDirectArray().Untyped().ShrinkToFit();
}

bool KDuzReaderObj::BuildScene(KDuzScene* scene) {
    KDuzNode* parent = scene->GetRootNode();
    if (parent == nullptr) return false;
    mUseMaterials = KeepsMaterials();
    // Surfaces hang under the root in the order read, also with a reference node.
    for (KDuzNode* node : mSurfaceNodes) parent->AddChild(node);
    mSurfaceNodes.clear();
    if (mReferenceNode) {
        const std::string stem = std::filesystem::path(mPath.Buffer()).stem().string() + "_root";
        KDuzNode* reference = Made(KDuzNode::Create(mManager, stem.c_str()));
        parent->AddChild(reference);
        parent = reference;
    }
    // Each group's share of the build is its share of the corners (a group
    // without faces a corner's).
    int64_t corners = 0;
    for (const auto& entry : mGroups) corners += std::max<int64_t>(1, static_cast<int64_t>(entry.second->corners.size()));
    const double unitsPerCorner =
        corners > 0 ? static_cast<double>(kBuildShare * mProgressBytes) / static_cast<double>(corners) : 0.0;
    // Each group goes, name and all, once its mesh is made: the scene and
    // the groups not built yet are all a read of many small groups holds.
    while (!mGroups.empty()) {
        if (mProgress != nullptr && mProgress->Canceled()) return false;
        const auto first = mGroups.begin();
        const auto groupCorners = std::max<int64_t>(1, static_cast<int64_t>(first->second->corners.size()));
        KDuzNode* node = Made(KDuzNode::Create(mManager, mRenamer.MakeUnique(first->first)));
        KDuzMesh* mesh = BuildGroupMesh(*first->second, mGroups.size() == 1,
                                        static_cast<int64_t>(unitsPerCorner * static_cast<double>(groupCorners)));
        mGroups.erase(first);
        if (mesh == nullptr) {
            node->Destroy();
            return false;
        }
        node->SetNodeAttribute(mesh);
        if (mTextureSeen) node->SetShadingMode(kShadingModeTextured);
        parent->AddChild(node);
    }
    mSumOfVertex.clear();
    mFirstPointOfVertex.clear();
    mSpares.Clear();
    return true;
}

}  // namespace duzsdk
