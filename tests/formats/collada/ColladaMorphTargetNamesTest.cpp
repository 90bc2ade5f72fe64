// Shape names that an XML id cannot hold (a blank, a character outside XML
// names) or that two shapes of a mesh share once made XML names: the morph
// target ids are legal and apart, the document validates and pycollada
// reads the morph, and our reader gives every shape its own name back.
#include "formats/collada/ColladaWriterFixture.h"
#include "sdk/geometry/KDuzShape.h"

namespace colladatest {

TEST_F(ColladaWriterTest, MorphTargetsOfAnyShapeNameAreValidAndReadBackByName) {
    KDuzMesh* mesh = Pyramid();
    AddNode("Face", mesh);
    // An XML name holds "é" but no blank and no "\xe2\x80\xa6" ("...").
    const std::vector<std::string> names = {"big smile \xc3\xa9", "a b", "a_b", "wink\xe2\x80\xa6", "frown"};
    for (size_t s = 0; s < names.size(); ++s) {
        KDuzShape* shape = KDuzShape::Create(manager, "");
        shape->InitControlPoints(mesh->GetControlPointsCount());
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
            shape->GetControlPoints()[i] = mesh->GetControlPoints()[i];
        shape->GetControlPoints()[4][1] += 0.1 * static_cast<double>(s + 1);
        ASSERT_EQ(mesh->AddShape(shape, names[s].c_str()), static_cast<int>(s));
    }

    const std::string path = Write();
    ASSERT_FALSE(path.empty()) << Messages();
    ExpectValidDocument(path);
    const std::string peer = LoadWithPeer(path);
    EXPECT_FALSE(Has(peer, "FAILED")) << peer;
    const std::string text = ReadFile(path);
    EXPECT_TRUE(Has(text, "id=\"Face-big_smile_\xc3\xa9-lib\"")) << text;
    EXPECT_TRUE(Has(text, "id=\"Face-frown-lib\"")) << text;
    EXPECT_FALSE(Has(text, "id=\"Face-a b-lib\"")) << text;

    KDuzScene* back = ReadBack(path);
    KDuzNode* face = back->GetRootNode()->FindChild("Face");
    ASSERT_NE(face, nullptr);
    auto* read = dynamic_cast<KDuzMesh*>(face->GetNodeAttribute());
    ASSERT_NE(read, nullptr);
    std::vector<std::string> readNames;
    for (int s = 0; s < read->GetShapeCount(); ++s) readNames.push_back(read->GetShapeName(s));
    EXPECT_EQ(readNames, names);
}

}  // namespace colladatest
