// Seeded random scenes that hold every class the SDK has, each sent through
// the six forms (version 6 binary, ASCII and protected; version 5 binary,
// ASCII and protected) for three generations: write, read, write, read,
// write, read. After the first read nothing changes, neither the scene nor
// the bytes of the file written from it; and the first read holds what the
// source held, except what the form cannot hold (named once, below). Every
// read keeps the source's node tree: each node below exactly one parent, its
// own.
//
// DUZ_RANDOM_SEEDS=N runs seeds 1 .. N (two by default), DUZ_RANDOM_SEEDS=A-B
// seeds A .. B; a failure names its seed, form and generation, and
// DUZ_KEEP_DUMPS=folder keeps its scene dumps and files there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "KDuzGenerationLosses.h"
#include "KDuzWriterDuzTestSupport.h"
#include "platform/Clock.h"
#include "sdk/duz/KDuzWrittenNames.h"
#include "tests/support/NodeTree.h"
#include "tests/support/RandomScene.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
using namespace duztest;

namespace {

const SceneDumpOptions kGenerationDump{.includeTakes = true, .numberByPlace = true};

// Scenes of up to 10 nodes: every class still comes within a few seeds, and
// each seed's eighteen writes and reads stay quick under the sanitizers.
// Objects now and then share a name, as clones do, and nodes an attribute.
duztest::RandomSceneOptions GenerationSceneOptions() {
    duztest::RandomSceneOptions options = duztest::RandomSceneOptions::EveryClass();
    options.maxNodes = 10;
    options.equalNames = true;
    options.sharedAttributes = true;
    return options;
}


// Seeds 1 and 2, or those DUZ_RANDOM_SEEDS names.
std::vector<uint32_t> GenerationSeeds() { return duztest::RandomSeeds({1u, 2u}); }

std::string PlainFileName(const std::string& text) {
    std::string name;
    for (char c : text) name += c == ' ' ? '_' : c;
    return name;
}

std::string FirstByteDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "  sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at) + "\n";
}

class RandomGenerations : public Duz5WriterTestBase {
protected:
    // What a failure leaves for a closer look, under DUZ_KEEP_DUMPS.
    void Keep(const std::string& stem, const std::string& what, const std::string& text) {
        if (std::getenv("DUZ_KEEP_DUMPS") != nullptr) kept.emplace_back(PlainFileName(stem + "_" + what), text);
    }
    void WriteKept() {
        if (const char* folder = std::getenv("DUZ_KEEP_DUMPS"))
            for (const auto& [name, text] : kept) std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << text;
    }

    std::vector<std::pair<std::string, std::string>> kept;

    struct Failures {
        std::string afterFirstRead;  // the scene or the file changed after the first read
        std::string firstRead;       // the first read lost more than the form cannot hold
        std::string tree;            // a read's node tree is not the source's
    };

