// The scene dump itself: what must and must not change its text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/SceneDump.h"

using namespace duzsdk;

namespace {

// Builds a scene in a manager of its own and returns its dump.
std::string DumpOf(const std::function<void(KDuzSdkManager*, KDuzScene*)>& build,
                   const duztest::SceneDumpOptions& options = {}) {
    // Each dump gets a manager of its own, so objects and name counters from one build never reach
    // another. The text is copied into a string before the manager and its scene are destroyed.
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "scene");
    build(manager, scene);
    std::string dump = duztest::DumpScene(*scene, options);
    manager->Destroy();
    return dump;
}

// The node is both connected to the scene's object list and hung under parent, so it is in the
// scene's list and in the tree.
KDuzNode* AddDumpNode(KDuzSdkManager* manager, KDuzScene* scene, KDuzNode* parent, const char* name) {
    KDuzNode* node = KDuzNode::Create(manager, name);
    scene->ConnectObject(node);
    parent->AddChild(node);
    return node;
}

void AddDouble(KDuzObject* owner, const char* name, double value) {
    // Only the registered "Number" type is used here. The returned handle is dropped once the
    // value is set; the dump is what later shows the property.
    KDuzProperty property = KDuzProperty::Create(owner, name, PropertyDataTypeGetRegistered("Number"));
    property.SetValue(&value, eValueKindDouble);
}

// Two parents each with a child of the same name; the creation order and the
// order of the scene's own object list differ between the variants.
void BuildTwins(KDuzSdkManager* manager, KDuzScene* scene, bool reversed) {
    KDuzNode* root = scene->GetRootNode();
    const char* parents[] = {"Left", "Right"};
    std::vector<KDuzNode*> made(2);
    for (int k = 0; k < 2; ++k) {
        // With reversed false, i runs 0 then 1, so Left is made and connected before Right; with
        // reversed true it runs 1 then 0.
        const int i = reversed ? 1 - k : k;
        made[i] = KDuzNode::Create(manager, parents[i]);
        scene->ConnectObject(made[i]);
    }
    // Children are always added Left then Right, so both variants have the same tree and differ
    // only in creation and connection order.
    for (int i = 0; i < 2; ++i) root->AddChild(made[i]);
    for (int k = 0; k < 2; ++k) {
        const int i = reversed ? 1 - k : k;
        KDuzNode* twin = AddDumpNode(manager, scene, made[i], "Twin");
        // Each twin gets its parent's index as its value: 0 under Left, 1 under Right. The two
        // same-named nodes therefore differ in content as well as in place.
        AddDouble(twin, "side", i);
    }
    const char* materials[] = {"Red", "Blue", "Green"};
    for (int k = 0; k < 3; ++k) {
        // Red, Blue, Green, or Green, Blue, Red. The materials hang under no node, so only their
        // order in the scene's list changes.
        KDuzSurfaceMaterial* material = KDuzSurfacePhong::Create(manager, materials[reversed ? 2 - k : k]);
        scene->ConnectObject(material);
    }
}

TEST(SceneDump, CreationOrderAndDuplicateNamesDoNotChangeTheText) {
    const std::string forward = DumpOf([](KDuzSdkManager* m, KDuzScene* s) { BuildTwins(m, s, false); });
    const std::string reversed = DumpOf([](KDuzSdkManager* m, KDuzScene* s) { BuildTwins(m, s, true); });
    // DiffDumps returns an empty string when the texts match, as the last diff test shows, so the
    // two build orders must dump the same text.
    EXPECT_EQ(duztest::DiffDumps(forward, reversed), "");
    // The twins are told apart, each with its own parent and value.
    EXPECT_NE(forward.find("KDuzNode \"Twin\"#1"), std::string::npos);
    EXPECT_NE(forward.find("KDuzNode \"Twin\"#2"), std::string::npos);
    EXPECT_EQ(forward.find('?'), std::string::npos) << "an object was referenced but not dumped";
}

TEST(SceneDump, ChildOrderIsKept) {
    auto build = [](bool swap) {
        return DumpOf([swap](KDuzSdkManager* m, KDuzScene* s) {
            AddDumpNode(m, s, s->GetRootNode(), swap ? "B" : "A");
            AddDumpNode(m, s, s->GetRootNode(), swap ? "A" : "B");
        });
    };
    // Unlike creation order, the order of children under one parent is part of the scene: A,B and
    // B,A must give different text.
    EXPECT_NE(duztest::DiffDumps(build(false), build(true)), "");
}

