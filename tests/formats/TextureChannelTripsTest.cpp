// What a user keeps of a mesh's textures, and where: each texture channel
// of each layer, after every writer and its reader, shows the textures the
// user left there and no others. A destroyed texture's channel stays empty
// (it was filled from the node's other textures, or the next layer's moved
// into it), and so do its faces (they took another texture of the mesh); a
// texture added alone is written (it was written by none).
// Channels are compared by texture name, as every format keeps it (each
// texture's file is named after it); a format keeps only the channels and
// layers it can say (docs/formats.md).
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <tiny_obj_loader.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/scene/KDuzNode.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

constexpr int kDiffuse = 3;
constexpr int kSpecular = 15;
constexpr int kTransparent = 20;

// What a format's reader gives back of a mesh's texture channels.
enum class Keeps {
    eAll,            // every layer and channel (DUZ 6)
    eDiffuseLayers,  // the diffuse channel of every layer (DUZ 5)
    eFirstDiffuse,   // layer 0's diffuse channel (OBJ, 3DS)
    eColours,        // the colour channels of every layer (Collada)
    eNothing,        // DXF
};

struct Trip {
    const char* name;
    int format;   // the registry's writer; -1 by the extension
    const char* extension;
    Keeps keeps;
};
constexpr Trip kTrips[] = {
    {"DUZ 6 binary", 0, "duz", Keeps::eAll},
    {"DUZ 6 ASCII", 1, "duz", Keeps::eAll},
    {"DUZ 5 binary", 3, "duz", Keeps::eDiffuseLayers},
    {"DUZ 5 ASCII", 4, "duz", Keeps::eDiffuseLayers},
    {"OBJ", -1, "obj", Keeps::eFirstDiffuse},
    {"3DS", -1, "3ds", Keeps::eFirstDiffuse},
    {"Collada", -1, "dae", Keeps::eColours},
    {"DXF", -1, "dxf", Keeps::eNothing},
};

bool Holds(Keeps keeps, int layer, int channel) {
    switch (keeps) {
        case Keeps::eAll: return true;
        case Keeps::eDiffuseLayers: return channel == kDiffuse;
        case Keeps::eFirstDiffuse: return layer == 0 && channel == kDiffuse;
        case Keeps::eColours:
            return channel == kDiffuse || channel == 10 || channel == 12 || channel == kSpecular ||
                   channel == kTransparent || channel == 22;
        case Keeps::eNothing: return false;
    }
    return false;
}

std::string ChannelKey(int layer, int channel) {
    return "layer " + std::to_string(layer) + " channel " + std::to_string(channel);
}

// "layer L channel C" -> the names of the textures the mesh's polygons
// show there in polygon order, "-" for none, a run of polygons that show
// one texture written once (formats that split a polygon keep the runs);
// channels where no polygon shows one are left out.
using Shown = std::map<std::string, std::string>;

Shown ShownBy(const KDuzMesh& mesh) {
    Shown shown;
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        for (int channel : kDuzTextureChannels) {
            const KDuzLayerElementTexture* element = mesh.GetLayer(l)->GetTexturesOfType(channel);
            if (element == nullptr) continue;
            const int mapping = element->GetMappingMode();
            if (mapping != KDuzLayerElement::eAllSame && mapping != KDuzLayerElement::eByPolygon) continue;
            std::string names, last;
            bool any = false;
            for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
                const int at = mapping == KDuzLayerElement::eAllSame ? 0 : p;
                const int index = element->GetReferenceMode() == KDuzLayerElement::eDirect
                                      ? at
                                      : element->GetIndexArray().GetAt(at, -1);
                const KDuzTexture* texture = mesh.GetTexture(index, l, channel);
                // A texture without an image is none: the OBJ reader gives
                // the faces without a map one ("_empty_").
                const std::string file = texture != nullptr ? texture->GetFileName() : "";
                const std::string name = file.empty() ? "-" : fs::path(file).stem().string();
                any = any || !file.empty();
                if (p > 0 && name == last) continue;
                names += (p > 0 ? "," : "") + name;
                last = name;
            }
            if (any) shown[ChannelKey(l, channel)] = names;
        }
    }
    return shown;
}

// What a format that keeps `keeps` gives back of what the user kept.
Shown KeptBy(const Shown& kept, Keeps keeps) {
    Shown held;
    for (const auto& [key, names] : kept) {
        int layer = -1, channel = -1;
        EXPECT_EQ(std::sscanf(key.c_str(), "layer %d channel %d", &layer, &channel), 2) << key;
        if (Holds(keeps, layer, channel)) held.emplace(key, names);
    }
    return held;
}

class TextureChannelTripsTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        fs::create_directories(folder / "src");
    }

    // A box (six quads) with texture coordinates and a Phong material, on
    // node "Box".
    KDuzMesh* AddBox() {
        static const double kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        static const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                         {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(8);
        for (int i = 0; i < 8; ++i)
            mesh->GetControlPoints()[i] = KgeTVector(kCorners[i][0], kCorners[i][1], kCorners[i][2], 1);
        for (const auto& face : kFaces) {
            mesh->BeginPolygon();
            for (int corner : face) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
        for (int i = 0; i < 8; ++i) mesh->AddTextureUV(KgeUVVector(kCorners[i][0], kCorners[i][1]));
        mesh->AddMaterial(KDuzSurfacePhong::Create(manager, "Paint"));
        KDuzNode* node = KDuzNode::Create(manager, "Box");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        return mesh;
    }

    // Texture coordinates of the layer's own, as a detail map has them:
    // Collada keeps a layer's textures by their coordinate set.
    void AddLayerUVs(KDuzMesh* mesh, int layer) {
        KDuzLayerElementUV* uvs = mesh->GetLayer(layer)->SetUVsOfType(KDuzCreateLayerElementUV(manager, ""), kDiffuse);
        ASSERT_NE(uvs, nullptr);
        uvs->SetMappingMode(KDuzLayerElement::eByControlPoint);
        uvs->SetReferenceMode(KDuzLayerElement::eDirect);
        for (int i = 0; i < 8; ++i) uvs->GetDirectArray().Add(KgeUVVector(0.5 * i, 0.25));
    }

    // A texture of its own image file, named after it.
    KDuzTexture* MakeTexture(const char* name) {
        const fs::path file = folder / "src" / (std::string(name) + ".bmp");
        std::ofstream(file) << "image " << name;
        KDuzTexture* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName(file.string().c_str());
        return texture;
    }

    bool Export(KDuzScene* from, const Trip& trip, const fs::path& path, std::string& error) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool initialized = exporter->Initialize(path.string().c_str());
        if (trip.format >= 0) exporter->SetFileFormat(trip.format);
        const bool exported = initialized && exporter->Export(from);
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        return exported;
    }

    bool Read(const fs::path& path, KDuzScene* into) {
        if (path.extension() != ".duz") return exporttest::ReadWithRegistry(manager, path, into);
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        const bool read = importer->Initialize(path.string().c_str()) && importer->Import(into);
        importer->Destroy();
        return read;
    }

    // The scene's only mesh.
    static const KDuzMesh* MeshOf(KDuzScene* of) {
        const KDuzMesh* found = nullptr;
        for (int i = 0; i < of->GetGeometryCount(); ++i) {
            if (const auto* mesh = dynamic_cast<const KDuzMesh*>(of->GetGeometry(i))) {
                EXPECT_EQ(found, nullptr) << "more than one mesh";
                found = mesh;
            }
        }
        return found;
    }

    // Writes the scene in every format and reads each file back: each shows
    // what the scene's mesh shows, of what the format holds. `peers` checks
    // the files the peers read.
    void ExpectEveryTripKeeps(const std::function<void(const Trip&, const fs::path&)>& peers = nullptr) {
        const Shown kept = ShownBy(*MeshOf(scene));
        for (const Trip& trip : kTrips) {
            SCOPED_TRACE(trip.name);
            const fs::path file = folder / (std::string("out") + std::to_string(trip.format + 1)) /
                                  (std::string("model.") + trip.extension);
            fs::create_directories(file.parent_path());
            std::string error;
            ASSERT_TRUE(Export(scene, trip, file, error)) << error;
            if (peers) peers(trip, file);
            KDuzScene* back = KDuzScene::Create(manager, "");
            ASSERT_TRUE(Read(file, back));
            const KDuzMesh* mesh = MeshOf(back);
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(ShownBy(*mesh), KeptBy(kept, trip.keeps));
            back->Destroy(true);
        }
    }
};

// The file names of the OBJ file's only material, as tinyobjloader reads them.
tinyobj::material_t ObjMaterial(const fs::path& file) {
    tinyobj::ObjReader peer;
    EXPECT_TRUE(peer.ParseFromFile(file.string())) << peer.Error();
    EXPECT_EQ(peer.GetMaterials().size(), 1u);
    return peer.GetMaterials().empty() ? tinyobj::material_t() : peer.GetMaterials()[0];
}

