// Textures connected to a material's properties, as a scene built through
// the API has them: the OBJ, 3DS and Collada writers write each one in the
// slot their format has for the property, where the peers (tinyobjloader,
// lib3ds, pycollada) find it; a texture a mesh layer holds too is written
// once; what a format has no slot for is a warning of the export.
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <tiny_obj_loader.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/scene/KDuzNode.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace propertytextures {

// Where each format puts a texture connected to a property; null where it
// has no slot (the export warns).
struct Channel {
    // Names the material property the texture is connected to. The first test also uses it as the
    // texture's name and file stem, so it appears twice in the warning NotWritten builds.
    const char* property;
    // Member of the peer's material where the texture's file name must show up after an OBJ
    // export. When null, the OBJ export must report the texture in a warning instead.
    std::string tinyobj::material_t::*obj;
    // Member of the lib3ds material whose map must name the written file after a 3DS export. It is
    // null for AmbientColor, DiffuseFactor and others without a 3DS map.
    Lib3dsTextureMap Lib3dsMaterial::*threeDs;
    // Name of the effect parameter as the pycollada peer prints it. The diffuse one also carries a
    // shader prefix in the expected line.
    const char* collada;
};
// Nine rows. DiffuseFactor has no slot in any of the three formats, so every export must warn
// about it. AmbientColor lacks only a 3DS slot; ShininessExponent and Bump lack only a Collada
// slot.
const Channel kChannels[] = {
    {"DiffuseColor", &tinyobj::material_t::diffuse_texname, &Lib3dsMaterial::texture1_map, "diffuse"},
    {"AmbientColor", &tinyobj::material_t::ambient_texname, nullptr, "ambient"},
    {"SpecularColor", &tinyobj::material_t::specular_texname, &Lib3dsMaterial::specular_map, "specular"},
    {"ShininessExponent", &tinyobj::material_t::specular_highlight_texname, &Lib3dsMaterial::shininess_map, nullptr},
    {"TransparentColor", &tinyobj::material_t::alpha_texname, &Lib3dsMaterial::opacity_map, "transparent"},
    {"Bump", &tinyobj::material_t::bump_texname, &Lib3dsMaterial::bump_map, nullptr},
    {"EmissiveColor", &tinyobj::material_t::emissive_texname, &Lib3dsMaterial::self_illum_map, "emission"},
    {"ReflectionColor", &tinyobj::material_t::reflection_texname, &Lib3dsMaterial::reflection_map, "reflective"},
    {"DiffuseFactor", nullptr, nullptr, nullptr},
};

// Each test builds on one scene and writes out/model.<extension>, so every export overwrites the
// file of the previous export to that format. Each test then reads the file with the format's
// peer.
class MaterialPropertyTexturesTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        // Adds the Collada writer's notification entry, which Export later looks up by the same
        // name and dereferences. Without this step that lookup would have no entry to read details
        // from.
        manager->CreateUserNotification("", "")->AddEntry(KDuzWriterCollada::kNotificationEntry);
        // src holds the texture files Connect writes. The exports go to out, so Collada references
        // come out as "../src/<name>.bmp".
        fs::create_directories(folder / "src");
        fs::create_directories(folder / "out");
        // A triangle with texture coordinates and one Phong material, no
        // texture in its layers.
        mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        // i % 2 and i / 2 give the corners (0,0), (1,0) and (0,1) for i = 0, 1, 2.
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
        mesh->BeginPolygon();
        for (int corner : {0, 1, 2}) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        // One UV per control point, k = 0..2: (0, 0.5), (0.25, 0.5), (0.5, 0.5).
        mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
        for (int k = 0; k < 3; ++k) mesh->AddTextureUV(KgeUVVector(0.25 * k, 0.5));
        // eAllSame: the one polygon, like any other, takes material index 0, which is Paint.
        mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
        paint = KDuzSurfacePhong::Create(manager, "Paint");
        mesh->AddMaterial(paint);
        KDuzNode* node = KDuzNode::Create(manager, "Tri");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    }

    // A texture of its own file "<name>.bmp", connected to the property.
    KDuzTexture* Connect(const char* property, const std::string& name) {
        const fs::path file = folder / "src" / (name + ".bmp");
        // The file's content "image <name>" lets the tests recognise the copy an exporter makes,
        // whatever name it gets.
        std::ofstream(file) << "image " << name;
        KDuzTexture* texture = KDuzTexture::Create(manager, name.c_str());
        texture->SetFileName(file.string().c_str());
        // The property is looked up by name on Paint. A failed connection is reported with the
        // property's name, but the texture is still returned.
        KDuzProperty connected = paint->FindProperty(property);
        EXPECT_TRUE(connected.ConnectSrcObject(texture)) << property;
        return texture;
    }

    // When from is null, the fixture's scene is exported. messages is replaced on each call with
    // the exporter's text plus each detail of the Collada writer's entry, one per line. The tests
    // search this text for warnings.
    bool Export(const char* extension, KDuzScene* from = nullptr) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        // The extension alone picks the writer: obj, 3ds or dae.
        exporter->Initialize((folder / "out" / (std::string("model.") + extension)).string().c_str());
        const bool ok = exporter->Export(from != nullptr ? from : scene);
        messages = exporter->GetMessageText().Buffer();
        exporter->Destroy();
        KDuzNotificationEntry* entry = manager->GetUserNotification()->GetEntry(KDuzWriterCollada::kNotificationEntry);
        for (KString* detail : KDuzUserNotification::GetEntryDetails(*entry))
            messages += detail->Buffer() + std::string("\n");
        return ok;
    }

    // The texture names of the OBJ file's only material, as tinyobjloader
    // reads them.
    tinyobj::material_t ObjMaterial() {
        // Parses out/model.obj, which the last OBJ export wrote; the material library it names is
        // read with it.
        tinyobj::ObjReader peer;
        EXPECT_TRUE(peer.ParseFromFile((folder / "out" / "model.obj").string())) << peer.Error();
        EXPECT_EQ(peer.GetMaterials().size(), 1u);
        // When no material was read, a default material is returned, so callers' member lookups
        // still work and the checks fail on the value rather than crash.
        return peer.GetMaterials().empty() ? tinyobj::material_t() : peer.GetMaterials()[0];
    }

    // The warning for a material texture without a slot. Connect named each texture after its
    // property, so for DiffuseFactor the text is: texture "DiffuseFactor" on property
    // "DiffuseFactor" of material "Paint" is not written.
    static std::string NotWritten(const Channel& channel) {
        return std::string("texture \"") + channel.property + "\" on property \"" + channel.property +
               "\" of material \"Paint\" is not written";
    }

    KDuzMesh* mesh = nullptr;
    KDuzSurfacePhong* paint = nullptr;
    std::string messages;
};

