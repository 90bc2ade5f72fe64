// Seeded random scenes through OBJ, DXF, Collada and 3DS: write, read,
// write, read, write. The first read keeps what the format holds; from then
// on nothing may change, so the second and third files are the same bytes
// (3DS: see its test). Every read hangs each node below exactly one parent;
// Collada keeps the source's tree (OBJ and DXF flatten it, 3DS hangs cameras
// and lights at the top).
//
// DUZ_RANDOM_SEEDS=N runs seeds 1 .. N, DUZ_RANDOM_SEEDS=A-B seeds A .. B;
// DUZ_GENERATIONS=N writes N files of each (3 by default), each the same
// as the one before from the second on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ExportTestSupport.h"
#include "formats/3ds/ThreeDsDrift.h"
#include "platform/Clock.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/dxf/KDuzReaderDxf.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/NodeTree.h"
#include "tests/support/RandomScene.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;

namespace {

class RandomFormatsRoundTripTest : public exporttest::ExportFolderTest {
protected:
    bool Export(KDuzScene* from, const std::filesystem::path& path, std::string& error) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool exported = exporter->Initialize(path.string().c_str()) && exporter->Export(from);
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        return exported;
    }

    template <typename Reader>
    KDuzScene* Import(const std::filesystem::path& path) {
        KDuzScene* into = KDuzScene::Create(manager, "");
        Reader reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.string().c_str()) ? reader.GetReadOptions(false) : nullptr;
        // A DXF read hangs the file's nodes below a node turned from the
        // file's Z up to the scene's Y up, which the writer writes as the
        // scene has it: each trip would turn the model once more.
        if (options != nullptr && std::is_same_v<Reader, KDuzReaderDxf>) options->SetBoolOption("REFERENCENODE", false);
        const bool read = options != nullptr && reader.Read(into, options);
        if (options != nullptr) options->Destroy();
        reader.FileClose();
        EXPECT_TRUE(read) << path;
        return into;
    }

    template <typename Reader>
    void RoundTrip(const char* extension, const duztest::RandomSceneOptions& sceneOptions = {},
                   std::vector<uint32_t> seeds = {2u, 5u, 9u}) {
        seeds = duztest::RandomSeeds(seeds);
        int generations = 3;
        if (const char* text = std::getenv("DUZ_GENERATIONS")) generations = std::max(3, std::atoi(text));
        const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
        for (const uint32_t seed : seeds) {
            SCOPED_TRACE(testing::Message() << extension << " seed " << seed);
            KDuzScene* scene = KDuzScene::Create(manager, "");
            duztest::BuildRandomScene(*manager, *scene, seed, sceneOptions);
            const std::string sourceShape = duztest::NodeTreeShape(*scene);
            std::string firstTree;
            // Each generation in a folder of its own under the same name, as
            // the files name each other (an OBJ file its material library).
            const std::string name = "s" + std::to_string(seed) + "." + extension;
            std::map<std::string, std::string> files[2];
            for (int generation = 1; generation <= generations; ++generation) {
                const std::filesystem::path at = folder / (std::to_string(seed) + "_" + std::to_string(generation));
                std::filesystem::create_directories(at);
                std::string error;
                const bool exported = Export(scene, at / name, error);
                scene->Destroy(true);
                scene = nullptr;
                ASSERT_TRUE(exported) << "generation " << generation << ": " << error;
                files[generation % 2] = exporttest::Snapshot(at);
                if (generation >= 3) {
                    EXPECT_FALSE(files[0].empty());
                    EXPECT_EQ(FirstDifference(files[(generation + 1) % 2], files[generation % 2]), "")
                        << "generation " << generation;
                }
                if (generation >= generations) continue;
                scene = Import<Reader>(at / name);
                EXPECT_EQ(duztest::NodeTreeFaults(*scene), "") << "read " << generation;
                const std::string tree = duztest::NodeTree(*scene);
                if (generation == 1) {
                    firstTree = tree;
                    // Names become ids, and a node with pivots gets a leaf
                    // of its own that holds its attribute: the nodes hang
                    // as they did.
                    if constexpr (std::is_same_v<Reader, KDuzReaderCollada>) {
                        EXPECT_EQ(duztest::DiffDumps(sourceShape, duztest::NodeTreeShape(*scene, IsColladaPivotLeaf)),
                                  "");
                    }
                } else {
                    EXPECT_EQ(duztest::DiffDumps(firstTree, tree), "") << "read " << generation;
                }
            }
        }
    }

    // The node a Collada read adds below a node with pivots.
    static bool IsColladaPivotLeaf(const KDuzNode& node) {
        const std::string name = node.GetName();
        constexpr std::string_view kSuffix = "_Pivot";
        return name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
    }

    // The first line where two sets of files differ, with the lines before
    // it: whole files would be too long to read (or to diff) in a failure.
    static std::string FirstDifference(const std::map<std::string, std::string>& was,
                                       const std::map<std::string, std::string>& is) {
        for (const auto& [file, text] : is) {
            const auto old = was.find(file);
            if (old == was.end()) return file + " is new";
            if (old->second == text) continue;
            std::istringstream a(old->second), b(text);
            std::string lineA, lineB, before;
            for (int line = 1;; ++line) {
                const bool moreA = static_cast<bool>(std::getline(a, lineA));
                const bool moreB = static_cast<bool>(std::getline(b, lineB));
                if (!moreA && !moreB) return file + " differs in its last line end";
                if (moreA != moreB || lineA != lineB)
                    return file + " line " + std::to_string(line) + ", after \"" + before + "\": \"" + lineA +
                           "\" became \"" + lineB + "\"";
                before = lineA;
            }
        }
        return was.size() == is.size() ? "" : "a file is gone";
    }
};

