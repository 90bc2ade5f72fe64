// The takes a 3DS read leaves waiting, filled by the calls a program plays
// a file with, each allocation of the filling failing in turn (alone, and
// memory gone from it on) in a child process (AllocationFailureSweep.h):
// each call gives a whole take or null, the node's error saying memory ran
// out and its take still waiting, holding nothing of the fill; never an
// exception nor a take with part of its curves. A later call, memory back,
// fills the take whole. And a take's keys made into curves after the read
// are held to the read's "MEMORY LIMIT".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "AllocationFailureSweep.h"
#include "TakeFillSupport.h"
#include "sdk/base/KTime.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/io/KDuzReadBudget.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/FreshProcess.h"
#include "support/ScratchFolder.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

using namespace failsweep;

// Reads the file with the 3DS reader ("MEMORY LIMIT" in MiB when not 0);
// false, with the reader's error in `text`, when the read failed.
bool ReadThreeDs(KDuzSdkManager* manager, KDuzScene* scene, const std::string& file, int limitMiB,
                 std::string& text) {
    KDuzReader3DS reader(manager);
    bool read = false;
    if (reader.FileOpen(file.c_str())) {
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        if (options != nullptr && limitMiB > 0) options->SetIntOption(KDuzReadBudget::kOptionName, limitMiB);
        read = options != nullptr && reader.Read(scene, options);
        if (options != nullptr) options->Destroy();
    }
    text = reader.GetLastErrorString() != nullptr ? reader.GetLastErrorString() : "";
    return read;
}

// A time between keys (frame 13 at 30 frames a second).
constexpr KTime kBetweenKeys{13 * (KTime::kTicksPerSecond / 30)};

// What a node's takes hold, and the transform asked of it, apart.
constexpr char kPartEnd = '\x1f';
constexpr char kNodeEnd = '\x1e';

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// The file read (nothing counted), then its nodes played as a program plays
// them: in turn the current take asked for, the filled current take, and
// the transform at a time between keys. Each call is held against what it
// must give, and what the nodes' takes hold afterwards against the
// reference, node by node: a take memory let be filled is whole.
Work PlayWork(const std::string& file) {
    return [file](CaseReport& report, const Reference* reference, Reference* made) {
        const int64_t heldBefore = failalloc::Held();
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        std::string text;
        if (!ReadThreeDs(manager, scene, file, 0, text)) {
            report.faults |= kWrongReason;
            report.Say("the read failed: " + text);
        }
        std::vector<KDuzNode*> nodes;
        takefill::CollectNodes(scene->GetRootNode(), nodes);
        std::vector<std::string> matrices(nodes.size());
        std::string said;
        const auto fault = [&](unsigned kind, const std::string& what) {
            report.faults |= kind;
            if (said.size() < 600) said += what + "; ";
        };
        for (size_t i = 0; i < nodes.size(); ++i) {
            KDuzNode* node = nodes[i];
            const void* given = node;
            KgeMatrix transform;
            failalloc::Resume();
            try {
                switch (i % 3) {
                    case 0: given = node->GetCurrentTakeNode(); break;
                    case 1: given = node->GetFilledCurrentTakeNode(); break;
                    default: transform = node->GetGlobalTransformAtTime(kBetweenKeys);
                }
            } catch (...) {
                failalloc::Pause();
                fault(kEscaped, std::string("an exception left the call on ") + node->GetName());
                continue;
            }
            failalloc::Pause();
            if (i % 3 == 2) matrices[i] = takefill::MatrixText(transform);
            // The take the call was to fill still waits (for a transform,
            // that of the node or of one above it with keys).
            bool keysWait = i % 3 == 0 ? node->IsTakeContentPending() : takefill::KeysWait(node);
            for (KDuzNode* up = node->GetParent(); i % 3 == 2 && up != nullptr; up = up->GetParent())
                keysWait = keysWait || takefill::KeysWait(up);
            if (i % 3 != 2 && (given == nullptr) != keysWait)
                fault(kOkWithLess, std::string(given == nullptr ? "null" : "a take") + " given for " + node->GetName());
            if (keysWait && !takefill::SaysTakeOutOfMemory(node))
                fault(kWrongReason, std::string(node->GetName()) + " says \"" + node->GetLastErrorString() + "\"");
            // A transform made without keys says so on the node asked (a
            // later channel may have filled the take that ran out first).
            if (i % 3 == 2 && (keysWait || takefill::SaysTakeOutOfMemory(node))) matrices[i] = "(out of memory)";
        }
        // What each node's takes hold now: as the reference's, or waiting.
        std::string dump;
        int waiting = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const bool waits = takefill::KeysWait(nodes[i]);
            waiting += waits ? 1 : 0;
            dump += (waits ? std::string("waits") : takefill::DumpTakes(nodes[i])) + kPartEnd + matrices[i] + kNodeEnd;
        }
        const bool shortTransform = std::find(matrices.begin(), matrices.end(), "(out of memory)") != matrices.end();
        report.ok = waiting == 0 && !shortTransform && said.empty();
        if (made != nullptr) {
            made->dump = dump;
        } else {
            const std::vector<std::string> expected = SplitAt(reference->dump, kNodeEnd);
            const std::vector<std::string> found = SplitAt(dump, kNodeEnd);
            for (size_t i = 0; i < found.size() && i < expected.size(); ++i) {
                const std::vector<std::string> want = SplitAt(expected[i], kPartEnd);
                const std::vector<std::string> got = SplitAt(found[i], kPartEnd);
                if (want.size() != 2 || got.size() != 2) continue;
                if (got[0] != "waits" && got[0] != want[0])
                    fault(kOkWithLess, "a take filled with less: " + duztest::DiffDumps(want[0], got[0]).substr(0, 300));
                if (got[1] != "(out of memory)" && got[1] != want[1])
                    fault(kOkWithLess, std::string("the transform of ") + nodes[i]->GetName() + " without a word");
            }
            // Memory back, the takes that waited fill whole.
            failalloc::StopFailing();
            failalloc::Resume();
            std::string again;
            try {
                for (size_t i = 0; i < nodes.size(); ++i) {
                    const std::string matrix = i % 3 == 2
                        ? takefill::MatrixText(nodes[i]->GetGlobalTransformAtTime(kBetweenKeys)) : matrices[i];
                    again += takefill::DumpTakes(nodes[i]) + kPartEnd + matrix + kNodeEnd;
                }
            } catch (...) {
                fault(kEscaped, "an exception left a call once memory was back");
            }
            failalloc::Pause();
            if (again != reference->dump)
                fault(kNextNotWhole, "filled again: " + duztest::DiffDumps(reference->dump, again).substr(0, 300));
        }
        report.Say(waiting == 0 && !shortTransform ? said : "Out of memory; " + said);
        FinishWork(report, made, heldBefore, [&] {
            scene->Destroy();
            manager->Destroy();
        });
    };
}

