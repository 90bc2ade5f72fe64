// Losses KDuzGenerationLosses.h names, each shown on a small scene: the
// first read of a version 6 file holds what the source held once the named
// losses are taken out of both.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KDuzGenerationLosses.h"
#include "KDuzWriterDuzTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzNode.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Both dumps use these options, so takes appear on each side and objects are numbered the same way
// before the two are compared.
const SceneDumpOptions kLossesDump{.includeTakes = true, .numberByPlace = true};

// The base supplies manager, scene, PathOf, WriteInForm, ReadInForm and the last export and import
// error texts used below.
class GenerationLosses : public Duz5WriterTestBase {
protected:
    // A node with a mesh of one triangle.
    KDuzNode* Body() {
        // The node goes under the root before its mesh exists, so callers get a node already
        // placed in the scene.
        KDuzNode* node = KDuzNode::Create(manager, "Body");
        scene->GetRootNode()->AddChild(node);
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        // The control points are (0,0,0), (1,2,0) and (2,4,0), each with w = 1; one polygon over
        // indices 0, 1, 2 makes the triangle.
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i, i * 2.0, 0.0, 1.0);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        node->SetNodeAttribute(mesh);
        return node;
    }

    // The first read's dump and the source's, each without what the form
    // cannot hold; equal when the losses are all named.
    void ExpectOnlyNamedLosses(const DuzForm& form) {
        // Each case writes to the same path, so every write replaces the previous file.
        const std::string path = PathOf("losses.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        KDuzScene* read = ReadInForm(form, path);
        ASSERT_NE(read, nullptr) << lastImportError;
        // The read scene is dumped and stripped of read marks before the source is touched; the
        // last argument tells WithoutLosses which side it is trimming.
        const std::string actual = WithoutLosses(WithoutReadMarks(DumpScene(*read, kLossesDump)), form, false);
        // TakeOutLosses changes the source scene itself, so the expected dump must be taken after
        // it; the test clears the scene before the next case.
        TakeOutLosses(*scene, form);
        const std::string expected = WithoutLosses(DumpScene(*scene, kLossesDump), form, true);
        // An empty diff means every difference between source and read is one the form names as a
        // loss.
        EXPECT_EQ(DiffDumps(expected, actual), "");
        // If an ASSERT above fails, the function returns early; in that case no read scene exists
        // to destroy.
        read->Destroy();
    }
};

