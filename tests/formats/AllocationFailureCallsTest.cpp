// Calls a program makes straight to the SDK, each allocation of the call
// failing in turn in this process: the object creator and the geometry
// converter let no exception out, and a call that ran out keeps nothing it
// made (the node its geometry); an export that ran out leaves the scene's
// materials as they were, so that the next export writes them whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AllocationFailure.h"
#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "platform/Clock.h"
#include "platform/PlatformFile.h"
#include "sdk/base/KMemory.h"
#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzImageConverter.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzMediaContent.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/RandomScene.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

class AllocationFailureCallsTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        failalloc::Install();
        ExportFolderTest::SetUp();
    }

    // The target's folder afresh, with an earlier file under the target's
    // name, which a failed export leaves as it was.
    static void PutEarlierFile(const fs::path& target) {
        fs::remove_all(target.parent_path());
        fs::create_directories(target.parent_path());
        memorytest::WriteText(target.string(), "an earlier file\n");
    }

    using Files = std::map<std::string, std::string>;
    // A whole export leaves the folder as a whole one does; one that failed
    // says memory ran out and leaves it as it was.
    static void ExpectWholeOrAsBefore(bool ok, const char* said, const fs::path& folder, const Files& whole,
                                      const Files& before) {
        const Files files = exporttest::Snapshot(folder);
        if (ok) {
            EXPECT_EQ(files, whole);
            return;
        }
        EXPECT_EQ(std::string(said).rfind("Out of memory", 0), 0u) << said;
        EXPECT_EQ(files, before) << said;
    }

    // The allocations that made the blocks still held, for a failure's
    // message (DUZ_ALLOCATION_FAILURE_SHOW=<n> prints where one was made).
    static std::string KeptBlocks() {
        int64_t numbers[16];
        const int count = failalloc::KeptNumbers(numbers, 16);
        std::sort(numbers, numbers + count);
        std::string listed = " (blocks made by allocations";
        for (int i = 0; i < count; ++i) listed += " " + std::to_string(numbers[i]);
        return listed + ")";
    }

    // The allocations of call(), counted once without a failure.
    static int64_t CountOf(const std::function<void()>& call) {
        failalloc::Start(failalloc::Mode::eCount);
        call();
        failalloc::Pause();
        return failalloc::Numbered();
    }

    // call() with allocation `at` failing (and every one after it, `gone`);
    // false when an exception left it.
    static bool FailingAt(int64_t at, const std::function<void()>& call, bool gone = false) {
        bool kept = true;
        failalloc::Start(gone ? failalloc::Mode::eFailFromOn : failalloc::Mode::eFailOne, at);
        try {
            call();
        } catch (...) {
            kept = false;
        }
        failalloc::Pause();
        return kept;
    }

    // A file of every writer: a DUZ form by its number in the DUZ group, or
    // the writer of the extension (-1).
    struct Target {
        const char* file;
        int duzForm;
        const char* name;
    };
    static constexpr Target kEveryWriter[] = {
        {"scene.obj", -1, "OBJ"},          {"scene.dxf", -1, "DXF"},          {"scene.dae", -1, "Collada"},
        {"scene.3ds", -1, "3DS"},          {"scene.duz", 0, "DUZ 6 binary"},  {"scene.duz", 1, "DUZ 6 ASCII"},
        {"scene.duz", 3, "DUZ 5 binary"},  {"scene.duz", 4, "DUZ 5 ASCII"},
    };

    // The C library's own blocks (a stream, its buffer, a folder listing, a
    // resolved path) refused in turn in an export of each of `targets` with
    // texture copies and side files, and (`heap`) the SDK's blocks with them, as
    // when its memory hooks are the C library's own: the export ends whole, or
    // says "Out of memory" with the folder as it was; either way it gives back
    // every block it took.
    void ExpectExportsWholeOrOutOfMemory(bool heap) {
        struct Hooks {
            KMemHooks kept = KMemGetHooks();
            explicit Hooks(bool heap) {
                if (heap) KMemResetHooks();
            }
            ~Hooks() { KMemSetHooks(kept); }
        } const hooks(heap);

        const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
        for (const char* name : {"grain.png", "marble.png"}) memorytest::WriteText((folder / name).string(), name);
        exporttest::AddTexturedTriangle(manager, scene, "First", "Paint", "Grain", folder / "grain.png");
        exporttest::AddTexturedTriangle(manager, scene, "Second", "Gloss", "Marble", folder / "marble.png");
        struct CLibraryOnly {
            CLibraryOnly() { failalloc::OnlyTheCLibrary(true); }
            ~CLibraryOnly() { failalloc::OnlyTheCLibrary(false); }
        } only;
        for (const Target& written : kEveryWriter) {
            SCOPED_TRACE(written.name);
            const fs::path target = folder / "out" / written.file;
            const auto restore = [&] { PutEarlierFile(target); };
            // Set within a failing call: no allocation of its own.
            char said[512] = "";
            const auto exportScene = [&] {
                KDuzExporter* exporter = KDuzExporter::Create(manager, "");
                // Not made: memory ran out before anything was tried.
                std::snprintf(said, sizeof said, "Out of memory: no exporter");
                if (exporter == nullptr) return false;
                if (written.duzForm >= 0)
                    exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + written.duzForm);
                const bool ok = exporter->Initialize(target.string().c_str()) && exporter->Export(scene);
                std::snprintf(said, sizeof said, "%s", ok ? "" : exporter->GetLastErrorString());
                exporter->Destroy();
                return ok;
            };
            restore();
            const auto before = exporttest::Snapshot(target.parent_path());
            ASSERT_TRUE(exportScene()) << said;   // what a first export sets up for the process
            restore();
            // The blocks the export keeps, the reserve against running out of
            // memory (which an export that ran out gives back) taken afresh.
            const auto heldAfter = [] {
                KMemReserveRelease();
                KMemReserveTake();
                return failalloc::Held();
            };
            const int64_t count = CountOf([&] { ASSERT_TRUE(exportScene()) << said; });
            // Once more: the count may have grown the manager's lists for good.
            restore();
            CountOf([&] { exportScene(); });
            const int64_t held = heldAfter();
            const auto whole = exporttest::Snapshot(target.parent_path());
            ASSERT_GT(count, 0);
            for (int64_t at = 1; at <= count; ++at) {
                SCOPED_TRACE("allocation " + std::to_string(at));
                restore();
                bool ok = false;
                ASSERT_TRUE(FailingAt(at, [&] { ok = exportScene(); }));
                // No more than a whole export keeps (which may grow what lasts).
                EXPECT_LE(heldAfter(), held) << said << KeptBlocks();
                // The scene's videos keep their files, whatever the write:
                // a relative name, where there is one, names the same file.
                const KClassId videos = KDuzVideo::ClassId();
                for (int i = 0; i < manager->GetObjectCount(videos); ++i) {
                    const auto* video = dynamic_cast<const KDuzVideo*>(manager->GetObject(videos, i));
                    if (video == nullptr) continue;
                    const std::string file = video->GetFileName(), relative = video->GetRelativeFileName();
                    EXPECT_NE(file, "") << said;
                    if (relative.empty()) continue;
                    EXPECT_EQ(fs::path(relative).filename(), fs::path(file).filename()) << said;
                }
                ExpectWholeOrAsBefore(ok, said, target.parent_path(), whole, before);
            }
        }
    }
};

