// What the structure of a scene keeps through version 6 files: shared
// meshes and their materials, cluster names, textures on no node, the names
// of geometries in records of their own, and the shape channels of
// geometries other than meshes. Each scene is written, read, written and
// read again: the second file equals the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KDuzWriterDuzTestSupport.h"
#include "platform/Clock.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

using namespace duzsdk;
using namespace duztest;

namespace {

class SceneStructureRoundTrip : public Duz5WriterTestBase {
protected:
    using Check = std::function<void(KDuzScene* read)>;

    KDuzNode* Node(const char* name, KDuzObject* attribute = nullptr, KDuzNode* parent = nullptr) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        return node;
    }

    // Two triangles over four points.
    KDuzMesh* TwoTriangles() {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(4);
        for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
        for (int p = 0; p < 2; ++p) {
            mesh->BeginPolygon();
            for (int c = 0; c < 3; ++c) mesh->AddPolygon(p + c);
            mesh->EndPolygon();
        }
        return mesh;
    }

    // Writes the scene in every version 6 form, reads it, writes and reads
    // it again: `check` runs on both scenes read, and the second file must
    // equal the first.
    void TripTwice(const Check& check) {
        duzplatform::ScopedFixedLocalDateTime fixed(FixedDate(2022, 7, 14));
        for (int format : {kBinary, kAscii, kEnciphered}) {
            SCOPED_TRACE(FormatName(format));
            const std::string first = PathOf(std::string("first_") + FormatName(format) + ".duz");
            const std::string second = PathOf(std::string("second_") + FormatName(format) + ".duz");
            ASSERT_TRUE(Export(scene, first, format, WriteOptions())) << lastExportError;
            KDuzScene* read = Import(first);
            ASSERT_NE(read, nullptr) << lastImportError;
            {
                SCOPED_TRACE("first read");
                check(read);
            }
            ASSERT_TRUE(Export(read, second, format, WriteOptions())) << lastExportError;
            KDuzScene* again = Import(second);
            ASSERT_NE(again, nullptr) << lastImportError;
            {
                SCOPED_TRACE("second read");
                check(again);
            }
            EXPECT_EQ(FirstDifference(ReadFileBytes(first), ReadFileBytes(second)), "");
            again->Destroy();
            read->Destroy();
        }
    }

    static KDuzNode* Find(KDuzScene* read, const char* name) {
        KDuzNode* node = read->FindNode(name);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }

