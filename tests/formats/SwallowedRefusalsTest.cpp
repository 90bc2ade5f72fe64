// Memory refused where the SDK goes on without it (an element it returns
// null for, an error text it leaves unmade) is told to the thread's memory
// account, so that a read that met it fails whole as out of memory instead
// of saying ok with less, and what it changed on the way goes back. Each
// allocation of the call fails in turn, with the refusals of operator new
// not told to the account (as in a program with an operator new of its
// own): only the SDK's own telling counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AllocationFailure.h"
#include "platform/ObjectPool.h"
#include "platform/ThreadMemory.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "support/ScratchFolder.h"

using namespace duzsdk;

namespace {

class SwallowedRefusalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        failalloc::Install();
        failalloc::TellAccount(false);
    }
    void TearDown() override { failalloc::TellAccount(true); }

    // Runs call() on a thread of its own under a memory account, as a read
    // runs (a new thread: what the SDK keeps per thread is made afresh each
    // time), with allocation `at` failing (0: none) and counted from the
    // call's start; the refusals the account was told of. False when an
    // exception other than std::bad_alloc left the call.
    static int64_t Run(int64_t at, const std::function<void()>& call, bool& badAlloc) {
        int64_t told = 0;
        bool other = false;
        badAlloc = false;
        std::thread([&] {
            duzplatform::ThreadMemoryAccount account;
            account.Begin();
            failalloc::Start(at > 0 ? failalloc::Mode::eFailOne : failalloc::Mode::eCount, at);
            try {
                call();
            } catch (const std::bad_alloc&) {
                badAlloc = true;
            } catch (...) {
                other = true;
            }
            failalloc::Pause();
            told = account.Failures();
            account.End();
        }).join();
        EXPECT_FALSE(other) << "allocation " << at;
        return told;
    }
};

// A material or texture element whose manager's watch over such elements
// cannot be made is not made either: the refusal is told.
TEST_F(SwallowedRefusalsTest, ALayerElementNotMadeTellsTheAccount) {
    struct Row {
        const char* name;
        bool (*make)(KDuzSdkManager*);
    };
    const Row rows[] = {
        {"material", [](KDuzSdkManager* m) { return KDuzCreateLayerElementMaterial(m, "") != nullptr; }},
        {"texture", [](KDuzSdkManager* m) { return KDuzCreateLayerElementTexture(m, "") != nullptr; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh manager a case: its first element makes the watch.
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        bool made = false;
        bool badAlloc = false;
        Run(0, [&] { made = row.make(manager); }, badAlloc);
        const int64_t count = failalloc::Numbered();
        manager->Destroy();
        ASSERT_TRUE(made);
        for (int64_t at = 1; at <= count; ++at) {
            manager = KDuzSdkManager::Create();
            made = false;
            const int64_t told = Run(at, [&] { made = row.make(manager); }, badAlloc);
            EXPECT_TRUE(made || badAlloc || told > 0) << "allocation " << at << " refused, nothing told";
            manager->Destroy();
        }
    }
}

// A block the object pool hands to operator new (one larger than it keeps,
// or every block where the pool is plain, as under the sanitizers) and that
// operator new refuses is told: an array that goes on without it would
// otherwise leave a read "ok" with less.
TEST_F(SwallowedRefusalsTest, APoolBlockOperatorNewRefusedTellsTheAccount) {
    for (const std::size_t size : {std::size_t{64}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        bool badAlloc = false;
        const int64_t told = Run(1, [&] {
            void* block = duzplatform::ObjectPoolAllocate(size);
            duzplatform::ObjectPoolFree(block, size);
        }, badAlloc);
        EXPECT_TRUE(badAlloc);
        EXPECT_GT(told, 0);
    }
}

// A take switch whose error text for a container without the take could
// not be made (a texture's, kept per thread) is a refusal within the
// switch: it fails whole ("Out of memory", no exception), every current
// take and the scene's current take name as they were.
TEST_F(SwallowedRefusalsTest, ATakeSwitchThatWasRefusedMemoryChangesNothing) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    scene->GetRootNode()->AddChild(KDuzNode::Create(manager, "Node"));
    KDuzTexture* texture = KDuzTexture::Create(manager, "Grain");
    scene->ConnectSrcObject(texture);
    const std::string nameBefore = scene->GetCurrentTakeName();
    const int takeBefore = texture->GetCurrentTakeNodeIndex();
    bool badAlloc = false;
    Run(0, [&] { scene->SetCurrentTake("Missing"); }, badAlloc);
    const int64_t count = failalloc::Numbered();
    ASSERT_FALSE(badAlloc);
    ASSERT_STREQ(scene->GetCurrentTakeName(), "Missing");
    int refusedAndTold = 0;
    for (int64_t at = 1; at <= count; ++at) {
        scene->SetCurrentTake(nameBefore.c_str());
        scene->GetError().ClearError();
        const int64_t told = Run(at, [&] { scene->SetCurrentTake("Missing"); }, badAlloc);
        EXPECT_FALSE(badAlloc) << "allocation " << at << ": an exception left the switch";
        const bool outOfMemory = std::strcmp(scene->GetError().GetLastErrorString(), "Out of memory") == 0;
        if (told == 0 && !outOfMemory) continue;
        refusedAndTold += told > 0;
        EXPECT_TRUE(outOfMemory) << "allocation " << at << ": the refusal was told, the switch said nothing";
        EXPECT_EQ(scene->GetCurrentTakeName(), nameBefore) << "allocation " << at;
        EXPECT_EQ(texture->GetCurrentTakeNodeIndex(), takeBefore) << "allocation " << at;
    }
    // The texture's error text is one of the switch's allocations.
    EXPECT_GT(refusedAndTold, 0);
    manager->Destroy();
}

}  // namespace

namespace {

// Opening a DUZ file: a cipher the library had no memory for (outside the
// sanitizers, whose runtime keeps the C library's blocks its own) is memory
// running out, not a damaged header, and a cipher layer the reader had no
// room to list is given back (the leak check under the sanitizers); a
// version 5 file whose version probe ran out is out of memory too, not a
// failure without a reason.
TEST_F(SwallowedRefusalsTest, OpeningADuzFileRunsOutWhole) {
    struct Row {
        const char* name;
        int form;   // after the registry's first DUZ writer
        const char* password;
    };
    const Row rows[] = {{"enciphered", 2, "open sesame"}, {"version 5", 3, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path =
            duztest::ProcessScratchFolder() / (std::string("swallowed_refusals_") + std::to_string(row.form) + ".duz");
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        scene->GetRootNode()->AddChild(KDuzNode::Create(manager, "Node"));
        KDuzStreamOptionsDuzWriter* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        if (row.password != nullptr) options->SetStringOption("PASSWORD", row.password);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize(path.c_str()));
        exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + row.form);
        ASSERT_TRUE(exporter->Export(scene, options)) << exporter->GetLastErrorString();
        exporter->Destroy();
        options->Destroy();
        // Whether the file opened, else why not.
        const auto open = [&](std::string& text) {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            // No importer, nothing to say why: the program knows.
            if (importer == nullptr) {
                text = "Out of memory (no importer)";
                return false;
            }
            const bool opened = importer->Initialize(path.c_str());
            failalloc::Pause();
            text = opened ? "" : importer->GetLastErrorString();
            failalloc::Resume();
            importer->Destroy();
            return opened;
        };
        std::string text;
        bool badAlloc = false;
        bool opened = false;
        Run(0, [&] { opened = open(text); }, badAlloc);
        const int64_t count = failalloc::Numbered();
        ASSERT_TRUE(opened) << text;
        for (int64_t at = 1; at <= count; ++at) {
            Run(at, [&] { opened = open(text); }, badAlloc);
            EXPECT_FALSE(badAlloc) << "allocation " << at;
            EXPECT_TRUE(opened || text.rfind("Out of memory", 0) == 0) << "allocation " << at << ": " << text;
        }
        manager->Destroy();
        std::filesystem::remove(path);
    }
}

}  // namespace

