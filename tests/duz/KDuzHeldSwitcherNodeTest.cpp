// A caller holds the scene's camera-switcher node across DUZ imports into
// that scene, as it may hold the root node: the object stays, in every DUZ
// form. A good read gives it the file's switcher node (its name,
// properties, switcher, animation, children); a read that fails, however
// late, leaves it as emptying the scene does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzNode.h"

using namespace duzsdk;

namespace {

// A progress listener that stops the work at report `stopAt`, having
// counted the reports.
struct StopSwitcherReadAt {
    int heard = 0;
    int stopAt = -1;
    static bool Hear(const KProgressReport&, void* data) {
        auto* self = static_cast<StopSwitcherReadAt*>(data);
        return self->heard++ != self->stopAt;
    }
};

std::vector<std::string> CameraNamesOf(KDuzNode* node) {
    std::vector<std::string> names;
    auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(node->GetCameraSwitcher());
    for (int i = 0; switcher != nullptr && i < switcher->GetCameraNameCount(); ++i)
        names.emplace_back(switcher->GetCameraName(i));
    return names;
}

// The keys of the switcher's camera index in the take, empty without it.
std::vector<float> KeysOf(KDuzNode* node, const char* take) {
    std::vector<float> values;
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        KDuzTakeNode* takeNode = node->GetTakeNodeAt(t);
        if (std::string(takeNode->GetName()) != take) continue;
        if (KFCurve* curve = takeNode->GetCameraIndexCurve())
            for (int k = 0; k < curve->KeyGetCount(); ++k) values.push_back(curve->KeyGetValue(k));
    }
    return values;
}

class HeldSwitcherNode : public duztest::Duz5WriterTestBase {
protected:
    void TearDown() override {
        duztest::GlobalProgress()->SetCallback(nullptr, nullptr);
        Duz5WriterTestBase::TearDown();
    }

    bool ImportInto(KDuzScene* into, const std::string& path, StopSwitcherReadAt& listener, const char* password) {
        return duztest::ImportHeard(manager, into, path, listener, password, lastImportError);
    }

    // Two cameras, the switcher switching between them in a take of its
    // own, a property of the file's on the switcher node, which is placed
    // and carries a node of its own.
    void BuildSwitcherScene() {
        for (const char* name : {"Near", "Far"}) {
            KDuzNode* node = KDuzNode::Create(manager, name);
            node->SetNodeAttribute(KDuzCamera::Create(manager, ""));
            scene->GetRootNode()->AddChild(node);
        }
        KDuzNode* node = scene->GetCameraSwitcherNode();
        auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(node->GetCameraSwitcher());
        ASSERT_NE(switcher, nullptr);
        for (const char* name : {"Near", "Far"}) switcher->AddCameraName(name);
        KDuzProperty made = KDuzProperty::Create(node, "FromFile", PropertyDataTypeFromName("Integer"), "");
        made.ModifyFlag(kDuzPropertyUser, true);
        const int seven = 7;
        made.SetValue(&seven, eValueKindInt);
        node->SetLclTranslation(duzVectorTemplate3<double>(1.0, 2.0, 3.0));
        node->AddChild(KDuzNode::Create(manager, "Below"));
        KDuzTakeNode* take = node->CreateTakeNode("Switching");
        ASSERT_NE(take, nullptr);
        KFCurve* curve = take->GetCameraIndexCurve();
        ASSERT_NE(curve, nullptr);
        for (int k = 0; k < 2; ++k) curve->KeySet(k, KTime(k * KTime::kTicksPerSecond), k + 1.0f, kFCurveInterpolationConstant);
        KDuzTakeDescription description;
        description.name = "Switching";
        description.localStop = description.referenceStop = KTime(KTime::kTicksPerSecond);
        scene->SetTakeDescription(description);
    }

    // What a held switcher node shows after the scene was emptied.
    static void ExpectEmptied(KDuzNode* held) {
        EXPECT_STREQ(held->GetName(), "Camera Switcher");
        EXPECT_TRUE(CameraNamesOf(held).empty());
        EXPECT_EQ(held->GetTakeNodeCount(), 1);
        EXPECT_EQ(held->GetChildCount(), 0);
        EXPECT_FALSE(held->FindProperty("FromFile").IsValid());
        EXPECT_FALSE(held->FindProperty("Mine").IsValid());
    }
};

