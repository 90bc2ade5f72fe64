/*
 * Builds the game's drawable model from an imported file. ImportModel creates an SDK manager and
 * scene and imports into them, copies each mesh node into a CGPart of world-space triangle arrays
 * and a material, and destroys the manager. It then reads the settings files and builds the GL
 * objects. Bind must run first, because ReadModelSettings reads the directory it stores and
 * FindTexture searches the table it copies. The per-part settings vectors are indexed by part
 * number, so they depend on the order in which AddPartsFromScene appends parts.
 */
#include "game/CGObject.h"

#include "game/GameModelImport.h"
#include "game/GameUtil.h"

#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

#include <cstdlib>

using namespace duzsdk;

namespace {

// The direct-array position a layer element gives for one corner, through
// its mapping and reference modes; -1 when the element has no value there.
template <class Element>
int ElementIndex(const Element* element, int polygon, int corner, int controlPoint) {
    // The mapping mode picks the base index: the control point, the corner's running number in the
    // mesh, the polygon, or 0 for all.
    if (element == nullptr) return -1;
    int index = -1;
    switch (element->GetMappingMode()) {
    case KDuzLayerElement::eByControlPoint: index = controlPoint; break;
    case KDuzLayerElement::eByPolygonVertex: index = corner; break;
    case KDuzLayerElement::eByPolygon: index = polygon; break;
    case KDuzLayerElement::eAllSame: index = 0; break;
    default: return -1;
    }
    // Every non-direct reference mode goes through the index array. For example, eByPolygonVertex
    // at corner 5 with index entry 5 equal to 2 yields 2, provided the direct array has at least
    // three values.
    if (element->GetReferenceMode() != KDuzLayerElement::eDirect) {
        const KTypedArray<int>& indices = element->GetIndexArray();
        if (index < 0 || index >= indices.Count()) return -1;
        index = indices[index];
    }
    // The final range check lets callers index the direct array without testing it again.
    return index >= 0 && index < element->GetDirectArray().Count() ? index : -1;
}

void ColorOf(const KDuzProperty& property, double alpha, float out[4]) {
    duzVectorTemplate3<double> value = KDuzTypedProperty<duzVectorTemplate3<double>>(property).Get();
    out[0] = static_cast<float>(value[0]);
    out[1] = static_cast<float>(value[1]);
    out[2] = static_cast<float>(value[2]);
    out[3] = static_cast<float>(alpha);
}

}  // namespace

// A null table or shader record leaves the previous copy in place.
void CGObject::Bind(const std::string& directory, const CGTexture* textures, const CGShader* shaderRecord) {
    settingsDirectory = directory;
    if (textures != nullptr) textureTable = textures->table;
    if (shaderRecord != nullptr) shader = *shaderRecord;
}

bool CGObject::ImportModel(const std::string& path) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    bool imported = false;
    if (manager != nullptr) {
        KDuzScene* scene = KDuzScene::Create(manager, "");
        // When the import fails, no parts are added, but the settings and GL steps below still run
        // on an empty part list.
        if (scene != nullptr && GameImportScene(manager, scene, path)) {
            AddPartsFromScene(scene);
            imported = true;
        }
        // The arrays are copies, so nothing of the SDK outlives the import.
        manager->Destroy();
    }
    if (!imported)
        GameLog("model not imported: %s", path.c_str());
    else
        GameLog("model %s: %d parts", path.c_str(), PartCount());
    ReadModelSettings();
    BuildVertexBuffers();
    // With no parts this gives the range 0..-1, which is empty.
    SetPartRange(0, PartCount() - 1);
    BuildDisplayList();
    return imported;
}