class AllocationFailureTakesTest : public ::testing::Test {
protected:
    void SetUp() override {
        failalloc::Install();
        folder = FixedLengthFolder("allocation_failure_takes");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

TEST_F(AllocationFailureTakesTest, PlayingA3dsFileFillsEachTakeWholeOrLeavesItWaiting) {
    DUZ_TEST_IN_FRESH_PROCESS();
    std::vector<std::pair<std::string, std::string>> files;
    const std::string generated = (folder / "boxes.3ds").string();
    ASSERT_TRUE(takefill::WriteTracksFile(generated, 4, 6, true));
    files.emplace_back("boxes turning far", generated);
#if DUZ_TAKE_FILL_LIB3DS
    const std::string real = (folder / "lib3ds.3ds").string();
    ASSERT_TRUE(takefill::WriteLib3dsAnimated(real));
    files.emplace_back("lib3ds's objects, camera and light", real);
#endif
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        Sweep sweep;
        sweep.name = "playing " + name;
        sweep.work = PlayWork(file);
        RunSweep(sweep);
    }
}

// Keys the read kept are made into curves when first asked for, held to the
// read's limit: one node's keys that fit the read but not, made into curves,
// its limit fail to fill ("Out of memory", the take waiting, the call null);
// read with room for them they fill, and a take that waited fills once
// memory is there.
TEST_F(AllocationFailureTakesTest, AFillIsHeldToTheLimitOfTheRead) {
    const std::string file = (folder / "long.3ds").string();
    // Some 60,000 curve keys from 2,000 keys of far turns.
    ASSERT_TRUE(takefill::WriteTracksFile(file, 1, 2000, true));
    struct Case {
        int limitMiB;
        bool fills;
    };
    for (const Case& c : {Case{3, false}, Case{256, true}}) {
        SCOPED_TRACE(c.limitMiB);
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        std::string text;
        ASSERT_TRUE(ReadThreeDs(manager, scene, file, c.limitMiB, text)) << text;
        KDuzNode* box = scene->GetRootNode()->GetChild(0);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(takefill::KeysWait(box));
        KDuzTakeNode* take = box->GetCurrentTakeNode();
        EXPECT_EQ(take != nullptr, c.fills);
        EXPECT_EQ(takefill::KeysWait(box), !c.fills);
        if (!c.fills) {
            EXPECT_TRUE(takefill::SaysTakeOutOfMemory(box)) << box->GetLastErrorString();
            EXPECT_EQ(box->GetFilledCurrentTakeNode(), nullptr);
        } else {
            ASSERT_NE(take, nullptr);
            EXPECT_GT(take->GetRotationXCurve()->KeyGetCount(), 10000);
        }
        manager->Destroy();
    }
}

}  // namespace
