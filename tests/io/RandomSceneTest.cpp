// The seeded random scene: the same seed builds the same scene, and the seeds
// together reach every kind of object the builder claims to make.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>
#include <string>

#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzScene.h"
#include "support/RandomScene.h"
#include "support/SceneDump.h"

using namespace duzsdk;

namespace {

// Each call gets its own manager and scene, so nothing from an earlier build can reach the dump;
// the dump string is taken before the manager is destroyed and outlives it.
std::string BuildAndDump(uint32_t seed, const duztest::RandomSceneOptions& options = {}) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    duztest::BuildRandomScene(*manager, *scene, seed, options);
    std::string dump = duztest::DumpScene(*scene);
    manager->Destroy();
    return dump;
}

// Caps the builder at 12 nodes, which keeps the many builds in these tests small.
duztest::RandomSceneOptions SmallScenes() {
    duztest::RandomSceneOptions options;
    options.maxNodes = 12;
    return options;
}

// Seeds 1 .. 12 (DUZ_RANDOM_SEEDS chooses others) shared out among six
// tests: enough to see a builder that depends on anything but its seed (the
// kinds the seeds reach are checked below).
constexpr uint32_t kSeedShards = 6;
// The parameter is a shard index from 0 to kSeedShards - 1, not a seed.
class RandomSceneSeeds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomSceneSeeds, SameSeedBuildsTheSameScene) {
    const std::vector<uint32_t> seeds = duztest::RandomSeeds({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::string previous;
    // Shard k takes every sixth seed starting at index k; with the default list, shard 0 checks
    // seeds 1 and 7, and shard 5 checks seeds 6 and 12.
    for (std::size_t at = GetParam(); at < seeds.size(); at += kSeedShards) {
        const uint32_t seed = seeds[at];
        const std::string first = BuildAndDump(seed, SmallScenes());
        const std::string second = BuildAndDump(seed, SmallScenes());
        // DiffDumps returns an empty string when the dumps agree; ASSERT ends this shard at the
        // first seed that builds two different scenes.
        ASSERT_EQ(duztest::DiffDumps(first, second), "") << "seed " << seed;
        // Only seeds within one shard are compared, each against the one before it; for the first
        // seed, previous is still empty.
        EXPECT_NE(first, previous) << "seed " << seed << " built the scene of an earlier seed";
        previous = first;
    }
}

// Range is half-open, so this gives the six parameters 0 through 5.
INSTANTIATE_TEST_SUITE_P(Shards, RandomSceneSeeds, ::testing::Range(0u, kSeedShards));

// A word counts as reached once any listed seed's dump contains it; the test fails only if some
// word is left over at the end.
TEST(RandomScene, SeedsReachEveryKind) {
    // What the seeds build, by the dump's own words.
    const std::vector<std::string> words = {
        "class KDuzNull", "class KDuzMarker", "class KDuzSkeleton", "class KDuzCamera ", "class KDuzLight",
        "class KDuzOpticalReference", "class KDuzMesh", "class KDuzSurfacePhong", "class KDuzSurfaceLambert",
        "class KDuzTexture", "class KDuzVideo", "class KDuzPose", "switcherCamera", "direct normals",
        "direct materials", "direct groups", "direct uvs", "direct colors", "direct smoothing",
        "direct visibility", "direct textures", "userAttribute", "polygon 0", "edgeArray [0",
        "\\xf0\\x9f\\x99\\x82", "value=-1.7976931348623157e+308", "value=-2147483648", "value=\"\"", "key 0 ",
        "interp=0x2", "interp=0x4", "tangent=0x200", "pre=4/", "limits T active=1", "pivot 1 rotOffset",
        "takeInfo 1", "len=0 ", "enum=[\""};
    // Found words are erased, so the set ends up holding exactly the words no seed reached.
    std::set<std::string> missing(words.begin(), words.end());
    // A user property of every registered data type.
    for (const PropertyDataTypeNameRow& row : kPropertyDataTypeNames)
        missing.insert(std::string("user type=\"") + row.name + "\"");
    // Seeds that between them reach every word, found once by walking seeds
    // 1 .. 150 (only 132 makes an empty array); DUZ_RANDOM_SEEDS=150 walks
    // them again, to find new ones when the builder changes.
    for (const uint32_t seed : duztest::RandomSeeds({12, 17, 40, 43, 64, 132, 149})) {
        // Once every word is found, the remaining seeds are not built at all.
        if (missing.empty()) break;
        const std::string dump = BuildAndDump(seed, SmallScenes());
        // This erases found words while walking the set, advancing with the iterator that erase
        // returns.
        for (auto it = missing.begin(); it != missing.end();)
            it = dump.find(*it) != std::string::npos ? missing.erase(it) : std::next(it);
        // The data types of the user properties ("user..." names).
        for (std::size_t at = dump.find("property \"user"); at != std::string::npos;
             at = dump.find("property \"user", at + 1)) {
            // The offset 7 is the length of ` type="`, so type + 7 is the first character of the
            // type name.
            const std::size_t type = dump.find(" type=\"", at);
            const std::size_t end = dump.find('"', type + 7);
            // For a line like `property "userA" ... type="float"`, this erases `user
            // type="float"`; erasing a type that was already removed does nothing.
            missing.erase("user type=\"" + dump.substr(type + 7, end - type - 7) + "\"");
        }
    }
    std::string list;
    for (const std::string& word : missing) list += "\n  " + word;
    EXPECT_TRUE(missing.empty()) << "no seed built:" << list << "\n(DUZ_RANDOM_SEEDS=150 walks further)";
}

// EveryClass options reach classes that the default builder leaves out; the same 12-node cap
// applies.
TEST(RandomScene, EveryClassSeedsReachEveryClass) {
    const std::vector<std::string> words = {
        "class KDuzNurb ", "class KDuzPatch ", "class KDuzNurbsSurface ", "class KDuzNurbsCurve ",
        "class KDuzTrimNurbsSurface ", "class KDuzBoundary ", "multiplicity [", "regions=[0 ", "class KDuzSkin ",
        "class KDuzCluster ", "clusterAssociate ", "clusterParent ", "shape 1 ", "mapRow ",
        "class KDuzVertexCacheDeformer ", "class KDuzCache ", "class KDuzCharacter ", "rotationSpace ",
        "template=\"Template", "class KDuzControlSetPlug ", "class KDuzCharacterPose ", "poseNode ",
        "class KDuzConstraintPosition ", "class KDuzConstraintRotation ", "class KDuzConstraintScale ",
        "class KDuzConstraintParent ", "class KDuzConstraintSingleChainIK ", "class KDuzConstraintAim ",
        "takeInfo 2 ", "tangent=0x1100", " flags=0x102 ", "velocity key"};
    std::set<std::string> missing(words.begin(), words.end());
    // This becomes true once some mesh block lists two node destinations.
    bool shared = false;
    // The loop goes on past the point where all words are found until a shared mesh is also seen,
    // but it stops at seed 60 either way.
    for (uint32_t seed = 1; seed <= 60 && (!missing.empty() || !shared); ++seed) {
        duztest::RandomSceneOptions options = duztest::RandomSceneOptions::EveryClass();
        options.maxNodes = 12;
        const std::string dump = BuildAndDump(seed, options);
        for (auto it = missing.begin(); it != missing.end();)
            it = dump.find(*it) != std::string::npos ? missing.erase(it) : std::next(it);
        // A key with a velocity flag (the top bits of its flags).
        for (std::size_t at = dump.find(" flags=0x", dump.find("  key ")); at != std::string::npos;
             at = dump.find(" flags=0x", at + 1)) {
            // The offset 9 is the length of " flags=0x", and end marks the space after the hex
            // digits.
            const std::size_t end = dump.find(' ', at + 9);
            // Eight hex digits with a nonzero first digit mean a top bit is set, as in 0x10000002.
            // The rfind check keeps only flags whose nearest preceding "  key " lies on the same
            // line, so it skips flags that do not belong to a key.
            if (end - at - 9 == 8 && dump.compare(at + 9, 1, "0") != 0 && dump.rfind("  key ", at) > dump.rfind('\n', at))
                missing.erase("velocity key");
        }
        // A mesh shown by two nodes lists both as destinations.
        for (std::size_t at = dump.find("\nobject KDuzMesh"); at != std::string::npos && !shared;
             at = dump.find("\nobject KDuzMesh", at + 1)) {
            // The block ends at the next object line; for the last object, end is npos and substr
            // takes the rest of the dump.
            const std::size_t end = dump.find("\nobject ", at + 1);
            const std::string body = dump.substr(at, end - at);
            const std::size_t first = body.find("  dst KDuzNode ");
            // Shared means at least two destination lines in the block, found by searching again
            // past the first match.
            shared = first != std::string::npos && body.find("  dst KDuzNode ", first + 1) != std::string::npos;
        }
    }
    std::string list;
    for (const std::string& word : missing) list += "\n  " + word;
    EXPECT_TRUE(missing.empty()) << "no seed built:" << list;
    EXPECT_TRUE(shared) << "no seed shared a mesh";
}

// Each option turned off here must leave its traces out of every seed's scene.
TEST(RandomScene, OptionsLeaveOutWhatTheyTurnOff) {
    duztest::RandomSceneOptions options;
    options.meshes = false;
    options.materials = false;
    options.takes = false;
    options.userProperties = false;
    options.nonAsciiNames = false;
    for (const uint32_t seed : duztest::RandomSeeds({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) {
        const std::string dump = BuildAndDump(seed, options);
        EXPECT_EQ(dump.find("class KDuzMesh"), std::string::npos);
        EXPECT_EQ(dump.find("class KDuzSurface"), std::string::npos);
        EXPECT_EQ(dump.find("take 1 "), std::string::npos);
        EXPECT_EQ(dump.find("property \"user"), std::string::npos);
        // The dump escapes non-ASCII name bytes as backslash-x sequences, so any backslash-x in
        // the dump means such a name got through.
        EXPECT_EQ(dump.find("\\x"), std::string::npos);
    }
}

}  // namespace