TEST_F(AllocationFailureCallsTest, CreateObjectGivesNullAndKeepsNothing) {
    // Enough objects for the manager's registry to grow on the way, in a
    // fresh manager a case: a grown registry grows no more.
    constexpr int kMade = 16;
    std::vector<KDuzPlug*> made;
    made.reserve(kMade);
    KDuzSdkManager* fresh = nullptr;
    const auto makeAll = [&] {
        for (int i = 0; i < kMade; ++i) {
            if (KDuzPlug* plug = fresh->CreateObject(KDuzNode::ClassId(), "made")) made.push_back(plug);
        }
    };
    fresh = KDuzSdkManager::Create();
    const int64_t count = CountOf(makeAll);
    ASSERT_EQ(made.size(), static_cast<size_t>(kMade));
    made.clear();
    fresh->Destroy();
    for (int64_t at = 1; at <= count; ++at) {
        fresh = KDuzSdkManager::Create();
        const int objects = fresh->GetObjectCount();
        ASSERT_TRUE(FailingAt(at, makeAll)) << "exception at allocation " << at;
        EXPECT_EQ(fresh->GetObjectCount(), objects + static_cast<int>(made.size())) << "allocation " << at;
        made.clear();
        fresh->Destroy();
    }
}

// A quad mesh, and a NURBS surface that reaches a mesh through a NURB.
KDuzMesh* MakeQuad(KDuzSdkManager* manager) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "quad");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
    mesh->BeginPolygon();
    for (int corner : {0, 1, 3, 2}) mesh->AddPolygon(corner);
    mesh->EndPolygon();
    return mesh;
}

KDuzNurbsSurface* MakeSurface(KDuzSdkManager* manager) {
    KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, "surface");
    surface->SetOrder(3, 2);
    surface->SetStep(2, 2);
    surface->InitControlPoints(3, eNurbOpen, 2, eNurbOpen);
    for (int i = 0; i < 6; ++i) surface->GetControlPoints()[i] = KgeTVector(i % 3, i / 3, i * 0.1, 1);
    for (int i = 0; i < surface->GetUKnotArrayCount(); ++i) surface->GetUKnotVector()[i] = i < 3 ? 0 : 1;
    for (int i = 0; i < surface->GetVKnotArrayCount(); ++i) surface->GetVKnotVector()[i] = i < 2 ? 0 : 1;
    return surface;
}