    // A square NURBS surface on the node "Hull", for the shape tests.
    KDuzNurbsSurface* Surface(const char* name) {
        KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, name);
        surface->SetOrder(2, 2);
        EXPECT_TRUE(surface->InitControlPoints(2, eNurbOpen, 2, eNurbOpen));
        for (int i = 0; i < 4; ++i) surface->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
        for (double* knots : {surface->GetUKnotVector(), surface->GetVKnotVector()})
            for (int k = 0; k < 4; ++k) knots[k] = k / 2;
        return surface;
    }

    // A surface with one shape whose weight is keyed from 0.25 to 0.75 in
    // the take "Walk".
    void ShapedSurface(const char* shapeName) {
        KDuzNurbsSurface* surface = Surface("");
        KDuzNode* node = Node("Hull", surface);
        KDuzShape* shape = KDuzShape::Create(manager, "");
        shape->CopyFrom(*surface);
        shape->GetControlPoints()[3] = KgeTVector(1, 1, 2, 1);
        ASSERT_EQ(surface->AddShape(shape, shapeName), 0);
        KFCurve* weight = surface->GetShapeChannel(node->CreateTakeNode("Walk"), 0);
        ASSERT_NE(weight, nullptr);
        weight->KeySetValue(weight->KeyAdd(KTime(0)), 0.25f);
        weight->KeySetValue(weight->KeyAdd(KTime(KTime::kTicksPerSecond)), 0.75f);
        KDuzTakeDescription take;
        take.name = "Walk";
        take.localStop = take.referenceStop = KTime(KTime::kTicksPerSecond);
        scene->SetTakeDescription(take);
        scene->SetCurrentTake("Walk");
    }

    // The read surface's one shape (of that name, when given) has the keys
    // in its channel; no channel is left under a file's name, and neither the
    // node nor the surface holds a property of the shape's name in memory.
    static void ExpectShapeChannelKeyed(KDuzScene* read, const char* shapeName) {
        KDuzNode* hull = Find(read, "Hull");
        ASSERT_NE(hull, nullptr);
        auto* geometry = dynamic_cast<KDuzGeometry*>(hull->GetNodeAttribute());
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(geometry->GetShapeCount(), 1);
        const std::string name = geometry->GetShapeName(0);
        if (shapeName != nullptr) {
            EXPECT_EQ(name, shapeName);
        }
        KDuzTakeNode* walk = nullptr;
        for (int t = 0; t < hull->GetTakeNodeCount(); ++t)
            if (std::string(hull->GetTakeNodeAt(t)->GetName()) == "Walk") walk = hull->GetTakeNodeAt(t);
        ASSERT_NE(walk, nullptr);
        KFCurve* weight = geometry->GetShapeChannel(walk, 0);
        ASSERT_NE(weight, nullptr) << name;
        ASSERT_EQ(weight->KeyGetCount(), 2) << name;
        EXPECT_FLOAT_EQ(weight->KeyGetValue(1), 0.75f);
        KFCurveNode* root = walk->GetCurveNode();
        ASSERT_NE(root, nullptr);
        for (int c = 0; c < root->GetChildCount(); ++c)
            EXPECT_EQ(std::string(root->GetChild(c)->GetName()).find("(Shape)"), std::string::npos)
                << root->GetChild(c)->GetName();
        for (KDuzObject* owner : {static_cast<KDuzObject*>(hull), static_cast<KDuzObject*>(geometry)}) {
            for (const char* former : {"Smile", "Dent"}) {
                if (name != former) {
                    EXPECT_FALSE(owner->FindProperty(former).IsValid()) << former;
                }
            }
        }
    }

    // The names of the objects layer 0 of the node's geometry gives its
    // polygons: materials, or diffuse textures; "-" for none.
    template <class Element>
    static std::vector<std::string> PolygonObjects(KDuzNode* node, Element* (KDuzLayer::*get)() const) {
        std::vector<std::string> names;
        auto* geometry = node != nullptr ? dynamic_cast<KDuzLayerContainer*>(node->GetNodeAttribute()) : nullptr;
        KDuzLayer* layer = geometry != nullptr ? geometry->GetLayer(0) : nullptr;
        Element* element = layer != nullptr ? (layer->*get)() : nullptr;
        if (element == nullptr) return names;
        for (int index : element->GetIndexArray()) {
            const KDuzObject* object = nullptr;
            if (element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect && index >= 0 &&
                index < element->GetDirectArray().Count())
                object = element->GetDirectArray()[index];
            names.push_back(object != nullptr ? object->GetName() : "-");
        }
        return names;
    }
    static std::vector<std::string> PolygonMaterials(KDuzNode* node) {
        return PolygonObjects(node, &KDuzLayer::GetMaterials);
    }
    static std::vector<std::string> PolygonTextures(KDuzNode* node) {
        return PolygonObjects(node, &KDuzLayer::GetTextures);
    }
};

}  // namespace

// ---- a mesh shared by several models -----------------------------------------------

