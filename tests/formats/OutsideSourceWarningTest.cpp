// A file names its textures, and a hostile one may name any file the user
// can read ("/etc/...", "../../secret", a link beside it): an export that
// copies (OBJ, 3DS) or embeds (DUZ) such a file names it in a warning, while
// textures of the input's own folder pass without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

// One Collada triangle with positions and texture coordinates; the %TRIANGLES% marker is replaced
// below with one triangles element per texture reference, all drawing the same three corners.
constexpr const char* kTriangleGeometry =
    "<library_geometries><geometry id=\"g\"><mesh>"
    "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
    "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
    "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
    "<source id=\"t\"><float_array id=\"ta\" count=\"6\">0 0 1 0 0 1</float_array>"
    "<technique_common><accessor source=\"#ta\" count=\"3\" stride=\"2\"><param name=\"S\" type=\"float\"/>"
    "<param name=\"T\" type=\"float\"/></accessor></technique_common></source>"
    "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
    "%TRIANGLES%</mesh></geometry></library_geometries>";

// The fixture lays out an "in" folder as the input's own, an "elsewhere" folder beside it, and an
// "out" folder for exports, then records which texture paths should warn and which should not.
class OutsideSourceWarningTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        for (const char* name : {"in", "in/maps", "elsewhere", "out"}) fs::create_directories(folder / name);
        // Each file holds its own name, so every texture is a distinct, non-empty file.
        for (const char* name : {"in/tex.png", "in/maps/deep.png", "elsewhere/abs.png", "elsewhere/rel.png",
                                 "elsewhere/linked.png"})
            std::ofstream(folder / name) << name;
        // The link is relative to "in", so it resolves to elsewhere/linked.png: it sits inside the
        // input folder while its target lies outside.
        fs::create_symlink("../elsewhere/linked.png", folder / "in" / "link.png");
        // Both lists hold full paths, spelled as the expected warnings name them; the link is
        // listed by its own path, not its target's.
        inside = {(folder / "in" / "tex.png").string(), (folder / "in" / "maps" / "deep.png").string()};
        outside = {(folder / "elsewhere" / "abs.png").string(), (folder / "elsewhere" / "rel.png").string(),
                   (folder / "in" / "link.png").string()};
        // A system file, as a hostile file would name one.
        struct stat info {};
        // The system file joins the outside list only where it exists as a regular file, so the
        // list has three or four entries; References() checks that count to stay in step.
        if (stat("/etc/hostname", &info) == 0 && S_ISREG(info.st_mode)) outside.push_back("/etc/hostname");
    }

    // Texture references as the input names them: the folder's own files
    // by relative names, the others by an absolute name, a name leaving the
    // folder and a link inside it that points out.
    std::vector<std::string> References() const {
        // The order matters to the tests: the material or image index of each reference comes from
        // its position here, two inside names first and then the outside ones.
        std::vector<std::string> names = {"tex.png", "maps/deep.png", (folder / "elsewhere" / "abs.png").string(),
                                          "../elsewhere/rel.png", "link.png"};
        // More than three outside entries means SetUp found the system file.
        if (outside.size() > 3) names.push_back("/etc/hostname");
        return names;
    }

    KDuzScene* Read(const fs::path& path) {
        KDuzScene* read = KDuzScene::Create(manager, "read");
        EXPECT_TRUE(exporttest::ReadWithRegistry(manager, path, read));
        return read;
    }

    // The exporter's messages; registry format `format` (-1: by extension),
    // with "EMBEDDED" set for DUZ.
    std::string Export(KDuzScene* what, const fs::path& path, int format = -1) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        if (format >= 0) exporter->SetFileFormat(format);
        KDuzStreamOptions* options = nullptr;
        // For DUZ the writer exists only after a first Export, so the scene is exported once to
        // create it, and again below with "EMBEDDED" set on its options.
        if (path.extension() == ".duz") {
            exporter->Export(what);   // makes the writer, whose options come next
            options = exporter->GetWriter()->GetWriteOptions();
            options->SetBoolOption("EMBEDDED", true);
        }
        // For formats other than DUZ the options stay null and the writer's defaults apply.
        const bool ok = exporter->Export(what, options);
        EXPECT_TRUE(ok) << exporter->GetLastErrorString();
        const std::string messages = exporter->GetMessageText().Buffer();
        // The options are destroyed only when they were taken from the DUZ writer, and before the
        // exporter that made the writer.
        if (options != nullptr) options->Destroy();
        exporter->Destroy();
        return messages;
    }

    // Every outside file is named in exactly one warning, no inside one.
    void CheckWarnings(const std::string& messages, const std::vector<std::string>& expected) {
        for (const std::string& file : expected) {
            // The expected line stops before the rest of the sentence, so only the file and the
            // "outside the folder" wording are checked.
            const std::string line = "Warning: file \"" + file + "\" lies outside the folder of the file the scene";
            const size_t at = messages.find(line);
            EXPECT_NE(at, std::string::npos) << file << "\n" << messages;
            // A single occurrence is where the first and last matches fall on the same offset; a
            // file warned of twice would give rfind a later offset.
            EXPECT_EQ(at, messages.rfind(line)) << file << "\n" << messages;
        }
        // An inside file must not appear anywhere in the messages, not merely outside the
        // warnings.
        for (const std::string& file : inside) EXPECT_EQ(messages.find(file), std::string::npos) << messages;
    }

    std::vector<std::string> inside;
    std::vector<std::string> outside;
};

