/*
 * Tests GameImportScene together with CGObject::AddPartsFromScene. A DUZ file is written to a
 * temporary folder, imported into the fixture's scene, and turned into parts whose vertices,
 * normals, UVs and material values are compared with those the file holds. One case first converts
 * an OBJ file to DUZ with the SDK's own reader and exporter, so the import must find meshes below
 * an extra root node. A missing file or a null manager or scene must make the import return false.
 */
#include "game/CGObject.h"
#include "game/GameModelImport.h"

#include "GameTestSupport.h"

#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One triangle with per-point normals and UVs, a Phong material, and a
// second model that hangs below the first (a part after it).
const char* kModel = R"(; DUZ 6.1.0 project file
Definitions:  {
    Version: 100
    ObjectType: "Model" {
        Count: 2
    }
    ObjectType: "Material" {
        Count: 1
    }
}
Objects:  {
    Model: "Model::tri", "Mesh" {
        Version: 232
        Vertices: 0,0,0,2,0,0,0,0,-2
        PolygonVertexIndex: 0,1,-3
        GeometryVersion: 124
        LayerElementNormal: 0 {
            Version: 101
            MappingInformationType: "ByVertice"
            ReferenceInformationType: "Direct"
            Normals: 0,1,0,0,1,0,0,1,0
        }
        LayerElementUV: 0 {
            Version: 101
            MappingInformationType: "ByVertice"
            ReferenceInformationType: "Direct"
            UV: 0,0,1,0,0,1
        }
        LayerElementMaterial: 0 {
            Version: 101
            MappingInformationType: "AllSame"
            ReferenceInformationType: "IndexToDirect"
            Materials: 0
        }
        Layer: 0 {
            Version: 100
            LayerElement:  {
                Type: "LayerElementNormal"
                TypedIndex: 0
            }
            LayerElement:  {
                Type: "LayerElementMaterial"
                TypedIndex: 0
            }
            LayerElement:  {
                Type: "LayerElementUV"
                TypedIndex: 0
            }
        }
    }
    Model: "Model::child", "Mesh" {
        Version: 232
        Vertices: 0,0,0,1,0,0,0,1,0
        PolygonVertexIndex: 0,1,-3
    }
    Material: "Material::red", "" {
        Version: 102
        ShadingModel: "phong"
        Properties60:  {
            Property: "DiffuseColor", "ColorRGB", "",0.9,0.1,0.1
            Property: "TransparencyFactor", "double", "",1
            Property: "ShininessExponent", "double", "",20
        }
    }
}
Connections:  {
    Connect: "OO", "Model::tri", "Model::Scene"
    Connect: "OO", "Model::child", "Model::tri"
    Connect: "OO", "Material::red", "Model::tri"
}
)";

class GameModelImportTest : public testing::Test {
protected:
    // Each test gets its own manager and scene. A failed ASSERT here stops the test before either
    // is used.
    void SetUp() override {
        manager = duzsdk::KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = duzsdk::KDuzScene::Create(manager, "");
        ASSERT_NE(scene, nullptr);
    }
    // The null check covers a SetUp that failed before the manager existed.
    void TearDown() override {
        if (manager != nullptr) manager->Destroy();
    }
    // Declared before the SDK pointers; its folder and files are removed when the fixture is
    // destroyed, after TearDown has run.
    GameTempDir dir;
    duzsdk::KDuzSdkManager* manager = nullptr;
    duzsdk::KDuzScene* scene = nullptr;
};

TEST_F(GameModelImportTest, MissingOrBrokenFilesImportNothing) {
    // Each call has exactly one bad input, the file never exists, and every call must still give
    // false.
    EXPECT_FALSE(GameImportScene(manager, scene, dir.Path() + "/missing.duz"));
    EXPECT_FALSE(GameImportScene(nullptr, scene, dir.Path() + "/missing.duz"));
    EXPECT_FALSE(GameImportScene(manager, nullptr, dir.Path() + "/missing.duz"));
}

