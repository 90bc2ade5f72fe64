// Channel trees of KFCurveNode, their evaluation and layers, and KDuzTakeNode.

#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <string>
#include <thread>

#include "KFCurveTestUtil.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KFirstNameIndex.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KPropertyTemplate.h"

namespace duzsdk {
namespace {

using test::Fill;
using test::Sec;

// Data types stand for themselves here; only their names matter to the tree.
class TestType : public KDataType {
public:
    explicit TestType(const char* name) : KDataType(name, 8, 1, nullptr) {}
};
const TestType kLclTranslation("Lcl Translation");
const TestType kLclRotation("Lcl Rotation");
const TestType kVisibility("Visibility");
const TestType kTimeWarp("TimeWarp");

constexpr double kNodeTolerance = 1e-5;

// A leaf with one linear key pair, or a constant value.
KFCurveNode* LeafNode(const char* name, float v0, float v1 = NAN)
{
    KFCurveNode* node = KFCurveNodeCreate(name);
    node->SetCurve(KFCurveCreate());
    if (std::isnan(v1)) {
        node->GetCurve()->SetDefaultValue(v0);
    } else {
        Fill(*node->GetCurve(), {{0, v0, kFCurveInterpolationLinear, 0}, {1, v1, kFCurveInterpolationLinear, 0}});
    }
    return node;
}

KFCurveNode* VectorNode(const char* name, const KDataType* type, int layerType, float x, float y, float z)
{
    KFCurveNode* node = KFCurveNodeCreate(name, type, layerType);
    node->AddChild(LeafNode("X", x));
    node->AddChild(LeafNode("Y", y));
    node->AddChild(LeafNode("Z", z));
    return node;
}

// A node made without a data type reports its own name as its type name, so "Translation" comes
// back from GetTypeName.
TEST(KFCurveNodeTest, ChildAccessAndNames)
{
    KFCurveNode* root = KFCurveNodeCreate("Transform");
    KFCurveNode* t = KFCurveNodeCreate("Translation");
    // AddChild returns the position the child took, which is 0 for the first child.
    EXPECT_EQ(root->AddChild(t), 0);
    EXPECT_EQ(t->GetParent(), root);
    // An index below zero or past the last child gives nullptr.
    EXPECT_EQ(root->GetChild(-1), nullptr);
    EXPECT_EQ(root->GetChild(1), nullptr);
    // Name look-up ignores case, so "translation" finds the child named "Translation".
    EXPECT_EQ(root->FindChildIndexByName("translation"), 0);
    EXPECT_EQ(root->FindChildIndexByName("rotation"), -1);
    EXPECT_STREQ(t->GetTypeName(), "Translation");
    KFCurveNode* warp = KFCurveNodeCreate("Warp", &kTimeWarp);
    // With the TimeWarp type the type name comes back empty, not as the node's name "Warp".
    EXPECT_STREQ(warp->GetTypeName(), "");
    delete warp;

    // InsertChildSorted returns where the child landed. "Alpha" sorts before "Translation" and
    // goes to 0. "Zeta" sorts after it and goes to 2, giving Alpha, Translation, Zeta.
    EXPECT_EQ(root->InsertChildSorted(KFCurveNodeCreate("Alpha")), 0);
    EXPECT_EQ(root->InsertChildSorted(KFCurveNodeCreate("Zeta")), 2);
    EXPECT_TRUE(root->HasChild(t));
    // Passing true creates the child with a curve, as the next check shows. The second call passes
    // "x" and false and finds that same node by its case-blind name instead of making another one.
    KFCurveNode* deep = t->FindOrCreateChild("X", true);
    EXPECT_NE(deep->GetCurve(), nullptr);
    EXPECT_EQ(t->FindOrCreateChild("x", false), deep);
    // HasChild looks only at direct children unless its second argument is true, which makes it
    // search the whole subtree.
    EXPECT_FALSE(root->HasChild(deep));
    EXPECT_TRUE(root->HasChild(deep, true));
    // Deleting Translation also removes its child X, leaving Alpha and Zeta.
    root->DeleteChild(t);
    EXPECT_EQ(root->GetChildCount(), 2);
    delete root;
}

// Nodes with many children find them through a name index: it must answer
// as a walk does (case ignored, the first of a repeated name) while children
// are appended, inserted, removed, deleted and renamed.
TEST(KFCurveNodeTest, ManyChildrenFoundAsByAWalk)
{
    KFCurveNode* root = KFCurveNodeCreate("Take");
    // This linear, case-blind scan is the reference answer: the first match wins, and -1 means no
    // match.
    auto walk = [root](const char* name) {
        for (int i = 0; i < root->GetChildCount(); ++i)
            if (strcasecmp(root->GetChild(i)->GetName(), name) == 0) return i;
        return -1;
    };
    // For a repeated name, both the index and the walk must give the earlier position, not i
    // itself.
    auto expectAsWalk = [&](const char* step) {
        for (int i = 0; i < root->GetChildCount(); ++i) {
            const std::string name = root->GetChild(i)->GetName();
            EXPECT_EQ(root->FindChildIndexByName(name.c_str()), walk(name.c_str())) << step << ": " << name;
        }
        EXPECT_EQ(root->FindChildIndexByName("missing"), -1) << step;
    };

    for (int i = 0; i < 80; ++i) {
        // Every tenth name repeats an earlier one in another case.
        const std::string name = i % 10 == 9 ? "CHANNEL " + std::to_string(i - 5) : "Channel " + std::to_string(i);
        root->AddChild(KFCurveNodeCreate(name.c_str()));
        // Checking after every append tests the index while it grows. ASSERT stops the test at the
        // first disagreement.
        ASSERT_EQ(root->FindChildIndexByName(name.c_str()), walk(name.c_str())) << name;
    }
    expectAsWalk("appended");
    // "channel 4" matches both child 4 and child 9 ("CHANNEL 4"), and the first of them must win.
    EXPECT_EQ(root->FindChildIndexByName("channel 4"), 4);

    // "Aardvark" sorts before every "Channel" name, so it lands at 0 and every other child's index
    // grows by one.
    root->InsertChildSorted(KFCurveNodeCreate("Aardvark"));   // shifts every index
    expectAsWalk("inserted");
    EXPECT_EQ(root->FindChildIndexByName("aardvark"), 0);

    // After the original "Channel 4" is removed, the "CHANNEL 4" twin is the only match left.
    root->RemoveChild(root->FindChildIndexByName("Channel 4"));   // its twin is found now
    // This uses a second way of taking a child out, after RemoveChild; the next line uses a third.
    root->DeleteChild(root->GetChild(30));
    delete root->GetChild(40);   // leaves its parent by itself
    expectAsWalk("removed");
    // Positions have shifted three times by now, so the expected index comes from the walk, not
    // from a fixed number.
    EXPECT_EQ(root->FindChildIndexByName("Channel 4"), walk("CHANNEL 4"));

    // A child takes another node's name record.
    KFCurveNode* source = KFCurveNodeCreate("Renamed Channel");
    // Child 10 now carries source's name. Deleting source afterwards must leave that name
    // readable, and the index must drop child 10's old name.
    root->GetChild(10)->SetSharedName(source);
    delete source;
    expectAsWalk("renamed");
    EXPECT_EQ(root->FindChildIndexByName("renamed channel"), 10);
    delete root;
}

// A child's name changes while its parent's list stays as it is; the
// parent's look-up by name must see the new name and not the old, however
// the change came about.
TEST(KFCurveNodeTest, ManyChildrenFoundByNamesChangedOutsideTheList)
{
    // The owner holds the children, while list is the node the look-ups go through. The two are
    // the same node unless a case sets listedByReference.
    struct Tree {
        KFCurveNode* owner = KFCurveNodeCreate("Take");   // holds the children
        KFCurveNode* list = owner;                         // the list looked up
        KFCurveNode* other = KFCurveNodeCreate("Other");
        KFCurveNode* source = KFCurveNodeCreate("Source Name");
        // The property is made with no owner and is released through Destroy in the destructor,
        // not through delete.
        KPropertyTemplate<int>* property = new KPropertyTemplate<int>(nullptr, "Bound Name");
        Tree()
        {
            for (int i = 0; i < 30; ++i) owner->AddChild(KFCurveNodeCreate(("Channel " + std::to_string(i)).c_str()));
        }
        ~Tree()
        {
            // A separate reference list has already been cleared at the end of the loop, so
            // deleting it here leaves the children to owner.
            if (list != owner) delete list;
            delete owner;
            delete other;
            delete source;
            property->Destroy();
        }
    };
    struct Case {
        const char* what;
        // newName is the name child 7 must answer to once change has run.
        const char* newName;
        // Makes the change to child 7 of tree.list (the index is made before).
        void (*change)(Tree& tree);
        // Lists the owner's children in another node first, when set.
        bool listedByReference = false;
    };
    const Case kCases[] = {
        {"its bound property is renamed", "Renamed Property",
         [](Tree& tree) {
             // Binding child 7 to the property gives the child the property's name. Renaming the
             // property afterwards must then reach the parent's index.
             tree.list->GetChild(7)->SetProperty(tree.property);
             EXPECT_EQ(tree.list->FindChildIndexByName("bound name"), 7);
             tree.property->SetName("Renamed Property", false);
         }},
        {"a node sharing its name record is bound to a property", "Bound Name",
         [](Tree& tree) {
             // The copy made from child 7 as template shares its name record. Binding the copy
             // therefore renames child 7 without touching child 7 itself, and the name stays after
             // the copy is deleted.
             KFCurveNode* copy = KFCurveNodeCreateFromTemplate(tree.list->GetChild(7));
             copy->SetProperty(tree.property);
             delete copy;
         }},
        {"it takes another record while a reference node lists it", "Source Name",
         [](Tree& tree) { tree.list->GetChild(7)->SetSharedName(tree.source); }, true},
        {"it takes another record after its parent link moved", "Source Name",
         [](Tree& tree) {
             // Only the child's parent link moves; the child stays at position 7 in the list. The
             // rename must still update the list's index although the child now points elsewhere.
             tree.list->GetChild(7)->SetParent(tree.other);
             tree.list->GetChild(7)->SetSharedName(tree.source);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        if (c.listedByReference) {
            tree.list = KFCurveNodeCreate("Reference");
            // The flag is set before the children are added, and the list then holds the same
            // child pointers as the owner.
            tree.list->SetFlag(kFCurveNodeFlagReference, true);
            for (int i = 0; i < tree.owner->GetChildCount(); ++i) tree.list->AddChild(tree.owner->GetChild(i));
        }
        // This first look-up builds the index, so each change below must update an index that
        // already exists.
        ASSERT_EQ(tree.list->FindChildIndexByName("channel 7"), 7);
        c.change(tree);
        EXPECT_EQ(tree.list->FindChildIndexByName(c.newName), 7);
        // The old name must be gone from the index, and the neighbouring child must still be found
        // as before.
        EXPECT_EQ(tree.list->FindChildIndexByName("Channel 7"), -1);
        EXPECT_EQ(tree.list->FindChildIndexByName("channel 8"), 8);
        if (c.listedByReference) tree.list->Clear();
    }
}

// A tree's name index is its own: properties made and renamed, and curve
// nodes renamed, in another thread leave it standing.
TEST(KFCurveNodeTest, ChildIndexStandsWhileAnotherThreadRenames)
{
    KFCurveNode* root = KFCurveNodeCreate("Take");
    for (int i = 0; i < 30; ++i) root->AddChild(KFCurveNodeCreate(("Channel " + std::to_string(i)).c_str()));
    ASSERT_EQ(root->FindChildIndexByName("channel 7"), 7);
    // The build count is read here and must stay the same after the other thread's work, which
    // shows that nothing there rebuilt an index.
    const std::uint64_t built = KFirstNameIndexBuildCount();

    // On a tree of its own, the other thread performs every kind of rename from the previous test.
    // It makes and renames a property, binds a node to it and has that node take another node's
    // name.
    std::thread other([] {
        auto* property = new KPropertyTemplate<int>(nullptr, "made");
        property->SetName("renamed", false);
        KFCurveNode* parent = KFCurveNodeCreate("Parent");
        KFCurveNode* source = KFCurveNodeCreate("Source");
        KFCurveNode* child = KFCurveNodeCreate("Child");
        parent->AddChild(child);
        child->SetProperty(property);
        child->SetSharedName(source);
        delete parent;
        delete source;
        property->Destroy();
    });
    // Joining first means all of the other thread's changes are done before root is checked.
    other.join();

    EXPECT_EQ(root->FindChildIndexByName("channel 7"), 7);
    EXPECT_EQ(root->FindChildIndexByName("Channel 29"), 29);
    EXPECT_EQ(KFirstNameIndexBuildCount(), built);
    delete root;
}

TEST(KFCurveNodeTest, DestroyingAChildDetachesItFromItsParent)
{
    KFCurveNode* root = KFCurveNodeCreate("Root");
    KFCurveNode* child = KFCurveNodeCreate("Child");
    root->AddChild(child);
    // Deleting the child on its own takes it out of root's list, so root's later delete never
    // reaches the freed child.
    delete child;
    EXPECT_EQ(root->GetChildCount(), 0);
    delete root;
}

TEST(KFCurveNodeTest, FindByPathMatchesNamesAndTransformTypesWithoutWritingThePath)
{
    KFCurveNode* root = KFCurveNodeCreate("Defaults");
    KFCurveNode* transform = KFCurveNodeCreate("Transform");
    root->AddChild(transform);
    // Children named "Lcl Translation" and "Lcl Rotation" are found by the path parts "T" and "R"
    // through their data types, as well as by their full names.
    transform->AddChild(VectorNode("Lcl Translation", &kLclTranslation, 0, 1, 2, 3));
    transform->AddChild(VectorNode("Lcl Rotation", &kLclRotation, 2, 4, 5, 6));

    // Literal texts live in read-only memory: the look-up must not write them.
    const KFCurveNode* x = root->FindByPath("Transform/T/X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetCurve()->GetDefaultValue(), 1.0f);
    // A grandchild is found when no direct child matches.
    EXPECT_EQ(root->FindByPath("T"), transform->GetChild(0));
    EXPECT_EQ(root->FindByPath("R/Z")->GetCurve()->GetDefaultValue(), 6.0f);
    EXPECT_EQ(root->FindByPath("transform/lcl rotation/y")->GetCurve()->GetDefaultValue(), 5.0f);
    // A part that matches nothing, whether first or last, makes the whole look-up fail with
    // nullptr.
    EXPECT_EQ(root->FindByPath("S"), nullptr);
    EXPECT_EQ(root->FindByPath("Transform/T/W"), nullptr);
    EXPECT_EQ(root->FindByPath(""), nullptr);
    EXPECT_EQ(root->FindByPath(nullptr), nullptr);
    // A writable path is checked afterwards for changes, which would show a look-up that splits
    // the path in place.
    const std::string path = "Transform/T";
    root->FindByPath(path.c_str());
    EXPECT_EQ(path, "Transform/T");
    delete root;
}

TEST(KFCurveNodeTest, SetCurveWithTheSameCurveDoesNothing)
{
    KFCurveNode* node = LeafNode("X", 1.0f);
    const int changes = node->GetChangeCount();
    // Setting the curve the node already holds returns nullptr and leaves the change count as it
    // was.
    EXPECT_EQ(node->SetCurve(node->GetCurve()), nullptr);
    EXPECT_EQ(node->GetChangeCount(), changes);
    KFCurve* replacement = KFCurveCreate();
    KFCurve* old = node->GetCurve();
    // A real replacement hands back the old curve and raises the change count by one. The caller
    // then owns the old curve, so the test deletes it.
    EXPECT_EQ(node->SetCurve(replacement, false), old);
    EXPECT_EQ(node->GetChangeCount(), changes + 1);
    delete old;
    delete node;
}

TEST(KFCurveNodeTest, LayerTypeFourAddsAndTypeTwoRemovesTheWChannel)
{
    KFCurveNode* r = VectorNode("R", &kLclRotation, 2, 0, 0, 0);
    // The quaternion layer type appends a fourth child "W" with a curve of its own, and setting
    // the rotation type afterwards removes that child again.
    r->SetLayerType(eCurveNodeLayerQuaternion);
    ASSERT_EQ(r->GetChildCount(), 4);
    EXPECT_STREQ(r->GetChild(3)->GetName(), "W");
    EXPECT_NE(r->GetChild(3)->GetCurve(), nullptr);
    r->SetLayerType(eCurveNodeLayerRotation);
    EXPECT_EQ(r->GetChildCount(), 3);
    delete r;
}

TEST(KFCurveNodeTest, EvaluationWritesChannelsInTreeOrder)
{
    // Evaluate writes one value per channel in tree order: A first, then T's X, Y and Z. Empty
    // adds nothing, so the count is 4.
    KFCurveNode* root = KFCurveNodeCreate("Transform");
    root->AddChild(LeafNode("A", 0.0f, 10.0f));
    root->AddChild(VectorNode("T", &kLclTranslation, 1, 1, 2, 3));
    KFCurveNode* empty = KFCurveNodeCreate("Empty");
    root->AddChild(empty);
    ASSERT_EQ(root->GetValueCount(), 4);
    double values[4] = {};
    // The return value points just past the last value written. A at 0.5 s is 5, halfway from 0 to
    // 10, and values[3] is T's Z, which is 3.
    EXPECT_EQ(root->Evaluate(values, Sec(0.5), nullptr, false), values + 4);
    EXPECT_NEAR(values[0], 5.0, kNodeTolerance);
    EXPECT_EQ(values[3], 3.0);
    double none[1] = {};
    // A node with no channels writes nothing and returns the pointer it was given.
    EXPECT_EQ(empty->Evaluate(none, Sec(0), nullptr, false), none);
    double defaults[4] = {};
    // Default values are gathered in the same layout, so defaults[1] is T's X.
    root->GatherDefaultValues(defaults);
    EXPECT_EQ(defaults[1], 1.0);
    delete root;
}

TEST(KFCurveNodeTest, CacheIsUsedUntilInvalidated)
{
    KFCurveNode* node = VectorNode("T", &kLclTranslation, 1, 1, 2, 3);
    double values[3];
    node->EvaluateAt(values, Sec(1));
    // After an evaluation the cache state reads 2; after InvalidateCache it reads 1.
    EXPECT_EQ(node->GetCacheState(), 2);
    // A change behind the node's back is not seen while the cache holds...
    node->GetChild(0)->GetCurve()->SetNotificationEnabled(false);
    node->GetChild(0)->GetCurve()->SetDefaultValue(9.0f);
    node->GetChild(0)->GetCurve()->SetCache(Sec(1), 1.0f);
    node->EvaluateAt(values, Sec(1));
    EXPECT_EQ(values[0], 1.0);
    // ...and is after the cache is invalidated.
    node->InvalidateCache();
    EXPECT_EQ(node->GetCacheState(), 1);
    node->EvaluateAt(values, Sec(1));
    EXPECT_EQ(values[0], 9.0);
    delete node;
}

TEST(KFCurveNodeTest, LayersCombineByLayerType)
{
    struct Case {
        int layerType;
        double base[3], layer[3], expected[3];
    };
    // Translation adds the layer, 1 + 1 = 2. Plain adds as well, 1 + -1 = 0. Scaling multiplies, 1
    // * 2 = 2, and rotation about z adds the angles, 90 + 45 = 135.
    const Case cases[] = {
        {eCurveNodeLayerTranslation, {1, 2, 3}, {1, 2, 3}, {2, 4, 6}},
        {eCurveNodeLayerPlain, {1, 2, 3}, {-1, 0, 1}, {0, 2, 4}},
        {eCurveNodeLayerScaling, {1, 2, 3}, {2, 2, 2}, {2, 4, 6}},
        // Rotations about one axis compose by adding their angles.
        {eCurveNodeLayerRotation, {0, 0, 90}, {0, 0, 45}, {0, 0, 135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layerType);
        KFCurveNode* node = VectorNode("N", nullptr, c.layerType, static_cast<float>(c.base[0]),
                                    static_cast<float>(c.base[1]), static_cast<float>(c.base[2]));
        // Creating layer 1 succeeds, and the new layer hangs off the node as the first entry of
        // its chain.
        ASSERT_TRUE(node->CreateLayer(1));
        KFCurveNode* layer = node->GetLayer();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetLayerId(), 1);
        // A fresh layer is neutral.
        double values[3];
        node->Evaluate(values, Sec(0), nullptr, false);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], c.base[i], kNodeTolerance);
        // The layer's channels take their values through their curves' defaults.
        for (int i = 0; i < 3; ++i) layer->GetChild(i)->GetCurve()->SetDefaultValue(static_cast<float>(c.layer[i]));
        node->Evaluate(values, Sec(0), nullptr, false);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], c.expected[i], 1e-4) << i;
        delete node;
    }
}

TEST(KFCurveNodeTest, QuaternionChannelsBecomeEulerAngles)
{
    KFCurveNode* q = KFCurveNodeCreate("Q", nullptr, eCurveNodeLayerQuaternion);
    q->AddChild(LeafNode("X", 0.0f));
    q->AddChild(LeafNode("Y", 0.0f));
    q->AddChild(LeafNode("Z", 0.0f));
    q->AddChild(LeafNode("W", 1.0f));
    // The node has four channels but yields three values, because the quaternion is written out as
    // Euler angles in degrees.
    ASSERT_EQ(q->GetValueCount(), 3);
    // The 7s show that each slot really gets written. The identity quaternion (0, 0, 0, 1) gives 0
    // on all three axes.
    double values[3] = {7, 7, 7};
    EXPECT_EQ(q->Evaluate(values, Sec(0), nullptr, false), values + 3);
    EXPECT_NEAR(values[0], 0.0, kNodeTolerance);
    EXPECT_NEAR(values[1], 0.0, kNodeTolerance);
    EXPECT_NEAR(values[2], 0.0, kNodeTolerance);
    // 90 degrees about z: (0, 0, sin 45, cos 45).
    q->GetChild(2)->GetCurve()->SetDefaultValue(std::sqrt(0.5f));
    q->GetChild(3)->GetCurve()->SetDefaultValue(std::sqrt(0.5f));
    q->Evaluate(values, Sec(0), nullptr, false);
    EXPECT_NEAR(values[2], 90.0, 1e-4);
    delete q;
}

TEST(KFCurveNodeTest, QuaternionInterpolationOfRotationKeys)
{
    // Two keys about z, 0 and 90 degrees, linear: halfway is 45 degrees either way.
    KFCurveNode* r = KFCurveNodeCreate("R", &kLclRotation, eCurveNodeLayerRotation);
    r->AddChild(LeafNode("X", 0.0f, 0.0f));
    r->AddChild(LeafNode("Y", 0.0f, 0.0f));
    r->AddChild(LeafNode("Z", 0.0f, 90.0f));
    r->SetQuaternionInterpolation(true);
    double values[3];
    r->Evaluate(values, Sec(0.5), nullptr, false);
    EXPECT_NEAR(values[2], 45.0, 1e-4);
    // A first curve with a single key falls back to plain evaluation.
    KFCurveNode* single = KFCurveNodeCreate("R", &kLclRotation, eCurveNodeLayerRotation);
    // X here is a constant 30 with no keys, and the result must be exactly 30.
    single->AddChild(LeafNode("X", 30.0f));
    single->AddChild(LeafNode("Y", 0.0f));
    single->AddChild(LeafNode("Z", 0.0f));
    single->SetQuaternionInterpolation(true);
    single->Evaluate(values, Sec(0.5), nullptr, false);
    EXPECT_EQ(values[0], 30.0);
    delete r;
    delete single;
}

TEST(KFCurveNodeTest, TimeWarpRemapsTime)
{
    KFCurveNode* node = LeafNode("X", 0.0f, 10.0f);
    // The warp's curve always gives 0.25, so any time reads the node at 0.25 s: 10 * 0.25 = 2.5.
    KFCurveNode* warp = LeafNode("Warp", 0.25f);  // always a quarter second
    node->SetTimeWarp(warp);
    // Setting the time warp adds one reference to the warp node.
    EXPECT_EQ(warp->GetReferenceCount(), 1);
    double value;
    node->Evaluate(&value, Sec(0.9), nullptr, false);
    EXPECT_NEAR(value, 2.5, kNodeTolerance);
    delete node;  // releases the warp, whose count drops to 0
}

TEST(KFCurveNodeTest, CloneCopiesStructureAndCurves)
{
    KFCurveNode* node = VectorNode("T", &kLclTranslation, 1, 1, 2, 3);
    node->SetUserTag(17);
    // A full clone gets curves of its own, not shared ones. It keeps the same data type pointer
    // and the user tag.
    KFCurveNode* copy = node->Clone(false);
    ASSERT_EQ(copy->GetChildCount(), 3);
    EXPECT_EQ(copy->GetUserTag(), 17);
    EXPECT_EQ(copy->GetDataType(), &kLclTranslation);
    EXPECT_NE(copy->GetChild(0)->GetCurve(), node->GetChild(0)->GetCurve());
    EXPECT_EQ(copy->GetChild(2)->GetCurve()->GetDefaultValue(), 3.0f);
    // This clone copies the structure without curves, and it records node as its template.
    KFCurveNode* shape = node->Clone(true, false, false);
    EXPECT_EQ(shape->GetChild(0)->GetCurve(), nullptr);
    EXPECT_EQ(shape->GetTemplate(), node);
    delete shape;  // before the template whose names it shares
    delete copy;
    delete node;
}

TEST(KFCurveNodeTest, InsertLayerKeepsTheChainSorted)
{
    KFCurveNode* node = VectorNode("T", nullptr, 1, 0, 0, 0);
    // Ids arrive as 5, 2 and 9 but the chain holds them as 2, 5, 9. A second 5 is refused.
    EXPECT_TRUE(node->InsertLayer(5));
    EXPECT_TRUE(node->InsertLayer(2));
    EXPECT_TRUE(node->InsertLayer(9));
    EXPECT_FALSE(node->InsertLayer(5));
    int ids[3], n = 0;
    // The n < 3 guard keeps a longer chain from overrunning ids.
    for (KFCurveNode* l = node->GetLayer(); l && n < 3; l = l->GetLayer()) ids[n++] = l->GetLayerId();
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 5);
    EXPECT_EQ(ids[2], 9);
    EXPECT_EQ(node->FindLayer(5)->GetLayerId(), 5);
    // FindLayer matches an exact id only; 3 lies between 2 and 5 but is not found.
    EXPECT_EQ(node->FindLayer(3), nullptr);

