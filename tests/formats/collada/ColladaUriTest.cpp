// Image references: written relative to the written document's folder,
// percent-encoded, and read back decoded; a conversion between folders keeps
// every image found by the peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

#include "ColladaTestSupport.h"
#include "sdk/formats/collada/ColladaUri.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"

namespace colladatest {
namespace {

using namespace duzsdk;
namespace fs = std::filesystem;

// Each case is checked both ways: encoding the path must give the expected text, and decoding that
// text must give the path back, so every row has to round-trip. keepColon is set only for the
// drive path "/C:/x y.png", whose colon stays. In every other row a colon becomes %3A. Space, %, #
// and ? are escaped, while the characters of the last row pass through unchanged.
TEST(ColladaUri, PathsAreEncodedAndDecodedByteForByte) {
    const struct {
        const char* path;
        bool keepColon;
        const char* encoded;
    } cases[] = {
        {"tex/a.png", false, "tex/a.png"},
        {"my maps/a%b#c?.png", false, "my%20maps/a%25b%23c%3F.png"},
        {"c:d.png", false, "c%3Ad.png"},   // would read as a scheme
        {"/C:/x y.png", true, "/C:/x%20y.png"},
        {"caf\xc3\xa9.png", false, "caf%C3%A9.png"},
        {"a+b(1),c;d=e@f~g!h$i&j'k*l.png", false, "a+b(1),c;d=e@f~g!h$i&j'k*l.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ColladaEncodeUriPath(c.path, c.keepColon), c.encoded);
        EXPECT_EQ(ColladaDecodeUri(c.encoded), c.path);
    }
    // A "%" that starts no escape stays as it is.
    EXPECT_EQ(ColladaDecodeUri("100%.png %4 %zz %"), "100%.png %4 %zz %");
    // Lower-case hex is decoded as well as upper-case, so decoding accepts "%2f" even though the
    // encoder never writes it.
    EXPECT_EQ(ColladaDecodeUri("%2f%2F"), "//");
}

// References in their rarer forms: the short "file:/p"; a query or a
// fragment after the name; a host ("file://host/share/p"), another
// machine's file; a relative name with a colon, no drive.
TEST(ColladaUri, ReferencesNameTheirFiles) {
    using K = ColladaImageFile;
    // The rows expect known to be false for bare relative names (no "./" or "../"), for a query
    // after such a name, for "a:b.png" and for the empty reference; every other row expects true.
    const struct {
        const char* reference;
        K::Kind kind;
        const char* path;
        bool known;
    } cases[] = {
        {"./tex.png", K::eRelative, "tex.png", true},
        {"../in/my%20tex.png", K::eRelative, "../in/my tex.png", true},
        {"maps/tex.png", K::eRelative, "maps/tex.png", false},
        {"tex.png?v=2", K::eRelative, "tex.png", false},
        {"./tex.png#x", K::eRelative, "tex.png", true},
        {"./a%3Fb%23c.png?q#f", K::eRelative, "a?b#c.png", true},   // escaped, they are the name's
        {"a:b.png", K::eRelative, "a:b.png", false},
        {"./a%3Ab.png", K::eRelative, "a:b.png", true},
        {"file:/abs/tex.png", K::eAbsolute, "/abs/tex.png", true},
        {"file:///abs/my%20tex.png", K::eAbsolute, "/abs/my tex.png", true},
        {"FILE:///abs/tex.png?x", K::eAbsolute, "/abs/tex.png", true},
        {"file://localhost/abs/tex.png", K::eAbsolute, "/abs/tex.png", true},
        {"file://server/share/t.png", K::eNetwork, "//server/share/t.png", true},
        {"//server/share/t.png", K::eNetwork, "//server/share/t.png", true},
        {"file:///C:/maps/t.png", K::eAbsolute, "C:/maps/t.png", true},
        {"file:///C|/maps/t.png", K::eAbsolute, "C:/maps/t.png", true},
        {"file:/C:/maps/t.png", K::eAbsolute, "C:/maps/t.png", true},
        {"file://C:/maps/t.png", K::eAbsolute, "C:/maps/t.png", true},
        {"C:\\maps\\t.png", K::eAbsolute, "C:\\maps\\t.png", true},
        {"/abs/tex.png", K::eAbsolute, "/abs/tex.png", true},
        {"", K::eRelative, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // Traced through the rows: "./" is dropped and escapes are decoded; a query or fragment is
        // cut unless it is escaped. The scheme matches in any case ("FILE:"), and a "localhost"
        // host is dropped. "C|" becomes "C:", and a backslash path is kept as written. Any other
        // host gives eNetwork with a "//host/..." path.
        const ColladaImageFile file = ColladaImageFileOf(c.reference);
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.path, c.path);
        EXPECT_EQ(file.known, c.known);
    }
}

TEST(ColladaUri, ImageReferencesAreRelativeToTheWrittenDocument) {
    // The working folder is captured because a relative file name is resolved against it; the
    // expected reference for "in/tex.png" is therefore computed at run time with
    // lexically_relative instead of being written out.
    const std::string cwd = fs::current_path().string();
    const struct {
        const char* document;
        const char* file;
        std::string reference;
    } cases[] = {
        {"/w/out/b.dae", "/w/out/tex.png", "./tex.png"},
        {"/w/out/b.dae", "/w/out/maps/tex.png", "./maps/tex.png"},
        {"/w/out/b.dae", "/w/in/tex.png", "../in/tex.png"},
        {"/w/out/b.dae", "/w/in/my tex.png", "../in/my%20tex.png"},
        // A relative name is the current folder's.
        {"/w/out/b.dae", "in/tex.png", fs::path(cwd + "/in/tex.png").lexically_relative("/w/out").string()},
        // A drive has no relative reference from here: an absolute URI.
        {"/w/out/b.dae", "C|/tex/wood.png", "file:///C:/tex/wood.png"},
        // Nor has another machine's file: its host after "file://".
        {"/w/out/b.dae", "//server/share/t.png", "file://server/share/t.png"},
        {"/w/out/b.dae", "/w/out/a:b.png", "./a%3Ab.png"},
        {"/w/out/b.dae", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " " + c.file);
        // Worked case: for document "/w/out/b.dae" and file "/w/in/tex.png" the document's folder
        // is /w/out, so the reference climbs one level to "../in/tex.png". A file in the same
        // folder gets a "./" prefix instead.
        EXPECT_EQ(ColladaImageReference(KString(c.document), c.file), c.reference);
    }
}

// A document of one triangle per image reference, each group with a
// material whose diffuse texture is that image.
std::string TexturedDocument(const std::vector<std::string>& references) {
    // One shared mesh: three positions and three texture coordinates, whose array counts match
    // count times stride (3*3=9, 3*2=6). Every triangle group indexes 0 1 2 with both inputs at
    // offset 0, so each group draws the same triangle and differs only in its material.
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common>"
        "<accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
        "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
        "<source id=\"t\"><float_array id=\"ta\" count=\"6\">0 0 1 0 0 1</float_array><technique_common>"
        "<accessor source=\"#ta\" count=\"3\" stride=\"2\"><param name=\"S\" type=\"float\"/><param name=\"T\" "
        "type=\"float\"/></accessor></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>";
    // These five strings grow in step: index n ties image img<n>, effect fx<n>, material m<n>,
    // group material m<n> and the bind of symbol m<n> to #m<n>.
    std::string images;
    std::string effects;
    std::string materials;
    std::string groups;
    std::string binds;
    for (size_t i = 0; i < references.size(); ++i) {
        const std::string n = std::to_string(i);
        // The reference is inserted as given, without XML escaping, so callers must pass
        // references free of markup characters; every reference in this file is.
        images += "<image id=\"img" + n + "\"><init_from>" + references[i] + "</init_from></image>";
        // Within effect n the chain runs image img<n>, then surface s<n>, then sampler p<n>, then
        // the diffuse texture.
        effects += "<effect id=\"fx" + n + "\"><profile_COMMON><newparam sid=\"s" + n + "\"><surface type=\"2D\">"
                   "<init_from>img" + n + "</init_from></surface></newparam><newparam sid=\"p" + n + "\"><sampler2D>"
                   "<source>s" + n + "</source></sampler2D></newparam><technique sid=\"t\"><lambert><diffuse>"
                   "<texture texture=\"p" + n + "\" texcoord=\"uv\"/></diffuse></lambert></technique>"
                   "</profile_COMMON></effect>";
        materials += "<material id=\"m" + n + "\"><instance_effect url=\"#fx" + n + "\"/></material>";
        groups += "<triangles count=\"1\" material=\"m" + n + "\"><input semantic=\"VERTEX\" source=\"#v\" "
                  "offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#t\" offset=\"0\" set=\"0\"/><p>0 1 2</p>"
                  "</triangles>";
        binds += "<instance_material symbol=\"m" + n + "\" target=\"#m" + n + "\"/>";
    }
    std::ostringstream document;
    // The libraries are written in the order images, effects, materials, geometries, visual
    // scenes, then the scene that instances vs.
    document
        << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset><library_images>"
        << images << "</library_images><library_effects>" << effects << "</library_effects><library_materials>"
        << materials << "</library_materials>" << geometry << groups
        << "</mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\">"
           "<instance_geometry url=\"#g\"><bind_material><technique_common>"
        << binds
        << "</technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
    return document.str();
}

// Read in/a.dae and write out/b.dae from the folder above both (the
// texture names are relative to the working folder): every image the
// written document names is found beside it by pycollada and by the
// OpenCOLLADA validator, and our reader reads the same files back.
TEST(ColladaUri, ConversionBetweenFoldersKeepsEveryImage) {
    const fs::path folder = duztest::ProcessScratchFolder() / "colladauri";
    // Removing and recreating the scratch folder keeps files from an earlier run from satisfying
    // the checks.
    fs::remove_all(folder);
    fs::create_directories(folder / "in" / "maps");
    fs::create_directories(folder / "out");
    for (const char* image : {"in/tex.png", "in/maps/stone.png", "in/my tex.png"})
        std::ofstream(folder / image, std::ios::binary) << "\x89PNG image bytes";
    // The three references cover a "./" name, a bare relative name and an escaped space, so the
    // rewrite must handle each form.
    std::ofstream(folder / "in" / "a.dae") << TexturedDocument({"./tex.png", "maps/stone.png", "./my%20tex.png"});

    // The old working folder is kept so it can be restored; while it is changed, "in/a.dae" and
    // "out/b.dae" resolve inside the scratch folder.
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    {
        KDuzReaderCollada reader(manager);
        ASSERT_TRUE(reader.FileOpen("in/a.dae"));
        // The options come from the reader and are destroyed here after use; the write options
        // below follow the same pattern.
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        EXPECT_TRUE(reader.Read(scene, options));
        options->Destroy();
        reader.FileClose();
        KDuzWriterCollada writer(manager);
        ASSERT_TRUE(writer.FileCreate("out/b.dae"));
        KDuzStreamOptions* writeOptions = writer.GetWriteOptions();
        EXPECT_TRUE(writer.Write(scene, writeOptions));
        writeOptions->Destroy();
        writer.FileClose();
    }
    // Everything after this point runs from the original working folder, so the read-back has to
    // find the images through the document's own location.
    fs::current_path(before);
    const std::string written = (folder / "out" / "b.dae").string();
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // From out/ every image is now "../in/...": the bare "maps/stone.png" gains the climb, and the
    // space stays escaped as %20.
    for (const char* reference : {"../in/tex.png", "../in/maps/stone.png", "../in/my%20tex.png"})
        EXPECT_NE(text.find(std::string("<init_from>") + reference + "</init_from>"), std::string::npos) << reference;
    EXPECT_EQ(UnresolvedFiles(written), "");
    // pycollada joins the reference to the document's folder as it is,
    // without decoding: the names without escapes are found.
    const std::string peer = LoadWithPeer(written);
    EXPECT_NE(peer.find(" ../in/tex.png found\n"), std::string::npos) << peer;
    EXPECT_NE(peer.find(" ../in/maps/stone.png found\n"), std::string::npos) << peer;

    // Read back from anywhere: the same files.
    const int first = manager->GetObjectCount(KDuzTexture::ClassId());
    KDuzScene* back = KDuzScene::Create(manager, "");
    KDuzReaderCollada reader(manager);
    ASSERT_TRUE(reader.FileOpen(written.c_str()));
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    EXPECT_TRUE(reader.Read(back, options));
    options->Destroy();
    reader.FileClose();
    int found = 0;
    for (int i = first; i < manager->GetObjectCount(KDuzTexture::ClassId()); ++i) {
        auto* texture = dynamic_cast<KDuzTexture*>(manager->GetObject(KDuzTexture::ClassId(), i));
        if (texture == nullptr) continue;
        EXPECT_TRUE(fs::exists(texture->GetFileName())) << texture->GetFileName();
        ++found;
    }
    // At least three textures are required rather than exactly three.
    EXPECT_GE(found, 3);
    manager->Destroy();
    fs::remove_all(folder);
}

// References in rarer forms, read, and written into another folder: the
// short "file:/p" was taken for a name in the document's folder, a query or
// a fragment stayed in the name, "file://host/share/p" was read as a
// folder "host" beside the document, and "a:b.png" as a drive.
TEST(ColladaUri, RarerReferencesNameTheFilesTheyMean) {
    const fs::path folder = duztest::ProcessScratchFolder() / "colladaurirare";
    fs::remove_all(folder);
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "abs");
    fs::create_directories(folder / "out");
    for (const char* image : {"in/tex.png", "in/a:b.png", "abs/far.png"})
        std::ofstream(folder / image, std::ios::binary) << "\x89PNG image bytes";
    // Prefixed with "file:", this absolute path forms the short file:/p reference of the first
    // case.
    const std::string absolute = (folder / "abs" / "far.png").string();
    const struct {
        std::string reference;
        std::string file;        // the texture's file name once read
        std::string rewritten;   // its reference in out/b.dae
    } cases[] = {
        {"file:" + absolute, absolute, "../abs/far.png"},
        {"tex.png?v=2", (folder / "in" / "tex.png").string(), "../in/tex.png"},
        {"./tex.png#x", (folder / "in" / "tex.png").string(), "../in/tex.png"},
        {"file://server/share/t.png", "//server/share/t.png", "file://server/share/t.png"},
        {"a:b.png", (folder / "in" / "a:b.png").string(), "../in/a%3Ab.png"},
    };
    // References keep the order of the cases, so image img<i> in the document belongs to cases[i].
    std::vector<std::string> references;
    for (const auto& c : cases) references.push_back(c.reference);
    const std::string input = (folder / "in" / "a.dae").string();
    std::ofstream(input) << TexturedDocument(references);
    // pycollada joins a plain name to the document's folder as we do.
    EXPECT_NE(LoadWithPeer(input).find(" a:b.png found\n"), std::string::npos);

    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    KDuzReaderCollada reader(manager);
    // The input is opened by its full path without changing the working folder, so the relative
    // references must resolve against the document's folder.
    ASSERT_TRUE(reader.FileOpen(input.c_str()));
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    EXPECT_TRUE(reader.Read(scene, options));
    options->Destroy();
    reader.FileClose();
    for (size_t i = 0; i < references.size(); ++i) {
        SCOPED_TRACE(cases[i].reference);
        KDuzTexture* texture = nullptr;
        // Every texture is scanned for the name img<i>, which the image id becomes on reading; if
        // several match, the last one wins.
        for (int t = 0; t < manager->GetObjectCount(KDuzTexture::ClassId()); ++t) {
            auto* each = dynamic_cast<KDuzTexture*>(manager->GetObject(KDuzTexture::ClassId(), t));
            if (each != nullptr && std::string(each->GetName()) == "img" + std::to_string(i)) texture = each;
        }
        ASSERT_NE(texture, nullptr);
        // Relative references must come back as full paths inside in/, the file: reference as the
        // absolute path, and the network one as "//server/share/t.png".
        EXPECT_EQ(std::string(texture->GetFileName()), cases[i].file);
    }
    const std::string written = (folder / "out" / "b.dae").string();
    KDuzWriterCollada writer(manager);
    ASSERT_TRUE(writer.FileCreate(written.c_str()));
    KDuzStreamOptions* writeOptions = writer.GetWriteOptions();
    EXPECT_TRUE(writer.Write(scene, writeOptions));
    writeOptions->Destroy();
    writer.FileClose();
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& c : cases)
        EXPECT_NE(text.find("<init_from>" + c.rewritten + "</init_from>"), std::string::npos) << c.rewritten << text;
    manager->Destroy();
    // The scratch folder is removed only when every ASSERT above has passed; an early failure
    // leaves it for the next run's remove_all.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace colladatest
