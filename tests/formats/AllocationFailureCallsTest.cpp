// Calls a program makes straight to the SDK, each allocation of the call
// failing in turn in this process: the object creator and the geometry
// converter let no exception out, and a call that ran out keeps nothing it
// made (the node its geometry); an export that ran out leaves the scene's
// materials as they were, so that the next export writes them whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "ExportTestSupport.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzNode.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

class AllocationFailureCallsTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        failalloc::Install();
        ExportFolderTest::SetUp();
    }

    // The allocations of call(), counted once without a failure.
    static int64_t CountOf(const std::function<void()>& call) {
        failalloc::Start(failalloc::Mode::eCount);
        call();
        failalloc::Pause();
        return failalloc::Numbered();
    }

    // call() with allocation `at` failing; false when an exception left it.
    static bool FailingAt(int64_t at, const std::function<void()>& call) {
        bool kept = true;
        failalloc::Start(failalloc::Mode::eFailOne, at);
        try {
            call();
        } catch (...) {
            kept = false;
        }
        failalloc::Pause();
        return kept;
    }
};

TEST_F(AllocationFailureCallsTest, CreateObjectGivesNullAndKeepsNothing) {
    // Enough objects for the manager's registry to grow on the way, in a
    // fresh manager a case: a grown registry grows no more.
    constexpr int kMade = 16;
    std::vector<KDuzPlug*> made;
    made.reserve(kMade);
    KDuzSdkManager* fresh = nullptr;
    const auto makeAll = [&] {
        for (int i = 0; i < kMade; ++i) {
            if (KDuzPlug* plug = fresh->CreateObject(KDuzNode::ClassId(), "made")) made.push_back(plug);
        }
    };
    fresh = KDuzSdkManager::Create();
    const int64_t count = CountOf(makeAll);
    ASSERT_EQ(made.size(), static_cast<size_t>(kMade));
    made.clear();
    fresh->Destroy();
    for (int64_t at = 1; at <= count; ++at) {
        fresh = KDuzSdkManager::Create();
        const int objects = fresh->GetObjectCount();
        ASSERT_TRUE(FailingAt(at, makeAll)) << "exception at allocation " << at;
        EXPECT_EQ(fresh->GetObjectCount(), objects + static_cast<int>(made.size())) << "allocation " << at;
        made.clear();
        fresh->Destroy();
    }
}

// A quad mesh, and a NURBS surface that reaches a mesh through a NURB.
KDuzMesh* MakeQuad(KDuzSdkManager* manager) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "quad");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
    mesh->BeginPolygon();
    for (int corner : {0, 1, 3, 2}) mesh->AddPolygon(corner);
    mesh->EndPolygon();
    return mesh;
}

KDuzNurbsSurface* MakeSurface(KDuzSdkManager* manager) {
    KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, "surface");
    surface->SetOrder(3, 2);
    surface->SetStep(2, 2);
    surface->InitControlPoints(3, eNurbOpen, 2, eNurbOpen);
    for (int i = 0; i < 6; ++i) surface->GetControlPoints()[i] = KgeTVector(i % 3, i / 3, i * 0.1, 1);
    for (int i = 0; i < surface->GetUKnotArrayCount(); ++i) surface->GetUKnotVector()[i] = i < 3 ? 0 : 1;
    for (int i = 0; i < surface->GetVKnotArrayCount(); ++i) surface->GetVKnotVector()[i] = i < 2 ? 0 : 1;
    return surface;
}

TEST_F(AllocationFailureCallsTest, TheConverterFailsWholeAndTheNodeKeepsItsGeometry) {
    struct Row {
        const char* name;
        std::function<KDuzGeometry*(KDuzSdkManager*)> make;
    };
    const Row rows[] = {{"quad mesh", [](KDuzSdkManager* m) -> KDuzGeometry* { return MakeQuad(m); }},
                        {"NURBS surface", [](KDuzSdkManager* m) -> KDuzGeometry* { return MakeSurface(m); }}};
    KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(manager, "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto place = [&] {
            KDuzNode* node = KDuzNode::Create(manager, "node");
            node->SetNodeAttribute(row.make(manager));
            return node;
        };
        // What a whole conversion makes of it.
        KDuzNode* whole = place();
        ASSERT_TRUE(converter->TriangulateInPlace(whole));
        const auto* wholeMesh = dynamic_cast<KDuzMesh*>(whole->GetNodeAttribute());
        ASSERT_NE(wholeMesh, nullptr);
        const int polygons = wholeMesh->GetPolygonCount();
        const int points = wholeMesh->GetControlPointsCount();
        whole->Destroy(true);

        KDuzNode* counted = place();
        const int64_t count = CountOf([&] { converter->TriangulateInPlace(counted); });
        counted->Destroy(true);
        for (int64_t at = 1; at <= count; ++at) {
            SCOPED_TRACE("allocation " + std::to_string(at));
            KDuzNode* node = place();
            KDuzObject* before = node->GetNodeAttribute();
            const int objects = manager->GetObjectCount();
            bool converted = false;
            ASSERT_TRUE(FailingAt(at, [&] { converted = converter->TriangulateInPlace(node); }));
            if (converted) {
                const auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
                ASSERT_NE(mesh, nullptr);
                EXPECT_EQ(mesh->GetPolygonCount(), polygons);
                EXPECT_EQ(mesh->GetControlPointsCount(), points);
            } else {
                EXPECT_TRUE(converter->RanOutOfMemory());
                EXPECT_EQ(node->GetNodeAttribute(), before);
                EXPECT_EQ(manager->GetObjectCount(), objects);
            }
            node->Destroy(true);
        }
    }
    converter->Destroy();
}

