// What a user removed stays removed once the scene is saved and read back,
// through every writer and its reader: an emptied texture channel, a
// removed material element or a face's material index set to none, a
// destroyed material or texture, a destroyed node, camera or light. Where a
// format cannot say "none" it comes back in the one way docs/formats.md
// gives (OBJ's "default", DXF's mesh colour, 3DS's and Collada's materials
// made for textures).
//
// The scene: "Tri", three triangles (Red, Red, Blue; its node lists both),
// Red with the texture "Logo" on its "DiffuseColor" and on its faces'
// diffuse channel; "Plain", a triangle of no material at all; a camera
// "Cam" looking at "Aim"; a point light "Lamp". Each case makes one edit; each scene read back is
// compared as a text view of its nodes, their faces and the cameras and
// lights it holds, and each file as its peer reads it (tinyobjloader,
// ezdxf, lib3ds, pycollada).
#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/KDuzMaterialTextures.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "support/PolygonEntry.h"
#include "support/PythonPeer.h"
#include "support/TestData.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace userdeletes {

// The kinds of format, as the cases' expectations list them.
enum Kind { kDuz6, kDuz5, kObj, kDxf, k3ds, kCollada, kKinds };

struct Writer {
    const char* name;
    int format;   // the registry's writer; -1 by the extension
    const char* extension;
    Kind kind;
};
constexpr Writer kWriters[] = {
    {"DUZ 6 binary", 0, "duz", kDuz6}, {"DUZ 6 ASCII", 1, "duz", kDuz6}, {"DUZ 5 binary", 3, "duz", kDuz5},
    {"DUZ 5 ASCII", 4, "duz", kDuz5},  {"OBJ", -1, "obj", kObj},         {"DXF", -1, "dxf", kDxf},
    {"3DS", -1, "3ds", k3ds},          {"Collada", -1, "dae", kCollada},
};

// A colour as DXF and 3DS files give it back, by name.
std::string ColourName(double r, double g, double b) {
    static constexpr struct {
        const char* name;
        double rgb[3];
    } kNames[] = {{"red", {1, 0, 0}}, {"blue", {0, 0, 1}}, {"grey", {0.588, 0.588, 0.588}}};
    for (const auto& named : kNames)
        if (std::fabs(r - named.rgb[0]) + std::fabs(g - named.rgb[1]) + std::fabs(b - named.rgb[2]) < 0.05)
            return named.name;
    return "other";
}

std::string ColourName(const KDuzSurfaceMaterial& material) {
    const auto rgb = material.GetBuiltInDouble3(eMaterialDiffuseColor);
    const double factor = material.GetBuiltInDouble(eMaterialDiffuseFactor);
    return ColourName(rgb[0] * factor, rgb[1] * factor, rgb[2] * factor);
}

// What a face shows: its material's name (its colour's from DXF, "-" for
// none) and its diffuse texture, if any.
std::string FaceView(const KDuzMesh& mesh, int p, bool byColour) {
    const KDuzLayer* layer = mesh.GetLayer(0);
    std::string view = "-";
    if (const KDuzLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr) {
        const int m = duztest::PolygonEntry(mesh, materials, p);
        if (const KDuzSurfaceMaterial* material = m >= 0 ? materials->GetDirectArray()[m] : nullptr)
            view = byColour ? ColourName(*material) : material->GetName();
    }
    if (const KDuzLayerElementTexture* textures = layer != nullptr ? layer->GetTexturesOfType(3) : nullptr) {
        const int t = duztest::PolygonEntry(mesh, textures, p);
        const KDuzTexture* texture = t >= 0 ? textures->GetDirectArray()[t] : nullptr;
        if (texture != nullptr && texture->GetFileName()[0] != '\0')
            view += "+" + fs::path(texture->GetFileName()).stem().string();
    }
    return view;
}

