/*
 * Tests the version 5 project-file reader from end to end. Each test writes a small file into a
 * scratch folder, reads it into a scene and checks the nodes, attributes, meshes, materials,
 * characters, poses and reader messages it yields. The fixture builds a manager, scene, options
 * and reader before each test and releases them in reverse order after it, so a test that needs a
 * second read with a fresh reader replaces the reader member. Both layouts are covered: the old
 * one, where models and their records sit at the top level, and the layered one, which follows the
 * version 6 structure. Tests also read binary copies made from the ASCII files, and read through
 * the importer and the version 6 reader. Many cases feed damaged or out-of-range records and check
 * which parts of the scene are kept.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzCharacterLink.h"
#include "sdk/character/KDuzCharacterParameterBlock.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "tests/support/DuzAsciiToBinary.h"
#include "tests/support/SceneDump.h"
#include "support/ScratchFolder.h"
#include "support/TestData.h"

namespace duzsdk {
namespace {

// Writes a version 5 file per test (ASCII, or binary made from it) and reads
// it with a reader of its own.
class Duz5ReaderTest : public ::testing::Test {
protected:
    // Fixture setup: each test gets a new manager, scene, options and reader, plus a scratch
    // folder holding the single file path that Load writes to.
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = KDuzScene::Create(manager, "");
        options = KDuzStreamOptionsDuzReader::Create(manager, "");
        ASSERT_NE(options, nullptr);
        // Reset puts the options at their defaults, so each test starts from the same settings and
        // only the options it turns on with SetBoolOption differ.
        options->Reset();
        folder = TestScratchPath("duz5reader_");
        std::filesystem::create_directories(folder);
        // Every Load writes over this one file, so a second Load in the same test replaces the
        // content the reader saw before.
        path = (folder / "scene.duz").string();
        // The reader is built with a null second argument; tests that need a reader with no state
        // from an earlier read replace this instance with a new one.
        reader = std::make_unique<KDuzReaderDuz>(manager, nullptr);
    }
    void TearDown() override {
        // The reader is released first, while the manager it was created with still exists; the
        // scratch folder and every file written into it are removed afterwards.
        reader.reset();
        std::filesystem::remove_all(folder);
        manager->Destroy();
    }
    // Writes the header line "; DUZ <version> project file", then the body and a final newline;
    // binary mode stops line-end translation, so the reader sees plain "\n" on every platform.
    void Write(const std::string& version, const std::string& body, const std::string& file) {
        std::ofstream out(file, std::ios::binary);
        out << "; DUZ " << version << " project file\n" << body << "\n";
    }
    // FileOpen is only an expectation, so a failed open does not stop the test; Read still runs
    // and its result is what the caller asserts on, with the reader's error text attached for
    // diagnosis.
    bool Load(const std::string& body, const std::string& version = "5.0.0") {
        Write(version, body, path);
        EXPECT_TRUE(reader->FileOpen(path.c_str())) << reader->GetLastErrorString();
        return reader->Read(scene, options);
    }
    // Looks nodes up by the name with its "Model::" prefix already stripped; it also finds nodes
    // below the root's direct children, since Hand is found while it sits under Arm.
    KDuzNode* Node(const char* name) { return scene->GetRootNode()->FindChild(name); }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    KDuzStreamOptionsDuzReader* options = nullptr;
    std::unique_ptr<KDuzReaderDuz> reader;
    std::filesystem::path folder;
    std::string path;
};

// The layout choice depends on both the version in the header and whether the body starts with a
// Definitions section.
TEST_F(Duz5ReaderTest, LayoutFollowsVersionAndDefinitions) {
    struct Case {
        const char* version;
        bool definitions;
        bool old;
    };
    // Worked reading of the table: every version below 5.8.0 is old whatever the body holds; 5.8.0
    // is old without Definitions and layered with them; 5.8.1 and 5.9.0 are layered even without
    // Definitions.
    const Case cases[] = {{"4.2.0", true, true},   {"5.0.0", false, true}, {"5.7.9", true, true},
                          {"5.8.0", false, true},  {"5.8.0", true, false}, {"5.8.1", false, false},
                          {"5.9.0", false, false}};
    for (const Case& c : cases) {
        // A separate probe per case, because each case rewrites the file and the layout answer
        // belongs to the file one reader has open.
        KDuzReaderDuz probe(manager, nullptr);
        // The body is either an empty Definitions section or a plain record "A: 1" that is not
        // one.
        Write(c.version, c.definitions ? "Definitions: {\n}\n" : "A: 1\n", path);
        ASSERT_TRUE(probe.FileOpen(path.c_str())) << c.version;
        // The property format flag is updated between FileOpen and IsOldLayout, which is the order
        // this test uses for every case.
        probe.UpdatePropertyFormatFlag(true);
        EXPECT_EQ(probe.IsOldLayout(), c.old) << c.version << " " << c.definitions;
    }
}

// The old layout: hierarchy by name, attribute by "Type", targets by name.
TEST_F(Duz5ReaderTest, OldLayoutModelsBuildTheTree) {
    // Arm lists four children: Hand exists, Ghost names no model, and the empty name comes before
    // Never. Box lists itself, and its index list holds three triangles, each closed by a negative
    // value.
    ASSERT_TRUE(Load(R"(Model: "Model::Arm" {
    Version: 100
    Type: "LimbNode"
    Size: 0.5
    Children: "Model::Hand", "Model::Ghost", "", "Model::Never"
    LookAtModel: "Model::Hand"
    Hidden: "TRUE"
}
Model: "Model::Hand" {
    Type: "Marker"
    Children: "Model::Arm"
}
Model: "Model::Odd" {
    Type: "Markerx"
}
Model: "Model::Box" {
    Children: "Model::Box"
    Vertices: 0,0,0, 1,0,0, 1,1,0, 0,1,0
    PolygonVertexIndex: 0,1,-3, 2,3,-1, 0,9,-2
}
Model: "Model::Never" {
    Type: "Null"
})"));
    KDuzNode* arm = Node("Arm");
    KDuzNode* hand = Node("Hand");
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(hand, nullptr);
    // Hand becomes Arm's child, because Arm lists it first.
    EXPECT_EQ(hand->GetParent(), arm);
    // Hand lists Arm as its child too: the loop is refused.
    EXPECT_EQ(arm->GetParent(), scene->GetRootNode());
    EXPECT_EQ(Node("Never")->GetParent(), scene->GetRootNode());   // after the empty name
    // A model that names itself as its own child is refused in the same way and stays at the root.
    EXPECT_EQ(Node("Box")->GetParent(), scene->GetRootNode());
    // "Hidden" set to "TRUE" clears visibility; old-layout models also carry the legacy-model
    // flag.
    EXPECT_FALSE(arm->GetVisibility());
    EXPECT_TRUE(arm->GetLegacyModel());
    auto* skeleton = dynamic_cast<KDuzSkeleton*>(arm->GetNodeAttribute());
    ASSERT_NE(skeleton, nullptr);
    // The file's Size of 0.5 reads back as 50, a factor of 100 between the file value and the
    // skeleton size.
    EXPECT_DOUBLE_EQ(skeleton->GetSize(), 50.0);
    EXPECT_NE(dynamic_cast<KDuzMarker*>(hand->GetNodeAttribute()), nullptr);
    // "Markerx" matches no attribute type, so the node gets none; the type name must match
    // exactly.
    EXPECT_EQ(Node("Odd")->GetNodeAttribute(), nullptr);
    // LookAtModel is resolved by name, so Arm's look-at target is the Hand node.
    EXPECT_EQ(arm->GetLookAtTarget(), hand);
    // A model without "Type" is a mesh; the polygon naming point 9 is dropped.
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("Box")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    // The file gives four points and three polygons; two polygons are kept, and the kept ones pass
    // the mesh's vertex check.
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_TRUE(mesh->CheckPolygonVertices());
}

// The root's children in the order of the file's models, as a model's own
// children are in the order it lists them; a second model of a name follows
// its namesake, or comes last where the namesake is another model's child
// (the second models of a name are the markers, "+").
TEST_F(Duz5ReaderTest, OldLayoutKeepsTheOrderOfTheFile) {
    // Trace of the expected order: Zed claims b and a in that order. The first Mid and its marker
    // namesake sit next to each other at the root, followed by Alpha. The marker "a" goes last,
    // because its namesake sits under Zed.
    ASSERT_TRUE(Load(R"(Model: "Model::Zed" {
    Children: "Model::b", "Model::a"
}
Model: "Model::b" {
}
Model: "Model::Mid" {
}
Model: "Model::a" {
}
Model: "Model::Alpha" {
}
Model: "Model::Mid" {
    Type: "Marker"
}
Model: "Model::a" {
    Type: "Marker"
})"));
    // Children whose attribute is a marker get a "+" so that the two models sharing a name can be
    // told apart in the compared lists.
    auto children = [](const KDuzNode* node) {
        std::vector<std::string> names;
        for (int i = 0; i < node->GetChildCount(); ++i) {
            const KDuzNode* child = node->GetChild(i);
            const bool marker = dynamic_cast<const KDuzMarker*>(child->GetNodeAttribute()) != nullptr;
            names.push_back(std::string(child->GetName()) + (marker ? "+" : ""));
        }
        return names;
    };
    KDuzNode* root = scene->GetRootNode();
    EXPECT_EQ(children(root), (std::vector<std::string>{"Zed", "Mid", "Mid+", "Alpha", "a+"}));
    // Zed's own children keep the order of its Children list, b before a, and not the order of the
    // models in the file.
    EXPECT_EQ(children(root->GetChild(0)), (std::vector<std::string>{"b", "a"}));
}

// The old layout keeps the transform only in the default take's channels.
TEST_F(Duz5ReaderTest, OldLayoutTransformComesFromTheDefaultChannels) {
    // Only the default values of the translation channels are given, 7, 8 and 9 for X, Y and Z;
    // there is no property block.
    ASSERT_TRUE(Load(R"(Model: "Model::Box" {
    Type: "Null"
    Channel: "Transform" {
        Channel: "T" {
            Channel: "X" {
                Default: 7
            }
            Channel: "Y" {
                Default: 8
            }
            Channel: "Z" {
                Default: 9
            }
        }
    }
})"));
    KDuzNode* box = Node("Box");
    ASSERT_NE(box, nullptr);
    // The default translation and the "Lcl Translation" property both expose the channel defaults:
    // Y is 8 through one, and X and Z are 7 and 9 through the other.
    EXPECT_DOUBLE_EQ(box->GetDefaultT(false).GetElement(1), 8.0);
    duzVectorTemplate3<double> translation(0.0, 0.0, 0.0);
    box->FindProperty("Lcl Translation").GetValue(&translation, eValueKindDouble3);
    EXPECT_DOUBLE_EQ(translation[0], 7.0);
    EXPECT_DOUBLE_EQ(translation[2], 9.0);
}

// A camera's position is its node's translation: the camera must be on its
// node before "Position" is read, in both layouts.
TEST_F(Duz5ReaderTest, CameraPositionReachesItsNode) {
    // The old-layout camera gives a position, a format name and a far plane, but no near plane.
    const char* oldBody = R"(Model: "Model::Cam" {
    Type: "Camera"
    Position: 1,2,3
    FormatName: "PAL"
    FarPlane: 500
})";
    ASSERT_TRUE(Load(oldBody));
    KDuzNode* node = Node("Cam");
    ASSERT_NE(node, nullptr);
    auto* camera = dynamic_cast<KDuzCamera*>(node->GetNodeAttribute());
    ASSERT_NE(camera, nullptr);
    const KgeTVector t = node->GetDefaultT(false);
    EXPECT_DOUBLE_EQ(t.GetElement(0), 1.0);
    EXPECT_DOUBLE_EQ(t.GetElement(1), 2.0);
    EXPECT_DOUBLE_EQ(t.GetElement(2), 3.0);
    // The format name "PAL" is read as the format value 3.
    EXPECT_EQ(camera->GetFormat(), 3);
    EXPECT_DOUBLE_EQ(camera->GetFarPlane(), 500.0);
    // The file has no NearPlane, so 10 is the value the camera holds without one.
    EXPECT_DOUBLE_EQ(camera->GetNearPlane(), 10.0);

    // A new reader for the second read, which goes into the same fixture scene; the first reader
    // already read the old-layout file.
    reader = std::make_unique<KDuzReaderDuz>(manager, nullptr);
    // A 5.8.0 file with Definitions is layered (see the first test); connecting to "Model::Scene"
    // places the camera under the root.
    ASSERT_TRUE(Load(R"(Definitions: {
    ObjectType: "Model" {
    }
}
Objects: {
    Model: "Model::Cam", "Camera" {
        Type: "Camera"
        Position: 4,5,6
    }
}
Connections: {
    Connect: "OO", "Model::Cam", "Model::Scene"
})",
                     "5.8.0"));
    EXPECT_FALSE(reader->IsOldLayout());
    node = Node("Cam");
    ASSERT_NE(node, nullptr);
    EXPECT_DOUBLE_EQ(node->GetDefaultT(false).GetElement(2), 6.0);
}

// A version 2.0.0 body. It gives ten normal values for three points (one spare), an inline
// material and texture, material indices 0 and 5 for one material, and UV indices 0, 1 and 99 for
// three UVs.
TEST_F(Duz5ReaderTest, OldMeshRecordsAndInlineMaterials) {
    ASSERT_TRUE(Load(R"(Model: "Model::Box" {
    Vertices: 0,0,0, 1,0,0, 1,1,0
    PolygonVertexIndex: 0,1,-3
    Normals: 0,0,1, 0,0,1, 0,0,1, 7
    Material: "Material::Red" {
        ShadingModel: "Lambert"
        Diffuse: 1,0,0
        Shininess: 12.8
        Alpha: 0.25
    }
    Texture: "Texture::Bricks" {
        ModelUVTranslation: 0.1, 0.2
        TextureAlpha: 3
    }
    MaterialAssignation: "ByPolygon"
    Materials: 0, 5
    GeometryUVInfo: {
        TextureType: "ByFace"
        TextureUV: 0,0, 1,0, 1,1
        TextureVertexIndex: 0, 1, 99
    }
})",
                     "2.0.0"));
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("Box")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    // The normals are kept from the first nine values, three per point.
    ASSERT_NE(mesh->GetNormals(), nullptr);   // the spare value is ignored
    EXPECT_DOUBLE_EQ(mesh->GetNormals()[2].GetElement(2), 1.0);
    ASSERT_EQ(mesh->GetMaterialCount(), 1);
    auto* material = dynamic_cast<KDuzSurfacePhong*>(mesh->GetMaterial(0));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Red");
    KString model;
    material->GetShadingModel().GetValue(&model, eValueKindString);
    // The shading model name is lowercased: "Lambert" is stored as "lambert".
    EXPECT_STREQ(model.Buffer(), "lambert");
    double value = 0.0;
    // The file's Shininess of 12.8 is not the value kept; see the expectation that follows.
    material->GetShininessExponent().GetValue(&value, eValueKindDouble);
    EXPECT_NEAR(value, 10.0, 1e-12);   // a section older than version 3000
    material->GetTransparencyFactor().GetValue(&value, eValueKindDouble);
    // Alpha 0.25 becomes a transparency factor of 1 − 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(value, 0.75);
    // Material indices past the materials, and UV indices past the UVs,
    // are stored as 0.
    const int* materials = mesh->GetMaterialIndices();
    ASSERT_NE(materials, nullptr);
    // The second index, 5, points past the single material, so it reads as 0.
    EXPECT_EQ(materials[1], 0);
    // All three UVs are kept, even though index 99 names none of them.
    ASSERT_EQ(mesh->GetTextureUVCount(), 3);
}

// -1 is a polygon without a material or texture, as the writers write one
// whose object was destroyed: it reads back as -1 in the mesh's records and
// in a texture layer's, where another index that names nothing is still 0.
TEST_F(Duz5ReaderTest, MinusOneIsAPolygonWithoutMaterialOrTexture) {
    // Three triangles with one material and two textures. The material indices are -1, 0 and 5;
    // the texture ids are -1, 0 and 9. A single GeometryLayer gives texture ids -1, 1 and 9 for
    // layer 1.
    ASSERT_TRUE(Load(R"(Model: "Model::Strip" {
    GeometryVersion: 123
    Vertices: 0,0,0, 1,0,0, 1,1,0, 0,1,0
    PolygonVertexIndex: 0,1,-3, 0,2,-4, 1,2,-4
    Material: "Material::Red" {
    }
    Texture: "Texture::A" {
    }
    Texture: "Texture::B" {
    }
    MaterialAssignation: "ByPolygon"
    Materials: -1, 0, 5
    TextureMode: "ByPolygon"
    TextureId: -1, 0, 9
    GeometryLayer: {
        LayerTextureInfo: {
            TextureMode: 6
            TextureId: -1, 1, 9
        }
    }
})",
                     "5.0.0"));
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("Strip")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    // Copies an element's index array into a vector; a null element gives an empty vector, so a
    // missing element fails the comparison instead of crashing.
    const auto indices = [](const KDuzLayerElement* element) {
        std::vector<int> out;
        if (element != nullptr)
            out.assign(element->GetIndexArray().Data(), element->GetIndexArray().Data() + element->GetIndexArray().Count());
        return out;
    };
    // Trace: -1 is kept as -1, 0 stays 0, and 5 lies past the single material, so it becomes 0.
    EXPECT_EQ(indices(mesh->GetLayer(0)->GetMaterials()), (std::vector<int>{-1, 0, 0}));
    EXPECT_EQ(indices(mesh->GetLayer(0)->GetTextures()), (std::vector<int>{-1, 0, 0}));
    // In layer 1, -1 is kept, while both 1 and 9 read back as 0.
    EXPECT_EQ(indices(mesh->GetLayer(1)->GetTextures()), (std::vector<int>{-1, 0, 0}));
}

// A point or corner that holds no number is damage, as in version 6: the
// read fails as corrupted and keeps nothing, where it read as 0.
TEST_F(Duz5ReaderTest, ValueThatIsNoNumberIsCorrupted) {
    // The first body has the letter O in place of a zero in a point; the second has the letter l
    // in place of a one in a polygon corner.
    for (const char* values : {"Vertices: 0,0,0, 1,O,0, 1,1,0\n    PolygonVertexIndex: 0,1,-3",
                               "Vertices: 0,0,0, 1,0,0, 1,1,0\n    PolygonVertexIndex: 0,l,-3"}) {
        SCOPED_TRACE(values);
        // Each body is wrapped into one model record and written as version 5.0.0; the read must
        // return false.
        EXPECT_FALSE(Load(std::string("Model: \"Model::Box\" {\n    ") + values + "\n}", "5.0.0"));
        EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eFileCorrupted);
        EXPECT_NE(std::string(reader->GetLastErrorString()).find("is no number"), std::string::npos)
            << reader->GetLastErrorString();
        // The damaged file leaves the root with no children, so the model it held is not kept.
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
        // The same reader opens the rewritten file on the next pass, so the current file is closed
        // first.
        reader->FileClose();
    }
}

TEST_F(Duz5ReaderTest, OldMeshLayerRecordsCheckTheirCounts) {
    // Two triangles with a single group value and colours mapped by polygon. Two GeometryLayers
    // follow: the first has texture ids 1 and 7, and six UV ids over two UVs; the second has the
    // largest int as its only texture index.
    ASSERT_TRUE(Load(R"(Model: "Model::Quads" {
    GeometryVersion: 123
    Vertices: 0,0,0, 1,0,0, 1,1,0, 0,1,0
    PolygonVertexIndex: 0,1,-3, 0,2,-4
    PolygonGroup: 5
    VertexColorInfo: {
        MappingInformationType: "ByPolygon"
        Colors: 1,0,0,1, 0,1,0,1
    }
    Texture: "Texture::A" {
    }
    Texture: "Texture::B" {
        Media: "Video::Clip"
    }
    GeometryLayer: {
        LayerTextureInfo: {
            TextureMode: 6
            TextureId: 1, 7
            UVMode: 8
            UVCount: 2
            UV: 0,0, 1,1
            UVId: 0, 1, 1, -1, 2, 0
        }
    }
    GeometryLayer: {
        LayerTextureInfo: {
            TextureMode: 2
            TextureId: 2147483647
        }
    }
})",
                     "5.0.0"));
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("Quads")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    // One group value for two polygons: every polygon in group 0.
    EXPECT_EQ(mesh->GetPolygonArray().Data()[1].mGroup, 0);
    // Colours by polygon are not a version 5 mapping: the element is empty.
    ASSERT_NE(mesh->GetLayer(0)->GetVertexColors(), nullptr);
    // The colour element exists, but its direct array is empty.
    EXPECT_EQ(mesh->GetLayer(0)->GetVertexColors()->GetDirectArray().Count(), 0);
    // Each texture layer is a new layer after layer 0. Texture 7 and UV -1
    // name nothing and are stored as 0; the huge texture index of the next
    // layer leaves its element empty.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    KDuzLayerElementTexture* textures = mesh->GetLayer(1)->GetTextures();
    ASSERT_NE(textures, nullptr);
    // Layer 1's own texture array holds only B, the texture its existing index 1 names.
    ASSERT_EQ(textures->GetDirectArray().Count(), 1);
    EXPECT_STREQ(textures->GetDirectArray().Data()[0]->GetName(), "B");
    ASSERT_EQ(textures->GetIndexArray().Count(), 2);
    // Texture index 7 names no texture and reads back as 0.
    EXPECT_EQ(textures->GetIndexArray().Data()[1], 0);
    KDuzLayerElementUV* uvs = mesh->GetLayer(1)->GetUVs();
    ASSERT_NE(uvs, nullptr);
    ASSERT_EQ(uvs->GetIndexArray().Count(), 6);
    // UV ids -1 and 2 lie outside the two UVs; both are stored as 0.
    EXPECT_EQ(uvs->GetIndexArray().Data()[3], 0);
    EXPECT_EQ(uvs->GetIndexArray().Data()[4], 0);
    KDuzLayerElementTexture* second = mesh->GetLayer(2)->GetTextures();
    ASSERT_NE(second, nullptr);
    // Layer 2 exists, but its element holds no texture, because the file's index names none.
    EXPECT_EQ(second->GetDirectArray().Count(), 0);
}

// "LayerIndex" places a mesh's texture layer (counted from layer 1) past
// layers without textures; an index that does not lie past the layer
// before, one too far past the last layer, and a missing one leave the
// layer at the running count.
TEST_F(Duz5ReaderTest, GeometryLayerIndexPlacesTextureLayers) {
    // Five textures and five GeometryLayers. Their LayerIndex values are 2, 1, the largest int, -3
    // and none.
    ASSERT_TRUE(Load(R"(Model: "Model::Sheet" {
    Vertices: 0,0,0, 1,0,0, 1,1,0
    PolygonVertexIndex: 0,1,-3
    Texture: "Texture::A" {
    }
    Texture: "Texture::B" {
    }
    Texture: "Texture::C" {
    }
    Texture: "Texture::D" {
    }
    Texture: "Texture::E" {
    }
    GeometryLayer: {
        LayerIndex: 2
        LayerTextureInfo: {
            TextureMode: 2
            TextureId: 0
        }
    }
    GeometryLayer: {
        LayerIndex: 1
        LayerTextureInfo: {
            TextureMode: 2
            TextureId: 1
        }
    }
    GeometryLayer: {
        LayerIndex: 2147483647
        LayerTextureInfo: {
            TextureMode: 2
            TextureId: 2
        }
    }
    GeometryLayer: {
        LayerIndex: -3
        LayerTextureInfo: {
            TextureMode: 2
            TextureId: 3
        }
    }
    GeometryLayer: {
        LayerTextureInfo: {
            TextureMode: 2
            TextureId: 4
        }
    }
})"));
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("Sheet")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    // Layer 0 plus seven more: three without textures, then one per texture layer.
    ASSERT_EQ(mesh->GetLayerCount(), 8);
    std::string shown;
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        const KDuzLayerElementTexture* textures = mesh->GetLayer(l)->GetTextures();
        const bool one = textures != nullptr && textures->GetDirectArray().Count() == 1;
        // Each layer shows its single texture's name, or "-" when it holds no texture or more than
        // one.
        shown += one ? textures->GetDirectArray().Data()[0]->GetName() : "-";
    }
    // Trace: A's LayerIndex 2 lands at layer 1 + 2 = 3, leaving layers 1 and 2 empty. B's 1 is not
    // past layer 3, so B takes the running count, 4. C's huge index falls to 5, D's -3 to 6, and
    // E, with no index, to 7.
    EXPECT_EQ(shown, "---ABCDE");
}

// "Media" gives the file of each clip to the textures that name it: the
// first of its two names that exists beside the file.
TEST_F(Duz5ReaderTest, MediaFileNamesReachTheirTextures) {
    // Only a.tif exists beside the file, not missing/a.tif, so the Found clip's Filename is passed
    // over for its RelativeFilename.
    std::ofstream((folder / "a.tif").string()) << "image";
    ASSERT_TRUE(Load(R"(Model: "Model::Box" {
    Vertices: 0,0,0, 1,0,0, 1,1,0
    PolygonVertexIndex: 0,1,-3
    Texture: "Texture::One" {
        Media: "Video::Found"
    }
    Texture: "Texture::Two" {
        Media: "Video::Other"
    }
}
Media: {
    Video: {
        Video: "Video::Found" {
            Type: "Clip"
            Filename: "missing/a.tif"
            RelativeFilename: "a.tif"
        }
        Video: "Video::Other" {
            Type: "Still"
            Filename: "a.tif"
        }
    }
})"));
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("Box")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    KDuzLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures();
    ASSERT_NE(textures, nullptr);
    ASSERT_EQ(textures->GetDirectArray().Count(), 2);
    const KDuzTexture* one = textures->GetDirectArray().Data()[0];
    const KDuzTexture* two = textures->GetDirectArray().Data()[1];
    // The chosen name is kept as a path inside the scratch folder, and the relative name is kept
    // as written.
    EXPECT_EQ(std::filesystem::path(one->GetFileName()), folder / "a.tif");
    EXPECT_STREQ(one->GetRelativeFileName(), "a.tif");
    // A video that is not a clip names no file.
    EXPECT_STREQ(two->GetFileName(), "");
}

TEST_F(Duz5ReaderTest, FogEndIsSetBeforeItsStart) {
    // The GLOBAL SETTINGS option is turned on for this read of the Version5 section.
    options->SetBoolOption("GLOBAL SETTINGS", true);
    ASSERT_TRUE(Load(R"(Definitions: {
}
Version5: {
    FogOptions: {
        FogStart: 1500
        FogEnd: 2000
    }
})",
                     "5.8.0"));
    // Both fog values must come back exactly as written, 1500 and 2000.
    EXPECT_DOUBLE_EQ(scene->GetGlobalLightSettings()->GetFogStart(), 1500.0);
    EXPECT_DOUBLE_EQ(scene->GetGlobalLightSettings()->GetFogEnd(), 2000.0);
}

TEST_F(Duz5ReaderTest, OldCharactersAreNamedAndKeepTheirInput) {
    // Four CHARACTER sections: an empty one; one with an input type, an index, a nameless link to
    // Hips and a control set; another empty one; and one that names a constraint.
    options->SetBoolOption("CHARACTER", true);
    ASSERT_TRUE(Load(R"(Model: "Model::Hips" {
    Type: "Null"
}
CHARACTER: {
}
CHARACTER: {
    INPUTOUTPUTTYPE: 1
    CHARACTERINDEX: 0
    BASE: {
        LINK: "" {
            MODEL: "Model::Hips"
        }
    }
    CONTROLSET: {
        TYPE: 1
    }
}
CHARACTER: {
}
CHARACTER: {
    CONSTRAINT: "Constraint::Hero"
})"));
    ASSERT_EQ(scene->GetCharacterCount(), 4);
    // Unnamed characters are named "Character", "Character1", "Character2" in reading order; the
    // one with CONSTRAINT takes the name after "Constraint::".
    const char* names[] = {"Character", "Character1", "Character2", "Hero"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(scene->GetCharacter(i)->GetName(), names[i]);
    auto* second = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(1));
    ASSERT_NE(second, nullptr);
    KDuzCharacterLink link;
    // Group 0, entry 0 is the slot the nameless BASE link fills, and it points at the Hips node.
    ASSERT_TRUE(second->GetCharacterLink(KDuzCharacterNodeGroupId(0, 0), &link));
    EXPECT_EQ(link.mNode, Node("Hips"));
    // The control set gets its plug; the character input stays character 0.
    EXPECT_EQ(scene->GetControlSetPlugCount(), 1);
    // CHARACTERINDEX 0 makes the first character the second one's input object.
    EXPECT_EQ(second->GetInputObject(), scene->GetCharacter(0));
}

TEST_F(Duz5ReaderTest, PosesOfSceneGenericPersistence) {
    options->SetBoolOption("CHARACTER", true);
    // The bind pose claims a million nodes but holds two PoseNode records, one of them naming a
    // missing model. A character pose carries its own nested scene.
    ASSERT_TRUE(Load(R"(Model: "Model::Hips" {
    Type: "Null"
}
SceneGenericPersistence: {
    Pose: "Pose::Bind" {
        Type: "BindPose"
        NbPoseNodes: 1000000
        PoseNode: {
            Node: "Model::Hips"
            Matrix: 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1
        }
        PoseNode: {
            Node: "Model::Nobody"
        }
    }
    Pose: "Pose::Stance" {
        Type: "CharacterPose"
        PoseScene: {
            Model: "Model::PoseHips" {
                Type: "Null"
            }
        }
    }
})"));
    std::vector<KDuzObject*> poses;
    KDuzCollectSrcObjects(scene, KDuzPose::ClassId(), poses);
    ASSERT_EQ(poses.size(), 1u);   // read once, by the bind and rest pose pass
    auto* pose = dynamic_cast<KDuzPose*>(poses[0]);
    EXPECT_TRUE(pose->IsBindPose());
    // Only the Hips entry is kept: the count follows the nodes found, not NbPoseNodes, and Nobody
    // names no node.
    EXPECT_EQ(pose->GetCount(), 1);
    ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
    auto* characterPose = dynamic_cast<KDuzCharacterPose*>(scene->GetCharacterPose(0));
    ASSERT_NE(characterPose, nullptr);
    ASSERT_NE(characterPose->GetScene(), nullptr);
    // PoseHips lives in the pose's own scene, not in the fixture scene.
    EXPECT_NE(characterPose->GetScene()->GetRootNode()->FindChild("PoseHips"), nullptr);
    // The nested read leaves the outer names alone.
    EXPECT_EQ(reader->GetFileObject()->FindObjectByName("Model::Hips"), Node("Hips"));
}

// A version 6 character pose holds its scene as version 5 content in the
// rest of its record; the version 6 reader reads it with this reader.
TEST_F(Duz5ReaderTest, Version6CharacterPoseScenesAreRead) {
    options->SetBoolOption("CHARACTER", true);
    // A 6.1.0 file whose character pose record holds Definitions, Objects and Connections sections
    // of its own.
    Write("6.1.0", R"(Definitions: {
    ObjectType: "Model" {
    }
    ObjectType: "Pose" {
    }
}
Objects: {
    Model: "Model::Hips", "Null" {
    }
    Pose: "Pose::Stance", "CharacterPose" {
        Definitions: {
            ObjectType: "Model" {
            }
        }
        Objects: {
            Model: "Model::PoseHips", "Null" {
                Type: "Null"
            }
        }
        Connections: {
            Connect: "OO", "Model::PoseHips", "Model::Scene"
        }
    }
}
Connections: {
    Connect: "OO", "Model::Hips", "Model::Scene"
})",
          path);
    // Only the version 6 reader reads this file; the fixture's reader is not used.
    KDuzReaderDuz6 six(manager, nullptr);
    ASSERT_TRUE(six.FileOpen(path.c_str()));
    ASSERT_TRUE(six.Read(scene, options)) << six.GetLastErrorString();
    ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
    auto* pose = dynamic_cast<KDuzCharacterPose*>(scene->GetCharacterPose(0));
    ASSERT_NE(pose, nullptr);
    ASSERT_NE(pose->GetScene(), nullptr);
    EXPECT_NE(pose->GetScene()->GetRootNode()->FindChild("PoseHips"), nullptr);
    // The outer scene keeps its own model, and only it.
    EXPECT_NE(Node("Hips"), nullptr);
    EXPECT_EQ(Node("PoseHips"), nullptr);
}

// A file may place the camera switcher below another node; reading again
// into the same scene clears it without losing the scene's switcher node.
TEST_F(Duz5ReaderTest, SceneSwitcherNodeBelowAModelSurvivesTheNextRead) {
    // The camera switcher is connected below Box, not to the scene.
    const char* body = R"(Definitions: {
    ObjectType: "Model" {
    }
}
Objects: {
    Model: "Model::Box", "Null" {
        Type: "Null"
    }
    Model: "Model::Camera Switcher", "CameraSwitcher" {
        Type: "CameraSwitcher"
    }
}
Connections: {
    Connect: "OO", "Model::Box", "Model::Scene"
    Connect: "OO", "Model::Camera Switcher", "Model::Box"
})";
    for (int read = 0; read < 2; ++read) {
        // A new reader on each pass, but the same fixture scene, so the second pass reads into a
        // scene that already holds the first pass's switcher node.
        reader = std::make_unique<KDuzReaderDuz>(manager, nullptr);
        ASSERT_TRUE(Load(body, "5.8.0"));
        ASSERT_NE(scene->GetCameraSwitcherNode(), nullptr);
        EXPECT_STREQ(scene->GetCameraSwitcherNode()->GetName(), "Camera Switcher");
    }
}

// The layered layout of 5.8 is the version 6 layout with the geometry in
// the model: the same scene both ways, in both encodings.
TEST_F(Duz5ReaderTest, LayeredFileReadsAsItsVersion6Counterpart) {
    // One body in the layered form: a mesh with a translation property, one triangle and an
    // "AllSame" material element, plus a Red material connected to it. It is written once as 5.8.0
    // and once as 6.1.0.
    const std::string body = R"(Definitions: {
    ObjectType: "Model" {
    }
    ObjectType: "Material" {
    }
}
Objects: {
    Model: "Model::Box", "Mesh" {
        Version: 232
        Properties60: {
            Property: "Lcl Translation", "Lcl Translation", "A+",1,2,3
        }
        Vertices: 0,0,0, 1,0,0, 1,1,0
        PolygonVertexIndex: 0,1,-3
        LayerElementMaterial: 0 {
            MappingInformationType: "AllSame"
            ReferenceInformationType: "IndexToDirect"
            Materials: 0
        }
        Layer: 0 {
            LayerElement: {
                Type: "LayerElementMaterial"
                TypedIndex: 0
            }
        }
    }
    Material: "Material::Red", "" {
        ShadingModel: "phong"
        Properties60: {
            Property: "DiffuseColor", "ColorRGB", "",1,0,0
        }
    }
}
Connections: {
    Connect: "OO", "Model::Box", "Model::Scene"
    Connect: "OO", "Material::Red", "Model::Box"
})";
    const std::string v5 = (folder / "five.duz").string();
    const std::string v6 = (folder / "six.duz").string();
    const std::string v5binary = (folder / "five-binary.duz").string();
    Write("5.8.0", body, v5);
    Write("6.1.0", body, v6);
    // A binary copy of the 5.8.0 ASCII file, made by the test support converter.
    ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(v5, v5binary, 5800));

    // Each read goes into a scene of its own, which is dumped to text and destroyed, so the three
    // reads share no objects; failures carry the file name.
    auto read = [&](auto& anyReader, const std::string& file) {
        KDuzScene* target = KDuzScene::Create(manager, "");
        EXPECT_TRUE(anyReader.FileOpen(file.c_str())) << file;
        EXPECT_TRUE(anyReader.Read(target, options)) << file << ": " << anyReader.GetLastErrorString();
        std::string dump = duztest::DumpScene(*target);
        target->Destroy();
        return dump;
    };
    KDuzReaderDuz6 six(manager, nullptr);
    KDuzReaderDuz five(manager, nullptr);
    KDuzReaderDuz fiveBinary(manager, nullptr);
    // The version 6 dump is the reference; an empty diff means the version 5 reads gave the same
    // scene.
    const std::string expected = read(six, v6);
    EXPECT_EQ(duztest::DiffDumps(expected, read(five, v5)), "");
    EXPECT_EQ(duztest::DiffDumps(expected, read(fiveBinary, v5binary)), "");
}

TEST_F(Duz5ReaderTest, HostileCountsAndNamesAreHarmless) {
    options->SetBoolOption("CHARACTER", true);
    options->SetBoolOption("LINK", true);
    // A model with an empty name that lists itself twice and has polygon indices at the int
    // limits. It has too few normal, weight and transform values, and a link to a missing model
    // whose indexes name points that do not exist. The character links name unknown nodes, a
    // parameter holds a value near the double maximum, and a pose gives a negative count.
    ASSERT_TRUE(Load(R"(Model: "Model::" {
    Children: "Model::", "Model::"
    PolygonVertexIndex: -2147483648, 2147483647
    Normals: 1
    Link: "Model::Nowhere" {
        Indexes: 0, 5, -1
        Weights: 1
        Transform: 1,2
    }
    GeometryUVInfo: {
        TextureUV: 1
    }
}
CHARACTER: {
    BASE: {
        LINK: "NoSuchNode" {
        }
        LINK: "" {
        }
    }
    FILTERSET: {
        PARAM: {
            NAME: "HipsTOffset"
            VALUE1: 1e308
        }
    }
    CONTROLSET: {
        EFFECTOR: {
            LINK: {
                NAME: "NotAnEffector"
                MODEL: "Model::"
            }
        }
    }
}
Pose: "Pose::P" {
    Type: "BindPose"
    NbPoseNodes: -5
})"));
    // The read must still succeed, and the single CHARACTER section still yields one character.
    EXPECT_EQ(scene->GetCharacterCount(), 1);
}

TEST_F(Duz5ReaderTest, ImporterChoosesTheReaderAndReportsErrors) {
    // A minimal old-layout file with one Null model.
    Write("5.0.0", "Model: \"Model::Box\" {\n    Type: \"Null\"\n}\n", path);
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetLastErrorString();
    // The importer picked the version 5 reader for this file from the file itself.
    EXPECT_NE(dynamic_cast<KDuzReaderDuz*>(importer->GetReader()), nullptr);
    ASSERT_TRUE(importer->Import(scene)) << importer->GetLastErrorString();
    EXPECT_NE(Node("Box"), nullptr);
    importer->Destroy();

    KDuzReaderDuz closed(manager, nullptr);
    // On a reader that never opened a file, Read with options fails with eFileNotOpened.
    EXPECT_FALSE(closed.Read(scene, options));
    EXPECT_EQ(closed.GetLastErrorID(), KDuzReader::eFileNotOpened);
    // With null options, the error is eStreamOptionsNotSet, so the options are checked before the
    // open file is.
    EXPECT_FALSE(closed.Read(scene, nullptr));
    EXPECT_EQ(closed.GetLastErrorID(), KDuzReader::eStreamOptionsNotSet);
}

// Equal textures and materials keep the first of each; the names of the
// others reach the survivor, so later connections land on it.
TEST_F(Duz5ReaderTest, EqualTexturesAndMaterialsMergeIntoTheFirst) {
    // Three textures share one FileName and two materials are both empty. The connections name the
    // last texture and the second material, not the survivors.
    ASSERT_TRUE(Load(R"(Definitions: {
    ObjectType: "Model" {
    }
    ObjectType: "Texture" {
    }
    ObjectType: "Material" {
    }
}
Objects: {
    Model: "Model::Box", "Mesh" {
        Vertices: 0,0,0, 1,0,0, 1,1,0
        PolygonVertexIndex: 0,1,-3
    }
    Texture: "Texture::Tex", "" {
        FileName: "a.tif"
    }
    Texture: "Texture::Tex1", "" {
        FileName: "a.tif"
    }
    Texture: "Texture::Tex2", "" {
        FileName: "a.tif"
    }
    Material: "Material::M", "" {
    }
    Material: "Material::M1", "" {
    }
}
Connections: {
    Connect: "OO", "Model::Box", "Model::Scene"
    Connect: "OO", "Texture::Tex2", "Model::Box"
    Connect: "OO", "Material::M1", "Model::Box"
})",
                     "5.8.0"));
    // One texture and one material remain in the scene after the merge.
    ASSERT_EQ(scene->GetTextureCount(), 1);
    ASSERT_EQ(scene->GetMaterialCount(), 1);
    KDuzObject* kept = scene->GetTexture(0);
    // Tex2's name now resolves to the kept texture.
    EXPECT_EQ(reader->GetFileObject()->FindObjectByName("Texture::Tex2"), kept);
    KDuzNode* box = Node("Box");
    ASSERT_NE(box, nullptr);
    std::vector<KDuzObject*> textures;
    KDuzCollectSrcObjects(box, KDuzTexture::ClassId(), textures);
    ASSERT_EQ(textures.size(), 1u);
    // Box's texture connection, made by name to Tex2, lands on the survivor.
    EXPECT_EQ(textures[0], kept);
    std::vector<KDuzObject*> materials;
    KDuzCollectSrcObjects(box, KDuzSurfaceMaterial::ClassId(), materials);
    ASSERT_EQ(materials.size(), 1u);
    // The connection to M1 likewise lands on the one remaining material.
    EXPECT_EQ(materials[0], scene->GetMaterial(0));
}

TEST_F(Duz5ReaderTest, UserPropertiesAndSolverParameters) {
    options->SetBoolOption("CHARACTER", true);
    // Three user properties: a Number with a value and a max, a vector with three values, and an
    // unknown type. A FILTERSET gives HipsTOffset a mode and three values, and also names an
    // unknown parameter.
    ASSERT_TRUE(Load(R"(Model: "Model::Box" {
    Type: "Null"
    UserProperty: {
        Name: "Speed"
        Type: "Number"
        Value: 3.5
        Max: 10
    }
    UserProperty: {
        Name: "Aim"
        Type: "vector"
        Value: 1,2,3
    }
    UserProperty: {
        Name: "Odd"
        Type: "NoSuchType"
    }
}
CHARACTER: {
    FILTERSET: {
        PARAM: {
            NAME: "HipsTOffset"
            MODE: 1
            VALUE0: 1
            VALUE1: 2
            VALUE2: 3
        }
        PARAM: {
            NAME: "NoSuchParameter"
            VALUE0: 9
        }
    }
})"));
    KDuzNode* box = Node("Box");
    ASSERT_NE(box, nullptr);
    // A Number property is found under its name followed by its type in parentheses.
    KDuzProperty speed = box->FindProperty("Speed (Number)");
    ASSERT_TRUE(speed.IsValid());
    double value = 0.0;
    speed.GetValue(&value, eValueKindDouble);
    EXPECT_DOUBLE_EQ(value, 3.5);
    EXPECT_DOUBLE_EQ(speed.GetMaxLimit(), 10.0);
    // A vector type keeps the name, whatever its case.
    EXPECT_TRUE(box->FindProperty("Aim").IsValid());
    // An unknown type creates no property under that combined name.
    EXPECT_FALSE(box->FindProperty("Odd (NoSuchType)").IsValid());

    auto* character = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(0));
    ASSERT_NE(character, nullptr);
    const KDuzCharacterParameterBlock* block = character->GetSolverParameters();
    const char* rows[] = {"HipsTOffsetX", "HipsTOffsetY", "HipsTOffsetZ"};
    for (int axis = 0; axis < 3; ++axis) {
        // HipsTOffset's VALUE0, VALUE1 and VALUE2 fill rows X, Y and Z with 1, 2 and 3, and MODE 1
        // is applied to each row.
        const int row = KDuzCharacterParameterIndex(rows[axis]);
        ASSERT_GE(row, 0) << rows[axis];
        EXPECT_EQ(block->GetMode(row), 1);
        EXPECT_DOUBLE_EQ(block->GetValue(row), axis + 1.0);
    }
}

// Records of kinds this SDK has no class for are read past and named in the
// reader's message; a file without them leaves the message empty.
TEST_F(Duz5ReaderTest, SkippedRecordsAreNamedInTheMessage) {
    // The GOBO option is on. The body has an ACTOR section and a GoboManager whose Gobo record and
    // LightGobo line tie the Lamp to the Stars gobo.
    options->SetBoolOption("GOBO", true);
    ASSERT_TRUE(Load(R"(Model: "Model::Lamp" {
    Type: "Light"
}
ACTOR: {
}
GoboManager: {
    Gobo: {
        GoboName: "Stars"
        GoboPath: "stars.tif"
        DrawComponent: 1,0,1
    }
    LightGobo: "Model::Lamp", "Stars"
})"));
    // Skipped kinds are listed in the order met, separated by commas after a fixed lead-in.
    EXPECT_STREQ(reader->GetMessageText().Buffer(), "Records without a class in this SDK were skipped: ACTOR, Gobo");
    auto* light = dynamic_cast<KDuzLight*>(Node("Lamp")->GetNodeAttribute());
    ASSERT_NE(light, nullptr);
    // The LightGobo line gives the light the gobo's path.
    EXPECT_STREQ(light->GetFileName(), "stars.tif");

    reader = std::make_unique<KDuzReaderDuz>(manager, nullptr);
    // A fresh reader and a file with no skipped records produce an empty message.
    ASSERT_TRUE(Load("Model: \"Model::Lamp\" {\n    Type: \"Light\"\n}\n"));
    EXPECT_STREQ(reader->GetMessageText().Buffer(), "");
}

// Every pose scene is a nested read of its own; nesting is cut off before
// it can exhaust the stack, and the outer poses keep their scenes.
TEST_F(Duz5ReaderTest, DeeplyNestedPoseScenesStopAtTheirLimit) {
    options->SetBoolOption("CHARACTER", true);
    // The Leaf model is wrapped 200 times; each level is a CharacterPose whose PoseScene holds the
    // next level.
    std::string body = "Model: \"Model::Leaf\" {\n    Type: \"Null\"\n}\n";
    for (int level = 0; level < 200; ++level)
        body = "SceneGenericPersistence: {\nPose: \"Pose::P\" {\nType: \"CharacterPose\"\nPoseScene: {\n" + body +
               "}\n}\n}\n";
    ASSERT_TRUE(Load(body));
    KDuzScene* current = scene;
    int depth = 0;
    // Walks down one pose per level and stops at a scene without exactly one character pose, or at
    // a pose without a scene.
    while (current != nullptr && current->GetCharacterPoseCount() == 1) {
        auto* pose = dynamic_cast<KDuzCharacterPose*>(current->GetCharacterPose(0));
        ASSERT_NE(pose, nullptr);
        current = pose->GetScene();
        ++depth;
    }
    // The depth reached equals the limit: levels up to it are kept and the deeper ones, out of
    // 200, are not.
    EXPECT_EQ(depth, KDuzReaderDuz::kMaxPoseSceneDepth);
}

// The sample files hold every section of each layout; both import through
// the importer in both encodings with the same result.
TEST_F(Duz5ReaderTest, SampleFilesImportInBothEncodings) {
    // The samples are copied into the scratch folder, so the binary copies are made and removed
    // there.
    const std::filesystem::path data = duztest::TestDataFolder();
    for (const char* name : {"duz5-old-layout.duz", "duz5-layered.duz"}) {
        SCOPED_TRACE(name);
        const std::string ascii = (folder / name).string();
        const std::string binary = (folder / (std::string("binary-") + name)).string();
        std::filesystem::copy_file(data / "duz5" / name, ascii,
                                   std::filesystem::copy_options::overwrite_existing);
        // Each sample also gets a binary copy, made with the same converter setting as the layered
        // test.
        ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(ascii, binary, 5800));
        std::string dumps[2];
        for (int encoding = 0; encoding < 2; ++encoding) {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            // Encoding 0 imports the ASCII copy and encoding 1 the binary one, each through a new
            // importer and into a new scene.
            ASSERT_TRUE(importer->Initialize((encoding == 0 ? ascii : binary).c_str()));
            EXPECT_NE(dynamic_cast<KDuzReaderDuz*>(importer->GetReader()), nullptr);
            KDuzScene* target = KDuzScene::Create(manager, "");
            ASSERT_TRUE(importer->Import(target)) << importer->GetLastErrorString();
            KDuzNode* box = target->GetRootNode()->FindChild("Box");
            ASSERT_NE(box, nullptr);
            EXPECT_NE(dynamic_cast<KDuzMesh*>(box->GetNodeAttribute()), nullptr);
            // The take was read into a take node of its own.
            EXPECT_EQ(box->GetTakeNodeCount(), 2);
            EXPECT_EQ(target->GetCharacterPoseCount(), 1);
            // The fog end of 100 and the single character pose come from the sample files'
            // content.
            EXPECT_DOUBLE_EQ(target->GetGlobalLightSettings()->GetFogEnd(), 100.0);
            duztest::SceneDumpOptions dumpOptions;
            dumps[encoding] = duztest::DumpScene(*target, dumpOptions);
            target->Destroy();
            importer->Destroy();
        }
        // Both encodings of one sample must dump the same scene.
        EXPECT_EQ(duztest::DiffDumps(dumps[0], dumps[1]), "");
    }
}

// A cluster's transforms are relative to its link: the link's matrix goes
// first. The link turns a quarter about Z and moves by (5, 0, 0), so the
// transform's (1, 2, 3) lands at (3, 1, 3).
TEST_F(Duz5ReaderTest, OldLayoutClusterTransformsFollowTheirLink) {
    options->SetBoolOption("LINK", true);
    // Bone is linked to Body's points 0 and 1 with weights 1 and 0.5. Transform moves by (1, 2,
    // 3), TransformLink turns a quarter and moves by (5, 0, 0), and AssociateModel moves by (0, 0,
    // -1).
    ASSERT_TRUE(Load(R"(Model: "Model::Bone" {
    Type: "Null"
}
Model: "Model::Body" {
    Vertices: 0,0,0, 1,0,0, 1,1,0
    PolygonVertexIndex: 0,1,-3
    Link: "Model::Bone" {
        Indexes: 0,1
        Weights: 1,0.5
        Transform: 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1
        TransformLink: 0,1,0,0, -1,0,0,0, 0,0,1,0, 5,0,0,1
        AssociateModel: "Model::Bone" {
            Transform: 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,-1,1
        }
    }
})"));
    auto* mesh = dynamic_cast<KDuzMesh*>(Node("Body")->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(0));
    ASSERT_NE(skin, nullptr);
    KDuzCluster* cluster = skin->GetCluster(0);
    ASSERT_NE(cluster, nullptr);
    struct Row {
        const char* name;
        KgeMatrix matrix;
        double x, y, z;
    };
    // Worked row-vector product: 1·(0,1,0) + 2·(−1,0,0) + 3·(0,0,1) + (5,0,0) = (3,1,3); for the
    // associate model, (0,0,−1) + (5,0,0) = (5,0,−1).
    const Row rows[] = {{"transform", cluster->GetStoredTransformMatrix(), 3, 1, 3},
                        {"associate model", cluster->GetStoredTransformAssociateModelMatrix(), 5, 0, -1}};
    for (const Row& row : rows) {
        // Elements 12 to 14 of the stored matrix hold its translation.
        EXPECT_NEAR(row.matrix.Data()[12], row.x, 1e-12) << row.name;
        EXPECT_NEAR(row.matrix.Data()[13], row.y, 1e-12) << row.name;
        EXPECT_NEAR(row.matrix.Data()[14], row.z, 1e-12) << row.name;
    }
}

// Old-layout character links: one without a node of its own or a template
// name keeps its offsets and rotation space; one found by name may name a
// node of any group, not only of the groups up to its block's.
TEST_F(Duz5ReaderTest, OldCharacterLinksKeepOffsetsAndFindNamesInEveryGroup) {
    options->SetBoolOption("CHARACTER", true);
    // The first character has a nameless link with offsets and a rotation space; the second has
    // links named Hips and Neck1.
    ASSERT_TRUE(Load(R"(Model: "Model::Hips" {
    Type: "Null"
}
Model: "Model::Head" {
    Type: "Null"
}
CHARACTER: {
    BASE: {
        LINK: "" {
            MODEL: "Model::Hips"
            TOFFSETX: 1.5
            ROFFSETY: 30
            SOFFSETZ: 2
            ROTATIONSPACE: {
                PRE: 10,20,30
                ORDER: 2
            }
        }
    }
}
CHARACTER: {
    BASE: {
        LINK: "Hips" {
            MODEL: "Model::Hips"
        }
        LINK: "Neck1" {
            MODEL: "Model::Head"
            TOFFSETY: -1
        }
    }
})"));
    ASSERT_EQ(scene->GetCharacterCount(), 2);
    auto* first = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(0));
    ASSERT_NE(first, nullptr);
    KDuzCharacterLink link;
    ASSERT_TRUE(first->GetCharacterLink(KDuzCharacterNodeGroupId(0, 0), &link));
    EXPECT_EQ(link.mNode, Node("Hips"));
    EXPECT_DOUBLE_EQ(link.mOffsetT.GetElement(0), 1.5);
    EXPECT_DOUBLE_EQ(link.mOffsetR.GetElement(1), 30.0);
    EXPECT_DOUBLE_EQ(link.mOffsetS.GetElement(2), 2.0);
    EXPECT_TRUE(link.mHasRotSpace);
    // PRE 10, 20, 30 is kept as the pre-rotation, so its Z element is 30.
    EXPECT_DOUBLE_EQ(link.mPreRotation.GetElement(2), 30.0);
    EXPECT_EQ(link.mRotOrder, 2);

    auto* second = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(1));
    ASSERT_NE(second, nullptr);
    int group = 0;
    int entry = 0;
    // Looking up Neck1 by name gives a group other than 0; the link is then read back from that
    // slot and holds Head with its Y offset.
    ASSERT_TRUE(KDuzCharacterFindNodeByName("Neck1", false, group, entry));
    ASSERT_NE(group, 0);
    ASSERT_TRUE(second->GetCharacterLink(KDuzCharacterNodeGroupId(group, entry), &link));
    EXPECT_EQ(link.mNode, Node("Head"));
    EXPECT_DOUBLE_EQ(link.mOffsetT.GetElement(1), -1.0);
}

// Records both readers share, read with the values version 5 gives them.
TEST_F(Duz5ReaderTest, SharedRecordsReadAsVersion5GivesThem) {
    // Old layout: an inline texture's cropping.
    ASSERT_TRUE(Load(R"(Model: "Model::Box" {
    Vertices: 0,0,0, 1,0,0, 1,1,0
    PolygonVertexIndex: 0,1,-3
    Texture: "Texture::Bricks" {
        ModelUVTranslation: 0.1, 0.2
        Cropping: 1, 2, 3, 4
    }
})",
                     "2.0.0"));
    // The 2.0.0 inline texture is found as a source object of the first scene.
    auto* inlineTexture = dynamic_cast<KDuzTexture*>(scene->GetSrcObject(KDuzTexture::ClassId(), 0));
    ASSERT_NE(inlineTexture, nullptr);
    // Layered layout: a material, a texture and the fog.
    KDuzScene* layered = KDuzScene::Create(manager, "");
    // The scene pointer is redirected so that Load and Node use the new scene, while the first
    // scene still holds inlineTexture.
    scene = layered;
    reader = std::make_unique<KDuzReaderDuz>(manager, nullptr);
    options->SetBoolOption("GLOBAL SETTINGS", true);
    ASSERT_TRUE(Load(R"(Definitions: {
    ObjectType: "Model" {
    }
    ObjectType: "Material" {
    }
    ObjectType: "Texture" {
    }
}
Objects: {
    Material: "Material::Red", "" {
        ShadingModel: "Phong"
    }
    Texture: "Texture::Bricks", "" {
        TextureName: "Texture::Bricks"
        ModelUVTranslation: 0.1, 0.2
        ModelUVScaling: 3, 4
        Cropping: 1, 2, 3, 4
    }
}
Version5: {
    FogOptions: {
        FogColor: 0.1, 0.2, 0.3, 0.5
    }
})",
                     "5.8.0"));
    auto* texture = dynamic_cast<KDuzTexture*>(layered->GetSrcObject(KDuzTexture::ClassId(), 0));
    ASSERT_NE(texture, nullptr);
    for (KDuzTexture* each : {inlineTexture, texture}) {
        SCOPED_TRACE(each == texture ? "layered" : "old");
        // The first value is V, the second U.
        double u = 0.0;
        double v = 0.0;
        // Translation 0.1, 0.2 in the file reads as u = 0.2 and v = 0.1, in both layouts.
        each->GetModelUVTranslation(u, v);
        EXPECT_DOUBLE_EQ(u, 0.2);
        EXPECT_DOUBLE_EQ(v, 0.1);
        // Kept as the file's fourth, second, third and first value.
        EXPECT_EQ(each->GetFirstCropping(), 4);
        EXPECT_EQ(each->GetSecondCropping(), 2);
        EXPECT_EQ(each->GetThirdCropping(), 3);
        EXPECT_EQ(each->GetFourthCropping(), 1);
    }
    double u = 0.0;
    double v = 0.0;
    // Scaling 3, 4 swaps the same way: u = 4 and v = 3.
    texture->GetModelUVScaling(u, v);
    EXPECT_DOUBLE_EQ(u, 4.0);
    EXPECT_DOUBLE_EQ(v, 3.0);
    auto* material = dynamic_cast<KDuzSurfaceMaterial*>(layered->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0));
    ASSERT_NE(material, nullptr);
    // "Phong" is lowercased in the layered layout too.
    EXPECT_STREQ(material->GetShadingModel().GetString().Buffer(), "phong");
    const KDuzRGBAColor fog = layered->GetGlobalLightSettings()->GetFogColor();
    EXPECT_DOUBLE_EQ(fog.mBlue, 0.3);
    // Blue is kept, but the file's alpha of 0.5 reads back as 1.0.
    EXPECT_DOUBLE_EQ(fog.mAlpha, 1.0);
}

// A "Switcher" section names the cameras and the index; a camera switcher
// model record with nothing of its own keeps both.
TEST_F(Duz5ReaderTest, EmptySwitcherRecordKeepsTheSwitcherSection) {
    // The Switcher section precedes the Objects section, and the switcher model record holds
    // nothing but its type.
    ASSERT_TRUE(Load(R"(Definitions: {
    ObjectType: "Model" {
    }
}
Switcher: {
    CameraId: 2
    CameraIndexName: "Model::A", "Model::B"
}
Objects: {
    Model: "Model::Camera Switcher", "CameraSwitcher" {
        Type: "CameraSwitcher"
    }
})",
                     "5.8.0"));
    KDuzNode* node = scene->GetCameraSwitcherNode();
    ASSERT_NE(node, nullptr);
    auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(node->GetCameraSwitcher());
    ASSERT_NE(switcher, nullptr);
    ASSERT_EQ(switcher->GetCameraNameCount(), 2);
    // "Model::B" is stored as "B", without its prefix.
    EXPECT_STREQ(switcher->GetCameraName(1), "B");
    // CameraId 2 becomes the default camera index.
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 2);
}

}  // namespace
}  // namespace duzsdk
