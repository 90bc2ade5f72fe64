// Memory running out in a read or a write fails it whole with "Out of
// memory": no exception leaves the SDK, nothing the read or write made is
// left, the target file is untouched, and the process goes on. Each case
// runs in a child process whose address space may grow only a little.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "support/DuzAsciiToBinary.h"
#include "support/FreshProcess.h"

using namespace duzsdk;
using namespace memorytest;
namespace fs = std::filesystem;

namespace {

class OutOfMemoryTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        if (UnderAddressSanitizer())
            GTEST_SKIP() << "the address sanitizer reserves its shadow memory up front, so no address-space "
                            "limit holds under it; these cases run in the Release tree";
        ExportFolderTest::SetUp();
    }
    void TearDown() override {
        if (!UnderAddressSanitizer()) ExportFolderTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        WriteText(path, text);
        return path;
    }
};

// The address space a case may add, smallest first: each fails somewhere
// else in the read or write.
constexpr int64_t kHeadrooms[] = {0, 2 * kMiB, 8 * kMiB, 32 * kMiB};

bool SaysOutOfMemory(const Outcome& outcome) { return std::string(outcome.text).rfind("Out of memory", 0) == 0; }

TEST_F(OutOfMemoryTest, ReadsFailWholeWhenMemoryRunsOut) {
    DUZ_TEST_IN_FRESH_PROCESS();
    WriteBytes((folder / "cameras.3ds").string(), CamerasOf3ds(20000));
    const std::string duz6 = Write("cameras6.duz", DuzCameras(20000));
    const std::string binary6 = (folder / "binary6.duz").string();
    ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(duz6, binary6));
    const std::string ascii5 = Write("cameras5.txt", DuzCameras(20000, "5.8.0"));
    const std::string binary5 = (folder / "binary5.duz").string();
    ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(ascii5, binary5, 5800));
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"DXF grid of references", Write("grid.dxf", DxfGrid(2000))},
        {"Collada forest", Write("forest.dae", ColladaForest(300000))},
        {"Collada cameras", Write("cameras.dae", ColladaCameras(20000))},
        {"3DS cameras", (folder / "cameras.3ds").string()},
        {"OBJ groups", Write("groups.obj", ObjGroups(200000))},
        {"DUZ 6 ASCII", duz6},
        {"DUZ 6 binary", binary6},
        {"DUZ 5 ASCII", Write("ascii5.duz", DuzCameras(20000, "5.8.0"))},
        {"DUZ 5 binary", binary5},
    };
    for (const auto& c : cases) {
        int outOfMemory = 0;
        for (const int64_t headroom : kHeadrooms) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(headroom >> 20) + " MiB more");
            const Outcome outcome = InChild(
                [&](Outcome& result, auto&& limit) {
                    KDuzSdkManager* child = KDuzSdkManager::Create();
                    KDuzScene* read = KDuzScene::Create(child, "");
                    ReadInto(child, read, c.path, 0, result, limit);
                    limit(false);
                    result.usableAfter = Usable(child, read);
                    child->Destroy();
                },
                headroom);
            ASSERT_TRUE(outcome.reported) << "ended by signal " << outcome.signal;
            EXPECT_EQ(outcome.escaped, 0) << "an exception left the SDK";
            if (outcome.ok) continue;
            EXPECT_TRUE(SaysOutOfMemory(outcome)) << outcome.error << ": " << outcome.text;
            EXPECT_LE(outcome.objectsLeft, 0) << outcome.text;
            EXPECT_TRUE(outcome.usableAfter);
            outOfMemory += SaysOutOfMemory(outcome) ? 1 : 0;
        }
        EXPECT_GT(outOfMemory, 0) << c.name << ": memory never ran out";
    }
}

