// One mesh shown by several nodes, each in colours of its own: the mesh's
// material element names the materials of one node (the reference) and
// every other node lists its own in the same places, as a DUZ 6 file and
// our Collada reader keep such a mesh. Each export keeps every node's
// colours on the right faces, as its peer reads them: tinyobjloader for
// OBJ, lib3ds for 3DS, pycollada (and our reader) for Collada, ezdxf for
// DXF; and DUZ 6, which stored them already.
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/formats/dxf/KDuzWriterDxf.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "support/PythonPeer.h"
#include "support/TestData.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace sharedmesh {

struct Colour {
    const char* name;
    double rgb[3];
};
constexpr Colour kColours[] = {
    {"red", {1, 0, 0}}, {"green", {0, 1, 0}}, {"blue", {0, 0, 1}}, {"yellow", {1, 1, 0}}, {"white", {1, 1, 1}},
};

// The name of the colour nearest to rgb; colours travel as floats or bytes.
std::string ColourName(const double rgb[3]) {
    for (const Colour& colour : kColours) {
        double distance = 0.0;
        for (int k = 0; k < 3; ++k) distance += std::fabs(colour.rgb[k] - rgb[k]);
        if (distance < 0.02) return colour.name;
    }
    return "?";
}

std::string ColourName(const KDuzSurfaceMaterial* material) {
    if (material == nullptr) return "none";
    const duzVectorTemplate3<double> diffuse = material->GetBuiltInDouble3(eMaterialDiffuseColor);
    const double rgb[3] = {diffuse[0], diffuse[1], diffuse[2]};
    return ColourName(rgb);
}

// The node's faces' colours in polygon order, as the node shows them.
std::vector<std::string> ShownColours(KDuzScene* scene, KDuzNode* node) {
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr) return {"no mesh"};
    KDuzNodeLayerObjects objects(scene);
    const KDuzNodeLayerObjects::Entries shown = objects.Materials(node, mesh, 0);
    const KDuzLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
    std::vector<std::string> colours;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        const int slot = element->GetMappingMode() == KDuzLayerElement::eByPolygon ? p : 0;
        colours.push_back(ColourName(shown.Material(element->GetIndexArray().GetAt(slot, -1))));
    }
    return colours;
}

// The node's faces' diffuse textures in polygon order, by name.
std::vector<std::string> ShownTextures(KDuzScene* scene, KDuzNode* node) {
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr) return {"no mesh"};
    KDuzNodeLayerObjects objects(scene);
    const KDuzNodeLayerObjects::Entries shown = objects.Textures(node, mesh, 0, 3);
    const KDuzLayerElementTexture* element = mesh->GetLayer(0)->GetTexturesOfType(3);
    std::vector<std::string> textures;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        const KDuzTexture* texture = element != nullptr ? shown.Texture(element->GetIndexArray().GetAt(p, -1)) : nullptr;
        textures.push_back(texture != nullptr ? fs::path(texture->GetFileName()).stem().string() : "none");
    }
    return textures;
}

using Expected = std::map<std::string, std::vector<std::string>>;

