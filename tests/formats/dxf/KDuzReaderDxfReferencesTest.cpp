// Block references in the DXF reader: arrays of references (grids and
// blocks of references placed many times) read whole, as ezdxf places
// them; what references would make past the read's memory limit, a block
// inside itself and nesting past the depth limit fail the whole read,
// naming the reference's line, and leave nothing of the file in the scene.
#include <set>
#include <sstream>

#include "DxfTestSupport.h"
#include "formats/AllocationFailure.h"

using namespace duzsdk;
using namespace dxftest;

namespace {

// A triangle of colour 3, so that both readers resolve the same colour.
const std::string kTriangle = Pairs({{0, "3DFACE"}, {8, "0"}, {62, "3"}, {10, "0"}, {20, "0"}, {30, "0"},
                                     {11, "1"}, {21, "0"}, {31, "0"}, {12, "1"}, {22, "1"}, {32, "0.5"},
                                     {13, "1"}, {23, "1"}, {33, "0.5"}});

// A grid (MINSERT) of 100 x 100 places of a one-face block.
std::string GridFile() {
    return BlocksSection(BlockText("T", kTriangle)) +
           Entities(InsertText("T", {{10, "1"}, {20, "2"}, {30, "0"}, {70, "100"}, {71, "100"}, {44, "2"}, {45, "3"}}));
}

// A block of 100 references to the one-face block, placed 100 times.
std::string NestedFile() {
    std::string row;
    for (int i = 0; i < 100; ++i) row += InsertText("T", {{10, std::to_string(2 * i)}, {20, "0"}, {30, "0"}});
    std::string entities;
    for (int j = 0; j < 100; ++j) entities += InsertText("Row", {{10, "0"}, {20, std::to_string(3 * j)}, {30, "0"}});
    return BlocksSection(BlockText("T", kTriangle) + BlockText("Row", row)) + Entities(entities);
}

// The line an error text names (0 without one), and that line of the text.
int LineNamed(const std::string& error) {
    const size_t at = error.find(": line ");
    return at == std::string::npos ? 0 : std::atoi(error.c_str() + at + 7);
}

std::string LineOf(const std::string& text, int number) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < number && std::getline(in, line); ++i) {
    }
    return line;
}

int LineOfText(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    return at == std::string::npos ? 0 : static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
}

TEST_F(DxfTest, ArraysOfReferencesReadWholeAsEzdxfPlacesThem) {
    struct Row {
        const char* name;
        std::string text;
        int nodes;   // below the root
    };
    const Row rows[] = {
        // A file of 250 bytes; 155 nodes were read of it.
        {"grid 100 x 100", GridFile(), 10000},
        // 7 KB; 563 nodes were read.
        {"block of 100 placed 100 times", NestedFile(), 10100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteText("array.dxf", row.text);
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(path, {}, read)) << errorText;
        EXPECT_EQ(messages, "");
        KDuzNode* root = read->GetRootNode();
        EXPECT_EQ(root->GetChildCount(true), row.nodes);
        // Every place holds the one mesh of the block.
        std::vector<KDuzNode*> pending{root};
        std::set<KDuzMesh*> meshes;
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            if (KDuzMesh* mesh = node != root ? MeshOf(node) : nullptr) meshes.insert(mesh);
        }
        EXPECT_EQ(meshes.size(), 1u);
        const std::vector<std::string> ours = SceneFaces(root, false);
        EXPECT_EQ(ours.size(), 10000u);
        const std::vector<std::string> ezdxf = Lines(RunPeer("dump '" + path + "'"));
        DXF_REQUIRE_PEER();
        EXPECT_EQ(ours, PeerFaces(ezdxf, false));
    }
}

