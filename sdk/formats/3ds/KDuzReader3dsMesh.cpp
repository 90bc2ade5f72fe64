// Materials, textures and triangle meshes of the 3DS reader.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "sdk/base/KPath.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KDuz3dsMeshMatrix.h"
#include "sdk/formats/3ds/KDuz3dsVertexSplit.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"

namespace duzsdk {

namespace {

constexpr int kDiffuse = 3;

template <size_t N>
std::string Name(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// Through the material's values: a material read makes no handles.
void SetColor(KDuzSurfaceMaterial* material, EDuzMaterialProperty id, const FtkColorF& c) {
    material->SetBuiltInDouble3(id, duzVectorTemplate3<double>(c.r, c.g, c.b));
}

// A float of the file's geometry as a finite value: held at the largest
// float beyond the range, 0 for NaN.
double FiniteCoordinate(float value) {
    if (std::isnan(value)) return 0.0;
    return std::clamp(static_cast<double>(value), -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
}

}  // namespace

KDuzTexture* KDuzReader3DS::ReadTexture(const FtkMaterial& material, int materialIndex, bool second) {
    const FtkTextureMap& map = second ? material.texture2 : material.texture;
    const std::string file = Name(map.name);
    if (file.empty()) return nullptr;
    std::string name = file;
    if (mTextureNames.count(name) != 0) name = file + "-" + std::to_string(materialIndex);
    // Made or memory ran out: a texture the file names is never left out.
    KDuzTexture* texture = Made(KDuzTexture::Create(mManager, name.c_str()));
    mTextureNames.insert(name);
    // Opened later from wherever the caller is: made a path now.
    texture->SetFileName(KPathResolveFromFile(mPath, file).Buffer());
    texture->SetDefaultAlpha(map.percent);
    texture->SetMaterialMode(map.percent >= 1.0f ? 1 : 0);
    texture->SetBlendMode(0);
    const int wrap = map.tiling == 1 ? 0 : 1;
    texture->SetWrapMode(wrap, wrap);
    const double us = map.uScale;
    const double vs = map.vScale;
    const double uo = map.uOffset;
    const double vo = map.vOffset;
    texture->SetScale(us, vs);
    const double r = map.rotation;
    if (r == 0.0) {
        // A scale of 0 gives no finite placement: the offsets alone stay.
        const double u = us != 0.0 ? -us * ((1.0 - 1.0 / us) * 0.5 + uo) : -uo;
        const double v = vs != 0.0 ? -vs * ((1.0 - 1.0 / vs) * 0.5 - vo) : vo;
        texture->SetTranslation(u, v);
    } else {
        const double x = -us * (uo + 0.5);
        const double y = -vs * (0.5 - vo);
        const double a = -r * M_PI / 180.0;
        texture->SetTranslation(x * std::cos(a) - y * std::sin(a) + 0.5, x * std::sin(a) + y * std::cos(a) + 0.5);
        texture->SetRotation(0.0, 0.0, -r);
    }
    return texture;
}

bool KDuzReader3DS::ReadMaterials() {
    // The names of the textures the manager holds, taken once: a look-up
    // per texture would walk every object of the manager each time.
    mTextureNames.clear();
    const KClassId textureClass = KDuzTexture::ClassId();
    for (int i = 0, n = mManager->GetObjectCount(textureClass); i < n; ++i) {
        if (KDuzObject* object = mManager->GetObject(textureClass, i)) mTextureNames.insert(object->GetName());
    }
    for (size_t i = 0; i < mMaterialRecords.size(); ++i) {
        const FtkMaterial& record = *mMaterialRecords[i];
        const std::string name = Name(record.name);
        KDuzSurfacePhong* phong = Made(KDuzSurfacePhong::Create(mManager, name.c_str()));
        // A face takes the first record of its group's name whole, colours
        // and maps, as lib3ds binds it: a later record of that name (files
        // of other programs hold them) is made, but shows on no face.
        mMaterialsByName.try_emplace(name, phong);
        if (mTexture) {
            TexturePair pair;
            pair.first = ReadTexture(record, static_cast<int>(i), false);
            pair.second = ReadTexture(record, static_cast<int>(i), true);
            mTextureMap.try_emplace(name, pair);
        }
        SetColor(phong, eMaterialAmbientColor, record.ambient);
        phong->SetBuiltInDouble(eMaterialAmbientFactor, 1.0);
        SetColor(phong, eMaterialDiffuseColor, record.diffuse);
        phong->SetBuiltInDouble(eMaterialDiffuseFactor, 1.0);
        SetColor(phong, eMaterialSpecularColor, record.specular);
        phong->SetBuiltInDouble(eMaterialSpecularFactor, record.shinStrength / 0.75);
        // 2^(20 s) over the whole percentage: held at 2^10 from 50% on, every
        // shinier material came back as 50%.
        phong->SetBuiltInDouble(eMaterialShininessExponent,
                  std::pow(2.0, 20.0 * std::clamp(static_cast<double>(record.shininess), 0.0, 1.0)));
        if (record.selfIllumPct != 0.0f) {
            SetColor(phong, eMaterialEmissiveColor, record.diffuse);
            phong->SetBuiltInDouble(eMaterialEmissiveFactor, record.selfIllumPct);
        }
        phong->SetBuiltInDouble(eMaterialTransparencyFactor, record.transparency);
        SetColor(phong, eMaterialTransparentColor, FtkColorF{1.0f, 1.0f, 1.0f});
    }
    return true;
}

bool KDuzReader3DS::BuildMesh(const FtkTriMesh& record, KDuzMesh* mesh, bool ownNode) {
    const int vertexCount = record.vertexCount;
    const int faceCount = record.faceCount;
    if (record.vertices == nullptr || record.faces == nullptr) return true;
    // Texture vertices are used only when there is one per vertex.
    const bool uvs = record.texVerts != nullptr && record.texVertCount >= record.vertexCount;

    // Control points split by smoothing groups: point v stands for vertex v,
    // further points are appended. A mesh without smoothing words (or with
    // them where the toolkit does not take them, beside the face list) is
    // flat, every face of group 0, as 3DS programs draw it.
    const bool split = mSmoothGroups;
    const uint32_t* words = record.smoothGroups;
    KDuz3dsVertexSplit points3ds(split ? vertexCount : 0, split ? faceCount : 0);
    if (split) {
        for (int f = 0; f < faceCount; ++f) {
            const FtkFace& face = record.faces[f];
            const uint16_t corners[3] = {face.v1, face.v2, face.v3};
            for (int c = 0; c < 3; ++c) points3ds.Note(f, c, corners[c], words != nullptr ? words[f] : 0u);
        }
    }
    const int pointCount = split ? points3ds.GetPointCount() : vertexCount;
    if (!mesh->InitControlPoints(pointCount) || !mesh->InitNormals()) return false;
    // The elements and arrays below fail only where memory ran out, which
    // ends the read whole rather than leave the faces' materials, textures
    // or UVs out.
    if (!mesh->InitMaterialIndices(3) || !mesh->InitTextureIndices(3)) throw std::bad_alloc();
    // Without texture vertices the mesh has no UVs, as other 3DS readers
    // read it (none made of zeros, which a write would then keep).
    if (uvs && !mesh->InitTextureUVIndices(2, kDiffuse)) throw std::bad_alloc();
    KDuzLayer* layer0 = mesh->GetLayer(0);
    if (layer0 == nullptr) return false;
    KDuzLayerElementUV* uvElement = uvs ? layer0->GetUVsOfType(kDiffuse) : nullptr;
    if (uvs && uvElement == nullptr) return false;
    if (uvElement != nullptr && !uvElement->GetDirectArray().SetCount(vertexCount)) throw std::bad_alloc();

    // The mesh matrix takes the stored (world) points into the object's
    // space, through its full inverse: a matrix of sheared axes (an object's
    // world matrix under a parent scaled unevenly and turned) too.
    double matrix[16] = {};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) matrix[row * 4 + col] = FiniteCoordinate(record.meshMatrix[row * 3 + col]);
    }
    matrix[15] = 1.0;
    double inverse[16];
    const bool singular = !KDuz3dsMeshMatrixInverse(inverse, matrix);
    // Under a mirroring matrix the object's points are mirrored along its
    // own x, as other 3DS readers (and the program that writes such files)
    // take them, and its faces go the other way round: the node's transform
    // mirrors them back to where the file puts them, facing out.
    const double det = matrix[0] * (matrix[5] * matrix[10] - matrix[6] * matrix[9]) -
                       matrix[1] * (matrix[4] * matrix[10] - matrix[6] * matrix[8]) +
                       matrix[2] * (matrix[4] * matrix[9] - matrix[5] * matrix[8]);
    const bool mirrored = !singular && det < 0.0;
    // A mesh placed by a node of its own takes the node's translation,
    // turn and scaling from its matrix; a shear they cannot hold stays in
    // its points, so that they stand where the file has them.
    double shear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool sheared = false;
    double lengths[3], turn[9];
    if (ownNode && !singular && KDuz3dsMeshMatrixTurnAndScale(record.meshMatrix, lengths, turn, sheared) && sheared) {
        // Points as row vectors: object point x matrix = node point x (scaling, then turn).
        double node[16] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) node[r * 4 + c] = lengths[r] * turn[r * 3 + c];
        node[15] = 1.0;
        double undo[16];
        KgeMatrixInverseOrthogonal(undo, node);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                shear[r * 3 + c] = matrix[r * 4] * undo[c] + matrix[r * 4 + 1] * undo[4 + c] + matrix[r * 4 + 2] * undo[8 + c];
    }

