// The records of the DUZ 5 writer inside "Model" blocks and in the takes,
// checked in the text of ASCII files.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeLimits.h"
#include "sdk/scene/KDuzNodeLimitsAccessor.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "sdk/scene/KDuzTakeDescription.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Fixture for checking what the version 5 writer puts into ASCII files. It builds nodes directly
// under the scene's root through the base's manager and scene, then reads single blocks out of a
// fresh ASCII write.
class Duz5RecordsTest : public Duz5WriterTestBase {
protected:
    // Makes a node, hangs it under the root and gives it the attribute when one is passed. A null
    // attribute leaves the node bare, which is how the model, limit and take tests get plain
    // nodes.
    KDuzNode* Node(const char* name, KDuzObject* attribute = nullptr) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        scene->GetRootNode()->AddChild(node);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        return node;
    }

    // A mesh of `polygons` triangles over 3 + polygons control points.
    KDuzMesh* Mesh(const char* nodeName, int polygons = 1) {
        // Makes 2 + polygons control points, and polygon p uses points p, p+1 and p+2. With
        // polygons = 2 that is four points and the triangles (0,1,2) and (1,2,3), so neighbouring
        // triangles share an edge and the last one ends on the last point.
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(2 + polygons);
        // Point i sits at (i, 2i, -i) with w 1, so every point differs and the shape and UV tests
        // can tell them apart by index.
        for (int i = 0; i < 2 + polygons; ++i) mesh->GetControlPoints()[i] = KgeTVector(i, 2.0 * i, -i, 1.0);
        for (int p = 0; p < polygons; ++p) {
            mesh->BeginPolygon();
            for (int i = 0; i < 3; ++i) mesh->AddPolygon(p + i);
            mesh->EndPolygon();
        }
        // The mesh goes on a new node of the same name, and the mesh is returned so callers can
        // add layers, deformers or shapes before writing.
        Node(nodeName, mesh);
        return mesh;
    }

    // Each call writes the whole scene again through Duz5Ascii and cuts out the block headed by
    // the quoted model name. A test that changes the scene between two calls therefore sees the
    // changed scene on the second call.
    std::string ModelOf(const char* name) { return Block(Duz5Ascii(), std::string("Model: \"Model::") + name + "\""); }
};

}  // namespace

// ---- model record ---------------------------------------------------------------

TEST_F(Duz5RecordsTest, VisibilityAndShadingLetters) {
    // A null expected text means the line must be absent, not merely unchecked.
    struct Case {
        bool visible;
        int shading;
        const char* hidden;
        const char* letter;
    };
    // Shading modes 1, 3 and 5 write the letters W, Y and U; modes 0 and 6 write no Shading line.
    // Only the invisible node writes a Hidden line.
    const Case cases[] = {{true, 0, nullptr, nullptr}, {false, 1, "Hidden: \"True\"", "Shading: W"},
                          {true, 3, nullptr, "Shading: Y"}, {true, 5, nullptr, "Shading: U"},
                          {true, 6, nullptr, nullptr}};
    // Each case adds its own node named after the shading mode, so earlier nodes stay in the scene
    // and are written again, but ModelOf reads only the named one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shading);
        const std::string name = "N" + std::to_string(c.shading);
        KDuzNode* node = Node(name.c_str());
        node->SetVisibility(c.visible);
        node->SetShadingMode(c.shading);
        const std::string model = ModelOf(name.c_str());
        // Presence must match the expectation both ways, so a visible node that writes a Hidden
        // line fails too.
        EXPECT_EQ(Has(model, "Hidden: "), c.hidden != nullptr);
        if (c.hidden != nullptr) {
            EXPECT_TRUE(Has(model, c.hidden));
        }
        EXPECT_EQ(Has(model, "Shading: "), c.letter != nullptr);
        if (c.letter != nullptr) {
            EXPECT_TRUE(Has(model, c.letter)) << model;
        }
        // Version and culling do not depend on visibility or shading, and every case checks them.
        EXPECT_TRUE(Has(model, "Version: 194"));
        EXPECT_TRUE(Has(model, "Culling: \"CullingOff\""));
    }
}

// Limits are written only as far as they differ from a neutral state. Unused limits keep just
// their auto flags, and used ones write only the components that differ.
TEST_F(Duz5RecordsTest, LimitsWriteOnlyWhatDiffersFromNeutral) {
    KDuzNode* unused = Node("Unused");
    // A minimum is set but the translation limits are never made active, so the value must not
    // reach the file.
    unused->GetLimits()->GetTranslationLimits().SetMin(KgeTVector(5, 5, 5, 1));
    KDuzNode* used = Node("Used");
    // Scaling limits are active with minimum (1,2,1) and maximum (1,1,1). Only the Y minimum
    // differs from 1, so the checks below expect SYMin and SYDefault of 2 and no X or Z minimum
    // and no Max line.
    KDuzLimits& scaling = used->GetLimits()->GetScalingLimits();
    scaling.SetActive(true);
    scaling.SetMin(KgeTVector(1, 2, 1, 1));
    scaling.SetMax(KgeTVector(1, 1, 1, 1));
    KDuzNode* spheric = Node("Spheric");
    spheric->GetLimits()->GetRotationLimits().SetActive(true);
    // Rotation order 6 on pivot 0 with active rotation limits is expected to write RType 0 and
    // RClampType 1.
    spheric->SetRotationOrder(0, 6);
    const std::string text = Duz5Ascii();
    // Translation limits not used: nothing after the three auto fields.
    const std::string limits = Block(Block(text, "Model: \"Model::Unused\""), "Limits: ");
    // The exact newlines and indentation (eight spaces for fields, four for the closing brace) tie
    // this check to the ASCII layout. The brace right after SAuto proves no other field follows.
    EXPECT_TRUE(Has(limits, "TAuto: 1\n        RAuto: 1\n        SAuto: 1\n    }")) << limits;
    const std::string scaled = Block(Block(text, "Model: \"Model::Used\""), "Limits: ");
    EXPECT_TRUE(Has(scaled, "SAuto: 0"));
    // The limits are active, yet no min flag was switched on, and the test expects SEnable 0.
    EXPECT_TRUE(Has(scaled, "SEnable: 0"));
    EXPECT_TRUE(Has(scaled, "SYMin: 2"));
    EXPECT_TRUE(Has(scaled, "SYDefault: 2"));
    EXPECT_FALSE(Has(scaled, "SXMin"));
    EXPECT_FALSE(Has(scaled, "SZMin"));
    EXPECT_FALSE(Has(scaled, "Max: "));
    const std::string rotation = Block(Block(text, "Model: \"Model::Spheric\""), "Limits: ");
    EXPECT_TRUE(Has(rotation, "RType: 0"));
    EXPECT_TRUE(Has(rotation, "RClampType: 1"));
    // The Used node has no rotation limits in use, so its limits block carries no rotation type.
    EXPECT_FALSE(Has(scaled, "RType"));
}

