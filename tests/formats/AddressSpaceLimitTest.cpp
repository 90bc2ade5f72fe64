// A program whose address space is limited (ulimit -v) makes a manager,
// reads a document and asks every object for each of its properties, the
// limit anywhere from what the program holds at its start to more than
// the whole work needs: no exception leaves the SDK and the process goes
// on. The manager is made or null, the read is whole or says "Out of
// memory", and a property whose handle memory could not hold is invalid;
// once the limit is lifted every property has its handle. Each limit runs
// in a child of a process that has made no manager, so that the child's
// manager is the first of its process and sets up what the process shares.
// The same for a program that reads an animated 3DS file and plays it: each
// node's take is filled whole or waits, its node saying memory ran out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MemoryTestSupport.h"
#include "TakeFillSupport.h"
#include "sdk/object/KClassId.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"
#include "support/FreshProcess.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

// What a child says of its work under one limit.
struct LimitedWork {
    int said = 0;           // the child ended normally and said this
    int signal = 0;         // the signal that ended it, when one did
    int escaped = 0;        // an exception left the SDK
    int manager = 0;        // the manager was made
    int read = 0;           // the read succeeded
    int outOfMemory = 0;    // the read said "Out of memory"
    int64_t nodes = 0;      // below the scene's root after the read
    int64_t properties = 0; // of every object of the manager
    int64_t handles = 0;    // of those, the valid ones under the limit
    int64_t handlesAfter = 0;  // and once the limit was lifted
    int64_t addressSpace = 0;  // what the work added to the address space at its peak
    char text[480] = {};
};

// The properties of every object of the manager, and how many of them are
// valid until the first that is not (memory ran out: the rest would be
// asked for in vain).
void CountProperties(KDuzSdkManager* manager, int64_t& properties, int64_t& valid) {
    properties = valid = 0;
    bool short_ = false;
    const int objects = manager->GetObjectCount(KClassId());
    for (int i = 0; i < objects; ++i) {
        const KDuzObject* object = manager->GetObject(KClassId(), i);
        for (int p = 0; object != nullptr && p < object->GetPropertyCount(); ++p) {
            ++properties;
            short_ = short_ || !object->GetPropertyAt(p).IsValid();
            valid += short_ ? 0 : 1;
        }
    }
}

// The work in a child whose address space may grow by `headroom` bytes
// from its start (half of it memory the C library freed before, half new
// address space); none with -1.
LimitedWork UnderLimit(const std::string& document, int64_t headroom) {
    int signal = 0;
    LimitedWork work = memorytest::InChildProcess<LimitedWork>(
        [&](LimitedWork& result) {
            memorytest::Eaten* eaten = headroom >= 0 ? memorytest::BoundAddressSpace(headroom) : nullptr;
            const int64_t start = memorytest::StatusBytes("VmSize");
            try {
                KDuzSdkManager* manager = KDuzSdkManager::Create();
                result.manager = manager != nullptr;
                KDuzScene* scene = manager != nullptr ? KDuzScene::Create(manager, "") : nullptr;
                if (scene != nullptr) {
                    memorytest::Outcome read;
                    memorytest::ReadInto(manager, scene, document, 0, read);
                    result.read = read.ok;
                    result.outOfMemory = std::string(read.text).rfind("Out of memory", 0) == 0;
                    result.nodes = read.nodesRead;
                    std::snprintf(result.text, sizeof result.text, "%s", read.text);
                }
                if (manager != nullptr) CountProperties(manager, result.properties, result.handles);
                result.addressSpace = memorytest::StatusBytes("VmPeak") - start;
                if (headroom >= 0) memorytest::UnboundAddressSpace(eaten);
                if (manager != nullptr) {
                    int64_t properties = 0;
                    CountProperties(manager, properties, result.handlesAfter);
                    manager->Destroy();
                }
            } catch (...) {
                result.escaped = 1;
            }
            result.said = 1;
        },
        signal);
    if (signal != 0) {
        work.said = 0;
        work.signal = signal;
    }
    return work;
}