    // Material groups: per face (material, texture 1, texture 2), -1 for
    // none: a face in no group has no material, and one whose group has no
    // map (or that is in no group) no texture, as lib3ds reads them.
    std::vector<int> faceMaterial(static_cast<size_t>(faceCount), -1);
    std::vector<int> faceA(static_cast<size_t>(faceCount), -1);
    std::vector<int> faceB(static_cast<size_t>(faceCount), -1);
    bool twoTextures = false;
    for (int g = 0; g < record.matGroupCount && record.matGroups != nullptr; ++g) {
        const FtkMatGroup& group = record.matGroups[g];
        const std::string name = Name(group.name);
        // The materials of this import: one of an earlier import into the
        // same manager is not this file's.
        const auto found = mMaterialsByName.find(name);
        if (found == mMaterialsByName.end() || !mMaterial) continue;
        KDuzSurfaceMaterial* material = found->second;
        int materialIndex = mesh->AddMaterial(material);
        // A material two groups name is added once; not added and not
        // there, there was no memory to add it.
        if (materialIndex < 0 && layer0->GetMaterials() != nullptr)
            materialIndex = layer0->GetMaterials()->GetDirectArray().Find(material);
        if (materialIndex < 0) throw std::bad_alloc();
        int a = -1;
        int b = -1;
        // Either map stands alone: a material may have its second without
        // a first, as other 3DS readers take it.
        if (uvs && mTexture) {
            const auto pair = mTextureMap.find(name);
            if (pair != mTextureMap.end()) {
                if (pair->second.first != nullptr) a = MadeIndex(mesh->AddTexture(pair->second.first, 0, kDiffuse));
                if (pair->second.second != nullptr) b = MadeIndex(mesh->AddTexture(pair->second.second, 0, kDiffuse));
                // Layer 1 holds the first map of faces that show both.
                twoTextures = twoTextures || (a >= 0 && b >= 0);
            }
        }
        for (int k = 0; k < group.faceCount && group.faces != nullptr; ++k) {
            const int f = group.faces[k];
            // The toolkit checks group faces; a record made elsewhere may not be.
            if (f >= faceCount) continue;
            faceMaterial[static_cast<size_t>(f)] = materialIndex;
            faceA[static_cast<size_t>(f)] = a;
            faceB[static_cast<size_t>(f)] = b;
        }
    }