void CGObject::AddPartsFromScene(KDuzScene* scene) {
    if (scene == nullptr || scene->GetRootNode() == nullptr) return;
    KDuzNode* root = scene->GetRootNode();
    // Meshes anywhere in the tree: a model converted from another format
    // hangs its meshes below a node of its own (an OBJ's "<file>_root").
    // Level by level, so that the root's own children keep the part numbers
    // their settings files give them.
    std::vector<KDuzNode*> nodes;
    for (int i = 0; i < root->GetChildCount(); ++i) nodes.push_back(root->GetChild(i));
    // The list grows while it is walked, so an index is used rather than iterators, which
    // push_back could invalidate. For example, if the root has children A and B and A has child C,
    // the parts come out in the order A, B, C.
    for (size_t next = 0; next < nodes.size(); ++next) {
        KDuzNode* node = nodes[next];
        if (node == nullptr) continue;
        for (int i = 0; i < node->GetChildCount(); ++i) nodes.push_back(node->GetChild(i));
        KDuzObject* attribute = node->GetNodeAttribute();
        auto* nodeAttribute = dynamic_cast<KDuzNodeAttribute*>(attribute);
        // Nodes without a mesh still had their children queued above, so meshes below grouping
        // nodes are reached.
        if (nodeAttribute == nullptr || nodeAttribute->GetAttributeType() != KDuzNodeAttribute::eMesh) continue;
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetMesh());
        if (mesh == nullptr) continue;

        CGPart part;
        const int pointCount = mesh->GetControlPointsCount();
        const KgeTVector* points = mesh->GetControlPoints();
        const KDuzLayer* layer0 = mesh->GetLayer(0);
        const KDuzLayerElementNormal* normals = layer0 != nullptr ? layer0->GetNormals() : nullptr;
        const KDuzLayerElementUV* uvs = layer0 != nullptr ? layer0->GetUVsOfType(3) : nullptr;
        part.controlPointCount = pointCount;
        part.uvCount = mesh->GetTextureUVCount(3);

        KgeMatrix m;   // identity
        // The node's global transform is baked into every vertex, so parts are stored in world
        // space.
        m.CopyAffine(node->GetGlobalTransform());

        // Polygons are fanned into triangles: the physics and the draw calls
        // take three corners per triangle. Corners naming a missing control
        // point drop their polygon.
        const int polygonCount = mesh->GetPolygonCount();
        // The corner counter advances for every polygon, including dropped ones, so per-corner
        // normal and UV elements stay aligned with the mesh.
        int corner = 0;   // first corner of the current polygon in the mesh
        for (int p = 0; p < polygonCount; ++p) {
            const int size = mesh->GetPolygonSize(p);
            // A polygon with fewer than three corners, or with any corner naming a control point
            // outside 0..pointCount-1, is dropped whole.
            bool valid = size >= 3;
            for (int c = 0; valid && c < size; ++c) {
                int k = mesh->GetPolygonVertex(p, c);
                valid = k >= 0 && k < pointCount;
            }
            if (valid) {
                // A fan around corner 0: a five-corner polygon gives the triangles (0,1,2),
                // (0,2,3) and (0,3,4), so 3 triangles and 9 corners.
                for (int t = 1; t + 1 < size; ++t) {
                    for (int c : {0, t, t + 1}) {
                        const int k = mesh->GetPolygonVertex(p, c);
                        const KgeTVector& point = points[k];
                        const double in[4] = {point[0], point[1], point[2], 1.0};
                        for (int col = 0; col < 3; ++col) {
                            double sum = 0;
                            // The point (x, y, z, 1) is summed against each of the first three
                            // matrix columns. Because the fourth entry is 1, row 3 is added
                            // unscaled.
                            for (int r = 0; r < 4; ++r) sum += in[r] * m.GetElement(r, col);
                            part.vertices.push_back(static_cast<float>(sum));
                        }
                        // A corner without a normal or UV gets zeros, so the three arrays always
                        // hold the same number of corners.
                        const int n = ElementIndex(normals, p, corner + c, k);
                        for (int e = 0; e < 3; ++e)
                            part.normals.push_back(n < 0 ? 0.0f : static_cast<float>(normals->GetDirectArray()[n][e]));
                        const int u = ElementIndex(uvs, p, corner + c, k);
                        part.uvs.push_back(u < 0 ? 0.0f : static_cast<float>(uvs->GetDirectArray()[u].mU));
                        part.uvs.push_back(u < 0 ? 0.0f : static_cast<float>(uvs->GetDirectArray()[u].mV));
                    }
                    ++part.polygonCount;
                }
            }
            // A negative polygon size counts as zero, so it does not move the corner counter
            // backwards.
            corner += size > 0 ? size : 0;
        }
        // For example, the five-corner polygon above adds 3 to polygonCount and 9 here.
        part.polygonVertexCount = part.polygonCount * 3;
        ReadNodeProperties(mesh, part.material);
        parts.push_back(std::move(part));
    }
}