class SharedMeshNodeMaterialsTest : public exporttest::ExportFolderTest {
protected:
    KDuzSurfacePhong* Material(const char* name) {
        for (const Colour& colour : kColours) {
            if (std::string(colour.name) != name) continue;
            KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, name);
            material->SetBuiltInDouble3(eMaterialDiffuseColor,
                                        duzVectorTemplate3<double>(colour.rgb[0], colour.rgb[1], colour.rgb[2]));
            return material;
        }
        return nullptr;
    }

    // A square of two triangles, a material each, shown by "north" in red
    // and green and by "south" (at x = 10) in blue and yellow. The mesh
    // names south's materials: south is the reference, the last node
    // showing it in the order files list the nodes.
    void BuildThroughTheApi() {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "square");
        mesh->InitControlPoints(4);
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(corners[i][0], corners[i][1], 0, 1);
        mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
        const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int p = 0; p < 2; ++p) {
            mesh->BeginPolygon(p);
            for (int corner : triangles[p]) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        const char* lists[2][2] = {{"red", "green"}, {"blue", "yellow"}};
        const char* names[2] = {"north", "south"};
        for (int n = 0; n < 2; ++n) {
            KDuzNode* node = KDuzNode::Create(manager, names[n]);
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(duzVectorTemplate3<double>(10.0 * n, 0, 0));
            for (const char* colour : lists[n]) node->ConnectSrcObject(Material(colour));
        }
        KDuzNode* south = scene->GetRootNode()->GetChild(1);
        for (int m = 0; m < 2; ++m)
            mesh->AddMaterial(dynamic_cast<KDuzSurfaceMaterial*>(south->GetSrcObject(KDuzSurfaceMaterial::ClassId(), m)));
    }

    bool Export(const std::string& name) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool ok = exporter->Initialize((folder / name).string().c_str()) && exporter->Export(scene);
        messages = exporter->GetMessageText().Buffer() + std::string(exporter->GetLastErrorString());
        exporter->Destroy();
        return ok;
    }

    KDuzScene* ReadCollada(const fs::path& path) {
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzReaderCollada reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.string().c_str()) ? reader.GetReadOptions(false) : nullptr;
        EXPECT_TRUE(options != nullptr && reader.Read(read, options)) << reader.GetLastErrorString();
        if (options != nullptr) options->Destroy();
        reader.FileClose();
        return read;
    }

    // Each node's faces' colours in the scene, by node name.
    static Expected Shown(KDuzScene* from) {
        Expected shown;
        KDuzNode* root = from->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i)
            shown[root->GetChild(i)->GetName()] = ShownColours(from, root->GetChild(i));
        return shown;
    }

    // What tinyobjloader finds in the OBJ file: each group's faces' colours.
    Expected ObjColours(const std::string& name) {
        tinyobj::ObjReader peer;
        EXPECT_TRUE(peer.ParseFromFile((folder / name).string())) << peer.Error();
        Expected found;
        for (const tinyobj::shape_t& shape : peer.GetShapes()) {
            for (int id : shape.mesh.material_ids) {
                const bool known = id >= 0 && static_cast<size_t>(id) < peer.GetMaterials().size();
                const double rgb[3] = {known ? peer.GetMaterials()[id].diffuse[0] : -1.0,
                                       known ? peer.GetMaterials()[id].diffuse[1] : -1.0,
                                       known ? peer.GetMaterials()[id].diffuse[2] : -1.0};
                found[shape.name].push_back(ColourName(rgb));
            }
        }
        return found;
    }

    // What lib3ds finds in the 3DS file: each mesh's faces' colours.
    Expected ThreeDsColours(const std::string& name) {
        Expected found;
        Lib3dsFile* peer = lib3ds_file_load((folder / name).string().c_str());
        EXPECT_NE(peer, nullptr);
        if (peer == nullptr) return found;
        for (Lib3dsMesh* mesh = peer->meshes; mesh != nullptr; mesh = mesh->next) {
            for (unsigned f = 0; f < mesh->faces; ++f) {
                const Lib3dsMaterial* material = lib3ds_file_material_by_name(peer, mesh->faceL[f].material);
                const double rgb[3] = {material != nullptr ? material->diffuse[0] : -1.0,
                                       material != nullptr ? material->diffuse[1] : -1.0,
                                       material != nullptr ? material->diffuse[2] : -1.0};
                found[mesh->name].push_back(ColourName(rgb));
            }
        }
        lib3ds_file_free(peer);
        return found;
    }

    // Every export keeps each node's colours where the peers look.
    void ExpectEveryExportKeeps(const Expected& expected) {
        ASSERT_TRUE(Export("shared.obj")) << messages;
        EXPECT_EQ(ObjColours("shared.obj"), expected);

        ASSERT_TRUE(Export("shared.3ds")) << messages;
        EXPECT_EQ(ThreeDsColours("shared.3ds"), expected);

        // One geometry, each node's instance binding its own materials to
        // the mesh's symbols; read back, one mesh and the same colours.
        ASSERT_TRUE(Export("shared.dae")) << messages;
        const std::string document = (folder / "shared.dae").string();
        colladatest::ExpectValidDocument(document);
        const std::string peer = colladatest::LoadWithPeer(document);
        EXPECT_EQ(exporttest::ReadText(document).find("<geometry "),
                  exporttest::ReadText(document).rfind("<geometry "));
        for (const auto& [node, colours] : expected) {
            // The peer's colours of the node: its binding of each symbol,
            // the symbols being the mesh's materials, named by colour.
            std::string binds;
            std::vector<std::string> symbols = expected.rbegin()->second;
            std::vector<std::pair<std::string, std::string>> pairs;
            for (size_t f = 0; f < colours.size(); ++f) pairs.emplace_back(symbols[f], colours[f]);
            std::sort(pairs.begin(), pairs.end());
            pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
            for (const auto& [symbol, target] : pairs) binds += " " + symbol + "->" + target;
            EXPECT_NE(peer.find("binds" + binds + "\n"), std::string::npos) << node << binds << "\n" << peer;
        }
        KDuzScene* read = ReadCollada(document);
        EXPECT_EQ(read->GetGeometryCount(), 1);
        EXPECT_EQ(Shown(read), expected);

        ASSERT_TRUE(Export("shared.duz")) << messages;
        KDuzScene* again = KDuzScene::Create(manager, "");
        ASSERT_TRUE(exporttest::ReadWithRegistry(manager, folder / "shared.duz", again));
        EXPECT_EQ(again->GetGeometryCount(), 1);
        EXPECT_EQ(Shown(again), expected);
    }

    // The faces of a DXF export as ezdxf reads them: "north 3" for a face
    // of north (at x 0) in colour 3, "south ..." for one of south (at x 10).
    std::multiset<std::string> DxfFaces(const std::string& name) {
        EXPECT_TRUE(Export(name)) << messages;
        const std::string script = (duztest::RepositoryFolder() / "tests" / "formats" / "dxf" / "dxf_peer.py").string();
        const duztest::PeerRun run = duztest::RunPythonPeer(script, {"dump", (folder / name).string()});
        dxfPeerMissing = run.code == 77;
        EXPECT_TRUE(run.code == 0 || dxfPeerMissing) << run.All();
        std::multiset<std::string> faces;
        std::istringstream lines(run.All());
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, layer, corners;
            int number = 0;
            if (!(words >> kind >> layer >> number >> corners) || kind != "face") continue;
            faces.insert((corners.rfind("10.", 0) == 0 ? "south " : "north ") + std::to_string(number));
        }
        return faces;
    }

    // The DXF faces of each node's colours, in DxfFaces' form.
    std::multiset<std::string> DxfExpected(const Expected& expected) {
        std::multiset<std::string> faces;
        for (const auto& [node, colours] : expected) {
            for (const std::string& name : colours) {
                KDuzSurfacePhong* material = Material(name.c_str());
                faces.insert(node + " " + std::to_string(KDuzWriterDxf::MaterialColour(material)));
                material->Destroy();
            }
        }
        return faces;
    }

    std::string messages;
    bool dxfPeerMissing = false;
};

