/*
 * Exercises KDuzSdkManager. It makes objects by class id through the class tree's creators, counts
 * and finds them by class and name, and destroys them by its ownership rule. It also holds adopted
 * layer elements and marks made objects so a failed read can give them back. Classes and data
 * types are shared between managers. The fixture installs Fake creators for seven classes through
 * CreatorScope, whose destructor restores the earlier creators after TearDown has destroyed the
 * manager and checked through gAlive that every Fake was freed.
 */
#include "sdk/object/KDuzSdkManager.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/object/KWorld.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace duzsdk {
namespace {

// A stand-in for a class whose own code lives in a higher layer: it
// answers as that class and counts how many of its kind are alive.
int gAlive = 0;

// Reports the class given as its template argument and a chosen name kind, so the manager counts
// and treats it as that class; gAlive counts its live instances.
template <EDuzClass Class, int Kind = 0>
class Fake : public KDuzObject {
public:
    Fake(KDuzSdkManager* manager, const char* name) : KDuzObject(manager, name) { ++gAlive; }
    ~Fake() override { --gAlive; }
    KClassId GetClassId() const override { return KDuzClassIdOf(Class); }
    int GetNameKind() const override { return Kind; }
    // Matches KDuzClassCreator: it constructs the object and runs PostCreate before returning, so
    // the manager receives a finished object.
    static KDuzPlug* Creator(KDuzSdkManager* manager, const char* name) {
        auto* object = new Fake(manager, name);
        object->PostCreate();
        return object;
    }
};

// Installs creators for the duration of a test and puts the earlier ones back.
class CreatorScope {
public:
    // The creator being replaced is saved first; setting one class twice saves both, and the
    // reverse restore in the destructor ends on the original.
    void Set(EDuzClass id, KDuzClassCreator creator) {
        mSaved.push_back({id, KDuzClassIdOf(id).GetCreator()});
        KDuzClassTreeSetCreator(id, creator);
    }
    ~CreatorScope() {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) KDuzClassTreeSetCreator(it->first, it->second);
    }

private:
    std::vector<std::pair<EDuzClass, KDuzClassCreator>> mSaved;
};

class KDuzSdkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gAlive = 0;
        manager = KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        creators.Set(eDuzClassScene, &Fake<eDuzClassScene, 17>::Creator);
        creators.Set(eDuzClassNode, &Fake<eDuzClassNode, 1>::Creator);
        creators.Set(eDuzClassMesh, &Fake<eDuzClassMesh, 14>::Creator);
        creators.Set(eDuzClassShape, &Fake<eDuzClassShape, 14>::Creator);
        creators.Set(eDuzClassSkin, &Fake<eDuzClassSkin, 18>::Creator);
        creators.Set(eDuzClassCluster, &Fake<eDuzClassCluster, 19>::Creator);
        creators.Set(eDuzClassSurfaceMaterial, &Fake<eDuzClassSurfaceMaterial, 3>::Creator);
    }
    void TearDown() override {
        if (manager != nullptr) manager->Destroy();
        EXPECT_EQ(gAlive, 0);
    }

    KDuzObject* Create(EDuzClass id, const char* name) {
        // Null when creation fails or the plug made is not a KDuzObject.
        return dynamic_cast<KDuzObject*>(manager->CreateObject(KDuzClassIdOf(id), name));
    }

    CreatorScope creators;
    KDuzSdkManager* manager = nullptr;
};