TEST_F(AllocationFailureCallsTest, TheConverterFailsWholeAndTheNodeKeepsItsGeometry) {
    struct Row {
        const char* name;
        std::function<KDuzGeometry*(KDuzSdkManager*)> make;
    };
    const Row rows[] = {{"quad mesh", [](KDuzSdkManager* m) -> KDuzGeometry* { return MakeQuad(m); }},
                        {"NURBS surface", [](KDuzSdkManager* m) -> KDuzGeometry* { return MakeSurface(m); }}};
    KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(manager, "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto place = [&] {
            KDuzNode* node = KDuzNode::Create(manager, "node");
            node->SetNodeAttribute(row.make(manager));
            return node;
        };
        // What a whole conversion makes of it.
        KDuzNode* whole = place();
        ASSERT_TRUE(converter->TriangulateInPlace(whole));
        const auto* wholeMesh = dynamic_cast<KDuzMesh*>(whole->GetNodeAttribute());
        ASSERT_NE(wholeMesh, nullptr);
        const int polygons = wholeMesh->GetPolygonCount();
        const int points = wholeMesh->GetControlPointsCount();
        whole->Destroy(true);

        KDuzNode* counted = place();
        const int64_t count = CountOf([&] { converter->TriangulateInPlace(counted); });
        counted->Destroy(true);
        for (int64_t at = 1; at <= count; ++at) {
            SCOPED_TRACE("allocation " + std::to_string(at));
            KDuzNode* node = place();
            KDuzObject* before = node->GetNodeAttribute();
            const int objects = manager->GetObjectCount();
            bool converted = false;
            ASSERT_TRUE(FailingAt(at, [&] { converted = converter->TriangulateInPlace(node); }));
            if (converted) {
                const auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
                ASSERT_NE(mesh, nullptr);
                EXPECT_EQ(mesh->GetPolygonCount(), polygons);
                EXPECT_EQ(mesh->GetControlPointsCount(), points);
            } else {
                EXPECT_TRUE(converter->RanOutOfMemory());
                EXPECT_EQ(node->GetNodeAttribute(), before);
                EXPECT_EQ(manager->GetObjectCount(), objects);
            }
            node->Destroy(true);
        }
    }
    converter->Destroy();
}

// Materials make their properties when first asked; an export that ran
// out while one was made left the material unable to make it again, and
// the next export wrote the material without its colour.
TEST_F(AllocationFailureCallsTest, AnExportThatRanOutLeavesTheNextOneWhole) {
    for (const char* kind : {"dxf"}) {
        SCOPED_TRACE(kind);
        const fs::path target = folder / (std::string("scene.") + kind);
        const std::string targetName = target.string();
        // Set within a failing call: no allocation of its own.
        char said[512] = "";
        const auto exportScene = [&](KDuzScene* written) {
            KDuzExporter* exporter = KDuzExporter::Create(written->GetSdkManager(), "");
            if (exporter == nullptr) return false;
            const bool ok = exporter->Initialize(targetName.c_str()) && exporter->Export(written);
            if (!ok) std::snprintf(said, sizeof said, "%s", exporter->GetLastErrorString());
            exporter->Destroy();
            return ok;
        };
        // A fresh scene whose materials have made nothing yet, a case.
        const auto fresh = [&] {
            KDuzScene* made = KDuzScene::Create(manager, "");
            exporttest::AddTexturedTriangle(manager, made, "First", "Paint", "Grain", folder / "grain.png");
            exporttest::AddTexturedTriangle(manager, made, "Second", "Gloss", "Marble", folder / "marble.png");
            return made;
        };
        KDuzScene* first = fresh();
        ASSERT_TRUE(exportScene(first)) << said;
        const std::string reference = exporttest::ReadText(target);
        first->Destroy(true);

        KDuzScene* counted = fresh();
        const int64_t count = CountOf([&] { exportScene(counted); });
        counted->Destroy(true);
        for (int64_t at = 1; at <= count; ++at) {
            SCOPED_TRACE("allocation " + std::to_string(at));
            KDuzScene* written = fresh();
            ASSERT_TRUE(FailingAt(at, [&] { exportScene(written); }));
            ASSERT_TRUE(exportScene(written)) << said;
            EXPECT_EQ(exporttest::ReadText(target), reference);
            written->Destroy(true);
        }
    }
}