TEST_F(MaterialPropertyTexturesTest, EveryChannelGoesWhereThePeersFindIt) {
    // Every row gets its own texture and file, named after its property, all on the one material.
    for (const Channel& channel : kChannels) Connect(channel.property, channel.property);

    ASSERT_TRUE(Export("obj")) << messages;
    const tinyobj::material_t obj = ObjMaterial();
    for (const Channel& channel : kChannels) {
        SCOPED_TRACE(std::string("obj ") + channel.property);
        if (channel.obj == nullptr) {
            EXPECT_NE(messages.find(NotWritten(channel)), std::string::npos) << messages;
            continue;
        }
        // The map is named relative to out, and the file itself must be there with the content
        // Connect wrote.
        EXPECT_EQ(obj.*channel.obj, std::string(channel.property) + ".bmp");
        EXPECT_EQ(exporttest::ReadText(folder / "out" / (obj.*channel.obj)), std::string("image ") + channel.property);
    }

    ASSERT_TRUE(Export("3ds")) << messages;
    // Only Paint exists, so the file must hold exactly one material.
    Lib3dsFile* peer = lib3ds_file_load((folder / "out" / "model.3ds").string().c_str());
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(peer->materials, nullptr);
    EXPECT_EQ(peer->materials->next, nullptr);
    for (const Channel& channel : kChannels) {
        SCOPED_TRACE(std::string("3ds ") + channel.property);
        if (channel.threeDs == nullptr) {
            EXPECT_NE(messages.find(NotWritten(channel)), std::string::npos) << messages;
            continue;
        }
        // Reads the map name through the row's member pointer; the exported file is expected next
        // to model.3ds.
        const std::string name = (peer->materials->*channel.threeDs).name;
        EXPECT_EQ(exporttest::ReadText(folder / "out" / name), std::string("image ") + channel.property) << name;
    }
    lib3ds_file_free(peer);

    ASSERT_TRUE(Export("dae")) << messages;
    const std::string document = (folder / "out" / "model.dae").string();
    colladatest::ExpectValidDocument(document);
    // LoadWithPeer returns the peer's printed reading of the document, which the finds below
    // search line by line.
    const std::string read = colladatest::LoadWithPeer(document);
    for (const Channel& channel : kChannels) {
        SCOPED_TRACE(std::string("collada ") + channel.property);
        if (channel.collada == nullptr) {
            EXPECT_NE(messages.find(NotWritten(channel)), std::string::npos) << messages;
            continue;
        }
        // The diffuse channel is on the material's first line, after its shader.
        const std::string shader = std::string(channel.collada) == "diffuse" ? "shader phong " : "";
        // Collada refers to the source file relative to the document in out; it does not copy the
        // texture.
        const std::string file = std::string("../src/") + channel.property + ".bmp";
        EXPECT_NE(read.find("material Paint " + shader + channel.collada + " Map " + file + " CHANNEL0"),
                  std::string::npos)
            << read;
        // Each image is expected under the id "<property>-image", and the peer must report its
        // file as found.
        EXPECT_NE(read.find(std::string("image ") + channel.property + "-image " + file + " found"), std::string::npos)
            << read;
    }
}

