// A destroyed material or texture leaves every layer element that listed
// it: the entries go and the indices follow (or, where entries stand for
// their positions, the entries empty), whatever changed the elements since
// the last destroy, and however many elements share the object.
#include "sdk/geometry/KDuzLayerObjectHolders.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

class LayerObjectHoldersTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KDuzSdkManager::Create(); }
    void TearDown() override { manager->Destroy(); }

    KDuzSurfaceMaterial* Material(const char* name) { return KDuzSurfacePhong::Create(manager, name); }

    // A container whose layer 0 has a material element of these modes,
    // entries and indices.
    KDuzLayerElementMaterial* Element(KDuzLayerElement::EReferenceMode reference,
                                      std::initializer_list<KDuzSurfaceMaterial*> entries,
                                      std::initializer_list<int> indices) {
        KDuzLayerContainer* geometry = KDuzLayerContainer::Create(manager, "");
        KDuzLayer* layer = geometry->GetLayer(geometry->CreateLayer());
        KDuzLayerElementMaterial* element = layer->SetMaterials(KDuzCreateLayerElementMaterial(manager, ""));
        element->SetMappingMode(KDuzLayerElement::eByPolygon);
        element->SetReferenceMode(reference);
        for (KDuzSurfaceMaterial* entry : entries) element->GetDirectArray().Add(entry);
        for (int index : indices) element->GetIndexArray().Add(index);
        return element;
    }

    // The entries as the names of their objects ("-" for none), then the indices.
    template <class Element>
    static std::string Shown(const Element* element) {
        std::string text;
        for (const auto* entry : element->GetDirectArray()) text += entry != nullptr ? entry->GetName() : "-";
        text += " |";
        for (int index : element->GetIndexArray()) text += " " + std::to_string(index);
        return text;
    }

    KDuzSdkManager* manager = nullptr;
};

TEST_F(LayerObjectHoldersTest, EntriesGoAndIndicesFollowThem) {
    KDuzSurfaceMaterial* a = Material("A");
    KDuzSurfaceMaterial* b = Material("B");
    KDuzSurfaceMaterial* c = Material("C");
    struct Case {
        const char* name;
        KDuzLayerElement::EReferenceMode reference;
        std::initializer_list<KDuzSurfaceMaterial*> entries;
        std::initializer_list<int> indices;
        const char* after;   // once B is destroyed
    };
    const Case cases[] = {
        {"index to direct", KDuzLayerElement::eIndexToDirect, {a, b, c}, {0, 1, 2, 1, 0}, "AC | 0 -1 1 -1 0"},
        // Left empty, the element maps nothing, as a new one.
        {"the only entry", KDuzLayerElement::eIndexToDirect, {b}, {0}, " |"},
        {"listed twice", KDuzLayerElement::eIndexToDirect, {b, a, b, c}, {3, 2, 1, 0}, "AC | 1 -1 0 -1"},
        // An index that named no entry names none still.
        {"indices out of range", KDuzLayerElement::eIndexToDirect, {a, b}, {-1, 2, 7}, "A | -1 2 7"},
        // Entries that stand for their places keep them.
        {"direct", KDuzLayerElement::eDirect, {a, b, c}, {}, "A-C |"},
        {"index into the node's", KDuzLayerElement::eIndex, {a, b}, {1, 0}, "A- | 1 0"},
        {"not listed", KDuzLayerElement::eIndexToDirect, {a, c}, {1, 0}, "AC | 1 0"},
    };
    std::vector<KDuzLayerElementMaterial*> elements;
    for (const Case& row : cases) elements.push_back(Element(row.reference, row.entries, row.indices));
    b->Destroy();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Shown(elements[i]), cases[i].after);
    }
    EXPECT_EQ(elements[1]->GetMappingMode(), KDuzLayerElement::eNone);
}