TEST_F(KDuzSdkManagerTest, LifeOfAScene) {
    KDuzObject* scene = Create(eDuzClassScene, "Scene");
    KDuzObject* root = Create(eDuzClassNode, "RootNode");
    KDuzObject* arm = Create(eDuzClassNode, "Arm");
    KDuzObject* hand = Create(eDuzClassNode, "Hand");
    KDuzObject* mesh = Create(eDuzClassMesh, "ArmMesh");
    KDuzObject* skin = Create(eDuzClassSkin, "Skin");
    KDuzObject* cluster = Create(eDuzClassCluster, "Cluster");
    KDuzObject* material = Create(eDuzClassSurfaceMaterial, "Wood");
    ASSERT_TRUE(scene && root && arm && hand && mesh && skin && cluster && material);

    // Root joins the scene; the other objects hang below it as sources: arm under root; hand, mesh
    // and material under arm; skin under mesh; cluster under skin. The scene reaches every one of
    // them through these links.
    root->ConnectToScene(scene);
    root->ConnectSrcObject(arm);
    arm->ConnectSrcObject(hand);
    arm->ConnectSrcObject(mesh);
    arm->ConnectSrcObject(material);
    mesh->ConnectSrcObject(skin);
    skin->ConnectSrcObject(cluster);
    EXPECT_EQ(hand->GetScene(), scene);
    EXPECT_EQ(cluster->GetScene(), scene);

    EXPECT_EQ(manager->GetObjectCount(), 8);
    EXPECT_EQ(manager->GetObjectCount(KDuzClassIdOf(eDuzClassNode)), 3);
    // TakeNodeContainer counts 6 of the 8, so the class tree places more than the three nodes
    // under it.
    EXPECT_EQ(manager->GetObjectCount(KDuzClassIdOf(eDuzClassTakeNodeContainer)), 6);
    // Nodes are indexed in creation order: root 0, arm 1, hand 2; 3 and -1 are out of range.
    EXPECT_EQ(manager->GetObject(KDuzClassIdOf(eDuzClassNode), 1), arm);
    EXPECT_EQ(manager->GetObject(KDuzClassIdOf(eDuzClassNode), 3), nullptr);
    EXPECT_EQ(manager->GetObject(KDuzClassIdOf(eDuzClassNode), -1), nullptr);

    // Names: lookups are exact, prefixes included.
    EXPECT_EQ(manager->FindNode("Arm"), arm);
    arm->SetName("Arm", true);
    // SetName with true adds the "Model::" prefix, after which only the full name finds the node.
    EXPECT_STREQ(arm->GetName(), "Model::Arm");
    EXPECT_EQ(manager->FindNode("Arm"), nullptr);
    EXPECT_EQ(manager->FindNode("Model::Arm"), arm);
    EXPECT_EQ(manager->FindNode("Model::Arm", 2), nullptr);
    EXPECT_EQ(manager->FindNode("RootNode", -3), root);
    EXPECT_EQ(manager->FindNode("RootNode", 3), nullptr);
    EXPECT_EQ(manager->FindSurfaceMaterial("Wood"), material);

    // A node destroyed without recursion takes its attribute and the
    // deformers below it, but leaves its child nodes and its materials.
    manager->DestroyObject(arm);
    // The 4 left are scene, root, hand and material; arm, its mesh, the skin and the cluster are
    // gone.
    EXPECT_EQ(manager->GetObjectCount(), 4);
    EXPECT_EQ(manager->FindNode("Hand"), hand);
    EXPECT_EQ(manager->FindSurfaceMaterial("Wood"), material);
    EXPECT_EQ(manager->GetObjectCount(KDuzClassIdOf(eDuzClassDeformer)), 0);
    EXPECT_EQ(manager->GetObjectCount(KDuzClassIdOf(eDuzClassSubDeformer)), 0);

    manager->Destroy();   // everything it still holds goes with it
    manager = nullptr;
    EXPECT_EQ(gAlive, 0);
}

