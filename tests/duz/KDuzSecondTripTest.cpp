// Scenes written, read back and written again give the same file, and what
// was read holds what was written.
#include <gtest/gtest.h>

#include "KDuzSecondTripSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/base/KgeMath.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzTakeDescription.h"

#include <cstring>

using namespace duzsdk;
using namespace duztest;

namespace {

class SecondTripTest : public SecondTripTestBase {};

KDuzNode* AddNode(KDuzSdkManager* manager, KDuzScene* scene, const char* name) {
    KDuzNode* node = KDuzNode::Create(manager, name);
    scene->GetRootNode()->AddChild(node);
    return node;
}

}  // namespace

// A user property's data type is named in the file by its registered name
// when it is animatable, else by the files' own type names; version 5 names
// every one by its registered name. Read back, each names the same type, and
// the next write names it alike. A type the files' names do not cover is
// written as the first of the same kind ("Translation" as "ColorRGB") and
// comes back as that one, once.
TEST_F(SecondTripTest, UserPropertyTypesSurviveEveryTrip) {
    struct Row {
        const char* type;
        bool animatable;
        const char* readAs;  // by version 6, when not the type itself
    };
    const Row rows[] = {
        {"Vector", false, nullptr},      {"Vector4", false, nullptr},     {"Vector", true, nullptr},
        {"Vector4", true, nullptr},      {"Vector3D", true, nullptr},     {"Vector4D", true, nullptr},
        {"Color", false, nullptr},       {"ColorAndAlpha", false, nullptr}, {"Number", false, nullptr},
        {"Translation", false, "Color"}, {"Vector3D", false, "Color"},
    };
    KDuzNode* node = AddNode(manager, scene, "Holder");
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string name = "User" + std::to_string(i);
        KDuzProperty property = KDuzProperty::Create(node, name.c_str(), PropertyDataTypeFromName(rows[i].type));
        property.ModifyFlag(kDuzPropertyUser, true);
        property.ModifyFlag(kDuzPropertyAnimatable, rows[i].animatable);
    }
    // A version 5 file gives a property a name with its type after it.
    auto typeOf = [](KDuzNode* holder, const std::string& name) -> std::string {
        for (int i = 0; i < holder->GetPropertyCount(); ++i) {
            KDuzProperty property = holder->GetPropertyAt(i);
            const std::string own = property.GetName();
            if (own == name || own.rfind(name + " (", 0) == 0) return property.GetDataType().GetName();
        }
        return "(missing)";
    };
    for (const TripFormat& format : kTripFormats) {
        SCOPED_TRACE(format.name);
        const bool version6 = format.index < 3;
        Trip trip = TwoTrips(scene, format.index);
        ASSERT_NE(trip.secondRead, nullptr);
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(std::string(rows[i].type) + (rows[i].animatable ? ", animatable" : ""));
            const std::string name = "User" + std::to_string(i);
            const std::string expected = version6 && rows[i].readAs != nullptr ? rows[i].readAs : rows[i].type;
            EXPECT_EQ(typeOf(trip.firstRead->FindNode("Holder"), name), expected);
            EXPECT_EQ(typeOf(trip.secondRead->FindNode("Holder"), name), expected);
        }
        const char* records = version6 ? "Property: \"User" : "UserProperty:";
        EXPECT_EQ(LinesWith(DumpFields(trip.first), records), LinesWith(DumpFields(trip.second), records));
    }
}

