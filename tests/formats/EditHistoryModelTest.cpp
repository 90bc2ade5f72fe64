// An edit changes only what it touched. A plain model of what every node
// shows, face by face (its material and its diffuse texture, by name),
// judges random histories of edits: destroys of the meshes' and the nodes'
// own objects (by name, and through the mesh with a look between),
// AddMaterial and AddTexture, nodes moved between two scenes and back,
// nodes destroyed, Clear and the destroy of either scene, and DUZ imports
// into the second. The scenes start built through the API (meshes shown by
// several nodes that list objects of their own, shorter, as long as and
// longer than the mesh's lists, and the mesh's own objects among them) or
// read back from every format. After every step the scenes are compared
// with the model; after the history, each scene goes through every writer
// and its reader twice, and through the peers.
//
// The model: each mesh has its own object for each face (none after it
// went); each node that shows it may show an object of its own on a face
// instead. A destroyed object leaves the mesh's faces that showed it with
// none, and a node's faces that showed it as its own with the mesh's. A new
// object added to a mesh that has none left of its kind goes on every
// face; added beside others it goes on none. Moves, node destroys, Clear
// and scene destroys change nothing any other node shows.
//
// DUZ_RANDOM_SEEDS=N (or A-B) runs more seeds; a failing seed prints its
// history.
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzHeldObject.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/RandomScene.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace edithistory {

constexpr int kDiffuse = 3;

// What a face shows: "Material+Texture", "-" for no material, no "+" part
// for no texture.
std::string FaceText(const std::string& material, const std::string& texture) {
    return (material.empty() ? "-" : material) + (texture.empty() ? "" : "+" + texture);
}

// A face's key: where its corners start along x (each face of a mesh has
// its own column).
int FaceKey(const KDuzMesh& mesh, int polygon) {
    double least = 1e30;
    for (int k = 0; k < mesh.GetPolygonSize(polygon); ++k)
        least = std::min(least, mesh.GetControlPoints()[mesh.GetPolygonVertex(polygon, k)][0]);
    return static_cast<int>(std::lround(least / 3.0));
}

// The entry a polygon's element gives: the index itself (which may name no
// entry), or -1 without one.
template <class Element>
int PolygonIndex(const KDuzMesh& mesh, const Element* element, int polygon) {
    if (element == nullptr) return -1;
    int position = -1;
    switch (element->GetMappingMode()) {
        case KDuzLayerElement::eAllSame: position = 0; break;
        case KDuzLayerElement::eByPolygon: position = polygon; break;
        case KDuzLayerElement::eByPolygonVertex: position = mesh.GetPolygonArray()[polygon].mStart; break;
        case KDuzLayerElement::eByControlPoint: position = mesh.GetPolygonVertex(polygon, 0); break;
        default: return -1;
    }
    if (element->GetReferenceMode() == KDuzLayerElement::eDirect) return position;
    const auto& indices = element->GetIndexArray();
    return position >= 0 && position < indices.Count() ? indices[position] : -1;
}

// The name of a material's colour: one of kColours, the grey 3DS gives a
// textured mesh without materials, else "other".
std::string ColourName(const KDuzSurfaceMaterial* material);

// Each face of a node as the node shows it, and as its mesh shows it.
struct FaceView {
    std::string shown;
    std::string meshMaterial, meshTexture;   // the mesh's own
    std::string material, texture;           // what the node shows
    std::string colour, image;               // its material's colour, its texture's file (stem)
};
struct NodeView {
    std::map<int, FaceView> faces;
    // The colour DXF gives the node's faces without a material: that of the
    // material all its faces show, else of the last the node shows in its
    // mesh's list (past the entries, what it lists in places polygons
    // keep); "-" for none.
    std::string meshColour = "-";
    bool materials = false, textures = false;   // shown on some face
    bool entries = false;   // the mesh lists a material or diffuse texture
    // The node shows a list of materials (textures): the mesh's entries or
    // what it lists in places polygons keep.
    bool listsMaterials = false, listsTextures = false;
};

NodeView ViewOf(KDuzScene* scene, KDuzNode* node) {
    NodeView view;
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr) return view;
    KDuzNodeLayerObjects objects(scene);
    const KDuzNodeLayerObjects::Entries materials = objects.Materials(node, mesh, 0);
    const KDuzNodeLayerObjects::Entries textures = objects.Textures(node, mesh, 0, kDiffuse);
    const KDuzLayer* layer = mesh->GetLayer(0);
    const KDuzLayerElementMaterial* materialElement = layer != nullptr ? layer->GetMaterials() : nullptr;
    const KDuzLayerElementTexture* textureElement = layer != nullptr ? layer->GetTexturesOfType(kDiffuse) : nullptr;
    const auto name = [](const KDuzObject* object) { return object != nullptr ? std::string(object->GetName()) : ""; };
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        FaceView face;
        const int m = PolygonIndex(*mesh, materialElement, p);
        const int t = PolygonIndex(*mesh, textureElement, p);
        const KDuzSurfaceMaterial* material = materialElement != nullptr ? materials.Material(m) : nullptr;
        const KDuzTexture* texture = textureElement != nullptr ? textures.Texture(t) : nullptr;
        face.material = name(material);
        face.texture = name(texture);
        face.colour = material != nullptr ? ColourName(material) : "";
        face.image = texture != nullptr ? fs::path(texture->GetFileName()).stem().string() : "";
        face.meshMaterial = materialElement != nullptr ? name(mesh->GetMaterial(m)) : "";
        face.meshTexture = textureElement != nullptr ? name(mesh->GetTexture(t, 0, kDiffuse)) : "";
        face.shown = FaceText(face.material, face.texture);
        view.materials = view.materials || material != nullptr;
        view.textures = view.textures || !face.image.empty();
        view.faces[FaceKey(*mesh, p)] = face;
    }
    view.entries = mesh->GetMaterialCount(0) > 0 || mesh->GetTextureCount(0, kDiffuse) > 0;
    view.listsMaterials = materials.ListCount() > 0;
    view.listsTextures = textures.ListCount() > 0;
    if (materialElement != nullptr && materialElement->GetMappingMode() == KDuzLayerElement::eAllSame) {
        if (!view.faces.empty() && !view.faces.begin()->second.colour.empty())
            view.meshColour = view.faces.begin()->second.colour;
    } else if (const int count = materials.ListCount(); count > 0) {
        if (const auto* last = static_cast<const KDuzSurfaceMaterial*>(materials.Listed(count - 1)))
            view.meshColour = ColourName(last);
    }
    return view;
}