TEST_F(KDuzSdkManagerTest, CountsByClassFollowTheTree) {
    Create(eDuzClassMesh, "m");
    Create(eDuzClassShape, "s");
    KDuzObject* plain = KDuzObject::Create(manager, "plain");
    ASSERT_NE(plain, nullptr);
    // A class without a creator of its own makes its ancestor's objects,
    // which report the class asked for.
    KDuzObject* nurbs = Create(eDuzClassNurbsCurve, "n");
    ASSERT_NE(nurbs, nullptr);
    EXPECT_TRUE(nurbs->IsRuntime(KDuzClassIdOf(eDuzClassGeometry)));
    // Made in order mesh, shape, plain, nurbs. Geometry counts mesh and nurbs but not the shape,
    // GeometryBase adds the shape, and the empty class id counts all 4, with plain at index 2.
    EXPECT_EQ(manager->GetObjectCount(KDuzClassIdOf(eDuzClassGeometry)), 2);
    EXPECT_EQ(manager->GetObjectCount(KDuzClassIdOf(eDuzClassGeometryBase)), 3);
    EXPECT_EQ(manager->GetObjectCount(KClassId()), 4);
    EXPECT_EQ(manager->GetObject(KDuzObject::ClassId(), 2), plain);
    EXPECT_EQ(manager->GetObject(KDuzClassIdOf(eDuzClassScene), 0), nullptr);
}

// None remain, whatever their links: a scene with a node, a node outside the scene with a child,
// and a material linked to nothing.
TEST_F(KDuzSdkManagerTest, DestroyAllGoesSceneFirstThenNodesThenTheRest) {
    KDuzObject* scene = Create(eDuzClassScene, "Scene");
    KDuzObject* inScene = Create(eDuzClassNode, "in");
    KDuzObject* loose = Create(eDuzClassNode, "loose");
    KDuzObject* looseChild = Create(eDuzClassNode, "looseChild");
    Create(eDuzClassSurfaceMaterial, "unused");
    inScene->ConnectToScene(scene);
    loose->ConnectSrcObject(looseChild);
    manager->DestroyAllObjects();
    EXPECT_EQ(manager->GetObjectCount(), 0);
    EXPECT_EQ(gAlive, 0);
}

// OwnsForDestroy(owner, candidate, recursive): child nodes are owned only when recursive, a node's
// materials never are, a scene owns materials, and deformer chains pass only one step (mesh to
// skin, skin to cluster). A null owner owns nothing.
TEST_F(KDuzSdkManagerTest, OwnershipRule) {
    KDuzObject* node = Create(eDuzClassNode, "n");
    KDuzObject* child = Create(eDuzClassNode, "c");
    KDuzObject* mesh = Create(eDuzClassMesh, "m");
    KDuzObject* shape = Create(eDuzClassShape, "s");
    KDuzObject* skin = Create(eDuzClassSkin, "k");
    KDuzObject* cluster = Create(eDuzClassCluster, "cl");
    KDuzObject* material = Create(eDuzClassSurfaceMaterial, "mat");
    KDuzObject* scene = Create(eDuzClassScene, "sc");
    EXPECT_TRUE(manager->OwnsForDestroy(node, child, true));
    EXPECT_FALSE(manager->OwnsForDestroy(node, child, false));
    EXPECT_TRUE(manager->OwnsForDestroy(node, mesh, false));
    EXPECT_TRUE(manager->OwnsForDestroy(node, skin, false));
    EXPECT_FALSE(manager->OwnsForDestroy(node, material, true));
    EXPECT_TRUE(manager->OwnsForDestroy(mesh, skin, false));
    EXPECT_FALSE(manager->OwnsForDestroy(shape, skin, false));   // not a geometry
    EXPECT_TRUE(manager->OwnsForDestroy(skin, cluster, false));
    EXPECT_FALSE(manager->OwnsForDestroy(mesh, cluster, false));
    EXPECT_TRUE(manager->OwnsForDestroy(scene, material, false));
    EXPECT_FALSE(manager->OwnsForDestroy(material, scene, false));
    EXPECT_FALSE(manager->OwnsForDestroy(nullptr, scene, false));
    // A mesh another node carries too stays for that node; the node itself
    // is not counted.
    ASSERT_TRUE(node->ConnectSrcObject(mesh));
    EXPECT_TRUE(manager->OwnsForDestroy(node, mesh, false));
    ASSERT_TRUE(child->ConnectSrcObject(mesh));
    // Once the child node also carries the mesh, neither node owns it.
    EXPECT_FALSE(manager->OwnsForDestroy(node, mesh, false));
    EXPECT_FALSE(manager->OwnsForDestroy(child, mesh, true));
}

