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
#include <random>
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

    // The name of each face's material (by its index), "-" for none.
    static std::string Faces(const KDuzLayerElementMaterial* element) {
        std::string text;
        for (int index : element->GetIndexArray()) {
            const KDuzSurfaceMaterial* material = element->GetDirectArray().GetAt(index);
            text += material != nullptr ? std::string(" ") + material->GetName() : " -";
        }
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

// Many materials of one geometry destroyed one after another, as Clear(),
// a scene's destroy and a user's loop do: every face keeps its material, by
// name, or has none; what an element lists is what is left, in its order;
// an element changed, copied or traded before anything looked at it again
// holds the same; one left with no material maps nothing.
TEST_F(LayerObjectHoldersTest, MaterialsOfOneGeometryDestroyedTogether) {
    enum Look { kRead, kAdded, kCopied, kSwapped };
    struct Case {
        const char* name;
        int materials;
        int listings;   // times each material is listed in layers 0 and 1
        Look look;      // what first looks at layer 0 after the first half went
    };
    const Case cases[] = {
        {"one material", 1, 1, kRead},
        {"one material listed 40 times", 1, 40, kRead},
        {"two materials listed 40 times, copied", 2, 40, kCopied},
        {"3,000 materials", 3000, 1, kRead},
        {"300 materials listed twice, an entry added", 300, 2, kAdded},
        {"300 materials, traded with a spare element", 300, 1, kSwapped},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<KDuzSurfaceMaterial*> materials;
        for (int i = 0; i < row.materials; ++i) materials.push_back(Material(("m" + std::to_string(i)).c_str()));
        // Layer 0 lists the materials in turn, layer 1 the other way round,
        // layer 2 those of odd number (the ones the first half leaves),
        // each face naming its own entry in turn.
        std::vector<std::vector<KDuzSurfaceMaterial*>> lists(3);
        for (int r = 0; r < row.listings; ++r) lists[0].insert(lists[0].end(), materials.begin(), materials.end());
        lists[1].assign(lists[0].rbegin(), lists[0].rend());
        for (int i = 1; i < row.materials; i += 2) lists[2].push_back(materials[static_cast<size_t>(i)]);
        KDuzLayerContainer* geometry = KDuzLayerContainer::Create(manager, "");
        std::vector<KDuzLayerElementMaterial*> elements;
        for (const auto& list : lists) {
            KDuzLayer* layer = geometry->GetLayer(geometry->CreateLayer());
            KDuzLayerElementMaterial* element = layer->SetMaterials(KDuzCreateLayerElementMaterial(manager, ""));
            if (!list.empty()) element->SetMappingMode(KDuzLayerElement::eByPolygon);
            element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
            for (size_t i = 0; i < list.size(); ++i) {
                element->GetDirectArray().Add(list[i]);
                element->GetIndexArray().Add(static_cast<int>(i));
            }
            elements.push_back(element);
        }
        // The names each layer's faces should read once the even ones went
        // (none at all where no material is left).
        std::vector<std::string> expected(3);
        for (size_t l = 0; l < 3 && row.materials > 1; ++l)
            for (const KDuzSurfaceMaterial* material : lists[l])
                expected[l] += std::stoi(material->GetName() + 1) % 2 == 1 ? std::string(" ") + material->GetName() : " -";
        for (int i = 0; i < row.materials; i += 2) materials[static_cast<size_t>(i)]->Destroy();

        KDuzLayerElementMaterial* looked = elements[0];
        KDuzLayerElementMaterial* spare = KDuzCreateLayerElementMaterial(manager, "");
        KDuzSurfaceMaterial* added = Material("added");
        if (row.look == kAdded) {
            looked->GetIndexArray().Add(looked->GetDirectArray().Add(added));
            expected[0] += " added";
        } else if (row.look == kCopied) {
            ASSERT_TRUE(spare->CopyFrom(*looked));
            looked = spare;
        } else if (row.look == kSwapped) {
            spare->SwapWith(*looked);
            EXPECT_EQ(Faces(looked), "");
            looked = spare;
        }
        for (size_t l = 0; l < 3; ++l) {
            SCOPED_TRACE("layer " + std::to_string(l));
            const KDuzLayerElementMaterial* element = l == 0 ? looked : elements[l];
            EXPECT_EQ(Faces(element), expected[l]);
            for (const KDuzSurfaceMaterial* entry : element->GetDirectArray()) {
                ASSERT_NE(entry, nullptr);
                EXPECT_TRUE(entry == added || std::stoi(entry->GetName() + 1) % 2 == 1) << entry->GetName();
            }
        }

        for (int i = 1; i < row.materials; i += 2) materials[static_cast<size_t>(i)]->Destroy();
        added->Destroy();
        for (const KDuzLayerElementMaterial* element : {looked, elements[1], elements[2]}) {
            EXPECT_EQ(Shown(element), " |");
            EXPECT_EQ(element->GetMappingMode(), KDuzLayerElement::eNone);
        }
    }
}

// A loop that looks at a geometry's materials or textures through the
// geometry between destroys (the count, an entry by index) sees what is
// left, in its order, whichever entry goes each time; a look at the whole
// element on the way (its storage or indices) closes it up and the loop
// goes on alike; the faces keep their own objects to the end.
TEST_F(LayerObjectHoldersTest, LooksBetweenDestroysSeeWhatIsLeft) {
    enum Order { kFirst, kLast, kMiddle, kRandom };
    struct Case {
        const char* name;
        Order order;
        bool textures;
        int wholeLookEvery;   // 0: the element as a whole is never looked at
    };
    const Case cases[] = {
        {"the first each time", kFirst, false, 0},
        {"the last each time", kLast, false, 0},
        {"the middle one, textures", kMiddle, true, 0},
        {"any one", kRandom, false, 0},
        {"any one, the whole element looked at now and then", kRandom, false, 7},
        {"any texture, the whole element looked at now and then", kRandom, true, 5},
    };
    constexpr int kObjects = 200;
    std::mt19937 random(6);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        KDuzLayerContainer* geometry = KDuzLayerContainer::Create(manager, "");
        std::vector<KDuzObject*> left;
        for (int i = 0; i < kObjects; ++i) {
            const std::string name = std::to_string(i);
            if (row.textures) {
                KDuzTexture* texture = KDuzTexture::Create(manager, name.c_str());
                ASSERT_EQ(geometry->AddTexture(texture), i);
                left.push_back(texture);
            } else {
                KDuzSurfaceMaterial* material = Material(name.c_str());
                ASSERT_EQ(geometry->AddMaterial(material), i);
                left.push_back(material);
            }
        }
        // Face f shows object f % kObjects, twice round.
        KDuzLayer* layer = geometry->GetLayer(0);
        KDuzLayerElement* element = row.textures ? static_cast<KDuzLayerElement*>(layer->GetTextures())
                                                 : static_cast<KDuzLayerElement*>(layer->GetMaterials());
        element->SetMappingMode(KDuzLayerElement::eByPolygon);
        element->GetIndexArray().Clear();
        for (int f = 0; f < 2 * kObjects; ++f) element->GetIndexArray().Add(f % kObjects);
        std::vector<std::string> faces(2 * kObjects);
        for (size_t f = 0; f < faces.size(); ++f) faces[f] = std::to_string(f % kObjects);
        auto count = [&] { return row.textures ? geometry->GetTextureCount() : geometry->GetMaterialCount(); };
        auto at = [&](int index) -> KDuzObject* {
            if (row.textures) return geometry->GetTexture(index);
            return geometry->GetMaterial(index);
        };
        for (int step = 0; !left.empty(); ++step) {
            SCOPED_TRACE(step);
            const int size = static_cast<int>(left.size());
            ASSERT_EQ(count(), size);
            EXPECT_EQ(at(size), nullptr);
            EXPECT_EQ(at(-1), nullptr);
            const int probe = std::uniform_int_distribution<int>(0, size - 1)(random);
            ASSERT_EQ(at(probe), left[static_cast<size_t>(probe)]);
            int index = 0;
            if (row.order == kLast) index = size - 1;
            if (row.order == kMiddle) index = size / 2;
            if (row.order == kRandom) index = std::uniform_int_distribution<int>(0, size - 1)(random);
            KDuzObject* gone = at(index);
            ASSERT_EQ(gone, left[static_cast<size_t>(index)]);
            for (std::string& face : faces)
                if (face == gone->GetName()) face = "-";
            gone->Destroy();
            left.erase(left.begin() + index);
            if (row.wholeLookEvery > 0 && step % row.wholeLookEvery == 0 && !left.empty()) {
                const KTypedArray<int>& indices = element->GetIndexArray();
                ASSERT_EQ(indices.Count(), static_cast<int>(faces.size()));
                for (size_t f = 0; f < faces.size(); ++f) {
                    const int entry = indices[static_cast<int>(f)];
                    KDuzObject* shown = entry >= 0 ? at(entry) : nullptr;
                    ASSERT_EQ(shown != nullptr ? std::string(shown->GetName()) : "-", faces[f]) << f;
                }
            }
        }
        EXPECT_EQ(element->GetMappingMode(), KDuzLayerElement::eNone);
        EXPECT_EQ(element->GetIndexArray().Count(), 0);
    }
}