// An export that memory ran out in ends its tasks on the process-wide
// progress however it left the writer: a task left open would hold every
// later task of the thread inside it, so that no later read or write told
// its end, nor 100%, nor heard a stop.
TEST_F(AllocationFailureCallsTest, AnExportThatRanOutLeavesNoProgressTaskOpen) {
    auto* progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
    ASSERT_EQ(progress->GetDepth(), 0);
    exporttest::AddTexturedTriangle(manager, scene, "First", "Paint", "Grain", folder / "grain.png");
    struct Row {
        const char* file;
        int duzForm;   // the DUZ writer (-1: the extension's)
    };
    // DUZ 6 binary, DUZ 5 binary, then the other formats.
    for (const Row row : {Row{"scene.duz", 0}, Row{"scene5.duz", 3}, Row{"scene.obj", -1}, Row{"scene.dxf", -1},
                          Row{"scene.dae", -1}, Row{"scene.3ds", -1}}) {
        SCOPED_TRACE(row.file);
        const std::string target = (folder / row.file).string();
        const auto exportScene = [&] {
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            if (exporter == nullptr) return;
            if (row.duzForm >= 0)
                exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + row.duzForm);
            if (exporter->Initialize(target.c_str())) exporter->Export(scene);
            exporter->Destroy();
        };
        exportScene();   // what a first export sets up for the process
        const int64_t count = CountOf(exportScene);
        ASSERT_GT(count, 0);
        // Every allocation of the smaller writers; a sample of the DUZ
        // writers' many.
        const int64_t stride = std::max<int64_t>(1, count / 150);
        for (int64_t at = 1; at <= count; at += stride) {
            FailingAt(at, exportScene);
            ASSERT_EQ(progress->GetDepth(), 0) << "allocation " << at;
        }
    }
}

// A property an object lists without its handle gets one before it is
// renamed. Memory running out on the way leaves the rename undone and the
// property still waiting for its handle, so that a later rename is heard:
// the object's name index (many properties) answers as a walk of its list.
TEST_F(AllocationFailureCallsTest, ARenameAfterMemoryRanOutIsFoundByName) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzObject* object = KDuzObject::Create(manager, "o");
    for (int i = 0; i < 30; ++i) KDuzProperty(object, ("p" + std::to_string(i)).c_str(), PropertyDataTypeFromName("Number"));
    KObject* internal = object->GetInternalObject();
    // A property listed without its handle, at the end of the list.
    const auto listed = [&](const std::string& name) {
        auto* property = new KPropertyTemplate<int>(internal, name.c_str());
        object->WrapInternalProperties();
        EXPECT_EQ(object->FindPropertyIndex(name.c_str()), object->GetPropertyCount() - 1);
        return property;
    };
    KPropertyTemplate<int>* counted = listed("counted");
    const int64_t count = CountOf([&] { counted->SetName("counted again", false); });
    for (int64_t at = 1; at <= count; ++at) {
        SCOPED_TRACE("allocation " + std::to_string(at));
        const std::string name = "native " + std::to_string(at);
        KPropertyTemplate<int>* property = listed(name);
        const int index = object->GetPropertyCount() - 1;
        FailingAt(at, [&] { property->SetName((name + " first").c_str(), false); });
        property->SetName((name + " second").c_str(), false);
        const std::string shown = object->GetPropertyNameAt(index);
        EXPECT_EQ(object->FindPropertyIndex(shown.c_str()), index) << shown;
    }
    manager->Destroy();
}

TEST_F(AllocationFailureCallsTest, AnExportWhoseCLibraryRunsOutSaysOutOfMemory) {
    if (!failalloc::FailsTheCLibrary()) GTEST_SKIP() << "the sanitizers' runtime owns malloc";
    ExpectExportsWholeOrOutOfMemory(false);
}

// The same where the SDK's blocks come from the C library too, as they do
// but where a host sets hooks of its own: a texture copy's name made while
// memory ran out sent the copy nowhere ("Unable to create """).
TEST_F(AllocationFailureCallsTest, AnExportWhoseHeapRunsOutSaysOutOfMemory) {
    if (!failalloc::FailsTheCLibrary()) GTEST_SKIP() << "the sanitizers' runtime owns malloc";
    // A video record's name made while memory ran out wiped the video's
    // file.
    ExpectExportsWholeOrOutOfMemory(true);
}

// An OBJ of four materials, each on faces of its own, read and written
// again as OBJ and as DXF with each allocation of the export failing (once,
// and from there on): the export writes every material and face, or says
// "Out of memory" and leaves the folder as it was; never a file with less.
constexpr const char* kFourMaterialsObj = R"(mtllib four.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
g Box
usemtl Red
f 1 2 3
usemtl Green
f 1 3 4
usemtl Blue
f 1 2 6 5
usemtl White
f 4 3 6 5
)";
constexpr const char* kFourMaterialsMtl = R"(newmtl Red
Kd 1 0 0
newmtl Green
Kd 0 1 0
newmtl Blue
Kd 0 0 1
newmtl White
Kd 1 1 1
Ks 0.5 0.5 0.5
Ns 20
)";