// The map names of the 3DS file's only material, as lib3ds reads them.
std::map<std::string, std::string> Lib3dsMaps(const fs::path& file) {
    std::map<std::string, std::string> maps;
    Lib3dsFile* peer = lib3ds_file_load(file.string().c_str());
    EXPECT_NE(peer, nullptr);
    if (peer == nullptr || peer->materials == nullptr) return maps;
    EXPECT_EQ(peer->materials->next, nullptr);
    maps["texture 1"] = peer->materials->texture1_map.name;
    maps["specular"] = peer->materials->specular_map.name;
    maps["opacity"] = peer->materials->opacity_map.name;
    lib3ds_file_free(peer);
    return maps;
}

TEST_F(TextureChannelTripsTest, ATextureAddedAloneIsWrittenByEveryWriter) {
    KDuzMesh* box = AddBox();
    ASSERT_EQ(box->AddTexture(MakeTexture("Wood"), 0, kDiffuse), 0);
    ASSERT_EQ(box->AddTexture(MakeTexture("Shine"), 0, kSpecular), 0);
    const Shown expected = {{ChannelKey(0, kDiffuse), "Wood"}, {ChannelKey(0, kSpecular), "Shine"}};
    ASSERT_EQ(ShownBy(*box), expected);
    ExpectEveryTripKeeps();
}

// The user strips the colour map and keeps the specular one.
TEST_F(TextureChannelTripsTest, ADestroyedDiffuseTextureLeavesItsChannelEmpty) {
    KDuzMesh* box = AddBox();
    KDuzTexture* diffuse = MakeTexture("Diffuse");
    box->AddTexture(diffuse, 0, kDiffuse);
    box->AddTexture(MakeTexture("Specular"), 0, kSpecular);
    diffuse->Destroy();
    ASSERT_EQ(ShownBy(*box), (Shown{{ChannelKey(0, kSpecular), "Specular"}}));
    ExpectEveryTripKeeps([](const Trip& trip, const fs::path& file) {
        if (trip.extension == std::string("obj")) {
            const tinyobj::material_t material = ObjMaterial(file);
            EXPECT_EQ(material.diffuse_texname, "");
            EXPECT_EQ(material.specular_texname, "Specular.bmp");
        } else if (trip.extension == std::string("3ds")) {
            const auto maps = Lib3dsMaps(file);
            EXPECT_EQ(maps.at("texture 1"), "");
            EXPECT_NE(maps.at("specular"), "");
        }
    });
}

// Layer 0's texture destroyed, layer 1's kept: layer 1's stays in layer 1.
TEST_F(TextureChannelTripsTest, ADestroyedFirstLayerTextureLeavesTheSecondLayerWhereItWas) {
    KDuzMesh* box = AddBox();
    KDuzTexture* base = MakeTexture("Base");
    box->AddTexture(base, 0, kDiffuse);
    box->AddTexture(MakeTexture("Detail"), 1, kDiffuse);
    AddLayerUVs(box, 1);
    base->Destroy();
    ASSERT_EQ(ShownBy(*box), (Shown{{ChannelKey(1, kDiffuse), "Detail"}}));
    ExpectEveryTripKeeps();
}

// A document's colour image destroyed, its transparency image kept.
TEST_F(TextureChannelTripsTest, ADestroyedColladaColourImageLeavesTheTransparencyImageWhereItWas) {
    for (const char* name : {"colour", "alpha"}) std::ofstream(folder / "src" / (std::string(name) + ".png")) << name;
    const fs::path document = folder / "src" / "doc.dae";
    std::ofstream(document)
        << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
           "<library_images><image id=\"colour\"><init_from>./colour.png</init_from></image>"
           "<image id=\"alpha\"><init_from>./alpha.png</init_from></image></library_images>"
           "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><phong>"
           "<diffuse><texture texture=\"colour\" texcoord=\"CH\"/></diffuse>"
           "<transparent><texture texture=\"alpha\" texcoord=\"CH\"/></transparent>"
           "</phong></technique></profile_COMMON></effect></library_effects>"
           "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material></library_materials>"
           "<library_geometries><geometry id=\"g\"><mesh><source id=\"g-p\"><float_array id=\"g-pa\" count=\"9\">"
           "0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#g-pa\" count=\"3\" stride=\"3\">"
           "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
           "</accessor></technique_common></source><source id=\"g-uv\"><float_array id=\"g-uva\" count=\"6\">"
           "0 0 1 0 0 1</float_array><technique_common><accessor source=\"#g-uva\" count=\"3\" stride=\"2\">"
           "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor></technique_common>"
           "</source><vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices>"
           "<triangles material=\"m\" count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
           "<input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2</p></triangles>"
           "</mesh></geometry></library_geometries>"
           "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"><instance_geometry url=\"#g\">"
           "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#m\"/></technique_common>"
           "</bind_material></instance_geometry></node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
    ASSERT_TRUE(exporttest::ReadWithRegistry(manager, document, scene));
    const KDuzMesh* mesh = MeshOf(scene);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(ShownBy(*mesh), (Shown{{ChannelKey(0, kDiffuse), "colour"}, {ChannelKey(0, kTransparent), "alpha"}}));
    mesh->GetTexture(0, 0, kDiffuse)->Destroy();
    ASSERT_EQ(ShownBy(*mesh), (Shown{{ChannelKey(0, kTransparent), "alpha"}}));
    ExpectEveryTripKeeps([](const Trip& trip, const fs::path& file) {
        if (trip.extension == std::string("obj")) {
            const tinyobj::material_t material = ObjMaterial(file);
            EXPECT_EQ(material.diffuse_texname, "");
            EXPECT_EQ(material.alpha_texname, "alpha.png");
        } else if (trip.extension == std::string("3ds")) {
            const auto maps = Lib3dsMaps(file);
            EXPECT_EQ(maps.at("texture 1"), "");
            EXPECT_NE(maps.at("opacity"), "");
        }
    });
}

