// The texture files the OBJ and 3DS writers copy beside what they write: one
// copy per distinct source file, each named in the written file by the name
// it was copied under, never in the place of a file of other bytes (another
// export's copy), never more readable than its source, and never written
// through a link; an OBJ file written through a link keeps its material
// library beside the file the link names.
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#include <tiny_obj_loader.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/scene/KDuzNode.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

// Each test loops over these two extensions, and both writers copy textures into the folder of the
// written file.
const char* const kCopyingFormats[] = {"obj", "3ds"};

// Sets the process's umask for the life of the object.
class ScopedUmask {
public:
    // umask returns the mask it replaces, which is kept here so the destructor can put it back.
    // The mask is process-wide, so it governs every file created while the object lives.
    explicit ScopedUmask(mode_t mask) : mSaved(umask(mask)) {}
    ~ScopedUmask() { umask(mSaved); }

private:
    mode_t mSaved;
};

// Gives the permission bits of the path itself, because lstat does not follow a link. It gives 0
// when lstat fails, so a missing copy fails a mode comparison rather than passing it.
unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 0777) : 0u;
}

// The base fixture supplies manager, scene and folder. Here `messages` keeps the text of the
// latest export, so a failed assertion can print it.
class TextureCopiesTest : public exporttest::ExportFolderTest {
protected:
    // A triangle node whose material carries a texture of the file.
    void AddTexturedNode(const char* name, const fs::path& file) {
        // The one name is passed in every name position. TexturesReadBack keys its results by node
        // name, so it reports this texture under `name`.
        exporttest::AddTexturedTriangle(manager, scene, name, name, name, file);
    }

    // The message text is copied out before Destroy, because it belongs to the exporter. It is
    // kept even when the export fails, so ASSERT_TRUE(Export(...)) << messages can show why.
    bool Export(const fs::path& path) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        const bool ok = exporter->Export(scene);
        messages = exporter->GetMessageText().Buffer();
        exporter->Destroy();
        return ok;
    }

    // Node name -> the bytes of the texture file its material names, as a
    // reader of the written file finds them.
    std::map<std::string, std::string> TexturesReadBack(const fs::path& path) {
        // The file is read into a scene of its own, which leaves the fixture's scene as it was for
        // later exports. This scene is destroyed before returning.
        KDuzScene* read = KDuzScene::Create(manager, "read");
        EXPECT_TRUE(exporttest::ReadWithRegistry(manager, path, read));
        std::map<std::string, std::string> found;
        // The tree is walked depth-first with an explicit stack. The order of visits does not
        // matter because results are keyed by node name.
        std::vector<KDuzNode*> pending{read->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            const auto* mesh = dynamic_cast<const KDuzMesh*>(node->GetNodeAttribute());
            // The bytes come from the file name the reader gives back, so they show where a reader
            // of the written file really lands. If a mesh has several textures, the last one's
            // bytes stay in the map.
            for (int i = 0; mesh != nullptr && i < mesh->GetTextureCount(); ++i)
                found[node->GetName()] = exporttest::ReadText(mesh->GetTexture(i)->GetFileName());
        }
        read->Destroy();
        return found;
    }

    // The texture names the written file gives, as the peers read them.
    std::set<std::string> PeerTextureNames(const fs::path& path) {
        std::set<std::string> names;
        // The peer is chosen by extension: .obj goes to tinyobjloader, and anything else is
        // treated as 3DS.
        if (path.extension() == ".obj") {
            tinyobj::ObjReader peer;
            // EXPECT rather than ASSERT lets the function still return the names it has, possibly
            // none, so the caller's comparison also fails with a readable set.
            EXPECT_TRUE(peer.ParseFromFile(path.string())) << peer.Error();
            for (const tinyobj::material_t& material : peer.GetMaterials())
                if (!material.diffuse_texname.empty()) names.insert(material.diffuse_texname);
        } else {
            Lib3dsFile* peer = lib3ds_file_load(path.string().c_str());
            EXPECT_NE(peer, nullptr);
            // The material list is walked only when lib3ds loaded the file, and the file is freed
            // only in that case too.
            for (Lib3dsMaterial* m = peer != nullptr ? peer->materials : nullptr; m != nullptr; m = m->next)
                if (m->texture1_map.name[0] != '\0') names.insert(m->texture1_map.name);
            if (peer != nullptr) lib3ds_file_free(peer);
        }
        return names;
    }

    std::string messages;
};

