// An export is whole or it fails with every file it would replace as it
// was: a file-size limit (a full disk as the writers see it) cuts every
// writer in every form at its last block, in its middle and at its first,
// over a good target with its material library and texture copy; a limit
// on open files lets a scene of hundreds of textures copy every one or
// fails the export; exports racing to one target each end cleanly and
// leave one whole file, and one export's whole set of files; exports of
// other models into one folder each name their own texture copy; an export
// whose file cannot take its place takes back the files it placed before.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestSupport.h"
#include "platform/Clock.h"
#include "platform/PlatformFile.h"
#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/io/KDuzPlacementHook.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/FreshProcess.h"

using namespace duzsdk;
using exporttest::ReadText;
using exporttest::Snapshot;
namespace fs = std::filesystem;

namespace wholeexport {

// Every writer in every form it writes. DUZ forms are chosen by their
// registry number; the others by the file's extension.
struct Form {
    const char* name;
    const char* extension;
    int duzFormat;      // -1: the writer for the extension
    bool copiesTextures;
};
const Form kForms[] = {
    {"duz6-binary", "duz", 0, false}, {"duz6-ascii", "duz", 1, false}, {"duz6-enciphered", "duz", 2, false},
    {"duz5-binary", "duz", 3, false}, {"duz5-ascii", "duz", 4, false}, {"obj", "obj", -1, true},
    {"dxf", "dxf", -1, false},        {"3ds", "3ds", -1, true},        {"collada", "dae", -1, false},
};

// The size the limit counts in: a file system block.
constexpr int64_t kBlock = 4096;
// The size of a texture larger than any file the scenes make.
constexpr int64_t kLargeTextureBytes = 2 << 20;
// Text DUZ files below this size reach the disk only when they are closed.
constexpr int64_t kFieldFileBuffer = 256 * 1024;

const duzplatform::LocalDateTime kClock{2024, 5, 6, 7, 8, 9, 0, 1};

struct ExportResult {
    bool ok = false;
    int error = -1;
    char text[1024] = {};
    // The highest percentage the progress listener was told (-1: none).
    float mostProgress = -1.0f;
};

float& MostProgress() {
    static float most = -1.0f;
    return most;
}

bool HearProgress(const KProgressReport& report, void*) {
    MostProgress() = std::max(MostProgress(), report.percentage);
    return true;
}

// A grid of quads per node, all sharing one textured material: text and
// binary files grow with the grid, and the OBJ and 3DS writers copy the
// texture beside their file.
KDuzTexture* BuildScene(KDuzSdkManager* manager, KDuzScene* scene, int nodes, int cells, const char* materialName,
                        const std::string& textureFile) {
    KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, materialName);
    KDuzTexture* texture = KDuzTexture::Create(manager, "skin");
    texture->SetFileName(textureFile.c_str());
    const int side = cells + 1;
    for (int n = 0; n < nodes; ++n) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(side * side);
        for (int i = 0; i < side * side; ++i)
            mesh->GetControlPoints()[i] = KgeTVector(i % side + 0.125 * n, i / side + 0.375, 0.0625 * n, 1);
        for (int y = 0; y < cells; ++y) {
            for (int x = 0; x < cells; ++x) {
                mesh->BeginPolygon();
                for (const int corner : {y * side + x, y * side + x + 1, (y + 1) * side + x + 1, (y + 1) * side + x})
                    mesh->AddPolygon(corner);
                mesh->EndPolygon();
            }
        }
        mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
        mesh->AddMaterial(material);
        mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
        for (int i = 0; i < side * side; ++i)
            mesh->AddTextureUV(KgeUVVector(double(i % side) / cells, double(i / side) / cells));
        mesh->InitTextureIndices(KDuzLayerElement::eAllSame);
        mesh->AddTexture(texture);
        KDuzNode* node = KDuzNode::Create(manager, ("part" + std::to_string(n)).c_str());
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    }
    return texture;
}

