// A scene built through the API the first way one tries (points set one by
// one with their normals, a material added to the mesh, a texture on the
// material's diffuse colour) and exported through every writer with
// the writer's own options: every file holds the points and the
// material, and the file read back has them; another format's options are
// refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace builtscene {

// Every writer the exporter chooses by extension.
const char* const kExtensions[] = {"obj", "dxf", "3ds", "dae", "duz"};

class BuiltSceneExportTest : public exporttest::ExportFolderTest {
protected:
    // A unit square at height 2 under node "Tile", its points set with
    // SetControlPointAt on a mesh without layers, material "Paint" added
    // to the mesh, texture "paint.bmp" on the material's diffuse colour.
    void BuildTile() {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        const KgeTVector corners[] = {KgeTVector(0, 0, 2, 1), KgeTVector(1, 0, 2, 1), KgeTVector(1, 1, 2, 1),
                                      KgeTVector(0, 1, 2, 1)};
        for (int i = 0; i < 4; ++i) ASSERT_NE(mesh->SetControlPointAt(corners[i], KgeTVector(0, 0, 1, 0), i), nullptr);
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        KDuzSurfacePhong* paint = KDuzSurfacePhong::Create(manager, "Paint");
        ASSERT_EQ(mesh->AddMaterial(paint), 0);
        std::ofstream(folder / "paint.bmp") << "image";
        KDuzTexture* texture = KDuzTexture::Create(manager, "paint");
        texture->SetFileName((folder / "paint.bmp").string().c_str());
        ASSERT_TRUE(paint->FindProperty("DiffuseColor").ConnectSrcObject(texture));
        KDuzNode* node = KDuzNode::Create(manager, "Tile");
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }

    bool Export(const fs::path& path, KDuzStreamOptions* options) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        const bool ok = exporter->Export(scene, options);
        messages = exporter->GetMessageText().Buffer();
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        return ok;
    }

    // The first mesh below the root of a scene.
    static const KDuzMesh* FirstMesh(KDuzNode* node) {
        if (const auto* mesh = dynamic_cast<const KDuzMesh*>(node->GetMesh())) return mesh;
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (const KDuzMesh* mesh = FirstMesh(node->GetChild(i))) return mesh;
        return nullptr;
    }

    std::string messages;
    std::string error;
};

TEST_F(BuiltSceneExportTest, EveryWriterKeepsThePointsAndTheMaterial) {
    BuildTile();
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const fs::path path = folder / (std::string("tile.") + extension);
        ASSERT_TRUE(Export(path, nullptr)) << error;
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(exporttest::ReadWithRegistry(manager, path, read));
        const KDuzMesh* mesh = FirstMesh(read->GetRootNode());
        ASSERT_NE(mesh, nullptr);
        // The square, not four points at the origin (transforms may move
        // it into the node: its size tells).
        ASSERT_EQ(mesh->GetControlPointsCount(), 4);
        double low[3] = {1e9, 1e9, 1e9};
        double high[3] = {-1e9, -1e9, -1e9};
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], mesh->GetControlPoints()[i][k]);
                high[k] = std::max(high[k], mesh->GetControlPoints()[i][k]);
            }
        }
        EXPECT_NEAR(high[0] - low[0], 1.0, 1e-6);
        EXPECT_NEAR(high[1] - low[1], 1.0, 1e-6);
        // DXF keeps a palette colour, not a material name, and 3DS names a
        // textured material after the mesh, material and texture numbers.
        ASSERT_GE(mesh->GetMaterialCount(), 1);
        const std::string format = extension;
        if (format != "dxf" && format != "3ds") {
            EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "Paint");
        }
    }
    // The OBJ file names the material on its face and the library gives
    // the texture.
    const std::string obj = exporttest::ReadText(folder / "tile.obj");
    EXPECT_NE(obj.find("usemtl Paint\n"), std::string::npos) << obj;
    EXPECT_EQ(obj.find("usemtl default"), std::string::npos) << obj;
    const std::string mtl = exporttest::ReadText(folder / "tile.mtl");
    EXPECT_NE(mtl.find("newmtl Paint\n"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("map_Kd paint.bmp"), std::string::npos) << mtl;
}

// Another format's option set (the DUZ writer's, with a password, handed
// to an OBJ export) names nothing the writer reads: the export is refused
// before anything is written, naming the set given and the one the writer
// takes, where it used to say only "Stream options not set" (or, for 3DS,
// to write with defaults as if nothing had been asked).
TEST_F(BuiltSceneExportTest, AnotherFormatsOptionsAreRefusedByName) {
    BuildTile();
    KDuzStreamOptions* duzOptions = KDuzStreamOptionsDuzWriter::Create(manager, "");
    duzOptions->SetStringOption("PASSWORD", "open sesame");
    KDuzStreamOptions* objOptions = KDuzStreamOptionsObjWriter::Create(manager, "");
    struct Case {
        const char* extension;
        KDuzStreamOptions* options;
        const char* taken;
    };
    const Case cases[] = {
        {"obj", duzOptions, "KDuzStreamOptionsObjWriter"},
        {"dxf", duzOptions, "KDuzStreamOptionsDxfWriter"},
        {"3ds", duzOptions, "KDuzStreamOptions3dsWriter"},
        {"dae", duzOptions, "KDuzStreamOptionsColladaWriter"},
        {"duz", objOptions, "KDuzStreamOptionsDuzWriter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const fs::path path = folder / (std::string("foreign.") + c.extension);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        EXPECT_FALSE(exporter->Export(scene, c.options));
        EXPECT_EQ(exporter->GetLastErrorID(), KDuzIO::eStreamOptionsNotSet);
        EXPECT_EQ(std::string(exporter->GetLastErrorString()),
                  std::string("Stream options not set: the options given are ") + c.options->GetClassId().GetName() +
                      ", this writer takes " + c.taken + " (its GetWriteOptions), or none for its defaults");
        exporter->Destroy();
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(exporttest::Snapshot(folder).size(), 1u);   // the texture alone
    // The writer's own set is taken and used.
    objOptions->SetBoolOption("TRIANGULATE", true);
    ASSERT_TRUE(Export(folder / "own.obj", objOptions)) << error;
    const std::string obj = "\n" + exporttest::ReadText(folder / "own.obj");
    size_t faces = 0;
    for (size_t at = obj.find("\nf "); at != std::string::npos; at = obj.find("\nf ", at + 1)) ++faces;
    EXPECT_EQ(faces, 2u) << obj;
    duzOptions->Destroy();
    objOptions->Destroy();
}

}  // namespace builtscene