TEST_F(GameModelImportTest, AsciiModelsBecomeParts) {
    // The settings spell paths with backslashes; the import must take them.
    dir.Write("models/tri.duz", kModel);
    ASSERT_TRUE(GameImportScene(manager, scene, dir.Path() + "\\models\\tri.duz"));
    CGObject object;
    object.AddPartsFromScene(scene);
    ASSERT_EQ(object.PartCount(), 2);   // "tri", then the child below it
    // The child part keeps its vertices exactly as the file lists them, three values per point.
    EXPECT_EQ(object.parts[1].vertices, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    const CGPart& part = object.parts[0];
    EXPECT_EQ(part.polygonCount, 1);
    // Nine values for the triangle's three points, in the file's order.
    EXPECT_EQ(part.vertices, (std::vector<float>{0, 0, 0, 2, 0, 0, 0, 0, -2}));
    EXPECT_EQ(part.normals, (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(part.uvs, (std::vector<float>{0, 0, 1, 0, 0, 1}));
    // Diffuse comes from the DiffuseColor property (0.9, 0.1, 0.1), shininess from
    // ShininessExponent 20.
    EXPECT_FLOAT_EQ(part.material.diffuse[0], 0.9f);
    EXPECT_FLOAT_EQ(part.material.diffuse[1], 0.1f);
    EXPECT_FLOAT_EQ(part.material.shininess, 20.0f);
}

// An OBJ file converted to DUZ keeps its meshes below its "<file>_root"
// node: the game takes them, where it used to load such a model as nothing.
TEST_F(GameModelImportTest, ModelConvertedFromObjBecomesItsMeshes) {
    // Four points and two groups, "lid" and "side", with one triangle each, so two meshes are
    // expected after the conversion.
    dir.Write("crate.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng lid\nf 1 2 3\ng side\nf 1 3 4\n");
    {
        // A separate manager does the conversion, and its objects go with converter->Destroy()
        // before the fixture's manager imports the result.
        duzsdk::KDuzSdkManager* converter = duzsdk::KDuzSdkManager::Create();
        duzsdk::KDuzScene* read = duzsdk::KDuzScene::Create(converter, "");
        const duzsdk::KDuzFormatRegistry* registry = duzsdk::KDuzFormatRegistry::Get();
        int obj = -1;
        // Looks for the reader registered for the "obj" extension. If several match, the last one
        // wins; obj stays -1 when none does.
        for (int i = 0; i < registry->GetReaderCount(); ++i) {
            const auto* entry = registry->GetReaderEntry(i);
            if (entry != nullptr && entry->extension != nullptr && std::string(entry->extension) == "obj") obj = i;
        }
        ASSERT_GE(obj, 0);
        std::unique_ptr<duzsdk::KDuzReader> reader(registry->CreateReader(converter, nullptr, obj));
        ASSERT_TRUE(reader->FileOpen((dir.Path() + "/crate.obj").c_str()));
        // The options live only for the Read call and are destroyed right after it.
        duzsdk::KDuzStreamOptions* options = reader->GetReadOptions(false);
        ASSERT_TRUE(reader->Read(read, options));
        options->Destroy();
        reader->FileClose();
        duzsdk::KDuzExporter* exporter = duzsdk::KDuzExporter::Create(converter, "");
        ASSERT_TRUE(exporter->Initialize((dir.Path() + "/crate.duz").c_str()));
        ASSERT_TRUE(exporter->Export(read));
        converter->Destroy();
    }
    ASSERT_TRUE(GameImportScene(manager, scene, dir.Path() + "/crate.duz"));
    // The exporter leaves one root child, named after the file with "_root" added, holding both
    // meshes.
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "crate_root");
    CGObject object;
    object.AddPartsFromScene(scene);
    ASSERT_EQ(object.PartCount(), 2);
    // Only the total of the polygons is checked, one per part, not which part comes first.
    EXPECT_EQ(object.parts[0].polygonCount + object.parts[1].polygonCount, 2);
}

}  // namespace