// With `hear`, the progress listener follows the export (one export at a
// time: the listener is process-wide); with `lockWait`, the exporter waits
// that long for a lock on the folder.
ExportResult Export(KDuzSdkManager* manager, KDuzScene* scene, const Form& form, const fs::path& target,
                    bool hear = false, std::optional<std::chrono::milliseconds> lockWait = std::nullopt) {
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    exporter->Initialize(target.string().c_str());
    if (lockWait) exporter->SetFolderLockWait(*lockWait);
    if (form.duzFormat >= 0)
        exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + form.duzFormat);
    ExportResult result;
    auto* progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
    MostProgress() = -1.0f;
    if (hear) progress->SetCallback(&HearProgress, nullptr);
    result.ok = exporter->Export(scene);
    if (hear) progress->SetCallback(nullptr, nullptr);
    result.mostProgress = MostProgress();
    result.error = exporter->GetLastErrorID();
    std::strncpy(result.text, exporter->GetLastErrorString(), sizeof(result.text) - 1);
    exporter->Destroy();
    return result;
}

// Runs the export in a child process under a limit on a resource: by
// default, files that cannot grow past `limit` bytes, so that writes beyond
// it fail as on a full disk, the signal that would end the process ignored.
ExportResult ExportUnderLimit(KDuzSdkManager* manager, KDuzScene* scene, const Form& form, const fs::path& target,
                              int64_t limit, int resource = RLIMIT_FSIZE) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        getrlimit(resource, &size);
        size.rlim_cur = static_cast<rlim_t>(limit);
        setrlimit(resource, &size);
        const ExportResult result = Export(manager, scene, form, target, true);
        const ssize_t sent = write(channel[1], &result, sizeof(result));
        _exit(sent == static_cast<ssize_t>(sizeof(result)) ? 0 : 1);
    }
    close(channel[1]);
    ExportResult result;
    result.error = -2;
    std::strcpy(result.text, "the child gave no result");
    ExportResult received;
    if (child > 0 && read(channel[0], &received, sizeof(received)) == static_cast<ssize_t>(sizeof(received)))
        result = received;
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return result;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const fs::path& path, size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    std::ofstream(path, std::ios::binary) << bytes;
}

class ExportWholeOrNothingTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        sources = folder / "sources";
        fs::create_directories(sources);
        // Each smaller than a block: a limit cuts the written file, not them.
        WriteBytes(sources / "tex.bmp", 3000, 1);
        WriteBytes(sources / "old.bmp", 2000, 2);
        // Larger than any written file: a limit can cut its copy alone.
        WriteBytes(sources / "large.bmp", kLargeTextureBytes, 3);
    }

    fs::path sources;
};

struct SceneSize {
    const char* name;
    int nodes;
    int cells;
    bool asciiBelowBuffer;   // the text DUZ 6 file fits the field file's buffer
};
const SceneSize kScenes[] = {{"small", 6, 12, true}, {"large", 10, 25, false}};