TEST_F(RandomFormatsRoundTripTest, Obj) { RoundTrip<KDuzReaderObj>("obj"); }
TEST_F(RandomFormatsRoundTripTest, Dxf) { RoundTrip<KDuzReaderDxf>("dxf"); }
TEST_F(RandomFormatsRoundTripTest, Collada) { RoundTrip<KDuzReaderCollada>("dae"); }

TEST_F(RandomFormatsRoundTripTest, ColladaEveryClass) {
    duztest::RandomSceneOptions options = duztest::RandomSceneOptions::EveryClass();
    // Surfaces the converter cannot triangulate fail a Collada export (the
    // writer writes surfaces as triangles), and these seeds make such
    // surfaces.
    options.curvedGeometry = false;
    // Not yet a fixed point: a skin's inverse bind matrices move in their
    // ninth digit on every trip (a cluster gives its matrices back rebuilt
    // from translation, Euler angles and scaling, which drops a shear, and
    // they are inverted as if their axes were square), and its bind shape
    // matrix in its last digits.
    options.deformers = false;
    // Nodes share cameras, lights, nulls and skeletons, as library cameras
    // and lights instanced by several nodes read.
    options.sharedAttributes = true;
    RoundTrip<KDuzReaderCollada>("dae", options);
}

TEST_F(RandomFormatsRoundTripTest, ColladaEqualNames) {
    duztest::RandomSceneOptions options;
    options.equalNames = true;
    RoundTrip<KDuzReaderCollada>("dae", options);
}

// Every class the SDK has, with clones (objects named as an earlier one).
duztest::RandomSceneOptions EveryClassWithClones() {
    duztest::RandomSceneOptions options = duztest::RandomSceneOptions::EveryClass();
    options.equalNames = true;
    return options;
}

// Seeds that once moved through DXF: mirrored shared meshes (5), names in
// two code pages and tilted references (10), references read before
// layers (43).
TEST_F(RandomFormatsRoundTripTest, ObjEveryClassWithClones) {
    RoundTrip<KDuzReaderObj>("obj", EveryClassWithClones(), {5u, 10u, 43u});
}
TEST_F(RandomFormatsRoundTripTest, DxfEveryClassWithClones) {
    RoundTrip<KDuzReaderDxf>("dxf", EveryClassWithClones(), {5u, 10u, 43u});
}

// The option sets the 3DS cases run with: the default scene, every class
// the SDK has, and objects named as earlier ones (clones).
std::vector<duztest::RandomSceneOptions> ThreeDsOptions() {
    duztest::RandomSceneOptions clones;
    clones.equalNames = true;
    return {duztest::RandomSceneOptions(), duztest::RandomSceneOptions::EveryClass(), clones};
}

// A 3DS write fits its keys, seconds a scene under the sanitizers: each
// option set runs one seed of its own (2, 5, 9), every set the seeds
// DUZ_RANDOM_SEEDS names.
std::vector<uint32_t> ThreeDsSeeds(int run) {
    constexpr uint32_t kSeeds[] = {2u, 5u, 9u};
    return duztest::RandomSeeds({kSeeds[run % 3]});
}

