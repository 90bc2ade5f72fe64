// Property rows of a class are encoded once per write and copied for every
// later object of the class: an object's rows must be the rows it gets as
// the first object of its class (written by the field calls), whatever the
// objects before it held, and read back as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"

using namespace duzsdk;
using namespace duztest;

namespace {

using Vector = duzVectorTemplate3<double>;

// Objects of two classes whose rows differ in turn: values the rows of the
// class hold by default, values of their own, rows with a property made,
// a user property, and the default again after them.
struct Member {
    // Names the node in the scene; a read finds it by this name, and the expected text block is
    // keyed on it, as in "Model::N0".
    const char* node;
    const char* material;   // null: none
    // Runs after the node and its material exist. The material argument is null for an entry
    // without a material, so only entries that name one may use it.
    std::function<void(KDuzNode&, KDuzSurfacePhong*)> change;
};

// A function-local static, so the pointers Written receives to its elements stay valid for the
// whole test run.
const std::vector<Member>& Members() {
    // The order matters: N1 and N3 change rows of both classes, and N4, which follows them, keeps
    // only defaults. Copied rows that kept an earlier object's values would show up in N4.
    static const std::vector<Member> members = {
        {"N0", "M0", [](KDuzNode&, KDuzSurfacePhong*) {}},
        {"N1", "M1",
         [](KDuzNode& node, KDuzSurfacePhong* material) {
             // These change the same rows that N0 and N4 leave at their defaults.
             node.SetLclTranslation(Vector(1, 2, 3));
             node.SetVisibility(false);
             const Vector diffuse(0.142857142857143, 0.5, 0.25);   // fifteen digits: the ASCII text keeps it
             material->GetDiffuseColor().SetValue(&diffuse, eValueKindDouble3);
         }},
        {"N2", nullptr,
         [](KDuzNode& node, KDuzSurfacePhong*) {
             // N2 has no material and changes a row through a property found by name rather than a
             // setter. Its translation stays at the default, which CopiedRowsReadBackAsWritten
             // checks.
             KDuzProperty scaling = node.FindProperty("Lcl Scaling");
             const Vector twice(2, 2, 2);
             scaling.SetValue(&twice, eValueKindDouble3);
         }},
        {"N3", "M3",
         [](KDuzNode& node, KDuzSurfacePhong* material) {
             // The -0.0 compares equal to the 0 expected on read, and 1e-7 checks that a small
             // value survives both text and binary.
             node.SetLclTranslation(Vector(0.1, 1e-7, -0.0));
             // Only N3 gets this user property, so a later node of the class must not receive it
             // with copied rows.
             KDuzProperty extra = KDuzProperty::Create(&node, "Extra", PropertyDataTypeTableGet(eValueKindDouble));
             extra.ModifyFlag(kDuzPropertyUser | kDuzPropertyAnimatable, true);
             const double value = 0.625;
             extra.SetValue(&value, eValueKindDouble);
             const double shininess = 35.5;
             // A Phong row set through FindProperty, with no setter involved.
             material->FindProperty("ShininessExponent").SetValue(&shininess, eValueKindDouble);
         }},
        {"N4", "M4", [](KDuzNode&, KDuzSurfacePhong*) {}},
    };
    return members;
}

// Builds one member: a node under the root with a new null attribute, an optional Phong material
// connected to it, and then the member's change. The change runs last, so it sees the connected
// material.
void Add(KDuzSdkManager* manager, KDuzScene* scene, const Member& member) {
    KDuzNode* node = KDuzNode::Create(manager, member.node);
    // Every node gets the same kind of attribute, so the nodes differ only by what their change
    // sets.
    node->SetNodeAttribute(KDuzNull::Create(manager, ""));
    scene->GetRootNode()->AddChild(node);
    KDuzSurfacePhong* material = nullptr;
    if (member.material != nullptr) {
        material = KDuzSurfacePhong::Create(manager, member.material);
        node->ConnectSrcObject(material);
    }
    member.change(*node, material);
}

class Duz6PropertyRowsTest : public WriterTestBase {
protected:
    // The file of a scene of the members given, made in a manager of its own.
    std::string Written(const std::vector<const Member*>& members, int format, const std::string& name) {
        // Keeps the local date and time fixed for this scope, so files written at different
        // moments differ only in their objects.
        const auto still = duzplatform::ScopedFixedLocalDateTime(FixedDate(2007, 3, 5));
        // Each file gets a manager of its own, so no object from the fixture's scene or from an
        // earlier write ends up in it. Destroying the manager at the end releases the scene.
        KDuzSdkManager* own = KDuzSdkManager::Create();
        KDuzScene* written = KDuzScene::Create(own, "");
        for (const Member* member : members) Add(own, written, *member);
        const std::string path = PathOf(name);
        KDuzExporter* exporter = KDuzExporter::Create(own, "");
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(format);
        // An expectation rather than an assertion, because the function returns a string. A failed
        // export still returns whatever bytes are at the path.
        EXPECT_TRUE(exporter->Export(written, nullptr)) << exporter->GetLastErrorString();
        exporter->Destroy();
        own->Destroy();
        return ReadFileBytes(path);
    }
};

}  // namespace

