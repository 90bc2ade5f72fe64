// The camera switcher's "Camera Index" through three generations of every
// DUZ form: the first read turns the file's positions in the switcher's
// list into positions among the scene's cameras, and after it nothing
// moves, whatever the keys hold (fractions, values past the list, names no
// camera has, a name listed twice).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzNode.h"

namespace {

using namespace duzsdk;

// The switcher's list and the default and key values of its "Camera Index"
// in every take.
struct SwitcherState {
    std::vector<std::string> names;
    std::vector<float> values;
    int defaultIndex = 0;

    bool operator==(const SwitcherState&) const = default;
};

std::string Print(const SwitcherState& state) {
    std::string text = "names:";
    for (const std::string& name : state.names) text += " " + name;
    text += "; values:";
    for (float value : state.values) text += " " + std::to_string(value);
    return text + "; default " + std::to_string(state.defaultIndex);
}

SwitcherState StateOf(KDuzScene* scene) {
    SwitcherState state;
    KDuzNode* node = scene->GetCameraSwitcherNode();
    auto* switcher = node != nullptr ? dynamic_cast<KDuzCameraSwitcher*>(node->GetNodeAttribute()) : nullptr;
    if (switcher == nullptr) return state;
    for (int i = 0; i < switcher->GetCameraNameCount(); ++i) state.names.emplace_back(switcher->GetCameraName(i));
    state.defaultIndex = switcher->GetDefaultCameraIndex();
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        KFCurve* curve = node->GetTakeNodeAt(t)->GetCameraIndexCurve();
        if (curve == nullptr) continue;
        state.values.push_back(curve->GetDefaultValue());
        for (int k = 0; k < curve->KeyGetCount(); ++k) state.values.push_back(curve->KeyGetValue(k));
    }
    return state;
}

class SwitcherGenerations : public duztest::Duz5WriterTestBase {
protected:
    // Cameras B, A and C, in that order in the scene; the switcher's list
    // names them otherwise, A twice, and a camera no node is; the keys point
    // at each, past the list, between positions and below it.
    void BuildSwitcherScene() {
        for (const char* name : {"B", "A", "C"}) {
            KDuzNode* node = KDuzNode::Create(manager, name);
            node->SetNodeAttribute(KDuzCamera::Create(manager, ""));
            scene->GetRootNode()->AddChild(node);
        }
        KDuzNode* node = scene->GetCameraSwitcherNode();
        ASSERT_NE(node, nullptr);
        auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(node->GetNodeAttribute());
        ASSERT_NE(switcher, nullptr);
        for (const char* name : {"A", "Gone", "B", "A"}) switcher->AddCameraName(name);
        switcher->SetDefaultCameraIndex(3);
        KDuzTakeNode* take = node->CreateTakeNode("Switching");
        ASSERT_NE(take, nullptr);
        KFCurve* curve = take->GetCameraIndexCurve();
        ASSERT_NE(curve, nullptr);
        const float values[] = {1.0f, 2.0f, 3.0f, 4.0f, 2.5f, 4.75f, 5.5f, 7.25f, 0.5f, -1.0f};
        for (int k = 0; k < static_cast<int>(std::size(values)); ++k) {
            KTime time;
            time.SetSecondDouble(k);
            const int index = curve->KeyAdd(time);
            curve->KeySetValue(index, values[k]);
        }
    }
};

TEST_F(SwitcherGenerations, TheFirstReadIsAFixedPoint) {
    BuildSwitcherScene();
    for (const duztest::DuzForm& form : duztest::kSixDuzForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("switcher.duz");
        KDuzScene* current = scene;
        SwitcherState first;
        for (int generation = 1; generation <= 3; ++generation) {
            SCOPED_TRACE(generation);
            ASSERT_TRUE(WriteInForm(current, form, path)) << lastExportError;
            if (current != scene) current->Destroy();
            current = ReadInForm(form, path);
            ASSERT_NE(current, nullptr) << lastImportError;
            const SwitcherState state = StateOf(current);
            if (generation == 1) {
                first = state;
                // The list is the scene's cameras, then the name no camera
                // has (a version 5 file lists the scene's cameras only).
                if (form.version6) {
                    EXPECT_EQ(state.names, (std::vector<std::string>{"B", "A", "C", "Gone", "A"})) << Print(state);
                }
                ASSERT_FALSE(state.values.empty());
            } else {
                EXPECT_EQ(state, first) << Print(state) << "\nfirst read: " << Print(first);
            }
        }
        current->Destroy();
    }
}

// The values a version 6 file gives, read once: positions of names that
// moved take their new places, the others keep their values whole.
TEST_F(SwitcherGenerations, PositionsMoveWithTheirNamesAndTheRestStays) {
    BuildSwitcherScene();
    const std::string path = PathOf("switcher6.duz");
    ASSERT_TRUE(Export(scene, path, duztest::kBinary)) << lastExportError;
    KDuzScene* read = Import(path);
    ASSERT_NE(read, nullptr) << lastImportError;
    const SwitcherState state = StateOf(read);
    // "A" at 1 is camera A (2), "Gone" at 2 follows the cameras (4), "B" at
    // 3 is 1, the second "A" at 4, no camera's, follows "Gone" (5); 2.5 and
    // 4.75 lie at positions whose names moved; past the list and below it
    // the values stay, fractions and all.
    const std::vector<float> keys = {2.0f, 4.0f, 1.0f, 5.0f, 4.0f, 5.0f, 5.5f, 7.25f, 0.5f, -1.0f};
    ASSERT_GE(state.values.size(), keys.size());
    const std::vector<float> got(state.values.end() - static_cast<long>(keys.size()), state.values.end());
    EXPECT_EQ(got, keys) << Print(state);
    EXPECT_EQ(state.defaultIndex, 1);
    read->Destroy();
}

}  // namespace