TEST_F(ExportWholeOrNothingTest, FullDiskFailsEveryWriterAndKeepsTheOldFiles) {
    DUZ_TEST_IN_FRESH_PROCESS();
    duzplatform::ScopedFixedLocalDateTime fixed(kClock);
    for (const SceneSize& size : kScenes) {
        SCOPED_TRACE(size.name);
        KDuzScene* made = KDuzScene::Create(manager, size.name);
        KDuzTexture* texture = BuildScene(manager, made, size.nodes, size.cells, "paint", (sources / "tex.bmp").string());
        // What was there: an export of the same shape with another material
        // and texture, so that a cut write that went through would show.
        KDuzScene* old = KDuzScene::Create(manager, (std::string(size.name) + "-old").c_str());
        BuildScene(manager, old, size.nodes, size.cells, "old", (sources / "old.bmp").string());
        for (const Form& form : kForms) {
            SCOPED_TRACE(form.name);
            const fs::path whole = folder / "whole" / size.name / form.name;
            const fs::path out = folder / "out" / size.name / form.name;
            fs::create_directories(whole);
            fs::create_directories(out);
            const std::string file = std::string("scene.") + form.extension;
            texture->SetFileName((sources / "tex.bmp").string().c_str());
            const ExportResult reference = Export(manager, made, form, whole / file);
            ASSERT_TRUE(reference.ok) << reference.text;
            const ExportResult good = Export(manager, old, form, out / file);
            ASSERT_TRUE(good.ok) << good.text;
            const int64_t bytes = static_cast<int64_t>(fs::file_size(whole / file));
            ASSERT_GT(bytes, 3 * kBlock);
            if (std::string(form.name) == "duz6-ascii") {
                EXPECT_EQ(bytes < kFieldFileBuffer, size.asciiBelowBuffer) << bytes;
            }
            const auto before = Snapshot(out);

            struct Cut {
                const char* where;
                int64_t limit;
                const char* texture;
            };
            std::vector<Cut> cuts = {{"last block", (bytes - 1) / kBlock * kBlock, "tex.bmp"},
                                     {"middle", bytes / 2 / kBlock * kBlock, "tex.bmp"},
                                     {"first block", 0, "tex.bmp"}};
            // The texture copy alone: the written file fits, its copy does not.
            if (form.copiesTextures) {
                ASSERT_LT(bytes, kLargeTextureBytes - kBlock);
                cuts.push_back({"texture copy", kLargeTextureBytes - kBlock, "large.bmp"});
            }
            for (const Cut& cut : cuts) {
                SCOPED_TRACE(std::string(cut.where) + " of " + std::to_string(bytes) + " bytes, limit " +
                             std::to_string(cut.limit));
                texture->SetFileName((sources / cut.texture).string().c_str());
                const ExportResult result = ExportUnderLimit(manager, made, form, out / file, cut.limit);
                EXPECT_FALSE(result.ok);
                EXPECT_EQ(result.error, KDuzIO::eOutOfDiskSpace) << result.text;
                EXPECT_NE(std::string(result.text).find("Out of disk space"), std::string::npos) << result.text;
                EXPECT_NE(std::string(result.text).find(out.string()), std::string::npos) << result.text;
                EXPECT_TRUE(Snapshot(out) == before) << "left: " << testing::PrintToString(NamesIn(out));
                // A bar never shows a file that was not made as done.
                EXPECT_GE(result.mostProgress, 0.0f);
                EXPECT_LT(result.mostProgress, 100.0f);
            }
        }
    }
}

// The descriptors this process has open.
int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) count += entry.is_symlink() ? 1 : 0;
    return count - 1;   // the listing's own
}

// Hundreds of textures, each its own file, under a limit on open files far
// below their number, and under limits that leave only a few descriptors:
// every copy is made, or the export fails with nothing new.
TEST_F(ExportWholeOrNothingTest, ManyTexturesAreAllCopiedOrTheExportFails) {
    DUZ_TEST_IN_FRESH_PROCESS();
    constexpr int kTextures = 400;
    for (int t = 0; t < kTextures; ++t) WriteBytes(sources / ("t" + std::to_string(t) + ".bmp"), 64, 10 + t);
    KDuzScene* made = KDuzScene::Create(manager, "textures");
    for (int t = 0; t < kTextures; ++t) {
        const std::string name = "t" + std::to_string(t);
        exporttest::AddTexturedTriangle(manager, made, name.c_str(), name.c_str(), name.c_str(),
                                        sources / (name + ".bmp"));
    }
    // The sanitizers' type checks read an object through a pipe of their
    // own: in a child with no descriptor left, a type not yet checked in the
    // process reads as a broken object. One export here first makes every
    // type the exports use known to the children.
    for (const Form& form : kForms) {
        if (!form.copiesTextures) continue;
        const fs::path warm = folder / "warm" / form.name;
        fs::create_directories(warm);
        const ExportResult result = Export(manager, made, form, warm / (std::string("scene.") + form.extension));
        ASSERT_TRUE(result.ok) << result.text;
    }
    const int open = OpenDescriptors();
    std::vector<int64_t> limits = {256};
    for (int spare = 1; spare <= 8; ++spare) limits.push_back(open + spare);
    for (const Form& form : kForms) {
        if (!form.copiesTextures) continue;
        for (const int64_t limit : limits) {
            SCOPED_TRACE(std::string(form.name) + " with at most " + std::to_string(limit) + " open files");
            const fs::path out = folder / "many" / (std::string(form.name) + "-" + std::to_string(limit));
            fs::create_directories(out);
            const fs::path target = out / (std::string("scene.") + form.extension);
            const ExportResult result = ExportUnderLimit(manager, made, form, target, limit, RLIMIT_NOFILE);
            if (limit == 256) {
                EXPECT_TRUE(result.ok) << result.text;
            }
            if (!result.ok) {
                EXPECT_NE(result.text[0], '\0');
                EXPECT_TRUE(NamesIn(out).empty()) << testing::PrintToString(NamesIn(out));
                continue;
            }
            int copied = 0;
            for (int t = 0; t < kTextures; ++t) {
                const std::string name = "t" + std::to_string(t) + ".bmp";
                copied += ReadText(out / name) == ReadText(sources / name) ? 1 : 0;
            }
            EXPECT_EQ(copied, kTextures);
            std::vector<std::string> names = NamesIn(out);
            EXPECT_EQ(names.size(), static_cast<size_t>(kTextures) + (std::string(form.extension) == "obj" ? 2 : 1))
                << testing::PrintToString(names);
        }
    }
}