TEST_F(AllocationFailureCallsTest, ExportsOfAnObjOfFourMaterialsAreWholeOrOutOfMemory) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    const fs::path source = folder / "four.obj";
    memorytest::WriteText(source.string(), kFourMaterialsObj);
    memorytest::WriteText((folder / "four.mtl").string(), kFourMaterialsMtl);
    for (const char* file : {"four.obj", "four.dxf"}) {
        SCOPED_TRACE(file);
        const fs::path target = folder / "out" / file;
        const auto restore = [&] { PutEarlierFile(target); };
        const std::string targetName = target.string();
        // Set within a failing call: no allocation of its own.
        char said[512] = "";
        // The file read into a manager of its own, then exported with
        // `during` around the export alone.
        const auto readAndExport = [&](const std::function<void(const std::function<void()>&)>& during) {
            KDuzSdkManager* writing = KDuzSdkManager::Create();
            KDuzScene* read = KDuzScene::Create(writing, "");
            EXPECT_TRUE(exporttest::ReadWithRegistry(writing, source, read));
            bool ok = false;
            during([&] {
                KDuzExporter* exporter = KDuzExporter::Create(writing, "");
                // Not made: nothing was tried.
                std::snprintf(said, sizeof said, "Out of memory: no exporter");
                if (exporter == nullptr) return;
                ok = exporter->Initialize(targetName.c_str()) && exporter->Export(read);
                std::snprintf(said, sizeof said, "%s", ok ? "" : exporter->GetLastErrorString());
                exporter->Destroy();
            });
            writing->Destroy();
            return ok;
        };
        restore();
        const auto before = exporttest::Snapshot(target.parent_path());
        ASSERT_TRUE(readAndExport([](const std::function<void()>& call) { call(); })) << said;
        const auto whole = exporttest::Snapshot(target.parent_path());
        restore();
        int64_t count = 0;
        readAndExport([&](const std::function<void()>& call) { count = CountOf(call); });
        ASSERT_GT(count, 0);
        // An export that ran out closes every file it opened.
        const auto descriptors = [] {
            int open = 0;
            for (const auto& entry : fs::directory_iterator("/proc/self/fd")) open += entry.is_symlink() ? 1 : 0;
            return open;
        };
        const int openBefore = descriptors();
        for (const bool gone : {false, true}) {
            for (int64_t at = 1; at <= count; ++at) {
                SCOPED_TRACE(std::string(gone ? "memory gone from allocation " : "allocation ") + std::to_string(at));
                restore();
                bool kept = true;
                const bool ok = readAndExport([&](const std::function<void()>& call) { kept = FailingAt(at, call, gone); });
                ASSERT_TRUE(kept) << "an exception left the export";
                ASSERT_EQ(descriptors(), openBefore) << said;
                ExpectWholeOrAsBefore(ok, said, target.parent_path(), whole, before);
            }
        }
    }
}

// A file opened for writing whose stream the C library cannot make: the
// open fails saying so (ENOMEM), and leaves no file it made, nor an
// existing one emptied.
TEST_F(AllocationFailureCallsTest, AnOpenWithoutMemoryForItsStreamLeavesTheFolderAsItWas) {
    if (!failalloc::FailsTheCLibrary()) GTEST_SKIP() << "the sanitizers' runtime owns malloc";
    struct CLibraryOnly {
        CLibraryOnly() { failalloc::OnlyTheCLibrary(true); }
        ~CLibraryOnly() { failalloc::OnlyTheCLibrary(false); }
    } only;
    const fs::path path = folder / "file.txt";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing file" : "a new file");
        const auto restore = [&] {
            fs::remove(path);
            if (existing) memorytest::WriteText(path.string(), "kept\n");
        };
        const auto write = [&] {
            FILE* stream = duzplatform::OpenFile(path.c_str(), "w");
            const int failure = errno;
            if (stream != nullptr) {
                std::fputs("written\n", stream);
                std::fclose(stream);
            }
            return stream != nullptr ? 0 : failure;
        };
        restore();
        const int64_t count = CountOf([&] { write(); });
        ASSERT_GT(count, 0);
        for (int64_t at = 1; at <= count; ++at) {
            SCOPED_TRACE("allocation " + std::to_string(at));
            restore();
            int failure = 0;
            ASSERT_TRUE(FailingAt(at, [&] { failure = write(); }));
            if (failure == 0) {
                EXPECT_EQ(exporttest::ReadText(path), "written\n");
                continue;
            }
            EXPECT_EQ(failure, ENOMEM);
            EXPECT_EQ(fs::exists(path), existing);
            if (existing) {
                EXPECT_EQ(exporttest::ReadText(path), "kept\n");
            }
        }
    }
}