TEST_F(SharedMeshNodeMaterialsTest, BuiltThroughTheApi) {
    BuildThroughTheApi();
    const Expected expected = {{"north", {"red", "green"}}, {"south", {"blue", "yellow"}}};
    ASSERT_EQ(Shown(scene), expected);
    ExpectEveryExportKeeps(expected);
}

// The same scene read from a DUZ 6 file, which stores each node's own list.
TEST_F(SharedMeshNodeMaterialsTest, ReadFromADuz6File) {
    BuildThroughTheApi();
    ASSERT_TRUE(Export("source.duz")) << messages;
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(exporttest::ReadWithRegistry(manager, folder / "source.duz", read));
    scene->Destroy(true);
    scene = read;
    ASSERT_EQ(scene->GetGeometryCount(), 1);
    const Expected expected = {{"north", {"red", "green"}}, {"south", {"blue", "yellow"}}};
    ASSERT_EQ(Shown(scene), expected);
    ExpectEveryExportKeeps(expected);
}

// A node that lists textures of its own beside its own materials shows its
// own in the mesh's texture places too: each material of an export carries
// its node's texture.
TEST_F(SharedMeshNodeMaterialsTest, NodesOwnTexturesGoWithTheirOwnMaterials) {
    BuildThroughTheApi();
    fs::create_directories(folder / "src");
    KDuzMesh* mesh = dynamic_cast<KDuzMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute());
    mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (int k = 0; k < 4; ++k) mesh->AddTextureUV(KgeUVVector(0.25 * k, 0.5));
    mesh->InitTextureIndices(KDuzLayerElement::eAllSame);
    const char* images[2] = {"moss", "sand"};
    for (int n = 0; n < 2; ++n) {
        const fs::path file = folder / "src" / (std::string(images[n]) + ".bmp");
        std::ofstream(file) << "image " << images[n];
        KDuzTexture* texture = KDuzTexture::Create(manager, images[n]);
        texture->SetFileName(file.string().c_str());
        scene->GetRootNode()->GetChild(n)->ConnectSrcObject(texture);
        // The mesh names the reference's, south's.
        if (n == 1) mesh->AddTexture(texture);
    }
    // Each colour's texture, by the colour's name.
    const std::map<std::string, std::string> expected = {
        {"red", "moss"}, {"green", "moss"}, {"blue", "sand"}, {"yellow", "sand"}};

    ASSERT_TRUE(Export("textured.obj")) << messages;
    tinyobj::ObjReader obj;
    ASSERT_TRUE(obj.ParseFromFile((folder / "textured.obj").string())) << obj.Error();
    std::map<std::string, std::string> found;
    for (const tinyobj::material_t& material : obj.GetMaterials())
        found[ColourName(std::vector<double>(material.diffuse, material.diffuse + 3).data())] =
            fs::path(material.diffuse_texname).stem().string();
    EXPECT_EQ(found, expected);

    ASSERT_TRUE(Export("textured.3ds")) << messages;
    Lib3dsFile* peer = lib3ds_file_load((folder / "textured.3ds").string().c_str());
    ASSERT_NE(peer, nullptr);
    found.clear();
    for (Lib3dsMaterial* material = peer->materials; material != nullptr; material = material->next) {
        const double rgb[3] = {material->diffuse[0], material->diffuse[1], material->diffuse[2]};
        found[ColourName(rgb)] = fs::path(material->texture1_map.name).stem().string();
    }
    lib3ds_file_free(peer);
    EXPECT_EQ(found, expected);

    // Collada: north's own materials carry its own texture in their effects.
    ASSERT_TRUE(Export("textured.dae")) << messages;
    const std::string document = (folder / "textured.dae").string();
    colladatest::ExpectValidDocument(document);
    const std::string read = colladatest::LoadWithPeer(document);
    for (const auto& [colour, image] : expected)
        EXPECT_NE(read.find("material " + colour + " shader phong diffuse Map ./src/" + image + ".bmp"),
                  std::string::npos)
            << colour << "\n" << read;
}

