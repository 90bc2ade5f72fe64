// Objects that share a name (clones made through the API, a file that
// defines a name twice) are written so that each reads back as itself: its
// place in the tree, its children, its animation, its materials, textures
// and deformers. The caller's scene keeps its names, and what a form gives
// back it gives back again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "KDuzGenerationLosses.h"
#include "KDuzWriterDuzTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/character/KDuzConstraintParent.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "tests/support/DuzAsciiToBinary.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
using namespace duztest;

namespace {

const SceneDumpOptions kEqualNamesDump{.includeTakes = true, .numberByPlace = true};

// The children of a node whose name is the given one or that name numbered
// for the write ("Twin", "Twin_ncl1_1").
std::vector<KDuzNode*> ChildrenNamed(KDuzNode* parent, const std::string& name) {
    std::vector<KDuzNode*> found;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        KDuzNode* child = parent->GetChild(i);
        const std::string own = child->GetName();
        if (own == name || own.rfind(name + "_ncl1_", 0) == 0) found.push_back(child);
    }
    return found;
}

// Every object of the scene with its name.
std::vector<std::pair<KDuzObject*, std::string>> NamesOf(KDuzScene& scene) {
    std::vector<std::pair<KDuzObject*, std::string>> names;
    for (int i = 0; i < scene.GetSrcObjectCount(); ++i) {
        KDuzObject* object = scene.GetSrcObject(KClassId(), i);
        names.emplace_back(object, object->GetName());
    }
    return names;
}