// A texture both on the faces and on the material is written once.
TEST_F(MaterialPropertyTexturesTest, ALayerTextureOnTheMaterialTooIsWrittenOnce) {
    // The same texture object is both the material's diffuse texture and, below, the texture of
    // the faces.
    KDuzTexture* wood = Connect("DiffuseColor", "wood");
    // eAllSame: one texture entry serves every polygon.
    mesh->InitTextureIndices(KDuzLayerElement::eAllSame);
    mesh->AddTexture(wood);
    for (const char* extension : {"obj", "3ds", "dae"}) {
        SCOPED_TRACE(extension);
        ASSERT_TRUE(Export(extension)) << messages;
        // No format may treat the shared texture as a second one that has no room.
        EXPECT_EQ(messages.find("is not written"), std::string::npos) << messages;
    }
    const std::string library = exporttest::ReadText(folder / "out" / "model.mtl");
    // find equal to rfind means map_Kd occurs at most once. The next check shows it occurs at all.
    EXPECT_EQ(library.find("map_Kd"), library.rfind("map_Kd")) << library;
    EXPECT_EQ(ObjMaterial().diffuse_texname, "wood.bmp");
    Lib3dsFile* peer = lib3ds_file_load((folder / "out" / "model.3ds").string().c_str());
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(peer->materials, nullptr);
    EXPECT_STREQ(peer->materials->texture1_map.name, "wood.bmp");
    // The second 3DS texture map stays empty rather than holding a copy of the first.
    EXPECT_STREQ(peer->materials->texture2_map.name, "");
    lib3ds_file_free(peer);
    const std::string document = exporttest::ReadText(folder / "out" / "model.dae");
    // A single image element and a single texture reference in the whole document.
    EXPECT_EQ(document.find("<image "), document.rfind("<image ")) << document;
    EXPECT_EQ(document.find("<texture "), document.rfind("<texture ")) << document;
}

