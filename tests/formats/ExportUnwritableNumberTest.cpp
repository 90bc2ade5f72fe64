// A number a format cannot hold (not finite in OBJ, DXF and 3DS files; past
// the 32-bit floats of a 3DS file) fails the export with a message naming
// what holds it, and leaves the target as it was: absent, or an older file
// unchanged. A number the format holds (a large double in a text format; INF,
// -INF and NaN, doubles of a Collada document) is written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "ExportTestSupport.h"
#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;
using exporttest::ReadText;
using exporttest::Snapshot;
namespace fs = std::filesystem;

namespace unwritablenumber {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A block of one face placed once, scaled by 1e308: its corners, one unit
// and more from the base point, lie past the largest double once placed.
const char kScaledReference[] =
    "0\nSECTION\n2\nBLOCKS\n"
    "0\nBLOCK\n8\n0\n2\nLeaf\n70\n0\n10\n0\n20\n0\n30\n0\n"
    "0\n3DFACE\n8\n0\n10\n1\n20\n1\n30\n0\n11\n2\n21\n1\n31\n0\n12\n2\n22\n2\n32\n0\n13\n1\n23\n2\n33\n0\n"
    "0\nENDBLK\n0\nENDSEC\n"
    "0\nSECTION\n2\nENTITIES\n"
    "0\nINSERT\n8\nRef\n2\nLeaf\n10\n0\n20\n0\n30\n0\n41\n1e308\n42\n1e308\n43\n1e308\n"
    "0\nENDSEC\n0\nEOF\n";

// Formats in the order of the expectations below.
const char* const kExtensions[] = {"obj", "dxf", "3ds", "dae"};
constexpr int kFormatCount = 4;

class ExportUnwritableNumberTest : public exporttest::ExportFolderTest {
public:
    // A triangle node below the root; `point` is its first corner.
    KDuzNode* AddTriangle(const char* name, const KgeTVector& point) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        mesh->GetControlPoints()[0] = point;
        mesh->GetControlPoints()[1] = KgeTVector(1, 0, 0, 1);
        mesh->GetControlPoints()[2] = KgeTVector(0, 1, 0, 1);
        mesh->BeginPolygon();
        for (int corner : {0, 1, 2}) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        KDuzNode* node = KDuzNode::Create(manager, name);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        return node;
    }

    bool Export(const fs::path& target) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(target.string().c_str());
        const bool ok = exporter->Export(scene);
        errorText = exporter->GetLastErrorString();
        error = exporter->GetLastErrorID();
        exporter->Destroy();
        return ok;
    }

    std::string errorText;
    int error = -1;
};

struct Case {
    const char* name;
    // Builds the scene; the name the failure must give.
    std::function<std::string(ExportUnwritableNumberTest&, KDuzSdkManager*, KDuzScene*, const fs::path&)> build;
    bool fails[kFormatCount];   // obj, dxf, 3ds, dae
};