// A cluster's transform and its associate model's are stored relative to
// the link matrix; read back they are combined with it again. Written once
// more unchanged, they (and the parent matrix, which the getter rebuilds)
// are the values the first file held; changed, they are written from the
// new values.
TEST_F(SecondTripTest, ClusterMatricesAreAFixedPoint) {
    KDuzMesh* mesh = TriangleMesh(manager);
    AddNode(manager, scene, "Body")->SetNodeAttribute(mesh);
    KDuzNode* bone = AddNode(manager, scene, "Bone");
    KDuzNode* hip = AddNode(manager, scene, "Hip");
    auto* skin = KDuzSkin::Create(manager, "");
    mesh->AddDeformer(skin);
    auto* cluster = KDuzCluster::Create(manager, "");
    cluster->SetLink(bone);
    cluster->SetAssociateModel(hip);
    cluster->AddControlPointIndex(1, 0.5);
    auto matrix = [](double tx, double ry, double rz, double sy = 1) {
        const double t[3] = {tx, 2.3, 3.7}, r[3] = {12, ry, rz}, s[3] = {sy, 1, sy * sy};
        KgeMatrix m;
        KgeMatrixComposeTRS(m.Data(), t, r, s);
        return m;
    };
    cluster->SetTransformMatrix(matrix(1.1, 34, 56));
    cluster->SetTransformLinkMatrix(matrix(-1.3, 45, 90));
    cluster->SetTransformAssociateModelMatrix(matrix(0.7, 21, 13));
    cluster->SetTransformParentMatrix(matrix(-34.8, 71, 163, 1.77));
    skin->ConnectSrcObject(cluster);
    auto clusterOf = [](KDuzScene* read) -> KDuzCluster* {
        KDuzNode* body = read != nullptr ? read->FindNode("Body") : nullptr;
        auto* readMesh = body != nullptr ? dynamic_cast<KDuzMesh*>(body->GetNodeAttribute()) : nullptr;
        auto* readSkin = readMesh != nullptr ? dynamic_cast<KDuzSkin*>(readMesh->GetDeformerOfType(0, KDuzDeformer::eSkin)) : nullptr;
        return readSkin != nullptr && readSkin->GetClusterCount() == 1 ? readSkin->GetCluster(0) : nullptr;
    };
    for (const TripFormat& format : kTripFormats) {
        SCOPED_TRACE(format.name);
        Trip trip = TwoTrips(scene, format.index);
        EXPECT_EQ(LinesWith(DumpFields(trip.first), "Transform"), LinesWith(DumpFields(trip.second), "Transform"));
        KDuzCluster* first = clusterOf(trip.firstRead);
        KDuzCluster* second = clusterOf(trip.secondRead);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(std::memcmp(first->GetStoredTransformMatrix().Data(), second->GetStoredTransformMatrix().Data(), 128), 0);
        EXPECT_EQ(std::memcmp(first->GetStoredTransformAssociateModelMatrix().Data(),
                              second->GetStoredTransformAssociateModelMatrix().Data(), 128), 0);
        EXPECT_EQ(std::memcmp(first->GetStoredTransformParentMatrix().Data(),
                              second->GetStoredTransformParentMatrix().Data(), 128), 0);

        const KgeMatrix moved = matrix(4.5, 10, 20);
        second->SetTransformMatrix(moved);
        Trip again = TwoTrips(trip.secondRead, format.index);
        KDuzCluster* third = clusterOf(again.firstRead);
        ASSERT_NE(third, nullptr);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(third->GetStoredTransformMatrix().Data()[i], moved.Data()[i], 1e-9) << i;
    }
}