// Another texture on the faces than on the material's diffuse colour: the
// faces' keeps the one map OBJ and 3DS have, and the material's is named in
// a warning.
TEST_F(MaterialPropertyTexturesTest, AnotherTextureOnTheFacesKeepsTheMapWithAWarning) {
    Connect("DiffuseColor", "stain");
    // A second texture object, distinct from stain, goes on the faces.
    KDuzTexture* wood = KDuzTexture::Create(manager, "wood");
    std::ofstream(folder / "src" / "wood.bmp") << "image wood";
    wood->SetFileName((folder / "src" / "wood.bmp").string().c_str());
    mesh->InitTextureIndices(KDuzLayerElement::eAllSame);
    mesh->AddTexture(wood);
    const std::string warning = "texture \"stain\" on property \"DiffuseColor\" of material \"Paint\" is not written";
    ASSERT_TRUE(Export("obj")) << messages;
    EXPECT_NE(messages.find(warning), std::string::npos) << messages;
    // The faces' texture takes OBJ's one diffuse map; the material's stain is the one dropped.
    EXPECT_EQ(ObjMaterial().diffuse_texname, "wood.bmp");
    ASSERT_TRUE(Export("3ds")) << messages;
    EXPECT_NE(messages.find(warning), std::string::npos) << messages;
    Lib3dsFile* peer = lib3ds_file_load((folder / "out" / "model.3ds").string().c_str());
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(peer->materials, nullptr);
    EXPECT_STREQ(peer->materials->texture1_map.name, "wood.bmp");
    lib3ds_file_free(peer);
    // A Collada effect parameter holds one texture too.
    ASSERT_TRUE(Export("dae")) << messages;
    // Collada warns with its own text, because the effect's diffuse parameter can hold only one of
    // the two textures.
    EXPECT_NE(messages.find("Only one texture per effect parameter is kept"), std::string::npos) << messages;
}

// Textures on the other channels of the mesh layers, as the Collada reader
// and a DUZ file give them: each goes to the map its format has for the
// property the channel stands for, where the peers find it; one without a
// map is named in a warning. Each channel on its own, in a layer after the
// first.
TEST_F(MaterialPropertyTexturesTest, EveryLayerChannelGoesWhereThePeersFindIt) {
    // One row per layer texture channel: its number as SetTexturesOfType takes it, plus where each
    // peer should find the texture. A null member means a warning is expected.
    struct LayerChannel {
        int channel;
        const char* name;   // of the channel, as the warning says it
        std::string tinyobj::material_t::*obj;
        Lib3dsTextureMap Lib3dsMaterial::*threeDs;
    };
    // TransparencyFactor goes to the same OBJ and 3DS maps as Transparent. Rows whose members are
    // both null must warn in both formats.
    const LayerChannel channels[] = {
        {10, "Emissive", &tinyobj::material_t::emissive_texname, &Lib3dsMaterial::self_illum_map},
        {11, "EmissiveFactor", nullptr, nullptr},
        {12, "Ambient", &tinyobj::material_t::ambient_texname, nullptr},
        {13, "AmbientFactor", nullptr, nullptr},
        {14, "DiffuseFactor", nullptr, nullptr},
        {15, "Specular", &tinyobj::material_t::specular_texname, &Lib3dsMaterial::specular_map},
        {16, "NormalMap", nullptr, nullptr},
        {17, "SpecularFactor", nullptr, nullptr},
        {18, "Shininess", &tinyobj::material_t::specular_highlight_texname, &Lib3dsMaterial::shininess_map},
        {19, "Bump", &tinyobj::material_t::bump_texname, &Lib3dsMaterial::bump_map},
        {20, "Transparent", &tinyobj::material_t::alpha_texname, &Lib3dsMaterial::opacity_map},
        {21, "TransparencyFactor", &tinyobj::material_t::alpha_texname, &Lib3dsMaterial::opacity_map},
        {22, "Reflection", &tinyobj::material_t::reflection_texname, &Lib3dsMaterial::reflection_map},
        {23, "ReflectionFactor", nullptr, nullptr},
    };
    // Adds a second layer, so each channel's texture sits in layer 1, not the first.
    mesh->CreateLayer();
    for (const LayerChannel& row : channels) {
        SCOPED_TRACE(row.name);
        KDuzTexture* texture = KDuzTexture::Create(manager, row.name);
        const fs::path file = folder / "src" / (std::string(row.name) + ".bmp");
        std::ofstream(file) << "image " << row.name;
        texture->SetFileName(file.string().c_str());
        auto* element = KDuzCreateLayerElementTexture(manager, "");
        // One texture for the one polygon: eByPolygon with index 0 into a direct array of one.
        element->SetMappingMode(KDuzLayerElement::eByPolygon);
        element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        element->GetDirectArray().Add(texture);
        element->GetIndexArray().Add(0);
        mesh->GetLayer(1)->SetTexturesOfType(row.channel, element);
        // For channel 16 the expected text is: texture "NormalMap" in the "NormalMap" channel of
        // the faces of material "Paint" is not written.
        const std::string warning = std::string("texture \"") + row.name + "\" in the \"" + row.name +
                                    "\" channel of the faces of material \"Paint\" is not written";

        ASSERT_TRUE(Export("obj")) << messages;
        if (row.obj == nullptr) {
            EXPECT_NE(messages.find(warning), std::string::npos) << messages;
        } else {
            // A mapped channel must give no warning of any kind.
            EXPECT_EQ(messages.find("is not written"), std::string::npos) << messages;
            const std::string name = ObjMaterial().*row.obj;
            EXPECT_EQ(name, std::string(row.name) + ".bmp");
            EXPECT_EQ(exporttest::ReadText(folder / "out" / name), std::string("image ") + row.name);
        }

        ASSERT_TRUE(Export("3ds")) << messages;
        if (row.threeDs == nullptr) {
            EXPECT_NE(messages.find(warning), std::string::npos) << messages;
        } else {
            EXPECT_EQ(messages.find("is not written"), std::string::npos) << messages;
            Lib3dsFile* peer = lib3ds_file_load((folder / "out" / "model.3ds").string().c_str());
            ASSERT_NE(peer, nullptr);
            ASSERT_NE(peer->materials, nullptr);
            const std::string name = (peer->materials->*row.threeDs).name;
            EXPECT_EQ(exporttest::ReadText(folder / "out" / name), std::string("image ") + row.name) << name;
            lib3ds_file_free(peer);
        }
        // Clearing the channel before the next row keeps each row on its own. A texture left in
        // place would be exported again and could add its warning or take a shared map such as the
        // opacity map.
        mesh->GetLayer(1)->SetTexturesOfType(row.channel, nullptr);
    }
}