// The scene as the cases compare it: a line per node ("Tri: Red+Logo -
// Blue", its faces from left to right; "Cam: camera at Aim"), sorted, the
// nodes a reader makes for the file itself left out; then the cameras and
// lights the scene holds, on a node or not, and its materials with the
// textures of their properties.
std::string View(KDuzScene& scene, bool byColour, bool faces = true) {
    std::vector<std::string> nodes;
    std::vector<KDuzNode*> pending{scene.GetRootNode()};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        const std::string name = node->GetName();
        if (node == scene.GetRootNode() || name == "Duz_Root" || name == "scene_root") continue;
        std::string line = name + ":";
        auto* attribute = dynamic_cast<KDuzNodeAttribute*>(node->GetNodeAttribute());
        const int type = attribute != nullptr ? attribute->GetAttributeType() : -1;
        if (type == KDuzNodeAttribute::eCamera) line += " camera";
        if (type == KDuzNodeAttribute::eLight) line += " light";
        if (type == KDuzNodeAttribute::eNull || type == KDuzNodeAttribute::eMarker || type == -1) line += " null";
        if (node->GetLookAtTarget() != nullptr) line += std::string(" at ") + node->GetLookAtTarget()->GetName();
        if (type == KDuzNodeAttribute::eMesh && !faces) line += " mesh";
        if (const auto* mesh = dynamic_cast<const KDuzMesh*>(attribute); mesh != nullptr && faces) {
            std::vector<std::pair<double, std::string>> shown;
            for (int p = 0; p < mesh->GetPolygonCount(); ++p)
                shown.emplace_back(mesh->GetControlPoints()[mesh->GetPolygonVertex(p, 0)][0], FaceView(*mesh, p, byColour));
            std::sort(shown.begin(), shown.end());
            for (const auto& face : shown) line += " " + face.second;
        }
        nodes.push_back(line);
    }
    std::sort(nodes.begin(), nodes.end());
    std::string view;
    for (const std::string& line : nodes) view += line + "\n";
    int cameras = 0, lights = 0;
    KDuzSdkManager* manager = scene.GetSdkManager();
    for (int i = 0; i < manager->GetObjectCount(); ++i) {
        KDuzObject* object = manager->GetObject(KClassId(), i);
        if (object == nullptr || object->GetScene() != &scene) continue;
        cameras += dynamic_cast<KDuzCamera*>(object) != nullptr;
        lights += dynamic_cast<KDuzLight*>(object) != nullptr;
    }
    view += "cameras " + std::to_string(cameras) + ", lights " + std::to_string(lights) + "\nmaterials";
    std::set<std::string> materials;
    for (int i = 0; i < scene.GetMaterialCount(); ++i) {
        const auto* material = dynamic_cast<const KDuzSurfaceMaterial*>(scene.GetMaterial(i));
        if (material == nullptr) continue;
        std::string entry = byColour ? ColourName(*material) : material->GetName();
        for (const KDuzMaterialTexture& texture : KDuzMaterialTexturesOf(material))
            if (texture.texture != nullptr && texture.texture->GetFileName()[0] != '\0')
                entry += "+" + fs::path(texture.texture->GetFileName()).stem().string();
        materials.insert(entry);
    }
    for (const std::string& material : materials) view += " " + material;
    return view + "\n";
}

// Faces by where they start (x), as a line "a b c".
std::string LeftToRight(std::vector<std::pair<double, std::string>> faces) {
    std::sort(faces.begin(), faces.end());
    std::string text;
    for (const auto& face : faces) text += (text.empty() ? "" : " ") + face.second;
    return text;
}

// The faces of the OBJ file's group "Tri" as tinyobjloader reads them:
// their materials' names (unnumbered) with their diffuse maps.
std::string TinyobjFaces(const fs::path& file) {
    tinyobj::ObjReader peer;
    if (!peer.ParseFromFile(file.string())) return "tinyobjloader failed: " + peer.Error();
    const auto& materials = peer.GetMaterials();
    std::vector<std::pair<double, std::string>> faces;
    for (const tinyobj::shape_t& shape : peer.GetShapes()) {
        if (shape.name.find("Tri") == std::string::npos) continue;
        size_t corner = 0;
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
            const int id = shape.mesh.material_ids[f];
            std::string name = "-";
            if (id >= 0 && static_cast<size_t>(id) < materials.size()) {
                name = materials[static_cast<size_t>(id)].name;
                while (name.size() > 1 && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
                if (!materials[static_cast<size_t>(id)].diffuse_texname.empty())
                    name += "+" + fs::path(materials[static_cast<size_t>(id)].diffuse_texname).stem().string();
            }
            const int vertex = shape.mesh.indices[corner].vertex_index;
            faces.emplace_back(peer.GetAttrib().vertices[3 * static_cast<size_t>(vertex)], name);
            corner += shape.mesh.num_face_vertices[f];
        }
    }
    return LeftToRight(faces);
}

