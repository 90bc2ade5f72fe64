// A model's "MultiLayer" and "MultiTake" fields are the node's values as
// read, whether its geometry is in the model's record or in a record of its
// own that a connection links, and in both layouts that hold such records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"
#include "tests/support/DuzAsciiToBinary.h"

using namespace duzsdk;

namespace {

// "Inline" holds its mesh and both fields; "Separate" holds the same fields
// and links its mesh; "Bare" holds no fields (multi-layer on, multi-take 0)
// and links its mesh.
constexpr char kThreeModels[] = R"(Definitions: {
    ObjectType: "Model" {
    }
    ObjectType: "Geometry" {
    }
}
Objects: {
    Model: "Model::Inline", "Mesh" {
        Version: 232
        MultiLayer: 0
        MultiTake: 2
        Vertices: 0,0,0, 1,0,0, 1,1,0
        PolygonVertexIndex: 0,1,-3
    }
    Model: "Model::Separate", "Mesh" {
        Version: 232
        MultiLayer: 0
        MultiTake: 2
    }
    Model: "Model::Bare", "Mesh" {
        Version: 232
    }
    Geometry: "Geometry::G", "Mesh" {
        Vertices: 0,0,0, 1,0,0, 1,1,0
        PolygonVertexIndex: 0,1,-3
    }
    Geometry: "Geometry::H", "Mesh" {
        Vertices: 0,0,0, 1,0,0, 1,1,0
        PolygonVertexIndex: 0,1,-3
    }
}
Connections: {
    Connect: "OO", "Model::Inline", "Model::Scene"
    Connect: "OO", "Model::Separate", "Model::Scene"
    Connect: "OO", "Model::Bare", "Model::Scene"
    Connect: "OO", "Geometry::G", "Model::Separate"
    Connect: "OO", "Geometry::H", "Model::Bare"
})";

// Fixture that gives each test its own SDK manager and a scratch folder for the files it writes;
// TearDown releases both.
class ModelFlags : public ::testing::Test {
protected:
    // The ASSERT ends SetUp before any folder is made when no manager comes back.
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        folder = duztest::ProcessScratchFolder() / "duzmodelflags";
        std::filesystem::create_directories(folder);
    }
    // The folder is removed first, then the manager that the test's scenes, options and readers
    // were created with is destroyed.
    void TearDown() override {
        std::filesystem::remove_all(folder);
        manager->Destroy();
    }
    // Writes kThreeModels under a header line naming the given version into a file of the given
    // name in the folder, and returns its path; binary mode keeps the text's newlines as written.
    std::string WriteText(const char* version, const char* name) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << "; DUZ " << version << " project file\n" << kThreeModels << "\n";
        return path;
    }

    // Null until SetUp has created it.
    KDuzSdkManager* manager = nullptr;
    std::filesystem::path folder;
};

// Reads the same three models from a version 6 text file, a version 5.8 text file and a binary
// file converted from that text, and checks each model's mesh and flags.
TEST_F(ModelFlags, LinkedGeometryKeepsTheModelsFlags) {
    const std::string six = WriteText("6.1.0", "six.duz");
    const std::string five = WriteText("5.8.0", "five.duz");
    const std::string fiveBinary = (folder / "five-binary.duz").string();
    // Converting the 5.8 text, rather than writing a binary by hand, keeps the same records in all
    // three forms.
    ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(five, fiveBinary, 5800));
    struct Form {
        const char* name;
        std::string path;
        bool version6;
    };
    // version6 picks the reader: KDuzReaderDuz6 for the version 6 file, KDuzReaderDuz for both 5.8
    // files.
    for (const Form& form : {Form{"version 6", six, true}, Form{"version 5.8", five, false},
                             Form{"version 5.8 binary", fiveBinary, false}}) {
        SCOPED_TRACE(form.name);
        KDuzStreamOptionsDuzReader* options = KDuzStreamOptionsDuzReader::Create(manager, "");
        options->Reset();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzReaderDuz6 reader6(manager, nullptr);
        KDuzReaderDuz reader5(manager, nullptr);
        // The cast gives both branches of the conditional the common type KDuzReader&, so either
        // reader is driven through the base interface.
        KDuzReader& reader = form.version6 ? static_cast<KDuzReader&>(reader6) : reader5;
        ASSERT_TRUE(reader.FileOpen(form.path.c_str()));
        // On a failed read, the reader's last error string is printed.
        ASSERT_TRUE(reader.Read(scene, options)) << reader.GetLastErrorString();
        struct Expected {
            const char* node;
            bool multiLayer;
            int multiTake;
        };
        // Inline and Separate expect the same values, so a linked geometry record must not change
        // the model's fields; Bare, whose record holds neither field, expects multi-layer on and
        // multi-take 0.
        for (const Expected& e : {Expected{"Inline", false, 2}, Expected{"Separate", false, 2},
                                  Expected{"Bare", true, 0}}) {
            KDuzNode* node = scene->GetRootNode()->FindChild(e.node);
            ASSERT_NE(node, nullptr) << e.node;
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetMesh());
            ASSERT_NE(mesh, nullptr) << e.node;
            // There are three points whether the vertices sat in the model's own record or in
            // Geometry G or H linked to it.
            EXPECT_EQ(mesh->GetControlPointsCount(), 3) << e.node;
            EXPECT_EQ(node->GetMultiLayer(), e.multiLayer) << e.node;
            EXPECT_EQ(node->GetMultiTake(), e.multiTake) << e.node;
        }
        options->Destroy();
    }
}

}  // namespace