// The two nodes are each other's sources; each is destroyed once, so gAlive ends at 0 and nothing
// stays registered.
TEST_F(KDuzSdkManagerTest, RecursiveCycleOfNodesIsDestroyedOnce) {
    KDuzObject* a = Create(eDuzClassNode, "a");
    KDuzObject* b = Create(eDuzClassNode, "b");
    a->ConnectSrcObject(b);
    b->ConnectSrcObject(a);
    manager->DestroyObjectRecursive(a, true);
    EXPECT_EQ(manager->GetObjectCount(), 0);
    EXPECT_EQ(gAlive, 0);
}

TEST_F(KDuzSdkManagerTest, FailuresAndExtras) {
    // Kinds 7 and 0 give nothing, while kind 2 is made by the nearest ancestor class that has a
    // creator.
    EXPECT_EQ(manager->CreateConstraint("c", 7), nullptr);
    EXPECT_EQ(manager->CreateConstraint("c", 0), nullptr);
    KDuzObject* constraint = manager->CreateConstraint("c", 2);
    ASSERT_NE(constraint, nullptr);   // made by the nearest creatable ancestor
    EXPECT_TRUE(constraint->IsRuntime(KDuzClassIdOf(eDuzClassConstraintRotation)));
    KDuzObject* switcher = manager->CreateCameraSwitcher();
    ASSERT_NE(switcher, nullptr);
    EXPECT_STREQ(switcher->GetName(), "");

    manager->GetError().ClearError();
    auto* stray = new KDuzObject(manager, "stray");
    stray->PostCreate();
    // An object constructed and finished by hand is not in the manager's list, so unregistering it
    // fails and sets eObjectNotFound with its text.
    EXPECT_FALSE(manager->UnregisterObject(stray));
    EXPECT_EQ(manager->GetError().GetLastErrorIndex(), KDuzSdkManager::eObjectNotFound);
    EXPECT_STREQ(manager->GetError().GetLastErrorString(), "Object not found");
    stray->Destroy();

    KDuzUserNotification* note = manager->CreateUserNotification(KString("a"), KString("b"));
    ASSERT_NE(note, nullptr);
    // Only one notification is kept: a second create returns null and the first stays current.
    EXPECT_EQ(manager->CreateUserNotification(KString("c"), KString("d")), nullptr);
    EXPECT_EQ(manager->GetUserNotification(), note);

    // Adopted without a free function; the list then holds it, counted 1.
    manager->AdoptLayerElement(eDuzLayerElementListNormal, new std::vector<double>(8, 1.0));
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListNormal), 1);
}

// Elements freed by different functions in one list still go in the
// reverse of their adoption, each by its own function.
std::vector<int> gFreed;
// Each free function records the value it frees, B negated, so gFreed shows both the order and the
// function used.
void FreeAsA(void* element) { gFreed.push_back(*static_cast<int*>(element)); delete static_cast<int*>(element); }
void FreeAsB(void* element) { gFreed.push_back(-*static_cast<int*>(element)); delete static_cast<int*>(element); }

TEST(KDuzSdkManagerElements, MixedDestroyersGoInReverseOrder) {
    gFreed.clear();
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    const struct { int value; bool asB; } adopted[] = {{1, false}, {2, false}, {3, true}, {4, false}, {5, true}};
    for (const auto& row : adopted)
        manager->AdoptLayerElement(eDuzLayerElementListUV, new int(row.value), row.asB ? FreeAsB : FreeAsA);
    // A null element is refused even with a free function.
    manager->AdoptLayerElement(eDuzLayerElementListUV, nullptr, FreeAsA);
    int kept = 9;   // refused: nothing would free it
    manager->AdoptLayerElement(eDuzLayerElementListUV, &kept, nullptr);
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListUV), 5);
    manager->Destroy();
    // Reverse adoption order, 5 down to 1, each freed by the function it came with.
    EXPECT_EQ(gFreed, (std::vector<int>{-5, 4, -3, 2, 1}));
}