class EqualNames : public Duz5WriterTestBase {
protected:
    KDuzNode* Add(KDuzNode* parent, const char* name, KDuzObject* attribute) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        node->SetNodeAttribute(attribute);
        parent->AddChild(node);
        return node;
    }

    // A mesh node painted and textured, skinned to a bone of its own;
    // every object of one painted node has the name of the other's.
    void AddPainted(const char* node, const duzVectorTemplate3<double>& colour, const char* image) {
        KDuzNode* root = scene->GetRootNode();
        auto* paint = KDuzSurfacePhong::Create(manager, "Paint");
        paint->GetDiffuseColor().SetValue(&colour, eValueKindDouble3);
        auto* bricks = KDuzTexture::Create(manager, "Bricks");
        bricks->SetFileName(image);
        scene->ConnectSrcObject(paint);
        scene->ConnectSrcObject(bricks);
        KDuzMesh* mesh = TexturedMesh(manager, paint, bricks);
        KDuzNode* painted = Add(root, node, mesh);
        painted->ConnectSrcObject(paint);
        KDuzNode* bone = Add(painted, "Bone", KDuzSkeleton::Create(manager, ""));
        auto* skin = KDuzSkin::Create(manager, "Skin");
        mesh->AddDeformer(skin);
        auto* cluster = KDuzCluster::Create(manager, "Cluster");
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(1, 0.5);
        skin->ConnectSrcObject(cluster);
    }

    void Build() {
        KDuzNode* root = scene->GetRootNode();
        Add(root, "Twin", KDuzNull::Create(manager, ""));
        KDuzNode* second = Add(root, "Twin", KDuzNull::Create(manager, ""));
        Add(second, "Kid", KDuzNull::Create(manager, ""));
        AddWalkTake(scene, second);
        AddPainted("A", duzVectorTemplate3<double>(1, 0, 0), "/nonexistent/a.bmp");
        AddPainted("B", duzVectorTemplate3<double>(0, 0, 1), "/nonexistent/b.bmp");
        // Names a file gives a meaning of its own: the root's and a
        // producer camera's.
        Add(root, "Scene", KDuzNull::Create(manager, ""));
        Add(root, "Producer Top", KDuzCamera::Create(manager, ""));
    }

    // Every object of the source is there, each linked as in the source.
    void ExpectWhole(KDuzScene& read, const DuzForm& form) {
        KDuzNode* root = read.GetRootNode();
        const std::vector<KDuzNode*> twins = ChildrenNamed(root, "Twin");
        ASSERT_EQ(twins.size(), 2u);
        const bool secondFirst = twins[0]->GetChildCount() > 0;
        KDuzNode* first = twins[secondFirst ? 1 : 0];
        KDuzNode* second = twins[secondFirst ? 0 : 1];
        EXPECT_EQ(first->GetChildCount(), 0);
        ASSERT_EQ(second->GetChildCount(), 1);
        EXPECT_STREQ(second->GetChild(0)->GetName(), "Kid");
        // The animation stays with the node it was on.
        auto walkKeys = [](KDuzNode* node) {
            for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
                KDuzTakeNode* take = node->GetTakeNodeAt(t);
                if (take != nullptr && std::string(take->GetName()) == "Walk" && take->GetTranslationXCurve() != nullptr)
                    return take->GetTranslationXCurve()->KeyGetCount();
            }
            return 0;
        };
        EXPECT_EQ(walkKeys(second), 2);
        EXPECT_EQ(walkKeys(first), 0);

        struct Painted {
            const char* node;
            double red;
            const char* image;
        };
        for (const Painted& p : {Painted{"A", 1.0, "/nonexistent/a.bmp"}, Painted{"B", 0.0, "/nonexistent/b.bmp"}}) {
            SCOPED_TRACE(p.node);
            KDuzNode* node = root->FindChild(p.node, false);
            ASSERT_NE(node, nullptr);
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetMaterialCount(0), 1);
            const auto diffuse = mesh->GetMaterial(0, 0)->FindProperty("DiffuseColor").GetDouble3();
            EXPECT_DOUBLE_EQ(diffuse[0], p.red);
            EXPECT_DOUBLE_EQ(diffuse[2], 1.0 - p.red);
            if (form.version6) {
                ASSERT_NE(node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0), nullptr);
                EXPECT_EQ(node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0), mesh->GetMaterial(0, 0));
            }
            ASSERT_EQ(mesh->GetTextureCount(0), 1);
            EXPECT_STREQ(mesh->GetTexture(0, 0)->GetFileName(), p.image);
            // The skin's cluster is linked to this node's own bone.
            ASSERT_EQ(node->GetChildCount(), 1);
            ASSERT_EQ(mesh->GetDeformerCount(), 1);
            auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(0));
            ASSERT_NE(skin, nullptr);
            ASSERT_EQ(skin->GetClusterCount(), 1);
            EXPECT_EQ(skin->GetCluster(0)->GetLink(), node->GetChild(0));
        }
        EXPECT_EQ(read.GetMaterialCount(), 2);
        EXPECT_EQ(read.GetTextureCount(), 2);

        const std::vector<KDuzNode*> scenes = ChildrenNamed(root, "Scene");
        ASSERT_EQ(scenes.size(), 1u);
        EXPECT_NE(dynamic_cast<KDuzNull*>(scenes[0]->GetNodeAttribute()), nullptr);
        const std::vector<KDuzNode*> cameras = ChildrenNamed(root, "Producer Top");
        ASSERT_EQ(cameras.size(), 1u);
        EXPECT_NE(dynamic_cast<KDuzCamera*>(cameras[0]->GetNodeAttribute()), nullptr);
    }
};

TEST_F(EqualNames, EveryObjectReadsBackAsItselfInEveryForm) {
    Build();
    const auto names = NamesOf(*scene);
    for (const DuzForm& form : kSixDuzForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("equal.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        // The writer adds a video to each texture; no object is renamed.
        const auto after = NamesOf(*scene);
        ASSERT_GE(after.size(), names.size());
        EXPECT_TRUE(std::equal(names.begin(), names.end(), after.begin())) << "the caller's names are changed";
        KDuzScene* first = ReadInForm(form, path);
        ASSERT_NE(first, nullptr) << lastImportError;
        ExpectWhole(*first, form);
        // Dumped before it is written: a write brings a node's mirrored
        // pivot and limit properties up to date.
        const std::string firstDump = WithoutReadMarks(DumpScene(*first, kEqualNamesDump));
        ASSERT_TRUE(WriteInForm(first, form, path)) << lastExportError;
        KDuzScene* second = ReadInForm(form, path);
        ASSERT_NE(second, nullptr) << lastImportError;
        ExpectWhole(*second, form);
        EXPECT_EQ(DiffDumps(firstDump, WithoutReadMarks(DumpScene(*second, kEqualNamesDump))), "");
        first->Destroy();
        second->Destroy();
    }
}

}  // namespace