// Files as users have them (textured groups of OBJ, the same scene as 3DS
// writes it, a DXF grid of faces), read under a sweep of address-space
// limits from none to more than the read needs: each read is whole (as
// many nodes and polygons as without a limit) or fails with "Out of
// memory" and leaves nothing, never "ok" with less, a damaged file or an
// unnamed error.
TEST_F(OutOfMemoryTest, ReadsAreWholeOrNothingUnderASweepOfLimits) {
    DUZ_TEST_IN_FRESH_PROCESS();
    const std::string obj = TexturedObj(folder, 12, 40);
    std::vector<std::pair<std::string, std::string>> files = {{"textured OBJ", obj}};
    {
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(exporttest::ReadWithRegistry(manager, obj, read));
        for (const char* name : {"textured.3ds"}) {
            const fs::path target = folder / "exports" / name;
            fs::create_directories(target.parent_path());
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            ASSERT_TRUE(exporter->Initialize(target.c_str()));
            ASSERT_TRUE(exporter->Export(read)) << exporter->GetLastErrorString();
            exporter->Destroy();
            files.emplace_back(std::string("its ") + name, target.string());
        }
        read->Destroy(true);
    }
    files.emplace_back("DXF face grid", Write("grid.dxf", DxfFaceGrid(70)));
    for (const auto& [name, path] : files) {
        const auto readUnder = [&, path = path](int64_t headroom) {
            return InChild(
                [&](Outcome& result, auto&& limit) {
                    KDuzSdkManager* child = KDuzSdkManager::Create();
                    KDuzScene* read = KDuzScene::Create(child, "");
                    ReadInto(child, read, path, 0, result, limit);
                    limit(false);
                    result.usableAfter = Usable(child, read);
                    child->Destroy();
                },
                headroom);
        };
        const Outcome whole = readUnder(-1);
        ASSERT_TRUE(whole.ok) << name << ": " << whole.text;
        ASSERT_GT(whole.polygonsRead, 0) << name;
        int failed = 0, read = 0;
        // From nothing to many times the resident memory the read took:
        // the address space it needs is more (blocks aligned to huge pages,
        // the C library's arenas).
        for (const int eighths : {0, 1, 2, 4, 8, 16, 64}) {
            const int64_t headroom = whole.peakGrowth * eighths / 8;
            SCOPED_TRACE(name + ", " + std::to_string(headroom >> 10) + " KiB more");
            const Outcome outcome = readUnder(headroom);
            ASSERT_TRUE(outcome.reported) << "ended by signal " << outcome.signal;
            EXPECT_EQ(outcome.escaped, 0) << "an exception left the SDK";
            EXPECT_TRUE(outcome.usableAfter);
            if (outcome.ok) {
                ++read;
                EXPECT_EQ(outcome.nodesRead, whole.nodesRead);
                EXPECT_EQ(outcome.polygonsRead, whole.polygonsRead);
                continue;
            }
            ++failed;
            EXPECT_TRUE(SaysOutOfMemory(outcome)) << outcome.error << ": " << outcome.text;
            EXPECT_EQ(outcome.nodesRead, 0) << outcome.text;
            EXPECT_LE(outcome.objectsLeft, 0) << outcome.text;
            EXPECT_LE(outcome.elementsLeft, 0) << outcome.text;
        }
        std::printf("[ sweep    ] %-22s peak %5lld KiB: %d failed, %d read whole\n", name.c_str(),
                    static_cast<long long>(whole.peakGrowth >> 10), failed, read);
        EXPECT_GT(failed, 0) << name << ": memory never ran out";
        EXPECT_GT(read, 0) << name << ": never read whole";
    }
}