    KFCurveNode* other = VectorNode("T", nullptr, 1, 0, 0, 0);
    // CopyFrom brings the layer chain along, while CopyLayersFrom from a node without layers
    // leaves other with none.
    other->CopyFrom(node);
    EXPECT_EQ(other->FindLayer(9)->GetLayerId(), 9);
    KFCurveNode* plain = VectorNode("T", nullptr, 1, 0, 0, 0);
    other->CopyLayersFrom(plain);
    EXPECT_EQ(other->GetLayer(), nullptr);
    delete plain;
    delete other;
    delete node;
}

TEST(KFCurveNodeTest, KeyTimesAndSpans)
{
    KFCurveNode* root = KFCurveNodeCreate("Root");
    KFCurveNode* a = LeafNode("A", 0.0f, 1.0f);      // keys at 0 and 1 s
    KFCurveNode* b = KFCurveNodeCreate("B");
    b->SetCurve(KFCurveCreate());
    // B has keys at 0.5 s and 3 s.
    Fill(*b->GetCurve(), {{0.5, 0}, {3, 0}});
    root->AddChild(a);
    root->AddChild(b);
    // Two keys in A plus two in B make 4, spanning 0 s to 3 s.
    EXPECT_EQ(root->GetKeyCount(), 4);
    KTime start, stop;
    ASSERT_TRUE(root->GetKeySpan(start, stop));
    EXPECT_EQ(start, Sec(0));
    EXPECT_EQ(stop, Sec(3));
    // The next key is strictly after the given time, so from 0 it is B's 0.5, and the previous key
    // before 3 is A's 1.
    EXPECT_EQ(root->GetNextKeyTime(Sec(0)), Sec(0.5));
    EXPECT_EQ(root->GetPreviousKeyTime(Sec(3)), Sec(1));
    const bool onlyFirst[2] = {true, false};
    // The mask keeps A only. A has no key after 1 s, so the given time comes back unchanged.
    EXPECT_EQ(root->GetNextKeyTime(Sec(1), onlyFirst, 2), Sec(1));  // nothing after 1 s in A
    KFCurveNode* empty = KFCurveNodeCreate("Empty");
    // A node without curves returns the given time, and its key span is reported as absent.
    EXPECT_EQ(empty->GetNextKeyTime(Sec(2)), Sec(2));
    EXPECT_FALSE(empty->GetKeySpan(start, stop));
    delete empty;
    delete root;
}