TEST_F(DxfTest, ReferencesPastTheCallersMemoryLimitFailTheWholeRead) {
    const std::string text = NestedFile();
    const std::string path = WriteText("nested.dxf", text);
    // What the scene held before the read stays; nothing of the file does.
    scene->GetRootNode()->AddChild(KDuzNode::Create(manager, "Kept"));
    const int objects = manager->GetObjectCount();
    // 10,100 nodes take about 7 MB.
    EXPECT_FALSE(ReadFile(path, {.memoryLimit = 1}));
    // Refused for the limit before the references are made: out of memory,
    // as a read past the limit anywhere.
    EXPECT_EQ(error, KDuzReader::eOutOfMemory);
    EXPECT_EQ(errorText.rfind("Out of memory: \"" + path + "\": line ", 0), 0u) << errorText;
    EXPECT_NE(errorText.find(": The block references up to this one make "), std::string::npos) << errorText;
    EXPECT_NE(errorText.find(" MiB), past the memory limit of 1 MiB (read option \"MEMORY LIMIT\")"),
              std::string::npos)
        << errorText;
    // The line of the reference of the entities that passed the limit.
    const int line = LineNamed(errorText);
    EXPECT_EQ(LineOf(text, line), "INSERT");
    EXPECT_GT(line, LineOfText(text, "ENTITIES"));
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(true), 1);
    EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "Kept");
    EXPECT_EQ(manager->GetObjectCount(), objects);

    // A limit that holds them reads them all.
    ASSERT_TRUE(ReadFile(path, {.memoryLimit = 16})) << errorText;
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), 1 + 10100);
}