// The two sources share the base name "tex.bmp" but differ in bytes. The first gets "tex.bmp" and
// the second "tex_1.bmp".
TEST_F(TextureCopiesTest, EachSourceFileKeepsACopyOfItsOwn) {
    for (const char* folderName : {"a", "b", "out"}) fs::create_directories(folder / folderName);
    std::ofstream(folder / "a" / "tex.bmp") << "first bytes";
    std::ofstream(folder / "b" / "tex.bmp") << "the second, longer bytes";
    AddTexturedNode("na", folder / "a" / "tex.bmp");
    AddTexturedNode("nb", folder / "b" / "tex.bmp");
    // Another name of the first file: the same source, the same copy.
    AddTexturedNode("nc", folder / "b" / ".." / "a" / "tex.bmp");
    // Both formats write into the same "out" folder. The second export therefore finds copies with
    // equal bytes already there, and the same names and checks must still hold.
    for (const char* extension : kCopyingFormats) {
        SCOPED_TRACE(extension);
        const fs::path out = folder / "out" / (std::string("model.") + extension);
        ASSERT_TRUE(Export(out)) << messages;
        EXPECT_EQ(exporttest::ReadText(folder / "out" / "tex.bmp"), "first bytes");
        EXPECT_EQ(exporttest::ReadText(folder / "out" / "tex_1.bmp"), "the second, longer bytes");
        // No "tex_2.bmp" appears, which shows that "nc", a second path to a/tex.bmp, reused the
        // first copy instead of getting its own.
        EXPECT_FALSE(fs::exists(folder / "out" / "tex_2.bmp"));
        EXPECT_EQ(PeerTextureNames(out), (std::set<std::string>{"tex.bmp", "tex_1.bmp"}));
        const std::map<std::string, std::string> expected = {
            {"na", "first bytes"}, {"nb", "the second, longer bytes"}, {"nc", "first bytes"}};
        EXPECT_EQ(TexturesReadBack(out), expected);
    }
}

// Models converted into one folder often share texture names: each export
// names a copy holding its own texture's bytes.
TEST_F(TextureCopiesTest, ExportsOfOtherSourcesIntoOneFolderEachNameTheirOwnCopy) {
    constexpr int kExports = 4;
    for (int n = 0; n < kExports; ++n) {
        fs::create_directories(folder / ("model" + std::to_string(n)));
        // Appending n makes each model's texture hold different bytes under the same name, e.g.
        // "the texture of model 2".
        std::ofstream(folder / ("model" + std::to_string(n)) / "tex.bmp") << "the texture of model " << n;
    }
    for (const char* extension : kCopyingFormats) {
        SCOPED_TRACE(extension);
        const fs::path out = folder / (std::string("out-") + extension);
        fs::create_directories(out);
        // All four scenes exist before any export, and each is exported in turn into the one
        // folder.
        std::vector<KDuzScene*> scenes;
        for (int n = 0; n < kExports; ++n) {
            const std::string name = "n" + std::to_string(n);
            scenes.push_back(KDuzScene::Create(manager, name.c_str()));
            exporttest::AddTexturedTriangle(manager, scenes.back(), name.c_str(), name.c_str(), name.c_str(),
                                            folder / ("model" + std::to_string(n)) / "tex.bmp");
        }
        for (int n = 0; n < kExports; ++n) {
            // Export always writes the fixture's `scene`, so that member is pointed at each scene
            // in turn.
            scene = scenes[static_cast<size_t>(n)];
            ASSERT_TRUE(Export(out / ("o" + std::to_string(n) + "." + extension))) << messages;
        }
        std::set<std::string> copies;
        for (int n = 0; n < kExports; ++n) {
            SCOPED_TRACE(n);
            const fs::path written = out / ("o" + std::to_string(n) + "." + extension);
            const std::string bytes = "the texture of model " + std::to_string(n);
            const std::set<std::string> names = PeerTextureNames(written);
            // Each file must name exactly one texture. Its bytes are then checked against this
            // export's own source.
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(exporttest::ReadText(out / *names.begin()), bytes);
            copies.insert(*names.begin());
            const std::map<std::string, std::string> expected = {{"n" + std::to_string(n), bytes}};
            EXPECT_EQ(TexturesReadBack(written), expected);
        }
        // Four distinct copy names mean no export named, or replaced, another export's copy.
        EXPECT_EQ(copies.size(), static_cast<size_t>(kExports));
        for (KDuzScene* made : scenes) made->Destroy();
        // The last scene assigned was destroyed just above, so the member gets a fresh scene
        // before the next format.
        scene = KDuzScene::Create(manager, "");
    }
}