// Every node of a scene below its root, in pre-order; with `detached`, also
// the nodes the scene holds outside the root's tree (children of a node
// destroyed), which DUZ 5 writes below the root.
std::vector<KDuzNode*> NodesOf(KDuzScene* scene, bool detached = false) {
    std::vector<KDuzNode*> nodes, pending{scene->GetRootNode()};
    if (detached)
        for (int i = scene->GetNodeCount() - 1; i >= 0; --i)
            if (KDuzNode* node = scene->GetNode(i);
                node != nullptr && node != scene->GetRootNode() && node->GetParent() == nullptr)
                pending.push_back(node);
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        if (node != scene->GetRootNode()) nodes.push_back(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    }
    return nodes;
}

// ---- the model ----

struct ModelFace {
    std::string meshMaterial, meshTexture;   // the mesh's own
};

struct Model {
    struct Mesh {
        std::map<int, ModelFace> faces;   // the mesh's own: meshMaterial, meshTexture
        std::set<std::string> materials, textures;   // its entries
        // Whether the next object added of the kind goes on every face: the
        // mesh has no element of it, or one that maps nothing, or one whose
        // entries all went.
        bool fillsMaterials = false, fillsTextures = false;
    };
    struct Node {
        std::string name;
        int mesh = -1;
        std::map<int, std::pair<std::string, std::string>> own;   // face: material, texture
    };
    std::vector<Mesh> meshes;
    std::map<const KDuzNode*, Node> nodes;   // the live nodes (keys are only compared)
    std::map<const KDuzMesh*, int> meshOf;   // the SDK's meshes, compared only

    std::string Shown(const Node& node, int face) const {
        const ModelFace& mine = meshes[static_cast<size_t>(node.mesh)].faces.at(face);
        const auto own = node.own.find(face);
        const std::string material =
            own != node.own.end() && !own->second.first.empty() ? own->second.first : mine.meshMaterial;
        const std::string texture =
            own != node.own.end() && !own->second.second.empty() ? own->second.second : mine.meshTexture;
        return FaceText(material, texture);
    }

    void Destroyed(const std::string& name, bool material) {
        for (Mesh& mesh : meshes) {
            for (auto& [key, face] : mesh.faces) {
                std::string& shown = material ? face.meshMaterial : face.meshTexture;
                if (shown == name) shown.clear();
            }
            std::set<std::string>& entries = material ? mesh.materials : mesh.textures;
            if (entries.erase(name) != 0 && entries.empty()) (material ? mesh.fillsMaterials : mesh.fillsTextures) = true;
        }
        for (auto& [node, model] : nodes)
            for (auto& [key, own] : model.own) {
                std::string& shown = material ? own.first : own.second;
                if (shown == name) shown.clear();
            }
    }

    void Added(int mesh, const std::string& name, bool material) {
        Mesh& target = meshes[static_cast<size_t>(mesh)];
        bool& fills = material ? target.fillsMaterials : target.fillsTextures;
        if (fills)
            for (auto& [key, face] : target.faces) (material ? face.meshMaterial : face.meshTexture) = name;
        fills = false;
        (material ? target.materials : target.textures).insert(name);
    }
};

// Whether the next object added to the element goes on every face: none,
// one that maps nothing, or one left without entries whose polygons keep
// their places.
bool Fills(const KDuzLayerElement* element) {
    if (element == nullptr || element->GetMappingMode() == KDuzLayerElement::eNone) return true;
    const auto* materials = dynamic_cast<const KDuzLayerElementMaterial*>(element);
    const auto* textures = dynamic_cast<const KDuzLayerElementTexture*>(element);
    const int entries = materials != nullptr ? materials->GetDirectArray().Count() : textures->GetDirectArray().Count();
    if (entries > 0) return false;
    // Places kept, or an index 0 (as a reader leaves an element without
    // entries), which the first entry added fills.
    for (int index : element->GetIndexArray())
        if (KDuzPlaceOfIndex(index) >= 0 || index == 0) return true;
    return false;
}

// The model of a scene as its nodes show it: each face's mesh's own and
// the node's own where it differs.
void AddToModel(Model& model, KDuzScene* scene) {
    for (KDuzNode* node : NodesOf(scene)) {
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        if (mesh == nullptr) continue;
        auto known = model.meshOf.find(mesh);
        if (known == model.meshOf.end()) {
            known = model.meshOf.emplace(mesh, static_cast<int>(model.meshes.size())).first;
            Model::Mesh made;
            for (int i = 0; i < mesh->GetMaterialCount(0); ++i)
                if (const KDuzObject* material = mesh->GetMaterial(i, 0)) made.materials.insert(material->GetName());
            for (int i = 0; i < mesh->GetTextureCount(0, kDiffuse); ++i)
                if (const KDuzObject* texture = mesh->GetTexture(i, 0, kDiffuse)) made.textures.insert(texture->GetName());
            const KDuzLayer* layer = mesh->GetLayer(0);
            made.fillsMaterials = Fills(layer != nullptr ? layer->GetMaterials() : nullptr);
            made.fillsTextures = Fills(layer != nullptr ? layer->GetTexturesOfType(kDiffuse) : nullptr);
            model.meshes.push_back(made);
        }
        Model::Node& entry = model.nodes[node];
        entry.name = node->GetName();
        entry.mesh = known->second;
        Model::Mesh& shared = model.meshes[static_cast<size_t>(known->second)];
        for (const auto& [key, face] : ViewOf(scene, node).faces) {
            ModelFace& mine = shared.faces[key];
            mine.meshMaterial = face.meshMaterial;
            mine.meshTexture = face.meshTexture;
            entry.own[key] = {face.material != face.meshMaterial ? face.material : "",
                              face.texture != face.meshTexture ? face.texture : ""};
        }
    }
}