    // A mesh without any texture keeps its faces' index 0, which names none.
    const KDuzLayerElementTexture* textures0 = layer0->GetTexturesOfType(kDiffuse);
    const bool textured = textures0 != nullptr && textures0->GetDirectArray().Count() > 0;
    KDuzLayer* layer1 = nullptr;
    KDuzLayerElementMaterial* materials1 = nullptr;
    KDuzLayerElementTexture* textures1 = nullptr;
    if (twoTextures) {
        while (mesh->GetLayerCount() < 2) {
            if (mesh->CreateLayer() < 0) return false;
        }
        layer1 = mesh->GetLayer(1);
        if (layer1 == nullptr) return false;
        materials1 = layer1->GetMaterials();
        if (materials1 == nullptr) {
            materials1 = layer1->SetMaterials(KDuzCreateLayerElementMaterial(mManager, ""));
            if (materials1 == nullptr) return false;
            materials1->SetMappingMode(KDuzLayerElement::eByPolygon);
            materials1->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        }
        if (layer0->GetMaterials() != nullptr) materials1->GetDirectArray().Untyped().AssignFrom(
            layer0->GetMaterials()->GetDirectArray().Untyped());
        if (layer1->GetUVsOfType(kDiffuse) == nullptr)
            layer1->SetUVsOfType(KDuzCreateLayerElementUV(mManager, ""), kDiffuse);
        textures1 = layer1->GetTexturesOfType(kDiffuse);
        if (textures1 == nullptr) {
            textures1 = layer1->SetTexturesOfType(kDiffuse, KDuzCreateLayerElementTexture(mManager, ""));
            if (textures1 == nullptr) return false;
            textures1->SetMappingMode(KDuzLayerElement::eByPolygon);
            textures1->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
            textures1->SetBlendMode(1);
        }
        // Layer 1 indexes the same textures as layer 0.
        if (KDuzLayerElementTexture* textures0 = layer0->GetTexturesOfType(kDiffuse))
            textures1->GetDirectArray().Untyped().AssignFrom(textures0->GetDirectArray().Untyped());
    }

