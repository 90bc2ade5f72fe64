// Many nodes sharing one attribute (the references of a block to its mesh),
// destroyed one by one in orders that take them from the front, the back and
// the middle of the attribute's, the parent's, the scene's and the
// registry's long lists, and then in bulk with their manager. What stays
// keeps its connections, in order; the attribute stays linked to a node that
// carries it, and goes with the last one.
#include "tests/scene/KDuzNodeTestSupport.h"

#include "sdk/scene/KDuzScene.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

using testing_node::TypedAttribute;

// Past every bound below which a connection list is walked or moved whole.
constexpr int kNodes = 300;

enum class DestroyOrderKind { kLastFirst, kFirstFirst, kByNameLastFirst, kMiddleOut, kEveryOtherThenRest, kShuffled };

// The names a read gives the references of one block: "n", "n1", "n2", ...
std::string ReferenceName(int i) { return i == 0 ? std::string("n") : "n" + std::to_string(i); }

std::vector<int> ReferencesByName(int count) {
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [](int a, int b) { return ReferenceName(a) < ReferenceName(b); });
    return order;
}

std::vector<int> DestroyOrder(DestroyOrderKind order, int count) {
    std::vector<int> out(static_cast<size_t>(count));
    std::iota(out.begin(), out.end(), 0);
    switch (order) {
        case DestroyOrderKind::kFirstFirst: break;
        case DestroyOrderKind::kLastFirst: std::reverse(out.begin(), out.end()); break;
        case DestroyOrderKind::kByNameLastFirst:
            // As the manager's destroy takes a scene read by name: its
            // objects last first, in the scene's order.
            out = ReferencesByName(count);
            std::reverse(out.begin(), out.end());
            break;
        case DestroyOrderKind::kMiddleOut: {
            std::vector<int> middle;
            for (int step = 0; step < 2 * count; ++step) {
                const int at = count / 2 + ((step % 2) != 0 ? (step + 1) / 2 : -(step / 2));
                if (at >= 0 && at < count) middle.push_back(at);
            }
            out = middle;
            break;
        }
        case DestroyOrderKind::kEveryOtherThenRest: {
            std::vector<int> odd;
            std::vector<int> even;
            for (int i = 0; i < count; ++i) ((i % 2) != 0 ? odd : even).push_back(i);
            out = odd;
            out.insert(out.end(), even.begin(), even.end());
            break;
        }
        case DestroyOrderKind::kShuffled: {
            std::mt19937 random(20261214u);
            std::shuffle(out.begin(), out.end(), random);
            break;
        }
    }
    return out;
}

struct DestroyShape {
    const char* what;
    DestroyOrderKind order;
    // Every keepEvery-th node stays (0: none); the rest are destroyed one by one.
    int keepEvery;
    // Children added to the parent sorted by name, as the DXF reader adds them.
    bool parentByName;
    // A node made after the others, carrying the attribute too: an entry at
    // the back of every list that outlives the rest.
    bool lateNode;
};

// The nodes of the scene's objects, of the manager's, of the attribute's
// destinations and of the root's children, each in its list's order and
// limited to the nodes made here.
struct SurvivorLists {
    std::vector<KDuzObject*> manager;
    std::vector<KDuzObject*> scene;
    std::vector<KDuzObject*> attribute;
    std::vector<KDuzObject*> children;
};

SurvivorLists ReadSurvivors(KDuzSdkManager* manager, KDuzScene* scene, KDuzObject* attribute, const std::set<KDuzObject*>& ours) {
    SurvivorLists lists;
    const KClassId nodeClass = KDuzNode::ClassId();
    for (int i = 0; i < manager->GetObjectCount(nodeClass); ++i) {
        if (ours.count(manager->GetObject(nodeClass, i)) != 0) lists.manager.push_back(manager->GetObject(nodeClass, i));
    }
    for (int i = 0; i < scene->GetSrcObjectCount(nodeClass); ++i) {
        if (ours.count(scene->GetSrcObject(nodeClass, i)) != 0) lists.scene.push_back(scene->GetSrcObject(nodeClass, i));
    }
    if (attribute != nullptr) {
        for (int i = 0; i < attribute->GetDstObjectCount(nodeClass); ++i) lists.attribute.push_back(attribute->GetDstObject(nodeClass, i));
    }
    KDuzNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) lists.children.push_back(root->GetChild(i));
    return lists;
}