TEST_F(TextureCopiesTest, ACopyOfOtherBytesStaysAndAnEqualOneIsUsed) {
    fs::create_directories(folder / "a");
    const fs::path source = folder / "a" / "tex.bmp";
    AddTexturedNode("na", source);
    // Compares file identity. stat follows links, and on failure the zeroed struct gives inode 0.
    const auto inode = [](const fs::path& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_ino;
    };
    for (const char* extension : kCopyingFormats) {
        SCOPED_TRACE(extension);
        const fs::path out = folder / (std::string("out-") + extension);
        fs::create_directories(out);
        const fs::path written = out / (std::string("model.") + extension);
        // The source is rewritten before each export, so the folder's existing "tex.bmp" changes
        // from an equal copy to one of other bytes.
        std::ofstream(source, std::ios::trunc) << "version one";
        ASSERT_TRUE(Export(written)) << messages;
        EXPECT_EQ(exporttest::ReadText(out / "tex.bmp"), "version one");
        // Its bytes may be what another export names: left as it is.
        std::ofstream(source, std::ios::trunc) << "version two";
        ASSERT_TRUE(Export(written)) << messages;
        EXPECT_EQ(exporttest::ReadText(out / "tex.bmp"), "version one");
        EXPECT_EQ(exporttest::ReadText(out / "tex_1.bmp"), "version two");
        EXPECT_EQ(PeerTextureNames(written), (std::set<std::string>{"tex_1.bmp"}));
        // An equal copy stays the file it was.
        const ino_t before = inode(out / "tex_1.bmp");
        ASSERT_TRUE(Export(written)) << messages;
        EXPECT_EQ(inode(out / "tex_1.bmp"), before);
        EXPECT_FALSE(fs::exists(out / "tex_2.bmp"));
        EXPECT_EQ(PeerTextureNames(written), (std::set<std::string>{"tex_1.bmp"}));
        // Written into the texture's own folder: the texture is its own copy.
        ASSERT_TRUE(Export(folder / "a" / (std::string("model.") + extension))) << messages;
        // The source keeps its bytes, so nothing was copied over it.
        EXPECT_EQ(exporttest::ReadText(source), "version two");
        EXPECT_FALSE(fs::exists(folder / "a" / "tex_1.bmp"));
    }
}

