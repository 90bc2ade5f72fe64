// DUZ files hold doubles (and curve keys floats), and with them the values
// that are not finite: a node's translation, a control point, a user
// property and curve keys of NaN and the infinities read back as written in
// every form, binary and text, of both versions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"

using namespace duzsdk;

namespace duznotfinite {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
const double kValues[3] = {std::numeric_limits<double>::quiet_NaN(), kInfinity, -kInfinity};

// The same value: NaN for NaN (its sign and payload are no number's).
bool Same(double read, double written) { return std::isnan(written) ? std::isnan(read) : read == written; }

class DuzNotFiniteRoundTrip : public duztest::Duz5WriterTestBase {};

TEST_F(DuzNotFiniteRoundTrip, NaNAndInfinitiesReadBackInEveryForm) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[0] = KgeTVector(kValues[0], kValues[1], kValues[2], 1);
    mesh->GetControlPoints()[1] = KgeTVector(1, 0, 0, 1);
    mesh->GetControlPoints()[2] = KgeTVector(0, 1, 0, 1);
    mesh->BeginPolygon();
    for (int corner : {0, 1, 2}) mesh->AddPolygon(corner);
    mesh->EndPolygon();
    KDuzNode* node = KDuzNode::Create(manager, "Odd");
    node->SetNodeAttribute(mesh);
    node->SetLclTranslation(duzVectorTemplate3<double>(kValues[2], kValues[0], kValues[1]));
    scene->GetRootNode()->AddChild(node);
    for (int i = 0; i < 3; ++i) {
        KDuzProperty user =
            KDuzProperty::Create(node, ("User" + std::to_string(i)).c_str(), PropertyDataTypeFromName("Number"));
        user.ModifyFlag(kDuzPropertyUser, true);
        ASSERT_TRUE(user.SetValue(&kValues[i], eValueKindDouble));
    }

    // Curve keys are floats.
    KDuzTakeNode* take = node->CreateTakeNode("Walk");
    ASSERT_NE(take, nullptr);
    for (int i = 0; i < 3; ++i)
        take->GetTranslationXCurve()->KeySet(i, KTime(i * 46186158000LL), static_cast<float>(kValues[i]),
                                             kFCurveInterpolationLinear);
    ASSERT_TRUE(node->SetCurrentTakeNodeByName("Walk"));

    for (const duztest::DuzForm& form : duztest::kSixDuzForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf(std::string(form.name) + ".duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        KDuzScene* read = ReadInForm(form, path);
        ASSERT_NE(read, nullptr) << lastImportError;
        KDuzNode* back = read->GetRootNode()->FindChild("Odd");
        ASSERT_NE(back, nullptr);
        const duzVectorTemplate3<double> translation = back->GetLclTranslation();
        auto* backMesh = dynamic_cast<KDuzMesh*>(back->GetNodeAttribute());
        ASSERT_NE(backMesh, nullptr);
        ASSERT_EQ(backMesh->GetControlPointsCount(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(Same(translation[i], kValues[(i + 2) % 3])) << translation[i];
            EXPECT_TRUE(Same(backMesh->GetControlPoints()[0][i], kValues[i])) << backMesh->GetControlPoints()[0][i];
            // Version 5 names a user property after its type too.
            const std::string name = "User" + std::to_string(i) + (form.version6 ? "" : " (Number)");
            const KDuzProperty user = back->FindProperty(name.c_str());
            ASSERT_TRUE(user.IsValid());
            double value = 0.0;
            ASSERT_TRUE(user.GetValue(&value, eValueKindDouble));
            EXPECT_TRUE(Same(value, kValues[i])) << value;
        }
        ASSERT_TRUE(back->SetCurrentTakeNodeByName("Walk"));
        KDuzTakeNode* backTake = back->GetCurrentTakeNode();
        ASSERT_NE(backTake, nullptr);
        KFCurve* curve = backTake->GetTranslationXCurve();
        ASSERT_EQ(curve->KeyGetCount(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(curve->KeyGetValue(i), kValues[i])) << i << ": " << curve->KeyGetValue(i);
        read->Destroy(true);
    }
}

}  // namespace duznotfinite
