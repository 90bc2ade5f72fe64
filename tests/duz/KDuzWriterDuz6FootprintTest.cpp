// Writing a scene reads every property without making handles or internal
// properties for it, and reading a file makes only what the file changes:
// a written or read scene costs what a scene made in code does.
#include "KDuzWriterDuz6TestSupport.h"
#include "platform/Clock.h"
#include "platform/ObjectPool.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeInternal.h"
#include "sdk/scene/KDuzNull.h"
#include "support/SceneDump.h"

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

using Vector3 = duzVectorTemplate3<double>;

// Per property of the node: whether its handle is made, and whether its
// internal property is.
std::string MadeMap(const KDuzNode* node) {
    std::string map;
    const KObject* internal = node->GetNodeInternal();
    for (int i = 0; i < node->GetPropertyCount(); ++i) {
        map += node->IsPropertyHandleMade(i) ? 'H' : '-';
        map += i < internal->GetPropertyCount() && internal->PeekProperty(i) != nullptr ? 'P' : '-';
    }
    return map;
}

std::vector<std::string> MadeNames(const KDuzNode* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->GetPropertyCount(); ++i)
        if (node->IsPropertyHandleMade(i)) names.emplace_back(node->GetPropertyNameAt(i));
    return names;
}

class PropertyFootprint : public duztest::WriterTestBase, public ::testing::WithParamInterface<int> {
protected:
    KDuzNode* AddNull(const char* name) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        node->SetNodeAttribute(KDuzNull::Create(manager, ""));
        scene->GetRootNode()->AddChild(node);
        return node;
    }

    // Plain: nothing set. Moved: one channel changed; Turned: the other
    // two. Hidden: visibility changed and a property that is not animatable
    // made so; HiddenAndMoved: that and a channel changed.
    void BuildScene() {
        AddNull("Plain");
        AddNull("Moved")->SetLclTranslation(Vector3(1.0, -2.0, 3.5));
        KDuzNode* turned = AddNull("Turned");
        turned->SetLclRotation(Vector3(0.0, 45.0, 0.0));
        turned->SetLclScaling(Vector3(2.0, 2.0, 0.5));
        for (const char* name : {"Hidden", "HiddenAndMoved"}) {
            KDuzNode* hidden = AddNull(name);
            hidden->SetVisibility(false);
            hidden->FindProperty("Show").ModifyFlag(kDuzPropertyAnimatable, true);
        }
        scene->GetRootNode()->FindChild("HiddenAndMoved", false)->SetLclTranslation(Vector3(4.0, 5.0, 6.0));
    }
};

TEST_P(PropertyFootprint, WritingMakesNothingAndWritesWhatHandlesWould) {
    BuildScene();
    std::vector<std::string> before;
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i)
        before.push_back(MadeMap(scene->GetRootNode()->GetChild(i)));
    const std::string lean = PathOf("lean.duz");
    ASSERT_TRUE(Export(scene, lean, GetParam())) << lastExportError;
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i)
        EXPECT_EQ(MadeMap(scene->GetRootNode()->GetChild(i)), before[static_cast<size_t>(i)]) << i;

    // The same scene with every handle made writes the same scene.
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i) {
        KDuzNode* node = scene->GetRootNode()->GetChild(i);
        for (int p = 0; p < node->GetPropertyCount(); ++p) ASSERT_TRUE(node->GetPropertyAt(p).IsValid());
    }
    const std::string full = PathOf("full.duz");
    ASSERT_TRUE(Export(scene, full, GetParam())) << lastExportError;
    KDuzScene* leanRead = Import(lean);
    KDuzScene* fullRead = Import(full);
    ASSERT_NE(leanRead, nullptr);
    ASSERT_NE(fullRead, nullptr);
    EXPECT_EQ(duztest::DumpScene(*leanRead), duztest::DumpScene(*fullRead));
}