// The faces of the DXF file's layer "Tri" as ezdxf reads them: the colours
// it resolves for them ("-" for none).
std::string EzdxfFaces(const fs::path& file) {
    const std::string script = (duztest::RepositoryFolder() / "tests" / "formats" / "dxf" / "dxf_peer.py").string();
    const duztest::PeerRun run = duztest::RunPythonPeer(script, {"dump", file.string()});
    if (run.code != 0) return "ezdxf failed: " + run.All();
    std::vector<std::pair<double, std::string>> faces;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, layer, corners;
        int colour = 0;
        if (!(words >> kind >> layer >> colour >> corners) || kind != "face" || layer != "Tri") continue;
        faces.emplace_back(std::stod(corners), colour == 1 ? "red" : colour == 5 ? "blue" : colour == 0 ? "-" : "other");
    }
    return LeftToRight(faces);
}

// The faces of the 3DS file's mesh "Tri" as lib3ds reads them: their
// materials by colour, with their first maps.
std::string Lib3dsFaces(const fs::path& file) {
    Lib3dsFile* peer = lib3ds_file_load(file.string().c_str());
    if (peer == nullptr) return "lib3ds failed";
    std::vector<std::pair<double, std::string>> faces;
    for (const Lib3dsMesh* mesh = peer->meshes; mesh != nullptr; mesh = mesh->next) {
        if (std::string(mesh->name) != "Tri") continue;
        for (unsigned f = 0; f < mesh->faces; ++f) {
            std::string name = "-";
            if (const Lib3dsMaterial* material = lib3ds_file_material_by_name(peer, mesh->faceL[f].material)) {
                name = ColourName(material->diffuse[0], material->diffuse[1], material->diffuse[2]);
                if (material->texture1_map.name[0] != '\0') name += "+" + fs::path(material->texture1_map.name).stem().string();
            }
            faces.emplace_back(mesh->pointL[mesh->faceL[f].points[0]].pos[0], name);
        }
    }
    lib3ds_file_free(peer);
    return LeftToRight(faces);
}

// The faces of the Collada document's geometry "Tri-lib" as pycollada
// reads them: the materials the node binds to each primitive's symbol
// (by id, "_" for the "-" our reader gives back as "_"), with their diffuse
// maps. Each face's corners are its own three points.
std::string PyColladaFaces(const fs::path& file) {
    const std::string peer = colladatest::LoadWithPeer(file.string());
    std::map<std::string, std::string> maps, binds;
    std::vector<std::pair<std::string, std::string>> primitives;   // symbol, vertex indices
    std::istringstream lines(peer);
    bool tri = false;
    std::string symbol;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (line.rfind("geometry ", 0) == 0) tri = second == "Tri-lib";
        if (tri && first.rfind("Polygons", 0) + first.rfind("Triangle", 0) != 2 * std::string::npos &&
            second.rfind("material=", 0) == 0)
            symbol = second.substr(9);
        if (tri && first == "vertex_index") primitives.emplace_back(symbol, line.substr(line.find("vertex_index") + 13));
        if (first == "material") {
            const size_t map = line.find(" Map ");
            maps[second] = map == std::string::npos
                               ? ""
                               : "+" + fs::path(line.substr(map + 5, line.find(' ', map + 5) - map - 5)).stem().string();
        }
        if (first == "geometry" && second == "Tri-lib") {
            std::string word;
            words >> word;   // binds
            while (words >> word) binds[word.substr(0, word.find("->"))] = word.substr(word.find("->") + 2);
        }
    }
    std::vector<std::pair<double, std::string>> faces;
    for (const auto& [bound, indices] : primitives) {
        std::istringstream corners(indices);
        const auto found = binds.find(bound);
        std::string name = found != binds.end() ? found->second + maps[found->second] : "-";
        if (found != binds.end()) std::replace(name.begin(), name.begin() + static_cast<long>(found->second.size()), '-', '_');
        for (int a, b, c; corners >> a >> b >> c;) faces.emplace_back(a / 3, name);
    }
    return LeftToRight(faces);
}