TEST(KFCurveNodeTest, KeyAppendUnrollsRotations)
{
    KFCurveNode* r = KFCurveNodeCreate("R", &kLclRotation, eCurveNodeLayerRotation);
    r->AddChild(LeafNode("X", 0.0f));
    r->AddChild(LeafNode("Y", 0.0f));
    r->AddChild(LeafNode("Z", 0.0f));
    const double first[3] = {0, 0, 170};
    const double second[3] = {0, 0, -170};  // 20 degrees further on, across the wrap
    // With unrolling on, the second Z of -170 is stored as 190, the angle nearest the previous
    // 170: 170 + 20.
    r->KeyAppend(Sec(0), first, true);
    r->KeyAppend(Sec(1), second, true);
    EXPECT_NEAR(r->GetChild(2)->GetCurve()->KeyGetValue(1), 190.0, 1e-4);
    delete r;
}

TEST(KFCurveNodeTest, AngleHelpers)
{
    // The result is the angle equivalent to the first argument that lies nearest the second. 350
    // near 0 gives -10; 10 is already nearest 180; -720 near 5 gives 0.
    EXPECT_DOUBLE_EQ(KgeAngleNearest(350, 0), -10);
    EXPECT_DOUBLE_EQ(KgeAngleNearest(10, 180), 10);
    EXPECT_DOUBLE_EQ(KgeAngleNearest(-720, 5), 0);
    const double v[4] = {0, 0, 0, 2};
    // The length is sqrt(0 + 0 + 0 + 4), which is 2.
    EXPECT_DOUBLE_EQ(KgeVector4Length(v), 2.0);
}

