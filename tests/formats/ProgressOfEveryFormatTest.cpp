// Every writer and reader tells the process-wide progress object how far it
// is, in steps a bar can show, ends at 100% only when the file was made (or
// read whole), and stops when the listener asks it to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"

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

    // Reads the file: the DUZ forms through the importer, the others
    // through the registry's reader, as the README shows.
    bool Read(const fs::path& path, bool duz, std::string* error = nullptr) {
        KDuzScene* target = KDuzScene::Create(manager, "");
        bool read = false;
        if (duz) {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            read = importer->Initialize(path.string().c_str()) && importer->Import(target);
            if (error != nullptr) *error = importer->GetLastErrorString();
            importer->Destroy();
        } else {
            const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
            for (int i = 0; i < registry->GetReaderCount(); ++i) {
                const auto* entry = registry->GetReaderEntry(i);
                if (entry == nullptr || entry->extension == nullptr ||
                    path.extension().string().substr(1) != entry->extension)
                    continue;
                std::unique_ptr<KDuzReader> reader(registry->CreateReader(manager, nullptr, i));
                if (reader == nullptr || !reader->FileOpen(path.string().c_str())) break;
                KDuzStreamOptions* options = reader->GetReadOptions(false);
                read = reader->Read(target, options);
                if (error != nullptr) *error = reader->GetLastErrorString();
                if (options != nullptr) options->Destroy();
                reader->FileClose();
                break;
            }
        }
        target->Destroy();
        return read;
    }

    KProgress* progress = nullptr;
};

struct Case {
    const char* file;
    int format;   // the exporter's, -1: by extension
};
const Case kCases[] = {{"six.duz", 0}, {"six_text.duz", 1}, {"five.duz", 3}, {"five_text.duz", 4},
                       {"a.obj", -1},  {"a.3ds", -1},       {"a.dxf", -1},   {"a.dae", -1}};

TEST_F(ProgressOfEveryFormatTest, EveryWriterAndReaderReportsStepsAndEndsWhole) {
    BuildScene(1000);
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.file);
        Heard written;
        ASSERT_TRUE(Export(folder / row.file, row.format, written));
        EXPECT_TRUE(written.finished);
        EXPECT_EQ(written.finishedAt, 100.0f);
        EXPECT_GE(written.Steps(), 10u) << written.percentages.size();
        EXPECT_TRUE(std::is_sorted(written.percentages.begin(), written.percentages.end()));

        Heard read;
        progress->SetCallback(&Heard::Hear, &read);
        std::string error;
        const bool imported = Read(folder / row.file, row.format >= 0, &error);
        progress->SetCallback(nullptr, nullptr);
        ASSERT_TRUE(imported) << error;
        EXPECT_TRUE(read.finished);
        EXPECT_EQ(read.finishedAt, 100.0f);
        EXPECT_GE(read.Steps(), 10u) << "read " << read.percentages.size();
        EXPECT_TRUE(std::is_sorted(read.percentages.begin(), read.percentages.end()))
            << ::testing::PrintToString(read.percentages);
    }
}

// A version 6 file of a few objects still moves the bar object by object.
TEST_F(ProgressOfEveryFormatTest, ASmallVersion6FileIsReadInSteps) {
    BuildScene(12);
    Heard written;
    ASSERT_TRUE(Export(folder / "small.duz", 0, written));
    Heard read;
    progress->SetCallback(&Heard::Hear, &read);
    EXPECT_TRUE(Read(folder / "small.duz", true));
    progress->SetCallback(nullptr, nullptr);
    EXPECT_GE(read.Steps(), 5u) << ::testing::PrintToString(read.percentages);
}

// A listener that asks to stop, once the work is under way: every writer
// and reader stops, fails as stopped and leaves no file behind.
struct Stopper {
    int reports = 0;
    bool finished = false;
    float finishedAt = -1.0f;
    static bool Hear(const KProgressReport& report, void* data) {
        auto* self = static_cast<Stopper*>(data);
        if (report.finished) {
            self->finished = true;
            self->finishedAt = report.percentage;
        }
        return ++self->reports < 3;
    }
};

TEST_F(ProgressOfEveryFormatTest, AListenerStopsEveryWriterAndReader) {
    BuildScene(1000);
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.file);
        const fs::path stopped = folder / (std::string("stopped_") + row.file);
        Stopper writeStop;
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        progress->SetCallback(&Stopper::Hear, &writeStop);
        ASSERT_TRUE(exporter->Initialize(stopped.string().c_str()));
        if (row.format >= 0) exporter->SetFileFormat(row.format);
        EXPECT_FALSE(exporter->Export(scene));
        progress->SetCallback(nullptr, nullptr);
        EXPECT_NE(std::string(exporter->GetLastErrorString()).find("Operation canceled"), std::string::npos)
            << exporter->GetLastErrorString();
        exporter->Destroy();
        EXPECT_FALSE(fs::exists(stopped));
        EXPECT_TRUE(writeStop.finished);
        EXPECT_LT(writeStop.finishedAt, 100.0f);

        const fs::path whole = folder / row.file;
        Heard written;
        ASSERT_TRUE(Export(whole, row.format, written));
        Stopper readStop;
        progress->SetCallback(&Stopper::Hear, &readStop);
        std::string error;
        EXPECT_FALSE(Read(whole, row.format >= 0, &error));
        progress->SetCallback(nullptr, nullptr);
        EXPECT_NE(error.find("Operation canceled"), std::string::npos) << error;
        EXPECT_TRUE(readStop.finished);
        EXPECT_LT(readStop.finishedAt, 100.0f);
    }
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
    for (const std::string& name : left) EXPECT_EQ(name.find("stopped_"), std::string::npos) << name;
}

TEST_F(ProgressOfEveryFormatTest, AFailedExportNeverReportsTheWholeDone) {
    // A point no format can hold, in the middle of the scene.
    BuildScene(1000, std::numeric_limits<double>::quiet_NaN());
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