// A long element asks the holders whether it lists an object already as
// AddMaterial and AddTexture add to it: whatever changed the element since
// (entries added, replaced, taken out, destroyed), a listed object is found
// and one that left is not.
TEST_F(LayerObjectHoldersTest, LongElementsKnowWhatTheyListAsObjectsAreAdded) {
    KDuzLayerContainer* geometry = KDuzLayerContainer::Create(manager, "");
    std::vector<KDuzSurfaceMaterial*> materials;
    std::vector<KDuzTexture*> textures;
    for (int i = 0; i < 200; ++i) {
        materials.push_back(Material(("m" + std::to_string(i)).c_str()));
        ASSERT_EQ(geometry->AddMaterial(materials.back()), i);
        EXPECT_EQ(geometry->AddMaterial(materials[static_cast<size_t>(i / 2)]), -1);
        textures.push_back(KDuzTexture::Create(manager, ("t" + std::to_string(i)).c_str()));
        ASSERT_EQ(geometry->AddTexture(textures.back()), i);
        EXPECT_EQ(geometry->AddTexture(textures[static_cast<size_t>(i / 3)]), i / 3);
    }
    auto& direct = geometry->GetLayer(0)->GetMaterials()->GetDirectArray();
    KDuzSurfaceMaterial* replacing = Material("replacing");
    ASSERT_TRUE(direct.SetAt(5, replacing));
    ASSERT_TRUE(direct.RemoveAt(0));
    materials[150]->Destroy();
    geometry->GetLayer(0)->GetTextures()->GetDirectArray().RemoveAt(10);
    textures[20]->Destroy();
    struct Case {
        const char* name;
        KDuzSurfaceMaterial* material;
        int added;   // -1: refused as listed
    };
    const Case cases[] = {
        {"replaced in place", materials[5], 198},
        {"replacing", replacing, -1},
        {"taken out", materials[0], 199},
        {"moved down by the one taken out", materials[199], -1},
        {"listed from the start", materials[100], -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(geometry->AddMaterial(row.material), row.added);
    }
    EXPECT_EQ(geometry->AddTexture(textures[10]), 198);
    EXPECT_EQ(geometry->AddTexture(textures[150]), 148);
    EXPECT_EQ(geometry->AddTexture(textures[199]), 197);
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