// Hostile references fail as soon as they are counted, before anything is
// made; the ones counted to nothing, however many, are not walked either.
TEST_F(DxfTest, HostileReferencesFailTheWholeReadAndLeaveNothing) {
    // Five grids of 100 x 100, each of the next: 10^20 nodes in 700 bytes.
    std::string grids;
    for (int i = 0; i < 5; ++i) {
        grids += BlockText("G" + std::to_string(i),
                           InsertText("G" + std::to_string(i + 1), {{70, "100"}, {71, "100"}, {44, "1"}, {45, "1"}}));
    }
    grids += BlockText("G5", kTriangle);
    // Forty blocks each holding the next twice and a face: 2^41 - 1 nodes.
    std::string doubling;
    for (int i = 0; i < 40; ++i) {
        const std::string next = "B" + std::to_string(i + 1);
        doubling += BlockText("B" + std::to_string(i), Face("0", i) + InsertText(next, {{10, "1"}}) +
                                                           InsertText(next, {{10, "2"}}));
    }
    doubling += BlockText("B40", Face("0", 40));
    // Chains of blocks each holding the next once.
    auto chain = [](int blocks) {
        std::string text;
        for (int i = 0; i + 1 < blocks; ++i)
            text += BlockText("D" + std::to_string(i), InsertText("D" + std::to_string(i + 1), {{10, "1"}}));
        return text + BlockText("D" + std::to_string(blocks - 1), kTriangle);
    };
    // Counts stop at 2^61 rather than overflow.
    const std::string cap = "make more than 2305843009213693952 nodes (more than 2199023255552 MiB), past the "
                            "memory limit of 4096 MiB (read option \"MEMORY LIMIT\")";
    struct Row {
        const char* name;
        std::string blocks;
        std::string entities;
        const char* reason;   // "" when the file reads
        int nodes;            // below the root when it reads, the face's node among them
    };
    const Row rows[] = {
        {"grids of grids", grids, InsertText("G0"), cap.c_str(), 0},
        {"doubling blocks", doubling, InsertText("B0"), "make 2199023255551 nodes (about ", 0},
        {"grid of 2^31 x 2^31", BlockText("T", kTriangle),
         InsertText("T", {{70, "2147483647"}, {71, "2147483647"}, {44, "1"}, {45, "1"}}), cap.c_str(), 0},
        // ezdxf's audit calls it an invalid reference cycle; its explode, as
        // dime does, recurses without end.
        {"block inside itself", BlockText("Self", kTriangle + InsertText("Self", {{10, "1"}})), InsertText("Self"),
         "Block \"Self\" is placed inside itself", 0},
        {"two blocks inside each other",
         BlockText("A", kTriangle + InsertText("B", {{10, "1"}})) + BlockText("B", InsertText("A", {{20, "1"}})),
         InsertText("A"), "Block \"A\" is placed inside itself", 0},
        {"65 deep", chain(65), InsertText("D0"), "Blocks placed inside one another more than 64 deep", 0},
        {"64 deep", chain(64), InsertText("D0"), "", 1 + 64},
        {"an empty block placed 10^9 times", BlockText("Empty", ""),
         InsertText("Empty", {{70, "100000"}, {71, "10000"}, {44, "1"}, {45, "1"}}), "", 1},
        {"a missing block", "", InsertText("Missing", {{70, "100000"}, {71, "10000"}, {44, "1"}, {45, "1"}}), "", 1},
    };
    // Each mode with a face of its own before the reference, which it has
    // made by then, and a material.
    const ReadSettings modes[] = {{.derivation = 0, .referenceNode = true}, {.derivation = 1}, {.derivation = 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = BlocksSection(row.blocks) + Entities(Face("0", 9, 1) + row.entities);
        const std::string path = WriteText("hostile.dxf", text);
        for (const ReadSettings& mode : modes) {
            SCOPED_TRACE(mode.derivation);
            KDuzScene* read = KDuzScene::Create(manager, "");
            const int objects = manager->GetObjectCount();
            const bool ok = ReadFile(path, mode, read);
            const int below = read->GetRootNode()->GetChildCount(true);
            if (*row.reason == '\0') {
                EXPECT_TRUE(ok) << errorText;
                EXPECT_EQ(messages, "");
                EXPECT_EQ(below, row.nodes + (mode.referenceNode ? 1 : 0));
                continue;
            }
            EXPECT_FALSE(ok);
            // What would make more nodes than the memory limit holds is
            // refused as memory running out; a loop or a depth is damage.
            const bool pastLimit = std::string(row.reason).rfind("make ", 0) == 0;
            EXPECT_EQ(error, pastLimit ? KDuzReader::eOutOfMemory : KDuzReader::eFileCorrupted);
            EXPECT_EQ(errorText.rfind(std::string(pastLimit ? "Out of memory" : "File is corrupted") + ": \"" + path +
                                          "\": line ",
                                      0),
                      0u)
                << errorText;
            EXPECT_NE(errorText.find(row.reason), std::string::npos) << errorText;
            EXPECT_EQ(LineOf(text, LineNamed(errorText)), "INSERT") << errorText;
            EXPECT_EQ(below, 0);
            EXPECT_EQ(manager->GetObjectCount(), objects);
        }
    }
}

// Memory running out while the references of a block are made fails the
// read whole, wherever it runs out: the nodes made so far, which carry the
// block's one mesh, are given back when there is no memory to spare (the
// mesh moving from a node given back to the next needs none), and no
// exception leaves the read.
TEST_F(DxfTest, MemoryRunningOutAmongReferencesFailsTheReadWhole) {
    const std::string path =
        WriteText("placed.dxf", BlocksSection(BlockText("T", kTriangle)) +
                                    Entities(InsertText("T", {{10, "1"}}) + InsertText("T", {{10, "2"}}) +
                                             InsertText("T", {{10, "3"}})));
    failalloc::Install();
    // A read into a scene of a manager of its own, holding a node, its
    // allocations counted or failed. Its objects (-1 when an exception left
    // the read) and the manager's before the read.
    struct Outcome {
        bool ok = false;
        std::string text;
        int objectsBefore = 0;
        int objects = -1;
        int nodes = 0;
    };
    const auto read = [&] {
        Outcome outcome;
        KDuzSdkManager* reading = KDuzSdkManager::Create();
        KDuzScene* into = KDuzScene::Create(reading, "");
        into->GetRootNode()->AddChild(KDuzNode::Create(reading, "Kept"));
        outcome.objectsBefore = reading->GetObjectCount();
        failalloc::Resume();
        try {
            KDuzReaderDxf reader(reading);
            if (reader.FileOpen(path.c_str())) {
                KDuzStreamOptions* options = reader.GetReadOptions(false);
                outcome.ok = reader.Read(into, options);
                reader.FileClose();
                if (options != nullptr) options->Destroy();
            }
            failalloc::Pause();
            outcome.text = reader.GetLastErrorString() != nullptr ? reader.GetLastErrorString() : "";
            outcome.objects = reading->GetObjectCount();
            outcome.nodes = into->GetRootNode()->GetChildCount(true);
        } catch (...) {
        }
        failalloc::Pause();
        reading->Destroy();
        return outcome;
    };
    failalloc::Start(failalloc::Mode::eCount);
    failalloc::Pause();
    const Outcome whole = read();
    const int64_t count = failalloc::Numbered();
    ASSERT_TRUE(whole.ok) << whole.text;
    // The kept node, the layer's and one for each reference.
    ASSERT_EQ(whole.nodes, 5);
    for (const failalloc::Mode mode : {failalloc::Mode::eFailOne, failalloc::Mode::eFailFromOn}) {
        for (int64_t at = 1; at <= count; ++at) {
            SCOPED_TRACE(testing::Message() << "allocation " << at << (mode == failalloc::Mode::eFailOne ? " alone" : " on"));
            failalloc::Start(mode, at);
            failalloc::Pause();
            const Outcome outcome = read();
            ASSERT_GE(outcome.objects, 0) << "an exception left the read";
            if (outcome.ok) {
                EXPECT_EQ(outcome.objects, whole.objects);
                continue;
            }
            EXPECT_EQ(outcome.text.rfind("Out of memory", 0), 0u) << outcome.text;
            EXPECT_EQ(outcome.nodes, 1);
            EXPECT_EQ(outcome.objects, outcome.objectsBefore);
        }
    }
}

}  // namespace