// The layer's materials and textures are connected to no model (as a 3DS
// scene's instances have them): each model of the mesh gets them, and the
// mesh reads back with every polygon's material and texture.
TEST_F(SceneStructureRoundTrip, ASharedMeshKeepsItsLayerMaterialsAndTexturesOnEveryModel) {
    KDuzMesh* mesh = TwoTriangles();
    auto* red = KDuzSurfaceLambert::Create(manager, "Red");
    auto* blue = KDuzSurfacePhong::Create(manager, "Blue");
    mesh->GetLayer(0)->SetMaterials(IndexedMaterials(manager, KDuzLayerElement::eByPolygon, {red, blue}, {1, 0}));
    auto* wood = KDuzTexture::Create(manager, "Wood");
    wood->SetFileName(PathOf("wood.bmp").c_str());
    auto* textures = KDuzCreateLayerElementTexture(manager, "");
    textures->SetMappingMode(KDuzLayerElement::eByPolygon);
    textures->GetDirectArray().Add(wood);
    textures->GetIndexArray().Add(-1);
    textures->GetIndexArray().Add(0);
    mesh->GetLayer(0)->SetTextures(textures);
    for (KDuzObject* object : {static_cast<KDuzObject*>(red), static_cast<KDuzObject*>(blue),
                               static_cast<KDuzObject*>(wood)})
        scene->ConnectSrcObject(object);
    // The second model lies deeper: the walk that writes the links meets it
    // first.
    KDuzNode* group = Node("Group", KDuzNull::Create(manager, ""));
    Node("Near", mesh);
    Node("Far", mesh, group);
    TripTwice([&](KDuzScene* read) {
        KDuzNode* near = Find(read, "Near");
        KDuzNode* far = Find(read, "Far");
        ASSERT_TRUE(near != nullptr && far != nullptr);
        ASSERT_EQ(near->GetNodeAttribute(), far->GetNodeAttribute());
        EXPECT_EQ(PolygonMaterials(near), (std::vector<std::string>{"Blue", "Red"}));
        EXPECT_EQ(PolygonTextures(near), (std::vector<std::string>{"-", "Wood"}));
        for (KDuzNode* node : {near, far}) {
            EXPECT_EQ(node->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()), 2);
            EXPECT_EQ(node->GetSrcObjectCount(KDuzTexture::ClassId()), 1);
        }
    });
}

// A texture or material added on a later layer over empty ones stays on
// its layer, however many are empty before it.
TEST_F(SceneStructureRoundTrip, ObjectsOnLaterLayersOverEmptyOnesKeepTheirLayer) {
    struct Case {
        const char* node;
        int textureLayer;    // -1: none
        int materialLayer;   // -1: none
    };
    const Case cases[] = {{"Layer2", 2, -1}, {"Layer3", 3, -1}, {"Texture1Material3", 1, 3}, {"Far", 70, -1}};
    for (const Case& row : cases) {
        KDuzMesh* mesh = TwoTriangles();
        if (row.textureLayer >= 0) {
            auto* texture = KDuzTexture::Create(manager, (std::string(row.node) + "Texture").c_str());
            texture->SetFileName(PathOf("wood.bmp").c_str());
            while (mesh->GetLayerCount() < row.textureLayer) mesh->CreateLayer();
            ASSERT_EQ(mesh->AddTexture(texture, row.textureLayer), 0);
        }
        if (row.materialLayer >= 0) {
            ASSERT_EQ(mesh->AddMaterial(KDuzSurfacePhong::Create(manager, row.node), row.materialLayer), 0);
        }
        Node(row.node, mesh);
    }
    TripTwice([&](KDuzScene* read) {
        for (const Case& row : cases) {
            SCOPED_TRACE(row.node);
            KDuzNode* node = Find(read, row.node);
            ASSERT_NE(node, nullptr);
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->GetLayerCount(), std::max(row.textureLayer, row.materialLayer) + 1);
            for (int l = 0; l < mesh->GetLayerCount(); ++l) {
                SCOPED_TRACE(l);
                EXPECT_EQ(mesh->GetTextureCount(l), l == row.textureLayer ? 1 : 0);
                EXPECT_EQ(mesh->GetMaterialCount(l), l == row.materialLayer ? 1 : 0);
            }
        }
    });
}

// A model of the mesh has a material of its own before the layer's: the
// layer still names its own material, through the model files resolve it on.
TEST_F(SceneStructureRoundTrip, ASharedMeshNamesItsMaterialsWhateverElseItsModelsHold) {
    KDuzMesh* mesh = TwoTriangles();
    auto* own = KDuzSurfaceLambert::Create(manager, "Own");
    auto* layer = KDuzSurfaceLambert::Create(manager, "Layer");
    mesh->GetLayer(0)->SetMaterials(IndexedMaterials(manager, KDuzLayerElement::eAllSame, {layer}, {0}));
    scene->ConnectSrcObject(layer);
    KDuzNode* first = Node("First", mesh);
    Node("Second", mesh);
    first->ConnectSrcObject(own);
    TripTwice([&](KDuzScene* read) {
        EXPECT_EQ(PolygonMaterials(Find(read, "First")), std::vector<std::string>{"Layer"});
        EXPECT_EQ(PolygonMaterials(Find(read, "Second")), std::vector<std::string>{"Layer"});
    });
}