// Exports of one scene to one target at once, each from its own manager:
// each ends cleanly, the target is one whole file and no temporary stays.
TEST_F(ExportWholeOrNothingTest, ExportsRacingToOneTargetEachEndCleanly) {
    duzplatform::ScopedFixedLocalDateTime fixed(kClock);
    constexpr int kExports = 8;
    constexpr int kRounds = 4;
    const std::string texture = (sources / "tex.bmp").string();
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const fs::path whole = folder / "whole" / form.name;
        const fs::path out = folder / "race" / form.name;
        fs::create_directories(whole);
        fs::create_directories(out);
        const std::string file = std::string("scene.") + form.extension;
        // Each export from a manager of its own, the reference's too: what a
        // writer numbers can depend on everything its manager holds.
        // Managers are made and destroyed one at a time; only the exports
        // run at once.
        struct Exporting {
            KDuzSdkManager* manager = nullptr;
            KDuzScene* scene = nullptr;
            ExportResult result;
        };
        auto prepare = [&](Exporting& each) {
            each.manager = KDuzSdkManager::Create();
            each.scene = KDuzScene::Create(each.manager, "");
            BuildScene(each.manager, each.scene, 4, 10, "paint", texture);
        };
        Exporting reference;
        prepare(reference);
        reference.result = Export(reference.manager, reference.scene, form, whole / file);
        reference.manager->Destroy();
        ASSERT_TRUE(reference.result.ok) << reference.result.text;
        const auto expected = Snapshot(whole);

        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            std::vector<Exporting> exports(kExports);
            for (Exporting& each : exports) prepare(each);
            std::atomic<int> waiting{kExports};
            std::vector<std::thread> threads;
            for (Exporting& each : exports) {
                threads.emplace_back([&] {
                    // All start together.
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0) std::this_thread::yield();
                    each.result = Export(each.manager, each.scene, form, out / file);
                });
            }
            for (std::thread& thread : threads) thread.join();
            for (Exporting& each : exports) {
                EXPECT_TRUE(each.result.ok) << each.result.text;
                each.manager->Destroy();
            }
            EXPECT_TRUE(Snapshot(out) == expected) << testing::PrintToString(NamesIn(out));
        }
    }
}

// A model of its own for export `n`: one triangle whose material "m<n>"
// carries a texture "tex.bmp" of bytes of its own, in a folder of its own.
struct OwnModel {
    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    std::string bytes;
    ExportResult result;

    void Make(const fs::path& sources, int n) {
        const fs::path from = sources / ("model" + std::to_string(n));
        fs::create_directories(from);
        bytes = "the texture of model " + std::to_string(n) + std::string(static_cast<size_t>(n), '+');
        std::ofstream(from / "tex.bmp", std::ios::binary) << bytes;
        manager = KDuzSdkManager::Create();
        scene = KDuzScene::Create(manager, "");
        const std::string name = "m" + std::to_string(n);
        exporttest::AddTexturedTriangle(manager, scene, name.c_str(), name.c_str(), name.c_str(), from / "tex.bmp");
    }
};

// The first word after `key` at a line's start in the text; empty for none.
std::string WordAfter(const std::string& text, const std::string& key) {
    size_t at = text.compare(0, key.size(), key) == 0 ? 0 : text.find("\n" + key);
    if (at == std::string::npos) return {};
    if (text[at] == '\n') ++at;
    const size_t from = at + key.size();
    return text.substr(from, text.find_first_of(" \r\n", from) - from);
}