// A shared attribute that counts the notices it hears about its links, in a
// counter that outlives it.
class CountingAttribute : public TypedAttribute {
public:
    CountingAttribute(KDuzSdkManager* manager, int* notices) : TypedAttribute(manager, "mesh", eMesh), mNotices(notices) {}
    bool ConnectNotify(const KDuzConnectEvent& event) override {
        ++*mNotices;
        return TypedAttribute::ConnectNotify(event);
    }
    static CountingAttribute* Make(KDuzSdkManager* manager, int* notices) {
        auto* attribute = new CountingAttribute(manager, notices);
        attribute->PostCreate();
        manager->RegisterObject(attribute);
        return attribute;
    }

private:
    int* mNotices;
};

// What a listener on the attribute's internal object hears: the cuts of
// its links to the nodes, by node.
struct HeardCuts {
    std::set<const KPlug*> nodes;
    std::multiset<const KPlug*> cut;
};

bool CountCut(void* target, const KPlugEventChain*, int code, KPlug*, int, KPlug* other, int, KPlug*) {
    auto* heard = static_cast<HeardCuts*>(target);
    if (code == kEventDestinationRemoved && heard->nodes.count(other) != 0) heard->cut.insert(other);
    return true;
}

TEST(SharedAttributeDestroyTest, SurvivorsKeepTheirListsInOrder) {
    const DestroyShape kShapes[] = {
        {"last first, all", DestroyOrderKind::kLastFirst, 0, false, false},
        {"first first, all", DestroyOrderKind::kFirstFirst, 0, false, false},
        {"by name, as a read scene goes", DestroyOrderKind::kByNameLastFirst, 0, true, false},
        {"by name, a late node outlives them", DestroyOrderKind::kByNameLastFirst, 0, true, true},
        {"by name, every seventh stays", DestroyOrderKind::kByNameLastFirst, 7, true, true},
        {"from the middle out, every fifth stays", DestroyOrderKind::kMiddleOut, 5, false, true},
        {"every other, then the rest", DestroyOrderKind::kEveryOtherThenRest, 0, true, false},
        {"shuffled, every third stays", DestroyOrderKind::kShuffled, 3, true, true},
        {"shuffled, all", DestroyOrderKind::kShuffled, 0, false, false},
        {"none one by one: all with the manager", DestroyOrderKind::kLastFirst, 1, true, true},
    };
    for (const DestroyShape& shape : kShapes) {
        SCOPED_TRACE(shape.what);
        const int plugsBefore = KPlug::GetLiveCount();
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzNode* root = scene->GetRootNode();
        TypedAttribute* attribute = TypedAttribute::Make(manager, "mesh", eMesh);
        const HdlKObject attributeHandle = HdlKObject::FromPlug(attribute->GetInternalPlug());

        std::vector<KDuzNode*> nodes;
        for (int i = 0; i < kNodes; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ReferenceName(i).c_str());
            ASSERT_NE(node, nullptr);
            node->SetNodeAttribute(attribute);
            nodes.push_back(node);
        }
        std::vector<int> parentOrder(static_cast<size_t>(kNodes));
        std::iota(parentOrder.begin(), parentOrder.end(), 0);
        if (shape.parentByName) parentOrder = ReferencesByName(kNodes);
        for (const int i : parentOrder) ASSERT_TRUE(root->AddChild(nodes[static_cast<size_t>(i)]));
        KDuzNode* late = nullptr;
        if (shape.lateNode) {
            late = KDuzNode::Create(manager, "late");
            late->SetNodeAttribute(attribute);
            root->AddChild(late);
        }

        auto stays = [&](int i) { return shape.keepEvery > 0 && i % shape.keepEvery == shape.keepEvery - 1; };
        for (const int i : DestroyOrder(shape.order, kNodes)) {
            if (!stays(i)) nodes[static_cast<size_t>(i)]->Destroy();
        }

        std::set<KDuzObject*> ours;
        std::vector<KDuzObject*> made;      // survivors in the order they were made
        std::vector<KDuzObject*> parented;  // and in the order they were added
        for (int i = 0; i < kNodes; ++i) {
            if (stays(i)) made.push_back(nodes[static_cast<size_t>(i)]);
        }
        for (const int i : parentOrder) {
            if (stays(i)) parented.push_back(nodes[static_cast<size_t>(i)]);
        }
        if (late != nullptr) {
            made.push_back(late);
            parented.push_back(late);
        }
        ours.insert(made.begin(), made.end());

        KDuzObject* kept = KDuzGetPublicObject(attributeHandle.Get());
        if (made.empty()) {
            EXPECT_EQ(kept, nullptr) << "the last node takes the attribute";
        } else {
            ASSERT_EQ(kept, attribute);
            EXPECT_EQ(ours.count(attribute->GetNode()), 1u) << "linked to a node that carries it";
        }
        const SurvivorLists lists = ReadSurvivors(manager, scene, kept, ours);
        EXPECT_EQ(lists.manager, made);
        EXPECT_EQ(lists.scene, parented);
        EXPECT_EQ(lists.children, parented);
        if (kept != nullptr) {
            EXPECT_EQ(lists.attribute, made);
        }
        for (KDuzObject* node : made) {
            EXPECT_EQ(static_cast<KDuzNode*>(node)->GetNodeAttribute(), attribute);
            EXPECT_EQ(static_cast<KDuzNode*>(node)->GetParent(), root);
        }
        EXPECT_EQ(manager->GetError().GetLastErrorIndex(), -1);

        // The survivors go with the manager, together.
        manager->Destroy();
        EXPECT_EQ(KPlug::GetLiveCount(), plugsBefore);
    }
}