// ---- clusters ------------------------------------------------------------------------

// Two unnamed clusters of one skin linked to one bone are named after the
// bone; the names may not clash, or the second loses its skin, link and
// weights on read.
TEST_F(SceneStructureRoundTrip, UnnamedClustersOfOneBoneKeepTheirWeights) {
    KDuzMesh* mesh = TwoTriangles();
    Node("Body", mesh);
    KDuzNode* bone = Node("Bone", KDuzNull::Create(manager, ""));
    KDuzSkin* skin = KDuzSkin::Create(manager, "");
    ASSERT_GE(mesh->AddDeformer(skin), 0);
    KDuzNode* tip = Node("Tip", KDuzNull::Create(manager, ""));
    // The third, on another bone, already has the name the first is given.
    const struct {
        const char* name;
        KDuzNode* link;
    } clusters[] = {{"", bone}, {"", bone}, {"Cluster Bone", tip}};
    for (int c = 0; c < 3; ++c) {
        KDuzCluster* cluster = KDuzCluster::Create(manager, clusters[c].name);
        cluster->SetLink(clusters[c].link);
        cluster->AddControlPointIndex(c, 0.25 * (c + 1));
        ASSERT_TRUE(skin->ConnectSrcObject(cluster));
    }
    TripTwice([&](KDuzScene* read) {
        KDuzNode* body = Find(read, "Body");
        auto* geometry = body != nullptr ? dynamic_cast<KDuzGeometry*>(body->GetNodeAttribute()) : nullptr;
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(geometry->GetDeformerCount(), 1);
        auto* readSkin = dynamic_cast<KDuzSkin*>(geometry->GetDeformer(0));
        ASSERT_NE(readSkin, nullptr);
        ASSERT_EQ(readSkin->GetClusterCount(), 3);
        std::set<std::string> names;
        std::set<std::pair<std::string, double>> weights;
        for (int c = 0; c < 3; ++c) {
            KDuzCluster* cluster = readSkin->GetCluster(c);
            names.insert(cluster->GetName());
            ASSERT_NE(cluster->GetLink(), nullptr);
            ASSERT_EQ(cluster->GetControlPointIndicesCount(), 1);
            weights.emplace(cluster->GetLink()->GetName(), cluster->GetControlPointWeights()[0]);
        }
        EXPECT_EQ(names.size(), 3u);
        EXPECT_EQ(weights, (std::set<std::pair<std::string, double>>{{"Bone", 0.25}, {"Bone", 0.5}, {"Tip", 0.75}}));
    });
}

// ---- textures on no model ------------------------------------------------------------

// A texture no model uses keeps its video, and no write adds another.
TEST_F(SceneStructureRoundTrip, ATextureOnNoModelKeepsItsOneVideo) {
    auto* texture = KDuzTexture::Create(manager, "Loose");
    texture->SetFileName(PathOf("loose.bmp").c_str());
    texture->SetRelativeFileName("loose.bmp");
    scene->ConnectSrcObject(texture);
    Node("Plain", KDuzNull::Create(manager, ""));
    TripTwice([&](KDuzScene* read) {
        ASSERT_EQ(read->GetTextureCount(), 1);
        EXPECT_EQ(read->GetVideoCount(), 1);
        KDuzObject* video = read->GetTexture(0)->GetSrcObject(KDuzVideo::ClassId(), 0);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video, read->GetVideo(0));
    });
}

// ---- geometry records ------------------------------------------------------------------