namespace {

// The tree below a node, names with the write's equal-name numbering taken
// off, children in order.
std::string TreeOf(const KDuzNode* node) {
    std::string name = node->GetName();
    if (const size_t marker = name.find("_ncl1_"); marker != std::string::npos) name.erase(marker);
    std::string text = name;
    if (node->GetChildCount() == 0) return text;
    text += "(";
    for (int i = 0; i < node->GetChildCount(); ++i) text += (i > 0 ? " " : "") + TreeOf(node->GetChild(i));
    return text + ")";
}

// The nodes of the scene outside the root's tree, but for the camera
// switcher's.
int NodesOutsideTheTree(KDuzScene& scene) {
    int outside = 0;
    for (int i = 0; i < scene.GetSrcObjectCount(KDuzNode::ClassId()); ++i) {
        auto* node = static_cast<KDuzNode*>(scene.GetSrcObject(KDuzNode::ClassId(), i));
        const KDuzNode* top = node;
        while (top->GetParent() != nullptr) top = top->GetParent();
        if (top != scene.GetRootNode() && node != scene.GetCameraSwitcherNode()) ++outside;
    }
    return outside;
}

// A version 5 file that defines "Box" twice, each with a child of its own.
constexpr char kBoxTwice[] = R"(; DUZ 5.8.0 project file
Model: "Model::Box" {
    Type: "Null"
    Children: "Model::Lid"
}
Model: "Model::Box" {
    Type: "Null"
    Children: "Model::Handle"
}
Model: "Model::Lid" {
    Type: "Null"
}
Model: "Model::Handle" {
    Type: "Null"
}
)";

// The same in the version 6 layout: every link names the first "Box", and
// the second, which no link reaches, is placed below the root.
constexpr char kBoxTwice6[] = R"(; DUZ 6.1.0 project file
Definitions:  {
    ObjectType: "Model" {
    }
}
Objects:  {
    Model: "Model::Box", "Null" {
    }
    Model: "Model::Box", "Null" {
    }
    Model: "Model::Lid", "Null" {
    }
    Model: "Model::Handle", "Null" {
    }
}
Connections:  {
    Connect: "OO", "Model::Box", "Model::Scene"
    Connect: "OO", "Model::Lid", "Model::Box"
    Connect: "OO", "Model::Handle", "Model::Box"
}
)";

TEST_F(EqualNames, AFileThatDefinesANameTwiceReadsTheSameThroughEveryForm) {
    struct Case {
        const char* text;
        int version;
        const char* tree;
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : {Case{kBoxTwice, 5800, "RootNode(Box(Lid) Box(Handle))"},
                          Case{kBoxTwice6, 6100, "RootNode(Box(Lid Handle) Box)"}}) {
        const std::string text = PathOf("twice" + std::to_string(c.version) + ".duz");
        const std::string binary = PathOf("twice" + std::to_string(c.version) + "-binary.duz");
        std::ofstream(text, std::ios::binary) << c.text;
        ASSERT_TRUE(ConvertDuzAsciiToBinary(text, binary, c.version));
        files.emplace_back(text, c.tree);
        files.emplace_back(binary, c.tree);
    }
    for (const auto& [file, expected] : files) {
        SCOPED_TRACE(file);
        KDuzScene* read = Import(file);
        ASSERT_NE(read, nullptr) << lastImportError;
        EXPECT_EQ(TreeOf(read->GetRootNode()), expected);
        EXPECT_EQ(NodesOutsideTheTree(*read), 0);
        for (const DuzForm& form : kSixDuzForms) {
            SCOPED_TRACE(form.name);
            const std::string path = PathOf("again.duz");
            ASSERT_TRUE(WriteInForm(read, form, path)) << lastExportError;
            KDuzScene* again = ReadInForm(form, path);
            ASSERT_NE(again, nullptr) << lastImportError;
            EXPECT_EQ(TreeOf(again->GetRootNode()), expected);
            EXPECT_EQ(NodesOutsideTheTree(*again), 0);
            again->Destroy();
        }
        read->Destroy();
    }
}