TEST(KFCurveNodeTest, ReplaceRangeOnQuaternionNodeScalesByTheEndNorms)
{
    // The helper's quaternion has constant zero X, Y and Z and a W of w, so its norm is w itself.
    auto quaternion = [](float w) {
        KFCurveNode* q = KFCurveNodeCreate("Q", nullptr, eCurveNodeLayerQuaternion);
        for (const char* name : {"X", "Y", "Z"}) q->AddChild(LeafNode(name, 0.0f));
        q->AddChild(LeafNode("W", w));
        return q;
    };
    KFCurveNode* target = quaternion(2.0f);
    KFCurveNode* source = quaternion(0.0f);
    // The source's only key is W = 1 at 1 s, while the target's norm is 2 at both ends of the 0..2
    // s range.
    Fill(*source->GetChild(3)->GetCurve(), {{1, 1.0f}});
    ASSERT_TRUE(target->ReplaceRange(source, Sec(0), Sec(2), false, false, KTime(0)));
    KFCurve* w = target->GetChild(3)->GetCurve();
    ASSERT_EQ(w->KeyGetCount(), 1);
    EXPECT_FLOAT_EQ(w->KeyGetValue(0), 2.0f);  // 1 times the norm 2 at both ends
    // A rotation node without three channels is refused.
    KFCurveNode* bare = KFCurveNodeCreate("R", nullptr, eCurveNodeLayerRotation);
    EXPECT_FALSE(bare->ReplaceRange(target, Sec(0), Sec(1), false, false, KTime(0)));
    delete bare;
    delete source;
    delete target;
}