// Kind 0 acts on the translation limits and kind 1 on the rotation: the checks below tie
// SetEnable(0) to the translation min and max flags, and SetAuto(1) and SetDefault(1) to the
// node's rotation.
TEST_F(Duz5RecordsTest, TheLimitsAccessorSpeaksTheOldTerms) {
    KDuzNode* node = Node("N");
    KDuzNodeLimitsAccessor accessor(node);
    // A fresh node reads as automatic.
    EXPECT_TRUE(accessor.GetAuto(0));
    KDuzLimits& translation = node->GetLimits()->GetTranslationLimits();
    translation.SetMinActive(true, false, false);
    // Switching on the X minimum alone is enough for Enable to read true.
    EXPECT_TRUE(accessor.GetEnable(0));
    // Turning Enable off clears all three min flags and all three max flags. The locals start true
    // so a flag left untouched would show.
    accessor.SetEnable(0, false);
    bool x = true, y = true, z = true;
    translation.GetMinActive(x, y, z);
    EXPECT_FALSE(x || y || z);
    translation.GetMaxActive(x, y, z);
    EXPECT_FALSE(x || y || z);
    // Rotation limits in use switch the node's rotation on.
    accessor.SetAuto(1, false);
    EXPECT_FALSE(accessor.GetAuto(1));
    EXPECT_TRUE(node->GetRotationActive());
    // The rotation default lands in the node's pre-rotation of pivot 0: setting (1,2,3) makes
    // component 1 read 2.
    accessor.SetDefault(1, KgeTVector(1, 2, 3, 0));
    EXPECT_EQ(node->GetPreRotation(0)[1], 2.0);
    accessor.SetRotationClamp(true);
    EXPECT_EQ(accessor.GetRotationType(), 0);
    EXPECT_EQ(accessor.GetRotationClampType(), 1);
    // A kind outside the three reads as automatic and writes nothing.
    EXPECT_TRUE(accessor.GetAuto(7));
    EXPECT_FALSE(accessor.GetEnable(7));
    // Nothing is checked after this call, so it only has to return without effect on the three
    // kinds.
    accessor.SetEnable(7, true);
}