// User properties of one name on one object are all written, and all read
// back, in their order and with their own values, in every form, and again
// the same in the second and third generation. Version 5 names a user
// property with its type ("Weight (Number)"): "Weight" and "Weight (Real)"
// stay apart there, the second keeping its own suffix.
TEST_F(EqualNames, UserPropertiesOfOneNameAllReadBack) {
    KDuzNode* holder = KDuzNode::Create(manager, "Holder");
    scene->GetRootNode()->AddChild(holder);
    struct Made {
        const char* name;
        int kind;
        double value;
        const char* version5Name;
    };
    const Made made[] = {
        {"Tag", eValueKindDouble, 1.5, "Tag (Number)"},
        {"Tag", eValueKindDouble, 2.5, "Tag (Number)"},
        {"Tag", eValueKindInt, 7, "Tag (Integer)"},
        {"Weight", eValueKindDouble, 3.5, "Weight (Number)"},
        {"Weight (Real)", eValueKindDouble, 4.5, "Weight (Real) (Number)"},
    };
    for (const Made& m : made) {
        KDuzProperty property = KDuzProperty::Create(holder, m.name, PropertyDataTypeTableGet(m.kind), "", true);
        ASSERT_TRUE(property.IsValid());
        property.ModifyFlag(kDuzPropertyUser, true);
        ASSERT_TRUE(property.SetValue(&m.value, eValueKindDouble));
    }
    using Row = std::tuple<std::string, int, double>;
    for (const DuzForm& form : kSixDuzForms) {
        SCOPED_TRACE(form.name);
        std::vector<Row> expected;
        for (const Made& m : made) expected.emplace_back(form.version6 ? m.name : m.version5Name, m.kind, m.value);
        KDuzScene* current = scene;
        for (int generation = 1; generation <= 3; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            const std::string path = PathOf("users.duz");
            ASSERT_TRUE(WriteInForm(current, form, path)) << lastExportError;
            if (current != scene) current->Destroy();
            current = ReadInForm(form, path);
            ASSERT_NE(current, nullptr) << lastImportError;
            KDuzNode* back = current->FindNode("Holder");
            ASSERT_NE(back, nullptr);
            std::vector<Row> rows;
            for (int i = 0; i < back->GetPropertyCount(); ++i) {
                const KDuzProperty property = back->GetPropertyAt(i);
                if (!property.GetFlag(kDuzPropertyUser)) continue;
                double value = 0.0;
                EXPECT_TRUE(property.GetValue(&value, eValueKindDouble));
                rows.emplace_back(property.GetName(), property.GetDataType().GetValueKind(), value);
            }
            EXPECT_EQ(rows, expected);
        }
        if (current != scene) current->Destroy();
    }
}