// A scene read from a file of every class (geometry and attributes shared
// by nodes, shapes, deformers, characters, takes, a global settings
// property of the file's own), destroyed or emptied with an allocation
// failing, or with memory gone from one on: no exception leaves the call,
// and it ends whole: a destroy takes with it what it takes without a
// failure, and the emptied scene is a new one. The cases run at a stride
// (DUZ_ALLOCATION_FAILURE_EVERY=1: every one).
TEST_F(AllocationFailureCallsTest, DestroyingOrEmptyingAReadSceneEndsWhole) {
    const fs::path file = folder / "read.duz";
    {
        auto options = duztest::RandomSceneOptions::EveryClass();
        options.maxNodes = 10;
        options.sharedAttributes = true;
        duztest::BuildRandomScene(*manager, *scene, 7, options);
        KDuzProperty::Create(scene->GetGlobalSettings(), "FileOwn", PropertyDataTypeFromName("Number"), "")
            .ModifyFlag(kDuzPropertyUser, true);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize(file.string().c_str()));
        exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex());
        ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
        exporter->Destroy();
    }
    struct Row {
        const char* name;
        std::function<void(KDuzScene*)> call;
        bool keepsScene;
    };
    const Row rows[] = {{"destroy", [](KDuzScene* read) { read->Destroy(); }, false},
                        {"destroy with its objects", [](KDuzScene* read) { read->Destroy(true, true); }, false},
                        {"clear", [](KDuzScene* read) { read->Clear(); }, true}};
    const char* every = std::getenv("DUZ_ALLOCATION_FAILURE_EVERY");
    const int64_t stride = every != nullptr && every[0] == '1' ? 1 : memorytest::UnderAddressSanitizer() ? 389 : 13;
    // DUZ_ALLOCATION_FAILURE_AT=<n>: that case alone.
    const char* at = std::getenv("DUZ_ALLOCATION_FAILURE_AT");
    const int64_t only = at != nullptr ? std::atoll(at) : 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The objects left in the manager, and the scene when it stays.
        struct Outcome {
            int objects = 0;
            std::string dump;
        };
        const auto run = [&](const std::function<void(KDuzScene*)>& call) {
            KDuzSdkManager* reading = KDuzSdkManager::Create();
            KDuzScene* read = KDuzScene::Create(reading, "");
            EXPECT_TRUE(exporttest::ReadWithRegistry(reading, file, read));
            call(read);
            Outcome outcome{reading->GetObjectCount(), row.keepsScene ? duztest::DumpScene(*read) : ""};
            reading->Destroy();
            return outcome;
        };
        const Outcome whole = run(row.call);
        int64_t count = 0;
        run([&](KDuzScene* read) { count = CountOf([&] { row.call(read); }); });
        ASSERT_GT(count, 0);
        for (const bool gone : {false, true}) {
            for (int64_t at = 1; at <= count; at += gone ? stride * 3 : stride) {
                if (only > 0 && at != only) continue;
                SCOPED_TRACE(std::string(gone ? "memory gone from allocation " : "allocation ") + std::to_string(at));
                bool kept = true;
                const Outcome failed = run([&](KDuzScene* read) { kept = FailingAt(at, [&] { row.call(read); }, gone); });
                ASSERT_TRUE(kept) << "an exception left the call";
                EXPECT_EQ(failed.objects, whole.objects);
                if (failed.dump != whole.dump) ADD_FAILURE() << duztest::DiffDumps(whole.dump, failed.dump);
            }
        }
    }
}

// The global settings a DUZ 6 read filled (a property of the file's own
// beside the seven, other axes and unit) go back to a new scene's without
// memory, as a failed read's emptying of the scene has them: the restore
// allocates nothing.
TEST_F(AllocationFailureCallsTest, TheSettingsOfAReadSceneAreRestoredWithoutMemory) {
    const fs::path file = folder / "settings.duz";
    KDuzGlobalSettings* source = scene->GetGlobalSettings();
    source->SetAxisSystem(KDuzGetPredefinedAxisSystem(eDuzAxisSystemZUp));
    source->SetSystemUnit(KDuzSystemUnit(100.0));
    // Enough for the object to look names up through a table of them.
    for (int i = 0; i < 40; ++i)
        KDuzProperty::Create(source, ("FileOwn" + std::to_string(i)).c_str(), PropertyDataTypeFromName("Number"), "")
            .ModifyFlag(kDuzPropertyUser, true);
    for (const int form : {0, 1}) {
        SCOPED_TRACE(form == 0 ? "binary" : "ASCII");
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize(file.string().c_str()));
        exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + form);
        ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
        exporter->Destroy();
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        ASSERT_TRUE(importer->Initialize(file.string().c_str()) && importer->Import(read)) << importer->GetLastErrorString();
        importer->Destroy();
        KDuzGlobalSettings* settings = read->GetGlobalSettings();
        ASSERT_EQ(settings->GetPropertyCount(), 47);
        EXPECT_EQ(CountOf([&] { settings->RestoreDefaults(); }), 0);
        EXPECT_EQ(settings->GetPropertyCount(), 7);
        KDuzAxisSystem axes;
        settings->GetAxisSystem(axes);
        EXPECT_TRUE(axes == KDuzGetPredefinedAxisSystem(eDuzAxisSystemYUp));
        EXPECT_EQ(settings->GetSystemUnit().GetScaleFactor(), 1.0);
        read->Destroy(true);
    }
}