// Node name: the faces it shows, "key:face" left to right.
using Shown = std::map<std::string, std::string>;

Shown ShownByScene(KDuzScene* scene) {
    Shown shown;
    for (KDuzNode* node : NodesOf(scene)) {
        if (dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) == nullptr) continue;
        std::string line;
        for (const auto& [key, face] : ViewOf(scene, node).faces)
            line += (line.empty() ? "" : " ") + std::to_string(key) + ":" + face.shown;
        shown[node->GetName()] = line;
    }
    return shown;
}

Shown ShownByModel(const Model& model, KDuzScene* scene) {
    Shown shown;
    for (KDuzNode* node : NodesOf(scene)) {
        const auto found = model.nodes.find(node);
        if (found == model.nodes.end()) continue;
        std::string line;
        for (const auto& [key, face] : model.meshes[static_cast<size_t>(found->second.mesh)].faces)
            line += (line.empty() ? "" : " ") + std::to_string(key) + ":" + model.Shown(found->second, key);
        shown[node->GetName()] = line;
    }
    return shown;
}

std::string Text(const Shown& shown) {
    std::string text;
    for (const auto& [node, faces] : shown) text += node + ": " + faces + "\n";
    return text;
}

// ---- the formats ----

// Distinct colours, so that formats that keep a colour alone (DXF, 3DS
// read by colour) tell the materials apart.
constexpr struct {
    const char* name;
    double rgb[3];
} kColours[] = {{"red", {1, 0, 0}},     {"yellow", {1, 1, 0}}, {"green", {0, 1, 0}}, {"cyan", {0, 1, 1}},
                {"blue", {0, 0, 1}},    {"magenta", {1, 0, 1}}, {"white", {1, 1, 1}}};

std::string ColourName(double r, double g, double b) {
    for (const auto& colour : kColours)
        if (std::fabs(r - colour.rgb[0]) + std::fabs(g - colour.rgb[1]) + std::fabs(b - colour.rgb[2]) < 0.05)
            return colour.name;
    if (std::fabs(r - 0.588) + std::fabs(g - 0.588) + std::fabs(b - 0.588) < 0.05) return "grey";
    return "other";
}

std::string ColourName(const KDuzSurfaceMaterial* material) {
    const auto rgb = material->GetBuiltInDouble3(eMaterialDiffuseColor);
    const double factor = material->GetBuiltInDouble(eMaterialDiffuseFactor);
    return ColourName(rgb[0] * factor, rgb[1] * factor, rgb[2] * factor);
}

// A name as OBJ gives it back: numbered where a material was written again
// with other textures (the test's names hold no digits).
std::string Unnumbered(std::string name) {
    while (name.size() > 1 && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
    return name;
}

enum Format { kDuz6, kDuz5, kObj, kDxf, k3ds, kCollada };

struct Writer {
    const char* name;
    int format;   // the exporter's; -1 by the extension
    const char* extension;
    Format kind;
};
constexpr Writer kWriters[] = {
    {"DUZ 6 binary", 0, "duz", kDuz6}, {"DUZ 6 ASCII", 1, "duz", kDuz6}, {"DUZ 5 binary", 3, "duz", kDuz5},
    {"DUZ 5 ASCII", 4, "duz", kDuz5},  {"OBJ", -1, "obj", kObj},         {"DXF", -1, "dxf", kDxf},
    {"3DS", -1, "3ds", k3ds},          {"Collada", -1, "dae", kCollada},
};

// What a writer takes from the whole scene.
struct Facts {
    // Some node shows, or some mesh lists, a material or texture: OBJ then
    // writes a face without a material with "default".
    bool materials = false;
    // By material: the texture files it is shown with. A Collada material
    // holds one texture a channel, which all its faces show; where it is
    // shown with several, any one of them.
    std::map<std::string, std::set<std::string>> images;
};

// A name as a DUZ file gives it back: an object that shared its name with
// another is written marked ("Twin_ncl1_1"), and only nodes are named back.
std::string Unmarked(const std::string& name) { return name.substr(0, name.find("_ncl1_")); }

// What a face of a node reads back as from a file of the kind: what the
// node shows, in the one way the format says it (docs/formats.md).
std::string Written(Format kind, const Facts& facts, const NodeView& node, const FaceView& face) {
    switch (kind) {
        case kDuz6:
        case kDuz5: return FaceText(Unmarked(face.material), Unmarked(face.texture));
        case kObj:
            return FaceText(Unnumbered(face.material.empty() && facts.materials ? "default" : face.material), face.image);
        case kDxf:
            // A colour alone; a face without a material takes its mesh's.
            return face.material.empty() ? node.meshColour : face.colour;
        case k3ds:
            // A textured mesh without materials gets a grey one; a face
            // without a material is written without its textures.
            if (!node.listsMaterials && node.listsTextures) return FaceText("grey", face.image);
            return face.material.empty() ? "-" : FaceText(face.colour, face.image);
        case kCollada: {
            // A mesh without materials gets materials named after its
            // textures; a face without a material has no textures.
            if (!node.materials && node.textures)
                return face.image.empty() ? "-" : FaceText(face.texture + "_diffuse_Material", face.image);
            if (face.material.empty()) return "-";
            const auto images = facts.images.find(face.material);
            if (images == facts.images.end() || images->second.empty()) return face.material;
            return FaceText(face.material, images->second.size() == 1 ? *images->second.begin() : "?");
        }
    }
    return "";
}

// A face of a scene read from a file of the kind, as Written says it.
std::string Read(Format kind, const Facts& facts, const FaceView& face) {
    switch (kind) {
        case kDuz6:
        case kDuz5: return FaceText(Unmarked(face.material), Unmarked(face.texture));
        case kObj: return FaceText(Unnumbered(face.material), face.image);
        case kDxf: return FaceText(face.colour, "");
        case k3ds: return FaceText(face.colour, face.image);
        case kCollada: {
            const auto images = facts.images.find(face.material);
            const bool any = images != facts.images.end() && images->second.size() > 1 && !face.image.empty();
            return FaceText(face.material, any ? "?" : face.image);
        }
    }
    return "";
}

// Each mesh node's faces as `text` gives them.
Shown ShownAs(KDuzScene* scene, const std::function<std::string(const NodeView&, const FaceView&)>& text,
              bool detached = false) {
    Shown shown;
    for (KDuzNode* node : NodesOf(scene, detached)) {
        if (dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) == nullptr) continue;
        const NodeView view = ViewOf(scene, node);
        std::string line;
        for (const auto& [key, face] : view.faces)
            line += (line.empty() ? "" : " ") + std::to_string(key) + ":" + text(view, face);
        shown[node->GetName()] = line;
    }
    return shown;
}