TEST_F(ExportUnwritableNumberTest, EachWriterFailsWholeOrWritesWhatItHolds) {
    const Case cases[] = {
        {"reference scaled by 1e308",
         [](ExportUnwritableNumberTest&, KDuzSdkManager* m, KDuzScene* s, const fs::path& dir) {
             const fs::path input = dir / "scaled.dxf";
             std::ofstream(input) << kScaledReference;
             EXPECT_TRUE(exporttest::ReadWithRegistry(m, input, s));
             fs::remove(input);
             return std::string("Leaf");
         },
         // The document keeps the reference's scale as it is: 1e308 is a double.
         {true, true, true, false}},
        {"NaN control point",
         [](ExportUnwritableNumberTest& t, KDuzSdkManager*, KDuzScene*, const fs::path&) {
             t.AddTriangle("Broken", KgeTVector(kNaN, 0, 0, 1));
             return std::string("Broken");
         },
         {true, true, true, false}},
        {"infinite translation",
         [](ExportUnwritableNumberTest& t, KDuzSdkManager*, KDuzScene*, const fs::path&) {
             t.AddTriangle("Gone", KgeTVector(0, 0, 0, 1))->SetLclTranslation(duzVectorTemplate3<double>(-kInfinity, 0, 0));
             return std::string("Gone");
         },
         {true, true, true, false}},
        {"point past the float range",
         [](ExportUnwritableNumberTest& t, KDuzSdkManager*, KDuzScene*, const fs::path&) {
             t.AddTriangle("Far", KgeTVector(1e300, 0, 0, 1));
             return std::string("Far");
         },
         {false, false, true, false}},
        {"NaN diffuse colour",
         [](ExportUnwritableNumberTest& t, KDuzSdkManager* m, KDuzScene*, const fs::path&) {
             KDuzNode* node = t.AddTriangle("Painted", KgeTVector(0, 0, 0, 1));
             auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
             KDuzSurfacePhong* paint = KDuzSurfacePhong::Create(m, "Paint");
             paint->SetBuiltInDouble3(eMaterialDiffuseColor, duzVectorTemplate3<double>(0.5, kNaN, 0.5));
             mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
             mesh->AddMaterial(paint);
             return std::string("Paint");
         },
         // A DXF face has a colour number and a 3DS material colour bytes,
         // made of the colour as they can (a channel past 0..1 is clamped).
         {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->Clear();
        const std::string culprit = c.build(*this, manager, scene, folder);
        for (int f = 0; f < kFormatCount; ++f) {
            const std::string extension = kExtensions[f];
            SCOPED_TRACE(extension);
            const fs::path fresh = folder / ("fresh." + extension);
            const fs::path kept = folder / ("kept." + extension);
            std::ofstream(kept) << "an older file";
            const auto before = Snapshot(folder);
            const bool freshWritten = Export(fresh);
            const std::string freshError = errorText;
            const bool keptWritten = Export(kept);
            if (!c.fails[f]) {
                EXPECT_TRUE(freshWritten) << freshError;
                EXPECT_TRUE(keptWritten) << errorText;
                fs::remove_all(folder);
                fs::create_directories(folder);
                continue;
            }
            EXPECT_FALSE(freshWritten);
            EXPECT_FALSE(keptWritten);
            // The folder as it was: no target, no side file, the older file whole.
            EXPECT_EQ(Snapshot(folder), before);
            EXPECT_EQ(error, KDuzIO::eFileNotCreated);
            for (const std::string& text : {freshError, errorText}) {
                EXPECT_NE(text.find("\"" + culprit + "\""), std::string::npos) << text;
                EXPECT_NE(text.find("finite"), std::string::npos) << text;
            }
            fs::remove(kept);
        }
    }
}

// A 3DS file's chunk lengths are 32-bit: a file past 4 GiB fails saying
// so, not as a full disk. A small limit set for the test reaches the same
// check.
TEST_F(ExportUnwritableNumberTest, A3dsFilePastItsLimitFailsSayingSo) {
    struct Limit {
        explicit Limit(uint64_t bytes) { FtkSetFileLimit(bytes); }
        ~Limit() { FtkSetFileLimit(kFtkFileLimit); }
    };
    for (int i = 0; i < 20; ++i) AddTriangle(("Part" + std::to_string(i)).c_str(), KgeTVector(i, 0, 0, 1));
    const fs::path kept = folder / "kept.3ds";
    std::ofstream(kept) << "an older file";
    const auto before = Snapshot(folder);
    {
        const Limit limit(1000);
        for (const fs::path& target : {folder / "fresh.3ds", kept}) {
            SCOPED_TRACE(target.filename().string());
            EXPECT_FALSE(Export(target));
            EXPECT_EQ(error, KDuzIO::eFileNotCreated);
            EXPECT_NE(errorText.find("most bytes it may have, 1000"), std::string::npos) << errorText;
            EXPECT_EQ(errorText.find("disk"), std::string::npos) << errorText;
            EXPECT_EQ(Snapshot(folder), before);
        }
    }
    EXPECT_TRUE(Export(kept)) << errorText;
    EXPECT_GT(fs::file_size(kept), 1000u);
}

}  // namespace unwritablenumber