TEST_F(OutOfMemoryTest, WritesFailWholeWhenMemoryRunsOut) {
    DUZ_TEST_IN_FRESH_PROCESS();
    // Nodes of small meshes of their own, cameras and lights: every writer
    // has work for each.
    KDuzNode* root = scene->GetRootNode();
    for (int n = 0; n < 2000; ++n) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(9);
        for (int p = 0; p < 9; ++p) mesh->GetControlPoints()[p] = KgeTVector(p % 3, p / 3, n, 1.0);
        for (int q = 0; q < 4; ++q) {
            const int a = q % 2 + 3 * (q / 2);
            mesh->BeginPolygon();
            for (const int corner : {a, a + 1, a + 4, a + 3}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(n)).c_str());
        node->SetNodeAttribute(mesh);
        root->AddChild(node);
    }
    for (int n = 0; n < 50; ++n) {
        KDuzNode* camera = KDuzNode::Create(manager, ("c" + std::to_string(n)).c_str());
        camera->SetNodeAttribute(KDuzCamera::Create(manager, ""));
        root->AddChild(camera);
        KDuzNode* light = KDuzNode::Create(manager, ("l" + std::to_string(n)).c_str());
        light->SetNodeAttribute(KDuzLight::Create(manager, ""));
        root->AddChild(light);
    }
    const struct {
        const char* name;
        const char* file;
        int duzFormat;   // -1: the writer of the extension
    } writers[] = {
        {"DUZ 6 binary", "scene.duz", 0}, {"DUZ 6 ASCII", "scene.duz", 1}, {"DUZ 5 binary", "scene.duz", 3},
        {"DUZ 5 ASCII", "scene.duz", 4},  {"OBJ", "scene.obj", -1},       {"DXF", "scene.dxf", -1},
        {"3DS", "scene.3ds", -1},         {"Collada", "scene.dae", -1},
    };
    for (const auto& w : writers) {
        int outOfMemory = 0;
        const fs::path target = folder / w.name / w.file;
        fs::create_directories(target.parent_path());
        for (const int64_t headroom : kHeadrooms) {
            SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(headroom >> 20) + " MiB more");
            const Outcome outcome = InChild(
                [&](Outcome& result, auto&& limit) {
                    const int before = manager->GetObjectCount();
                    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
                    exporter->Initialize(target.c_str());
                    if (w.duzFormat >= 0)
                        exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + w.duzFormat);
                    limit();
                    result.ok = exporter->Export(scene);
                    result.error = exporter->GetLastErrorID();
                    result.SetText(exporter->GetLastErrorString());
                    exporter->Destroy();
                    limit(false);
                    result.objectsLeft = manager->GetObjectCount() - before;
                    result.usableAfter = Usable(manager, scene);
                },
                headroom);
            ASSERT_TRUE(outcome.reported) << "ended by signal " << outcome.signal;
            EXPECT_EQ(outcome.escaped, 0) << "an exception left the SDK";
            if (outcome.ok) {
                fs::remove(target);
                continue;
            }
            EXPECT_EQ(outcome.error, KDuzIO::eOutOfMemory) << outcome.text;
            EXPECT_TRUE(SaysOutOfMemory(outcome)) << outcome.text;
            EXPECT_NE(std::string(outcome.text).find(target.string()), std::string::npos) << outcome.text;
            EXPECT_EQ(outcome.objectsLeft, 0);
            EXPECT_TRUE(outcome.usableAfter);
            // Nothing written in the target's place, no temporary left beside it.
            for (const auto& left : fs::directory_iterator(target.parent_path()))
                ADD_FAILURE() << "left beside the target: " << left.path().filename() << " (" << outcome.text << ")";
            outOfMemory += outcome.error == KDuzIO::eOutOfMemory ? 1 : 0;
        }
        EXPECT_GT(outOfMemory, 0) << w.name << ": memory never ran out";
    }
}

// A thread's first report makes its task on the process-wide progress. With
// memory gone by then (a first read or export on a thread, or in a process,
// once memory has run out) it takes none, where a thread-local object would
// have the C library end the process for want of it.
TEST_F(OutOfMemoryTest, AThreadsFirstReportTakesNoMemory) {
    const Outcome outcome = InChild(
        [&](Outcome& result, auto&& limit) {
            IProgress* progress = KProgressGetGlobal();
            std::atomic<bool> limited{false};
            std::thread reporter([&] {
                while (!limited.load()) std::this_thread::yield();
                progress->Begin();
                progress->SetTotal(2);
                progress->Step(1);
                result.ok = progress->GetPercentage() == 50.0f;
                progress->End();
            });
            limit();
            limited.store(true);
            reporter.join();
            limit(false);
        },
        0);
    ASSERT_TRUE(outcome.reported) << "ended by signal " << outcome.signal;
    EXPECT_TRUE(outcome.ok);
}

}  // namespace