Facts FactsOf(KDuzScene* scene) {
    Facts facts;
    ShownAs(scene, [&facts](const NodeView& node, const FaceView& face) {
        facts.materials = facts.materials || node.entries || node.materials || node.textures;
        if (!face.material.empty()) {
            std::set<std::string>& images = facts.images[face.material];
            if (!face.image.empty()) images.insert(face.image);
        }
        return "";
    });
    return facts;
}

Shown WrittenShown(KDuzScene* scene, Format kind, const Facts& facts) {
    return ShownAs(
        scene, [&](const NodeView& node, const FaceView& face) { return Written(kind, facts, node, face); },
        kind == kDuz5);
}

Shown ReadShown(KDuzScene* scene, Format kind, const Facts& facts) {
    return ShownAs(scene, [&](const NodeView&, const FaceView& face) { return Read(kind, facts, face); });
}

// A peer's faces "M+T" as Read gives them: "M+?" for a material shown
// with several textures.
std::string Blurred(const std::string& text, Format kind, const Facts& facts) {
    if (kind != kCollada) return text;
    std::string blurred;
    std::istringstream words(text);
    for (std::string line; std::getline(words, line);) {
        std::istringstream faces(line);
        std::string out;
        for (std::string face; faces >> face;) {
            const size_t colon = face.find(':'), plus = face.find('+');
            if (colon != std::string::npos && plus != std::string::npos) {
                const auto images = facts.images.find(face.substr(colon + 1, plus - colon - 1));
                if (images != facts.images.end() && images->second.size() > 1) face = face.substr(0, plus) + "+?";
            }
            out += (out.empty() ? "" : " ") + face;
        }
        blurred += out + "\n";
    }
    return blurred;
}

// ---- the peers ----

// Faces found by a peer: node, face key, what it shows.
class PeerFaces {
public:
    void Add(const std::string& node, double least, const std::string& text) {
        faces[node][static_cast<int>(std::lround(least / 3.0))] = text;
    }
    Shown Lines() const {
        Shown shown;
        for (const auto& [node, line] : faces) {
            std::string text;
            for (const auto& [key, face] : line) text += (text.empty() ? "" : " ") + std::to_string(key) + ":" + face;
            shown[node] = text;
        }
        return shown;
    }

private:
    std::map<std::string, std::map<int, std::string>> faces;
};

std::string Stem(const std::string& path) { return path.empty() ? "" : fs::path(path).stem().string(); }

// The groups of an OBJ file as tinyobjloader reads them.
std::string TinyobjShown(const fs::path& file) {
    tinyobj::ObjReader peer;
    if (!peer.ParseFromFile(file.string())) return "tinyobjloader failed: " + peer.Error();
    const auto& materials = peer.GetMaterials();
    const auto& positions = peer.GetAttrib().vertices;
    PeerFaces found;
    for (const tinyobj::shape_t& shape : peer.GetShapes()) {
        size_t corner = 0;
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
            const int id = shape.mesh.material_ids[f];
            std::string text = "-";
            if (id >= 0 && static_cast<size_t>(id) < materials.size())
                text = FaceText(Unnumbered(materials[static_cast<size_t>(id)].name),
                                Stem(materials[static_cast<size_t>(id)].diffuse_texname));
            double least = 1e30;
            for (size_t k = 0; k < shape.mesh.num_face_vertices[f]; ++k)
                least = std::min(least, static_cast<double>(positions[3 * static_cast<size_t>(shape.mesh.indices[corner + k].vertex_index)]));
            corner += shape.mesh.num_face_vertices[f];
            found.Add(shape.name, least, text);
        }
    }
    return Text(found.Lines());
}

// The meshes of a 3DS file as lib3ds reads them, by colour and first map.
std::string Lib3dsShown(const fs::path& file) {
    Lib3dsFile* peer = lib3ds_file_load(file.string().c_str());
    if (peer == nullptr) return "lib3ds failed";
    PeerFaces found;
    for (const Lib3dsMesh* mesh = peer->meshes; mesh != nullptr; mesh = mesh->next) {
        for (unsigned f = 0; f < mesh->faces; ++f) {
            std::string text = "-";
            if (const Lib3dsMaterial* material = lib3ds_file_material_by_name(peer, mesh->faceL[f].material))
                text = FaceText(ColourName(material->diffuse[0], material->diffuse[1], material->diffuse[2]),
                                Stem(material->texture1_map.name));
            double least = 1e30;
            for (int k = 0; k < 3; ++k) least = std::min(least, static_cast<double>(mesh->pointL[mesh->faceL[f].points[k]].pos[0]));
            found.Add(mesh->name, least, text);
        }
    }
    lib3ds_file_free(peer);
    return Text(found.Lines());
}