TEST_F(TextureCopiesTest, CopiesAreNoMoreReadableThanTheirSources) {
    // A fixed 022 makes the results independent of the environment's umask. Under 077, for
    // example, a copy meant to be 0644 would come out 0600, and the "everyone" row would fail for
    // the wrong reason.
    const ScopedUmask mask(022);
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "out");
    const fs::path source = folder / "a" / "tex.bmp";
    std::ofstream(source) << "private image";
    AddTexturedNode("na", source);
    // One row per case: the source's mode, an optional file already at "tex.bmp", where the copy
    // must end up, and its expected mode. The fifth row finds equal bytes at 0644 and still
    // expects 0600, the source's mode.
    struct Case {
        const char* what;
        unsigned sourceMode;
        const char* existing;    // bytes of a file already at "tex.bmp", or null
        unsigned existingMode;
        const char* copy;        // where the copy is
        unsigned expected;
    } cases[] = {
        {"owner only", 0600, nullptr, 0, "tex.bmp", 0600},
        {"owner and group", 0640, nullptr, 0, "tex.bmp", 0640},
        {"everyone", 0644, nullptr, 0, "tex.bmp", 0644},
        {"beside a file of other bytes readable by everyone", 0600, "stale image", 0644, "tex_1.bmp", 0600},
        {"an equal copy readable by everyone", 0600, "private image", 0644, "tex.bmp", 0600},
        {"beside a file of other bytes less readable than the source", 0644, "stale image", 0600, "tex_1.bmp", 0644},
    };
    // This is the name the first copy would take, and where each case plants its existing file.
    const fs::path there = folder / "out" / "tex.bmp";
    for (const char* extension : kCopyingFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(extension) + ": " + c.what);
            // Files from the previous case are removed, so each case starts with only what it
            // plants.
            fs::remove(there);
            fs::remove(folder / "out" / "tex_1.bmp");
            if (c.existing != nullptr) {
                std::ofstream(there) << c.existing;
                // The mode is set after writing, because the stream creates the file with the
                // umask's default mode (0644 under 022).
                ASSERT_EQ(chmod(there.c_str(), c.existingMode), 0);
            }
            // The source's mode is reset for every case, since cases differ in it.
            ASSERT_EQ(chmod(source.c_str(), c.sourceMode), 0);
            ASSERT_TRUE(Export(folder / "out" / (std::string("model.") + extension))) << messages;
            EXPECT_EQ(exporttest::ReadText(folder / "out" / c.copy), "private image");
            EXPECT_EQ(ModeOf(folder / "out" / c.copy), c.expected);
            // A file of other bytes keeps its bytes and its mode.
            if (c.existing != nullptr && std::string(c.copy) != "tex.bmp") {
                EXPECT_EQ(exporttest::ReadText(there), c.existing);
                EXPECT_EQ(ModeOf(there), c.existingMode);
            }
        }
    }
}

// Each case puts something other than a regular file at "tex.bmp". The export must leave it alone
// and copy to "tex_1.bmp" instead.
TEST_F(TextureCopiesTest, NothingIsWrittenThroughWhatHoldsTheCopysName) {
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "out");
    std::ofstream(folder / "a" / "tex.bmp") << "the texture";
    std::ofstream(folder / "home" / "secret") << "the user's secret";
    AddTexturedNode("na", folder / "a" / "tex.bmp");
    struct Case {
        const char* what;
        // These are captureless lambdas, so they convert to this plain function pointer. An ASSERT
        // inside one returns only from the lambda.
        void (*plant)(const fs::path& at, const fs::path& home);
    } cases[] = {
        {"a link", [](const fs::path& at, const fs::path& home) { fs::create_symlink(home / "secret", at); }},
        {"a dangling link", [](const fs::path& at, const fs::path& home) { fs::create_symlink(home / "none", at); }},
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directories(at); }},
    };
    for (const char* extension : kCopyingFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(extension) + ": " + c.what);
            const fs::path taken = folder / "out" / "tex.bmp";
            // remove_all also clears the folder case. On a link it removes the link, not what it
            // names.
            fs::remove_all(taken);
            fs::remove(folder / "out" / "tex_1.bmp");
            c.plant(taken, folder / "home");
            const fs::path out = folder / "out" / (std::string("model.") + extension);
            ASSERT_TRUE(Export(out)) << messages;
            // The link's target keeps its bytes, and the dangling link's target is never created.
            EXPECT_EQ(exporttest::ReadText(folder / "home" / "secret"), "the user's secret");
            EXPECT_FALSE(fs::exists(folder / "home" / "none"));
            EXPECT_EQ(exporttest::ReadText(folder / "out" / "tex_1.bmp"), "the texture");
            EXPECT_EQ(PeerTextureNames(out), (std::set<std::string>{"tex_1.bmp"}));
        }
    }
}