// The same for textures, which a node lists of its own by place too: one
// destroyed leaves its place to the mesh's own there, and the node's other
// keeps its face, in the scene and as OBJ, 3DS and DUZ 6 store it.
TEST_F(SharedMeshNodeMaterialsTest, DestroyedOwnTextureLeavesItsPlace) {
    BuildThroughTheApi();
    fs::create_directories(folder / "src");
    auto* mesh = dynamic_cast<KDuzMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute());
    mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (int k = 0; k < 4; ++k) mesh->AddTextureUV(KgeUVVector(0.25 * k, 0.5));
    mesh->InitTextureIndices(KDuzLayerElement::eByPolygon);
    KDuzLayerElementTexture* element = mesh->GetLayer(0)->GetTexturesOfType(3);
    element->GetIndexArray().Add(0);
    element->GetIndexArray().Add(1);
    const char* images[2][2] = {{"moss", "bark"}, {"sand", "clay"}};
    std::vector<KDuzTexture*> norths;
    for (int n = 0; n < 2; ++n) {
        for (const char* image : images[n]) {
            const fs::path file = folder / "src" / (std::string(image) + ".bmp");
            std::ofstream(file) << "image " << image;
            KDuzTexture* texture = KDuzTexture::Create(manager, image);
            texture->SetFileName(file.string().c_str());
            scene->GetRootNode()->GetChild(n)->ConnectSrcObject(texture);
            // The mesh names the reference's, south's.
            if (n == 1) mesh->AddTexture(texture);
            if (n == 0) norths.push_back(texture);
        }
    }
    norths[0]->Destroy();
    const Expected expected = {{"north", {"sand", "bark"}}, {"south", {"sand", "clay"}}};
    auto shown = [](KDuzScene* from) {
        Expected found;
        for (int i = 0; i < from->GetRootNode()->GetChildCount(); ++i)
            found[from->GetRootNode()->GetChild(i)->GetName()] = ShownTextures(from, from->GetRootNode()->GetChild(i));
        return found;
    };
    EXPECT_EQ(shown(scene), expected);

    // OBJ and 3DS: each face's material carries its texture, as the peers read it.
    ASSERT_TRUE(Export("textured.obj")) << messages;
    tinyobj::ObjReader obj;
    ASSERT_TRUE(obj.ParseFromFile((folder / "textured.obj").string())) << obj.Error();
    Expected found;
    for (const tinyobj::shape_t& shape : obj.GetShapes())
        for (int id : shape.mesh.material_ids)
            found[shape.name].push_back(fs::path(obj.GetMaterials()[static_cast<size_t>(id)].diffuse_texname).stem().string());
    EXPECT_EQ(found, expected);

    ASSERT_TRUE(Export("textured.3ds")) << messages;
    Lib3dsFile* peer = lib3ds_file_load((folder / "textured.3ds").string().c_str());
    ASSERT_NE(peer, nullptr);
    found.clear();
    for (Lib3dsMesh* at = peer->meshes; at != nullptr; at = at->next) {
        for (unsigned f = 0; f < at->faces; ++f) {
            const Lib3dsMaterial* material = lib3ds_file_material_by_name(peer, at->faceL[f].material);
            found[at->name].push_back(material != nullptr ? fs::path(material->texture1_map.name).stem().string() : "none");
        }
    }
    lib3ds_file_free(peer);
    EXPECT_EQ(found, expected);

    // DUZ 6, read back.
    ASSERT_TRUE(Export("textured.duz")) << messages;
    KDuzScene* again = KDuzScene::Create(manager, "");
    ASSERT_TRUE(exporttest::ReadWithRegistry(manager, folder / "textured.duz", again));
    EXPECT_EQ(shown(again), expected);
    EXPECT_EQ(shown(scene), expected);
}