// The nodes of a Collada document as pycollada reads them: the material
// each node's instance binds to each primitive's symbol, by id, with its
// diffuse map.
std::string PyColladaShown(const fs::path& file) {
    const std::string peer = colladatest::LoadWithPeer(file.string());
    struct Primitive {
        std::string symbol;
        std::vector<double> positions;
        std::vector<int> corners;
    };
    std::map<std::string, std::vector<Primitive>> geometries;
    std::map<std::string, std::string> maps;   // material id: "+image" or ""
    std::vector<std::pair<std::string, std::string>> nodes;   // node id, the line of its geometry
    std::istringstream lines(peer);
    std::string geometry;
    std::vector<std::string> path;   // the node ids down to the line's depth
    for (std::string line; std::getline(lines, line);) {
        const size_t depth = line.find_first_not_of(' ') / 2;
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (depth == 0 && first == "geometry") {
            geometry = second;
        } else if (depth == 1 && !geometry.empty() && second.rfind("material=", 0) == 0) {
            geometries[geometry].push_back(Primitive{second.substr(9), {}, {}});
        } else if (depth == 1 && !geometry.empty() && first == "positions" && !geometries[geometry].empty()) {
            for (std::string number = second; !number.empty(); number.clear(), words >> number)
                geometries[geometry].back().positions.push_back(std::atof(number.c_str()));
        } else if (depth == 1 && !geometry.empty() && first == "vertex_index" && !geometries[geometry].empty()) {
            for (std::string number = second; !number.empty(); number.clear(), words >> number)
                geometries[geometry].back().corners.push_back(std::atoi(number.c_str()));
        } else if (depth == 0 && first == "material" && line.find(" shader ") != std::string::npos) {
            geometry.clear();
            const size_t map = line.find(" diffuse Map ");
            maps[second] = map == std::string::npos ? "" : "+" + Stem(line.substr(map + 13, line.find(' ', map + 13) - map - 13));
        } else if (depth == 0) {
            geometry.clear();
        } else if (first == "node") {
            path.resize(depth - 1);
            path.push_back(second);
        } else if (first == "geometry" && depth >= 2 && path.size() >= depth - 1) {
            nodes.emplace_back(path[depth - 2], line);
        }
    }
    PeerFaces found;
    for (const auto& [node, line] : nodes) {
        std::istringstream words(line);
        std::string word, id;
        words >> word >> id >> word;   // geometry <id> binds
        std::map<std::string, std::string> binds;
        while (words >> word) binds[word.substr(0, word.find("->"))] = word.substr(word.find("->") + 2);
        for (const Primitive& primitive : geometries[id]) {
            const auto bound = binds.find(primitive.symbol);
            // The peer gives ids; our reader names the material made for a
            // texture "T_diffuse_Material" where its id is "T-diffuse-Material"
            // (the test's own names are letters only).
            std::string name = bound != binds.end() ? bound->second : "";
            std::replace(name.begin(), name.end(), '-', '_');
            const std::string text = bound != binds.end() ? name + maps[bound->second] : "-";
            for (size_t c = 0; c + 3 <= primitive.corners.size(); c += 3) {
                double least = 1e30;
                for (size_t k = c; k < c + 3; ++k) {
                    const size_t at = 3 * static_cast<size_t>(primitive.corners[k]);
                    if (at < primitive.positions.size()) least = std::min(least, primitive.positions[at]);
                }
                found.Add(node, least, text);
            }
        }
    }
    return Text(found.Lines());
}

// The file as its peer reads it, in Read's words; "" for formats without
// a peer here.
std::string PeerShown(const fs::path& file, Format kind) {
    switch (kind) {
        case kObj: return TinyobjShown(file);
        case k3ds: return Lib3dsShown(file);
        case kCollada: return PyColladaShown(file);
        default: return "";
    }
}

// ---- the scenes ----

class EditHistoryModelTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        fs::create_directories(folder / "src");
        other = KDuzScene::Create(manager, "");
        made = colours = distinct = 0;
    }

    // A material or texture name never used before: letters only (OBJ
    // numbers names it writes twice), short enough for 3DS.
    std::string NewName(char kind) {
        std::string name = prefix + std::string(1, kind);
        for (int n = made++;; n /= 26) {
            name += static_cast<char>('a' + n % 26);
            if (n < 26) break;
        }
        return name;
    }

    KDuzSurfacePhong* NewMaterial() {
        const std::string name = NewName('M');
        KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, name.c_str());
        const auto& colour = kColours[colours++ % std::size(kColours)];
        material->SetBuiltInDouble3(eMaterialDiffuseColor,
                                    duzVectorTemplate3<double>(colour.rgb[0], colour.rgb[1], colour.rgb[2]));
        Distinct(material);
        return material;
    }

    KDuzTexture* NewTexture() {
        const std::string name = NewName('T');
        const fs::path image = folder / "src" / (name + ".bmp");
        std::ofstream(image, std::ios::binary) << "BM" << name;
        KDuzTexture* texture = KDuzTexture::Create(manager, name.c_str());
        texture->SetFileName(image.string().c_str());
        return texture;
    }

    // A mesh of `faces` triangles side by side, face f in column f.
    KDuzMesh* NewMesh(int faces) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3 * faces);
        for (int f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k)
                mesh->GetControlPoints()[3 * f + k] = KgeTVector(3.0 * f + (k == 1 ? 1 : 0), k == 2 ? 1 : 0, 0, 1);
        mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
        mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
        for (int i = 0; i < 3 * faces; ++i) mesh->AddTextureUV(KgeUVVector(i % 3 == 1 ? 1 : 0, i % 3 == 2 ? 1 : 0));
        return mesh;
    }

    // The scene of a seed: meshes shown by one to four nodes each, some
    // nested; each mesh has materials and textures of its own, and its
    // nodes list objects of their own (or the mesh's own again) in some of
    // its places.
    void Build(std::mt19937& random, KDuzScene* into) {
        auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
        std::vector<KDuzNode*> nodes;
        const int meshes = 1 + pick(3);
        std::vector<KDuzSurfaceMaterial*> spare;
        for (int m = 0; m < meshes; ++m) {
            const int faces = 2 + pick(3);
            KDuzMesh* mesh = NewMesh(faces);
            std::vector<KDuzSurfaceMaterial*> materials;
            std::vector<KDuzTexture*> textures;
            for (int i = 0, count = 1 + pick(3); i < count; ++i) {
                // Now and then a material of an earlier mesh.
                KDuzSurfaceMaterial* material = !spare.empty() && pick(4) == 0 ? spare[static_cast<size_t>(pick(static_cast<int>(spare.size())))] : NewMaterial();
                if (std::find(materials.begin(), materials.end(), material) != materials.end()) continue;
                materials.push_back(material);
                mesh->AddMaterial(material);
            }
            for (int i = 0, count = pick(3); i < count; ++i) {
                textures.push_back(NewTexture());
                mesh->AddTexture(textures.back(), 0, kDiffuse);
            }
            KDuzLayer* layer = mesh->GetLayer(0);
            KDuzLayerElementTexture* textureElement = layer->GetTexturesOfType(kDiffuse);
            if (textureElement != nullptr) {
                textureElement->SetMappingMode(KDuzLayerElement::eByPolygon);
                textureElement->GetIndexArray().Clear();
            }
            for (int f = 0; f < faces; ++f) {
                const int material = pick(8) == 0 ? -1 : pick(static_cast<int>(materials.size()));
                mesh->BeginPolygon(material, -1, -1, false);
                for (int k = 0; k < 3; ++k) mesh->AddPolygon(3 * f + k);
                mesh->EndPolygon();
                if (textureElement != nullptr)
                    textureElement->GetIndexArray().Add(pick(5) == 0 ? -1 : pick(static_cast<int>(textures.size())));
            }
            for (int n = 0, count = 1 + pick(4); n < count; ++n) {
                KDuzNode* node = KDuzNode::Create(manager, (prefix + "N" + std::to_string(nodes.size())).c_str());
                KDuzNode* parent = nodes.empty() || pick(3) != 0 ? into->GetRootNode()
                                                                 : nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
                parent->AddChild(node);
                node->SetNodeAttribute(mesh);
                nodes.push_back(node);
                if (count == 1 || pick(3) == 0) continue;
                // Its own lists: as long as the mesh's, or one shorter or longer.
                for (int i = 0, length = std::max(0, static_cast<int>(materials.size()) - 1 + pick(3)); i < length; ++i) {
                    const bool mine = i >= static_cast<int>(materials.size()) || pick(3) != 0;
                    node->ConnectSrcObject(mine ? NewMaterial() : materials[static_cast<size_t>(i)]);
                }
                for (int i = 0, length = std::max(0, static_cast<int>(textures.size()) - 1 + pick(3)); i < length; ++i) {
                    const bool mine = i >= static_cast<int>(textures.size()) || pick(3) != 0;
                    node->ConnectSrcObject(mine ? NewTexture() : textures[static_cast<size_t>(i)]);
                }
            }
            spare.insert(spare.end(), materials.begin(), materials.end());
        }
    }

    // ---- the steps ----

    KDuzScene* SceneOf(int which) { return which == 0 ? scene : other; }

    std::vector<KDuzNode*> AllNodes() {
        std::vector<KDuzNode*> nodes = NodesOf(scene);
        for (KDuzNode* node : NodesOf(other)) nodes.push_back(node);
        return nodes;
    }

    // The live materials (textures) of both scenes, by name.
    std::vector<KDuzObject*> Objects(bool material) {
        std::set<KDuzObject*> found;
        for (KDuzScene* in : {scene, other}) {
            const int count = material ? in->GetMaterialCount() : in->GetTextureCount();
            for (int i = 0; i < count; ++i)
                if (KDuzObject* object = material ? static_cast<KDuzObject*>(in->GetMaterial(i))
                                                  : static_cast<KDuzObject*>(in->GetTexture(i)))
                    found.insert(object);
        }
        std::vector<KDuzObject*> objects(found.begin(), found.end());
        std::sort(objects.begin(), objects.end(),
                  [](const KDuzObject* a, const KDuzObject* b) { return std::string(a->GetName()) < b->GetName(); });
        return objects;
    }

    std::vector<KDuzMesh*> Meshes() {
        std::vector<KDuzMesh*> meshes;
        for (KDuzNode* node : AllNodes())
            if (auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
                mesh != nullptr && std::find(meshes.begin(), meshes.end(), mesh) == meshes.end())
                meshes.push_back(mesh);
        return meshes;
    }

    // Asks each mesh for its arrays, as a user looks between edits.
    void Look() {
        for (KDuzMesh* mesh : Meshes()) {
            for (int i = 0; i < mesh->GetMaterialCount(0); ++i) (void)mesh->GetMaterial(i, 0);
            if (const KDuzLayer* layer = mesh->GetLayer(0)) {
                if (const KDuzLayerElementMaterial* element = layer->GetMaterials())
                    (void)element->GetIndexArray().Count();
                if (const KDuzLayerElementTexture* element = layer->GetTexturesOfType(kDiffuse))
                    (void)element->GetDirectArray().Count();
            }
        }
    }

    // The kinds of step, with their weights: the first scene is emptied or
    // destroyed rarely, so that a history ends with something to write.
    enum class Kind { eDestroy, eDestroyThroughMesh, eAdd, eMove, eDestroyNode, eClear, eClearFirst, eDestroyScene,
                      eDestroyFirstScene, eImport, eLook };
    static Kind PickKind(std::mt19937& random) {
        static constexpr std::pair<Kind, int> kWeights[] = {
            {Kind::eDestroy, 12},  {Kind::eDestroyThroughMesh, 5}, {Kind::eAdd, 12},          {Kind::eMove, 20},
            {Kind::eDestroyNode, 4}, {Kind::eClear, 3},           {Kind::eClearFirst, 1},    {Kind::eDestroyScene, 2},
            {Kind::eDestroyFirstScene, 1}, {Kind::eImport, 5},    {Kind::eLook, 15},
        };
        int total = 0;
        for (const auto& [kind, weight] : kWeights) total += weight;
        int at = static_cast<int>(random() % static_cast<unsigned>(total));
        for (const auto& [kind, weight] : kWeights) {
            if (at < weight) return kind;
            at -= weight;
        }
        return Kind::eLook;
    }

    // One random step, applied to the scenes and the model; its text.
    std::string Step(std::mt19937& random, Model& model) {
        auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
        const auto objectName = [](const KDuzObject* object) { return std::string(object->GetName()); };
        switch (PickKind(random)) {
            case Kind::eDestroy: {
                const bool material = pick(3) != 0;
                std::vector<KDuzObject*> objects = Objects(material);
                if (objects.empty()) return "nothing to destroy";
                KDuzObject* object = objects[static_cast<size_t>(pick(static_cast<int>(objects.size())))];
                const std::string name = objectName(object);
                object->Destroy();
                model.Destroyed(name, material);
                return "destroy " + name;
            }
            case Kind::eDestroyThroughMesh: {
                // As the natural loop does.
                std::vector<KDuzMesh*> meshes = Meshes();
                if (meshes.empty()) return "no mesh";
                KDuzMesh* mesh = meshes[static_cast<size_t>(pick(static_cast<int>(meshes.size())))];
                const int count = mesh->GetMaterialCount(0);
                if (count == 0) return "a mesh without materials";
                KDuzSurfaceMaterial* material = mesh->GetMaterial(pick(count), 0);
                if (material == nullptr) return "a null entry";
                const std::string name = objectName(material);
                material->Destroy();
                model.Destroyed(name, true);
                return "destroy " + name + " through its mesh";
            }
            case Kind::eAdd: {
                std::vector<KDuzMesh*> meshes = Meshes();
                if (meshes.empty()) return "no mesh";
                KDuzMesh* mesh = meshes[static_cast<size_t>(pick(static_cast<int>(meshes.size())))];
                const bool material = pick(2) == 0;
                KDuzObject* added = material ? static_cast<KDuzObject*>(NewMaterial()) : NewTexture();
                const std::string name = objectName(added);
                const int at = material ? mesh->AddMaterial(static_cast<KDuzSurfaceMaterial*>(added), 0)
                                        : mesh->AddTexture(static_cast<KDuzTexture*>(added), 0, kDiffuse);
                if (at < 0) return "add " + name + " refused";
                model.Added(model.meshOf.at(mesh), name, material);
                return "add " + name + " to the mesh of " + mesh->GetNode()->GetName();
            }
            case Kind::eMove: {
                // A node with its subtree into the other scene.
                std::vector<KDuzNode*> nodes = AllNodes();
                if (nodes.empty()) return "no node";
                KDuzNode* node = nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
                KDuzScene* to = node->GetScene() == scene ? other : scene;
                std::vector<KDuzNode*> targets = NodesOf(to);
                KDuzNode* parent = targets.empty() || pick(2) == 0 ? to->GetRootNode()
                                                                   : targets[static_cast<size_t>(pick(static_cast<int>(targets.size())))];
                parent->AddChild(node);
                return std::string("move ") + node->GetName() + " below " + parent->GetName() +
                       (to == scene ? " (first scene)" : " (second scene)");
            }
            case Kind::eDestroyNode: {
                std::vector<KDuzNode*> nodes = AllNodes();
                if (nodes.empty()) return "no node";
                KDuzNode* node = nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
                const std::string name = node->GetName();
                node->Destroy();
                Forget(model);
                return "destroy node " + name;
            }
            case Kind::eClear:
            case Kind::eClearFirst: {
                const bool first = PickKind(random) == Kind::eClearFirst || pick(8) == 0;
                (first ? scene : other)->Clear();
                Forget(model);
                return first ? "clear the first scene" : "clear the second scene";
            }
            case Kind::eDestroyScene:
            case Kind::eDestroyFirstScene: {
                const bool first = pick(6) == 0;
                (first ? scene : other)->Destroy(true);
                (first ? scene : other) = KDuzScene::Create(manager, "");
                Forget(model);
                return first ? "destroy the first scene" : "destroy the second scene";
            }
            case Kind::eImport: {
                // Once a history: the library's names would meet themselves.
                if (imported || library.empty()) return "nothing to import";
                imported = true;
                KDuzImporter* importer = KDuzImporter::Create(manager, "");
                const bool read = importer->Initialize(library.string().c_str()) && importer->Import(other);
                importer->Destroy();
                Forget(model);
                if (!read) return "import refused";
                AddToModel(model, other);
                return "import the library into the second scene";
            }
            case Kind::eLook: break;
        }
        Look();
        return "look";
    }

    // Drops the nodes that went from the model.
    void Forget(Model& model) {
        std::set<const KDuzNode*> live;
        for (KDuzNode* node : AllNodes()) live.insert(node);
        for (auto it = model.nodes.begin(); it != model.nodes.end();)
            it = live.count(it->first) != 0 ? std::next(it) : model.nodes.erase(it);
    }

    // Writes the scene with the writer, reads the file into a new scene and
    // gives that scene (the caller destroys it); null when either failed.
    KDuzScene* Trip(KDuzScene* from, const Writer& writer, const std::string& tag, std::string& error) {
        const fs::path file = folder / tag / (std::string("scene.") + writer.extension);
        fs::create_directories(file.parent_path());
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool initialized = exporter->Initialize(file.string().c_str());
        if (writer.format >= 0) exporter->SetFileFormat(writer.format);
        const bool exported = initialized && exporter->Export(from);
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        if (!exported) return nullptr;
        KDuzScene* back = KDuzScene::Create(manager, "");
        bool read = false;
        if (file.extension() == ".duz") {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            read = importer->Initialize(file.string().c_str()) && importer->Import(back);
            error = importer->GetLastErrorString();
            importer->Destroy();
        } else {
            read = exporttest::ReadWithRegistry(manager, file, back, &error);
        }
        if (!read) {
            back->Destroy(true);
            return nullptr;
        }
        return back;
    }

    fs::path FileOf(const Writer& writer, const std::string& tag) const {
        return folder / tag / (std::string("scene.") + writer.extension);
    }

    // Writes `from` with the writer and reads it back, expecting what
    // Written gives of `source` (the scene the trips began from) from our
    // reader and, when asked, from the format's peer. Gives the scene read
    // (the caller destroys it), or null after a failure, which prints the
    // history and keeps the files under DUZ_KEEP_DUMPS.
    KDuzScene* CheckedTrip(KDuzScene* from, const Writer& writer, const std::string& tag, KDuzScene* source,
                           const std::string& history, bool peer) {
        const Facts facts = FactsOf(source);
        const std::string expected = Text(WrittenShown(source, writer.kind, facts));
        std::string error;
        KDuzScene* back = Trip(from, writer, tag, error);
        std::string fault;
        if (back == nullptr) {
            fault = std::string(writer.name) + " failed: " + error;
        } else if (const std::string found = Text(ReadShown(back, writer.kind, facts)); found != expected) {
            fault = std::string("through ") + writer.name + ":\nexpected:\n" + expected + "found:\n" + found;
        } else if (const std::string peerFound = peer ? Blurred(PeerShown(FileOf(writer, tag), writer.kind), writer.kind, facts) : "";
                   !peerFound.empty() && peerFound != expected) {
            fault = std::string("through ") + writer.name + ", as its peer reads it:\nexpected:\n" + expected +
                    "found:\n" + peerFound;
        }
        if (fault.empty()) return back;
        ADD_FAILURE() << history << tag << " " << fault;
        if (const char* keep = std::getenv("DUZ_KEEP_DUMPS")) {
            // The scene written, as DUZ 6 ASCII, and the files of the trip.
            const fs::path kept = fs::path(keep) / ("edit-" + tag);
            std::error_code code;
            fs::create_directories(kept, code);
            fs::copy(folder / tag, kept, fs::copy_options::recursive | fs::copy_options::overwrite_existing, code);
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            if (exporter->Initialize((kept / "written.duz").string().c_str())) {
                exporter->SetFileFormat(1);
                exporter->Export(from);
            }
            exporter->Destroy();
        }
        if (back != nullptr) back->Destroy(true);
        return nullptr;
    }

    // The first scene through every writer and its reader, twice, and the
    // first file of each through its peer; false after a failure.
    bool TripEveryWriter(KDuzScene* in, const std::string& name, const std::string& history) {
        // No export changes what the scene it wrote shows.
        const std::string before = Text(ShownByScene(in));
        for (const Writer& writer : kWriters) {
            KDuzScene* from = in;
            for (int trip = 1; trip <= 2; ++trip) {
                const std::string tag =
                    name + "-" + writer.extension + std::to_string(writer.format) + "-" + std::to_string(trip);
                KDuzScene* back = CheckedTrip(from, writer, tag, in, history, trip == 1);
                if (from != in) from->Destroy(true);
                if (back == nullptr) return false;
                from = back;
            }
            from->Destroy(true);
            if (const std::string after = Text(ShownByScene(in)); after != before) {
                ADD_FAILURE() << history << writer.name << " changed the scene it wrote:\nbefore:\n" << before
                              << "after:\n" << after;
                return false;
            }
        }
        return true;
    }

    // Gives a material values no other has: a DUZ 5 read takes materials
    // of equal values for copies of one.
    void Distinct(KDuzSurfaceMaterial* material) {
        material->SetBuiltInDouble(eMaterialShininessExponent, 2.0 + 0.5 * distinct++);
    }

    // Gives each material and texture a name of its own (readers name
    // several "default" or "_empty_"), each material values of its own:
    // the model knows them by name.
    void Unshared(KDuzScene* in) {
        for (bool material : {true, false}) {
            std::set<std::string> taken;
            for (int i = 0, count = material ? in->GetMaterialCount() : in->GetTextureCount(); i < count; ++i) {
                KDuzObject* object = material ? static_cast<KDuzObject*>(in->GetMaterial(i))
                                              : static_cast<KDuzObject*>(in->GetTexture(i));
                if (object == nullptr) continue;
                // Letters only, as the test's own (OBJ numbers names, 3DS
                // and DUZ 5 take names that differ in a number for copies).
                std::string name;
                for (const char* c = object->GetName(); *c != '\0'; ++c)
                    if (std::isalpha(static_cast<unsigned char>(*c))) name += *c;
                if (name.empty()) name = "Q";
                while (!taken.insert(name).second) name += 'z';
                if (name != object->GetName()) object->SetName(name.c_str());
                if (material) Distinct(static_cast<KDuzSurfaceMaterial*>(object));
            }
        }
    }

    // A DUZ 6 file of another scene (its names start with "X"), which a step
    // imports into the second scene.
    void MakeLibrary(std::mt19937& random) {
        KDuzScene* built = KDuzScene::Create(manager, "");
        prefix = "X";
        Build(random, built);
        prefix.clear();
        library = folder / "library.duz";
        std::string error;
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        if (!(exporter->Initialize(library.string().c_str()) && exporter->Export(built))) library.clear();
        exporter->Destroy();
        built->Destroy(true);
        imported = false;
    }

    int made = 0;
    int colours = 0;
    int distinct = 0;
    std::string prefix;
    fs::path library;
    bool imported = false;
    KDuzScene* other = nullptr;
};