TEST_F(HeldSwitcherNode, IsTheSameObjectAfterEveryReadAndHoldsTheFilesSwitcher) {
    BuildSwitcherScene();
    for (const duztest::DuzForm& form : duztest::kSixDuzForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("switcher.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        const char* password = form.password ? "secret" : nullptr;

        KDuzScene* into = KDuzScene::Create(manager, "");
        KDuzNode* held = into->GetCameraSwitcherNode();
        const HdlKObject heldHandle = HdlKObject::FromPlug(held->GetInternalPlug());
        // What the caller put on it goes with the import.
        KDuzProperty::Create(held, "Mine", PropertyDataTypeFromName("Integer"), "").ModifyFlag(kDuzPropertyUser, true);

        // What a new scene's switcher node gets of the file (a version 5
        // file lists the scene's cameras in its own order).
        KDuzScene* fresh = ReadInForm(form, path);
        ASSERT_NE(fresh, nullptr) << lastImportError;
        const std::vector<std::string> names = CameraNamesOf(fresh->GetCameraSwitcherNode());
        const std::vector<float> keys = KeysOf(fresh->GetCameraSwitcherNode(), "Switching");
        EXPECT_EQ(names.size(), 2u);
        EXPECT_EQ(keys.size(), 2u);
        fresh->Destroy(true);

        StopSwitcherReadAt whole;
        ASSERT_TRUE(ImportInto(into, path, whole, password)) << lastImportError;
        ASSERT_TRUE(heldHandle.IsLive());
        ASSERT_EQ(into->GetCameraSwitcherNode(), held);
        EXPECT_STREQ(held->GetName(), "Camera Switcher");
        EXPECT_EQ(CameraNamesOf(held), names);
        EXPECT_EQ(KeysOf(held, "Switching"), keys);
        EXPECT_FALSE(held->FindProperty("Mine").IsValid());
        // A version 5 file keeps the switcher's camera list and animation
        // alone; a version 6 file the whole node.
        if (form.version6) {
            int fromFile = 0;
            EXPECT_TRUE(held->FindProperty("FromFile").GetValue(&fromFile, eValueKindInt));
            EXPECT_EQ(fromFile, 7);
            EXPECT_EQ(held->GetLclTranslation()[0], 1.0);
            ASSERT_EQ(held->GetChildCount(), 1);
            EXPECT_STREQ(held->GetChild(0)->GetName(), "Below");
            EXPECT_EQ(into->FindNode("Below"), held->GetChild(0));
        }
        // The scene holds one switcher node: the held one.
        int switchers = 0;
        for (int i = 0; i < into->GetNodeCount(); ++i)
            if (into->GetNode(i)->GetCameraSwitcher() != nullptr) ++switchers;
        EXPECT_EQ(switchers, 1);

        // Read again into the scene that holds it: still the same object,
        // with the file's contents once.
        StopSwitcherReadAt again;
        ASSERT_TRUE(ImportInto(into, path, again, password)) << lastImportError;
        ASSERT_TRUE(heldHandle.IsLive());
        ASSERT_EQ(into->GetCameraSwitcherNode(), held);
        EXPECT_EQ(CameraNamesOf(held), names);
        EXPECT_EQ(KeysOf(held, "Switching"), keys);
        EXPECT_EQ(held->GetChildCount(), form.version6 ? 1 : 0);

        // Stopped at the last report before the end, the file's switcher
        // read; or refused its password before reading anything.
        struct Failure {
            const char* name;
            int stopAt;
            const char* password;
        };
        const Failure failures[] = {{"stopped", whole.heard - 2, password}, {"wrong password", -1, "wrong"}};
        for (const Failure& failure : failures) {
            if (failure.stopAt < 0 && !form.password) continue;
            SCOPED_TRACE(failure.name);
            StopSwitcherReadAt stopping;
            stopping.stopAt = failure.stopAt;
            EXPECT_FALSE(ImportInto(into, path, stopping, failure.password));
            ASSERT_TRUE(heldHandle.IsLive());
            ASSERT_EQ(into->GetCameraSwitcherNode(), held);
            ExpectEmptied(held);
            EXPECT_EQ(held->GetLclTranslation()[0], 0.0);
            EXPECT_EQ(into->FindNode("Near"), nullptr);
        }
        into->Destroy(true);
    }
}

}  // namespace
