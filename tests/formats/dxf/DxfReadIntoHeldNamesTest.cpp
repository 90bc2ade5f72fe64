// A DXF file read into a scene that already holds objects of its names (an
// earlier read of the same file, or the caller's nodes and materials named
// as its layers, blocks and colour materials): its references take its own
// blocks, its entities its own layers, and each copy is what a read into an
// empty scene gives, in every object derivation.
#include "DxfTestSupport.h"
#include "formats/ReadCopies.h"

using namespace duzsdk;
using namespace dxftest;

namespace {

// Layers "Walls" (red) and "Ghost" (switched off); a block "Door" of one
// blue face, a block "Frame" placing it turned and moved; the entities a
// face on each layer, a reference of "Frame" scaled and one of "Door".
std::string File() {
    const std::string layers = Pairs({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"},
                                      {2, "Walls"}, {62, "1"}, {0, "LAYER"}, {2, "Ghost"}, {62, "-3"},
                                      {0, "ENDTAB"}, {0, "ENDSEC"}});
    const std::string door = Face("Walls", 0.0, 5);
    const std::string frame = InsertText("Door", {{10, "1"}, {20, "0"}, {30, "0"}, {50, "90"}}) + Face("Walls", 2.0);
    const std::string blocks = BlocksSection(BlockText("Door", door) + BlockText("Frame", frame));
    const std::string entities = Face("Walls", 1.0) + Face("Ghost", 3.0, 4) +
                                 InsertText("Frame", {{10, "2"}, {20, "0"}, {30, "0"}, {41, "2"}, {42, "2"}, {43, "2"}}) +
                                 InsertText("Door", {{10, "0"}, {20, "5"}, {30, "0"}});
    return layers + blocks + Entities(entities);
}

class DxfReadIntoHeldNamesTest : public DxfTest {};

// Read twice into one scene, beside nodes and materials the caller made
// under the file's names: both copies equal a single read, hold none of
// each other's objects or the caller's, and leave the caller's as they were.
TEST_F(DxfReadIntoHeldNamesTest, EachCopyTakesItsOwnBlocksLayersAndMaterials) {
    const std::string path = WriteText("plan.dxf", File());
    for (int derivation : {0, 1, 2}) {
        SCOPED_TRACE("object derivation " + std::to_string(derivation));
        // The options a reader gives (the reference node on, welding on).
        const ReadSettings settings{derivation, true, true, 0};
        KDuzScene* single = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(path, settings, single)) << errorText;
        const readcopies::Copy alone = readcopies::Describe(*single, 0);
        // The switched-off layer's node, where layers make nodes.
        if (derivation == 0) {
            ASSERT_NE(alone.text.find("hidden"), std::string::npos) << alone.text;
        }
        single->Destroy();

        KDuzScene* held = KDuzScene::Create(manager, "");
        auto* material = KDuzSurfaceLambert::Create(manager, "Material0");
        material->SetBuiltInDouble3(eMaterialDiffuseColor, {0.0, 1.0, 0.0});
        KDuzMesh* mesh = readcopies::CallersTriangle(manager);
        mesh->AddMaterial(material);
        KDuzNode* top = KDuzNode::Create(manager, "Duz_Root");
        held->GetRootNode()->AddChild(top);
        for (const char* name : {"Walls", "Ghost", "Door", "Frame", "3DFACE", "ENTITIES"}) {
            KDuzNode* node = KDuzNode::Create(manager, name);
            node->SetNodeAttribute(mesh);
            top->AddChild(node);
        }
        const readcopies::Copy caller = readcopies::Describe(*held, 0);

        // One reader for both: nothing of its first file leads the second.
        KDuzReaderDxf reader(manager);
        for (int copy = 0; copy < 2; ++copy) {
            ASSERT_TRUE(reader.FileOpen(path.c_str()));
            KDuzStreamOptions* options = reader.GetReadOptions(false);
            ASSERT_NE(options, nullptr);
            options->SetIntOption("OBJECT DERIVATION", derivation);
            ASSERT_TRUE(reader.Read(held, options)) << reader.GetLastErrorString();
            options->Destroy();
            ASSERT_TRUE(reader.FileClose());
        }
        readcopies::ExpectTwoCopiesBesideTheCallers(*held, 1, caller, alone);
        held->Destroy();
    }
}

}  // namespace
