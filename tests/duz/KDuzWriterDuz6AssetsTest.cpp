// Every bundled game model read, written in each form, read back and
// compared with what was read first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KDuzWriterDuz6DumpRules.h"
#include "KDuzWriterDuz6SceneCompare.h"
#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/SceneDump.h"
#include "support/TestData.h"

using namespace duzsdk;
using namespace duztest;

namespace {

std::filesystem::path AssetsFolder() {
    if (const char* assets = std::getenv("DUZ_ASSETS")) return assets;
    return duztest::RepositoryFolder() / "assets";
}

class Duz6AssetRoundTrip : public WriterTestBase, public ::testing::WithParamInterface<int> {};

// Every bundled model once: the two levels share several models byte for
// byte, and a copy reads and writes as its first does.
std::vector<std::filesystem::path> GameModels() {
    std::vector<std::filesystem::path> models;
    std::error_code code;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AssetsFolder(), code))
        if (entry.path().extension() == ".duz") models.push_back(entry.path());
    std::sort(models.begin(), models.end());
    std::set<std::string> seen;
    std::vector<std::filesystem::path> distinct;
    for (const auto& model : models) {
        std::ifstream in(model, std::ios::binary);
        if (seen.insert(std::string(std::istreambuf_iterator<char>(in), {})).second) distinct.push_back(model);
    }
    return distinct;
}

}  // namespace

TEST_P(Duz6AssetRoundTrip, EveryGameModelReadsBackEqual) {
    const std::vector<std::filesystem::path> models = GameModels();
    ASSERT_FALSE(models.empty()) << AssetsFolder();
    for (const auto& model : models) {
        SCOPED_TRACE(model.string());
        KDuzScene* original = Import(model.string());
        ASSERT_NE(original, nullptr) << lastImportError;
        KDuzScene* read = RoundTrip(original, GetParam(), WriteOptions());
        ASSERT_NE(read, nullptr);
        SceneCompare compare(GetParam() == kAscii ? 1e-14 : 0.0);
        const std::vector<std::string> differences = compare.Compare(*original, *read);
        EXPECT_TRUE(differences.empty()) << JoinLines(differences);
        read->Destroy();
        original->Destroy();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Duz6AssetRoundTrip, ::testing::Values(kBinary, kAscii, kEnciphered),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(FormatName(info.param)); });

TEST_P(Duz6AssetRoundTrip, EveryGameModelDumpsTheSameAfterARoundTrip) {
    const std::vector<std::filesystem::path> models = GameModels();
    ASSERT_FALSE(models.empty()) << AssetsFolder();
    for (const auto& model : models) {
        SCOPED_TRACE(model.string());
        KDuzScene* original = Import(model.string());
        ASSERT_NE(original, nullptr);
        KDuzScene* read = RoundTrip(original, GetParam(), WriteOptions());
        ASSERT_NE(read, nullptr);
        // Compared with the scene as the write left it: writing brings node
        // properties up to date from pivots and limits and makes videos for
        // textures (both specified).
        ForgetInlineAttributeNames(*original);
        EXPECT_EQ(DiffDumps(NormalizedDump(DumpScene(*original)), NormalizedDump(DumpScene(*read))), "");
        read->Destroy();
        original->Destroy();
    }
}
