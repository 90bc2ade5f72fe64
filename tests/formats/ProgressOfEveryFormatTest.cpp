// Every writer and reader tells the process-wide progress object how far it
// is, in steps a bar can show, through the whole of its work (a file of a
// few kilobytes may make ten thousand nodes once read); ends at 100% only
// when the file was made (or read whole); and, stopped by the listener,
// stops there: the listener hears nothing more but the end, at the place of
// the stop, and the work fails as stopped, leaving nothing of itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace progressreports {

struct Report {
    float percentage;
    bool finished;
};

// What a listener heard; it asks to stop at report number `stopAt`.
struct Listener {
    std::vector<Report> reports;
    int stopAt = -1;

    static bool Hear(const KProgressReport& report, void* data) {
        auto* self = static_cast<Listener*>(data);
        self->reports.push_back({report.percentage, report.finished});
        return static_cast<int>(self->reports.size()) - 1 != self->stopAt;
    }
    // Whole percentages seen below 100: what a bar shows move.
    size_t Steps() const {
        std::set<int> whole;
        for (const Report& report : reports)
            if (report.percentage < 100.0f) whole.insert(static_cast<int>(report.percentage));
        return whole.size();
    }
    // The work was heard through in steps that never go back, and ended,
    // once, last, at 100%.
    void ExpectWhole() const {
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(reports.back().finished);
        EXPECT_EQ(reports.back().percentage, 100.0f);
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_FALSE(reports[i].finished) << i;
            EXPECT_LE(reports[i].percentage, reports[i + 1].percentage) << i;
        }
    }
    // Stopped at report `stopAt`: only the end came after it, at the same
    // place, short of 100%.
    void ExpectStoppedThere() const {
        ASSERT_GE(stopAt, 0);
        ASSERT_EQ(static_cast<int>(reports.size()), stopAt + 2) << "reports after the stop";
        EXPECT_TRUE(reports.back().finished);
        EXPECT_EQ(reports.back().percentage, reports[static_cast<size_t>(stopAt)].percentage);
        EXPECT_LT(reports.back().percentage, 100.0f);
    }
    // The reports to stop at: the first, one in the middle and the last
    // before the end.
    std::vector<int> StopPoints() const {
        const int last = static_cast<int>(reports.size()) - 2;
        return {0, last / 2, last};
    }
};

struct Format {
    const char* file;
    int format;   // the exporter's, -1: by extension
    bool duz;     // read through the importer
};
const Format kFormats[] = {
    {"six.duz", 0, true}, {"six_text.duz", 1, true}, {"five.duz", 3, true}, {"five_text.duz", 4, true},
    {"a.obj", -1, false}, {"a.3ds", -1, false}, {"a.dxf", -1, false}, {"a.dae", -1, false}};

// The names of the files in a folder, for a message.
std::string Names(const fs::path& folder) {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder)) names += " " + entry.path().filename().string();
    return names;
}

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

    // Nodes of a quad each (one quad they share), enough that every writer
    // has many steps to tell.
    void BuildScene(int nodes, bool shared, double oddX = 0.0) {
        KDuzMesh* mesh = nullptr;
        for (int i = 0; i < nodes; ++i) {
            if (mesh == nullptr || !shared) {
                mesh = KDuzMesh::Create(manager, "");
                mesh->InitControlPoints(4);
                for (int k = 0; k < 4; ++k)
                    mesh->GetControlPoints()[k] = KgeTVector(k == 0 && i == nodes / 2 ? oddX : k % 2, k / 2, i, 1);
                mesh->BeginPolygon();
                for (int corner : {0, 1, 3, 2}) mesh->AddPolygon(corner);
                mesh->EndPolygon();
            }
            KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(duzVectorTemplate3<double>(i, 0, 0));
        }
    }

    bool Export(const fs::path& path, int format, Listener& listener, std::string* error = nullptr,
                int* errorId = nullptr) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        progress->SetCallback(&Listener::Hear, &listener);
        bool exported = exporter->Initialize(path.string().c_str());
        if (exported && format >= 0) exporter->SetFileFormat(format);
        exported = exported && exporter->Export(scene);
        progress->SetCallback(nullptr, nullptr);
        if (error != nullptr) *error = exporter->GetLastErrorString();
        if (errorId != nullptr) *errorId = exporter->GetLastErrorID();
        exporter->Destroy();
        return exported;
    }

    // Reads the file into `target`: the DUZ forms through the importer, the
    // others through the registry's reader, as the SDK's guide shows.
    bool Read(const fs::path& path, bool duz, KDuzScene* target, Listener& listener, std::string* error = nullptr,
              int* errorId = nullptr) {
        progress->SetCallback(&Listener::Hear, &listener);
        bool read = false;
        if (duz) {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            read = importer->Initialize(path.string().c_str()) && importer->Import(target);
            if (error != nullptr) *error = importer->GetLastErrorString();
            if (errorId != nullptr) *errorId = importer->GetLastErrorID();
            importer->Destroy();
        } else {
            read = exporttest::ReadWithRegistry(manager, path, target, error, errorId);
        }
        progress->SetCallback(nullptr, nullptr);
        return read;
    }
    bool Read(const fs::path& path, bool duz, Listener& listener, std::string* error = nullptr) {
        KDuzScene* target = KDuzScene::Create(manager, "");
        const bool read = Read(path, duz, target, listener, error);
        target->Destroy();
        return read;
    }

    KProgress* progress = nullptr;
};

