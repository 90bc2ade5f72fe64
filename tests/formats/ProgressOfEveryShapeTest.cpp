// A read or write tells its listener how far it is in steps of a few
// percent whatever the scene's shape: a file of a few lines whose instances
// make ten thousand nodes, one mesh of many thousand polygons, a mesh shared
// by many nodes that a format without instancing writes once per node. The
// work heard of between two reports is counted in the allocations it made
// (the test's hooks number every one): a stretch of work the listener hears
// nothing of shows as a run of allocations between two reports. A stop asked
// at a report ends the work within a step, keeping nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/geometry/KDuzMesh.h"
#include "support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace progresssteps {

// The most the bar may move at once, and the most work (of the whole)
// between two reports, in percent: a few percent of either.
constexpr float kMostBarStep = 5.0f;
constexpr double kMostWorkStep = 10.0;
// Below this many allocations the work is mostly big arrays, made in a few
// allocations each: the bar's steps alone tell it.
constexpr int64_t kLeastCountedWork = 5000;

struct Heard {
    float percentage;
    // Allocations made by the work up to the report.
    int64_t work;
    bool finished;
};

// What a listener heard; it asks to stop at report number `stopAt`.
struct StepListener {
    std::vector<Heard> reports;
    int stopAt = -1;

    StepListener() { reports.reserve(4096); }
    static bool Hear(const KProgressReport& report, void* data) {
        auto* self = static_cast<StepListener*>(data);
        // The listener's own allocations are not the work's.
        failalloc::Pause();
        self->reports.push_back({report.percentage, failalloc::Numbered(), report.finished});
        failalloc::Resume();
        return static_cast<int>(self->reports.size()) - 1 != self->stopAt;
    }
    // The work heard of from the first report to the last.
    int64_t Work() const { return reports.back().work - reports.front().work; }

    // Heard through to 100% in steps that never go back, each a few
    // percent of the bar and of the work, and at least ten before 30%.
    void ExpectSmallSteps() const {
        ASSERT_GE(reports.size(), 2u);
        EXPECT_TRUE(reports.back().finished);
        EXPECT_EQ(reports.back().percentage, 100.0f);
        std::set<int> before30;
        float widestBar = 0.0f;
        int64_t widestWork = 0;
        size_t widestAt = 0;
        for (size_t i = 1; i < reports.size(); ++i) {
            EXPECT_LE(reports[i - 1].percentage, reports[i].percentage) << i;
            if (reports[i].percentage < 30.0f) before30.insert(static_cast<int>(reports[i].percentage));
            widestBar = std::max(widestBar, reports[i].percentage - reports[i - 1].percentage);
            const int64_t work = reports[i].work - reports[i - 1].work;
            if (work > widestWork) {
                widestWork = work;
                widestAt = i;
            }
        }
        EXPECT_GE(before30.size(), 10u) << "steps below 30%";
        EXPECT_LE(widestBar, kMostBarStep) << "the widest step of the bar";
        if (Work() < kLeastCountedWork) return;
        const double share = 100.0 * static_cast<double>(widestWork) / static_cast<double>(Work());
        EXPECT_LE(share, kMostWorkStep) << "percent of the work between the reports at "
                                        << reports[widestAt - 1].percentage << "% and " << reports[widestAt].percentage
                                        << "% (" << Work() << " allocations in all)";
    }
};

class ProgressOfEveryShapeTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        failalloc::Install();
        ExportFolderTest::SetUp();
        progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
        ASSERT_NE(progress, nullptr);
    }
    void TearDown() override {
        progress->SetCallback(nullptr, nullptr);
        ExportFolderTest::TearDown();
    }

    // Runs the work with the listener hearing it and its allocations
    // numbered.
    bool Heard(StepListener& listener, const std::function<bool()>& work) {
        progress->SetCallback(&StepListener::Hear, &listener);
        failalloc::Start(failalloc::Mode::eCount);
        const bool done = work();
        failalloc::Pause();
        progress->SetCallback(nullptr, nullptr);
        return done;
    }

    // The file read into `target`: the DUZ forms through the importer, the
    // others with the registry's reader.
    bool Read(const fs::path& path, KDuzScene* target, std::string* error = nullptr) {
        bool read = false;
        if (path.extension() == ".duz") {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            read = importer->Initialize(path.string().c_str()) && importer->Import(target);
            if (error != nullptr) *error = importer->GetLastErrorString();
            importer->Destroy();
            return read;
        }
        return exporttest::ReadWithRegistry(manager, path, target, error);
    }

    // Read into a scene of its own, heard in small steps.
    void ExpectReadInSmallSteps(const fs::path& path) {
        KDuzScene* target = KDuzScene::Create(manager, "");
        StepListener heard;
        ASSERT_TRUE(Heard(heard, [&] { return Read(path, target); }));
        heard.ExpectSmallSteps();
        target->Destroy(true);
    }

    // Stopped at the report in the middle of a whole read, the read fails as
    // stopped within a step (the work heard after the stop is a few percent
    // of the whole read's), and the scene and the manager are as they were.
    void ExpectStoppedWithinAStep(const fs::path& path) {
        KDuzScene* target = KDuzScene::Create(manager, "");
        target->GetRootNode()->AddChild(KDuzNode::Create(manager, "before"));
        StepListener whole;
        ASSERT_TRUE(Heard(whole, [&] {
            KDuzScene* fresh = KDuzScene::Create(manager, "");
            const bool read = Read(path, fresh);
            fresh->Destroy(true);
            return read;
        }));
        const std::string sceneBefore = duztest::DumpScene(*target);
        const int objectsBefore = manager->GetObjectCount();
        StepListener stopped;
        stopped.stopAt = static_cast<int>(whole.reports.size()) / 2;
        std::string error;
        EXPECT_FALSE(Heard(stopped, [&] { return Read(path, target, &error); }));
        EXPECT_NE(error.find("canceled"), std::string::npos) << error;
        // Nothing but the end after the stop, where it stopped.
        ASSERT_EQ(stopped.reports.size(), static_cast<size_t>(stopped.stopAt) + 2);
        EXPECT_TRUE(stopped.reports.back().finished);
        EXPECT_EQ(stopped.reports.back().percentage, stopped.reports[static_cast<size_t>(stopped.stopAt)].percentage);
        const int64_t afterStop = stopped.reports.back().work - stopped.reports[static_cast<size_t>(stopped.stopAt)].work;
        if (whole.Work() >= kLeastCountedWork) {
            EXPECT_LE(100.0 * static_cast<double>(afterStop) / static_cast<double>(whole.Work()), kMostWorkStep)
                << "percent of the work done after the stop";
        }
        if (path.extension() != ".duz") {
            EXPECT_EQ(duztest::DiffDumps(sceneBefore, duztest::DumpScene(*target)), "");
            EXPECT_EQ(manager->GetObjectCount(), objectsBefore);
        }
        target->Destroy(true);
    }

    // Written from the scene, heard in small steps; stopped at the report in
    // the middle, the write fails as stopped within a step and leaves no file.
    void ExpectWrittenInSmallSteps(const fs::path& path) {
        StepListener whole;
        ASSERT_TRUE(Heard(whole, [&] { return Export(path); }));
        whole.ExpectSmallSteps();
        fs::remove(path);
        StepListener stopped;
        stopped.stopAt = static_cast<int>(whole.reports.size()) / 2;
        std::string error;
        EXPECT_FALSE(Heard(stopped, [&] { return Export(path, &error); }));
        EXPECT_NE(error.find("canceled"), std::string::npos) << error;
        ASSERT_EQ(stopped.reports.size(), static_cast<size_t>(stopped.stopAt) + 2);
        const int64_t afterStop = stopped.reports.back().work - stopped.reports[static_cast<size_t>(stopped.stopAt)].work;
        if (whole.Work() >= kLeastCountedWork) {
            EXPECT_LE(100.0 * static_cast<double>(afterStop) / static_cast<double>(whole.Work()), kMostWorkStep)
                << "percent of the work done after the stop";
        }
        EXPECT_FALSE(fs::exists(path));
    }

    bool Export(const fs::path& path, std::string* error = nullptr) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool exported = exporter->Initialize(path.string().c_str()) && exporter->Export(scene);
        if (error != nullptr) *error = exporter->GetLastErrorString();
        exporter->Destroy();
        return exported;
    }

    // A grid of side x side quads.
    KDuzMesh* Grid(int side) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        const int row = side + 1;
        mesh->InitControlPoints(row * row);
        for (int p = 0; p < row * row; ++p) mesh->GetControlPoints()[p] = KgeTVector(p % row, p / row, 0.0, 1.0);
        for (int q = 0; q < side * side; ++q) {
            const int a = q % side + row * (q / side);
            mesh->BeginPolygon();
            for (int corner : {a, a + 1, a + row + 1, a + row}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        return mesh;
    }

    // `nodes` nodes of the scene sharing one grid.
    void ShareGrid(int nodes, int side) {
        KDuzMesh* mesh = Grid(side);
        for (int i = 0; i < nodes; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(duzVectorTemplate3<double>(i, 0.0, 0.0));
        }
    }

    fs::path Written(const char* name) {
        const fs::path path = folder / name;
        EXPECT_TRUE(Export(path)) << name;
        return path;
    }

    fs::path Write(const char* name, const std::string& text) {
        const fs::path path = folder / name;
        memorytest::WriteText(path.string(), text);
        return path;
    }

    KProgress* progress = nullptr;
};