TEST_F(TextureCopiesTest, SpecialFilesAreNeverCopied) {
    // Names a hostile file may give: reading a device never ends, a FIFO
    // blocks, a socket holds no bytes.
    fs::create_directories(folder / "out");
    const fs::path fifo = folder / "pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = folder / "socket.bmp";
    // Binding the socket makes a socket file at socketPath. It is closed at the end, but the file
    // stays in the folder.
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array. A shorter length leaves room for strcpy's terminating NUL.
    ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The link names a device, so the warning expected for "zero.bmp" shows the writer judges what
    // a link names, not the link.
    fs::create_symlink("/dev/zero", folder / "zero.bmp");
    const fs::path names[] = {"/dev/zero", folder / "zero.bmp", fifo, socketPath};
    // "/dev/zero" and "zero.bmp" share the stem "zero", so two nodes are both named "nzero". The
    // checks below go by messages and file names, not nodes.
    for (const fs::path& name : names) AddTexturedNode(("n" + name.stem().string()).c_str(), name);
    for (const char* extension : kCopyingFormats) {
        SCOPED_TRACE(extension);
        ASSERT_TRUE(Export(folder / "out" / (std::string("model.") + extension))) << messages;
        for (const fs::path& name : names) {
            // One warning per texture, quoting each name as the scene gave it.
            EXPECT_NE(messages.find("Warning: texture file \"" + name.string() + "\" is not a regular file; not copied."),
                      std::string::npos)
                << messages;
            // The names checked are "zero", "zero.bmp", "pipe.bmp" and "socket.bmp" inside "out".
            EXPECT_FALSE(fs::exists(folder / "out" / name.filename())) << name;
        }
    }
    close(listening);
}

TEST_F(TextureCopiesTest, ObjThroughALinkKeepsItsMaterialsBesideTheFileItNames) {
    for (const char* folderName : {"a", "links", "real"}) fs::create_directories(folder / folderName);
    std::ofstream(folder / "a" / "tex.bmp") << "the texture";
    AddTexturedNode("na", folder / "a" / "tex.bmp");
    // The relative target resolves from "links" to real/scene.obj, which does not exist yet.
    fs::create_symlink("../real/scene.obj", folder / "links" / "model.obj");
    ASSERT_TRUE(Export(folder / "links" / "model.obj")) << messages;
    // The export wrote through the link into its target rather than replacing the link.
    EXPECT_TRUE(fs::is_symlink(folder / "links" / "model.obj"));
    const std::string text = exporttest::ReadText(folder / "real" / "scene.obj");
    // The material library takes the stem of the file the link names ("scene"), not the link's
    // ("model").
    EXPECT_NE(text.find("mtllib scene.mtl\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(folder / "real" / "scene.mtl"));
    EXPECT_EQ(exporttest::ReadText(folder / "real" / "tex.bmp"), "the texture");
    // Nothing is left beside the link.
    for (const char* stray : {"model.mtl", "tex.bmp"}) EXPECT_FALSE(fs::exists(folder / "links" / stray)) << stray;
    // Opened where it is, the file finds its materials and their texture.
    tinyobj::ObjReader peer;
    ASSERT_TRUE(peer.ParseFromFile((folder / "real" / "scene.obj").string())) << peer.Error();
    // No warning means tinyobjloader found scene.mtl beside scene.obj.
    EXPECT_TRUE(peer.Warning().empty()) << peer.Warning();
    ASSERT_EQ(peer.GetMaterials().size(), 1u);
    EXPECT_EQ(peer.GetMaterials()[0].diffuse_texname, "tex.bmp");
}

// A texture named by a short path relative to the working folder: the
// written file names the copy beside it, not the path, which would be taken
// from the written file's folder.
TEST_F(TextureCopiesTest, AShortRelativeSourcePathNamesTheCopy) {
    fs::create_directories(folder / "tx");
    fs::create_directories(folder / "out");
    std::ofstream(folder / "tx" / "w.bmp") << "the wall";
    // With the working folder at `folder`, "tx/w.bmp" names folder/tx/w.bmp.
    const exporttest::WorkingFolder working(folder);
    AddTexturedNode("na", "tx/w.bmp");
    for (const char* extension : kCopyingFormats) {
        SCOPED_TRACE(extension);
        const fs::path out = folder / "out" / (std::string("model.") + extension);
        ASSERT_TRUE(Export(out)) << messages;
        EXPECT_EQ(exporttest::ReadText(folder / "out" / "w.bmp"), "the wall");
        // The file names "w.bmp" rather than "tx/w.bmp". Read from "out", the longer name would
        // point to out/tx/w.bmp, which does not exist.
        EXPECT_EQ(PeerTextureNames(out), (std::set<std::string>{"w.bmp"}));
        EXPECT_EQ(TexturesReadBack(out), (std::map<std::string, std::string>{{"na", "the wall"}}));
    }
}

}  // namespace
