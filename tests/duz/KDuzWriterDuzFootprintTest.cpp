// The version 5 writer reads a node without making anything on it: no
// property handle, no property of a shared slot, no limits, no filled
// default take; and what it writes from a take still waiting to be filled
// is what it writes once that take is filled.
#include "KDuzWriterDuzTestSupport.h"
#include "platform/Clock.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNodeInternal.h"
#include "sdk/scene/KDuzNodeLimits.h"
#include "sdk/scene/KDuzNull.h"

#include <functional>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

using Vector3 = duzVectorTemplate3<double>;

// Per property of the object: whether its handle is made, and whether its
// internal property is; then whether the node's take still waits.
std::string NodeAndTakeMap(const KDuzNode* node) {
    std::string map;
    const KObject* internal = node->GetInternalObject();
    for (int i = 0; i < node->GetPropertyCount(); ++i) map += node->IsPropertyHandleMade(i) ? 'H' : '-';
    for (int i = 0; internal != nullptr && i < internal->GetPropertyCount(); ++i)
        map += internal->PeekProperty(i) != nullptr ? 'P' : '-';
    map += node->IsTakeContentPending() ? " waiting" : " filled";
    return map;
}

class Duz5NodeFootprint : public duztest::Duz5WriterTestBase, public ::testing::WithParamInterface<int> {
protected:
    KDuzNode* AddNode(const char* name, bool withNull = true) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        if (withNull) node->SetNodeAttribute(KDuzNull::Create(manager, ""));
        scene->GetRootNode()->AddChild(node);
        return node;
    }

    // The models' records, from the first node's name to the takes: the
    // header and a binary file's footer carry the time of the write.
    std::string Write(const char* name) {
        const std::string path = PathOf(name);
        EXPECT_TRUE(WriteDuz5(scene, path, GetParam())) << lastExportError;
        const std::string bytes = duztest::ReadFileBytes(path);
        const size_t first = bytes.find("Plain");
        const size_t takes = bytes.find("Takes", first);
        EXPECT_TRUE(first != std::string::npos && takes != std::string::npos);
        return first != std::string::npos && takes != std::string::npos ? bytes.substr(first, takes - first) : bytes;
    }
};

TEST_P(Duz5NodeFootprint, WaitingTakesAreWrittenAsFilledOnesAndStayWaiting) {
    struct Case {
        const char* name;
        // Whether the write may leave the node as it found it.
        bool untouched;
        std::function<void(KDuzNode*)> set;
    };
    const Case cases[] = {
        {"Plain", true, [](KDuzNode*) {}},
        {"NoAttribute", true, nullptr},
        // Values a float does not hold: a filled take's curves keep floats.
        {"Moved", true,
         [](KDuzNode* node) {
             node->SetLclTranslation(Vector3(0.1, -2.7, 1e-3));
             node->SetLclRotation(Vector3(33.3, 0.0, -190.25));
             node->SetLclScaling(Vector3(1.1, 2.0, 0.3));
         }},
        {"Hidden", true, [](KDuzNode* node) { node->SetVisibility(false); }},
        {"Sized", true, [](KDuzNode* node) { static_cast<KDuzNull*>(node->GetNodeAttribute())->SetSize(7.5); }},
        // Limits in use, a look-at link and an animatable user property are
        // read through what the node made for them.
        {"Limited", false,
         [](KDuzNode* node) {
             KDuzLimits* rotation = node->GetLimits()->GetLimits(eDuzLimitRotation);
             rotation->SetActive(true);
             rotation->SetMinActive(true, false, false);
             rotation->SetMin(KgeTVector(-45.0, 0.0, 0.0, 1.0));
         }},
        {"Looking", false,
         [this](KDuzNode* node) { node->SetLookAtTarget(scene->GetRootNode()->FindChild("Plain", false)); }},
        {"Tagged", false,
         [](KDuzNode* node) {
             KDuzProperty tag = KDuzProperty::Create(node, "Tag", PropertyDataTypeFromName("Number"));
             tag.ModifyFlag(kDuzPropertyUser, true);
             tag.ModifyFlag(kDuzPropertyAnimatable, true);
             const double value = 0.625;
             tag.SetValue(&value, eValueKindDouble);
         }},
        {"Lit", false,
         [this](KDuzNode* node) {
             if (KDuzObject* null = node->SetNodeAttribute(KDuzLight::Create(manager, ""))) null->Destroy();
         }},
    };
    std::vector<KDuzNode*> nodes;
    for (const Case& c : cases) {
        nodes.push_back(AddNode(c.name, c.set != nullptr));
        if (c.set) c.set(nodes.back());
    }
    std::vector<std::string> before;
    for (KDuzNode* node : nodes) before.push_back(NodeAndTakeMap(node));
    const std::string waiting = Write("waiting.duz");
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].untouched) {
            EXPECT_EQ(NodeAndTakeMap(nodes[i]), before[i]);
        }
        nodes[i]->GetDefaultTakeNode();
    }
    EXPECT_TRUE(waiting == Write("filled.duz")) << "a waiting take is written otherwise than when filled";
}

// Still nodes with the file's take made current without keys, as a 3DS
// read leaves them: the write asks whether their channels are animated,
// writes the default take's channels and the current take's, and makes
// neither take; the file is the one written once the takes are made.
TEST_P(Duz5NodeFootprint, StillNodesWaitingCopiesAreWrittenAsFilledOnesAndStayUnmade) {
    const duzplatform::ScopedFixedLocalDateTime fixed(duzplatform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 1});
    std::vector<KDuzNode*> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(AddNode(("Still" + std::to_string(i)).c_str(), i != 3));
        nodes.back()->SetLclTranslation(Vector3(i, 0.1, -2.7));
        ASSERT_TRUE(nodes.back()->CreateCurrentTakeNodeLater("Take 001"));
    }
    const std::string waiting = PathOf("waiting.duz");
    ASSERT_TRUE(WriteDuz5(scene, waiting, GetParam())) << lastExportError;
    for (KDuzNode* node : nodes) {
        EXPECT_TRUE(node->IsTakeContentPending()) << node->GetName();
        EXPECT_EQ(node->GetFilledCurrentTakeNode(), nullptr) << node->GetName();
        ASSERT_NE(node->GetCurrentTakeNode(), nullptr);
    }
    const std::string filled = PathOf("filled.duz");
    ASSERT_TRUE(WriteDuz5(scene, filled, GetParam())) << lastExportError;
    const std::string difference =
        duztest::FirstDifference(duztest::ReadFileBytes(waiting), duztest::ReadFileBytes(filled));
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Modes, Duz5NodeFootprint,
                         ::testing::Values(KDuzWriterDuz::eBinary, KDuzWriterDuz::eAscii),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(duztest::Duz5ModeName(info.param));
                         });

}  // namespace
}  // namespace duzsdk