// Version 5 files write auto keys that their letters cannot carry as user
// keys with the slopes they have. The auto keys after a user key with a
// slope keep their shape, and the next write is the same: no further key
// turns into a user key.
TEST_F(SecondTripTest, AutoKeysAfterAKeyWithASlopeKeepTheirShape) {
    KDuzNode* node = AddNode(manager, scene, "Mover");
    KDuzTakeNode* take = node->CreateTakeNode("Walk");
    KFCurve* curve = take->GetTranslationXCurve();
    ASSERT_NE(curve, nullptr);
    const std::int64_t second = KTime::kTicksPerSecond;
    curve->KeySet(0, KTime(0), 0.0f, kFCurveInterpolationCubic, kFCurveTangentUser, 2.0f, 1.5f);
    const float values[] = {1.0f, 3.0f, 2.0f, 5.0f};
    for (int i = 1; i <= 4; ++i) curve->KeySet(i, KTime(i * second), values[i - 1]);
    KDuzTakeDescription description;
    description.name = "Walk";
    description.localStop = description.referenceStop = KTime(4 * second);
    scene->SetTakeDescription(description);
    for (const TripFormat& format : kTripFormats) {
        SCOPED_TRACE(format.name);
        Trip trip = TwoTrips(scene, format.index);
        ASSERT_NE(trip.secondRead, nullptr);
        EXPECT_EQ(LinesWith(DumpFields(trip.first), "Key:"), LinesWith(DumpFields(trip.second), "Key:"));
        for (KDuzScene* read : {trip.firstRead, trip.secondRead}) {
            KDuzNode* mover = read->FindNode("Mover");
            ASSERT_NE(mover, nullptr);
            ASSERT_TRUE(mover->SetCurrentTakeNodeByName("Walk"));
            KFCurve* readCurve = mover->GetCurrentTakeNode()->GetTranslationXCurve();
            ASSERT_NE(readCurve, nullptr);
            for (int step = 0; step <= 16; ++step) {
                const KTime at(second / 4 * step);
                EXPECT_NEAR(readCurve->Evaluate(at), curve->Evaluate(at), 1e-6) << step;
            }
        }
    }
}

// Names, comments and text values may hold double quotes and line ends (a
// Collada file's comments span lines, an OBJ group may be named a"b). Text
// files store them with escapes; every form reads them back as they were.
TEST_F(SecondTripTest, TextsWithQuotesAndLineEndsReadBack) {
    const char* const nodeName = "Say \"Hi\"";
    const char* const lines = "first line\nsecond \"line\"\r\nthird";
    AddNode(manager, scene, nodeName);
    KDuzNode* other = AddNode(manager, scene, lines);
    auto* material = KDuzSurfacePhong::Create(manager, "a\"b");
    scene->ConnectSrcObject(material);
    other->ConnectSrcObject(material);
    KDuzProperty note = KDuzProperty::Create(other, "Note", PropertyDataTypeFromName("KString"));
    note.ModifyFlag(kDuzPropertyUser, true);
    const KString noteText(lines);
    note.SetValue(&noteText, eValueKindString);
    auto* info = KDuzSceneInfo::Create(manager, "");
    info->comment = lines;
    info->title = "\"quoted\"";
    scene->SetSceneInfo(info);
    for (const TripFormat& format : kTripFormats) {
        SCOPED_TRACE(format.name);
        const bool version6 = format.index < 3;
        Trip trip = TwoTrips(scene, format.index);
        ASSERT_NE(trip.secondRead, nullptr);
        for (KDuzScene* read : {trip.firstRead, trip.secondRead}) {
            EXPECT_NE(read->FindNode(nodeName), nullptr);
            KDuzNode* readOther = read->FindNode(lines);
            ASSERT_NE(readOther, nullptr);
            bool materialFound = false;   // connected to the scene
            for (int i = 0; i < read->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()); ++i)
                materialFound = materialFound ||
                                std::strcmp(read->GetSrcObject(KDuzSurfaceMaterial::ClassId(), i)->GetName(), "a\"b") == 0;
            EXPECT_TRUE(materialFound || !version6);   // version 5 keeps materials with meshes only
            if (version6) {
                KDuzProperty readNote = readOther->FindProperty("Note");
                ASSERT_TRUE(readNote.IsValid());
                KString value;
                readNote.GetValue(&value, eValueKindString);
                EXPECT_STREQ(value.Buffer(), lines);
            }
            ASSERT_NE(read->GetSceneInfo(), nullptr);
            EXPECT_STREQ(read->GetSceneInfo()->comment.Buffer(), lines);
            EXPECT_STREQ(read->GetSceneInfo()->title.Buffer(), "\"quoted\"");
        }
    }
}