TEST_F(Duz6PropertyRowsTest, EachObjectsRowsAreTheRowsItGetsWrittenFirst) {
    std::vector<const Member*> all;
    for (const Member& member : Members()) all.push_back(&member);
    // All five members go into one write, so every object after the first of its class is written
    // with copied rows.
    const std::string together = Written(all, kAscii, "together.duz");
    for (const Member& member : Members()) {
        SCOPED_TRACE(member.node);
        // Alone in its file, the member is the first of its class, and its block is what the
        // combined file must match.
        const std::string alone = Written({&member}, kAscii, std::string(member.node) + ".duz");
        const std::string model = "Model: \"Model::" + std::string(member.node) + "\"";
        // An empty block on both sides would pass the equality without testing anything.
        ASSERT_FALSE(TextBlock(alone, model).empty());
        EXPECT_EQ(TextBlock(together, model), TextBlock(alone, model));
        // N2 has no material block to compare.
        if (member.material == nullptr) continue;
        const std::string material = "Material: \"Material::" + std::string(member.material) + "\"";
        ASSERT_FALSE(TextBlock(alone, material).empty());
        EXPECT_EQ(TextBlock(together, material), TextBlock(alone, material));
    }
}

TEST_F(Duz6PropertyRowsTest, CopiedRowsReadBackAsWritten) {
    // This time the scene is built in the fixture's manager and read back rather than compared as
    // text.
    for (const Member& member : Members()) Add(manager, scene, member);
    for (const int format : {kBinary, kAscii}) {
        SCOPED_TRACE(FormatName(format));
        KDuzScene* read = RoundTrip(scene, format);
        ASSERT_NE(read, nullptr);
        auto node = [&](const char* name) { return read->GetRootNode()->FindChild(name); };
        for (const char* name : {"N0", "N1", "N2", "N3", "N4"}) ASSERT_NE(node(name), nullptr) << name;
        // N0 was written before the changed nodes, and N4 after them. Both must read back with the
        // default translation and visibility.
        EXPECT_EQ(node("N0")->GetLclTranslation(), Vector(0, 0, 0));
        EXPECT_TRUE(node("N0")->GetVisibility());
        EXPECT_EQ(node("N1")->GetLclTranslation(), Vector(1, 2, 3));
        EXPECT_FALSE(node("N1")->GetVisibility());
        EXPECT_EQ(node("N2")->GetLclScaling(), Vector(2, 2, 2));
        EXPECT_EQ(node("N2")->GetLclTranslation(), Vector(0, 0, 0));
        EXPECT_EQ(node("N3")->GetLclTranslation(), Vector(0.1, 1e-7, 0));
        EXPECT_EQ(node("N3")->GetLclScaling(), Vector(1, 1, 1));
        double extra = 0.0;
        EXPECT_TRUE(node("N3")->FindProperty("Extra").GetValue(&extra, eValueKindDouble));
        EXPECT_EQ(extra, 0.625);
        EXPECT_EQ(node("N4")->GetLclTranslation(), Vector(0, 0, 0));
        EXPECT_TRUE(node("N4")->GetVisibility());
        // Returns a default-constructed Vector when the node has no source object that casts to
        // KDuzSurfaceLambert, after the failing expectation is recorded.
        auto diffuse = [&](const char* name) {
            auto* material = dynamic_cast<KDuzSurfaceLambert*>(node(name)->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0));
            Vector value;
            EXPECT_NE(material, nullptr) << name;
            if (material != nullptr) material->GetDiffuseColor().GetValue(&value, eValueKindDouble3);
            return value;
        };
        // The fifteen-digit value must match exactly in ASCII as well as in binary.
        EXPECT_EQ(diffuse("N1"), Vector(0.142857142857143, 0.5, 0.25));
        // N4's diffuse is the class default, the same as N0's, and not the value N1 set.
        EXPECT_EQ(diffuse("N4"), diffuse("N0"));
        EXPECT_NE(diffuse("N4"), diffuse("N1"));
    }
}