// Each case runs on every version 6 form in kSixDuzForms, starting from a fresh one-triangle body.
TEST_F(GenerationLosses, Version6FormsLoseOnlyWhatIsNamed) {
    struct Case {
        const char* name;
        std::function<void(KDuzNode*)> build;
    };
    const Case cases[] = {
        {"a tangent bit on a key that is not cubic",
         [](KDuzNode* node) {
             KDuzTakeNode* walk = node->CreateTakeNode("Walk");
             KFCurve* x = walk->GetTranslationXCurve();
             // Key 0 is linear and key 1, one second later, is constant. Both carry tangent bits,
             // so neither key is cubic.
             x->KeySet(0, KTime(0), 1.0f, kFCurveInterpolationLinear, kFCurveTangentUser);
             x->KeySet(1, KTime(KTime::kTicksPerSecond), 2.0f, kFCurveInterpolationConstant, kFCurveTangentBreak);
         }},
        {"a user property of the attribute",
         [](KDuzNode* node) {
             KDuzObject* attribute = node->GetNodeAttribute();
             KDuzProperty property =
                 KDuzProperty::Create(attribute, "Wetness", PropertyDataTypeTableGet(eValueKindDouble), "", true);
             // The property is flagged as a user property before its value of 0.75 is set.
             property.ModifyFlag(kDuzPropertyUser, true);
             const double value = 0.75;
             property.SetValue(&value, eValueKindDouble);
         }},
        {"a shape with layer elements",
         [](KDuzNode* node) {
             auto* mesh = static_cast<KDuzMesh*>(node->GetNodeAttribute());
             auto* shape = KDuzShape::Create(mesh->GetSdkManager(), "");
             shape->InitControlPoints(3);
             for (int i = 0; i < 3; ++i) shape->GetControlPoints()[i] = KgeTVector(i, i * 3.0, 1.0, 1.0);
             // ASSERT_TRUE inside the lambda only returns from the lambda; the case then goes on
             // to write whatever was built.
             ASSERT_TRUE(shape->InitNormals());
             KDuzLayerElementNormal* normals = shape->GetLayer(0)->GetNormals();
             normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
             normals->SetReferenceMode(KDuzLayerElement::eDirect);
             // There are three direct normals, one per control point, to match eByControlPoint.
             for (int i = 0; i < 3; ++i) normals->GetDirectArray().Add(KgeTVector(0, 0, 1, 0));
             auto* uvs = KDuzCreateLayerElementUV(mesh->GetSdkManager(), "");
             uvs->SetMappingMode(KDuzLayerElement::eByControlPoint);
             for (int i = 0; i < 3; ++i) uvs->GetDirectArray().Add(KgeUVVector(0.5 * i, 0.25));
             shape->GetLayer(0)->SetUVsOfType(uvs, 3);
             mesh->AddShape(shape, "Lift");
         }},
        {"a user property of a mesh two nodes share",
         [this](KDuzNode* node) {
             KDuzObject* mesh = node->GetNodeAttribute();
             KDuzNode* twin = KDuzNode::Create(manager, "Twin");
             scene->GetRootNode()->AddChild(twin);
             // The twin gets the same mesh object, so the property below sits on an attribute that
             // two nodes share.
             twin->SetNodeAttribute(mesh);
             KDuzProperty property =
                 KDuzProperty::Create(mesh, "Wetness", PropertyDataTypeTableGet(eValueKindDouble), "", true);
             property.ModifyFlag(kDuzPropertyUser, true);
             const double value = 0.75;
             property.SetValue(&value, eValueKindDouble);
         }},
        {"a shape with elements other than normals",
         [](KDuzNode* node) {
             auto* mesh = static_cast<KDuzMesh*>(node->GetNodeAttribute());
             auto* shape = KDuzShape::Create(mesh->GetSdkManager(), "");
             shape->InitControlPoints(3);
             for (int i = 0; i < 3; ++i) shape->GetControlPoints()[i] = KgeTVector(i, i * 3.0, 1.0, 1.0);
             // CreateLayer gives the shape the layer 0 that GetLayer(0) uses below.
             shape->CreateLayer();
             auto* colors = KDuzCreateLayerElementVertexColor(mesh->GetSdkManager(), "");
             colors->SetMappingMode(KDuzLayerElement::eByControlPoint);
             for (int i = 0; i < 3; ++i) colors->GetDirectArray().Add(KDuzRGBAColor(0.5 * i, 0.25, 1.0, 1.0));
             shape->GetLayer(0)->SetVertexColors(colors);
             auto* smoothing = KDuzCreateLayerElementSmoothing(mesh->GetSdkManager(), "");
             smoothing->SetMappingMode(KDuzLayerElement::eByPolygon);
             // A single smoothing value is enough for eByPolygon, because the mesh has one
             // polygon.
             smoothing->GetDirectArray().Add(true);
             shape->GetLayer(0)->SetSmoothing(smoothing);
             mesh->AddShape(shape, "Lift");
         }},
        {"a node's own current take",
         [](KDuzNode* node) {
             for (const char* name : {"Walk", "Run"}) {
                 KFCurve* x = node->CreateTakeNode(name)->GetTranslationXCurve();
                 x->KeySet(0, KTime(0), 1.0f, kFCurveInterpolationLinear, kFCurveTangentUser);
             }
             // Run, the second take made, becomes current, so the write must keep a choice that
             // differs from the first take.
             node->SetCurrentTakeNodeByName("Run");
         }},
    };
    for (const Case& c : cases) {
        for (const DuzForm& form : kSixDuzForms) {
            if (!form.version6) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + form.name);
            // The scene is cleared first because earlier builds and TakeOutLosses left their
            // changes in it.
            scene->Clear();
            c.build(Body());
            ExpectOnlyNamedLosses(form);
        }
    }
}

// A write makes each take current in turn to measure it; the caller's
// current takes, the scene's and each node's, are as they were after it.
TEST_F(GenerationLosses, AWriteLeavesTheCurrentTakesAsItFoundThem) {
    // Unlike the first test, this runs on all six forms, version 5 included.
    for (const DuzForm& form : kSixDuzForms) {
        SCOPED_TRACE(form.name);
        scene->Clear();
        KDuzNode* node = Body();
        for (const char* name : {"Walk", "Run"}) {
            KFCurve* x = node->CreateTakeNode(name)->GetTranslationXCurve();
            x->KeySet(0, KTime(0), 1.0f, kFCurveInterpolationLinear, kFCurveTangentUser);
        }
        // Walk, the first of the two takes, is made current. A write that stepped through the
        // takes would otherwise leave Run current.
        node->SetCurrentTakeNodeByName("Walk");
        ASSERT_TRUE(WriteInForm(scene, form, PathOf("kept.duz"))) << lastExportError;
        // Nothing set the scene's current take, and after the write it is still the empty name.
        EXPECT_STREQ(scene->GetCurrentTakeName(), "");
        ASSERT_NE(node->GetCurrentTakeNode(), nullptr);
        // The node's current take is still Walk, the one chosen before the write.
        EXPECT_STREQ(node->GetCurrentTakeNode()->GetName(), "Walk");
    }
}

}  // namespace