// A Collada document of one model in three colour pairs, as peers write it.
TEST_F(SharedMeshNodeMaterialsTest, ReadFromACollada) {
    auto effect = [](const char* id, const char* rgb) {
        return std::string("<effect id=\"") + id + "-fx\"><profile_COMMON><technique sid=\"t\"><phong><diffuse><color>" +
               rgb + " 1</color></diffuse></phong></technique></profile_COMMON></effect>";
    };
    auto material = [](const char* id) {
        return std::string("<material id=\"") + id + "\"><instance_effect url=\"#" + id + "-fx\"/></material>";
    };
    auto node = [](const char* id, double x, const char* first, const char* second) {
        std::ostringstream text;
        text << "<node id=\"" << id << "\" name=\"" << id << "\"><translate>" << x
             << " 0 0</translate><instance_geometry url=\"#g\"><bind_material><technique_common>"
             << "<instance_material symbol=\"s1\" target=\"#" << first << "\"/>"
             << "<instance_material symbol=\"s2\" target=\"#" << second << "\"/>"
             << "</technique_common></bind_material></instance_geometry></node>";
        return text.str();
    };
    auto triangles = [](const char* symbol, const char* corners) {
        return std::string("<triangles count=\"1\" material=\"") + symbol +
               "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + corners + "</p></triangles>";
    };
    const std::string document =
        std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
                    "<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset><library_effects>") +
        effect("red", "1 0 0") + effect("green", "0 1 0") + effect("blue", "0 0 1") + effect("yellow", "1 1 0") +
        effect("white", "1 1 1") + "</library_effects><library_materials>" + material("red") + material("green") +
        material("blue") + material("yellow") + material("white") +
        "</library_materials><library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" "
        "count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"4\" "
        "stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
        "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
        "source=\"#p\"/></vertices>" +
        triangles("s1", "0 1 2") + triangles("s2", "0 2 3") +
        "</mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"vs\">" +
        node("a", 0, "red", "green") + node("b", 10, "white", "red") + node("c", 20, "blue", "yellow") +
        "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>\n";
    const fs::path path = folder / "colours.dae";
    std::ofstream(path) << document;
    KDuzScene* read = ReadCollada(path);
    ASSERT_EQ(read->GetGeometryCount(), 1);
    scene->Destroy(true);
    scene = read;
    const Expected expected = {{"a", {"red", "green"}}, {"b", {"white", "red"}}, {"c", {"blue", "yellow"}}};
    ASSERT_EQ(Shown(scene), expected);
    ExpectEveryExportKeeps(expected);
}

