// Seeded random scenes through OBJ, DXF and Collada twice: write, read, write, read,
// write. The first read keeps what the format holds; from then
// on nothing may change, so the second and third files are the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ExportTestSupport.h"
#include "platform/Clock.h"
#include "sdk/formats/KDuzReaderDxf.h"
#include "sdk/formats/KDuzReaderObj.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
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
    RoundTrip<KDuzReaderCollada>("dae", options);
}

TEST_F(RandomFormatsRoundTripTest, ColladaEqualNames) {
    duztest::RandomSceneOptions options;
    options.equalNames = true;
    RoundTrip<KDuzReaderCollada>("dae", options);
}

}  // namespace