    // A mesh without materials keeps its faces' index 0, which names none.
    const KDuzLayerElementMaterial* materials0 = layer0->GetMaterials();
    const int noMaterial = materials0 != nullptr && materials0->GetDirectArray().Count() > 0 ? -1 : 0;

    // Faces that name a vertex past the vertex list are dropped.
    int kept = 0;
    for (int f = 0; f < faceCount; ++f) {
        const FtkFace& face = record.faces[f];
        kept += face.v1 < vertexCount && face.v2 < vertexCount && face.v3 < vertexCount;
    }
    // The polygons, their corners and layer 0's indices are written straight
    // into arrays sized once, as BeginPolygon and AddPolygon would leave them
    // face by face: a call per corner cost most of a large file's read.
    KTypedArray<KDuzMeshPolygon>& polygons = mesh->GetPolygonArray();
    KTypedArray<int>& corners = mesh->GetPolygonVertexArray();
    const int firstPolygon = polygons.Count();
    const int firstCorner = corners.Count();
    if (!polygons.ResizeForOverwrite(firstPolygon + kept) || !corners.ResizeForOverwrite(firstCorner + 3 * kept))
        return false;
    // The index array of a by-polygon (or by-corner) element, sized; null
    // when the element is missing or maps otherwise, as the calls skip it.
    const auto indicesOf = [](KDuzLayerElement* element, KDuzLayerElement::EMappingMode mapping,
                              int count) -> int* {
        if (element == nullptr || element->GetMappingMode() != mapping) return nullptr;
        const KDuzLayerElement::EReferenceMode reference = element->GetReferenceMode();
        if (reference != KDuzLayerElement::eIndexToDirect &&
            (mapping != KDuzLayerElement::eByPolygon || reference != KDuzLayerElement::eIndex))
            return nullptr;
        KTypedArray<int>& indices = element->GetIndexArray();
        if (!indices.SetCount(count)) throw std::bad_alloc();
        return indices.Data();
    };
    int* materialIndices = indicesOf(layer0->GetMaterials(), KDuzLayerElement::eByPolygon, firstPolygon + kept);
    int* textureIndices = indicesOf(layer0->GetTextures(), KDuzLayerElement::eByPolygon, firstPolygon + kept);
    int* uvIndices = uvElement != nullptr
                         ? indicesOf(uvElement, KDuzLayerElement::eByPolygonVertex, firstCorner + 3 * kept)
                         : nullptr;
    KgeUVVector* uvDirect = uvElement != nullptr ? uvElement->GetDirectArray().Data() : nullptr;