// A Collada material with a texture in each of its six channels: the reader
// puts the diffuse one on the faces and the others on the channels of the
// mesh layers, and an export to OBJ or 3DS keeps each where the peers find
// it; the ambient one, for which a 3DS material has no map, is named in a
// warning.
TEST_F(MaterialPropertyTexturesTest, ColladaMaterialOfSixTexturesKeepsThemAll) {
    // Each kind becomes one image and one phong parameter of the same name. The images are
    // referenced as ./src/<kind>.bmp, relative to the document written in folder.
    const char* const kinds[] = {"emission", "ambient", "diffuse", "specular", "reflective", "transparent"};
    std::string images;
    std::string parameters;
    for (const char* kind : kinds) {
        std::ofstream(folder / "src" / (std::string(kind) + ".bmp")) << "image " << kind;
        images += std::string("<image id=\"") + kind + "-img\"><init_from>./src/" + kind + ".bmp</init_from></image>";
        parameters += std::string("<") + kind + "><texture texture=\"" + kind + "-img\" texcoord=\"UV\"/></" + kind + ">";
    }
    // One triangle whose TEXCOORD set 0 is bound to the effects' "UV" texcoord. Its material
    // symbol "paint" is bound to the material "Paint".
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
        "<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>"
        "<library_images>" + images + "</library_images>"
        "<library_effects><effect id=\"paint-fx\"><profile_COMMON><technique sid=\"t\"><phong>" + parameters +
        "</phong></technique></profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"Paint\" name=\"Paint\"><instance_effect url=\"#paint-fx\"/></material>"
        "</library_materials>"
        "<library_geometries><geometry id=\"tri\"><mesh>"
        "<source id=\"tri-p\"><float_array id=\"tri-pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
        "<technique_common><accessor source=\"#tri-pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
        "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
        "<source id=\"tri-uv\"><float_array id=\"tri-uva\" count=\"6\">0 0 1 0 0 1</float_array>"
        "<technique_common><accessor source=\"#tri-uva\" count=\"3\" stride=\"2\"><param name=\"S\" type=\"float\"/>"
        "<param name=\"T\" type=\"float\"/></accessor></technique_common></source>"
        "<vertices id=\"tri-v\"><input semantic=\"POSITION\" source=\"#tri-p\"/></vertices>"
        "<triangles material=\"paint\" count=\"1\"><input semantic=\"VERTEX\" source=\"#tri-v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#tri-uv\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2</p></triangles>"
        "</mesh></geometry></library_geometries>"
        "<library_visual_scenes><visual_scene id=\"s\"><node id=\"Tri\" name=\"Tri\">"
        "<instance_geometry url=\"#tri\"><bind_material><technique_common>"
        "<instance_material symbol=\"paint\" target=\"#Paint\">"
        "<bind_vertex_input semantic=\"UV\" input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material>"
        "</technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
    const fs::path path = folder / "paint.dae";
    std::ofstream(path) << document;
    // A separate scene for what the reader makes, exported in place of the fixture's scene.
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(exporttest::ReadWithRegistry(manager, path, read));

    ASSERT_TRUE(Export("obj", read)) << messages;
    // OBJ has a map for each of the six kinds, so no warning is allowed.
    EXPECT_EQ(messages.find("is not written"), std::string::npos) << messages;
    const tinyobj::material_t obj = ObjMaterial();
    const std::pair<const char*, std::string tinyobj::material_t::*> objMaps[] = {
        {"emission", &tinyobj::material_t::emissive_texname},   {"ambient", &tinyobj::material_t::ambient_texname},
        {"diffuse", &tinyobj::material_t::diffuse_texname},     {"specular", &tinyobj::material_t::specular_texname},
        {"reflective", &tinyobj::material_t::reflection_texname}, {"transparent", &tinyobj::material_t::alpha_texname},
    };
    for (const auto& [kind, map] : objMaps) {
        SCOPED_TRACE(std::string("obj ") + kind);
        EXPECT_EQ(obj.*map, std::string(kind) + ".bmp");
        EXPECT_EQ(exporttest::ReadText(folder / "out" / (obj.*map)), std::string("image ") + kind);
    }

    ASSERT_TRUE(Export("3ds", read)) << messages;
    // Only the ambient texture lacks a 3DS map. It arrives through a layer channel, hence the
    // channel wording of the warning.
    EXPECT_NE(messages.find("in the \"Ambient\" channel of the faces of material \"Paint\" is not written"),
              std::string::npos)
        << messages;
    Lib3dsFile* peer = lib3ds_file_load((folder / "out" / "model.3ds").string().c_str());
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(peer->materials, nullptr);
    EXPECT_EQ(peer->materials->next, nullptr);
    // Five kinds: ambient is left out, as its warning above said.
    const std::pair<const char*, Lib3dsTextureMap Lib3dsMaterial::*> threeDsMaps[] = {
        {"emission", &Lib3dsMaterial::self_illum_map}, {"diffuse", &Lib3dsMaterial::texture1_map},
        {"specular", &Lib3dsMaterial::specular_map},   {"reflective", &Lib3dsMaterial::reflection_map},
        {"transparent", &Lib3dsMaterial::opacity_map},
    };
    for (const auto& [kind, map] : threeDsMaps) {
        SCOPED_TRACE(std::string("3ds ") + kind);
        const std::string name = (peer->materials->*map).name;
        EXPECT_EQ(exporttest::ReadText(folder / "out" / name), std::string("image ") + kind) << name;
    }
    lib3ds_file_free(peer);
    read->Destroy();
}

