/*
 * Tests the scene passes that move a mesh layer's materials and textures between the layer's own
 * arrays and the node's source connections, plus the passes that create videos, find shared
 * materials and recompute normals. Each test builds a node, mesh and layer elements through the
 * fixture, runs one pass or a write pass followed by a read pass, then checks direct arrays, index
 * arrays, reference modes and connections. A write pass turns layer indices into positions among
 * the node's connections. A read pass turns them back into positions within the element's rebuilt
 * direct array.
 */
#include "sdk/geometry/KDuzSceneLayerPasses.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/base/KPath.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeFinderDuplicateName.h"
#include "sdk/scene/KDuzScene.h"

#include <gtest/gtest.h>

#include "support/SceneTestFixture.h"

#include <string>
#include <vector>

namespace duzsdk {
namespace {

// Builds all objects with the fixture's manager and hangs them under the fixture's scene, so each
// pass run through `scene` sees them.
class KDuzSceneLayerPassesTest : public SceneTestFixture {
protected:
    // A node below the root with a mesh of one layer.
    KDuzMesh* MeshNode(const char* name, KDuzNode** nodeOut = nullptr) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        EXPECT_TRUE(node != nullptr && mesh != nullptr);
        // EXPECT only records a failure and carries on, so this return keeps the calls below from
        // using a null node or mesh.
        if (node == nullptr || mesh == nullptr) return nullptr;
        EXPECT_TRUE(scene->GetRootNode()->AddChild(node));
        EXPECT_EQ(node->SetNodeAttribute(mesh), nullptr);
        // Every helper below works on `GetLayer(0)`, so the layer made here has to be layer 0.
        EXPECT_EQ(mesh->CreateLayer(), 0);
        if (nodeOut != nullptr) *nodeOut = node;
        return mesh;
    }

    // `mode` is cast to the reference mode enum, so tests pass its constants directly. `direct`
    // and `indices` are appended in the given order, and the element becomes layer 0's materials.
    // It is returned so the test can inspect it after the pass.
    KDuzLayerElementMaterial* Materials(KDuzMesh* mesh, int mode, std::vector<KDuzSurfaceMaterial*> direct,
                                        std::vector<int> indices) {
        KDuzLayerElementMaterial* element = KDuzCreateLayerElementMaterial(manager, "");
        element->SetReferenceMode(static_cast<KDuzLayerElement::EReferenceMode>(mode));
        for (KDuzSurfaceMaterial* material : direct) element->GetDirectArray().Add(material);
        for (int index : indices) element->GetIndexArray().Add(index);
        mesh->GetLayer(0)->SetMaterials(element);
        return element;
    }

    // Same as `Materials`, but the element goes into the texture channel `channel` of layer 0, so
    // one layer can hold several channels at once.
    KDuzLayerElementTexture* Textures(KDuzMesh* mesh, int channel, int mode, std::vector<KDuzTexture*> direct,
                                      std::vector<int> indices) {
        KDuzLayerElementTexture* element = KDuzCreateLayerElementTexture(manager, "");
        element->SetReferenceMode(static_cast<KDuzLayerElement::EReferenceMode>(mode));
        for (KDuzTexture* texture : direct) element->GetDirectArray().Add(texture);
        for (int index : indices) element->GetIndexArray().Add(index);
        mesh->GetLayer(0)->SetTexturesOfType(channel, element);
        return element;
    }

    KDuzSurfaceMaterial* Material(const char* name) { return KDuzSurfaceMaterial::Create(manager, name); }
    KDuzTexture* Texture(const char* name) { return KDuzTexture::Create(manager, name); }

