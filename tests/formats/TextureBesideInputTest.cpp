// Texture files named by an OBJ material library, a 3DS file or a Collada
// document are the ones beside that file, wherever the caller works: a file
// of the same name in the working folder never stands in for them, and the
// writers that copy or embed textures find them there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;
using exporttest::ReadText;
using exporttest::WorkingFolder;
namespace fs = std::filesystem;

namespace {

// The two contents differ, so a copied or embedded texture shows whether the file beside the input
// or the decoy in the working folder was used.
constexpr const char* kBesideBytes = "texture-beside-the-input";
constexpr const char* kDecoyBytes = "texture-in-the-working-folder";

// Each test's folder holds "in" for the inputs, "work" for the working folder during reads, and
// "out" for the exports.
class TextureBesideInputTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        for (const char* name : {"in", "work", "out"}) fs::create_directories(folder / name);
        // The decoy has the same name as every input's texture, so a reader that resolved
        // "tex.png" against the working folder would pick it up.
        std::ofstream(folder / "work" / "tex.png") << kDecoyBytes;
    }

    // The file names of the textures on the scene's meshes.
    static std::vector<std::string> TextureFiles(KDuzScene* scene) {
        std::vector<std::string> files;
        // A depth-first walk with an explicit stack; the order of the names does not matter, since
        // callers check every one.
        std::vector<KDuzNode*> pending{scene->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            // dynamic_cast yields null for a node whose attribute is not a mesh, and the loop
            // condition then skips that node.
            const auto* mesh = dynamic_cast<const KDuzMesh*>(node->GetNodeAttribute());
            for (int i = 0; mesh != nullptr && i < mesh->GetTextureCount(); ++i)
                files.push_back(mesh->GetTexture(i)->GetFileName());
        }
        return files;
    }

    // Exports the scene; with `embedded`, as a binary DUZ file holding its media.
    bool Export(KDuzScene* what, const fs::path& path, bool embedded, std::string* messages) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        // The first export always runs with the writer's default options; the embedded case writes
        // the same path again, so the second file is what remains on disk, and both exports must
        // succeed.
        bool ok = exporter->Export(what);
        if (ok && embedded) {
            KDuzStreamOptions* options = exporter->GetWriter()->GetWriteOptions();
            options->SetBoolOption("EMBEDDED", true);
            ok = exporter->Export(what, options);
            options->Destroy();
        }
        // Messages are filled in even when the export fails, so the callers' assertions can print
        // them.
        if (messages != nullptr) *messages = exporter->GetMessageText().Buffer();
        exporter->Destroy();
        return ok;
    }

    // Reads the input from the working folder and checks where the texture
    // is taken from, then what the OBJ writer copies and, with `embedding`,
    // what an embedded DUZ export holds.
    void CheckTextureIsTheOneBeside(const fs::path& input, bool embedding = true) {
        // With "work" as the working folder for this scope, a texture name left relative would
        // resolve to the decoy.
        WorkingFolder working(folder / "work");
        KDuzScene* read = KDuzScene::Create(manager, "read");
        ASSERT_TRUE(exporttest::ReadWithRegistry(manager, input, read));
        const std::vector<std::string> files = TextureFiles(read);
        // Without this check, an input that yields no textures would pass the loop below.
        ASSERT_FALSE(files.empty());
        // This is an exact string match: for "in/model.obj" it must be "in/tex.png", so a form
        // such as "in/lib/../tex.png" fails.
        for (const std::string& file : files) EXPECT_EQ(file, (input.parent_path() / "tex.png").string());

        std::string messages;
        // The OBJ writer copies the texture beside "copy.obj", and its bytes show which file was
        // read.
        ASSERT_TRUE(Export(read, folder / "out" / "copy.obj", false, &messages)) << messages;
        EXPECT_EQ(ReadText(folder / "out" / "tex.png"), kBesideBytes);
        // Removing the copy keeps a later pass, such as the second Collada reference, from being
        // satisfied by this one.
        fs::remove(folder / "out" / "tex.png");
        if (!embedding) {
            read->Destroy();
            return;
        }
        // Embedded output is checked by the bytes it contains: the file beside the input must be
        // present and the decoy must be absent.
        ASSERT_TRUE(Export(read, folder / "out" / "embedded.duz", true, &messages)) << messages;
        const std::string embedded = ReadText(folder / "out" / "embedded.duz");
        EXPECT_NE(embedded.find(kBesideBytes), std::string::npos);
        EXPECT_EQ(embedded.find(kDecoyBytes), std::string::npos);
        read->Destroy();
    }
};