TEST(AddressSpaceLimitTest, AManagerAReadAndItsPropertiesLetNoExceptionOut) {
    DUZ_TEST_IN_FRESH_PROCESS();
    if (memorytest::UnderAddressSanitizer())
        GTEST_SKIP() << "the address sanitizer reserves its shadow memory up front, so no address-space limit holds "
                        "under it; this runs in the Release tree";
    const fs::path folder = TestScratchPath("address_space_", "", true);
    fs::create_directories(folder);
    // Nodes whose properties get their handles only when asked for.
    const std::string document = (folder / "cameras.dae").string();
    memorytest::WriteText(document, memorytest::ColladaCameras(200));

    const LimitedWork whole = UnderLimit(document, -1);
    ASSERT_TRUE(whole.said && !whole.escaped && whole.read) << whole.text;
    ASSERT_GT(whole.properties, 0);
    ASSERT_EQ(whole.handles, whole.properties);
    int noManager = 0, outOfMemory = 0, handlesShort = 0, complete = 0, runs = 0;
    int64_t firstManaged = -1;
    const auto check = [&](int64_t headroom) {
        SCOPED_TRACE(std::to_string(headroom >> 10) + " KiB more");
        const LimitedWork work = UnderLimit(document, headroom);
        ++runs;
        ASSERT_TRUE(work.said) << "ended by signal " << work.signal;
        EXPECT_EQ(work.escaped, 0) << "an exception left the SDK";
        if (!work.manager) {
            ++noManager;
            return;
        }
        if (firstManaged < 0) firstManaged = headroom;
        if (work.read) {
            EXPECT_EQ(work.nodes, whole.nodes);
        } else {
            EXPECT_TRUE(work.outOfMemory) << work.text;
            EXPECT_EQ(work.nodes, 0) << work.text;
            ++outOfMemory;
        }
        EXPECT_LE(work.handles, work.properties);
        EXPECT_EQ(work.handlesAfter, work.properties) << "properties left without a handle once memory came back";
        handlesShort += work.handles < work.properties ? 1 : 0;
        complete += work.read && work.handles == work.properties ? 1 : 0;
    };
    // From nothing to more than the work took (half of each headroom is
    // the C library's free memory, mostly in pieces too small for the
    // work): the first manager runs out of memory, then the read or the
    // handles.
    constexpr int kSteps = 32;
    const int64_t most = 3 * whole.addressSpace;
    for (int step = 0; step <= kSteps; ++step) check(most * step / kSteps);
    // Then finely below the least that made a manager, where its making
    // runs out of memory part way.
    constexpr int kFineSteps = 16;
    const int64_t firstMade = firstManaged;
    for (int step = 1; firstMade > 0 && step < kFineSteps; ++step) check(firstMade - most / kSteps * step / kFineSteps);
    std::printf("[ limits   ] %d limits up to %lld KiB: %d without a manager, %d reads out of memory, %d walks "
                "short of handles, %d whole\n",
                runs, static_cast<long long>(most >> 10), noManager, outOfMemory, handlesShort, complete);
    EXPECT_GT(noManager, 0) << "the manager never ran out of memory";
    EXPECT_GT(handlesShort, 0) << "the handles never ran out of memory";
    EXPECT_GT(complete, 0) << "the work was never whole";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// What a child says of reading an animated 3DS file and playing every
// node (its take, then its transform between keys) under one limit.
struct PlayedWork {
    static constexpr int kMostNodes = 64;
    int said = 0;
    int signal = 0;
    int escaped = 0;
    int read = 0;
    int outOfMemory = 0;       // the read said "Out of memory"
    int nodes = 0;
    int waited = 0;            // nodes whose take memory could not fill
    int unreported = 0;        // of those, or of transforms made without keys, not said
    int partial = 0;           // takes or transforms given whole that are not
    int wholeAfter = 0;        // nodes whole once the limit was lifted
    int64_t addressSpace = 0;  // what the work added to the address space at its peak
    uint64_t hashes[kMostNodes] = {};  // of each node's takes and transform
    char text[480] = {};
};

// A time between keys (frame 13 at 30 frames a second).
constexpr KTime kPlayTime{13 * (KTime::kTicksPerSecond / 30)};

uint64_t PlayedHash(KDuzNode* node, const KgeMatrix& transform) {
    return std::hash<std::string>()(takefill::DumpTakes(node) + takefill::MatrixText(transform));
}

// The read and the play in a child whose address space may grow by
// `headroom` (as UnderLimit), held against `whole` (the work without a
// limit) once the limit is lifted; none with -1, which makes `whole`.
PlayedWork PlayedUnderLimit(const std::string& file, int64_t headroom, const PlayedWork* whole) {
    int signal = 0;
    PlayedWork work = memorytest::InChildProcess<PlayedWork>(
        [&](PlayedWork& result) {
            std::vector<KDuzNode*> nodes;
            nodes.reserve(PlayedWork::kMostNodes * 2);
            static KgeMatrix transforms[PlayedWork::kMostNodes];
            static bool reported[PlayedWork::kMostNodes];
            memorytest::Eaten* eaten = headroom >= 0 ? memorytest::BoundAddressSpace(headroom) : nullptr;
            const int64_t start = memorytest::StatusBytes("VmSize");
            KDuzSdkManager* manager = nullptr;
            try {
                manager = KDuzSdkManager::Create();
                KDuzScene* scene = manager != nullptr ? KDuzScene::Create(manager, "") : nullptr;
                if (scene != nullptr) {
                    memorytest::Outcome read;
                    memorytest::ReadInto(manager, scene, file, 0, read);
                    result.read = read.ok;
                    // Nothing the test allocates itself under the limit.
                    result.outOfMemory = std::strncmp(read.text, "Out of memory", 13) == 0;
                    std::snprintf(result.text, sizeof result.text, "%s", read.text);
                    if (read.ok) takefill::CollectNodes(scene->GetRootNode(), nodes);
                }
                result.nodes = static_cast<int>(std::min<size_t>(nodes.size(), PlayedWork::kMostNodes));
                for (int i = 0; i < result.nodes; ++i) {
                    nodes[i]->GetCurrentTakeNode();
                    transforms[i] = nodes[i]->GetGlobalTransformAtTime(kPlayTime);
                    reported[i] = takefill::SaysTakeOutOfMemory(nodes[i]);
                }
            } catch (...) {
                result.escaped = 1;
            }
            result.addressSpace = memorytest::StatusBytes("VmPeak") - start;
            if (headroom >= 0) memorytest::UnboundAddressSpace(eaten);
            // What the limit left, then what a later call fills.
            for (int i = 0; i < result.nodes && result.escaped == 0; ++i) {
                bool keysWait = false;
                for (KDuzNode* up = nodes[i]; up != nullptr; up = up->GetParent())
                    keysWait = keysWait || takefill::KeysWait(up);
                result.waited += takefill::KeysWait(nodes[i]) ? 1 : 0;
                if (keysWait || reported[i]) {
                    result.unreported += reported[i] ? 0 : 1;
                } else if (whole != nullptr && PlayedHash(nodes[i], transforms[i]) != whole->hashes[i]) {
                    ++result.partial;
                }
            }
            for (int i = 0; i < result.nodes && result.escaped == 0; ++i) {
                result.hashes[i] = PlayedHash(nodes[i], nodes[i]->GetGlobalTransformAtTime(kPlayTime));
                result.wholeAfter += whole == nullptr || result.hashes[i] == whole->hashes[i] ? 1 : 0;
            }
            if (manager != nullptr) manager->Destroy();
            result.said = 1;
        },
        signal);
    if (signal != 0) {
        work.said = 0;
        work.signal = signal;
    }
    return work;
}

TEST(AddressSpaceLimitTest, PlayingA3dsFileFillsEachTakeWholeOrSaysMemoryRanOut) {
    DUZ_TEST_IN_FRESH_PROCESS();
    if (memorytest::UnderAddressSanitizer())
        GTEST_SKIP() << "the address sanitizer reserves its shadow memory up front, so no address-space limit holds "
                        "under it; this runs in the Release tree";
    const fs::path folder = TestScratchPath("address_space_takes_", "", true);
    fs::create_directories(folder);
    std::vector<std::pair<std::string, bool>> files;
    // Boxes turning far: filling their takes costs more than reading them.
    files.emplace_back((folder / "boxes.3ds").string(), true);
    ASSERT_TRUE(takefill::WriteTracksFile(files.back().first, 40, 30, true));
#if DUZ_TAKE_FILL_LIB3DS
    files.emplace_back((folder / "lib3ds.3ds").string(), false);
    ASSERT_TRUE(takefill::WriteLib3dsAnimated(files.back().first));
#endif
    for (const auto& [file, manyKeys] : files) {
        SCOPED_TRACE(file);
        const PlayedWork whole = PlayedUnderLimit(file, -1, nullptr);
        ASSERT_TRUE(whole.said && !whole.escaped && whole.read) << whole.text;
        ASSERT_GT(whole.nodes, 0);
        ASSERT_EQ(whole.waited, 0);
        int runs = 0, readsShort = 0, takesShort = 0, complete = 0;
        constexpr int kSteps = 32;
        const int64_t most = 3 * whole.addressSpace;
        for (int step = 0; step <= kSteps; ++step) {
            const int64_t headroom = most * step / kSteps;
            SCOPED_TRACE(std::to_string(headroom >> 10) + " KiB more");
            const PlayedWork work = PlayedUnderLimit(file, headroom, &whole);
            ++runs;
            ASSERT_TRUE(work.said) << "ended by signal " << work.signal;
            EXPECT_EQ(work.escaped, 0) << "an exception left the SDK";
            if (!work.read) {
                // No manager, or a read that said memory ran out.
                ++readsShort;
                continue;
            }
            EXPECT_EQ(work.nodes, whole.nodes);
            EXPECT_EQ(work.unreported, 0) << "a take or transform short of its keys without a word";
            EXPECT_EQ(work.partial, 0) << "a take or transform given whole that is not";
            EXPECT_EQ(work.wholeAfter, work.nodes) << "takes not whole once memory came back";
            takesShort += work.waited > 0 ? 1 : 0;
            complete += work.waited == 0 ? 1 : 0;
        }
        std::printf("[ limits   ] %d limits up to %lld KiB: %d without a manager or a read, %d plays with "
                    "takes left waiting, %d whole\n",
                    runs, static_cast<long long>(most >> 10), readsShort, takesShort, complete);
        EXPECT_GT(complete, 0) << "the play was never whole";
        if (manyKeys) {
            EXPECT_GT(takesShort, 0) << "no take ever ran out of memory";
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
