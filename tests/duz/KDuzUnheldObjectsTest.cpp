// Objects a scene's objects link to without the scene holding them (a
// texture on a material's colour alone, a material on a node alone) are
// written with the links that name them, and the scene is left as it was.
#include <gtest/gtest.h>

#include <string>

#include "KDuzGenerationLosses.h"
#include "KDuzWriterDuzTestSupport.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
using namespace duztest;

namespace {

const SceneDumpOptions kUnheldDump{.includeTakes = true, .numberByPlace = true};

class UnheldObjects : public Duz5WriterTestBase {
protected:
    // Node "A" with a mesh and the material "Red", which the scene holds,
    // its colour textured by "Wood", which only the colour links to; node
    // "B" with the material "Blue", which only the node links to.
    void Build() {
        auto* red = KDuzSurfacePhong::Create(manager, "Red");
        scene->ConnectSrcObject(red);
        auto* wood = KDuzTexture::Create(manager, "Wood");
        wood->SetFileName("/nonexistent/wood.bmp");
        KDuzProperty diffuse = red->FindProperty("DiffuseColor");
        ASSERT_TRUE(diffuse.ConnectSrcObject(wood));
        KDuzNode* a = KDuzNode::Create(manager, "A");
        a->SetNodeAttribute(TriangleMesh(manager));
        a->ConnectSrcObject(red);
        scene->GetRootNode()->AddChild(a);
        auto* blue = KDuzSurfacePhong::Create(manager, "Blue");
        KDuzNode* b = KDuzNode::Create(manager, "B");
        b->SetNodeAttribute(TriangleMesh(manager));
        b->ConnectSrcObject(blue);
        scene->GetRootNode()->AddChild(b);
    }

    static void ExpectLinked(KDuzScene& read) {
        KDuzNode* a = read.FindNode("A");
        ASSERT_NE(a, nullptr);
        KDuzObject* red = a->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0);
        ASSERT_NE(red, nullptr);
        EXPECT_STREQ(red->GetName(), "Red");
        const KDuzProperty diffuse = red->FindProperty("DiffuseColor");
        ASSERT_EQ(diffuse.GetSrcObjectCount(), 1);
        auto* wood = dynamic_cast<KDuzTexture*>(diffuse.GetSrcObject(KClassId(), 0));
        ASSERT_NE(wood, nullptr);
        EXPECT_STREQ(wood->GetName(), "Wood");
        EXPECT_STREQ(wood->GetFileName(), "/nonexistent/wood.bmp");
        KDuzNode* b = read.FindNode("B");
        ASSERT_NE(b, nullptr);
        KDuzObject* blue = b->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0);
        ASSERT_NE(blue, nullptr);
        EXPECT_STREQ(blue->GetName(), "Blue");
    }
};

TEST_F(UnheldObjects, AreWrittenWithTheLinksThatNameThem) {
    Build();
    const int held = scene->GetSrcObjectCount();
    for (const DuzForm& form : kSixDuzForms) {
        if (!form.version6) continue;  // version 5 has no links to properties or materials on nodes
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("unheld.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        EXPECT_EQ(scene->GetSrcObjectCount(), held) << "the scene holds more after the write";
        KDuzScene* first = ReadInForm(form, path);
        ASSERT_NE(first, nullptr) << lastImportError;
        ExpectLinked(*first);
        const std::string firstDump = WithoutReadMarks(DumpScene(*first, kUnheldDump));
        ASSERT_TRUE(WriteInForm(first, form, path)) << lastExportError;
        KDuzScene* second = ReadInForm(form, path);
        ASSERT_NE(second, nullptr) << lastImportError;
        ExpectLinked(*second);
        EXPECT_EQ(DiffDumps(firstDump, WithoutReadMarks(DumpScene(*second, kUnheldDump))), "");
        first->Destroy();
        second->Destroy();
    }
}

}  // namespace