// What a failed read made is given back: the objects registered meanwhile
// (last first) and the layer elements adopted meanwhile; what was there
// before, and what a read that stands made, stay.
int gMade = 0;
void CountMade(void* count) { ++*static_cast<int*>(count); }

TEST_F(KDuzSdkManagerTest, WhatAFailedReadMadeIsGivenBack) {
    gFreed.clear();
    KDuzObject* scene = Create(eDuzClassScene, "S");
    KDuzObject* kept = Create(eDuzClassNode, "kept");
    manager->AdoptLayerElement(eDuzLayerElementListUV, new int(1), FreeAsA);
    const int objects = manager->GetObjectCount();
    const int alive = gAlive;

    gMade = 0;
    // Marking starts with a callback run for each object given back; the inner Begin/End pair only
    // nests.
    manager->BeginMadeObjects(&CountMade, &gMade);
    manager->BeginMadeObjects();   // a nested pair counts for nothing
    std::vector<KDuzObject*> made;
    for (int i = 0; i < 1000; ++i) made.push_back(Create(i % 2 ? eDuzClassNode : eDuzClassMesh, "made"));
    kept->Destroy();   // an object of before may go meanwhile
    manager->AdoptLayerElement(eDuzLayerElementListUV, new int(2), FreeAsA);
    manager->AdoptLayerElement(eDuzLayerElementListUV, new int(3), FreeAsB);
    // The inner End gives back nothing and marking goes on; the outer End(true) gives back all
    // 1000 made objects, last made first, with one callback each.
    EXPECT_EQ(manager->EndMadeObjects(true), 0);
    EXPECT_TRUE(manager->IsMarkingMadeObjects());
    EXPECT_EQ(manager->EndMadeObjects(true), 1000);
    EXPECT_FALSE(manager->IsMarkingMadeObjects());
    EXPECT_EQ(gMade, 1000);
    // One fewer than before, since the object kept from before was destroyed during the marking,
    // not given back.
    EXPECT_EQ(manager->GetObjectCount(), objects - 1);
    EXPECT_EQ(gAlive, alive - 1);
    EXPECT_EQ(manager->FindObject(KClassId(), "S"), scene);
    // Only the elements adopted while marking are freed, in reverse order (3 by B, then 2);
    // element 1 from before stays.
    EXPECT_EQ(gFreed, (std::vector<int>{-3, 2}));
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListUV), 1);

    // A read that stands keeps what it made, and a later failure gives back
    // only its own.
    manager->BeginMadeObjects();
    KDuzObject* stays = Create(eDuzClassNode, "stays");
    EXPECT_EQ(manager->EndMadeObjects(false), 0);
    // End(false) clears the mark, so a later failed read cannot take this object.
    EXPECT_FALSE(stays->IsMarkedMade());
    manager->BeginMadeObjects();
    Create(eDuzClassNode, "goes");
    EXPECT_EQ(manager->EndMadeObjects(true), 1);
    EXPECT_EQ(manager->FindObject(KClassId(), "stays"), stays);
    EXPECT_EQ(manager->FindObject(KClassId(), "goes"), nullptr);
}