TEST_F(ProgressOfEveryFormatTest, EveryWriterAndReaderMovesInStepsAndEndsWhole) {
    BuildScene(1000, false);
    for (const Format& row : kFormats) {
        SCOPED_TRACE(row.file);
        Listener written;
        std::string error;
        ASSERT_TRUE(Export(folder / row.file, row.format, written, &error)) << error;
        written.ExpectWhole();
        EXPECT_GE(written.Steps(), 10u) << "write";

        Listener read;
        ASSERT_TRUE(Read(folder / row.file, row.duz, read, &error)) << error;
        read.ExpectWhole();
        EXPECT_GE(read.Steps(), 10u) << "read";
    }
}

// A Collada document of a few hundred bytes that makes 10^levels nodes
// (and the nodes above them): each level's node instances the one below
// ten times.
std::string TenfoldInstances(int levels) {
    std::string nodes = "<library_nodes>\n<node id=\"n0\"/>\n";
    for (int level = 1; level <= levels; ++level) {
        nodes += "<node id=\"n" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) nodes += "<instance_node url=\"#n" + std::to_string(level - 1) + "\"/>";
        nodes += "</node>\n";
    }
    return memorytest::ColladaDocument(nodes + "</library_nodes>\n",
                                       "<node id=\"all\"><instance_node url=\"#n" + std::to_string(levels) + "\"/></node>\n");
}

// A Collada document whose scene instances one visual scene of `nodes`
// nodes `copies` times.
std::string VisualSceneCopies(int nodes, int copies) {
    std::string text = memorytest::ColladaDocument("", "");
    std::string own;
    for (int i = 0; i < nodes; ++i) own += "<node id=\"n" + std::to_string(i) + "\"/>\n";
    text.insert(text.find("</visual_scene>"), own);
    std::string instances;
    for (int i = 1; i < copies; ++i) instances += "<instance_visual_scene url=\"#s\"/>";
    text.insert(text.find("</scene>"), instances);
    return text;
}

