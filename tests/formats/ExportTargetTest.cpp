// What every writer does with the place it writes to: a folder, a FIFO or
// a read-only folder leaves every existing file as it was and no temporary
// behind (a full disk: ExportWholeOrNothingTest); new files get the usual
// mode and replaced files keep theirs; files the SDK reads or copies are
// opened without blocking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/formats/dxf/KDuzReaderDxf.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "platform/Clock.h"
#include "sdk/scene/KDuzScene.h"
#include "support/FreshProcess.h"

using namespace duzsdk;
using exporttest::ReadText;
using exporttest::Snapshot;
namespace fs = std::filesystem;

namespace {

// Every writer the exporter chooses by extension.
const char* const kExtensions[] = {"obj", "dxf", "3ds", "dae", "duz"};

// Returns the permission bits of the file a path leads to, links followed; the 07777 mask keeps
// the setuid, setgid and sticky bits too, so an unexpected bit fails a compare. A failed stat
// gives 0, which matches no expected mode, so a missing file fails the check instead of passing.
unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

// Sets the umask for the test and puts the old one back.
class UmaskScope {
public:
    // umask returns the mask it replaces, so the constructor both sets the new mask and keeps the
    // old one for the destructor. The mask is process-wide and covers every file made while the
    // scope lives. With 022 a file asked for with mode 0666 is made 0644.
    explicit UmaskScope(mode_t mask) : mPrevious(umask(mask)) {}
    ~UmaskScope() { umask(mPrevious); }

private:
    mode_t mPrevious;
};

// Each test starts with one quad node named "quad" in the scene. Export keeps the error id, error
// text and messages of the latest export in the fields below, so assertions can read them after
// the exporter is gone.
class ExportTargetTest : public exporttest::ExportFolderTest {
protected:
    // The base SetUp must run first, because AddMaterialQuad adds to the scene's root node.
    void SetUp() override {
        ExportFolderTest::SetUp();
        AddMaterialQuad("quad");
    }

    // Builds a unit square in the z = 0 plane as one four-corner polygon. It has a single Phong
    // material, "paint", which eAllSame applies to every polygon, and it sits on a new child of
    // the root with the given name. The mesh is returned so a test can add UVs and a texture to
    // it.
    KDuzMesh* AddMaterialQuad(const char* name) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(4);
        const KgeTVector points[4] = {KgeTVector(0, 0, 0, 1), KgeTVector(1, 0, 0, 1), KgeTVector(1, 1, 0, 1),
                                      KgeTVector(0, 1, 0, 1)};
        for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = points[i];
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
        mesh->AddMaterial(KDuzSurfacePhong::Create(manager, "paint"));
        KDuzNode* node = KDuzNode::Create(manager, name);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        return mesh;
    }

    // The exporter picks its writer from the path's extension. The results are copied out before
    // Destroy so that nothing still points into the exporter's strings.
    bool Export(const fs::path& path) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        const bool ok = exporter->Export(scene);
        error = exporter->GetLastErrorID();
        errorText = exporter->GetLastErrorString();
        messages = exporter->GetMessageText().Buffer();
        exporter->Destroy();
        return ok;
    }

    // -1 until the first Export; after that each call overwrites all three fields.
    int error = -1;
    std::string errorText;
    std::string messages;
};