// The library sits in "lib" and names "../tex.png" from its own folder, so the texture is
// "in/tex.png". It is not resolved from the OBJ file's folder or from "work".
TEST_F(TextureBesideInputTest, ObjMaterialLibraryTextures) {
    const fs::path in = folder / "in";
    fs::create_directories(in / "lib");
    // The texture coordinates and "usemtl" give the face the material whose map is checked.
    std::ofstream(in / "model.obj") << "mtllib lib/model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                       "usemtl paint\nf 1/1 2/2 3/3\n";
    // The library names the texture from its own folder.
    std::ofstream(in / "lib" / "model.mtl") << "newmtl paint\nKd 1 0 0\nmap_Kd ../tex.png\n";
    std::ofstream(in / "tex.png") << kBesideBytes;
    CheckTextureIsTheOneBeside(in / "model.obj");
}

// The input is produced by the SDK's own 3DS writer, which is chosen by the ".3ds" extension, from
// a scene textured with "in/tex.png".
TEST_F(TextureBesideInputTest, ThreeDsMaterialTextures) {
    // A 3DS file naming "tex.png", written by our writer beside its texture.
    std::ofstream(folder / "in" / "tex.png") << kBesideBytes;
    exporttest::AddTexturedTriangle(manager, scene, "tri", "paint", "tex", folder / "in" / "tex.png");
    // No messages are wanted here; a failed write stops the test.
    ASSERT_TRUE(Export(scene, folder / "in" / "model.3ds", false, nullptr));
    CheckTextureIsTheOneBeside(folder / "in" / "model.3ds");
}

TEST_F(TextureBesideInputTest, ColladaImagesAreTakenFromTheDocument) {
    const fs::path in = folder / "in";
    std::ofstream(in / "tex.png") << kBesideBytes;
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
        "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
        "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
        "<source id=\"t\"><float_array id=\"ta\" count=\"6\">0 0 1 0 0 1</float_array>"
        "<technique_common><accessor source=\"#ta\" count=\"3\" stride=\"2\"><param name=\"S\" type=\"float\"/>"
        "<param name=\"T\" type=\"float\"/></accessor></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2</p></triangles>"
        "</mesh></geometry></library_geometries>";
    // Both spellings are relative to the document, and each must resolve to "in/tex.png". The
    // document is rewritten on each pass.
    for (const char* reference : {"./tex.png", "tex.png"}) {
        SCOPED_TRACE(reference);
        std::ofstream(in / "model.dae")
            << "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
               "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
               "<library_images><image id=\"img\"><init_from>"
            << reference
            << "</init_from></image></library_images>"
               "<library_materials><material id=\"m\"><instance_effect url=\"#e\"/></material></library_materials>"
               "<library_effects><effect id=\"e\"><profile_COMMON><technique sid=\"c\"><lambert><diffuse>"
               "<texture texture=\"img\" texcoord=\"uv\"/></diffuse></lambert></technique></profile_COMMON>"
               "</effect></library_effects>"
            << geometry
            << "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry url=\"#g\">"
               "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#m\"/>"
               "</technique_common></bind_material></instance_geometry></node></visual_scene>"
               "</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
        // The DUZ writers leave out textures that only a layer holds, as a
        // Collada read puts them: no embedding to check here.
        CheckTextureIsTheOneBeside(in / "model.dae", false);
    }
}

// Only the decoy exists under the name "tex.png" here. The reader must still record the path
// beside the input, and the OBJ export must warn rather than use the decoy.
TEST_F(TextureBesideInputTest, ATextureThatIsNotBesideTheInputIsAWarning) {
    const fs::path in = folder / "in";
    // This face has no texture coordinates; the material's map alone names the texture.
    std::ofstream(in / "model.obj") << "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl paint\nf 1 2 3\n";
    std::ofstream(in / "model.mtl") << "newmtl paint\nmap_Kd tex.png\n";
    WorkingFolder working(folder / "work");
    KDuzScene* read = KDuzScene::Create(manager, "read");
    ASSERT_TRUE(exporttest::ReadWithRegistry(manager, in / "model.obj", read));
    std::string messages;
    ASSERT_TRUE(Export(read, folder / "out" / "copy.obj", false, &messages));
    // The warning names "in/tex.png", which shows that the missing texture was sought beside the
    // input.
    EXPECT_NE(messages.find("Unable to locate texture file \"" + (in / "tex.png").string() + "\""), std::string::npos)
        << messages;
    // Nothing is copied, so the decoy was not taken in place of the missing texture.
    EXPECT_FALSE(fs::exists(folder / "out" / "tex.png"));
    read->Destroy();
}

}  // namespace