// Through 3DS the rotation keys are made again on every write from the
// Euler angles a read accumulates them into, and the mesh matrix with them;
// the writer settles the turns so that a read brings them back to the keys
// they were written with. From the eighth file on (the first reads settle
// the scene's own values, turns whose keys step a half turn or spin past
// 512 degrees, which a read holds as other equivalent angles, the keys a
// read adds between keys that turn far, which the next write keeps, and a
// long track of random keys whose angles a read keeps on past the poles of
// the angle about y, where floats hold them less finely: one key more on
// the fifth write, its angles settled from the eighth) every byte
// stays over four more trips; where one moves, the drift of its floats says
// how far. Of seeds 1 to 24 (DUZ_RANDOM_SEEDS=1-24), two settle later:
// seed 4 (default options), a still stretch of keys after a half turn whose
// settled turn, made unit, lies on the edge of its grid cell, so that the
// floats of a read take it to the next cell and each trip moves one key
// further on; and seed 10 (every class), a key between two keys of one turn
// whose tension and continuity trade off, found again from the read's
// slopes each trip until they give them to the bit (about the twelfth file).
TEST_F(RandomFormatsRoundTripTest, ThreeDs) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    constexpr int kTrips = 12;
    constexpr int kSettled = 7;
    int run = 0;
    for (const duztest::RandomSceneOptions& options : ThreeDsOptions()) {
        for (const uint32_t seed : ThreeDsSeeds(run)) {
            SCOPED_TRACE(testing::Message() << "options " << run << " seed " << seed);
            KDuzScene* scene = KDuzScene::Create(manager, "");
            duztest::BuildRandomScene(*manager, *scene, seed, options);
            std::string settled;
            std::string error;
            for (int trip = 0; trip < kTrips; ++trip) {
                const auto path = folder / ("t" + std::to_string(run) + "-" + std::to_string(seed) + "-" +
                                            std::to_string(trip) + ".3ds");
                const bool exported = Export(scene, path, error);
                // Seeds past the default ones may make values no 3DS file
                // holds: the first export refuses them, as it must.
                if (!exported && trip == 0 && error.find("cannot hold") != std::string::npos) break;
                ASSERT_TRUE(exported) << error;
                scene->Destroy(true);
                scene = Import<KDuzReader3DS>(path);
                EXPECT_EQ(duztest::NodeTreeFaults(*scene), "") << "trip " << trip;
                if (trip == kSettled) settled = exporttest::ReadText(path);
                if (trip <= kSettled) continue;
                const std::string bytes = exporttest::ReadText(path);
                if (bytes == settled) continue;
                const exporttest::ThreeDsDrift drift = exporttest::CompareThreeDs(settled, bytes);
                ADD_FAILURE() << "trip " << trip << " wrote other bytes: " << drift.mismatch << " floats apart by "
                              << drift.largestShare << " of their size, turns by " << drift.largestTurn << " radians";
            }
            scene->Destroy(true);
        }
        ++run;
    }
}

// What 3DS must change of the names (length, clashes, characters) it
// changes once: the second and the third read name every node and
// material alike, in the same order.
TEST_F(RandomFormatsRoundTripTest, ThreeDsNames) {
    auto names = [](KDuzScene& scene) {
        std::vector<std::string> out;
        for (int i = 0; i < scene.GetNodeCount(); ++i) out.push_back(scene.GetNode(i)->GetName());
        for (int i = 0; i < scene.GetMaterialCount(); ++i)
            out.push_back(std::string("material ") + scene.GetMaterial(i)->GetName());
        return out;
    };
    int run = 0;
    for (const duztest::RandomSceneOptions& options : ThreeDsOptions()) {
        for (const uint32_t seed : ThreeDsSeeds(run)) {
            SCOPED_TRACE(testing::Message() << "options " << run << " seed " << seed);
            KDuzScene* scenes[4] = {KDuzScene::Create(manager, ""), nullptr, nullptr, nullptr};
            duztest::BuildRandomScene(*manager, *scenes[0], seed, options);
            std::string error;
            for (int generation = 0; generation < 3; ++generation) {
                const auto path = folder / ("n" + std::to_string(run) + "-" + std::to_string(generation) + ".3ds");
                ASSERT_TRUE(Export(scenes[generation], path, error)) << error;
                scenes[generation + 1] = Import<KDuzReader3DS>(path);
            }
            EXPECT_FALSE(names(*scenes[3]).empty());
            EXPECT_EQ(names(*scenes[2]), names(*scenes[3]));
            for (KDuzScene* scene : scenes) scene->Destroy(true);
        }
        ++run;
    }
}

}  // namespace