TEST(SceneDump, ValuesAreBitExact) {
    struct Case {
        double value;
        const char* text;
    };
    // Each case pins the exact printed text. The next double above 1 needs 17 significant digits,
    // -0 keeps its sign, NaN is written with hex digits in parentheses, and the smallest denormal
    // is written with an exponent.
    const Case cases[] = {
        {1.0, "value=1\n"},
        {std::nextafter(1.0, 2.0), "value=1.0000000000000002\n"},
        {-0.0, "value=-0\n"},
        {std::numeric_limits<double>::infinity(), "value=inf\n"},
        {-std::numeric_limits<double>::infinity(), "value=-inf\n"},
        {std::numeric_limits<double>::quiet_NaN(), "value=nan(0x7ff8000000000000)\n"},
        {std::numeric_limits<double>::denorm_min(), "value=4.9406564584124654e-324\n"},
    };
    std::vector<std::string> dumps;
    for (const Case& c : cases) {
        // c is captured by reference; this works because DumpOf calls build before it returns.
        dumps.push_back(DumpOf([&](KDuzSdkManager* m, KDuzScene* s) {
            AddDouble(AddDumpNode(m, s, s->GetRootNode(), "N"), "x", c.value);
        }));
        EXPECT_NE(dumps.back().find(c.text), std::string::npos) << c.text;
    }
    // Every pair of dumps must differ, so no two of these values may print alike, for example 1
    // and its next double.
    for (std::size_t i = 0; i < dumps.size(); ++i)
        for (std::size_t j = i + 1; j < dumps.size(); ++j)
            EXPECT_NE(dumps[i], dumps[j]) << cases[i].text << " vs " << cases[j].text;
}

TEST(SceneDump, NamesAreEscapedToPlainText) {
    const std::string dump = DumpOf([](KDuzSdkManager* m, KDuzScene* s) {
        // The name mixes bytes above 0x7f, double quotes and a newline. The expected text writes
        // the high bytes and the newline as \x escapes and each quote as \".
        AddDumpNode(m, s, s->GetRootNode(), "caf\xc3\xa9 \"q\"\n");
    });
    EXPECT_NE(dump.find("\"caf\\xc3\\xa9 \\\"q\\\"\\x0a\""), std::string::npos);
}

TEST(SceneDump, TakesCanBeLeftOut) {
    auto build = [](KDuzSdkManager* m, KDuzScene* s) { AddDumpNode(m, s, s->GetRootNode(), "N"); };
    const std::string with = DumpOf(build);
    // With the first option set to false, the dump has no take lines, no anim= entries and no
    // curveNode text. With the default options it includes take 0 "Default".
    const std::string without = DumpOf(build, duztest::SceneDumpOptions{false});
    EXPECT_NE(with.find("  take 0 \"Default\""), std::string::npos);
    EXPECT_EQ(without.find("take "), std::string::npos);
    EXPECT_EQ(without.find("anim="), std::string::npos);
    EXPECT_EQ(without.find("curveNode"), std::string::npos);
}

TEST(SceneDump, DiffShowsTheFirstDifferenceWithContext) {
    EXPECT_EQ(duztest::DiffDumps("a\nb\n", "a\nb\n"), "");
    const std::string diff = duztest::DiffDumps("1\n2\n3\n4\n5\n6\n", "1\n2\n3\n4\nX\n6\n");
    EXPECT_NE(diff.find("line 5"), std::string::npos) << diff;
    EXPECT_NE(diff.find("  4  4\n"), std::string::npos) << diff;
    EXPECT_NE(diff.find("- 5  5\n"), std::string::npos) << diff;
    EXPECT_NE(diff.find("+ 5  X\n"), std::string::npos) << diff;
    EXPECT_NE(diff.find("  6  6\n"), std::string::npos) << diff;
    // A line only one side has.
    const std::string longer = duztest::DiffDumps("a\n", "a\nb\n");
    // A line that only one side has is shown as an added line with its number.
    EXPECT_NE(longer.find("+ 2  b"), std::string::npos) << longer;
    // A missing final newline alone counts as a difference.
    EXPECT_NE(duztest::DiffDumps("a\n", "a"), "");
}

}  // namespace

// An object linked only to a property (a texture on a material's colour)
// is part of the scene, and so is the link.
TEST(SceneDump, ObjectsLinkedToAPropertyAreShown) {
    // The texture is never connected to the scene itself; it is reached only through the
    // material's DiffuseColor property. Yet it must appear as an object of its own and as a link
    // line under that property.
    const std::string dump = DumpOf([](KDuzSdkManager* manager, KDuzScene* scene) {
        auto* paint = KDuzSurfacePhong::Create(manager, "Paint");
        scene->ConnectObject(paint);
        auto* wood = KDuzTexture::Create(manager, "Wood");
        KDuzProperty diffuse = paint->FindProperty("DiffuseColor");
        // If this assertion fails, it returns only from the build lambda; DumpOf still dumps the
        // scene and destroys the manager.
        ASSERT_TRUE(diffuse.ConnectSrcObject(wood));
    });
    EXPECT_NE(dump.find("\nobject KDuzTexture \"Wood\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("property \"DiffuseColor\""), std::string::npos);
    EXPECT_NE(dump.find("\n    link src KDuzTexture \"Wood\"\n"), std::string::npos) << dump;
}