// A node read back has the handles a node made in code the same way has,
// and those of the properties the file changes; nothing else.
TEST_P(PropertyFootprint, ReadingMakesOnlyWhatTheFileChanges) {
    BuildScene();
    KDuzNode* made = AddNull("MadeInCode");
    const std::vector<std::string> baseline = MadeNames(made);
    made->Destroy();
    KDuzScene* read = RoundTrip(scene, GetParam());
    ASSERT_NE(read, nullptr);
    KDuzNode* root = read->GetRootNode();
    struct Case {
        const char* node;
        std::vector<std::string> changed;
    };
    const Case cases[] = {
        {"Plain", {}},
        // A placement is kept by the node, as one set in code is.
        {"Moved", {}},
        {"Turned", {}},
        // A property turning animatable leaves the node's take waiting
        // (without it, as a take filled before would be): no channel's
        // handle is made.
        {"Hidden", {"Show", "Visibility"}},
        {"HiddenAndMoved", {"Show", "Visibility"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        KDuzNode* node = root->FindChild(c.node, false);
        ASSERT_NE(node, nullptr);
        std::vector<std::string> expected = baseline;
        expected.insert(expected.end(), c.changed.begin(), c.changed.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<std::string> handles = MadeNames(node);
        std::sort(handles.begin(), handles.end());
        EXPECT_EQ(handles, expected);
    }
    // The values and flags the file holds arrived.
    const Vector3 moved = root->FindChild("Moved", false)->GetLclTranslation();
    EXPECT_EQ(moved[0], 1.0);
    EXPECT_EQ(moved[1], -2.0);
    EXPECT_EQ(moved[2], 3.5);
    KDuzNode* turned = root->FindChild("Turned", false);
    EXPECT_EQ(turned->GetLclRotation(), Vector3(0.0, 45.0, 0.0));
    EXPECT_EQ(turned->GetLclScaling(), Vector3(2.0, 2.0, 0.5));
    EXPECT_EQ(turned->FindProperty("Lcl Scaling").GetDouble3(), Vector3(2.0, 2.0, 0.5));
    EXPECT_EQ(root->FindChild("HiddenAndMoved", false)->GetLclTranslation(), Vector3(4.0, 5.0, 6.0));
    KDuzNode* hidden = root->FindChild("Hidden", false);
    EXPECT_FALSE(hidden->GetVisibility());
    EXPECT_TRUE(hidden->FindProperty("Show").GetFlag(kDuzPropertyAnimatable));
    EXPECT_FALSE(root->FindChild("Plain", false)->FindProperty("Show").GetFlag(kDuzPropertyAnimatable));
}

// A mesh without shapes has no shape channels to rename for the write:
// its node's default take stays unfilled, and its channels without handles.
TEST_P(PropertyFootprint, WritingAMeshWithoutShapesLeavesTheTakeUnfilled) {
    KDuzNode* node = KDuzNode::Create(manager, "Quad");
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(4);
    mesh->BeginPolygon();
    for (int corner = 0; corner < 4; ++corner) mesh->AddPolygon(corner);
    mesh->EndPolygon();
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    ASSERT_TRUE(node->IsTakeContentPending());
    const std::string before = MadeMap(node);
    ASSERT_TRUE(Export(scene, PathOf("quad.duz"), GetParam())) << lastExportError;
    EXPECT_TRUE(node->IsTakeContentPending());
    EXPECT_EQ(MadeMap(node), before);
}

// A Phong that counts the class questions asked of it: each is one step of
// a walk over the connections it is on.
class CountedPhong : public KDuzSurfacePhong {
public:
    CountedPhong(KDuzSdkManager* manager, const char* name, long* asked)
        : KDuzSurfacePhong(manager, name), mAsked(asked) {}
    bool IsRuntime(const KClassId& classId) const override {
        ++*mAsked;
        return KDuzSurfacePhong::IsRuntime(classId);
    }
    static CountedPhong* Make(KDuzSdkManager* manager, const char* name, long* asked) {
        auto* material = new CountedPhong(manager, name, asked);
        material->PostCreate();
        manager->RegisterObject(material);
        return material;
    }

private:
    long* mAsked;
};

// A material element of n materials, one per polygon, is written with one
// walk of the node's materials, not one a material: the writer's steps over
// the node's connections grow with n, not n squared. The element's indices
// are positions among the node's materials: with its direct array in
// another order than the node's and an entry the node does not hold, each
// polygon reads back with its own material.
TEST_P(PropertyFootprint, AMaterialElementIsWrittenInOneWalkOfTheNodesMaterials) {
    constexpr int kMaterials = 400;
    // Outlives the test's body: the materials count into it until the
    // manager destroys them at tear-down.
    static long asked;
    asked = 0;
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(kMaterials + 2);
    for (int i = 0; i < kMaterials + 2; ++i) mesh->GetControlPoints()[i] = KgeTVector(i, i % 2, 0.0, 1.0);
    ASSERT_TRUE(mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon));
    KDuzLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
    KDuzNode* node = KDuzNode::Create(manager, "Strip");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    std::vector<KDuzSurfaceMaterial*> materials;
    for (int i = 0; i < kMaterials; ++i) {
        materials.push_back(CountedPhong::Make(manager, ("m" + std::to_string(i)).c_str(), &asked));
        ASSERT_TRUE(node->ConnectSrcObject(materials.back()));
    }
    // The direct array in reverse order, then one the node does not hold.
    for (int i = kMaterials - 1; i >= 0; --i) element->GetDirectArray().Add(materials[size_t(i)]);
    element->GetDirectArray().Add(KDuzSurfacePhong::Create(manager, "loose"));
    // Polygon p uses direct entry p; the last the loose one.
    for (int p = 0; p <= kMaterials; ++p) {
        mesh->BeginPolygon(p);
        for (int corner = 0; corner < 3; ++corner) mesh->AddPolygon((p + corner) % (kMaterials + 2));
        mesh->EndPolygon();
    }

    asked = 0;
    const std::string path = PathOf("strip.duz");
    ASSERT_TRUE(Export(scene, path, GetParam())) << lastExportError;
    EXPECT_LT(asked, 20L * kMaterials);

    KDuzScene* read = Import(path);
    ASSERT_NE(read, nullptr) << lastImportError;
    KDuzNode* back = read->GetRootNode()->FindChild("Strip", false);
    ASSERT_NE(back, nullptr);
    auto* readMesh = dynamic_cast<KDuzMesh*>(back->GetNodeAttribute());
    ASSERT_NE(readMesh, nullptr);
    ASSERT_EQ(readMesh->GetPolygonCount(), kMaterials + 1);
    const KDuzLayerElementMaterial* readElement = readMesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(readElement, nullptr);
    const KTypedArray<int>& indices = readElement->GetIndexArray();
    const auto& direct = readElement->GetDirectArray();
    ASSERT_EQ(indices.Count(), kMaterials + 1);
    for (int p = 0; p <= kMaterials; ++p) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(indices[p] >= 0 && indices[p] < direct.Count());
        ASSERT_NE(direct[indices[p]], nullptr);
        EXPECT_STREQ(direct[indices[p]]->GetName(), p < kMaterials ? materials[size_t(kMaterials - 1 - p)]->GetName() : "loose");
    }
}

// One value of a property read as its own kind, in a form to compare: the
// bytes of the kind's buffer, or the text of a string.
std::string ValueOf(int kind, const std::function<bool(void*, int)>& read) {
    if (kind == eValueKindString) {
        KString text;
        return read(&text, kind) ? std::string("S") + text.Buffer() : "unread";
    }
    alignas(double) unsigned char bytes[16 * sizeof(double)] = {};
    if (!read(bytes, kind)) return "unread";
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// What the reader and writer learn of a property without its handle (data
// type, flags, value) is what the handle shows, for the classes of the
// scenes they handle most, fresh and after their setters ran; a value
// stored without a handle is the one the handle then shows. Nothing is made
// on the way: no handle, no property of a shared slot.
class PropertyFacts : public duztest::WriterTestBase {};

TEST_F(PropertyFacts, WithoutHandlesAreTheHandlesOwn) {
    struct Case {
        const char* name;
        std::function<KDuzObject*()> make;
    };
    const Case cases[] = {
        {"node", [&] { return KDuzNode::Create(manager, "n"); }},
        {"moved node",
         [&] {
             KDuzNode* node = KDuzNode::Create(manager, "n");
             node->SetLclRotation(Vector3(10.0, 20.0, 30.0));
             node->SetVisibility(false);
             return node;
         }},
        {"null", [&] { return KDuzNull::Create(manager, "x"); }},
        {"sized null",
         [&] {
             KDuzNull* null = KDuzNull::Create(manager, "x");
             null->SetSize(7.5);
             null->SetLook(KDuzNull::eNone);
             return null;
         }},
        {"phong", [&] { return KDuzSurfacePhong::Create(manager, "m"); }},
        {"lambert", [&] { return KDuzSurfaceLambert::Create(manager, "m"); }},
    };
    auto made = [](const KDuzObject* object) {
        std::string map;
        const KObject* internal = object->GetInternalObject();
        for (int i = 0; i < object->GetPropertyCount(); ++i) map += object->IsPropertyHandleMade(i) ? 'H' : '-';
        for (int i = 0; internal != nullptr && i < internal->GetPropertyCount(); ++i)
            map += internal->PeekProperty(i) != nullptr ? 'P' : '-';
        return map;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzObject* lean = c.make();
        KDuzObject* full = c.make();
        const std::string before = made(lean);
        std::vector<std::string> values;
        for (int i = 0; i < lean->GetPropertyCount(); ++i) {
            SCOPED_TRACE(lean->GetPropertyNameAt(i));
            PropertyDataType type;
            unsigned flags = 0;
            ASSERT_TRUE(lean->GetPropertyFacts(i, type, flags));
            KDuzProperty handle = full->GetPropertyAt(i);
            EXPECT_EQ(type, handle.GetDataType());
            EXPECT_EQ(flags, handle.GetFlags());
            const int kind = type.GetValueKind();
            values.push_back(ValueOf(kind, [&](void* out, int k) { return lean->ReadPropertyValue(i, out, k); }));
            EXPECT_EQ(values.back(), ValueOf(kind, [&](void* out, int k) { return handle.GetValue(out, k); }));
        }
        EXPECT_EQ(made(lean), before);

        // Every number stored as a double (one that no limit moves), read back
        // through a handle.
        for (int i = 0; i < lean->GetPropertyCount(); ++i) {
            PropertyDataType type;
            unsigned flags = 0;
            lean->GetPropertyFacts(i, type, flags);
            if (type.GetValueKind() != eValueKindDouble) continue;
            SCOPED_TRACE(lean->GetPropertyNameAt(i));
            const double stored = 0.375;
            ASSERT_TRUE(lean->StorePropertyValue(i, &stored, eValueKindDouble));
            double shown = 0.0;
            EXPECT_TRUE(lean->GetPropertyAt(i).GetValue(&shown, eValueKindDouble));
            EXPECT_EQ(shown, stored);
        }
        lean->Destroy();
        full->Destroy();
    }
}

// Still nodes as a 3DS read leaves them (a position, then the file's take
// made current without keys) keep both takes unmade through a write: it
// asks whether their channels are animated and reads their current take,
// and either answers without making anything. The file is the one written
// once the takes are made. By the heap's count: the two take objects with
// their curve-node roots were about 0.8 KiB a node.
TEST_P(PropertyFootprint, WritingStillNodesLeavesTheirWaitingTakesUnmade) {
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesInUse;
    };
    const duzplatform::ScopedFixedLocalDateTime fixed(duzplatform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 1});
    // Enough nodes that the heap's own sway between two exports (a few
    // hundred bytes) stays well under the bound a node.
    constexpr int kCount = 400;
    std::vector<KDuzNode*> nodes;
    for (int i = 0; i < kCount; ++i) {
        nodes.push_back(AddNull(("Still" + std::to_string(i)).c_str()));
        nodes.back()->SetLclTranslation(Vector3(i, 1.5, -2.0));
        ASSERT_TRUE(nodes.back()->CreateCurrentTakeNodeLater("Take 001"));
    }
    // An export keeps some bytes of its own whatever the nodes are: what
    // one keeps beyond what the next keeps is what the nodes kept.
    // The exporter's own first-use costs are paid before the count.
    ASSERT_TRUE(Export(scene, PathOf("first.duz"), GetParam())) << lastExportError;
    const std::string waiting = PathOf("waiting.duz");
    int64_t before = inUse();
    ASSERT_TRUE(Export(scene, waiting, GetParam())) << lastExportError;
    const int64_t first = inUse() - before;
    before = inUse();
    ASSERT_TRUE(Export(scene, PathOf("again.duz"), GetParam())) << lastExportError;
    const double perNode = static_cast<double>(first - (inUse() - before)) / kCount;
    for (KDuzNode* node : nodes) {
        EXPECT_TRUE(node->IsTakeContentPending()) << node->GetName();
        EXPECT_EQ(node->GetFilledCurrentTakeNode(), nullptr) << node->GetName();
        EXPECT_FALSE(node->IsChannelAnimated("Lcl Translation", "X"));
        EXPECT_TRUE(node->IsTakeContentPending()) << node->GetName();
    }
    // Under the sanitizers the allocator keeps its own count.
    if (duzplatform::ObjectPoolActive()) {
        EXPECT_LT(perNode, 16.0);
    }
    for (KDuzNode* node : nodes) ASSERT_NE(node->GetCurrentTakeNode(), nullptr);
    const std::string filled = PathOf("filled.duz");
    ASSERT_TRUE(Export(scene, filled, GetParam())) << lastExportError;
    const std::string difference =
        duztest::FirstDifference(duztest::ReadFileBytes(waiting), duztest::ReadFileBytes(filled));
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyFootprint, ::testing::Values(duztest::kBinary, duztest::kAscii),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(duztest::FormatName(info.param));
                         });

