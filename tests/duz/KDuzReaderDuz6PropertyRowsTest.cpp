// A property block's rows are matched by position while they come in the
// class's own order, and by name otherwise; the first way takes what it
// needs of each row in one look-up and leaves every unusual row to the
// second. Both must read alike: the same file with its rows in another
// order gives the same scene and makes the same handles, in either
// encoding.
#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "support/DuzAsciiToBinary.h"
#include "support/SceneDump.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

using Vector3 = duzVectorTemplate3<double>;
using Permute = std::function<void(std::vector<std::string>&)>;

// The third text of a "Property" row: its flag letters.
std::string FlagsOfRow(const std::string& row) {
    size_t at = 0;
    for (int quote = 0; quote < 5; ++quote) at = row.find('"', at) + 1;
    return row.substr(at, row.find('"', at) - at);
}

// The text with the rows of each property block in another order: the rows
// of the classes' own properties permuted, those of user properties after
// them in the file's order (a user property is listed where the read makes
// it, so their order shows).
std::string WithRowsReordered(const std::string& text, const Permute& permute) {
    std::string out;
    std::vector<std::string> own;
    std::vector<std::string> user;
    bool inBlock = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find("Properties60:") != std::string::npos) {
            inBlock = true;
            out += line + "\n";
            continue;
        }
        if (inBlock && line.find("Property:") != std::string::npos) {
            (FlagsOfRow(line).find('U') != std::string::npos ? user : own).push_back(line);
            continue;
        }
        if (inBlock) {
            permute(own);
            for (const std::string& row : own) out += row + "\n";
            for (const std::string& row : user) out += row + "\n";
            own.clear();
            user.clear();
            inBlock = false;
        }
        out += line + "\n";
    }
    return out;
}

// Per object of the scene, in the order the read made them: whether each
// property's handle is made.
std::string HandleMaps(const KDuzScene& read) {
    std::string maps;
    for (int s = 0; s < read.GetSrcObjectCount(); ++s) {
        const KDuzObject* object = read.GetSrcObject(KClassId(), s);
        maps += std::string(object->GetName()) + ":";
        for (int i = 0; i < object->GetPropertyCount(); ++i) maps += object->IsPropertyHandleMade(i) ? 'H' : '-';
        maps += "\n";
    }
    return maps;
}

class PropertyRowOrder : public duztest::WriterTestBase {
protected:
    KDuzNode* Add(const char* name, KDuzObject* attribute) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        node->SetNodeAttribute(attribute);
        scene->GetRootNode()->AddChild(node);
        return node;
    }

    // Nodes whose rows the read takes in every way there is: as the class
    // has them; a value changed where only a handle keeps it and where the
    // node keeps it without; a flag the class does not give; user
    // properties with limits, items and no value; the attribute's rows
    // after the node's; and a material's block.
    void BuildScene() {
        Add("Plain", KDuzNull::Create(manager, ""));
        Add("Moved", KDuzNull::Create(manager, ""))->SetLclTranslation(Vector3(1.0, -2.0, 3.5));
        KDuzNull* sized = KDuzNull::Create(manager, "");
        sized->SetSize(7.5);
        sized->SetLook(KDuzNull::eNone);
        KDuzNode* changed = Add("Changed", sized);
        changed->SetVisibility(false);
        changed->FindProperty("Show").ModifyFlag(kDuzPropertyAnimatable, true);
        int order = 3;
        changed->FindProperty("RotationOrder").SetValue(&order, eValueKindEnum);
        const double axis = 4.25;
        changed->FindProperty("AxisLen").SetValue(&axis, eValueKindDouble);
        KDuzNode* user = Add("User", KDuzNull::Create(manager, ""));
        auto userProperty = [&](const char* name, const char* type) {
            KDuzProperty property = KDuzProperty::Create(user, name, PropertyDataTypeFromName(type));
            property.ModifyFlag(kDuzPropertyUser, true);
            property.ModifyFlag(kDuzPropertyAnimatable, true);
            return property;
        };
        KDuzProperty count = userProperty("Count", "Integer");
        const int seven = 7;
        count.SetValue(&seven, eValueKindInt);
        count.SetMinLimit(1.0);
        count.SetMaxLimit(9.0);
        KDuzProperty mode = userProperty("Mode", "Enum");
        mode.AddEnumValue("a");
        mode.AddEnumValue("b");
        userProperty("Go", "Action");
        KDuzNode* viewer = Add("Viewer", KDuzCamera::Create(manager, ""));
        auto* camera = static_cast<KDuzCamera*>(viewer->GetNodeAttribute());
        camera->SetApertureMode(KDuzCamera::eHorizontal);
        auto* phong = KDuzSurfacePhong::Create(manager, "Shiny");
        const Vector3 diffuse(0.25, 0.5, 0.75);
        phong->GetDiffuseColor().SetValue(&diffuse, eValueKindDouble3);
        changed->ConnectSrcObject(phong);
    }
};