// The cameras and lights a peer finds: lib3ds's lists of a 3DS file, the
// instances pycollada finds on a Collada document's nodes ("" for other
// formats).
std::string PeerCamerasAndLights(const fs::path& file, Kind kind) {
    int cameras = 0, lights = 0;
    if (kind == k3ds) {
        Lib3dsFile* peer = lib3ds_file_load(file.string().c_str());
        if (peer == nullptr) return "lib3ds failed";
        for (const Lib3dsCamera* camera = peer->cameras; camera != nullptr; camera = camera->next) ++cameras;
        for (const Lib3dsLight* light = peer->lights; light != nullptr; light = light->next) ++lights;
        lib3ds_file_free(peer);
    } else if (kind == kCollada) {
        std::istringstream lines(colladatest::LoadWithPeer(file.string()));
        for (std::string line; std::getline(lines, line);) {
            cameras += line.rfind("bound camera ", 0) == 0;
            lights += line.rfind("bound light ", 0) == 0;
        }
    } else {
        return "";
    }
    return "cameras " + std::to_string(cameras) + ", lights " + std::to_string(lights);
}

class UserDeletesTripTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        fs::create_directories(folder / "src");
        const fs::path image = folder / "src" / "Logo.bmp";
        std::ofstream(image, std::ios::binary) << "BM";

        tri = KDuzMesh::Create(manager, "");
        tri->InitControlPoints(9);
        for (int i = 0; i < 9; ++i) tri->GetControlPoints()[i] = KgeTVector(2 * (i / 3) + i % 3 % 2, i % 3 / 2, 0, 1);
        tri->InitMaterialIndices(KDuzLayerElement::eByPolygon);
        tri->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
        for (int i = 0; i < 9; ++i) tri->AddTextureUV(KgeUVVector(i % 3 % 2, i % 3 / 2));
        red = KDuzSurfacePhong::Create(manager, "Red");
        red->SetBuiltInDouble3(eMaterialDiffuseColor, duzVectorTemplate3<double>(1, 0, 0));
        blue = KDuzSurfacePhong::Create(manager, "Blue");
        blue->SetBuiltInDouble3(eMaterialDiffuseColor, duzVectorTemplate3<double>(0, 0, 1));
        logo = KDuzTexture::Create(manager, "Logo");
        logo->SetFileName(image.string().c_str());
        red->FindProperty("DiffuseColor").ConnectSrcObject(logo);
        tri->AddMaterial(red);
        tri->AddMaterial(blue);
        KDuzLayerElementTexture* textures =
            tri->GetLayer(0)->SetTexturesOfType(3, KDuzCreateLayerElementTexture(manager, ""));
        textures->SetMappingMode(KDuzLayerElement::eByPolygon);
        textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        textures->GetDirectArray().Add(logo);
        const int faceMaterials[3] = {0, 0, 1};
        for (int p = 0; p < 3; ++p) {
            tri->BeginPolygon(faceMaterials[p], -1, -1, false);
            for (int k = 0; k < 3; ++k) tri->AddPolygon(3 * p + k);
            tri->EndPolygon();
            textures->GetIndexArray().Add(faceMaterials[p] == 0 ? 0 : -1);
        }
        // The node lists its materials too, as a node read from a file does.
        KDuzNode* node = Add("Tri", tri);
        node->ConnectSrcObject(red);
        node->ConnectSrcObject(blue);

        KDuzMesh* plain = exporttest::MakeTriangle(manager);
        for (int i = 0; i < 3; ++i) plain->GetControlPoints()[i][2] = 5;
        Add("Plain", plain);

        aim = Add("Aim", KDuzNull::Create(manager, ""));
        aim->SetLclTranslation(duzVectorTemplate3<double>(0, 0, -10));
        camera = KDuzCamera::Create(manager, "");
        cam = Add("Cam", camera);
        cam->SetLclTranslation(duzVectorTemplate3<double>(0, 2, 10));
        cam->SetLookAtTarget(aim);
        light = KDuzLight::Create(manager, "");
        light->SetLightType(KDuzLight::ePoint);
        lamp = Add("Lamp", light);
        lamp->SetLclTranslation(duzVectorTemplate3<double>(3, 3, 3));
    }

    KDuzNode* Add(const char* name, KDuzNodeAttribute* attribute) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(attribute);
        return node;
    }

    // The user's edits.
    enum class Edit {
        eNothing,
        eTextureDisconnected,   // from the faces and from Red's "DiffuseColor"
        eTextureDestroyed,
        eMaterialElementRemoved,
        eFaceIndexNone,         // the middle face's
        eFirstMaterialDestroyed,
        eLastMaterialDestroyed,
        eAllFacesFirstMaterial, // mapped all same, index 0, Blue still listed
        eMeshNodeDestroyed,
        eCameraNodeDestroyed,
        eCameraDestroyed,
        eTargetDestroyed,
        eLightNodeDestroyed,
        eLightDestroyed,
    };

    void Make(Edit edit) {
        switch (edit) {
            case Edit::eNothing: break;
            case Edit::eTextureDisconnected:
                red->FindProperty("DiffuseColor").DisconnectSrcObject(logo);
                tri->GetLayer(0)->SetTexturesOfType(3, nullptr);
                break;
            case Edit::eTextureDestroyed: logo->Destroy(); break;
            case Edit::eMaterialElementRemoved: tri->GetLayer(0)->SetMaterials(nullptr); break;
            case Edit::eFaceIndexNone: tri->GetLayer(0)->GetMaterials()->GetIndexArray().SetAt(1, -1); break;
            case Edit::eFirstMaterialDestroyed: red->Destroy(); break;
            case Edit::eLastMaterialDestroyed: blue->Destroy(); break;
            case Edit::eAllFacesFirstMaterial:
                for (KDuzLayerElement* element : {static_cast<KDuzLayerElement*>(tri->GetLayer(0)->GetMaterials()),
                                                  static_cast<KDuzLayerElement*>(tri->GetLayer(0)->GetTexturesOfType(3))}) {
                    element->SetMappingMode(KDuzLayerElement::eAllSame);
                    element->GetIndexArray().Clear();
                    element->GetIndexArray().Add(0);
                }
                break;
            case Edit::eMeshNodeDestroyed: scene->FindNode("Tri")->Destroy(); break;
            case Edit::eCameraNodeDestroyed: cam->Destroy(); break;
            case Edit::eCameraDestroyed: camera->Destroy(); break;
            case Edit::eTargetDestroyed: aim->Destroy(); break;
            case Edit::eLightNodeDestroyed: lamp->Destroy(); break;
            case Edit::eLightDestroyed: light->Destroy(); break;
        }
    }

    fs::path File(const Writer& writer, const std::string& tag) const {
        return folder / tag / writer.name / (std::string("scene.") + writer.extension);
    }

    // Writes the scene, reads the file back and gives its view.
    std::string Trip(const Writer& writer, const std::string& tag, bool faces) {
        const fs::path file = File(writer, tag);
        fs::create_directories(file.parent_path());
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool initialized = exporter->Initialize(file.string().c_str());
        if (writer.format >= 0) exporter->SetFileFormat(writer.format);
        const bool exported = initialized && exporter->Export(scene);
        const std::string error = exporter->GetLastErrorString();
        exporter->Destroy();
        if (!exported) return "export failed: " + error;
        KDuzScene* back = KDuzScene::Create(manager, "");
        bool read = false;
        if (file.extension() == ".duz") {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            read = importer->Initialize(file.string().c_str()) && importer->Import(back);
            importer->Destroy();
        } else {
            read = exporttest::ReadWithRegistry(manager, file, back);
        }
        const std::string view = read ? View(*back, writer.kind == kDxf || writer.kind == k3ds, faces) : "read failed";
        back->Destroy(true);
        return view;
    }

    KDuzMesh* tri = nullptr;
    KDuzSurfacePhong* red = nullptr;
    KDuzSurfacePhong* blue = nullptr;
    KDuzTexture* logo = nullptr;
    KDuzNode* aim = nullptr;
    KDuzNode* cam = nullptr;
    KDuzCamera* camera = nullptr;
    KDuzNode* lamp = nullptr;
    KDuzLight* light = nullptr;
};

