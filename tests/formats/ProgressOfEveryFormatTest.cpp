// Every writer and the DUZ readers tell the process-wide progress object how
// far they are, in steps a bar can show, and end at 100% only when the file
// was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace progressreports {

// What a listener heard: the percentages while the task ran and where it
// finished.
struct Heard {
    std::vector<float> percentages;
    bool finished = false;
    float finishedAt = -1.0f;

    static bool Hear(const KProgressReport& report, void* data) {
        auto* self = static_cast<Heard*>(data);
        if (report.finished) {
            self->finished = true;
            self->finishedAt = report.percentage;
        } else {
            self->percentages.push_back(report.percentage);
        }
        return true;
    }
    // Whole percentages seen below 100: what a bar shows move.
    size_t Steps() const {
        std::set<int> whole;
        for (float percentage : percentages)
            if (percentage < 100.0f) whole.insert(static_cast<int>(percentage));
        return whole.size();
    }
};

class ProgressOfEveryFormatTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
        ASSERT_NE(progress, nullptr);
    }
    void TearDown() override {
        progress->SetCallback(nullptr, nullptr);
        ExportFolderTest::TearDown();
    }

    // Nodes of a quad each, enough that every writer has many steps to tell.
    void BuildScene(int nodes, double firstX = 0.0) {
        for (int i = 0; i < nodes; ++i) {
            KDuzMesh* mesh = KDuzMesh::Create(manager, "");
            mesh->InitControlPoints(4);
            for (int k = 0; k < 4; ++k)
                mesh->GetControlPoints()[k] = KgeTVector(k == 0 && i == nodes / 2 ? firstX : k % 2, k / 2, i, 1);
            mesh->BeginPolygon();
            for (int corner : {0, 1, 3, 2}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
            KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);
        }
    }

    bool Export(const fs::path& path, int format, Heard& heard) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        progress->SetCallback(&Heard::Hear, &heard);
        bool exported = exporter->Initialize(path.string().c_str());
        if (exported && format >= 0) exporter->SetFileFormat(format);
        exported = exported && exporter->Export(scene);
        progress->SetCallback(nullptr, nullptr);
        exporter->Destroy();
        return exported;
    }

    KProgress* progress = nullptr;
};

TEST_F(ProgressOfEveryFormatTest, EveryWriterAndTheDuzReadersReportStepsAndEndWhole) {
    BuildScene(1000);
    struct Case {
        const char* file;
        int format;   // the exporter's, -1: by extension
    } const kCases[] = {{"six.duz", 0}, {"six_text.duz", 1}, {"five.duz", 3}, {"five_text.duz", 4},
                        {"a.obj", -1},  {"a.3ds", -1},       {"a.dxf", -1},   {"a.dae", -1}};
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.file);
        Heard written;
        ASSERT_TRUE(Export(folder / row.file, row.format, written));
        EXPECT_TRUE(written.finished);
        EXPECT_EQ(written.finishedAt, 100.0f);
        EXPECT_GE(written.Steps(), 10u) << written.percentages.size();
        EXPECT_TRUE(std::is_sorted(written.percentages.begin(), written.percentages.end()));
        if (row.format < 0) continue;

        Heard read;
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        KDuzScene* target = KDuzScene::Create(manager, "");
        progress->SetCallback(&Heard::Hear, &read);
        const bool imported = importer->Initialize((folder / row.file).string().c_str()) && importer->Import(target);
        progress->SetCallback(nullptr, nullptr);
        ASSERT_TRUE(imported) << importer->GetLastErrorString();
        EXPECT_TRUE(read.finished);
        EXPECT_EQ(read.finishedAt, 100.0f);
        EXPECT_GE(read.Steps(), 10u) << "read " << read.percentages.size();
        EXPECT_TRUE(std::is_sorted(read.percentages.begin(), read.percentages.end()))
            << ::testing::PrintToString(read.percentages);
        importer->Destroy();
        target->Destroy();
    }
}

TEST_F(ProgressOfEveryFormatTest, AFailedExportNeverReportsTheWholeDone) {
    // A point the OBJ, 3DS and DXF files cannot hold, in the middle of the
    // scene; a Collada document holds it, but not the patch after it.
    BuildScene(1000, std::numeric_limits<double>::quiet_NaN());
    KDuzNode* patch = KDuzNode::Create(manager, "patch");
    patch->SetNodeAttribute(KDuzPatch::Create(manager, ""));
    scene->GetRootNode()->AddChild(patch);
    for (const char* file : {"a.obj", "a.3ds", "a.dxf", "a.dae"}) {
        SCOPED_TRACE(file);
        Heard heard;
        EXPECT_FALSE(Export(folder / file, -1, heard));
        for (float percentage : heard.percentages) EXPECT_LT(percentage, 100.0f);
        if (heard.finished) {
            EXPECT_LT(heard.finishedAt, 100.0f);
        }
    }
}

}  // namespace progressreports