TEST(SharedAttributeDestroyTest, NodesGoingCostTheirAttributeNoNoticeEach) {
    // The references of one block going, one by one from the last or all
    // with their manager: the attribute hears only the notices that move
    // its link back from the one node it is linked to, however many go,
    // where it used to hear three for every node. A listener on its
    // internal object still hears the cut of every link, once.
    struct Case {
        const char* what;
        int nodes;
        bool withManager;
        bool listening;
    };
    const Case kCases[] = {
        {"50, one by one", 50, false, false},
        {"400, one by one", 400, false, false},
        {"50, with the manager", 50, true, false},
        {"400, with the manager", 400, true, false},
        {"400, one by one, listened to", 400, false, true},
        {"400, with the manager, listened to", 400, true, true},
    };
    int fewest = -1;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int plugsBefore = KPlug::GetLiveCount();
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        int notices = 0;
        CountingAttribute* attribute = CountingAttribute::Make(manager, &notices);
        const HdlKObject attributeHandle = HdlKObject::FromPlug(attribute->GetInternalPlug());
        std::vector<KDuzNode*> nodes;
        HeardCuts heard;
        for (int i = 0; i < c.nodes; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ReferenceName(i).c_str());
            ASSERT_NE(node, nullptr);
            node->SetNodeAttribute(attribute);
            ASSERT_TRUE(scene->GetRootNode()->AddChild(node));
            nodes.push_back(node);
            heard.nodes.insert(node->GetInternalPlug());
        }
        if (c.listening) attribute->GetInternalPlug()->AddListener(&heard, nullptr, nullptr, &CountCut);
        notices = 0;
        if (c.withManager) {
            manager->Destroy();
        } else {
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->Destroy();
            EXPECT_EQ(KDuzGetPublicObject(attributeHandle.Get()), nullptr) << "the last node takes the attribute";
            manager->Destroy();
        }
        EXPECT_EQ(KPlug::GetLiveCount(), plugsBefore);
        // The same few notices for 50 nodes as for 400.
        if (fewest < 0) fewest = notices;
        EXPECT_EQ(notices, fewest);
        EXPECT_LE(notices, 6);
        if (c.listening) {
            // Every link but the last node's, which goes with the attribute
            // itself (its own teardown cuts it, heard the same way).
            EXPECT_GE(static_cast<int>(heard.cut.size()), c.nodes - 1);
            EXPECT_LE(static_cast<int>(heard.cut.size()), c.nodes);
            std::set<const KPlug*> once(heard.cut.begin(), heard.cut.end());
            EXPECT_EQ(once.size(), heard.cut.size()) << "each link is cut once";
        }
    }
}

}  // namespace
}  // namespace duzsdk
