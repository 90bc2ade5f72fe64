// An OBJ file read into a scene that already holds objects of its names (an
// earlier read of the same file, or the caller's own materials, textures and
// nodes): its "usemtl" lines take the materials of its own library, and each
// copy is what a read into an empty scene gives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "formats/ExportTestSupport.h"
#include "formats/ReadCopies.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

class ObjReadIntoHeldNamesTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        std::ofstream(folder / "kit.mtl") << "newmtl red\nillum 2\nKd 1 0 0\nKs 0.5 0.5 0.5\nNs 20\nmap_Kd red.bmp\n"
                                             "newmtl blue\nillum 1\nKd 0 0 1\nd 0.5\n";
        // Two groups, the second naming a material before the library does.
        std::ofstream(folder / "kit.obj") << "g lid\nusemtl blue\nv 0 0 1\nv 1 0 1\nv 1 1 1\nf -3 -2 -1\n"
                                             "mtllib kit.mtl\n"
                                             "g box\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
                                             "usemtl red\nf 4/1 5/2 6/3\nusemtl blue\nf 4 6 7\nusemtl red\nf 7/1 5/2 6/3\n";
        path = (folder / "kit.obj").string();
    }

    // Reads the file with the options a reader gives (its reference node on).
    bool Read(KDuzSdkManager* into, KDuzScene* target) {
        KDuzReaderObj reader(into);
        return Read(reader, target);
    }
    bool Read(KDuzReaderObj& reader, KDuzScene* target) {
        if (!reader.FileOpen(path.c_str())) return false;
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        const bool read = reader.Read(target, options);
        EXPECT_TRUE(reader.FileClose());
        if (options != nullptr) options->Destroy();
        return read;
    }

    // What a read into an empty scene of another manager gives.
    readcopies::Copy SingleRead() {
        KDuzSdkManager* alone = KDuzSdkManager::Create();
        KDuzScene* empty = KDuzScene::Create(alone, "");
        EXPECT_TRUE(Read(alone, empty));
        readcopies::Copy copy = readcopies::Describe(*empty, 0);
        alone->Destroy();
        return copy;
    }

    std::string path;
};

// Read twice into one scene, beside a node, materials and a texture the
// caller made under the file's names: both copies equal a single read, hold
// none of each other's objects or the caller's, and leave the caller's as
// they were.
TEST_F(ObjReadIntoHeldNamesTest, EachCopyTakesItsOwnLibrary) {
    const readcopies::Copy single = SingleRead();
    ASSERT_NE(single.text.find("texture 0"), std::string::npos) << single.text;

    auto* red = KDuzSurfacePhong::Create(manager, "red");
    auto* blue = KDuzSurfaceLambert::Create(manager, "blue");
    red->SetBuiltInDouble3(eMaterialDiffuseColor, {0.0, 1.0, 0.0});
    blue->SetBuiltInDouble3(eMaterialDiffuseColor, {1.0, 1.0, 0.0});
    auto* texture = KDuzTexture::Create(manager, "red");
    ASSERT_TRUE(texture->SetFileName("mine.bmp"));
    KDuzMesh* mine = readcopies::CallersTriangle(manager);
    mine->AddMaterial(red);
    mine->AddMaterial(blue);
    mine->AddTexture(texture);
    KDuzNode* box = KDuzNode::Create(manager, "box");
    box->SetNodeAttribute(mine);
    KDuzNode* kitRoot = KDuzNode::Create(manager, "kit_root");
    kitRoot->AddChild(box);
    scene->GetRootNode()->AddChild(kitRoot);
    const readcopies::Copy caller = readcopies::Describe(*scene, 0);

    // One reader for both: nothing of its first file leads the second.
    KDuzReaderObj reader(manager);
    ASSERT_TRUE(Read(reader, scene));
    ASSERT_TRUE(Read(reader, scene));
    readcopies::ExpectTwoCopiesBesideTheCallers(*scene, 1, caller, single);
}

}  // namespace