// A node's default take is made when something first asks for it. Values
// set straight on a node's internal properties (not through its handles)
// reach a take made at once no more than a waiting one: the same calls
// write the same file, whether anything asked for the take in between.
TEST_F(SecondTripTest, TheSameCallsWriteTheSameFileWhetherTheTakeWaited) {
    duzplatform::ScopedFixedLocalDateTime still(FixedDate(2007, 3, 5));
    for (const TripFormat& format : kTripFormats) {
        SCOPED_TRACE(format.name);
        std::string files[2];
        for (int asked = 0; asked < 2; ++asked) {
            KDuzScene* built = KDuzScene::Create(manager, "");
            KDuzNode* node = KDuzNode::Create(manager, "Mover");
            built->GetRootNode()->AddChild(node);
            node->SetLclRotation(duzVectorTemplate3<double>(0, 45, 0));
            if (asked) node->GetDefaultTakeNode();
            const double translation[4] = {1, 2, 3, 1};
            node->FindProperty("Lcl Translation").GetBoundProperty()->SetDoubles(translation);
            ASSERT_TRUE(Export(built, PathOf("same.duz"), format.index)) << lastExportError;
            files[asked] = ReadFileBytes(PathOf("same.duz"));
            built->Destroy(true);
        }
        EXPECT_EQ(FirstDifference(files[0], files[1]), "");
    }
}

// The switcher's index counts the scene's cameras (here out of name order),
// beside the file's own list of them: read back, the list follows the
// scene, and the index names the same camera after every later trip, in
// either version.
TEST_F(SecondTripTest, TheSwitcherNamesTheSameCameraAfterEveryTrip) {
    for (const char* name : {"Zed", "Abe"}) AddNode(manager, scene, name)->SetNodeAttribute(KDuzCamera::Create(manager, ""));
    auto switcherOf = [](KDuzScene* read) {
        KDuzNode* node = read != nullptr ? read->GetCameraSwitcherNode() : nullptr;
        return node != nullptr ? dynamic_cast<KDuzCameraSwitcher*>(node->GetCameraSwitcher()) : nullptr;
    };
    switcherOf(scene)->SetDefaultCameraIndex(1);  // "Zed", the scene's first camera
    auto chosen = [&](KDuzScene* read) -> std::string {
        KDuzCameraSwitcher* switcher = switcherOf(read);
        if (switcher == nullptr) return "no switcher";
        KPointerArray<KDuzNode> cameras;
        read->FillNodeAttributeList(cameras, KDuzNodeAttribute::eCamera, true);
        const int index = switcher->GetDefaultCameraIndex();
        KDuzNode* camera = index >= 1 && index <= cameras.Count() ? cameras.GetAt(index - 1, nullptr) : nullptr;
        return camera != nullptr ? camera->GetName() : "none";
    };
    auto names = [&](KDuzScene* read) {
        std::vector<std::string> list;
        if (KDuzCameraSwitcher* switcher = switcherOf(read))
            for (int i = 0; i < switcher->GetCameraNameCount(); ++i) list.push_back(switcher->GetCameraName(i));
        return list;
    };
    for (const TripFormat& format : kTripFormats) {
        SCOPED_TRACE(format.name);
        Trip trip = TwoTrips(scene, format.index);
        EXPECT_EQ(chosen(trip.firstRead), "Zed");
        EXPECT_EQ(chosen(trip.secondRead), "Zed");
        EXPECT_EQ(names(trip.firstRead), names(trip.secondRead));
        SCOPED_TRACE("then version 6");
        Trip then = TwoTrips(trip.firstRead, kTripFormats[0].index);
        EXPECT_EQ(chosen(then.firstRead), "Zed");
        EXPECT_EQ(chosen(then.secondRead), "Zed");
    }
}