namespace {

// References inside blocks placed with a scale that differs by axis: a
// reference composes its placement with the one around it as a plain
// product of matrices, so a turned reference inside a stretched one is
// sheared, not turned and then stretched along its own axes. ezdxf's
// matrices (its explode cannot place these) and dime put every corner where
// our nodes do.
TEST_F(DxfTest, NestedReferencesComposeAsTheirMatricesDo) {
    // Two faces across all three axes: where their corners land fixes the
    // whole placement.
    const std::string block = kTriangle + Pairs({{0, "3DFACE"}, {8, "0"}, {62, "3"}, {10, "0"}, {20, "0"}, {30, "0"},
                                                 {11, "0"}, {21, "0"}, {31, "2"}, {12, "0"}, {22, "1"}, {32, "0"},
                                                 {13, "0"}, {23, "1"}, {33, "0"}});
    struct Row {
        const char* name;
        std::initializer_list<PairRow> inner;   // the reference inside block "Outer"
        std::initializer_list<PairRow> outer;   // the reference to "Outer"
    };
    const Row rows[] = {
        {"turned inside x-scale 2", {{10, "1"}, {20, "0"}, {30, "0"}, {50, "30"}}, {{41, "2"}}},
        {"turned and scaled inside turned and scaled",
         {{10, "0.5"}, {20, "1"}, {30, "0"}, {41, "1"}, {42, "3"}, {43, "1"}, {50, "45"}},
         {{10, "2"}, {20, "-1"}, {30, "4"}, {41, "0.5"}, {42, "2"}, {43, "1.5"}, {50, "20"}}},
        {"mirrored and turned inside squashed in z",
         {{41, "-1"}, {42, "2"}, {50, "90"}}, {{41, "1"}, {42, "1"}, {43, "0.25"}, {50, "-60"}}},
        {"extruded inside x-scale 3",
         {{10, "1"}, {20, "1"}, {30, "1"}, {50, "15"}, {210, "0.6"}, {220, "0"}, {230, "0.8"}},
         {{41, "3"}, {210, "0"}, {220, "-0.6"}, {230, "0.8"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string blocks =
            BlockText("Inner", block) + BlockText("Outer", InsertText("Inner", row.inner) + kTriangle);
        const std::string path = WriteText("nested.dxf", BlocksSection(blocks) + Entities(InsertText("Outer", row.outer)));
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(path, {.derivation = 2}, read)) << errorText;
        // Corners in the file's turn, mirrored or not.
        const std::vector<std::string> ours = SceneFaces(read->GetRootNode(), false, true, true);
        ASSERT_EQ(ours.size(), 3u);
        const std::vector<std::string> ezdxf = Lines(RunPeer("placed '" + path + "'"));
        DXF_REQUIRE_PEER();
        EXPECT_EQ(FacesApart(ours, PeerFaces(ezdxf, false), 1e-4), "");
        const std::vector<std::string> dime = Lines(RunPeer("dime '" + path + "'"));
        if (!peerSkipped) {
            EXPECT_EQ(FacesApart(WithoutColours(ours), PeerFaces(dime, false), 1e-3), "");
        }
    }
}

}  // namespace