// A library node of `children` empty children, instanced by `instances`
// nodes of the visual scene: a few kilobytes that make ten thousand nodes.
std::string InstancedLibraryNode(int children, int instances) {
    std::string library = "<library_nodes><node id=\"many\">";
    for (int i = 0; i < children; ++i) library += "<node id=\"c" + std::to_string(i) + "\"/>";
    library += "</node></library_nodes>\n";
    std::string nodes;
    for (int i = 0; i < instances; ++i)
        nodes += "<node id=\"i" + std::to_string(i) + "\"><instance_node url=\"#many\"/></node>\n";
    return memorytest::ColladaDocument(library, nodes);
}

// A node of the visual scene with `children` children, instanced by
// `instances` nodes after it through a chain of two instance_node elements.
std::string InstancedSceneNode(int children, int instances) {
    std::string nodes = "<node id=\"shown\">";
    for (int i = 0; i < children; ++i) nodes += "<node id=\"s" + std::to_string(i) + "\"/>";
    nodes += "</node>\n<node id=\"again\"><instance_node url=\"#shown\"/></node>\n";
    for (int i = 0; i < instances; ++i)
        nodes += "<node id=\"i" + std::to_string(i) + "\"><instance_node url=\"#again\"/></node>\n";
    return memorytest::ColladaDocument("", nodes);
}

TEST_F(ProgressOfEveryShapeTest, ALibraryNodeInstancedAHundredTimesIsReadInSmallSteps) {
    const fs::path path = Write("instanced.dae", InstancedLibraryNode(100, 100));
    ExpectReadInSmallSteps(path);
    ExpectStoppedWithinAStep(path);
}

TEST_F(ProgressOfEveryShapeTest, FilesOfEveryShapeAreReadInSmallSteps) {
    // A node of the visual scene instanced through a chain.
    const fs::path chain = Write("chain.dae", InstancedSceneNode(100, 100));
    // One mesh of 10,000 quads, then (for the formats without instancing,
    // a copy per node) one grid of 64 quads shared by 200 nodes.
    scene->GetRootNode()->AddChild(KDuzNode::Create(manager, "big"));
    scene->GetRootNode()->GetChild(0)->SetNodeAttribute(Grid(100));
    const fs::path bigObj = Written("big.obj");
    const fs::path bigDae = Written("big.dae");
    scene->GetRootNode()->GetChild(0)->Destroy();
    ShareGrid(200, 8);
    const fs::path sharedDae = Written("shared.dae");
    const fs::path sharedDxf = Written("shared.dxf");
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"a Collada node of the visual scene instanced through a chain", chain},
        {"an OBJ mesh of 10,000 quads", bigObj},
        {"a Collada geometry of 10,000 quads", bigDae},
        {"a Collada geometry instanced by 200 nodes", sharedDae},
        {"a DXF block referenced 200 times", sharedDxf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReadInSmallSteps(c.path);
        ExpectStoppedWithinAStep(c.path);
    }
}

TEST_F(ProgressOfEveryShapeTest, ScenesOfEveryShapeAreWrittenInSmallSteps) {
    scene->GetRootNode()->AddChild(KDuzNode::Create(manager, "big"));
    scene->GetRootNode()->GetChild(0)->SetNodeAttribute(Grid(100));
    SCOPED_TRACE("a mesh of 10,000 quads to OBJ");
    ExpectWrittenInSmallSteps(folder / "big.obj");
}

}  // namespace progresssteps