// A texture element, and a material shared by several geometries' layers
// (and a copy of one's layers), in any layer.
TEST_F(LayerObjectHoldersTest, EveryElementSharingTheObjectLetsItGo) {
    KDuzSurfaceMaterial* shared = Material("S");
    KDuzSurfaceMaterial* kept = Material("K");
    KDuzTexture* texture = KDuzTexture::Create(manager, "T");
    KDuzTexture* other = KDuzTexture::Create(manager, "U");
    std::vector<KDuzLayerContainer*> geometries;
    for (int i = 0; i < 3; ++i) {
        KDuzLayerContainer* geometry = KDuzLayerContainer::Create(manager, "");
        ASSERT_GE(geometry->AddMaterial(kept, i), 0);
        ASSERT_GE(geometry->AddMaterial(shared, i), 0);
        ASSERT_GE(geometry->AddTexture(other, i, 12), 0);
        ASSERT_GE(geometry->AddTexture(texture, i, 12), 0);
        geometries.push_back(geometry);
    }
    KDuzLayerContainer* copy = KDuzLayerContainer::Create(manager, "");
    ASSERT_TRUE(copy->CopyLayers(*geometries[2]));
    geometries.push_back(copy);
    shared->Destroy();
    texture->Destroy();
    for (size_t g = 0; g < geometries.size(); ++g) {
        SCOPED_TRACE("geometry " + std::to_string(g));
        const int layer = g < 3 ? static_cast<int>(g) : 2;
        EXPECT_EQ(Shown(geometries[g]->GetLayer(layer)->GetMaterials()), "K | 0");
        EXPECT_EQ(Shown(geometries[g]->GetLayer(layer)->GetTexturesOfType(12)), "U | 0");
    }
}

// After the first destroy the holders know who holds what: every way an
// element changes since is seen by the next destroy.
TEST_F(LayerObjectHoldersTest, ChangesSinceTheLastDestroyAreSeen) {
    KDuzSurfaceMaterial* first = Material("first");
    Element(KDuzLayerElement::eIndexToDirect, {first}, {0});
    first->Destroy();   // the first destroy makes the index
    KDuzSurfaceMaterial* later = Material("L");
    KDuzLayerElementMaterial* added = Element(KDuzLayerElement::eIndexToDirect, {}, {0});
    added->GetDirectArray().Add(later);
    KDuzLayerElementMaterial* written = Element(KDuzLayerElement::eIndexToDirect, {Material("X")}, {0});
    written->GetDirectArray()[0] = later;
    KDuzLayerElementMaterial* copied = Element(KDuzLayerElement::eIndexToDirect, {}, {});
    ASSERT_TRUE(copied->CopyFrom(*added));
    KDuzLayerElementMaterial* swapped = Element(KDuzLayerElement::eIndexToDirect, {}, {});
    KDuzLayerElementMaterial spare;
    ASSERT_TRUE(spare.CopyFrom(*added));
    swapped->SwapWith(spare);
    later->Destroy();
    for (const KDuzLayerElementMaterial* element : {added, written, copied, swapped}) EXPECT_EQ(Shown(element), " |");
}

// A scene whose every material is replaced, one by one, as a user does:
// each destroy finds the elements changed since the one before.
TEST_F(LayerObjectHoldersTest, MaterialsReplacedOneByOneLeaveOnlyTheNew) {
    std::vector<KDuzLayerContainer*> geometries;
    for (int i = 0; i < 50; ++i) {
        geometries.push_back(KDuzLayerContainer::Create(manager, ""));
        geometries.back()->AddMaterial(Material(("old" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < 50; ++i) {
        geometries[static_cast<size_t>(i)]->GetMaterial(0)->Destroy();
        geometries[static_cast<size_t>(i)]->AddMaterial(Material(("new" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const KDuzLayerElementMaterial* element = geometries[static_cast<size_t>(i)]->GetLayer(0)->GetMaterials();
        ASSERT_EQ(element->GetDirectArray().Count(), 1);
        EXPECT_EQ(std::string(element->GetDirectArray()[0]->GetName()), "new" + std::to_string(i));
        EXPECT_EQ(element->GetIndexArray().GetAt(0), 0);
    }
}

// A failed read gives back the elements it made: the holders forget them
// before a destroy could look at them.
TEST_F(LayerObjectHoldersTest, ElementsGivenBackByAFailedReadAreForgotten) {
    KDuzSurfaceMaterial* material = Material("M");
    KDuzSurfaceMaterial* first = Material("first");
    Element(KDuzLayerElement::eIndexToDirect, {first}, {0});
    first->Destroy();   // the first destroy makes the index
    manager->BeginMadeObjects();
    KDuzLayerContainer::Create(manager, "")->AddMaterial(material);
    manager->EndMadeObjects(true);
    KDuzLayerElementMaterial* kept = Element(KDuzLayerElement::eIndexToDirect, {material}, {0});
    material->Destroy();
    EXPECT_EQ(Shown(kept), " |");
}

}  // namespace
}  // namespace duzsdk