const Form kObj{"obj", "obj", -1, true};

// Exports of other models racing to one OBJ target, all at once: each
// succeeds, and the OBJ file and its material library are one export's,
// naming that export's own texture bytes.
TEST_F(ExportWholeOrNothingTest, ExportsRacingToOneObjTargetEndWithOneExportsWholeSet) {
    constexpr int kExports = 16;
    constexpr int kRounds = 8;
    const fs::path out = folder / "race";
    fs::create_directories(out);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<OwnModel> models(kExports);
        for (int n = 0; n < kExports; ++n) models[static_cast<size_t>(n)].Make(sources, n);
        std::atomic<int> waiting{kExports};
        std::vector<std::thread> threads;
        for (OwnModel& model : models)
            threads.emplace_back([&] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                model.result = Export(model.manager, model.scene, kObj, out / "o.obj");
            });
        for (std::thread& thread : threads) thread.join();
        for (OwnModel& model : models) {
            EXPECT_TRUE(model.result.ok) << model.result.text;
            model.manager->Destroy();
        }
        const std::string obj = ReadText(out / "o.obj");
        const std::string mtl = ReadText(out / "o.mtl");
        const std::string used = WordAfter(obj, "usemtl ");
        ASSERT_FALSE(used.empty()) << obj;
        EXPECT_EQ(WordAfter(mtl, "newmtl "), used) << mtl;
        const std::string map = WordAfter(mtl, "map_Kd ");
        ASSERT_FALSE(map.empty()) << mtl;
        const int n = std::atoi(used.c_str() + 1);
        EXPECT_EQ(ReadText(out / map), models[static_cast<size_t>(n)].bytes) << map;
        for (const std::string& name : NamesIn(out)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

// Exports of other models into one folder at once, each to a file of its
// own, their textures all named "tex.bmp": every export succeeds and names
// a copy of its own bytes.
TEST_F(ExportWholeOrNothingTest, ExportsOfOtherModelsIntoOneFolderAllSucceedWithTheirOwnBytes) {
    constexpr int kExports = 16;
    const fs::path out = folder / "shared";
    fs::create_directories(out);
    std::vector<OwnModel> models(kExports);
    for (int n = 0; n < kExports; ++n) models[static_cast<size_t>(n)].Make(sources, n);
    std::atomic<int> waiting{kExports};
    std::vector<std::thread> threads;
    for (int n = 0; n < kExports; ++n)
        threads.emplace_back([&, n] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            OwnModel& model = models[static_cast<size_t>(n)];
            model.result = Export(model.manager, model.scene, kObj, out / ("o" + std::to_string(n) + ".obj"));
        });
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> copies;
    for (int n = 0; n < kExports; ++n) {
        SCOPED_TRACE(n);
        OwnModel& model = models[static_cast<size_t>(n)];
        EXPECT_TRUE(model.result.ok) << model.result.text;
        model.manager->Destroy();
        const std::string mtl = ReadText(out / ("o" + std::to_string(n) + ".mtl"));
        const std::string map = WordAfter(mtl, "map_Kd ");
        EXPECT_EQ(ReadText(out / map), model.bytes) << map;
        copies.insert(map);
    }
    EXPECT_EQ(copies.size(), static_cast<size_t>(kExports));
}

// The moments an export places its files, forced: another export takes the
// name a texture copy found free before the copy reaches it, and then the
// exported file cannot take its place (its temporary is gone). The other
// export's files stay; the failed export's copy goes again, its material
// library comes back, and its target is as it was.
struct ForcedRace {
    std::function<void()> whenCopyNamed;
    fs::path mainTemporary;
    bool removeMain = false;
    int copyCalls = 0;

    static void Hook(EDuzPlacementStep step, const char* path, void* data) {
        auto* race = static_cast<ForcedRace*>(data);
        if (step == eDuzPlacementCopyNamed && race->copyCalls++ == 0 && race->whenCopyNamed) race->whenCopyNamed();
        if (step == eDuzPlacementMainDue && race->removeMain) {
            race->mainTemporary = path;
            fs::remove(path);
        }
    }
};