    // Copies into vectors so EXPECT_EQ can compare whole arrays in order and print them when they
    // differ.
    static std::vector<int> Ints(const KTypedArray<int>& array) { return {array.begin(), array.end()}; }
    template <class Object>
    static std::vector<Object*> Objects(const KDuzLayerObjectArray<Object>& array) {
        return {array.begin(), array.end()};
    }
    // The node's source objects of one class, in the order the tests expect them to have been
    // connected.
    static std::vector<KDuzObject*> Sources(KDuzObject* object, const KClassId& classId) {
        std::vector<KDuzObject*> out;
        KDuzCollectSrcObjects(object, classId, out);
        return out;
    }

};

// Direct mode has no indices, so the write pass numbers the entries 0, 1, 2 and connects them to
// the node in that order.
TEST_F(KDuzSceneLayerPassesTest, DirectMaterialsBecomeIndexedNodeConnections) {
    KDuzNode* node = nullptr;
    KDuzMesh* mesh = MeshNode("mesh", &node);
    KDuzSurfaceMaterial* a = Material("a");
    KDuzSurfaceMaterial* b = Material("b");
    KDuzSurfaceMaterial* c = Material("c");
    KDuzLayerElementMaterial* element = Materials(mesh, KDuzLayerElement::eDirect, {a, b, c}, {});

    scene->ConnectLayerMaterialsToNodes();

    EXPECT_EQ(element->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
    EXPECT_EQ(Ints(element->GetIndexArray()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Objects(element->GetDirectArray()), (std::vector<KDuzSurfaceMaterial*>{a, b, c}));
    EXPECT_EQ(Sources(node, KDuzSurfaceMaterial::ClassId()), (std::vector<KDuzObject*>{a, b, c}));
}

TEST_F(KDuzSceneLayerPassesTest, WrittenMaterialIndicesFollowTheNodesConnectionOrder) {
    KDuzNode* node = nullptr;
    KDuzMesh* mesh = MeshNode("mesh", &node);
    KDuzSurfaceMaterial* first = Material("first");   // connected before the pass
    KDuzSurfaceMaterial* a = Material("a");
    KDuzSurfaceMaterial* b = Material("b");
    ASSERT_TRUE(node->ConnectSrcObject(first));
    KDuzLayerElementMaterial* element =
        Materials(mesh, KDuzLayerElement::eIndexToDirect, {a, b}, {1, 0, 2, -3, 1});

    scene->ConnectLayerMaterialsToNodes();

    // Each index names the same material as before, as a position among the
    // node's connections; indices outside the direct array name none.
    EXPECT_EQ(Sources(node, KDuzSurfaceMaterial::ClassId()), (std::vector<KDuzObject*>{first, a, b}));
    // The direct array is replaced by the node's full connection list, including `first`, which
    // the layer never named.
    EXPECT_EQ(Objects(element->GetDirectArray()), (std::vector<KDuzSurfaceMaterial*>{first, a, b}));
    // Worked: 1 named b, now at position 2; 0 named a, now at 1; 2 and -3 name nothing and become
    // -1; the last 1 is b again, giving 2.
    EXPECT_EQ(Ints(element->GetIndexArray()), (std::vector<int>{2, 1, -1, -1, 2}));
}

TEST_F(KDuzSceneLayerPassesTest, TextureChannelsSurviveAWriteAndReadOfTheirIndices) {
    KDuzNode* node = nullptr;
    KDuzMesh* mesh = MeshNode("mesh", &node);
    KDuzTexture* diffuse = Texture("diffuse");
    KDuzTexture* bump = Texture("bump");
    KDuzLayerElementTexture* diffuseElement = Textures(mesh, 3, KDuzLayerElement::eIndexToDirect, {diffuse}, {0, 0});
    KDuzLayerElementTexture* bumpElement = Textures(mesh, 10, KDuzLayerElement::eDirect, {bump}, {});

    scene->ConnectLayerTexturesToNodes();
    // Diffuse and bump are one texture each, so the node ends with exactly two texture
    // connections.
    ASSERT_EQ(Sources(node, KDuzTexture::ClassId()).size(), 2u);

    // What a file keeps: the node's connections and the indices. Read back
    // into fresh index-mode elements, each channel finds its own texture.
    const std::vector<int> diffuseIndices = Ints(diffuseElement->GetIndexArray());
    const std::vector<int> bumpIndices = Ints(bumpElement->GetIndexArray());
    // Fresh eIndex elements with empty direct arrays stand for what a reader finds: only indices
    // that point into the node's connections.
    KDuzLayerElementTexture* readDiffuse = Textures(mesh, 3, KDuzLayerElement::eIndex, {}, diffuseIndices);
    KDuzLayerElementTexture* readBump = Textures(mesh, 10, KDuzLayerElement::eIndex, {}, bumpIndices);
    scene->ConnectNodeTexturesToLayers();
    // Diffuse sits at node position 0 and bump at 1, yet each read element holds only its own
    // texture. The indices therefore become positions in the rebuilt direct array, so bump's index
    // resolves to position 0 of its own array.
    EXPECT_EQ(Objects(readDiffuse->GetDirectArray()), std::vector<KDuzTexture*>{diffuse});
    EXPECT_EQ(Ints(readDiffuse->GetIndexArray()), (std::vector<int>{0, 0}));
    EXPECT_EQ(Objects(readBump->GetDirectArray()), std::vector<KDuzTexture*>{bump});
    EXPECT_EQ(readBump->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
}

TEST_F(KDuzSceneLayerPassesTest, ReadIndicesNameTheNodesMaterials) {
    KDuzNode* node = nullptr;
    KDuzMesh* mesh = MeshNode("mesh", &node);
    KDuzSurfaceMaterial* a = Material("a");
    KDuzSurfaceMaterial* b = Material("b");
    ASSERT_TRUE(node->ConnectSrcObject(a));
    ASSERT_TRUE(node->ConnectSrcObject(b));
    // 7 is past the node's two materials, and -1 is already no position.
    KDuzLayerElementMaterial* element = Materials(mesh, KDuzLayerElement::eIndex, {}, {1, 0, 1, 7, -1});

    scene->ConnectNodeMaterialsToLayers();

    EXPECT_EQ(element->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
    // The rebuilt direct array lists materials in the order the indices first name them: b through
    // 1, then a through 0.
    EXPECT_EQ(Objects(element->GetDirectArray()), (std::vector<KDuzSurfaceMaterial*>{b, a}));
    // Worked: 1 becomes b at 0, 0 becomes a at 1, 1 becomes 0 again, while 7 and -1 become -1.
    EXPECT_EQ(Ints(element->GetIndexArray()), (std::vector<int>{0, 1, 0, -1, -1}));
}

// A long direct array: the positions found while it was short still hold
// once it has grown past them.
TEST_F(KDuzSceneLayerPassesTest, ReadIndicesNameTheNodesMaterialsPastAShortDirectArray) {
    KDuzNode* node = nullptr;
    KDuzMesh* mesh = MeshNode("mesh", &node);
    std::vector<KDuzSurfaceMaterial*> connected;
    for (int i = 0; i < 40; ++i) {
        connected.push_back(Material(("m" + std::to_string(i)).c_str()));
        ASSERT_TRUE(node->ConnectSrcObject(connected.back()));
    }
    // Already listed: m5, twice (the first stays its position).
    std::vector<int> indices;
    for (int i = 39; i >= 0; --i) indices.push_back(i);
    for (int i : {5, 39, 0, 20, 40, -3}) indices.push_back(i);
    KDuzLayerElementMaterial* element =
        Materials(mesh, KDuzLayerElement::eIndexToDirect, {connected[5], connected[5]}, indices);

    scene->ConnectNodeMaterialsToLayers();

    // Existing entries are kept, and each newly named material is appended at its first use,
    // skipping m5, which is already listed.
    std::vector<KDuzSurfaceMaterial*> direct{connected[5], connected[5]};
    for (int i = 39; i >= 0; --i)
        if (i != 5) direct.push_back(connected[static_cast<size_t>(i)]);
    EXPECT_EQ(Objects(element->GetDirectArray()), direct);
    std::vector<int> expected;
    // 39 .. 6 take 2 .. 35, 5 is at 0, 4 .. 0 take 36 .. 40.
    for (int i = 39; i >= 0; --i) expected.push_back(i > 5 ? 41 - i : i == 5 ? 0 : 40 - i);
    // The tail traced: 5 is m5 at 0, 39 at 2, 0 at 40, and 20 at 41 - 20 = 21. 40 is past the
    // forty connections, and -3 is negative, so both give -1.
    for (int position : {0, 2, 40, 21, -1, -1}) expected.push_back(position);
    EXPECT_EQ(Ints(element->GetIndexArray()), expected);
}

TEST_F(KDuzSceneLayerPassesTest, ReadDirectElementsGainTheNodesRemainingObjects) {
    KDuzNode* node = nullptr;
    KDuzMesh* mesh = MeshNode("mesh", &node);
    KDuzSurfaceMaterial* a = Material("a");
    KDuzSurfaceMaterial* b = Material("b");
    KDuzTexture* t = Texture("t");
    KDuzTexture* u = Texture("u");
    for (KDuzObject* object : std::vector<KDuzObject*>{a, b, t, u}) ASSERT_TRUE(node->ConnectSrcObject(object));
    // Direct elements with no indices are filled with the node's connections of their class that
    // they do not yet hold: a stays first and b is appended.
    KDuzLayerElementMaterial* materials = Materials(mesh, KDuzLayerElement::eDirect, {a}, {});
    KDuzLayerElementTexture* diffuse = Textures(mesh, 3, KDuzLayerElement::eDirect, {}, {});
    KDuzLayerElementTexture* specular = Textures(mesh, 11, KDuzLayerElement::eDirect, {}, {});

    scene->ConnectNodeMaterialsToLayers();
    scene->ConnectNodeTexturesToLayers();

    EXPECT_EQ(Objects(materials->GetDirectArray()), (std::vector<KDuzSurfaceMaterial*>{a, b}));
    EXPECT_EQ(Objects(diffuse->GetDirectArray()), (std::vector<KDuzTexture*>{t, u}));
    EXPECT_TRUE(specular->GetDirectArray().IsEmpty());   // only the diffuse channel is filled
}

TEST_F(KDuzSceneLayerPassesTest, GeometryWithoutNodeIsLeftAlone) {
    KDuzMesh* loose = KDuzMesh::Create(manager, "loose");
    // The mesh is only connected to the scene, so it has no node, and the pass has nowhere to
    // connect its materials.
    ASSERT_TRUE(scene->ConnectObject(loose));
    ASSERT_EQ(loose->CreateLayer(), 0);
    KDuzLayerElementMaterial* element = Materials(loose, KDuzLayerElement::eDirect, {Material("a")}, {});
    scene->ConnectLayerMaterialsToNodes();
    EXPECT_EQ(element->GetReferenceMode(), KDuzLayerElement::eDirect);
}

TEST_F(KDuzSceneLayerPassesTest, TexturesWithAFileGetOneVideo) {
    KDuzTexture* named = Texture("wood");
    KDuzTexture* withMedia = Texture("stone");
    KDuzTexture* noFile = Texture("none");
    named->SetFileName("/images/wood.tif");
    withMedia->SetFileName("/images/stone.tif");
    withMedia->SetMediaName("StoneClip");
    for (KDuzObject* object : std::vector<KDuzObject*>{named, withMedia, noFile})
        ASSERT_TRUE(scene->ConnectObject(object));

    scene->CreateVideosForTextures();
    // Running the pass twice checks that it counts existing video connections rather than adding
    // one per run.
    scene->CreateVideosForTextures();   // a texture with a video gets no second one

    ASSERT_EQ(named->GetSrcObjectCount(KDuzVideo::ClassId()), 1);
    auto* video = dynamic_cast<KDuzVideo*>(named->GetSrcObject(KDuzVideo::ClassId(), 0));
    ASSERT_NE(video, nullptr);
    EXPECT_STREQ(video->GetName(), "wood");
    EXPECT_STREQ(video->GetFileName(), "/images/wood.tif");
    // When a media name is set, the video takes that name instead of the texture's.
    EXPECT_STREQ(withMedia->GetSrcObject(KDuzVideo::ClassId(), 0)->GetName(), "StoneClip");
    EXPECT_EQ(noFile->GetSrcObjectCount(KDuzVideo::ClassId()), 0);
    EXPECT_EQ(scene->GetVideoCount(), 2);
    // Expected to fail and report false when given null pointers for the second, fourth and fifth
    // arguments.
    EXPECT_FALSE(scene->CreateVideoForObject("x", nullptr, "f", nullptr, nullptr));
}

TEST_F(KDuzSceneLayerPassesTest, FinderReportsAMaterialSharedByTwoGeometries) {
    KDuzMesh* first = MeshNode("first");
    KDuzMesh* second = MeshNode("second");
    KDuzNode* secondNode = second->GetNode();
    KDuzSurfaceMaterial* shared = Material("shared");
    Materials(first, KDuzLayerElement::eIndexToDirect, {shared}, {0});
    Materials(second, KDuzLayerElement::eIndexToDirect, {shared}, {0});

    // With no check option set, the finder reports nothing, even though a material is shared.
    KDuzNodeFinderDuplicateName off(nullptr);
    EXPECT_TRUE(off.Apply(scene->GetRootNode()).IsEmpty());

    KDuzNodeFinderDuplicateName finder(nullptr);
    finder.SetOption(KDuzNodeFinderDuplicateName::eCheckMaterialName, true);
    const KPointerArray<KDuzNode>& found = finder.Apply(scene->GetRootNode());
    ASSERT_EQ(found.Count(), 1);
    // Only the second geometry to use `shared` is reported. The first use is not a duplicate.
    EXPECT_EQ(found[0], secondNode);
    EXPECT_EQ(finder.GetDuplicateMaterials().Count(), 1);
}

TEST_F(KDuzSceneLayerPassesTest, FinderSkipsElementsInIndexMode) {
    KDuzMesh* first = MeshNode("first");
    KDuzMesh* second = MeshNode("second");
    KDuzSurfaceMaterial* shared = Material("shared");
    // The direct arrays still hold `shared`, but in eIndex mode the finder does not look at them.
    Materials(first, KDuzLayerElement::eIndex, {shared}, {0});
    Materials(second, KDuzLayerElement::eIndex, {shared}, {0});
    KDuzNodeFinderDuplicateName finder(nullptr);
    finder.SetOption(KDuzNodeFinderDuplicateName::eCheckMaterialName, true);
    EXPECT_TRUE(finder.Apply(scene->GetRootNode()).IsEmpty());
}

TEST_F(KDuzSceneLayerPassesTest, LightGoboBecomesAVideoOfItsNode) {
    struct Case {
        const char* file;
        const char* videoName;
        bool relativeGiven;
    };
    const KString cwd = KPathGetCurrentDirectory();
    const KString absolute = cwd + "/gobos/star.tif";
    // The first case keeps a raw pointer into `absolute`, which stays alive past the loop, so the
    // pointer stays valid.
    const Case kCases[] = {{absolute.Buffer(), "star.tif", true}, {"spot.tif", "spot.tif", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        // Each case makes a new lamp node, so index 0 below is that node's own video, even though
        // the pass runs over both lamps.
        KDuzNode* node = KDuzNode::Create(manager, "lamp");
        KDuzLight* light = KDuzLight::Create(manager, "");
        ASSERT_TRUE(scene->GetRootNode()->AddChild(node));
        ASSERT_EQ(node->SetNodeAttribute(light), nullptr);
        ASSERT_TRUE(light->SetFileName(c.file));
        scene->CreateVideosForTextures();
        auto* video = dynamic_cast<KDuzVideo*>(node->GetSrcObject(KDuzVideo::ClassId(), 0));
        ASSERT_NE(video, nullptr);
        // The video is named after the last part of the file path, whether the path is absolute or
        // relative.
        EXPECT_STREQ(video->GetName(), c.videoName);
        EXPECT_STREQ(video->GetFileName(), c.file);
        if (c.relativeGiven) {
            // An absolute path under the current directory is also stored relative to it.
            EXPECT_STREQ(video->GetRelativeFileName(), "gobos/star.tif");
        }
    }
}

TEST_F(KDuzSceneLayerPassesTest, NormalsByPolygonVertexAreRecomputedPerControlPoint) {
    KDuzMesh* mesh = MeshNode("mesh");
    ASSERT_TRUE(mesh->InitControlPoints(3));
    mesh->BeginPolygon();
    // One triangle over control points 0, 1, 2 gives the pass a polygon to compute normals from.
    for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
    mesh->EndPolygon();
    KDuzLayerElementNormal* normals = KDuzCreateLayerElementNormal(manager, "");
    normals->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    mesh->GetLayer(0)->SetNormals(normals);

    scene->RecomputeMeshNormals();

    // Read back from the layer rather than through `normals`, so the check holds whether the pass
    // changed the element or put in a new one.
    KDuzLayerElementNormal* after = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetMappingMode(), KDuzLayerElement::eByControlPoint);
}

}  // namespace
}  // namespace duzsdk