// A node outside the root's tree: version 6 keeps it there; version 5 has
// no place for it and reads it back below the root, with its subtree and
// its animation, rather than not at all.
TEST_F(EqualNames, NodesOutsideTheTreeAreWrittenInEveryForm) {
    KDuzNode* loose = KDuzNode::Create(manager, "Loose");
    loose->SetNodeAttribute(KDuzNull::Create(manager, ""));
    scene->ConnectSrcObject(loose);
    KDuzNode* below = KDuzNode::Create(manager, "Below");
    loose->AddChild(below);
    AddWalkTake(scene, loose);
    ASSERT_EQ(NodesOutsideTheTree(*scene), 2);
    for (const DuzForm& form : kSixDuzForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("loose.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        KDuzScene* read = ReadInForm(form, path);
        ASSERT_NE(read, nullptr) << lastImportError;
        KDuzNode* back = read->FindNode("Loose");
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetChildCount(), 1);
        EXPECT_STREQ(back->GetChild(0)->GetName(), "Below");
        EXPECT_EQ(back->GetParent(), form.version6 ? nullptr : read->GetRootNode());
        EXPECT_EQ(NodesOutsideTheTree(*read), form.version6 ? 2 : 0);
        KDuzTakeNode* walk = nullptr;
        for (int t = 0; t < back->GetTakeNodeCount(); ++t)
            if (std::string(back->GetTakeNodeAt(t)->GetName()) == "Walk") walk = back->GetTakeNodeAt(t);
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->GetTranslationXCurve()->KeyGetCount(), 2);
        read->Destroy();
    }
}

// A parent constraint's offsets are properties named after its sources:
// with a source written under another name (two models named "Anchor"),
// they still come back, and stay, with the constraint.
TEST_F(EqualNames, ParentConstraintOffsetsStayWithTheirConstraint) {
    KDuzNode* root = scene->GetRootNode();
    Add(root, "Anchor", KDuzNull::Create(manager, ""));
    KDuzNode* anchor = Add(root, "Anchor", KDuzNull::Create(manager, ""));
    KDuzNode* follower = Add(root, "Follower", KDuzNull::Create(manager, ""));
    auto* parent = dynamic_cast<KDuzConstraintParent*>(manager->CreateConstraint("Follow", 4));
    ASSERT_NE(parent, nullptr);
    scene->ConnectSrcObject(parent);
    parent->SourceParent.ConnectSrcObject(anchor);
    parent->ConstrainedObject.ConnectSrcObject(follower);
    const duzVectorTemplate3<double> translation(1, 2, 3), rotation(10, 20, 30);
    for (const auto& [suffix, value] : {std::pair{".Offset T", translation}, std::pair{".Offset R", rotation}}) {
        KDuzProperty offset = KDuzProperty::Create(
            parent, KDuzConstraintParent::OffsetPropertyName(anchor, suffix).Buffer(), PropertyDataTypeFromName("Vector"));
        offset.SetValue(&value, eValueKindDouble3);
    }
    auto offsetsOf = [](KDuzScene& read) {
        auto* back = dynamic_cast<KDuzConstraintParent*>(read.GetSrcObject(KDuzConstraintParent::ClassId(), 0));
        std::string text;
        for (int p = 0; back != nullptr && p < back->GetPropertyCount(); ++p) {
            const std::string name = back->GetPropertyNameAt(p);
            if (name.find(".Offset ") == std::string::npos) continue;
            const auto v = back->GetPropertyAt(p).GetDouble3();
            text += name + "=" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + " ";
        }
        return text;
    };
    const std::string expected = offsetsOf(*scene);
    ASSERT_NE(expected.find("Anchor.Offset R=10.0"), std::string::npos) << expected;
    for (const DuzForm& form : kSixDuzForms) {
        if (!form.version6) continue;  // version 5 writes no constraints
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("follow.duz");
        KDuzScene* current = scene;
        for (int generation = 1; generation <= 2; ++generation) {
            ASSERT_TRUE(WriteInForm(current, form, path)) << lastExportError;
            if (current != scene) current->Destroy();
            current = ReadInForm(form, path);
            ASSERT_NE(current, nullptr) << lastImportError;
            EXPECT_EQ(offsetsOf(*current), expected) << "generation " << generation;
        }
        current->Destroy();
    }
}

}  // namespace