// A file's producer camera copied into the scene's while memory runs out
// stops part way; the failed read's emptying puts every producer camera
// back as it was, with no memory left: the room their values need was
// made before the read.
TEST_F(AllocationFailureCallsTest, TheProducerCamerasOfAFailedReadGoBackWithoutMemory) {
    KDuzCamera* file = KDuzCamera::Create(manager, "File");
    // Black and in perspective, as a camera of a file (the producers are
    // grey, and most of them orthographic).
    file->SetBackgroundColor(KDuzRGBAColor(0.0, 0.0, 0.0, 1.0));
    file->SetProjectionType(KDuzCamera::ePerspective);
    KDuzGlobalCameraSettings* settings = scene->GetGlobalCameraSettings();
    ASSERT_NE(settings, nullptr);
    KDuzScene::ClearParts parts = scene->MakeClearParts();
    const std::string before = duztest::DumpScene(*scene);
    const auto readAndFail = [&] {
        try {
            for (int producer = 0; producer < KDuzGlobalCameraSettings::eProducerCount; ++producer)
                settings->CopyProducerCamera(KDuzGlobalCameraSettings::ProducerName(producer), file);
        } catch (const std::bad_alloc&) {
        }
        settings->RestoreDefaultSettings();
    };
    // On a thread of its own each time, as a read runs: what the SDK keeps
    // per thread (its pool's free blocks) is made afresh, and refused.
    int64_t count = 0;
    std::thread([&] { count = CountOf(readAndFail); }).join();
    ASSERT_EQ(duztest::DiffDumps(before, duztest::DumpScene(*scene)), "");
    for (int64_t at = 1; at <= count; ++at) {
        bool whole = false;
        std::thread([&] { whole = FailingAt(at, readAndFail, true); }).join();
        EXPECT_TRUE(whole) << "allocation " << at;
        const std::string diff = duztest::DiffDumps(before, duztest::DumpScene(*scene));
        EXPECT_EQ(diff, "") << "allocation " << at;
        if (!diff.empty()) break;
    }
    KDuzScene::DestroyClearParts(parts);
}

// A node the scene cannot hold a weak reference to (the handle pool out of
// records and memory) is not set as its camera switcher: the scene keeps
// the one it had, and never a plain pointer that dangles once the node goes.
TEST_F(AllocationFailureCallsTest, ASwitcherNodeTheSceneCannotHoldIsNotSet) {
    KDuzNode* before = scene->GetCameraSwitcherNode();
    ASSERT_NE(before, nullptr);
    KDuzNode* node = KDuzNode::Create(manager, "Other Switcher");
    KPlugHandlePool* pool = KPlugHandlePoolGet();
    KPlug* holder = scene->GetInternalPlug();
    std::vector<KPlugHandle*> taken;
    // Memory gone: the pool hands out the records it has, then none.
    failalloc::Start(failalloc::Mode::eFailFromOn, 1);
    while (KPlugHandle* record = pool->Allocate(holder)) {
        failalloc::Pause();
        taken.push_back(record);
        failalloc::Resume();
    }
    bool kept = true;
    try {
        scene->SetCameraSwitcherNode(node);
    } catch (...) {
        kept = false;
    }
    failalloc::Pause();
    for (KPlugHandle* record : taken) pool->Release(holder, record);
    ASSERT_TRUE(kept);
    EXPECT_EQ(scene->GetCameraSwitcherNode(), before);
    node->Destroy();
    EXPECT_EQ(scene->GetCameraSwitcherNode(), before);
}

// An export that embeds media converts an image first into a TIFF copy
// beside it, which the writer deletes once the image is in the file.
// Memory running out from there on (once, or for good) took the writer
// past its clean-up, and the copy stayed for good beside the user's image.
// Through every DUZ form (ASCII ones embed nothing), the failed export says
// "Out of memory" and leaves every folder as it was.
int MediaOfTwoPixels(int, const char*, KDuzMediaContent* media) {
    if (!media->Allocate(2, 1, true, 0, 3)) return 1;
    for (int i = 0; i < 6; ++i) media->content[i] = static_cast<unsigned char>(40 + i);
    return 0;
}

// The allocation a conversion began at, in the last export counted.
int64_t gConvertingAt = 0;