TEST_F(OutsideSourceWarningTest, ObjInputThroughEveryCopyingOrEmbeddingWriter) {
    std::ofstream obj(folder / "in" / "model.obj");
    std::ofstream mtl(folder / "in" / "model.mtl");
    // The OBJ has a single triangle with three texture coordinates, which every group below
    // reuses.
    obj << "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    int index = 0;
    for (const std::string& reference : References()) {
        // Each reference gets its own material, m0, m1 and so on, so that every texture is seen by
        // the writer.
        mtl << "newmtl m" << index << "\nKd 1 1 1\nmap_Kd " << reference << "\n";
        // OBJ indices start at 1, so "1/1 2/2 3/3" names the three vertices, each with its texture
        // coordinate.
        obj << "g part" << index << "\nusemtl m" << index << "\nf 1/1 2/2 3/3\n";
        ++index;
    }
    obj.close();
    mtl.close();
    KDuzScene* read = Read(folder / "in" / "model.obj");
    const int firstDuz = KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex();
    struct Output {
        const char* name;
        int format;
    } outputs[] = {{"copy.obj", -1}, {"copy.3ds", -1}, {"duz6.duz", firstDuz}, {"duz5.duz", firstDuz + 3}};
    // Every output is written from the same read scene, and each one must warn about every outside
    // file exactly once.
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.name);
        const std::string messages = Export(read, folder / "out" / output.name, output.format);
        CheckWarnings(messages, outside);
    }
    read->Destroy();
}

TEST_F(OutsideSourceWarningTest, ColladaInputThroughTheCopyingWriters) {
    std::ofstream dae(folder / "in" / "model.dae");
    dae << "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset><library_images>";
    const std::vector<std::string> references = References();
    for (size_t i = 0; i < references.size(); ++i) {
        const std::string& name = references[i];
        const std::string uri = name[0] == '/' ? "file://" + name : "./" + name;
        dae << "<image id=\"img" << i << "\"><init_from>" << uri << "</init_from></image>";
    }
    dae << "</library_images><library_materials>";
    for (size_t i = 0; i < references.size(); ++i)
        dae << "<material id=\"m" << i << "\"><instance_effect url=\"#e" << i << "\"/></material>";
    dae << "</library_materials><library_effects>";
    for (size_t i = 0; i < references.size(); ++i)
        dae << "<effect id=\"e" << i << "\"><profile_COMMON><technique sid=\"c\"><lambert><diffuse><texture texture=\"img"
            << i << "\" texcoord=\"uv\"/></diffuse></lambert></technique></profile_COMMON></effect>";
    dae << "</library_effects>";
    std::string triangles;
    // The p list pairs a vertex index (offset 0) with a texture-coordinate index (offset 1), so "0
    // 0 1 1 2 2" maps corner i to coordinate i.
    for (size_t i = 0; i < references.size(); ++i)
        triangles += "<triangles count=\"1\" material=\"m" + std::to_string(i) +
                     "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                     "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2</p></triangles>";
    std::string geometry = kTriangleGeometry;
    // The 11 is the length of "%TRIANGLES%", so the whole marker is replaced.
    geometry.replace(geometry.find("%TRIANGLES%"), 11, triangles);
    dae << geometry << "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry url=\"#g\">"
                       "<bind_material><technique_common>";
    // Each material symbol used by a triangles element is bound to the material of the same index,
    // which leads through its effect to image i.
    for (size_t i = 0; i < references.size(); ++i)
        dae << "<instance_material symbol=\"m" << i << "\" target=\"#m" << i << "\"/>";
    dae << "</technique_common></bind_material></instance_geometry></node></visual_scene>"
           "</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
    dae.close();
    KDuzScene* read = Read(folder / "in" / "model.dae");
    // Only the copying writers are checked for this input; no embedding writer is included.
    for (const char* output : {"copy.obj", "copy.3ds"}) {
        SCOPED_TRACE(output);
        const std::string messages = Export(read, folder / "out" / output);
        CheckWarnings(messages, outside);
    }
    read->Destroy();
}

TEST_F(OutsideSourceWarningTest, ASceneReadFromNoFileWarnsOfItsAbsoluteNames) {
    // Built by a program: no input folder to compare with, so every file
    // named by an absolute path is named in the warning.
    KDuzTexture* texture = KDuzTexture::Create(manager, "t");
    // The texture lies inside "in", yet the scene was read from no file, so its absolute name
    // alone makes it warn.
    texture->SetFileName((folder / "in" / "tex.png").string().c_str());
    // Connecting the texture to the scene is what lets the writer find it, since no node or
    // material uses it.
    scene->ConnectSrcObject(texture);
    const std::string messages = Export(scene, folder / "out" / "api.duz", KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex());
    // Without an input folder, the warning uses another wording: it names an absolute path or a
    // file outside the working folder, and says the file was embedded.
    EXPECT_NE(messages.find("Warning: file \"" + (folder / "in" / "tex.png").string() +
                            "\" is named by an absolute path or lies outside the working folder; embedded"),
              std::string::npos)
        << messages;
}

}  // namespace