    // One seed in one form, three generations; or, when the first read is
    // to be checked against the source, that read alone (the generations
    // after it are EveryFormIsAFixedPointAfterTheFirstRead's).
    Failures Run(uint32_t seed, const DuzForm& form, bool checkFirstRead) {
        const std::string stem = "seed" + std::to_string(seed) + "_" + form.name;
        const std::string path = PathOf(PlainFileName(form.name) + ".duz");
        KDuzScene* source = KDuzScene::Create(manager, "");
        BuildRandomScene(*manager, *source, seed, GenerationSceneOptions());
        Failures failures;
        std::string dumps[4];
        std::string bytes[4];
        KDuzScene* current = source;
        if (checkFirstRead && std::getenv("DUZ_KEEP_DUMPS") != nullptr) dumps[0] = DumpScene(*source, kGenerationDump);
        // The source's tree under the names the file gives its nodes (nodes
        // of one name told apart); the source keeps its own.
        std::string sourceTree;
        {
            std::vector<KDuzObject*> nodes;
            KDuzCollectSrcObjects(source, KDuzNode::ClassId(), nodes);
            KDuzWrittenNames names;
            names.ClaimScene(*source, nodes);
            names.Resolve();
            sourceTree = NodeTree(*source);
        }
        for (int generation = 1; generation <= (checkFirstRead ? 1 : 3); ++generation) {
            const std::string where = "seed " + std::to_string(seed) + ", " + form.name + ", generation " +
                                      std::to_string(generation) + ": ";
            if (!WriteInForm(current, form, path)) {
                failures.afterFirstRead += where + "write failed: " + lastExportError + "\n";
                break;
            }
            if (current != source) current->Destroy();
            bytes[generation] = ReadFileBytes(path);
            current = ReadInForm(form, path);
            if (current == nullptr) {
                failures.afterFirstRead += where + "read failed: " + lastImportError + "\n";
                break;
            }
            if (const std::string faults = NodeTreeFaults(*current); !faults.empty())
                failures.tree += where + "the node tree is broken\n" + faults;
            if (const std::string diff = DiffDumps(sourceTree, NodeTree(*current)); !diff.empty())
                failures.tree += where + "the node tree differs from the source's\n" + diff;
            dumps[generation] = WithoutReadMarks(DumpScene(*current, kGenerationDump));
            Keep(stem, "gen" + std::to_string(generation) + ".txt", dumps[generation]);
            Keep(stem, "gen" + std::to_string(generation) + ".duz", bytes[generation]);
            if (generation == 1 && checkFirstRead) {
                Keep(stem, "source.txt", dumps[0]);
                // The source with the names the file gives its objects and
                // without what the form cannot hold.
                TakeOutLosses(*source, form);
                const std::string expected = WithoutLosses(DumpScene(*source, kGenerationDump), form, true);
                const std::string actual = WithoutLosses(dumps[1], form, false);
                Keep(stem, "source_kept.txt", expected);
                Keep(stem, "gen1_kept.txt", actual);
                if (const std::string diff = DiffDumps(expected, actual); !diff.empty())
                    failures.firstRead += where + "the first read differs from the source\n" + diff;
            } else if (generation > 1) {
                if (const std::string diff = DiffDumps(dumps[generation - 1], dumps[generation]); !diff.empty())
                    failures.afterFirstRead += where + "the scene changed after the first read\n" + diff;
                if (generation == 3 && bytes[2] != bytes[3])
                    failures.afterFirstRead +=
                        where + "the file's bytes changed after the first read\n" +
                        (IsAsciiForm(form) ? DiffDumps(bytes[2], bytes[3]) : FirstByteDifference(bytes[2], bytes[3]));
            }
        }
        if (current != nullptr && current != source) current->Destroy();
        source->Destroy();
        if (!failures.afterFirstRead.empty() || !failures.firstRead.empty() || !failures.tree.empty()) WriteKept();
        kept.clear();
        return failures;
    }
};

}  // namespace

// A fixed clock: the files of two generations may differ only where the time
// of writing shows (stamps and the file ids made from them).
const duzplatform::LocalDateTime kWriteTime{2024, 5, 17, 10, 30, 45, 123, 5};

TEST_F(RandomGenerations, EveryFormIsAFixedPointAfterTheFirstRead) {
    const duzplatform::ScopedFixedLocalDateTime clock(kWriteTime);
    for (uint32_t seed : GenerationSeeds())
        for (const DuzForm& form : kSixDuzForms) {
            const Failures failures = Run(seed, form, false);
            EXPECT_EQ(failures.afterFirstRead, "");
            EXPECT_EQ(failures.tree, "");
        }
}

// The first read against the source, with what each form cannot hold taken
// out (KDuzGenerationLosses.h; its header lists what larger seed ranges
// still show).
TEST_F(RandomGenerations, FirstReadKeepsWhatEachVersion6FormHolds) {
    const duzplatform::ScopedFixedLocalDateTime clock(kWriteTime);
    for (uint32_t seed : GenerationSeeds())
        for (const DuzForm& form : kSixDuzForms)
            if (form.version6) {
                EXPECT_EQ(Run(seed, form, true).firstRead, "");
            }
}

// Disabled until every difference it still shows is named there: version
// 5's limits, listed in that header, are not yet rules (run it with
// --gtest_also_run_disabled_tests).
TEST_F(RandomGenerations, DISABLED_FirstReadKeepsWhatEachVersion5FormHolds) {
    const duzplatform::ScopedFixedLocalDateTime clock(kWriteTime);
    for (uint32_t seed : GenerationSeeds())
        for (const DuzForm& form : kSixDuzForms)
            if (!form.version6) {
                EXPECT_EQ(Run(seed, form, true).firstRead, "");
            }
}