bool TextHolds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names in a folder that look like a temporary of some write.
std::vector<std::string> TemporariesIn(const fs::path& folder) {
    // Lists only the folder's direct entries. Any name with ".tmp" anywhere counts, ".tmp.bak"
    // names included. The list is sorted so that comparing two lists does not depend on the order
    // of the directory.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (TextHolds(name, ".tmp")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Files on the clock's fixed time, so two exports of one scene compare byte for byte.
const duzplatform::LocalDateTime kExportClock{2024, 5, 6, 7, 8, 9, 0, 1};

// For each writer, two targets must be refused with eFileNotCreated: a folder of the target's name
// and a FIFO. The whole folder must match its snapshot afterwards, so neither .mtl file is
// overwritten and no temporary is left. The FIFO must still be a FIFO, not replaced by a regular
// file.
TEST_F(ExportTargetTest, TargetsThatAreNotRegularFilesAreRefusedAndNothingChanges) {
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const std::string stem = std::string("scene_") + extension;
        // Files beside the target that a writer would make (the OBJ
        // writer's material file) hold something of their own.
        std::ofstream(folder / (stem + ".mtl")) << "old materials";
        // The "inside" subfolder makes the target a folder that is not empty.
        fs::create_directories(folder / (stem + "." + extension) / "inside");
        const fs::path fifo = folder / (stem + "_fifo." + extension);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        std::ofstream(folder / (stem + "_fifo.mtl")) << "old fifo materials";
        // The snapshot is taken after all setup, so only changes made by the exports count.
        const auto before = Snapshot(folder);

        EXPECT_FALSE(Export(folder / (stem + "." + extension)));
        EXPECT_EQ(error, KDuzIO::eFileNotCreated);
        EXPECT_FALSE(Export(fifo));
        EXPECT_EQ(error, KDuzIO::eFileNotCreated);
        // errorText here belongs to the FIFO export, the latest one.
        EXPECT_FALSE(errorText.empty());
        EXPECT_EQ(Snapshot(folder), before);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// The folder gets r-x for its owner only. Replacing an existing file and making a new one must
// both fail for every writer, and a.mtl must not change either.
TEST_F(ExportTargetTest, ReadOnlyFolderLeavesItsFilesAsTheyWere) {
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    for (const char* extension : kExtensions) std::ofstream(locked / (std::string("a.") + extension)) << extension;
    std::ofstream(locked / "a.mtl") << "old materials";
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root ignores permission bits. access then reports the folder writable, and the test is
    // skipped instead of failing.
    if (access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not hold for this user";
    const auto before = Snapshot(folder);
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        EXPECT_FALSE(Export(locked / (std::string("a.") + extension)));
        EXPECT_FALSE(Export(locked / (std::string("new.") + extension)));
    }
    EXPECT_EQ(Snapshot(folder), before);
}

TEST_F(ExportTargetTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    UmaskScope mask(022);
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const fs::path fresh = folder / (std::string("fresh.") + extension);
        ASSERT_TRUE(Export(fresh)) << errorText;
        // 0644 is 0666 under the 022 mask.
        EXPECT_EQ(ModeOf(fresh), 0644u);

        const fs::path kept = folder / (std::string("kept.") + extension);
        std::ofstream(kept) << "old";
        // 0640 is a mode no write under the 022 mask would give, so finding it afterwards shows
        // the mode came from the replaced file.
        ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
        ASSERT_TRUE(Export(kept)) << errorText;
        EXPECT_EQ(ModeOf(kept), 0640u);
        // Shows the file was really rewritten, not left alone to keep its mode.
        EXPECT_NE(ReadText(kept), "old");
    }
    // fresh.mtl is the OBJ writer's material file; it is new too and follows the same mask.
    EXPECT_EQ(ModeOf(folder / "fresh.mtl"), 0644u);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// A texture names a FIFO. The OBJ and 3DS exports must still succeed, warn in their messages, and
// not copy the FIFO beside the output. Each writer gets its own folder so that the checks for
// pipe.png and .tmp names see only its output.
TEST_F(ExportTargetTest, TextureThatIsAFifoIsSkippedWithAWarning) {
    const fs::path fifo = folder / "pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    KDuzMesh* mesh = AddMaterialQuad("textured");
    // One UV for each control point, and one texture for the whole mesh.
    mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (int k = 0; k < 4; ++k) mesh->AddTextureUV(KgeUVVector(0.1, 0.9));
    mesh->InitTextureIndices(KDuzLayerElement::eAllSame);
    KDuzTexture* texture = KDuzTexture::Create(manager, "pipe");
    texture->SetFileName(fifo.string().c_str());
    mesh->AddTexture(texture);
    for (const char* extension : {"obj", "3ds"}) {
        SCOPED_TRACE(extension);
        const fs::path out = folder / extension;
        fs::create_directories(out);
        EXPECT_TRUE(Export(out / (std::string("scene.") + extension))) << errorText;
        EXPECT_NE(messages.find("is not a regular file"), std::string::npos) << messages;
        EXPECT_FALSE(fs::exists(out / "pipe.png"));
        for (const auto& entry : fs::directory_iterator(out))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

// Opening a FIFO for reading blocks until a writer opens it, and no writer ever does here.
// FileOpen returning false at all shows that each reader checks the file type or opens without
// blocking.
TEST_F(ExportTargetTest, ReadersRefuseAFifoAtOnce) {
    const fs::path fifo = folder / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    KDuzReaderObj obj(manager);
    EXPECT_FALSE(obj.FileOpen(fifo.string().c_str()));
    KDuzReaderDxf dxf(manager);
    EXPECT_FALSE(dxf.FileOpen(fifo.string().c_str()));
}

// The OBJ file's material library is a FIFO. The read must still succeed and make nodes from the
// vertices and the face, with the library passed over rather than waited on.
TEST_F(ExportTargetTest, MaterialLibraryThatIsAFifoIsPassedOver) {
    ASSERT_EQ(mkfifo((folder / "pipe.mtl").c_str(), 0644), 0);
    std::ofstream(folder / "piped.obj") << "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    KDuzReaderObj reader(manager);
    ASSERT_TRUE(reader.FileOpen((folder / "piped.obj").string().c_str()));
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    KDuzScene* read = KDuzScene::Create(manager, "read");
    EXPECT_TRUE(reader.Read(read, options));
    EXPECT_EQ(read->GetRootNode()->GetChildCount(true) > 0, true);
    options->Destroy();
}

TEST_F(ExportTargetTest, LinksAreFollowedToTheFileTheyName) {
    duzplatform::ScopedFixedLocalDateTime fixed(kExportClock);
    const fs::path data = folder / "data";
    const fs::path links = folder / "links";
    const fs::path direct = folder / "direct";
    for (const fs::path& each : {data, links, direct}) fs::create_directories(each);
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const std::string ext = std::string(".") + extension;
        // What an export of the same name writes into a plain file.
        for (const char* name : {"one", "chain", "dangling", "real", "new"})
            ASSERT_TRUE(Export(direct / (name + ext))) << errorText;
        // An OBJ file names its material library, which goes beside the
        // file the link names, named after it.
        const bool obj = ext == ".obj";

        struct Case {
            const char* link;
            std::string named;     // what the link holds (relative to its folder)
            fs::path file;         // the file written
        };
        // "old" in the real file shows that the export through a link replaces its content.
        std::ofstream(data / ("real" + ext)) << "old";
        // hop.ext is itself a link to real.ext, which makes the "chain" case two hops long.
        fs::create_symlink("../data/real" + ext, data / ("hop" + ext));
        // "one" is a direct link to an existing file, "chain" reaches the same file through hop,
        // and "dangling" names a file that does not exist yet, which the export must make at the
        // place named. "one" and "chain" both write data/real, the later one overwriting.
        const Case cases[] = {
            {"one", "../data/real" + ext, data / ("real" + ext)},
            {"chain", "../data/hop" + ext, data / ("real" + ext)},
            {"dangling", "../data/new" + ext, data / ("new" + ext)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.link);
            const fs::path link = links / (c.link + ext);
            fs::create_symlink(c.named, link);
            ASSERT_TRUE(Export(link)) << errorText;
            // The link must stay a link holding the same text, not be replaced by the written
            // file.
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::read_symlink(link).string(), c.named);
            // An OBJ file names its material library after the file written, so its reference is
            // the direct export with the target's name. For example chain.obj writes data/real.obj
            // naming real.mtl, so it is compared with direct/real.obj. Every other writer is
            // compared with the direct file of the link's own name.
            EXPECT_EQ(ReadText(c.file), ReadText(direct / (obj ? c.file.filename() : fs::path(c.link + ext))));
            if (obj) {
                EXPECT_TRUE(fs::exists(fs::path(c.file).replace_extension(".mtl")));
                EXPECT_FALSE(fs::exists(fs::path(link).replace_extension(".mtl")));
            }
            EXPECT_TRUE(TemporariesIn(data).empty());
            EXPECT_TRUE(TemporariesIn(links).empty());
        }
        // The link in the middle of the chain is left as a link.
        EXPECT_TRUE(fs::is_symlink(data / ("hop" + ext)));
    }
}

TEST_F(ExportTargetTest, LinksToFoldersAndLoopsAreRefused) {
    fs::create_directories(folder / "inside");
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const std::string ext = std::string(".") + extension;
        const fs::path toFolder = folder / ("folder" + ext);
        fs::create_symlink("inside", toFolder);
        const fs::path loop = folder / ("loop" + ext);
        fs::create_symlink("loop2" + ext, loop);
        // loop.ext and loop2.ext name each other, so resolving either fails with ELOOP.
        fs::create_symlink("loop" + ext, folder / ("loop2" + ext));
        const auto before = Snapshot(folder);

        EXPECT_FALSE(Export(toFolder));
        EXPECT_EQ(error, KDuzIO::eFileNotCreated);
        // The error must name the path as the caller gave it, together with the reason.
        EXPECT_TRUE(TextHolds(errorText, toFolder.string())) << errorText;
        EXPECT_TRUE(TextHolds(errorText, "is a folder")) << errorText;
        EXPECT_FALSE(Export(loop));
        EXPECT_EQ(error, KDuzIO::eFileNotCreated);
        EXPECT_TRUE(TextHolds(errorText, loop.string())) << errorText;
        EXPECT_TRUE(TextHolds(errorText, std::strerror(ELOOP))) << errorText;
        EXPECT_EQ(Snapshot(folder), before);
        EXPECT_TRUE(fs::is_symlink(toFolder));
    }
}

TEST_F(ExportTargetTest, UnwritablePlacesAreNamedWithTheSystemsReason) {
    struct Case {
        std::string target;
        std::string reason;
    };
    std::vector<Case> cases;
    // Only DXF, 3DS and DUZ appear here; OBJ and Collada make missing folders instead, as the test
    // below shows.
    for (const char* extension : {"dxf", "3ds", "duz"}) {
        // Only the writers that make the folders of their path make them.
        cases.push_back({(folder / "missing" / (std::string("scene.") + extension)).string(), std::strerror(ENOENT)});
    }
    for (const char* extension : kExtensions)
        cases.push_back({std::string("/proc/scene.") + extension, std::strerror(ENOENT)});
    // A folder this user cannot write to: the permissions of a test folder
    // do not hold for root, the kernel's folders do.
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    for (const fs::path& place : {locked, fs::path("/sys")}) {
        // Each place is probed by making a file exclusively. If that works, for root or on a
        // writable /sys, the probe is removed and the place is left out. Otherwise the system's
        // own errno text becomes the reason the export's error must contain.
        const std::string probe = (place / "probe").string();
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            continue;
        }
        const std::string reason = std::strerror(errno);
        for (const char* extension : kExtensions) cases.push_back({(place / (std::string("a.") + extension)).string(), reason});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_FALSE(Export(c.target));
        EXPECT_EQ(error, KDuzIO::eFileNotCreated);
        // The error must hold the target in double quotes and the system's reason text.
        EXPECT_TRUE(TextHolds(errorText, "\"" + c.target + "\"")) << errorText;
        EXPECT_TRUE(TextHolds(errorText, c.reason)) << errorText;
    }
    // None of the refused writers made the missing folder.
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// OBJ and Collada make every missing folder of the path. The OBJ material file goes into the same
// new folder, and no temporary stays in it.
TEST_F(ExportTargetTest, MissingFoldersAreMadeForTheWritersThatMakeThem) {
    for (const char* extension : {"obj", "dae"}) {
        SCOPED_TRACE(extension);
        const fs::path target = folder / extension / "new" / "deeper" / (std::string("scene.") + extension);
        ASSERT_TRUE(Export(target)) << errorText;
        EXPECT_TRUE(fs::is_regular_file(target));
        EXPECT_TRUE(TemporariesIn(target.parent_path()).empty());
    }
    EXPECT_TRUE(fs::is_regular_file(folder / "obj" / "new" / "deeper" / "scene.mtl"));
}

// A write killed by a signal leaves its temporaries, one a file (a writer
// given the export's temporary writes it, no temporary of its own beside
// it); the next export to the same target takes away what is stale and
// nothing else.
TEST_F(ExportTargetTest, TemporariesOfAKilledExportAreRemovedByTheNext) {
    DUZ_TEST_IN_FRESH_PROCESS();
    // Sixty more quads make each writer's output larger than the 4 KiB limit set in the child.
    for (int i = 0; i < 60; ++i) AddMaterialQuad(("more" + std::to_string(i)).c_str());
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const fs::path place = folder / extension;
        fs::create_directories(place);
        const std::string name = std::string("scene.") + extension;
        const fs::path target = place / name;
        std::ofstream(target) << "the file that was there";

        // The child runs the export under the file-size limit; the parent then checks what was
        // left on disk.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Past 4 KiB the kernel ends the process as a full disk would
            // stop it, mid-write.
            const rlimit noCore{0, 0};
            // No core file is written when SIGXFSZ ends the child. SIG_DFL makes the signal end
            // the process even if it was ignored before, where an ignored signal would turn the
            // write into an EFBIG error.
            setrlimit(RLIMIT_CORE, &noCore);
            signal(SIGXFSZ, SIG_DFL);
            rlimit size{};
            getrlimit(RLIMIT_FSIZE, &size);
            // Only the soft limit is lowered; the hard limit stays as it was.
            size.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &size);
            Export(target);
            // Reached only if the export ends without the signal. _exit then skips the child's
            // exit handlers, and the parent's WIFSIGNALED assertion fails.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        // The killed write left the old target untouched, because the target is only replaced
        // after a complete write.
        EXPECT_EQ(ReadText(target), "the file that was there");
        const std::vector<std::string> left = TemporariesIn(place);
        ASSERT_FALSE(left.empty());
        // Each a file's own temporary, none made beside another (the scene
        // has no textures to copy under a holder).
        for (const std::string& temporary : left)
            EXPECT_EQ(temporary.find(".duzsdk-"), temporary.rfind(".duzsdk-")) << temporary;

        // Files the export did not make, or that another export is writing.
        const std::vector<std::string> others = {name + ".backup.tmp", name + ".duzsdk-short.tmp",
                                                 name + ".duzsdk-Ab12Cd.tmp.bak", "other." + std::string(extension) +
                                                 ".duzsdk-Ab12Cd.tmp", name + ".duzsdk-Busy01.tmp"};
        for (const std::string& other : others) std::ofstream(place / other) << "keep";
        fs::create_symlink(name, place / (name + ".duzsdk-Link01.tmp"));
        const int busy = open((place / (name + ".duzsdk-Busy01.tmp")).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(busy, 0);
        // The lock stands for another export that is still writing this temporary.
        ASSERT_EQ(flock(busy, LOCK_EX), 0);

        ASSERT_TRUE(Export(target)) << errorText;
        // Closing the descriptor releases the lock.
        close(busy);
        std::vector<std::string> kept = others;
        kept.push_back(name + ".duzsdk-Link01.tmp");
        std::sort(kept.begin(), kept.end());
        // Equality with the planted list shows that every leftover of the killed export was
        // removed and nothing planted was.
        EXPECT_EQ(TemporariesIn(place), kept);
        EXPECT_NE(ReadText(target), "the file that was there");
    }
}

}  // namespace