TEST_F(ExportWholeOrNothingTest, AnExportThatCannotPlaceItsFileLeavesTheFolderAsItWas) {
    for (const Form& form : {kObj, Form{"3ds", "3ds", -1, true}}) {
        SCOPED_TRACE(form.name);
        const fs::path out = folder / "forced" / form.name;
        fs::create_directories(out);
        const std::string file = std::string("scene.") + form.extension;
        OwnModel old, late, other;
        old.Make(sources / form.name, 0);
        late.Make(sources / form.name, 1);
        other.Make(sources / form.name, 2);
        ASSERT_TRUE(Export(old.manager, old.scene, form, out / file).ok);
        const auto before = Snapshot(out);

        // The other export (an OBJ file: the 3DS toolkit writes one file at
        // a time) runs to its end while the late one's copy has found
        // "tex_1.bmp" free; then the late one's file cannot move.
        ForcedRace race;
        race.whenCopyNamed = [&] {
            other.result = Export(other.manager, other.scene, kObj, out / "other.obj");
            race.removeMain = true;
        };
        KDuzSetPlacementHook(&ForcedRace::Hook, &race);
        late.result = Export(late.manager, late.scene, form, out / file);
        KDuzSetPlacementHook(nullptr, nullptr);

        EXPECT_TRUE(other.result.ok) << other.result.text;
        EXPECT_FALSE(late.result.ok);
        EXPECT_FALSE(race.mainTemporary.empty());
        // The folder holds what it held and the other export's files: its
        // copy took the name the late export had found free.
        auto after = Snapshot(out);
        EXPECT_EQ(after["tex_1.bmp"], other.bytes);
        for (const char* made : {"other.obj", "other.mtl", "tex_1.bmp"}) after.erase(made);
        EXPECT_TRUE(after == before) << testing::PrintToString(NamesIn(out));

        // Without the forced failure the late export takes the next name.
        race = ForcedRace();
        KDuzSetPlacementHook(&ForcedRace::Hook, &race);
        late.result = Export(late.manager, late.scene, form, out / file);
        KDuzSetPlacementHook(nullptr, nullptr);
        EXPECT_TRUE(late.result.ok) << late.result.text;
        EXPECT_EQ(ReadText(out / "tex_2.bmp"), late.bytes);
        for (OwnModel* model : {&old, &late, &other}) model->manager->Destroy();
    }
}

// A folder another holds locked past any write's renames (a process stopped
// while it placed its files, or another program): the export waits its
// exporter's while, then fails naming the folder, every file as it was.
// Another exporter keeps its own wait (10 s): it waits past the first's
// and places its files once the lock goes.
TEST_F(ExportWholeOrNothingTest, AFolderLockedForGoodFailsTheExportAfterItsExportersWait) {
    const fs::path out = folder / "locked";
    fs::create_directories(out);
    OwnModel old, late;
    old.Make(sources, 0);
    late.Make(sources, 1);
    ASSERT_TRUE(Export(old.manager, old.scene, kObj, out / "scene.obj").ok);
    const auto before = Snapshot(out);
    const int holder = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    late.result = Export(late.manager, late.scene, kObj, out / "scene.obj", false, std::chrono::milliseconds(100));
    const std::string text = late.result.text;
    EXPECT_FALSE(late.result.ok);
    EXPECT_EQ(late.result.error, KDuzExporter::eFileNotCreated);
    EXPECT_NE(text.find("\"" + out.string() + "\" stayed locked by another write for 0.1 s"), std::string::npos)
        << text;
    EXPECT_TRUE(Snapshot(out) == before) << testing::PrintToString(NamesIn(out));
    // Let go well after the first exporter's wait.
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(holder);
    });
    late.result = Export(late.manager, late.scene, kObj, out / "scene.obj");
    release.join();
    EXPECT_TRUE(late.result.ok) << late.result.text;
    EXPECT_EQ(ReadText(out / WordAfter(ReadText(out / "scene.mtl"), "map_Kd ")), late.bytes);
    for (OwnModel* model : {&old, &late}) model->manager->Destroy();
}

}  // namespace wholeexport