TEST_F(PropertyRowOrder, RowsInAnyOrderReadAsRowsInTheClassOrder) {
    BuildScene();
    const std::string written = PathOf("written.duz");
    ASSERT_TRUE(Export(scene, written, duztest::kAscii)) << lastExportError;
    const std::string text = duztest::ReadFileBytes(written);
    const struct {
        const char* name;
        Permute permute;
    } orders[] = {
        {"as written", [](std::vector<std::string>&) {}},
        {"reversed", [](std::vector<std::string>& rows) { std::reverse(rows.begin(), rows.end()); }},
        // In order from the middle on: the rows before it are found by
        // name once the object made a handle for one of them.
        {"rotated",
         [](std::vector<std::string>& rows) {
             std::rotate(rows.begin(), rows.begin() + static_cast<long>(rows.size() / 2), rows.end());
         }},
        // Every second row first: each misses the running position.
        {"interleaved",
         [](std::vector<std::string>& rows) {
             std::vector<std::string> even;
             std::vector<std::string> odd;
             for (size_t i = 0; i < rows.size(); ++i) (i % 2 == 0 ? even : odd).push_back(rows[i]);
             rows = even;
             rows.insert(rows.end(), odd.begin(), odd.end());
         }},
    };
    for (const int format : {duztest::kAscii, duztest::kBinary}) {
        std::string expectedDump;
        std::string expectedMaps;
        for (const auto& order : orders) {
            SCOPED_TRACE(std::string(duztest::FormatName(format)) + ", " + order.name);
            const std::string ascii = PathOf(std::string(order.name) + ".duz");
            std::ofstream(ascii, std::ios::binary) << WithRowsReordered(text, order.permute);
            std::string path = ascii;
            if (format == duztest::kBinary) {
                path = PathOf(std::string(order.name) + "_binary.duz");
                ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(ascii, path));
            }
            KDuzScene* read = Import(path);
            ASSERT_NE(read, nullptr) << lastImportError;
            // Before the dump, which makes every handle.
            const std::string maps = HandleMaps(*read);
            const std::string dump = duztest::DumpScene(*read);
            if (expectedDump.empty()) {
                expectedDump = dump;
                expectedMaps = maps;
                // The case the reorder is about: most rows make nothing.
                EXPECT_NE(maps.find("Plain:---"), std::string::npos) << maps;
            } else {
                EXPECT_EQ(duztest::DiffDumps(expectedDump, dump), "");
                EXPECT_EQ(maps, expectedMaps);
            }
            read->Destroy();
        }
    }
}

// A node's row with the bytes of one that left an earlier node's property
// as every new node holds it is taken by its bytes alone; a node whose
// property was already changed by a row before it (a value stored, a flag
// that made its handle) reads the row as it always did. Each case puts one
// row first in the second node's block, ahead of the row of the same name
// in its place: the read must come out as the same node read on its own.
TEST_F(PropertyRowOrder, RowsMetBeforeReadAsTheirOwnWhenTheNodeChangedFirst) {
    Add("Seed", KDuzNull::Create(manager, ""));
    Add("Node", KDuzNull::Create(manager, ""));
    const std::string written = PathOf("written.duz");
    ASSERT_TRUE(Export(scene, written, duztest::kAscii)) << lastExportError;
    const std::string text = duztest::ReadFileBytes(written);
    const std::string seedStart = "Model: \"Model::Seed\"";
    const std::string nodeStart = "Model: \"Model::Node\"";
    ASSERT_NE(text.find(seedStart), std::string::npos);
    ASSERT_LT(text.find(seedStart), text.find(nodeStart));

    const struct {
        const char* name;
        const char* firstRow;
        bool show;        // the "Show" value the node ends with
        bool animatable;  // its animatable flag
    } cases[] = {
        {"a value stored first", "Property: \"Show\", \"bool\", \"\",0", true, false},
        {"a flag made the handle first", "Property: \"Show\", \"bool\", \"A\",1", true, false},
        {"the same row twice", "Property: \"Show\", \"bool\", \"\",1", true, false},
    };
    for (const int format : {duztest::kAscii, duztest::kBinary}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(duztest::FormatName(format)) + ", " + c.name);
            // The row goes first in the node's block.
            std::string edited = text;
            const size_t block = edited.find("Properties60:", edited.find(nodeStart));
            const size_t lineEnd = edited.find('\n', block) + 1;
            edited.insert(lineEnd, std::string("            ") + c.firstRow + "\n");
            // The same node on its own: the Seed record cut out.
            std::string alone = edited;
            const size_t seed = alone.find(seedStart);
            const size_t seedLine = alone.rfind('\n', seed) + 1;
            alone.erase(seedLine, alone.rfind('\n', alone.find(nodeStart)) + 1 - seedLine);

            std::string handleMaps[2];
            for (int k = 0; k < 2; ++k) {
                const std::string ascii = PathOf(std::string(k == 0 ? "after_seed" : "alone") + ".duz");
                std::ofstream(ascii, std::ios::binary | std::ios::trunc) << (k == 0 ? edited : alone);
                std::string path = ascii;
                if (format == duztest::kBinary) {
                    path = PathOf(std::string(k == 0 ? "after_seed" : "alone") + "_binary.duz");
                    ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(ascii, path));
                }
                KDuzScene* read = Import(path);
                ASSERT_NE(read, nullptr) << lastImportError;
                KDuzNode* node = nullptr;
                for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i)
                    if (std::string(read->GetRootNode()->GetChild(i)->GetName()) == "Node")
                        node = read->GetRootNode()->GetChild(i);
                ASSERT_NE(node, nullptr);
                // Before any property is asked for, which makes handles.
                for (int i = 0; i < node->GetPropertyCount(); ++i)
                    handleMaps[k] += node->IsPropertyHandleMade(i) ? 'H' : '-';
                KDuzProperty show = node->FindProperty("Show");
                bool value = !c.show;
                ASSERT_TRUE(show.GetValue(&value, eValueKindBool));
                EXPECT_EQ(value, c.show);
                EXPECT_EQ(show.GetFlag(kDuzPropertyAnimatable), c.animatable);
                read->Destroy();
            }
            EXPECT_EQ(handleMaps[0], handleMaps[1]);
        }
    }
}

}  // namespace
}  // namespace duzsdk