TEST_F(EditHistoryModelTest, EveryStepChangesOnlyWhatItTouched) {
    // A seed's history starts from the scene built, or from that scene
    // written and read back with one of the writers (seed by seed in turn).
    for (uint32_t seed : duztest::RandomSeeds({1, 2, 3, 4, 5, 6, 7, 8, 9})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TearDown();
        SetUp();
        std::mt19937 random(seed);
        MakeLibrary(random);
        Build(random, scene);
        std::string history = "built:\n" + Text(ShownByScene(scene));
        if (const size_t start = seed % (std::size(kWriters) + 1); start < std::size(kWriters)) {
            const Writer& writer = kWriters[start];
            KDuzScene* read = CheckedTrip(scene, writer, std::to_string(seed) + "-start", scene, history, false);
            if (read == nullptr) continue;
            scene->Destroy(true);
            scene = read;
            Unshared(scene);
            history += std::string("read from ") + writer.name + ":\n" + Text(ShownByScene(scene));
        }
        Model model;
        AddToModel(model, scene);
        bool failed = false;
        const int steps = 8 + static_cast<int>(random() % 25u);
        for (int step = 0; step < steps && !failed; ++step) {
            history += std::to_string(step) + ": " + Step(random, model) + "\n";
            for (KDuzScene* in : {scene, other}) {
                const std::string expected = Text(ShownByModel(model, in));
                const std::string found = Text(ShownByScene(in));
                if (expected != found) {
                    ADD_FAILURE() << history << "expected:\n" << expected << "found:\n" << found;
                    failed = true;
                    break;
                }
            }
        }
        for (int which = 0; which < 2 && !failed; ++which)
            failed = !TripEveryWriter(SceneOf(which), std::to_string(seed) + "-" + std::to_string(which), history);
    }
}

}  // namespace edithistory
