// Every read and export of every format, of a small scene the SDK wrote,
// with each of its allocations failing in turn (AllocationFailureSweep.h
// says what a case must end as, and how to choose the cases run). The
// sweeps run after a warm-up in the test process.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "AllocationFailure.h"
#include "AllocationFailureSweep.h"
#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "platform/Clock.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNull.h"
#include "tests/support/SceneDump.h"
#include "support/FreshProcess.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

using namespace failsweep;

// The scene every format writes: two triangles, each with its material
// and its own texture, a camera, a light and a null below them.
void BuildScene(KDuzSdkManager* manager, KDuzScene* scene, const fs::path& textures) {
    exporttest::AddTexturedTriangle(manager, scene, "First", "Paint", "Grain", textures / "grain.png");
    exporttest::AddTexturedTriangle(manager, scene, "Second", "Gloss", "Marble", textures / "marble.png");
    KDuzNode* camera = KDuzNode::Create(manager, "Eye");
    camera->SetNodeAttribute(KDuzCamera::Create(manager, ""));
    camera->SetLclTranslation(duzVectorTemplate3<double>(0, 2, 10));
    scene->GetRootNode()->AddChild(camera);
    KDuzNode* light = KDuzNode::Create(manager, "Lamp");
    light->SetNodeAttribute(KDuzLight::Create(manager, ""));
    scene->GetRootNode()->AddChild(light);
    KDuzNode* null = KDuzNode::Create(manager, "Handle");
    null->SetNodeAttribute(KDuzNull::Create(manager, ""));
    scene->GetRootNode()->GetChild(0)->AddChild(null);
}

// A writer of the exporter: a DUZ form by its number in the DUZ group, or
// the writer of the extension (-1).
struct Writer {
    const char* name;
    const char* file;
    int duzForm;
};
const Writer kWriters[] = {
    {"DUZ 6 binary", "scene.duz", 0}, {"DUZ 6 ASCII", "scene.duz", 1}, {"DUZ 5 binary", "scene.duz", 3},
    {"DUZ 5 ASCII", "scene.duz", 4},  {"OBJ", "scene.obj", -1},       {"DXF", "scene.dxf", -1},
    {"3DS", "scene.3ds", -1},         {"Collada", "scene.dae", -1},
};
// Files written with a password, read only: their writers are the plain
// forms' with a cipher on the way out.
const Writer kEnciphered[] = {{"DUZ 6 enciphered", "scene.duz", 2}, {"DUZ 5 enciphered", "scene.duz", 3}};
constexpr const char* kPassword = "open sesame";

class AllocationFailureTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        failalloc::Install();
        ExportFolderTest::SetUp();
        fs::remove_all(folder);
        folder = FixedLengthFolder("allocation_failure");
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Readers join relative names to the working folder: one whose name
        // has one length whatever the checkout's.
        workingBefore = fs::current_path();
        fs::current_path(folder);
        textures = folder / "textures";
        fs::create_directories(textures);
        for (const char* name : {"grain.png", "marble.png"}) memorytest::WriteText((textures / name).string(), name);
        BuildScene(manager, scene, textures);
    }
    void TearDown() override {
        fs::current_path(workingBefore);
        ExportFolderTest::TearDown();
    }

    fs::path textures;
    fs::path workingBefore;
};

TEST_F(AllocationFailureTest, EveryReadEndsWholeOrOutOfMemory) {
    DUZ_TEST_IN_FRESH_PROCESS();
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    const auto sweepRead = [&](const Writer& w, const char* password) {
        SCOPED_TRACE(w.name);
        // The file, as the SDK writes it.
        const fs::path file = folder / "read" / w.name / w.file;
        fs::create_directories(file.parent_path());
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        KDuzStreamOptions* options = nullptr;
        if (password != nullptr) {
            options = KDuzStreamOptionsDuzWriter::Create(manager, "");
            options->Reset();
            options->SetStringOption("PASSWORD", password);
        }
        exporter->Initialize(file.string().c_str());
        if (w.duzForm >= 0) exporter->SetFileFormat(registry->GetFirstDuzWriterIndex() + w.duzForm);
        ASSERT_TRUE(exporter->Export(scene, options)) << exporter->GetLastErrorString();
        exporter->Destroy();
        if (options != nullptr) options->Destroy();
        Sweep sweep;
        sweep.name = std::string("read ") + w.name;
        sweep.work = ReadWork({file.string(), ReadJob::Call::eRegistryReader, true, password != nullptr ? password : ""});
        // The plain form's read but for the cipher: CI samples a third.
        if (password != nullptr) sweep.strideFactor = 3;
        RunSweep(sweep);
    };
    for (const Writer& w : kWriters) sweepRead(w, nullptr);
    for (const Writer& w : kEnciphered) sweepRead(w, kPassword);
}

TEST_F(AllocationFailureTest, EveryExportEndsWholeOrLeavesTheFilesAsTheyWere) {
    DUZ_TEST_IN_FRESH_PROCESS();
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        const fs::path target = folder / "export" / w.name / w.file;
        // The folder holds an earlier file in the target's place.
        const auto restore = [&] {
            fs::remove_all(target.parent_path());
            fs::create_directories(target.parent_path());
            memorytest::WriteText(target.string(), "an earlier file\n");
        };
        restore();
        const auto snapshot = [&] { return exporttest::Snapshot(target.parent_path()); };
        const ExportJob job{target.string(), w.duzForm, "",
                            [&](KDuzSdkManager* writing, KDuzScene* written) { BuildScene(writing, written, textures); },
                            snapshot, snapshot()};
        Sweep sweep;
        sweep.name = std::string("export ") + w.name;
        sweep.work = ExportWork(job);
        sweep.restore = restore;
        sweep.snapshot = snapshot;
        RunSweep(sweep);
    }
}

}  // namespace