// Two Euler triples compare equal when one equals the other or its equivalent triple, after whole
// turns, within the given tolerance.
TEST_F(Duz5RecordsTest, EulerRotationsCompareModuloTheEquivalentTriple) {
    struct Case {
        KgeTVector a;
        bool differs;
    };
    // (180,180,180) and (-180,180,180) match zero as the equivalent triple, and 540 wraps by one
    // turn to 180. (180,0,180) is not equivalent, 2e-6 exceeds the tolerance of 1e-6, and 5e-7
    // stays within it.
    const Case cases[] = {{KgeTVector(0, 0, 0, 0), false},          {KgeTVector(180, 180, 180, 0), false},
                          {KgeTVector(-180, 180, 180, 0), false},   {KgeTVector(0, 0, 0.000002, 0), true},
                          {KgeTVector(0, 0, 0.0000005, 0), false},  {KgeTVector(540, 180, 180, 0), false},
                          {KgeTVector(180, 0, 180, 0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a[0] << " " << c.a[1] << " " << c.a[2]);
        EXPECT_EQ(KgeEulerDiffers(c.a, KgeTVector(0, 0, 0, 0), 0.000001), c.differs);
    }
}

// Uses the comparison above: a rotation that matches zero is left out, and one that differs is
// written.
TEST_F(Duz5RecordsTest, LookAtWritesTargetsAndOnlyRealRotations) {
    KDuzNode* target = Node("Target");
    KDuzNode* up = Node("Up");
    KDuzNode* plain = Node("Plain");
    plain->SetLookAtTarget(target);
    // (180,180,180) matches zero as its equivalent triple, so no PostTargetRotation line may
    // appear.
    plain->SetPostTargetRotation(KgeTVector(180, 180, 180, 0));
    // 2e-6 is above the 1e-6 tolerance, so this rotation is written, as 0,0,2e-06.
    plain->SetTargetUpVector(KgeTVector(0, 0, 0.000002, 0));
    plain->SetUpVectorTarget(up);
    const std::string model = ModelOf("Plain");
    EXPECT_TRUE(Has(model, "LookAtModel: \"Model::Target\""));
    EXPECT_FALSE(Has(model, "PostTargetRotation"));
    EXPECT_TRUE(Has(model, "UpTargetRotation: 0,0,2e-06"));
    EXPECT_TRUE(Has(model, "UpVectorModel: \"Model::Up\""));
}

// A user property's type suffix in parentheses is dropped when written: "(Real)" and "(Color)" go,
// while "(Enum)" stays in the name.
TEST_F(Duz5RecordsTest, UserPropertiesLoseTheirTypeSuffix) {
    KDuzNode* node = Node("N");
    struct Row {
        const char* name;
        const char* written;
    };
    const Row rows[] = {{"Weight (Real)", "Weight"}, {"Mode (Enum)", "Mode (Enum)"}, {"Tint (Color)", "Tint"}};
    for (const Row& row : rows) {
        // All three properties use the double type, whatever their suffix says, so the suffix
        // alone decides the written name.
        KDuzProperty property = KDuzProperty::Create(node, row.name, PropertyDataTypeTableGet(eValueKindDouble));
        property.ModifyFlag(kDuzPropertyUser, true);
        property.SetMinLimit(-2.0);
    }
    const std::string model = ModelOf("N");
    // The three transform handles come first, then the user properties in creation order under
    // their written names.
    EXPECT_TRUE(Has(model, "AnimatedProperty: \"mTranslationProperty\", \"mRotationProperty\", \"mScalingProperty\", "
                           "\"Weight\", \"Mode (Enum)\", \"Tint\""))
        << model;
    // Only Weight of the three user properties is expected in the Animated list.
    EXPECT_TRUE(Has(model, "Animated: \"Lcl Translation\", \"Lcl Rotation\", \"Lcl Scaling\", \"Weight\""));
    EXPECT_EQ(CountOf(model, "UserProperty: "), 3);
    EXPECT_TRUE(Has(model, "Name: \"Weight\""));
    EXPECT_TRUE(Has(model, "Min: -2"));
    // Only a minimum was set, so no Max line may appear.
    EXPECT_FALSE(Has(model, "Max: "));
    // The stripping function gives the same names the writer put in the file.
    for (const Row& row : rows) EXPECT_EQ(KDuzPropertyNameStripTypeSuffix(row.name), KString(row.written));
}

// Default channels carry the node's current transform as Default values. Keys from other takes
// must not leak into them.
TEST_F(Duz5RecordsTest, DefaultChannelsCarryTheTransformWithoutKeys) {
    KDuzNode* node = Node("N");
    node->SetLclTranslation(duzVectorTemplate3<double>(1.5, 2, 3));
    // One key at time 0 with value 7 on the Walk take's X translation, which must stay out of the
    // model's default channels.
    node->CreateTakeNode("Walk")->GetTranslationXCurve()->KeySet(0, KTime(0), 7.0f);
    const std::string model = ModelOf("N");
    const std::string channels = Block(model, "Channel: \"Transform\"");
    EXPECT_TRUE(Has(channels, "Channel: \"T\""));
    EXPECT_TRUE(Has(channels, "Default: 1.5"));
    EXPECT_FALSE(Has(channels, "Key: "));
    EXPECT_FALSE(Has(channels, "UserName"));
    // The version 5 layout carries the node's values in those channels and
    // has no model "Properties" block.
    EXPECT_FALSE(Has(model, "Lcl Translation: "));
}

// Only a file object set to the layered layout makes the writer emit the model's own Properties
// block. The writer's own version 5 output does not.
TEST_F(Duz5RecordsTest, OnlyALayeredFileObjectGetsModelPropertiesBlocks) {
    KDuzNode* node = Node("N", KDuzNull::Create(manager, ""));
    node->SetLclTranslation(duzVectorTemplate3<double>(1.5, 2, 3));
    KDuzProperty label(manager, "Label", PropertyDataTypeFromName("KString"));
    node->AddProperty(label);
    const KString text("tag");
    // The string value is set after the property is added to the node, and the file must still
    // carry it.
    label.SetValue(&text, eValueKindString);
    // A file object in the layered layout (flag clear) asks for them.
    IDuzObject* file = IDuzObject::Create();
    file->SetPropertyFormatFlag(false);
    const std::string path = PathOf("layered.duz");
    ASSERT_TRUE(file->ProjectCreateFile(path.c_str(), false, false));
    KDuzWriterDuz writer(manager, nullptr);
    // The scene is written into the caller's file object rather than a path, which is how the
    // layout flag reaches the writer.
    EXPECT_TRUE(writer.WriteScene(scene, WriteOptions(), file));
    // The file is closed and destroyed before it is read back below.
    file->ProjectClose();
    file->Destroy();
    // The attribute's own "Properties" come first, the model's after them.
    const std::string model = Block(ReadFileBytes(path), "Model: \"Model::N\"");
    // Skipping one character past the first Properties header makes Block find the second one, so
    // this reads the model's block, which follows the attribute's.
    const std::string properties = Block(model.substr(model.find("Properties: ") + 1), "Properties: ");
    EXPECT_TRUE(Has(properties, "Version: 100"));
    EXPECT_TRUE(Has(properties, "Label: \"tag\"")) << properties;
    EXPECT_TRUE(Has(properties, "RotationOrder: 0"));
    // Animatable properties travel in the default channels instead.
    EXPECT_FALSE(Has(properties, "Lcl Translation: "));
    // The null attribute's properties follow the node's.
    EXPECT_TRUE(Has(properties, "Look: "));
    // A version 5 file of the writer's own has none.
    EXPECT_EQ(CountOf(ModelOf("N"), "Properties: "), 1);
}

// ---- node attributes ------------------------------------------------------------

TEST_F(Duz5RecordsTest, MarkersByType) {
    // Marker types 0 to 3 each write a Type name, and type 5 writes none.
    struct Case {
        int type;
        const char* typeText;
    };
    const Case cases[] = {{0, "Type: \"Marker\""}, {1, "Type: \"OpticalMarker\""}, {2, "Type: \"IKEffector\""},
                          {3, "Type: \"FKEffector\""}, {5, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string name = "M" + std::to_string(c.type);
        auto* marker = KDuzMarker::Create(manager, "");
        marker->SetType(static_cast<KDuzMarker::EType>(c.type));
        // Only the three colour components reach the file; alpha is not written.
        marker->SetColor(KDuzRGBAColor(0.25, 0.5, 0.75, 1));
        Node(name.c_str(), marker);
        const std::string model = ModelOf(name.c_str());
        if (c.typeText != nullptr)
            EXPECT_TRUE(Has(model, c.typeText));
        else
            EXPECT_FALSE(Has(model, "\n    Type: "));
        EXPECT_TRUE(Has(model, "TypeFlags: \"Marker\""));
        EXPECT_TRUE(Has(model, "Color: 0.25,0.5,0.75"));
        // Only the IK effector type writes the reach translation.
        EXPECT_EQ(Has(model, "IKReachTranslation: "), c.type == 2);
        // The colour again as default channel values.
        EXPECT_TRUE(Has(Block(model, "Channel: \"Color\""), "Channel: \"Z\" {\n            Default: 0.75"));
    }
}

// An IK reach translation with keys in a take is not written as a static value in the model; the
// static reach rotation still is.
TEST_F(Duz5RecordsTest, AnAnimatedReachIsLeftToTheTake) {
    auto* marker = KDuzMarker::Create(manager, "");
    marker->SetType(KDuzMarker::eIKEffector);
    KDuzNode* node = Node("Effector", marker);
    KDuzTakeNode* take = node->CreateTakeNode("Reach");
    // The take must already hold a curve node with a curve for this property; the asserts stop the
    // test before keying a missing curve.
    KFCurveNode* reach = KDuzTakeNodeContainer::FindPropertyCurveNode(take, "IK Reach Translation");
    ASSERT_NE(reach, nullptr);
    ASSERT_NE(reach->GetCurve(), nullptr);
    // One key, value 50 at time 0, is enough to count the reach as animated.
    reach->GetCurve()->KeySet(0, KTime(0), 50.0f);
    const std::string model = ModelOf("Effector");
    EXPECT_FALSE(Has(model, "IKReachTranslation: "));
    EXPECT_TRUE(Has(model, "IKReachRotation: "));
    // The property still appears by its quoted name somewhere in the model's block.
    EXPECT_TRUE(Has(model, "\"IK Reach Translation\""));
}

// Root and effector skeletons write the same head as a null root with no length or colour. Limbs
// write a LimbLength, and limb nodes go straight on to Properties.
TEST_F(Duz5RecordsTest, SkeletonsByType) {
    struct Case {
        KDuzSkeleton::ESkeletonType type;
        const char* head;
        bool length;
        bool color;
    };
    const Case cases[] = {
        {KDuzSkeleton::eRoot, "Type: \"Root\"\n    TypeFlags: \"Null\", \"Skeleton\", \"Root\"", false, false},
        {KDuzSkeleton::eLimb, "Type: \"Limb\"\n    TypeFlags: \"Skeleton\"\n    LimbLength: ", true, true},
        {KDuzSkeleton::eLimbNode, "Type: \"LimbNode\"\n    TypeFlags: \"Skeleton\"\n    Properties: ", false, true},
        {KDuzSkeleton::eEffector, "Type: \"Root\"\n    TypeFlags: \"Null\", \"Skeleton\", \"Root\"", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The node name carries the enum's number so each case gets its own model.
        const std::string name = "S" + std::to_string(c.type);
        auto* skeleton = KDuzSkeleton::Create(manager, "");
        skeleton->SetSkeletonType(c.type);
        Node(name.c_str(), skeleton);
        const std::string model = ModelOf(name.c_str());
        EXPECT_TRUE(Has(model, c.head)) << model;
        EXPECT_EQ(Has(model, "LimbLength"), c.length);
        // Only limbs and limb nodes carry a Color in their Properties block.
        EXPECT_EQ(Has(Block(model, "Properties: "), "Color: "), c.color);
    }
}

// Each camera format writes a format name; format 42, outside the named ones, is written as Custom
// like format 9.
TEST_F(Duz5RecordsTest, CamerasNameTheirFormatsAndMedia) {
    struct Case {
        int format;
        const char* name;
    };
    const Case cases[] = {{3, "PAL"}, {9, "Custom"}, {10, "Full Screen"}, {42, "Custom"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string name = "Eye" + std::to_string(c.format);
        auto* camera = KDuzCamera::Create(manager, "");
        camera->SetFormat(c.format);
        Node(name.c_str(), camera);
        KDuzStreamOptionsDuzWriter* options = WriteOptions();
        // With the TEXTURE option off, the model must carry no Media record.
        options->SetBoolOption("TEXTURE", false);
        const std::string model = Block(Duz5Ascii(options), "Model: \"Model::" + name + "\"");
        EXPECT_TRUE(Has(model, std::string("FormatName: \"") + c.name + "\""));
        EXPECT_TRUE(Has(model, "Type: \"Camera\""));
        EXPECT_TRUE(Has(model, "Name: \"Model::" + name + "\""));
        EXPECT_TRUE(Has(model, "BackgroundTreshold: "));
        // OverSampling is looked for inside the CameraAndLens block, not anywhere in the model.
        EXPECT_TRUE(Has(Block(model, "CameraAndLens: "), "OverSampling: "));
        EXPECT_FALSE(Has(model, "Media: "));
    }
}

// ---- geometry -------------------------------------------------------------------

TEST_F(Duz5RecordsTest, MaterialAssignationByMapping) {
    // Both materials are shared by every case; each case makes a new mesh and layer element that
    // lists them.
    auto* red = KDuzSurfacePhong::Create(manager, "Red");
    auto* blue = KDuzSurfaceLambert::Create(manager, "Blue");
    struct Case {
        KDuzLayerElement::EMappingMode mapping;
        KDuzLayerElement::EReferenceMode reference;
        const char* expected;
    };
    // Over three polygons: by polygon direct writes 1,1,1; index to direct with indices 1,0,1
    // writes them as they are; by edge falls back to AllSame with a single entry, which the
    // trailing newline pins.
    const Case cases[] = {
        {KDuzLayerElement::eByPolygon, KDuzLayerElement::eDirect, "MaterialAssignation: \"ByPolygon\"\n    Materials: 1,1,1"},
        {KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndexToDirect,
         "MaterialAssignation: \"ByPolygon\"\n    Materials: 1,0,1"},
        {KDuzLayerElement::eByEdge, KDuzLayerElement::eDirect, "MaterialAssignation: \"AllSame\"\n    Materials: 1\n"}};
    for (const Case& c : cases) {
        // mapping * 10 + reference tells the cases apart in the trace and gives each mesh node its
        // own name.
        SCOPED_TRACE(c.mapping * 10 + c.reference);
        const std::string name = "Body" + std::to_string(c.mapping * 10 + c.reference);
        KDuzMesh* mesh = Mesh(name.c_str(), 3);
        auto* materials = KDuzCreateLayerElementMaterial(manager, "");
        materials->SetMappingMode(c.mapping);
        materials->SetReferenceMode(c.reference);
        materials->GetDirectArray().Add(red);
        materials->GetDirectArray().Add(blue);
        // Only the index-to-direct case gets an index array, one entry per polygon.
        if (c.reference == KDuzLayerElement::eIndexToDirect)
            for (int index : {1, 0, 1}) materials->GetIndexArray().Add(index);
        mesh->CreateLayer();
        mesh->GetLayer(0)->SetMaterials(materials);
        const std::string model = ModelOf(name.c_str());
        EXPECT_TRUE(Has(model, c.expected)) << model;
        // Both materials are listed as records even when the assignment uses only one of them.
        EXPECT_TRUE(Has(model, "Material: \"Material::Red\""));
        EXPECT_TRUE(Has(model, "Material: \"Material::Blue\""));
    }
}

// Material values are flattened: a colour is multiplied by its factor, and a Lambert surface
// reports no specular terms.
TEST_F(Duz5RecordsTest, MaterialValuesAreFlat) {
    auto* phong = KDuzSurfacePhong::Create(manager, "Shiny");
    const duzVectorTemplate3<double> white(1, 1, 1);
    const duzVectorTemplate3<double> green(0.5, 1, 0);
    const double half = 0.5;
    phong->GetTransparentColor().SetValue(&white, eValueKindDouble3);
    phong->GetTransparencyFactor().SetValue(&half, eValueKindDouble);
    phong->GetDiffuseColor().SetValue(&green, eValueKindDouble3);
    // The diffuse colour (0.5, 1, 0) with factor 0.5 gives (0.25, 0.5, 0), as checked below.
    phong->GetDiffuseFactor().SetValue(&half, eValueKindDouble);
    auto* lambert = KDuzSurfaceLambert::Create(manager, "Matte");
    KDuzMaterialValues values;
    KDuzWriterDuz::GetMaterialValues(phong, values);
    EXPECT_DOUBLE_EQ(values.alpha, 0.5);
    EXPECT_DOUBLE_EQ(values.diffuse[0], 0.25);
    EXPECT_DOUBLE_EQ(values.diffuse[1], 0.5);
    // The same values struct is reused, so the zeros below prove the Lambert call sets these
    // fields instead of leaving the Phong's values in place.
    KDuzWriterDuz::GetMaterialValues(lambert, values);
    EXPECT_EQ(values.specular[0] + values.specular[1] + values.specular[2], 0.0);
    EXPECT_EQ(values.shininess, 0.0);
    EXPECT_EQ(values.reflectivity, 0.0);

    KDuzMesh* mesh = Mesh("Body");
    auto* materials = KDuzCreateLayerElementMaterial(manager, "");
    materials->SetMappingMode(KDuzLayerElement::eAllSame);
    materials->GetDirectArray().Add(lambert);
    mesh->CreateLayer();
    mesh->GetLayer(0)->SetMaterials(materials);
    const std::string material = Block(ModelOf("Body"), "Material: \"Material::Matte\"");
    EXPECT_TRUE(Has(material, "ShadingModel: \"lambert\"")) << material;
    EXPECT_TRUE(Has(material, "Specular: 0,0,0"));
    EXPECT_TRUE(Has(material, "Shininess: 0"));
    // A flat material is written with no Animated line.
    EXPECT_FALSE(Has(material, "Animated"));
}

// Two triangles give four control points and six polygon vertices, which sets the counts that
// decide whether UVs and colours can be written.
TEST_F(Duz5RecordsTest, UVsColoursAndGroups) {
    KDuzMesh* mesh = Mesh("Body", 2);
    mesh->CreateLayer();
    KDuzLayer* layer = mesh->GetLayer(0);
    auto* uvs = KDuzCreateLayerElementUV(manager, "uv");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    // Six UVs (i, 0.5), one per polygon vertex; the checks look at the first two.
    for (int i = 0; i < 6; ++i) uvs->GetDirectArray().Add(KgeUVVector(i, 0.5));
    layer->SetUVsOfType(uvs, 3);
    auto* colors = KDuzCreateLayerElementVertexColor(manager, "colors");
    colors->SetMappingMode(KDuzLayerElement::eByControlPoint);
    colors->GetDirectArray().Add(KDuzRGBAColor(1, 0, 0, 1));
    layer->SetVertexColors(colors);
    std::string model = ModelOf("Body");
    // By polygon vertex is written under "ByPolygon"; without indices only the UVs.
    const std::string info = Block(model, "GeometryUVInfo: ");
    EXPECT_TRUE(Has(info, "MappingInformationType: \"ByPolygon\""));
    EXPECT_TRUE(Has(info, "TextureUV: 0,0.5,1,0.5"));
    EXPECT_FALSE(Has(info, "TextureUVVerticeIndex"));
    // One colour for four control points cannot be expressed.
    EXPECT_FALSE(Has(model, "VertexColorInfo"));
    EXPECT_FALSE(Has(model, "PolygonGroup"));
    // Three more colours make four, one per control point, so the colours can now be written by
    // vertex.
    for (int i = 1; i < 4; ++i) colors->GetDirectArray().Add(KDuzRGBAColor(0, 0, i * 0.25, 1));
    // Polygon 1 goes into group 3 while polygon 0 keeps -1, so the written list is -1,3.
    mesh->GetPolygonArray()[1].mGroup = 3;
    model = ModelOf("Body");
    EXPECT_TRUE(Has(Block(model, "VertexColorInfo: "), "MappingInformationType: \"ByVertice\""));
    EXPECT_TRUE(Has(model, "PolygonGroup: -1,3"));
    // The last index of each polygon is written as -(index + 1): point 2 becomes -3 and point 3
    // becomes -4.
    EXPECT_TRUE(Has(model, "PolygonVertexIndex: 0,1,-3,1,2,-4"));
}

TEST_F(Duz5RecordsTest, TextureLayersAndTheirIndices) {
    auto* wood = KDuzTexture::Create(manager, "Wood");
    auto* stone = KDuzTexture::Create(manager, "Stone");
    // Adds layers until layerIndex exists, then sets on that layer an AllSame texture element
    // holding one texture (Wood on layer 0, Stone elsewhere) and the given index.
    auto addTextures = [&](KDuzGeometry* geometry, int layerIndex, int index) {
        while (geometry->GetLayerCount() <= layerIndex) geometry->CreateLayer();
        auto* textures = KDuzCreateLayerElementTexture(manager, "");
        textures->SetMappingMode(KDuzLayerElement::eAllSame);
        textures->GetDirectArray().Add(layerIndex == 0 ? wood : stone);
        textures->GetIndexArray().Add(index);
        geometry->GetLayer(layerIndex)->SetTexturesOfType(3, textures);
    };
    KDuzMesh* mesh = Mesh("Body", 2);
    addTextures(mesh, 0, 0);
    // Texture indices name the geometry's "Texture" records, each layer's
    // after those of the layers before: Wood 0, Stone 1. An index equal to
    // the number of the layer's textures names its first, Stone.
    addTextures(mesh, 1, 1);
    // A UV element by polygon on the second layer, which the writer is expected to drop to no
    // mapping.
    auto* uvs = KDuzCreateLayerElementUV(manager, "uv");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygon);
    uvs->GetDirectArray().Add(KgeUVVector(0, 0));
    mesh->GetLayer(1)->SetUVsOfType(uvs, 3);
    const std::string model = ModelOf("Body");
    // The mesh writes one GeometryLayer, whose LayerIndex reads 0.
    EXPECT_EQ(CountOf(model, "GeometryLayer: "), 1);
    const std::string extra = Block(model, "GeometryLayer: ");
    EXPECT_TRUE(Has(extra, "LayerIndex: 0"));
    EXPECT_TRUE(Has(extra, "TextureMode: 2\n            TextureIdCount: 1\n            TextureId: 1\n")) << extra;
    // The UV element by polygon is dropped to no mapping, also on the scene.
    EXPECT_TRUE(Has(extra, "UVMode: 0"));
    // The drop to no mapping shows on the UV element itself after the write.
    EXPECT_EQ(uvs->GetMappingMode(), KDuzLayerElement::eNone);
    // The first layer's texture is written at model level, mapped ByModel.
    EXPECT_TRUE(Has(model, "Texture: \"Texture::Wood\""));
    EXPECT_TRUE(Has(model, "TextureMode: \"ByModel\""));

    // A patch writes every texture layer as a "GeometryLayer".
    auto* patch = KDuzPatch::Create(manager, "");
    // The patch needs its control points before texture layers are added; the assert stops the
    // test if they fail.
    ASSERT_TRUE(patch->InitControlPoints(2, 0, 2, 0));
    addTextures(patch, 0, 0);
    addTextures(patch, 1, 0);
    // One texture for all: the first index says which; the others say
    // nothing, and do not keep the layer out of the file. Its Wood is the
    // fourth record (Wood, Stone, Stone, Wood).
    addTextures(patch, 2, 1);
    auto* allSame = patch->GetLayer(2)->GetTexturesOfType(3);
    allSame->GetDirectArray().Add(wood);
    allSame->GetIndexArray().Add(0);
    Node("Patch", patch);
    const std::string patchModel = ModelOf("Patch");
    // All three texture layers of the patch are written, including the one whose later index
    // entries say nothing.
    EXPECT_EQ(CountOf(patchModel, "GeometryLayer: "), 3);
    EXPECT_TRUE(Has(patchModel, "LayerIndex: 2\n        LayerTextureInfo:  {\n            TextureBlendMode: 0\n"
                                "            TextureMode: 2\n            TextureIdCount: 1\n            TextureId: 3\n"))
        << patchModel;
    // The patch type is written once per direction.
    EXPECT_TRUE(Has(patchModel, "PatchType: \"Bezier\", \"Bezier\""));
}

// Control point weights are written as 1, whatever the points hold, and each direction's form and
// order are written.
TEST_F(Duz5RecordsTest, NurbsWriteUnitWeightsAndTheirForms) {
    auto* nurb = KDuzNurb::Create(manager, "");
    nurb->SetOrder(2, 2);
    // The U direction is closed and the V direction open, and the Form line keeps that order.
    ASSERT_TRUE(nurb->InitControlPoints(2, eNurbClosed, 2, eNurbOpen));
    // Each point has w 0.25, yet the file must show 1 after each x,y,z.
    for (int i = 0; i < 4; ++i) nurb->GetControlPoints()[i] = KgeTVector(i, 0, 0, 0.25);
    Node("Surface", nurb);
    const std::string model = ModelOf("Surface");
    EXPECT_TRUE(Has(model, "Type: \"Nurb\""));
    EXPECT_TRUE(Has(model, "Form: \"Closed\", \"Open\""));
    EXPECT_TRUE(Has(model, "Points: 0,0,0,1,1,0,0,1,2,0,0,1,3,0,0,1\n")) << model;
    EXPECT_TRUE(Has(model, "NurbOrder: 2,2"));
}

// A shape writes its points as offsets from the mesh's: an unchanged shape still writes one entry,
// point 0 with offset 0,0,0, and a changed one writes only the moved points.
TEST_F(Duz5RecordsTest, ShapesWriteTheirChangedPoints) {
    KDuzMesh* mesh = Mesh("Face", 2);
    auto* same = KDuzShape::Create(manager, "");
    same->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) same->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    // AddShape returns the new shape's index, 0 for the first and 1 for the second.
    ASSERT_EQ(mesh->AddShape(same, "Same"), 0);
    auto* smile = KDuzShape::Create(manager, "");
    smile->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) smile->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    // Only point 2 moves, by (0,1,0), so the Smile shape writes index 2 and offset 0,1,0.
    smile->GetControlPoints()[2] = mesh->GetControlPoints()[2] + KgeTVector(0, 1, 0, 0);
    ASSERT_EQ(mesh->AddShape(smile, "Smile"), 1);
    const std::string model = ModelOf("Face");
    const std::string unchanged = Block(model, "Shape: \"Same\"");
    EXPECT_TRUE(Has(unchanged, "Indexes: 0\n"));
    EXPECT_TRUE(Has(unchanged, "Vertices: 0,0,0\n"));
    EXPECT_TRUE(Has(unchanged, "Normals: 0,0,0\n"));
    const std::string changed = Block(model, "Shape: \"Smile\"");
    EXPECT_TRUE(Has(changed, "Indexes: 2\n"));
    EXPECT_TRUE(Has(changed, "Vertices: 0,1,0\n")) << changed;
}

// ---- skin links and poses ---------------------------------------------------------

TEST_F(Duz5RecordsTest, SkinLinksNeedALinkNode) {
    KDuzMesh* mesh = Mesh("Body", 2);
    KDuzNode* bone = Node("Bone");
    auto* skin = KDuzSkin::Create(manager, "");
    mesh->AddDeformer(skin);
    auto* linked = KDuzCluster::Create(manager, "Linked");
    linked->SetLink(bone);
    // Link mode 0 on a cluster linked to the bone, holding control point 1 with weight 0.5.
    linked->SetLinkMode(0);
    linked->AddControlPointIndex(1, 0.5);
    skin->ConnectSrcObject(linked);
    auto* loose = KDuzCluster::Create(manager, "Loose");
    // This cluster has no link node, and the test expects no Link record for it.
    loose->SetLinkMode(2);
    skin->ConnectSrcObject(loose);
    const std::string model = ModelOf("Body");
    // The four-space indent counts only the model's own Link records, so exactly one is written.
    EXPECT_EQ(CountOf(model, "\n    Link: "), 1);
    const std::string link = Block(model, "\n    Link: ");
    // The value names the linked model, which is how readers find it.
    EXPECT_TRUE(Has(link, "Link: \"Model::Bone\" {"));
    EXPECT_TRUE(Has(link, "Indexes: 1\n"));
    EXPECT_TRUE(Has(link, "Weights: 0.5\n"));
    // Link mode 0 writes no "Mode".
    EXPECT_FALSE(Has(link, "Mode: ")) << link;
    EXPECT_TRUE(Has(link, "TransformLink: "));
    // With link mode 0 no associate model is written.
    EXPECT_FALSE(Has(link, "AssociateModel"));
}

TEST_F(Duz5RecordsTest, BindPosesHaveNoLocalFlags) {
    KDuzNode* body = Node("Body");
    auto* bind = KDuzPose::Create(manager, "Bind");
    bind->SetIsBindPose(true);
    // The bind pose stores its node without the local flag, and the rest pose below stores it with
    // the flag.
    bind->Add(body, KgeMatrix());
    scene->ConnectSrcObject(bind);
    auto* rest = KDuzPose::Create(manager, "Rest");
    rest->SetIsBindPose(false);
    rest->Add(body, KgeMatrix(), true);
    scene->ConnectSrcObject(rest);
    const std::string persistence = Block(Duz5Ascii(), "SceneGenericPersistence: ");
    const std::string bindBlock = Block(persistence, "Type: \"BindPose\"");
    EXPECT_TRUE(Has(persistence, "Type: \"BindPose\""));
    EXPECT_TRUE(Has(persistence, "Type: \"RestPose\""));
    // Across both poses only one Local line is written, that of the rest pose.
    EXPECT_EQ(CountOf(persistence, "Local: "), 1);
    // Each pose lists its single node.
    EXPECT_EQ(CountOf(persistence, "NbPoseNodes: 1"), 2);
    EXPECT_TRUE(Has(persistence, "Node: \"Model::Body\""));
}

// ---- takes ----------------------------------------------------------------------

TEST_F(Duz5RecordsTest, OnlyTheDefaultTakeWritesNoTakeBlock) {
    // A scene holding only the default take writes a Takes block with a Current line and no Take
    // block.
    Node("Still");
    const std::string takes = Block(Duz5Ascii(), "Takes: ");
    EXPECT_TRUE(Has(takes, "Current: "));
    EXPECT_FALSE(Has(takes, "Take: "));
}

TEST_F(Duz5RecordsTest, TakesAndTheirFileNamesAndSpans) {
    KDuzNode* node = Node("Mover");
    // The take name holds a space and a tab, and both become underscores in the take's file name.
    node->CreateTakeNode("Walk Cycle\t2");
    KDuzTakeNode* second = node->CreateTakeNode("Jump");
    // Keys at 2 and 3 seconds set the Jump take's span, which the test expects to reach from 0 to
    // 3 seconds.
    second->GetTranslationXCurve()->KeySet(0, KTime(2 * KTime::kTicksPerSecond), 1.0f);
    second->GetTranslationXCurve()->KeySet(1, KTime(3 * KTime::kTicksPerSecond), 2.0f);
    node->CreateTakeNode("Hidden");
    KDuzTakeDescription hidden;
    hidden.name = "Hidden";
    // A description with select off keeps the take out of the file.
    hidden.select = false;
    scene->SetTakeDescription(hidden);
    const std::string takes = Block(Duz5Ascii(), "Takes: ");
    EXPECT_TRUE(Has(takes, "FileName: \"Walk_Cycle_2.tak\""));
    const std::string second_ = std::to_string(KTime::kTicksPerSecond);
    const std::string walk = Block(takes, "Take: \"Walk Cycle\t2\"");
    // Walk has no keys and is expected to span 0 to one second in both local and reference time.
    EXPECT_TRUE(Has(walk, "LocalTime: 0," + second_ + "\n")) << walk;
    EXPECT_TRUE(Has(walk, "ReferenceTime: 0," + second_ + "\n"));
    // The write stores the span back into the scene's take description.
    const KDuzTakeDescription* stored = scene->GetTakeDescription(KString("Walk Cycle\t2"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->localStop.Get(), KTime::kTicksPerSecond);
    // The running span carries over: the second take covers the first's span too.
    EXPECT_TRUE(Has(Block(takes, "Take: \"Jump\""), "LocalTime: 0," + std::to_string(3 * KTime::kTicksPerSecond) + "\n"));
    EXPECT_FALSE(Has(takes, "Take: \"Hidden\""));
    const std::string jump = Block(takes, "Take: \"Jump\"");
    // A model inside a take is written with version 1.1.
    EXPECT_TRUE(Has(Block(jump, "Model: \"Model::Mover\""), "Version: 1.1"));
    EXPECT_TRUE(Has(jump, "Channel: \"Transform\""));
}

TEST_F(Duz5RecordsTest, ShininessIsWrittenInPercentAndComesBackExactly) {
    auto* material = KDuzSurfacePhong::Create(manager, "Shiny");
    // The material is connected to the scene so the write reaches it.
    scene->ConnectSrcObject(material);
    // An animatable "Shininess" channel, as older files carry it.
    KDuzProperty shininess(manager, "Shininess", PropertyDataTypeFromName("Number"));
    shininess.ModifyFlag(kDuzPropertyAnimatable, true);
    material->AddProperty(shininess);
    KDuzTakeNode* take = material->CreateTakeNode("Glow");
    KFCurveNode* node = KDuzTakeNodeContainer::FindPropertyCurveNode(take, "Shininess");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetCurve(), nullptr);
    // Keys 0.3 and 0.5 at 0 and 1 seconds; the check below expects 50 in the written block.
    node->GetCurve()->KeySet(0, KTime(0), 0.3f);
    node->GetCurve()->KeySet(1, KTime(KTime::kTicksPerSecond), 0.5f);
    // A node also gets a Glow take before the write.
    Node("Holder")->CreateTakeNode("Glow");
    // The values are read before the write to compare after it.
    const float before[2] = {node->GetCurve()->KeyGetValue(0), node->GetCurve()->KeyGetValue(1)};
    const std::string takes = Block(Duz5Ascii(), "Take: \"Glow\"");
    const std::string block = Block(takes, "Material: \"Material::Shiny\"");
    EXPECT_TRUE(Has(block, "50")) << block;
    // The curve keeps its exact key values after the write, so the percent values are written
    // without changing the keys.
    EXPECT_EQ(node->GetCurve()->KeyGetValue(0), before[0]);
    EXPECT_EQ(node->GetCurve()->KeyGetValue(1), before[1]);
}