// Geometries in records of their own (curves, surfaces, shared meshes) keep
// the names the first write gave them.
TEST_F(SceneStructureRoundTrip, GeometriesInRecordsOfTheirOwnKeepTheirNames) {
    Node("Curve", OpenCurve(manager));
    Node("Surf", Surface("Skin"));
    KDuzMesh* mesh = TwoTriangles();
    KDuzNode* group = Node("Group", KDuzNull::Create(manager, ""));
    Node("Near", mesh);
    Node("Far", mesh, group);
    std::string surfaceName;
    TripTwice([&](KDuzScene* read) {
        KDuzNode* node = Find(read, "Curve");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetNodeAttribute(), nullptr);
        EXPECT_STREQ(node->GetNodeAttribute()->GetName(), "Curve");
        node = Find(read, "Near");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetNodeAttribute(), nullptr);
        EXPECT_STREQ(node->GetNodeAttribute()->GetName(), "Near");
        // A name of its own is given an index once, and then kept.
        node = Find(read, "Surf");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetNodeAttribute(), nullptr);
        const std::string name = node->GetNodeAttribute()->GetName();
        EXPECT_EQ(name.rfind("Skin_", 0), 0u) << name;
        if (surfaceName.empty()) surfaceName = name;
        EXPECT_EQ(name, surfaceName);
    });
}

// ---- shape channels --------------------------------------------------------------------

// A surface's shape is written under the file's default name; read back, its
// channel carries the keys, no stray channel is left, and the model's
// properties hold no row of the shape's former name.
TEST_F(SceneStructureRoundTrip, ASurfaceShapeChannelIsBoundToItsShape) {
    ShapedSurface("Smile");
    TripTwice([&](KDuzScene* read) { ExpectShapeChannelKeyed(read, nullptr); });
}

// A trimmed surface counts the shapes of its surface but names none of its
// own: its model's property rows are written without reaching past its
// own (empty) list of names.
TEST_F(SceneStructureRoundTrip, ATrimmedSurfaceOverAShapedSurfaceIsWritten) {
    ShapedSurface("Smile");
    auto* surface = dynamic_cast<KDuzNurbsSurface*>(scene->FindNode("Hull")->GetNodeAttribute());
    KDuzTrimNurbsSurface* trimmed = KDuzTrimNurbsSurface::Create(manager, "");
    trimmed->SetNurbsSurface(surface);
    Node("Trim", trimmed);
    TripTwice([&](KDuzScene* read) {
        KDuzNode* trim = Find(read, "Trim");
        ASSERT_NE(trim, nullptr);
        auto* back = dynamic_cast<KDuzTrimNurbsSurface*>(trim->GetNodeAttribute());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetShapeCount(), 1);
        ExpectShapeChannelKeyed(read, nullptr);
    });
}

// A file whose shape record names the shape while its channel carries the
// default name ("Shape 01 (Shape)"): the readers bind the channel to the
// shape.
TEST_F(SceneStructureRoundTrip, AChannelUnderTheDefaultShapeNameReachesTheNamedShape) {
    ShapedSurface("Dent");
    struct Row {
        const char* name;
        bool version6;
    };
    for (const Row& row : {Row{"version 6", true}, Row{"version 5", false}}) {
        SCOPED_TRACE(row.name);
        const std::string path = PathOf("named.duz");
        if (row.version6)
            ASSERT_TRUE(Export(scene, path, kAscii, WriteOptions())) << lastExportError;
        else
            ASSERT_TRUE(WriteDuz5(scene, path, KDuzWriterDuz::eAscii)) << lastExportError;
        // The shape's record and row get a name; the channel keeps the default.
        std::string text = ReadFileBytes(path);
        ASSERT_TRUE(Has(text, "Channel: \"Shape 01 (Shape)\""));
        int renamed = 0;
        for (size_t at = text.find("\"Shape 01\""); at != std::string::npos; at = text.find("\"Shape 01\"", at)) {
            text.replace(at, 10, "\"Smile\"");
            ++renamed;
        }
        ASSERT_GT(renamed, 0);
        std::ofstream(path, std::ios::binary) << text;
        KDuzScene* read = Import(path);
        ASSERT_NE(read, nullptr) << lastImportError;
        ExpectShapeChannelKeyed(read, "Smile");
        read->Destroy();
    }
}