// Faces 0 to 2 of one material show one texture, 3 to 5 of another
// material another, in each of two layers; one texture of each layer
// destroyed, its faces show none and the others keep theirs.
TEST_F(TextureChannelTripsTest, FacesOfADestroyedTextureShowNoneAndTheOthersKeepTheirs) {
    KDuzMesh* box = AddBox();
    ASSERT_TRUE(box->InitMaterialIndices(KDuzLayerElement::eByPolygon));
    box->AddMaterial(KDuzSurfacePhong::Create(manager, "Other paint"));
    for (int index : {0, 0, 0, 1, 1, 1}) box->GetLayer(0)->GetMaterials()->GetIndexArray().Add(index);
    ASSERT_TRUE(box->InitTextureIndices(KDuzLayerElement::eByPolygon));
    const char* names[2][2] = {{"Left", "Right"}, {"Up", "Down"}};
    std::vector<KDuzTexture*> gone;
    for (int layer = 0; layer < 2; ++layer) {
        KDuzTexture* first = MakeTexture(names[layer][0]);
        KDuzTexture* second = MakeTexture(names[layer][1]);
        box->AddTexture(first, layer, kDiffuse);
        box->AddTexture(second, layer, kDiffuse);
        KDuzLayerElementTexture* element = box->GetLayer(layer)->GetTextures();
        element->SetMappingMode(KDuzLayerElement::eByPolygon);
        element->GetIndexArray().Empty();
        for (int index : {0, 0, 0, 1, 1, 1}) element->GetIndexArray().Add(index);
        gone.push_back(layer == 0 ? first : second);
    }
    AddLayerUVs(box, 1);
    ASSERT_EQ(ShownBy(*box), (Shown{{ChannelKey(0, kDiffuse), "Left,Right"}, {ChannelKey(1, kDiffuse), "Up,Down"}}));
    for (KDuzTexture* texture : gone) texture->Destroy();
    ASSERT_EQ(ShownBy(*box), (Shown{{ChannelKey(0, kDiffuse), "-,Right"}, {ChannelKey(1, kDiffuse), "Up,-"}}));
    ExpectEveryTripKeeps();
}

// A texture for the whole mesh destroyed beside one added after it, which
// the element lists but no polygon shows, in each of two layers: the mesh
// shows none, not the one left in the list.
TEST_F(TextureChannelTripsTest, AWholeMeshTextureDestroyedLeavesNoneThoughTheListHoldsAnother) {
    KDuzMesh* box = AddBox();
    std::vector<KDuzTexture*> gone;
    for (int layer = 0; layer < 2; ++layer) {
        const std::string name = "Layer" + std::to_string(layer);
        gone.push_back(MakeTexture((name + "Shown").c_str()));
        box->AddTexture(gone.back(), layer, kDiffuse);
        box->AddTexture(MakeTexture((name + "Listed").c_str()), layer, kDiffuse);
    }
    AddLayerUVs(box, 1);
    ASSERT_EQ(ShownBy(*box), (Shown{{ChannelKey(0, kDiffuse), "Layer0Shown"}, {ChannelKey(1, kDiffuse), "Layer1Shown"}}));
    for (KDuzTexture* texture : gone) texture->Destroy();
    ASSERT_EQ(ShownBy(*box), Shown());
    ExpectEveryTripKeeps();
}

}  // namespace