// A shared slot made only to be read goes back to unmade; one something
// holds stays.
TEST(PropertySlotRelease, OnlyWhatNothingHoldsIsReleased) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzNode* node = KDuzNode::Create(manager, "node");
    KDuzNode_internal* internal = node->GetNodeInternal();
    const int slot = 0;
    ASSERT_EQ(internal->PeekProperty(slot), nullptr);

    // Peeking makes nothing that stays.
    std::string seen;
    node->PeekPropertyAt(slot, [&](KDuzProperty& property) { seen = property.GetName(); });
    EXPECT_EQ(seen, node->GetPropertyNameAt(slot));
    EXPECT_EQ(internal->PeekProperty(slot), nullptr);
    EXPECT_FALSE(node->IsPropertyHandleMade(slot));

    // Made and connected: held, so it stays.
    KProperty* property = internal->GetProperty(slot);
    ASSERT_NE(property, nullptr);
    KPlug other;
    ASSERT_TRUE(property->ConnectSource(&other));
    EXPECT_FALSE(internal->ReleaseSlot(slot));
    EXPECT_EQ(internal->PeekProperty(slot), property);
    property->DisconnectSource(&other);
    // Still listed without a handle by the node: it waits for its handle.
    EXPECT_FALSE(internal->ReleaseSlot(slot));
    EXPECT_EQ(internal->PeekProperty(slot), property);
    node->Destroy();
    manager->Destroy();
}

}  // namespace
}  // namespace duzsdk