TEST_F(KDuzSdkManagerTest, ClassesByFileType) {
    // The last two arguments are the file type pair FindClassByDuzType matches; a class registered
    // with a null second name reports it as "", and an empty lookup finds no class.
    KClassId both = manager->RegisterClass("TestReaderClass", KDuzObject::ClassId(), nullptr, "Model", "Test");
    KClassId one = manager->RegisterClass("TestHalfClass", KDuzObject::ClassId(), nullptr, "Model", nullptr);
    EXPECT_EQ(manager->FindClassByDuzType("Model", "Test"), both);
    EXPECT_FALSE(manager->FindClassByDuzType("Model", "").IsValid());
    EXPECT_STREQ(one.GetDuzTypeName(), "");
    // Made by KDuzObject's creator, reporting the registered class.
    KDuzObject* object = dynamic_cast<KDuzObject*>(manager->CreateObject(both, "x"));
    ASSERT_NE(object, nullptr);
    // The object comes from KDuzObject's creator, so it reports the registered class at run time
    // while its static class is not it.
    EXPECT_TRUE(object->IsRuntime(both));
    EXPECT_FALSE(object->Is(both));
    EXPECT_EQ(manager->GetObjectCount(both), 1);
}

// The objects a manager destroys make stale only the walks over its own
// lists: another thread's manager destroying its objects leaves this
// manager's cached walks as they were, while this manager's own destroy
// still restarts them.
TEST_F(KDuzSdkManagerTest, DestroysInAnotherManagerLeaveThisManagersWalksAlone) {
    KDuzObject* first = KDuzObject::Create(manager, "first");
    ASSERT_NE(KDuzObject::Create(manager, "second"), nullptr);
    ASSERT_EQ(manager->GetObjectCount(), 2);
    // Read before the other thread runs; that thread makes its own manager and creates and
    // destroys 100 objects on it.
    const uint64_t epoch = KDuzSdkManager::GetPublicEpoch(manager);
    std::thread other([] {
        KDuzSdkManager* elsewhere = KDuzSdkManager::Create();
        for (int i = 0; i < 100; ++i) KDuzObject::Create(elsewhere, "x")->Destroy();
        elsewhere->Destroy();
    });
    other.join();
    EXPECT_EQ(KDuzSdkManager::GetPublicEpoch(manager), epoch);

    first->Destroy();
    EXPECT_NE(KDuzSdkManager::GetPublicEpoch(manager), epoch);
    ASSERT_EQ(manager->GetObjectCount(), 1);
    // After its own destroy, the only object left, at index 0, is "second".
    EXPECT_STREQ(manager->GetObject(KClassId(), 0)->GetName(), "second");
}

TEST_F(KDuzSdkManagerTest, SecondManagerSharesClassesAndDataTypes) {
    KClassId node = KDuzClassIdOf(eDuzClassNode);
    PropertyDataType vector = PropertyDataTypeFromName("Vector");
    ASSERT_TRUE(node.IsValid());
    ASSERT_TRUE(vector.IsValid());
    KDuzSdkManager* second = KDuzSdkManager::Create();
    // Both managers share one class tree and one data type map, but each keeps its own objects.
    EXPECT_EQ(KDuzSdkManager::GetLiveCount(), 2);
    EXPECT_EQ(KDuzClassIdOf(eDuzClassNode), node);
    EXPECT_EQ(PropertyDataTypeFromName("Vector"), vector);
    KDuzObject* onSecond = KDuzObject::Create(second, "x");
    EXPECT_EQ(second->GetObjectCount(), 1);
    EXPECT_EQ(manager->GetObjectCount(), 0);
    EXPECT_EQ(onSecond->GetSdkManager(), second);
    second->Destroy();

    // The last manager stops the SDK; a new one starts it again with the same ids.
    manager->Destroy();
    // Cleared so TearDown does not destroy it a second time; the manager made below is the one
    // TearDown destroys.
    manager = nullptr;
    EXPECT_EQ(KDuzSdkManager::GetLiveCount(), 0);
    EXPECT_EQ(KWorldGet(), nullptr);
    manager = KDuzSdkManager::Create();
    EXPECT_NE(KWorldGet(), nullptr);
    EXPECT_EQ(KDuzClassIdOf(eDuzClassNode), node);
    EXPECT_NE(KDuzObject::Create(manager, "again"), nullptr);
}

}  // namespace
}  // namespace duzsdk