namespace {

// The import options of a DUZ 6 file with two takes and a summary: each
// allocation failing in turn, the importer gives the set with every take
// (a take left out would import as "ok" without its animation), or no set,
// "Out of memory", and nothing of the set or its summary left behind.
TEST_F(SwallowedRefusalsTest, ImportOptionsComeWithEveryTakeOrNotAtAll) {
    const std::filesystem::path path = duztest::ProcessScratchFolder() / "swallowed_refusals_takes.duz";
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    KDuzNode* node = KDuzNode::Create(manager, "Node");
    scene->GetRootNode()->AddChild(node);
    ASSERT_NE(node->CreateTakeNode("Walk"), nullptr);
    ASSERT_NE(node->CreateTakeNode("Run"), nullptr);
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    exporter->Destroy();

    // The number of takes the importer listed, -1 without a set; the
    // importer's error text in `text`.
    const auto takes = [&](std::string& text) {
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        if (importer == nullptr) {
            text = "Out of memory (no importer)";
            return -1;
        }
        int count = -1;
        if (importer->Initialize(path.c_str())) {
            if (KDuzStreamOptions* options = importer->GetImportOptions(false)) {
                count = importer->GetTakeDescriptionCount();
                auto* duz = dynamic_cast<KDuzStreamOptionsDuzReader*>(options);
                if (KDuzSceneInfo* info = duz != nullptr ? duz->GetSceneInfo() : nullptr) info->Destroy();
                options->Destroy();
            }
        }
        failalloc::Pause();
        text = count >= 0 ? "" : importer->GetLastErrorString();
        failalloc::Resume();
        importer->Destroy();
        return count;
    };
    std::string text;
    bool badAlloc = false;
    int count = -1;
    const int objectsBefore = manager->GetObjectCount();
    Run(0, [&] { count = takes(text); }, badAlloc);
    const int64_t allocations = failalloc::Numbered();
    const int everyTake = count;
    ASSERT_GE(everyTake, 2) << text;
    for (int64_t at = 1; at <= allocations; ++at) {
        Run(at, [&] { count = takes(text); }, badAlloc);
        EXPECT_FALSE(badAlloc) << "allocation " << at;
        if (count >= 0)
            EXPECT_EQ(count, everyTake) << "allocation " << at;
        else
            EXPECT_EQ(text.rfind("Out of memory", 0), 0u) << "allocation " << at << ": " << text;
        EXPECT_EQ(manager->GetObjectCount(), objectsBefore) << "allocation " << at;
    }
    manager->Destroy();
    std::filesystem::remove(path);
}

}  // namespace