// Files of a few kilobytes that make thousands of nodes: the objects and
// nodes made after the text is read (instances of instances, copies of a
// visual scene, a grid of references, cameras with their targets) move the
// bar too. (The other readers make their nodes as they read the text, and
// the files written above move their bars as they are read.)
TEST_F(ProgressOfEveryFormatTest, FilesOfManyNodesAreReadInSteps) {
    using namespace memorytest;
    const auto write = [&](const char* name, const std::string& text) {
        WriteText((folder / name).string(), text);
        return folder / name;
    };
    WriteBytes((folder / "cameras.3ds").string(), CamerasOf3ds(5000));
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"11,111 Collada nodes instanced", write("instances.dae", TenfoldInstances(4))},
        {"2,000 Collada nodes, a visual scene copied 100 times", write("copies.dae", VisualSceneCopies(20, 100))},
        {"5,000 3DS cameras and their targets", folder / "cameras.3ds"},
        {"a DXF grid of 10,000 references", write("grid.dxf", DxfGrid(100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener read;
        std::string error;
        ASSERT_TRUE(Read(c.path, false, read, &error)) << error;
        read.ExpectWhole();
        EXPECT_GE(read.Steps(), 10u);
    }
}

// A version 6 file of a few objects still moves the bar object by object.
TEST_F(ProgressOfEveryFormatTest, ASmallVersion6FileIsReadInSteps) {
    BuildScene(12, false);
    Listener written;
    ASSERT_TRUE(Export(folder / "small.duz", 0, written));
    Listener read;
    EXPECT_TRUE(Read(folder / "small.duz", true, read));
    EXPECT_GE(read.Steps(), 5u);
}

// Stopped at its first report, at one in the middle and at the last before
// the end, every writer and reader stops there and fails as stopped; an
// export leaves the folder, and the file it would have replaced, as they
// were, a read the scene it read into.
TEST_F(ProgressOfEveryFormatTest, AStopEndsTheWorkWhereItStopped) {
    BuildScene(300, false);
    const fs::path files = folder / "files";
    fs::create_directories(files);
    for (const Format& row : kFormats) {
        SCOPED_TRACE(row.file);
        const fs::path whole = folder / row.file;
        Listener written;
        ASSERT_TRUE(Export(whole, row.format, written));
        // What the stopped exports would replace: a file of other bytes.
        const fs::path target = files / row.file;
        memorytest::WriteText(target.string(), "the file before");
        const auto filesBefore = exporttest::Snapshot(files);
        for (const int stopAt : written.StopPoints()) {
            SCOPED_TRACE("export stopped at report " + std::to_string(stopAt) + " of " +
                         std::to_string(written.reports.size()));
            Listener stopper;
            stopper.stopAt = stopAt;
            std::string error;
            int errorId = -1;
            EXPECT_FALSE(Export(target, row.format, stopper, &error, &errorId));
            EXPECT_NE(error.find("Operation canceled"), std::string::npos) << error;
            EXPECT_EQ(errorId, KDuzIO::eUnidentifiedError);
            stopper.ExpectStoppedThere();
            EXPECT_TRUE(exporttest::Snapshot(files) == filesBefore) << Names(files);
        }

        // A scene that holds a node of its own before the read.
        KDuzScene* into = KDuzScene::Create(manager, "");
        into->GetRootNode()->AddChild(KDuzNode::Create(manager, "before"));
        Listener read;
        {
            KDuzScene* fresh = KDuzScene::Create(manager, "");
            fresh->GetRootNode()->AddChild(KDuzNode::Create(manager, "before"));
            ASSERT_TRUE(Read(whole, row.duz, fresh, read));
            fresh->Destroy(true);
        }
        const std::string sceneBefore = duztest::DumpScene(*into);
        const int objectsBefore = manager->GetObjectCount();
        for (const int stopAt : read.StopPoints()) {
            SCOPED_TRACE("read stopped at report " + std::to_string(stopAt) + " of " +
                         std::to_string(read.reports.size()));
            Listener stopper;
            stopper.stopAt = stopAt;
            std::string error;
            int errorId = -1;
            EXPECT_FALSE(Read(whole, row.duz, into, stopper, &error, &errorId));
            EXPECT_NE(error.find("Operation canceled"), std::string::npos) << error;
            // The number the guide's table gives: the importer's and the reader's alike.
            EXPECT_EQ(errorId, row.duz ? int{KDuzIO::eUnidentifiedError} : int{KDuzReader::eUnidentifiedError});
            stopper.ExpectStoppedThere();
            if (row.duz) {
                // A DUZ read empties its scene first: stopped, it leaves the scene empty.
                EXPECT_EQ(into->GetRootNode()->GetChildCount(), 0);
                EXPECT_EQ(manager->GetObjectCount(), objectsBefore - 1);
                into->GetRootNode()->AddChild(KDuzNode::Create(manager, "before"));
                continue;
            }
            EXPECT_EQ(duztest::DiffDumps(sceneBefore, duztest::DumpScene(*into)), "");
            EXPECT_EQ(manager->GetObjectCount(), objectsBefore);
        }
        into->Destroy(true);
    }
}

TEST_F(ProgressOfEveryFormatTest, AFailedExportNeverReportsTheWholeDone) {
    // A point the OBJ, 3DS and DXF files cannot hold, in the middle of the
    // scene; a Collada document holds it, but not the patch after it.
    BuildScene(1000, false, std::numeric_limits<double>::quiet_NaN());
    KDuzNode* patch = KDuzNode::Create(manager, "patch");
    patch->SetNodeAttribute(KDuzPatch::Create(manager, ""));
    scene->GetRootNode()->AddChild(patch);
    for (const char* file : {"a.obj", "a.3ds", "a.dxf", "a.dae"}) {
        SCOPED_TRACE(file);
        Listener heard;
        EXPECT_FALSE(Export(folder / file, -1, heard));
        ASSERT_FALSE(heard.reports.empty());
        EXPECT_TRUE(heard.reports.back().finished);
        for (const Report& report : heard.reports) EXPECT_LT(report.percentage, 100.0f);
    }
}

}  // namespace progressreports