TEST(KFCurveNodeTest, DeepTreesAreCutOffAtTheDepthLimit)
{
    KFCurveNode* root = KFCurveNodeCreate("Root");
    KFCurveNode* n = root;
    // The chain below root ends up deeper than the depth limit, with a curve on its deepest node.
    for (int i = 0; i < kFCurveNodeMaxDepth + 10; ++i) n = n->FindOrCreateChild("Level", false);
    n->SetCurve(KFCurveCreate());
    // The path search, the key count and the clone must each return over this chain; the deepest
    // curve has no keys anyway.
    EXPECT_EQ(root->FindByPath("Nothing"), nullptr);
    EXPECT_EQ(root->GetKeyCount(), 0);
    KFCurveNode* copy = root->Clone(false);
    delete copy;
    delete root;
}

// --- take node ------------------------------------------------------------

TEST(KDuzTakeNodeTest, StandardChannelGetters)
{
    // A new take has no translation curve. The failed getter leaves error index 0 with the message
    // "Curve not found".
    KDuzTakeNode take("Take 001");
    EXPECT_EQ(take.GetTranslationXCurve(), nullptr);
    EXPECT_EQ(take.GetError().GetLastErrorIndex(), 0);
    EXPECT_STREQ(take.GetError().GetLastErrorString(), "Curve not found");

    // The take's own root is named "Defaults", and the channels below are built under it.
    KFCurveNode* root = take.GetCurveNode();
    EXPECT_STREQ(root->GetName(), "Defaults");
    KFCurveNode* transform = KFCurveNodeCreate("Transform");
    root->AddChild(transform);
    transform->AddChild(VectorNode("T", &kLclTranslation, 1, 1, 2, 3));
    root->AddChild(LeafNode("Intensity", 0.0f, 100.0f));
    KFCurveNode* visibility = KFCurveNodeCreate("Visibility", &kVisibility);
    visibility->SetCurve(KFCurveCreate());
    root->AddChild(visibility);

    ASSERT_NE(take.GetTranslationYCurve(), nullptr);
    EXPECT_EQ(take.GetTranslationYCurve()->GetDefaultValue(), 2.0f);
    EXPECT_NE(take.GetIntensityCurve(), nullptr);
    EXPECT_EQ(take.GetVisibilityCurve(), visibility->GetCurve());
    EXPECT_TRUE(take.IsAnimated("Intensity"));
    // Intensity has two keys, so it counts as animated; Transform/T/X is a constant and does not.
    EXPECT_FALSE(take.IsAnimated("Transform", "T", "X"));
    // The start and stop begin at opposite infinities so that any key narrows them. Stop ends at
    // Intensity's last key at 1 s.
    KTime start(KTime::kInfiniteTicks), stop(KTime::kMinusInfiniteTicks);
    ASSERT_TRUE(take.GetAnimationInterval(start, stop));
    EXPECT_EQ(stop, Sec(1));

    // Copying the take gives it curves of its own, each holding the same keys as the original.
    KDuzTakeNode copy(take);
    EXPECT_STREQ(copy.GetName(), "Take 001");
    ASSERT_NE(copy.GetIntensityCurve(), nullptr);
    EXPECT_NE(copy.GetIntensityCurve(), take.GetIntensityCurve());
    EXPECT_EQ(copy.GetIntensityCurve()->KeyGetCount(), 2);
}

}  // namespace
}  // namespace duzsdk