// DXF holds a colour number per face: the nodes of a shared mesh reference
// a block of their own colours, each face in its node's colour as ezdxf
// explodes the references.
TEST_F(SharedMeshNodeMaterialsTest, DxfFacesTakeTheirNodesColours) {
    BuildThroughTheApi();
    const std::multiset<std::string> faces = DxfFaces("shared.dxf");
    if (dxfPeerMissing) GTEST_SKIP() << "python3-ezdxf is not installed";
    EXPECT_EQ(faces, DxfExpected({{"north", {"red", "green"}}, {"south", {"blue", "yellow"}}}));
}

// One of a node's own materials destroyed leaves its place: the node's
// others keep their indices, and the mesh's own (the reference's) shows in
// the emptied one, as it does past the end of the node's list; never the
// reference's material of another index. Every export keeps that.
TEST_F(SharedMeshNodeMaterialsTest, DestroyedOwnMaterialLeavesItsPlace) {
    struct Case {
        const char* name;
        std::vector<const char*> destroyed;   // of north's, by colour
        std::vector<std::string> north;       // what north shows after
    };
    const Case cases[] = {
        {"first", {"red"}, {"blue", "green"}},
        {"last", {"green"}, {"red", "yellow"}},
        {"both", {"red", "green"}, {"blue", "yellow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        BuildThroughTheApi();
        KDuzNode* north = scene->GetRootNode()->GetChild(0);
        for (const char* colour : c.destroyed) {
            for (int i = 0; i < north->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()); ++i) {
                auto* material = dynamic_cast<KDuzSurfaceMaterial*>(north->GetSrcObject(KDuzSurfaceMaterial::ClassId(), i));
                if (ColourName(material) == colour) material->Destroy();
            }
        }
        const Expected expected = {{"north", c.north}, {"south", {"blue", "yellow"}}};
        EXPECT_EQ(Shown(scene), expected);
        ExpectEveryExportKeeps(expected);
        const std::multiset<std::string> dxf = DxfFaces("shared.dxf");
        if (!dxfPeerMissing) {
            EXPECT_EQ(dxf, DxfExpected(expected));
        }
        // The caller's scene is as it was after the writes.
        EXPECT_EQ(Shown(scene), expected);
    }
}

}  // namespace sharedmesh