    // Each vertex taken into the object's space once; a point is written
    // only where a corner names it, as before.
    const double scale = PositionScale();
    std::vector<KgeTVector> placed(static_cast<size_t>(vertexCount));
    for (int v = 0; v < vertexCount; ++v) {
        // A coordinate beyond the float range is held at the largest float
        // (NaN at 0), as the writer writes it: an infinity through the
        // inverse would meet a 0 and make the point NaN.
        const FtkVector& p = record.vertices[v];
        const double x = FiniteCoordinate(p.x), y = FiniteCoordinate(p.y), z = FiniteCoordinate(p.z);
        double local[3];
        for (int j = 0; j < 3; ++j) local[j] = x * inverse[j] + y * inverse[4 + j] + z * inverse[8 + j] + inverse[12 + j];
        if (mirrored) local[0] = -local[0];
        if (sheared) {
            const double o[3] = {local[0], local[1], local[2]};
            for (int j = 0; j < 3; ++j) local[j] = o[0] * shear[j] + o[1] * shear[3 + j] + o[2] * shear[6 + j];
        }
        placed[static_cast<size_t>(v)] = KgeTVector(local[0] * scale, local[2] * scale, -local[1] * scale, 1.0);
    }
    KgeTVector* points = mesh->GetControlPoints();
    KDuzMeshPolygon* polygon = polygons.Data() + firstPolygon;
    int* corner = corners.Data() + firstCorner;
    int polygonIndex = firstPolygon;
    for (int f = 0; f < faceCount; ++f) {
        const FtkFace& face = record.faces[f];
        const uint16_t faceCorners[3] = {face.v1, face.v2, face.v3};
        if (faceCorners[0] >= vertexCount || faceCorners[1] >= vertexCount || faceCorners[2] >= vertexCount) continue;
        int material = mMaterial ? faceMaterial[static_cast<size_t>(f)] : 0;
        if (material < 0) material = noMaterial;
        const int a = mTexture && textured ? faceA[static_cast<size_t>(f)] : 0;
        const int b = faceB[static_cast<size_t>(f)];
        // The second map in layer 0, the first beside it in layer 1.
        int texture0 = a;
        int texture1 = -1;
        if (mTexture && b >= 0) {
            texture0 = b;
            texture1 = a;
        }
        const int start = static_cast<int>(corner - corners.Data());
        *polygon++ = KDuzMeshPolygon{start, 3, -1};
        if (materialIndices != nullptr) materialIndices[polygonIndex] = material;
        if (textureIndices != nullptr) textureIndices[polygonIndex] = texture0;
        ++polygonIndex;
        if (layer1 != nullptr &&
            (materials1->GetIndexArray().Add(material) < 0 || textures1->GetIndexArray().Add(texture1) < 0))
            throw std::bad_alloc();
        const uint32_t word = split && words != nullptr ? words[f] : 0;
        for (int k = 0; k < 3; ++k) {
            const int c = mirrored && k > 0 ? 3 - k : k;
            const int v = faceCorners[c];
            if (uvDirect != nullptr) uvDirect[v] = KgeUVVector(record.texVerts[v].u, record.texVerts[v].v);
            const int controlPoint = split ? points3ds.PointOf(f, c, v, word) : v;
            points[controlPoint] = placed[static_cast<size_t>(v)];
            if (uvIndices != nullptr) uvIndices[start + k] = v;
            *corner++ = controlPoint;
        }
    }
    if (layer1 != nullptr && uvElement != nullptr) layer1->GetUVsOfType(kDiffuse)->CopyFrom(*uvElement);

    // Normals by control point: the sum of the face normals around it.
    KgeTVector* normals = mesh->GetNormals();
    if (normals != nullptr) {
        for (int i = 0; i < pointCount; ++i) normals[i] = KgeTVector(0.0, 0.0, 0.0, 0.0);
        // Every polygon is a triangle of three corners made above.
        const KDuzMeshPolygon* made = polygons.Data();
        const int* madeCorners = corners.Data();
        for (int p = 0, count = polygons.Count(); p < count; ++p) {
            const int* at = madeCorners + made[p].mStart;
            const int ia = at[0];
            const int ib = at[1];
            const int ic = at[2];
            const KgeTVector& pa = points[ia];
            const KgeTVector& pb = points[ib];
            const KgeTVector& pc = points[ic];
            const double u[3] = {pc[0] - pb[0], pc[1] - pb[1], pc[2] - pb[2]};
            const double w[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
            const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            for (const int i : {ia, ib, ic}) {
                for (int k = 0; k < 3; ++k) normals[i][k] += n[k];
            }
        }
        for (int i = 0; i < pointCount; ++i) {
            const double in[3] = {normals[i][0], normals[i][1], normals[i][2]};
            double out[3];
            KgeVector3Normalize(out, in);
            normals[i] = KgeTVector(out[0], out[1], out[2], 0.0);
        }
    }
    return true;
}

}  // namespace duzsdk