int MarkedMediaOfTwoPixels(int kind, const char* name, KDuzMediaContent* media) {
    gConvertingAt = failalloc::Numbered();
    return MediaOfTwoPixels(kind, name, media);
}

TEST_F(AllocationFailureCallsTest, AnEmbeddingExportThatRanOutLeavesNoConvertedCopy) {
    const fs::path image = folder / "grain.bmp";
    const fs::path copy = folder / "grain.tif";
    memorytest::WriteText(image.string(), "BM not really an image");
    exporttest::AddTexturedTriangle(manager, scene, "First", "Paint", "Grain", image);
    KDuzImageConverter* converter = KDuzImageConverter::Create(manager, "");
    ASSERT_TRUE(converter->RegisterRoutine("bmp", &MediaOfTwoPixels));
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    // libtiff, which writes the copy, crashes in its close when its own
    // blocks run out mid-image: the SDK's blocks alone are refused here.
    struct SparedCLibrary {
        SparedCLibrary() { failalloc::SpareTheCLibrary(true); }
        ~SparedCLibrary() { failalloc::SpareTheCLibrary(false); }
    } spared;
    for (const int form : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("DUZ form " + std::to_string(form));
        const fs::path target = folder / "out" / "scene.duz";
        char said[512] = "";
        KDuzStreamOptions* options = nullptr;
        const auto exportScene = [&] {
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            std::snprintf(said, sizeof said, "Out of memory: no exporter");
            if (exporter == nullptr) return false;
            exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + form);
            bool ok = exporter->Initialize(target.string().c_str());
            if (ok && options == nullptr) {
                ok = exporter->Export(scene);   // makes the writer, whose options come next
                options = exporter->GetWriter()->GetWriteOptions();
                options->SetBoolOption("EMBEDDED", true);
            }
            ok = ok && exporter->Export(scene, options);
            std::snprintf(said, sizeof said, "%s", ok ? "" : exporter->GetLastErrorString());
            exporter->Destroy();
            return ok;
        };
        // A written video names the copy its image was embedded from: made
        // afresh from the texture a case.
        const auto restore = [&] {
            PutEarlierFile(target);
            fs::remove(copy);   // left by a case that failed
            const KClassId videos = KDuzVideo::ClassId();
            while (manager->GetObjectCount(videos) > 0) manager->GetObject(videos, 0)->Destroy();
            static_cast<KDuzTexture*>(manager->GetObject(KDuzTexture::ClassId(), 0))->SetFileName(image.string().c_str());
        };
        restore();
        const auto before = exporttest::Snapshot(folder);
        ASSERT_TRUE(exportScene()) << said;
        const bool binary = form != 1 && form != 4;
        // The image went in as TIFF (the enciphered form shows nothing).
        if (form != 2) {
            EXPECT_EQ(exporttest::ReadText(target).find(std::string("II*\0", 4)) != std::string::npos, binary);
        }
        ASSERT_TRUE(converter->RegisterRoutine("bmp", &MarkedMediaOfTwoPixels));
        restore();
        gConvertingAt = 0;
        const int64_t count = CountOf([&] { ASSERT_TRUE(exportScene()) << said; });
        const auto whole = exporttest::Snapshot(folder);
        const int64_t converting = gConvertingAt;
        ASSERT_TRUE(converter->RegisterRoutine("bmp", &MediaOfTwoPixels));
        ASSERT_EQ(converting > 0, binary);
        EXPECT_EQ(whole.count(copy.filename().string()), 0u);
        // An ASCII file embeds nothing: the rest of its export is swept
        // elsewhere.
        if (!binary) {
            options->Destroy();
            continue;
        }
        // Every allocation from the conversion to 100 past it (the copy's
        // write, embedding and clean-up; every third under the sanitizers),
        // and memory gone from every fourth of those; a sample of the rest.
        const int64_t step = memorytest::UnderAddressSanitizer() ? 3 : 1;
        const int64_t stride = std::max<int64_t>(1, count / 10);
        for (int64_t at = 1; at <= count; ++at) {
            const bool near = at >= converting && at < converting + 100 && (at - converting) % step == 0;
            if (!near && at % stride != 0) continue;
            for (const bool gone : {false, true}) {
                if (gone && (!near || (at - converting) % (4 * step) != 0)) continue;
                SCOPED_TRACE("allocation " + std::to_string(at) + (gone ? " on" : ""));
                restore();
                bool ok = false;
                ASSERT_TRUE(FailingAt(at, [&] { ok = exportScene(); }, gone));
                const Files files = exporttest::Snapshot(folder);
                if (ok) {
                    EXPECT_EQ(files, whole);
                    continue;
                }
                EXPECT_EQ(std::string(said).rfind("Out of memory", 0), 0u) << said;
                EXPECT_EQ(files, before) << said;
            }
        }
        options->Destroy();
    }
}

}  // namespace