// Materials make their properties when first asked; an export that ran
// out while one was made left the material unable to make it again, and
// the next export wrote the material without its colour.
TEST_F(AllocationFailureCallsTest, AnExportThatRanOutLeavesTheNextOneWhole) {
    for (const char* kind : {"dxf"}) {
        SCOPED_TRACE(kind);
        const fs::path target = folder / (std::string("scene.") + kind);
        const std::string targetName = target.string();
        // Set within a failing call: no allocation of its own.
        char said[512] = "";
        const auto exportScene = [&](KDuzScene* written) {
            KDuzExporter* exporter = KDuzExporter::Create(written->GetSdkManager(), "");
            if (exporter == nullptr) return false;
            const bool ok = exporter->Initialize(targetName.c_str()) && exporter->Export(written);
            if (!ok) std::snprintf(said, sizeof said, "%s", exporter->GetLastErrorString());
            exporter->Destroy();
            return ok;
        };
        // A fresh scene whose materials have made nothing yet, a case.
        const auto fresh = [&] {
            KDuzScene* made = KDuzScene::Create(manager, "");
            exporttest::AddTexturedTriangle(manager, made, "First", "Paint", "Grain", folder / "grain.png");
            exporttest::AddTexturedTriangle(manager, made, "Second", "Gloss", "Marble", folder / "marble.png");
            return made;
        };
        KDuzScene* first = fresh();
        ASSERT_TRUE(exportScene(first)) << said;
        const std::string reference = exporttest::ReadText(target);
        first->Destroy(true);

        KDuzScene* counted = fresh();
        const int64_t count = CountOf([&] { exportScene(counted); });
        counted->Destroy(true);
        for (int64_t at = 1; at <= count; ++at) {
            SCOPED_TRACE("allocation " + std::to_string(at));
            KDuzScene* written = fresh();
            ASSERT_TRUE(FailingAt(at, [&] { exportScene(written); }));
            ASSERT_TRUE(exportScene(written)) << said;
            EXPECT_EQ(exporttest::ReadText(target), reference);
            written->Destroy(true);
        }
    }
}

// A property an object lists without its handle gets one before it is
// renamed. Memory running out on the way leaves the rename undone and the
// property still waiting for its handle, so that a later rename is heard:
// the object's name index (many properties) answers as a walk of its list.
TEST_F(AllocationFailureCallsTest, ARenameAfterMemoryRanOutIsFoundByName) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzObject* object = KDuzObject::Create(manager, "o");
    for (int i = 0; i < 30; ++i) KDuzProperty(object, ("p" + std::to_string(i)).c_str(), PropertyDataTypeFromName("Number"));
    KObject* internal = object->GetInternalObject();
    // A property listed without its handle, at the end of the list.
    const auto listed = [&](const std::string& name) {
        auto* property = new KPropertyTemplate<int>(internal, name.c_str());
        object->WrapInternalProperties();
        EXPECT_EQ(object->FindPropertyIndex(name.c_str()), object->GetPropertyCount() - 1);
        return property;
    };
    KPropertyTemplate<int>* counted = listed("counted");
    const int64_t count = CountOf([&] { counted->SetName("counted again", false); });
    for (int64_t at = 1; at <= count; ++at) {
        SCOPED_TRACE("allocation " + std::to_string(at));
        const std::string name = "native " + std::to_string(at);
        KPropertyTemplate<int>* property = listed(name);
        const int index = object->GetPropertyCount() - 1;
        FailingAt(at, [&] { property->SetName((name + " first").c_str(), false); });
        property->SetName((name + " second").c_str(), false);
        const std::string shown = object->GetPropertyNameAt(index);
        EXPECT_EQ(object->FindPropertyIndex(shown.c_str()), index) << shown;
    }
    manager->Destroy();
}

}  // namespace
