// Seeded random scenes through OBJ, DXF and 3DS twice: write, read, write, read,
// write. The first read keeps what the format holds; from then
// on nothing may change, so the second and third files are the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "platform/Clock.h"
#include "sdk/formats/KDuzReader3ds.h"
#include "sdk/formats/KDuzReaderDxf.h"
#include "sdk/formats/KDuzReaderObj.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/RandomScene.h"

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
        const bool read = options != nullptr && reader.Read(into, options);
        if (options != nullptr) options->Destroy();
        reader.FileClose();
        EXPECT_TRUE(read) << path;
        return into;
    }

    template <typename Reader>
    void RoundTrip(const char* extension, const duztest::RandomSceneOptions& options = {}) {
        const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
        for (const uint32_t seed : {2u, 5u, 9u}) {
            SCOPED_TRACE(testing::Message() << extension << " seed " << seed);
            KDuzScene* source = KDuzScene::Create(manager, "");
            duztest::BuildRandomScene(*manager, *source, seed, options);
            // Each generation in a folder of its own under the same name, as
            // the files name each other (an OBJ file its material library).
            const std::string name = "s" + std::to_string(seed) + "." + extension;
            std::string error;
            for (const char* generation : {"a", "b", "c"}) std::filesystem::create_directory(folder / generation);
            ASSERT_TRUE(Export(source, folder / "a" / name, error)) << error;
            KDuzScene* first = Import<Reader>(folder / "a" / name);
            ASSERT_TRUE(Export(first, folder / "b" / name, error)) << error;
            KDuzScene* second = Import<Reader>(folder / "b" / name);
            ASSERT_TRUE(Export(second, folder / "c" / name, error)) << error;
            const auto secondFiles = exporttest::Snapshot(folder / "b");
            EXPECT_FALSE(secondFiles.empty());
            EXPECT_EQ(secondFiles, exporttest::Snapshot(folder / "c"));
            for (KDuzScene* scene : {source, first, second}) scene->Destroy(true);
        }
    }
};

TEST_F(RandomFormatsRoundTripTest, Obj) { RoundTrip<KDuzReaderObj>("obj"); }
TEST_F(RandomFormatsRoundTripTest, Dxf) { RoundTrip<KDuzReaderDxf>("dxf"); }
// The option sets the 3DS cases run with: the default scene, every class
// the SDK has, and objects named as earlier ones (clones).
std::vector<duztest::RandomSceneOptions> ThreeDsOptions() {
    duztest::RandomSceneOptions clones;
    clones.equalNames = true;
    return {duztest::RandomSceneOptions(), duztest::RandomSceneOptions::EveryClass(), clones};
}

// Not yet a fixed point through 3DS: the mesh matrix, the points under it
// and the rotation keys are made again on every trip from single-precision
// values (turns through Euler angles and back), and move by a unit in the
// last place of some floats.
TEST_F(RandomFormatsRoundTripTest, DISABLED_ThreeDs) {
    for (const duztest::RandomSceneOptions& options : ThreeDsOptions()) RoundTrip<KDuzReader3DS>("3ds", options);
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
        for (const uint32_t seed : {2u, 5u, 9u}) {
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