void CGObject::ReadNodeProperties(const KDuzMesh* mesh, CGMaterial& material) {
    if (mesh == nullptr) return;
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        const KDuzLayer* layer = mesh->GetLayer(l);
        const KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
        // Materials mapped by control point are skipped. Every other material of every layer
        // overwrites the same record in turn.
        if (element == nullptr || element->GetMappingMode() == KDuzLayerElement::eByControlPoint) continue;
        const auto& direct = element->GetDirectArray();
        for (int i = 0; i < direct.Count(); ++i) {
            KDuzSurfaceMaterial* surface = direct[i];
            if (surface == nullptr) continue;
            // Phong first: its class is not a Lambert for the class-id test.
            if (surface->GetClassId().Is(KDuzSurfacePhong::ClassId())) {
                auto* phong = static_cast<KDuzSurfacePhong*>(surface);
                const double alpha = KDuzTypedProperty<double>(phong->GetTransparencyFactor()).Get();
                ColorOf(phong->GetAmbientColor(), alpha, material.ambient);
                ColorOf(phong->GetDiffuseColor(), alpha, material.diffuse);
                ColorOf(phong->GetSpecularColor(), alpha, material.specular);
                ColorOf(phong->GetEmissiveColor(), alpha, material.emission);
                // Only Phong sets shininess and specular. A Lambert leaves them at their earlier
                // values.
                material.shininess = static_cast<float>(KDuzTypedProperty<double>(phong->GetShininessExponent()).Get());
            } else if (surface->GetClassId().Is(KDuzSurfaceLambert::ClassId())) {
                auto* lambert = static_cast<KDuzSurfaceLambert*>(surface);
                const double alpha = KDuzTypedProperty<double>(lambert->GetTransparencyFactor()).Get();
                ColorOf(lambert->GetAmbientColor(), alpha, material.ambient);
                ColorOf(lambert->GetDiffuseColor(), alpha, material.diffuse);
                ColorOf(lambert->GetEmissiveColor(), alpha, material.emission);
            }
        }
    }
}

// Returns the id of the last entry with that name, or 0 when no entry matches.
int CGObject::FindTexture(const std::string& textureName) const {
    int id = 0;
    for (const CGTexture::Tex& t : textureTable)
        if (t.name == textureName) id = t.id;
    return id;
}

void CGObject::ReadModelSettings() {
    for (const std::string& file : ListFiles(settingsDirectory)) {
        // The directory is joined without a separator, so it needs a trailing one.
        const std::string path = settingsDirectory + file;
        for (int i = 0; i < PartCount(); ++i) {
            const std::string key = std::to_string(i);
            const std::string texture = ReadSettings("texture", key, path);
            // "<err>" marks a missing key: the part gets texture id 0 and is untextured.
            if (texture == "<err>") {
                textureIds.push_back(0);
                textured.push_back(false);
            } else {
                textureIds.push_back(FindTexture(texture));
                textured.push_back(true);
            }
            usesShader.push_back(ReadSettings("shader", key, path) != "<err>");
        }
        // A missing transformation key reads as "<err>", and atof of that is 0. Each file
        // overwrites these values, so the last file listed wins.
        auto value = [&](const char* key) {
            return static_cast<float>(std::atof(ReadSettings("transformation", key, path).c_str()));
        };
        translation[0] = value("translation_x");
        translation[1] = value("translation_y");
        translation[2] = value("translation_z");
        rotationAxis[0] = value("rotation_x");
        rotationAxis[1] = value("rotation_y");
        rotationAxis[2] = value("rotation_z");
        rotationAngle = value("rotation_angle");
    }
}

// The options are only stored here; nothing is applied to GL state.
void CGObject::SetRenderOptions(int mode, bool blend, int mipmap, bool lists, int filter) {
    polygonMode = mode;
    blending = blend;
    mipmapMode = mipmap;
    displayLists = lists;
    textureFilter = filter;
}