// Two meshes share the material, each with a glow of its own in the
// emissive channel and no texture on the faces: each keeps its own glow,
// though the material is one.
TEST_F(MaterialPropertyTexturesTest, MeshesSharingTheMaterialKeepTheirOwnChannelTextures) {
    // A second triangle like the first, moved 2 along x, with the same material Paint.
    KDuzMesh* second = KDuzMesh::Create(manager, "");
    second->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) second->GetControlPoints()[i] = KgeTVector(2 + i % 2, i / 2, 0, 1);
    second->BeginPolygon();
    for (int corner : {0, 1, 2}) second->AddPolygon(corner);
    second->EndPolygon();
    second->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (int k = 0; k < 3; ++k) second->AddTextureUV(KgeUVVector(0.25 * k, 0.5));
    second->InitMaterialIndices(KDuzLayerElement::eAllSame);
    second->AddMaterial(paint);
    KDuzNode* node = KDuzNode::Create(manager, "Two");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(second);
    // Each mesh's first layer gets its own emissive texture for all its polygons. The emissive
    // channel is the only difference between the two meshes.
    const std::pair<KDuzMesh*, const char*> glows[] = {{mesh, "GlowTri"}, {second, "GlowTwo"}};
    for (const auto& [on, name] : glows) {
        const fs::path file = folder / "src" / (std::string(name) + ".bmp");
        std::ofstream(file) << "image " << name;
        KDuzTexture* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName(file.string().c_str());
        auto* element = KDuzCreateLayerElementTexture(manager, "");
        element->SetMappingMode(KDuzLayerElement::eAllSame);
        element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        element->GetDirectArray().Add(texture);
        element->GetIndexArray().Add(0);
        // The texture sits in a layer channel, not on the material, so the one Paint carries
        // neither glow.
        on->GetLayer(0)->SetTexturesOfType(eLayerElementEmissiveTextures, element);
    }

    ASSERT_TRUE(Export("3ds")) << messages;
    Lib3dsFile* peer = lib3ds_file_load((folder / "out" / "model.3ds").string().c_str());
    ASSERT_NE(peer, nullptr);
    for (const char* meshName : {"Tri", "Two"}) {
        SCOPED_TRACE(std::string("3ds ") + meshName);
        // The meshes are written under their nodes' names, Tri and Two.
        Lib3dsMesh* written = lib3ds_file_mesh_by_name(peer, meshName);
        ASSERT_NE(written, nullptr);
        ASSERT_GT(written->faces, 0u);
        // Each mesh's material is found through the name on its first face. The faces must point
        // at materials whose self-illumination map is that mesh's own glow, so the two cannot
        // share one 3DS material.
        Lib3dsMaterial* material = lib3ds_file_material_by_name(peer, written->faceL[0].material);
        ASSERT_NE(material, nullptr) << written->faceL[0].material;
        EXPECT_EQ(exporttest::ReadText(folder / "out" / material->self_illum_map.name),
                  std::string("image Glow") + meshName)
            << material->self_illum_map.name;
    }
    lib3ds_file_free(peer);

    ASSERT_TRUE(Export("obj")) << messages;
    tinyobj::ObjReader obj;
    ASSERT_TRUE(obj.ParseFromFile((folder / "out" / "model.obj").string())) << obj.Error();
    // One shape per mesh.
    ASSERT_EQ(obj.GetShapes().size(), 2u);
    for (const tinyobj::shape_t& shape : obj.GetShapes()) {
        SCOPED_TRACE("obj " + shape.name);
        ASSERT_FALSE(shape.mesh.material_ids.empty());
        // The first face's material id is checked against the material list before it is used as
        // an index.
        const int id = shape.mesh.material_ids[0];
        ASSERT_TRUE(id >= 0 && static_cast<size_t>(id) < obj.GetMaterials().size());
        const std::string glow = obj.GetMaterials()[static_cast<size_t>(id)].emissive_texname;
        // The shape's name is the node's name, so "image Glow" + name is the content the glow file
        // must have.
        EXPECT_EQ(exporttest::ReadText(folder / "out" / glow), "image Glow" + shape.name) << glow;
    }
}

}  // namespace propertytextures