// A line of a view, found by its start; "" where there is none. OBJ
// numbers a material written again with other textures ("default1"): the
// numbers are left out.
std::string LineOf(const std::string& view, const std::string& start, bool unnumbered) {
    std::istringstream lines(view);
    std::string line;
    while (std::getline(lines, line) && line.compare(0, start.size(), start) != 0) {
    }
    if (line.compare(0, start.size(), start) != 0) return "";
    if (!unnumbered) return line;
    std::string words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        const size_t plus = word.find('+');
        std::string name = word.substr(0, plus);
        while (name.size() > 1 && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
        words += (words.empty() ? "" : " ") + name + (plus != std::string::npos ? word.substr(plus) : "");
    }
    return words;
}

// The faces of "Tri", left to right, and of "Plain": what the user left,
// in the one way each format says it. DUZ keeps it all; OBJ writes a face
// without a material with "default"; DXF keeps a colour, a face without
// one taking its mesh's (that of the last material left, or of the one
// all its faces show), as ezdxf sees it too; 3DS (read by colour) writes
// no texture on a face without a material; a 3DS or Collada mesh whose
// textures have no material gets materials made for them.
TEST_F(UserDeletesTripTest, FacesKeepWhatTheUserRemoved) {
    struct Case {
        const char* name;
        Edit edit;
        const char* tri[kKinds];   // DUZ 6, DUZ 5, OBJ, DXF, 3DS, Collada
    };
    const Case cases[] = {
        {"nothing removed", Edit::eNothing,
         {"Red+Logo Red+Logo Blue", "Red+Logo Red+Logo Blue", "Red+Logo Red+Logo Blue", "red red blue",
          "red+Logo red+Logo blue", "Red+Logo Red+Logo Blue"}},
        {"texture disconnected", Edit::eTextureDisconnected,
         {"Red Red Blue", "Red Red Blue", "Red Red Blue", "red red blue", "red red blue", "Red Red Blue"}},
        {"texture destroyed", Edit::eTextureDestroyed,
         {"Red Red Blue", "Red Red Blue", "Red Red Blue", "red red blue", "red red blue", "Red Red Blue"}},
        {"material element removed", Edit::eMaterialElementRemoved,
         {"-+Logo -+Logo -", "-+Logo -+Logo -", "default+Logo default+Logo default", "- - -",
          "grey+Logo grey+Logo grey", "Logo_diffuse_Material+Logo Logo_diffuse_Material+Logo -"}},
        {"a face's material index none", Edit::eFaceIndexNone,
         {"Red+Logo -+Logo Blue", "Red+Logo -+Logo Blue", "Red+Logo default+Logo Blue", "red blue blue",
          "red+Logo - blue", "Red+Logo - Blue"}},
        {"first material destroyed", Edit::eFirstMaterialDestroyed,
         {"-+Logo -+Logo Blue", "-+Logo -+Logo Blue", "default+Logo default+Logo Blue", "blue blue blue",
          "- - blue", "- - Blue"}},
        {"last material destroyed", Edit::eLastMaterialDestroyed,
         {"Red+Logo Red+Logo -", "Red+Logo Red+Logo -", "Red+Logo Red+Logo default", "red red red",
          "red+Logo red+Logo -", "Red+Logo Red+Logo -"}},
        {"every face the first of two materials", Edit::eAllFacesFirstMaterial,
         {"Red+Logo Red+Logo Red+Logo", "Red+Logo Red+Logo Red+Logo", "Red+Logo Red+Logo Red+Logo", "red red red",
          "red+Logo red+Logo red+Logo", "Red+Logo Red+Logo Red+Logo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Make(c.edit);
        const std::string user = View(*scene, false);
        EXPECT_EQ(LineOf(user, "Tri:", false), std::string("Tri: ") + c.tri[kDuz6]);
        EXPECT_EQ(LineOf(user, "Plain:", false), "Plain: -");
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(writer.name);
            const std::string view = Trip(writer, c.name, true);
            EXPECT_EQ(LineOf(view, "Tri:", writer.kind == kObj), std::string("Tri: ") + c.tri[writer.kind]) << view;
            EXPECT_EQ(LineOf(view, "Plain:", writer.kind == kObj), writer.kind == kObj ? "Plain: default" : "Plain: -")
                << view;
            // The peers read the faces as our readers do.
            const fs::path file = File(writer, c.name);
            std::string peer = c.tri[writer.kind];
            switch (writer.kind) {
                case kObj: peer = TinyobjFaces(file); break;
                case kDxf: peer = EzdxfFaces(file); break;
                case k3ds: peer = Lib3dsFaces(file); break;
                case kCollada: peer = PyColladaFaces(file); break;
                default: break;
            }
            EXPECT_EQ(peer, c.tri[writer.kind]) << "as the peer reads the file";
        }
    }
}

// A destroyed node, camera or light leaves nothing of it: no node, no
// camera or light on no node, no target. A node whose attribute went stays
// a null where the format keeps nulls (3DS: a dummy, "$$$DUMMY.<name>"); a
// 3DS camera always looks at a target, made where the file has none.
TEST_F(UserDeletesTripTest, DestroyedNodesCamerasAndLightsStayGone) {
    struct Case {
        const char* name;
        Edit edit;
        // The nodes and counts: DUZ 6 and 5, 3DS, Collada (OBJ and DXF keep
        // the meshes alone).
        const char* duz;
        const char* threeDs;
        const char* collada;
    };
    const char* const meshes = "Plain: mesh|Tri: mesh|";
    const Case cases[] = {
        {"mesh node destroyed", Edit::eMeshNodeDestroyed, "Aim: null|Cam: camera at Aim|Lamp: light|Plain: mesh|cameras 1, lights 1",
         "Cam.Target: null|Cam: camera at Cam.Target|Lamp: light|Plain: mesh|cameras 1, lights 1",
         "Aim: null|Cam: camera|Lamp: light|Plain: mesh|cameras 1, lights 1"},
        {"camera node destroyed", Edit::eCameraNodeDestroyed, "Aim: null|Lamp: light|%scameras 0, lights 1",
         "$$$DUMMY.Aim: null|Lamp: light|%scameras 0, lights 1", "Aim: null|Lamp: light|%scameras 0, lights 1"},
        {"camera destroyed", Edit::eCameraDestroyed, "Aim: null|Cam: null at Aim|Lamp: light|%scameras 0, lights 1",
         "$$$DUMMY.Aim: null|$$$DUMMY.Cam: null|Lamp: light|%scameras 0, lights 1",
         "Aim: null|Cam: null|Lamp: light|%scameras 0, lights 1"},
        {"camera target destroyed", Edit::eTargetDestroyed, "Cam: camera|Lamp: light|%scameras 1, lights 1",
         "Cam.Target: null|Cam: camera at Cam.Target|Lamp: light|%scameras 1, lights 1",
         "Cam: camera|Lamp: light|%scameras 1, lights 1"},
        {"light node destroyed", Edit::eLightNodeDestroyed, "Aim: null|Cam: camera at Aim|%scameras 1, lights 0",
         "Cam.Target: null|Cam: camera at Cam.Target|%scameras 1, lights 0", "Aim: null|Cam: camera|%scameras 1, lights 0"},
        {"light destroyed", Edit::eLightDestroyed, "Aim: null|Cam: camera at Aim|Lamp: null|%scameras 1, lights 0",
         "$$$DUMMY.Lamp: null|Cam.Target: null|Cam: camera at Cam.Target|%scameras 1, lights 0",
         "Aim: null|Cam: camera|Lamp: null|%scameras 1, lights 0"},
    };
    // The view's lines up to its materials, "|" between them.
    auto nodes = [](const std::string& view) {
        std::string text = view.substr(0, view.find("\nmaterials"));
        std::replace(text.begin(), text.end(), '\n', '|');
        return text;
    };
    auto filled = [meshes](const char* expected) {
        std::string text = expected;
        if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, meshes);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Make(c.edit);
        EXPECT_EQ(nodes(View(*scene, false, false)), filled(c.duz));
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(writer.name);
            const std::string view = Trip(writer, c.name, false);
            std::string expected = c.edit == Edit::eMeshNodeDestroyed ? "Plain: mesh|cameras 0, lights 0"
                                                                       : std::string(meshes) + "cameras 0, lights 0";
            if (writer.kind == kDuz6 || writer.kind == kDuz5) expected = filled(c.duz);
            if (writer.kind == k3ds) expected = filled(c.threeDs);
            if (writer.kind == kCollada) expected = filled(c.collada);
            EXPECT_EQ(nodes(view), expected) << view;
            if (const std::string peer = PeerCamerasAndLights(File(writer, c.name), writer.kind); !peer.empty()) {
                EXPECT_EQ(peer, expected.substr(expected.rfind('|') + 1)) << "as the peer reads the file";
            }
        }
    }
}

}  // namespace userdeletes
