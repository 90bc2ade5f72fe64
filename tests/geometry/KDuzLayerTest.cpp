/*
 * Exercises the geometry SDK's layer system through gtest. It covers the static element-type and
 * mode-name tables, the manager's layer-element factories, a single KDuzLayer's slots for fixed
 * elements and per-channel UVs and textures, and KDuzLayerContainer's layer creation, material and
 * texture indexing, copying and scene hookup. Each fixture test gets a fresh KDuzSdkManager in
 * SetUp and destroys it in TearDown. Elements, containers and objects made in a test are therefore
 * left to the manager, except where destruction is itself under test. The last two tests track how
 * many layer slots hold each element, and which elements the manager drops around BeginMadeObjects
 * and EndMadeObjects.
 */
#include "sdk/geometry/KDuzLayerContainer.h"

#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

// Fixture that gives every test its own manager, so element lists and their counts start from zero
// in each test.
class LayerTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp marks the test failed and skips its body when the manager could
    // not be made.
    void SetUp() override { manager = KDuzSdkManager::Create(); ASSERT_NE(manager, nullptr); }
    // Destroying the manager is what releases everything the test created through it; most tests
    // never destroy their containers or elements individually.
    void TearDown() override { manager->Destroy(); }

    KDuzLayerContainer* NewContainer(const char* name = "geo") {
        return KDuzLayerContainer::Create(manager, name);
    }

    KDuzSdkManager* manager = nullptr;
};

// ---- tables ------------------------------------------------------------------------

TEST_F(LayerTest, TypeTableRowsMatchTheirTypesAndChannels) {
    // Rows must be listed in type order starting at 1, so this counter checks each row's type and,
    // after the loop, the row count: 23 rows leave it at 24.
    int expected = 1;
    for (const KDuzLayerElementTypeRow& row : kDuzLayerElementTypes) {
        SCOPED_TRACE(row.section);
        EXPECT_EQ(row.type, expected++);
        // The lookup must return the address of the row itself, not an equal copy elsewhere.
        EXPECT_EQ(KDuzLayerElementTypeRowOf(row.type), &row);
        const bool channel = KDuzIsTextureChannel(row.type);
        // A row counts as a texture channel exactly when it names a texture section, and only
        // those rows have a channel data type checked below.
        EXPECT_EQ(channel, row.textureSection != nullptr);
        if (!channel) continue;
        // Every channel's data type is registered, colour channels as three
        // doubles and factor channels as one.
        const PropertyDataType type = PropertyDataTypeGetRegistered(row.channelDataType);
        ASSERT_TRUE(type.IsValid());
        // Names containing Factor, plus Shininess and Bump, are single-value channels and expect
        // value kind 4; all other channel names, Diffuse for example, expect 5.
        const bool factor = std::strstr(row.channelDataType, "Factor") != nullptr ||
                            std::strcmp(row.channelDataType, "Shininess") == 0 ||
                            std::strcmp(row.channelDataType, "Bump") == 0;
        EXPECT_EQ(type.GetValueKind(), factor ? 4 : 5);
    }
    EXPECT_EQ(expected, 24);
    // Types 0 and 24 lie just outside the table on either side and must give null rather than a
    // neighbouring row.
    EXPECT_EQ(KDuzLayerElementTypeRowOf(0), nullptr);
    EXPECT_EQ(KDuzLayerElementTypeRowOf(24), nullptr);
    // Type 10's row names the emissive texture section; later tests see textures in channel 10
    // tagged Emissive.
    EXPECT_STREQ(KDuzLayerElementTypeRowOf(10)->textureSection, "LayerElementEmissive_Textures");
}

TEST_F(LayerTest, ModeNames) {
    const char* mapping[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex",
                             "ByPolygon", "ByEdge", "AllSame"};
    // Indices 0 to 5 map to the names in order, while 6, one past the end, falls back to the first
    // name instead of returning null.
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(KDuzMappingModeName(i), mapping[i]);
    EXPECT_STREQ(KDuzMappingModeName(6), "NoMappingInformation");
    EXPECT_STREQ(KDuzReferenceModeName(1), "Index");
    EXPECT_STREQ(KDuzReferenceModeName(2), "IndexToDirect");
    // The test expects -1 to yield Direct, so an invalid reference mode still prints as a name.
    EXPECT_STREQ(KDuzReferenceModeName(-1), "Direct");
}

TEST(KgeUVVectorTest, ValueOperations) {
    KgeUVVector a;
    // A default-constructed UV vector is zero in both components, which is also what reads past an
    // array's end return below.
    EXPECT_EQ(a.mU, 0.0);
    EXPECT_EQ(a.mV, 0.0);
    KgeUVVector b(0.25, 0.5);
    EXPECT_TRUE(a.NotEqual(b));
    a.Assign(b);
    EXPECT_FALSE(a.NotEqual(b));
    a.Set(0.25, 0.75);
    EXPECT_TRUE(a.NotEqual(b));   // one component differs
    KgeUVVectorArray array;
    // Add returns the index the new element was stored at, counting from 0.
    EXPECT_EQ(array.Add(b), 0);
    EXPECT_EQ(array.Add(a), 1);
    EXPECT_EQ(array.GetAt(1), a);
    // Index 2 on a two-element array is past the end and yields a default zero vector instead of
    // failing.
    EXPECT_EQ(array.GetAt(2), KgeUVVector());
}

// ---- factories ---------------------------------------------------------------------

TEST_F(LayerTest, FactoriesMakeNamedEmptyElementsTheManagerOwns) {
    struct Case {
        KDuzLayerElement* element;
        EDuzLayerElementList list;
    };
    // Each factory takes the name "n"; the UserData one also takes an id and empty type and name
    // lists. Every case is checked against the manager list it should land in.
    const Case cases[] = {
        {manager->CreateLayerElementNormal("n"), eDuzLayerElementListNormal},
        {manager->CreateLayerElementMaterial("n"), eDuzLayerElementListMaterial},
        {manager->CreateLayerElementPolygonGroup("n"), eDuzLayerElementListPolygonGroup},
        {manager->CreateLayerElementUV("n"), eDuzLayerElementListUV},
        {manager->CreateLayerElementVertexColor("n"), eDuzLayerElementListVertexColor},
        {manager->CreateLayerElementSmoothing("n"), eDuzLayerElementListSmoothing},
        {manager->CreateLayerElementVisibility("n"), eDuzLayerElementListVisibility},
        {manager->CreateLayerElementUserData("n", 1, {}, {}), eDuzLayerElementListUserData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_NE(c.element, nullptr);
        EXPECT_STREQ(c.element->GetName(), "n");
        EXPECT_EQ(c.element->GetMappingMode(), KDuzLayerElement::eNone);
        EXPECT_EQ(c.element->GetReferenceMode(), KDuzLayerElement::eDirect);
        EXPECT_EQ(c.element->GetIndexArray().Count(), 0);
        // Each case uses a different list, so a count of 1 shows the element was registered in its
        // own list only.
        EXPECT_EQ(manager->GetLayerElementCount(c.list), 1);
    }

    // A null name is accepted and stored as an empty string.
    KDuzLayerElementTexture* texture = manager->CreateLayerElementTexture(nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "");
    // Texture elements differ from the others: they start in IndexToDirect, with no channel tag
    // until a layer slot gives them one, blend mode 0 and alpha 1.
    EXPECT_EQ(texture->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
    EXPECT_FALSE(texture->GetChannelTag().IsValid());
    EXPECT_EQ(texture->GetBlendMode(), 0);
    EXPECT_EQ(texture->GetAlpha(), 1.0);

    // The free-function factory with a null manager returns null instead of making an element no
    // manager holds.
    EXPECT_EQ(KDuzCreateLayerElementNormal(nullptr, "n"), nullptr);
    EXPECT_EQ(manager->CreateLayerElementUserDataCopy("n", nullptr), nullptr);
    // The copy takes its own name but the source's id, 7.
    KDuzLayerElementUserData* copy =
        manager->CreateLayerElementUserDataCopy("copy", manager->CreateLayerElementUserData("n", 7, {}, {}));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "copy");
    EXPECT_EQ(copy->GetId(), 7);
    // Three user-data elements now exist: the one from the cases, the copy's source made inline
    // and the copy itself; the refused null copy added none.
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListUserData), 3);
}

TEST_F(LayerTest, UserDataArraysFollowTheValueKinds) {
    const std::vector<PropertyDataType> types = {
        PropertyDataTypeGetRegistered("Bool"), PropertyDataTypeGetRegistered("Integer"),
        PropertyDataTypeGetRegistered("Float"), PropertyDataTypeGetRegistered("Number"),
        PropertyDataTypeGetRegistered("KString")};
    // Five types with four names test the mismatch: the attribute count follows the types, and the
    // unnamed fifth attribute gets an empty name.
    const std::vector<KString> names = {"b", "i", "f", "d"};   // one short
    KDuzLayerElementUserData* data = KDuzCreateLayerElementUserData(manager, "ud", 7, types, names);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetId(), 7);
    ASSERT_EQ(data->GetAttributeCount(), 5);
    // Expected element sizes of the direct arrays for the four value-carrying attributes, in the
    // order Bool, Integer, Float, Number.
    const int sizes[] = {1, 4, 4, 8};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(data->GetDirectArrayOf(i), nullptr);
        EXPECT_EQ(data->GetDirectArrayOf(i)->ElementSize(), sizes[i]);
    }
    EXPECT_EQ(data->GetDirectArrayOf(4), nullptr);   // strings carry no values
    // Index 5 is past the five attributes, so there is no array to return.
    EXPECT_EQ(data->GetDirectArrayOf(5), nullptr);
    EXPECT_STREQ(data->GetDataName(3), "d");
    EXPECT_STREQ(data->GetDataName(4), "");
    // A name past the end is null, unlike the empty name of the unnamed fifth attribute.
    EXPECT_EQ(data->GetDataName(5), nullptr);
    EXPECT_EQ(data->GetDataType(1), types[1]);
    // An out-of-range index yields an invalid type rather than failing.
    EXPECT_FALSE(data->GetDataType(-1).IsValid());

    // Resizing applies to every value-carrying array at once, and a negative count is refused.
    EXPECT_TRUE(data->ResizeAllDirectArrays(3));
    EXPECT_FALSE(data->ResizeAllDirectArrays(-1));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(data->GetDirectArrayOf(i)->Count(), 3);
    *static_cast<double*>(data->GetDirectArrayOf(3)->ElementAt(2)) = 2.5;

    data->SetMappingMode(KDuzLayerElement::eByPolygon);
    data->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    KDuzLayerElementUserData* copy = KDuzCreateLayerElementUserDataCopy(manager, "copy", data);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "copy");
    EXPECT_EQ(copy->GetId(), 7);
    EXPECT_EQ(copy->GetId(), 7);
    EXPECT_EQ(copy->GetAttributeCount(), 5);
    EXPECT_STREQ(copy->GetDataName(0), "b");
    // The copy owns new arrays, so the 2.5 written into element 2 of the source's Number array is
    // read back from a separate buffer.
    EXPECT_NE(copy->GetDirectArrayOf(3), data->GetDirectArrayOf(3));
    EXPECT_EQ(*static_cast<const double*>(copy->GetDirectArrayOf(3)->ElementAt(2)), 2.5);
    // Copies keep how the user data is mapped.
    EXPECT_EQ(copy->GetMappingMode(), KDuzLayerElement::eByPolygon);
    EXPECT_EQ(copy->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
}

// ---- layer slots ---------------------------------------------------------------------

TEST_F(LayerTest, LayerLookupsByTypeAndChannel) {
    // A layer on the stack, outside any container, is enough to test slot lookup.
    KDuzLayer layer;
    KDuzLayerElementUV* uv = KDuzCreateLayerElementUV(manager, "");
    KDuzLayerElementTexture* texture = KDuzCreateLayerElementTexture(manager, "");
    // Setters return the element they stored, and null when the channel is refused.
    EXPECT_EQ(layer.SetUVsOfType(uv, 3), uv);
    EXPECT_EQ(layer.SetTextures(texture), texture);

    // Type 0 reads the UV slot of channel 3, and GetUVs reads the same slot.
    EXPECT_EQ(layer.GetUVsOfType(0), uv);
    EXPECT_EQ(layer.GetUVsOfType(3), uv);
    EXPECT_EQ(layer.GetUVs(), uv);
    // SetTextures stored under channel 3, and type 0 finds no texture even though it does find
    // channel 3's UVs.
    EXPECT_EQ(layer.GetTexturesOfType(0), nullptr);
    // For type 3 the flag picks UVs or textures. Type 5 returns the UVs whichever flag is passed,
    // and types 0 and 24 return null.
    EXPECT_EQ(layer.GetLayerElementOfType(3, true), uv);
    EXPECT_EQ(layer.GetLayerElementOfType(3, false), texture);
    EXPECT_EQ(layer.GetLayerElementOfType(5, true), uv);
    EXPECT_EQ(layer.GetLayerElementOfType(5, false), uv);
    EXPECT_EQ(layer.GetLayerElementOfType(0, false), nullptr);
    EXPECT_EQ(layer.GetLayerElementOfType(24, true), nullptr);
    // Storing into a channel tags the element with that channel's name; SetTextures without a
    // channel tags it Diffuse.
    EXPECT_STREQ(texture->GetChannelTag().GetName(), "Diffuse");

    // Only 3 and 10 to 23 take UV elements.
    KDuzLayerElementUV* other = KDuzCreateLayerElementUV(manager, "");
    // Each refused call returns null and must leave earlier slots untouched, as the GetUVs check
    // after the loop confirms.
    for (int channel : {0, 5, 9, 24, -1}) {
        EXPECT_EQ(layer.SetUVsOfType(other, channel), nullptr);
        EXPECT_EQ(layer.SetTexturesOfType(channel, texture), nullptr);
    }
    EXPECT_EQ(layer.GetUVs(), uv);
}

TEST_F(LayerTest, EveryChannelHasItsOwnSlotsAndTag) {
    KDuzLayer layer;
    // Fresh elements are made per channel, so two channels sharing a slot would show up below as
    // equal pointers.
    for (int channel : kDuzTextureChannels) {
        KDuzLayerElementUV* uv = KDuzCreateLayerElementUV(manager, "");
        KDuzLayerElementTexture* texture = KDuzCreateLayerElementTexture(manager, "");
        layer.SetUVsOfType(uv, channel);
        layer.SetTexturesOfType(channel, texture);
    }
    for (int channel : kDuzTextureChannels) {
        SCOPED_TRACE(channel);
        KDuzLayerElementTexture* texture = layer.GetTexturesOfType(channel);
        ASSERT_NE(texture, nullptr);
        // The tag is the channel's data type name from the type table.
        EXPECT_STREQ(texture->GetChannelTag().GetName(),
                     KDuzLayerElementTypeRowOf(channel)->channelDataType);
        EXPECT_EQ(layer.GetLayerElementOfType(channel, false), texture);
        EXPECT_EQ(layer.GetLayerElementOfType(channel, true), layer.GetUVsOfType(channel));
        for (int otherChannel : kDuzTextureChannels) {
            if (otherChannel == channel) continue;
            EXPECT_NE(layer.GetTexturesOfType(otherChannel), texture);
            EXPECT_NE(layer.GetUVsOfType(otherChannel), layer.GetUVsOfType(channel));
        }
    }
    // Storing null leaves nothing to tag.
    EXPECT_EQ(layer.SetTexturesOfType(10, nullptr), nullptr);
    EXPECT_EQ(layer.GetTexturesOfType(10), nullptr);
    layer.Clear();
    // Clear empties every slot: the fixed ones as well as every UV and texture channel slot.
    for (int slot = 0; slot < KDuzLayer::kSlotCount; ++slot) EXPECT_EQ(layer.GetSlot(slot), nullptr);
}

// HasTextures answers as asking every channel would: every other element
// (UVs of the texture channels included) leaves it false.
TEST_F(LayerTest, HasTexturesAsEveryChannelAsked) {
    // Reference answer: true as soon as any texture channel slot holds an element.
    auto asked = [](const KDuzLayer& layer) {
        for (int channel : kDuzTextureChannels)
            if (layer.GetTexturesOfType(channel) != nullptr) return true;
        return false;
    };
    KDuzLayer layer;
    EXPECT_FALSE(layer.HasTextures());
    layer.SetMaterials(KDuzCreateLayerElementMaterial(manager, ""));
    layer.SetVisibility(KDuzCreateLayerElementVisibility(manager, ""));
    // Filling every channel's UV slot, plus materials and visibility, must still leave HasTextures
    // false.
    for (int channel : kDuzTextureChannels) layer.SetUVsOfType(KDuzCreateLayerElementUV(manager, ""), channel);
    EXPECT_FALSE(layer.HasTextures());
    for (int channel : kDuzTextureChannels) {
        SCOPED_TRACE(channel);
        layer.SetTexturesOfType(channel, KDuzCreateLayerElementTexture(manager, ""));
        EXPECT_TRUE(layer.HasTextures());
        EXPECT_EQ(layer.HasTextures(), asked(layer));
        // Removing the texture again makes each iteration start with no textures, so each channel
        // is tested alone.
        layer.SetTexturesOfType(channel, nullptr);
        EXPECT_FALSE(layer.HasTextures());
    }
}

// A layer keeps only the elements set: storing and clearing slots in any
// order, past the few kept in place and back, leaves every slot as a plain
// table of 37 would, and a copy fills the same slots.
TEST_F(LayerTest, SlotsSetAndClearedInAnyOrderKeepTheirElements) {
    // Slot -> its setter, through the public calls.
    auto store = [](KDuzLayer& layer, int slot, KDuzLayerElement* element) -> KDuzLayerElement* {
        // Slots 0 to 7, except 3, have their own setters. Slot 3 and every higher slot are matched
        // by asking each channel for its UV and texture slot numbers.
        switch (slot) {
            case 0: return layer.SetNormals(static_cast<KDuzLayerElementNormal*>(element));
            case 1: return layer.SetMaterials(static_cast<KDuzLayerElementMaterial*>(element));
            case 2: return layer.SetPolygonGroups(static_cast<KDuzLayerElementPolygonGroup*>(element));
            case 4: return layer.SetVertexColors(static_cast<KDuzLayerElementVertexColor*>(element));
            case 5: return layer.SetSmoothing(static_cast<KDuzLayerElementSmoothing*>(element));
            case 6: return layer.SetUserData(static_cast<KDuzLayerElementUserData*>(element));
            case 7: return layer.SetVisibility(static_cast<KDuzLayerElementVisibility*>(element));
            default: break;
        }
        for (int channel : kDuzTextureChannels) {
            if (KDuzLayer::UVSlotOfChannel(channel) == slot)
                return layer.SetUVsOfType(static_cast<KDuzLayerElementUV*>(element), channel);
            if (KDuzLayer::TextureSlotOfChannel(channel) == slot)
                return layer.SetTexturesOfType(channel, static_cast<KDuzLayerElementTexture*>(element));
        }
        // A slot that no channel claims returns null, which the assertion below reports as a
        // mismatch unless the element was also null.
        return nullptr;
    };
    auto make = [this](int slot) -> KDuzLayerElement* {
        switch (slot) {
            case 0: return KDuzCreateLayerElementNormal(manager, "");
            case 1: return KDuzCreateLayerElementMaterial(manager, "");
            case 2: return KDuzCreateLayerElementPolygonGroup(manager, "");
            case 4: return KDuzCreateLayerElementVertexColor(manager, "");
            case 5: return KDuzCreateLayerElementSmoothing(manager, "");
            case 6: return KDuzCreateLayerElementUserData(manager, "", 1, {}, {});
            case 7: return KDuzCreateLayerElementVisibility(manager, "");
            default: break;
        }
        // Outside the fixed slots, slots below 22 are treated as UV slots and the rest as texture
        // slots, so the element type matches the setter the store lambda picks.
        return slot < 22 ? static_cast<KDuzLayerElement*>(KDuzCreateLayerElementUV(manager, ""))
                         : KDuzCreateLayerElementTexture(manager, "");
    };
    KDuzLayer layer;
    // Model of the expected slot contents, compared against the layer after every step.
    KDuzLayerElement* model[KDuzLayer::kSlotCount] = {};
    unsigned state = 12345;
    for (int step = 0; step < 600; ++step) {
        // A 32-bit linear congruential generator with a fixed seed makes the run repeatable; the
        // unsigned arithmetic wraps modulo 2 to the 32.
        state = state * 1103515245u + 12345u;
        // Bits from 8 up pick the slot, leaving out the lowest bits, which repeat with short
        // periods in such generators.
        const int slot = static_cast<int>((state >> 8) % KDuzLayer::kSlotCount);
        // Mostly stores early on, mostly clears later, so the layer fills and empties again.
        const bool clear = (state >> 20) % 100 < static_cast<unsigned>(step < 300 ? 25 : 75);
        KDuzLayerElement* element = clear ? nullptr : make(slot);
        // The setter must return exactly what was stored, null included.
        ASSERT_EQ(store(layer, slot, element), element) << "slot " << slot;
        model[slot] = element;
        for (int s = 0; s < KDuzLayer::kSlotCount; ++s) ASSERT_EQ(layer.GetSlot(s), model[s]) << "step " << step << " slot " << s;
        // At step 200, while the layer is still mostly filling, the copy must occupy the same
        // slots; only occupancy is compared, not pointers.
        if (step == 200) {
            KDuzLayer copy;
            ASSERT_TRUE(copy.CopyFrom(layer, manager));
            for (int s = 0; s < KDuzLayer::kSlotCount; ++s) EXPECT_EQ(copy.GetSlot(s) != nullptr, model[s] != nullptr) << s;
        }
    }
    // Out-of-range slot numbers on either side give null.
    EXPECT_EQ(layer.GetSlot(-1), nullptr);
    EXPECT_EQ(layer.GetSlot(KDuzLayer::kSlotCount), nullptr);
}

// ---- container -------------------------------------------------------------------------

TEST_F(LayerTest, ContainerLayerIndicesAndCounts) {
    KDuzLayerContainer* container = NewContainer();
    ASSERT_NE(container, nullptr);
    // The container reports its own class id and attribute type 0.
    EXPECT_EQ(container->GetClassId(), KDuzLayerContainer::ClassId());
    EXPECT_EQ(container->GetAttributeType(), 0);
    // CreateLayer returns the new layer's index, counting up from 0.
    EXPECT_EQ(container->CreateLayer(), 0);
    EXPECT_EQ(container->CreateLayer(), 1);
    EXPECT_EQ(container->CreateLayer(), 2);
    EXPECT_EQ(container->GetLayer(-1), nullptr);
    EXPECT_EQ(container->GetLayer(3), nullptr);

    container->GetLayer(0)->SetNormals(KDuzCreateLayerElementNormal(manager, ""));
    container->GetLayer(2)->SetNormals(KDuzCreateLayerElementNormal(manager, ""));
    container->GetLayer(2)->SetUVsOfType(KDuzCreateLayerElementUV(manager, ""), 12);
    // Layers 0 and 2 hold normals, so the count without the UV flag is 2.
    EXPECT_EQ(container->GetLayerCountOfType(eLayerElementNormal, false), 2);
    // The UV test knows only texture channels.
    EXPECT_EQ(container->GetLayerCountOfType(eLayerElementNormal, true), 0);
    // Channel 12 with the UV flag counts only layer 2's UVs; without the flag it looks for
    // textures and finds none.
    EXPECT_EQ(container->GetLayerCountOfType(12, true), 1);
    EXPECT_EQ(container->GetLayerCountOfType(12, false), 0);
    // The first argument is n, and the call returns the index of the nth layer holding the type:
    // n=0 gives layer 0 and n=1 gives layer 2, while n=2 or a negative n gives -1.
    EXPECT_EQ(container->GetLayerIndexOfType(0, eLayerElementNormal), 0);
    EXPECT_EQ(container->GetLayerIndexOfType(1, eLayerElementNormal), 2);
    EXPECT_EQ(container->GetLayerIndexOfType(2, eLayerElementNormal), -1);
    EXPECT_EQ(container->GetLayerIndexOfType(-1, eLayerElementNormal), -1);
    // GetLayerOfType answers the same question with the layer itself rather than its index.
    EXPECT_EQ(container->GetLayerOfType(0, 12, true), container->GetLayer(2));
    EXPECT_EQ(container->GetLayerOfType(1, 12, true), nullptr);

    // ClearLayers removes every layer, so indices restart at 0.
    container->ClearLayers();
    EXPECT_EQ(container->GetLayerCount(), 0);
    EXPECT_EQ(container->GetLayer(0), nullptr);
    // A layer made again starts empty.
    EXPECT_EQ(container->CreateLayer(), 0);
    // The recreated layer 0 does not get back the normals the old layer 0 held.
    EXPECT_EQ(container->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(container->GetLayerCountOfType(eLayerElementNormal, false), 0);

    // The layers past the first are each container's own: one with its first
    // layer alone keeps one while another grows, cleared or not.
    KDuzLayerContainer* other = NewContainer();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->CreateLayer(), 0);
    EXPECT_EQ(container->CreateLayer(), 1);
    EXPECT_EQ(other->GetLayerCount(), 1);
    EXPECT_EQ(other->GetLayer(1), nullptr);
    EXPECT_EQ(container->GetLayerCount(), 2);
    other->ClearLayers();
    EXPECT_EQ(other->GetLayerCount(), 0);
    EXPECT_EQ(container->GetLayerCount(), 2);
    EXPECT_EQ(other->CreateLayer(), 0);
    EXPECT_EQ(other->CreateLayer(), 1);
    // Both containers now have a layer 1, and they must be distinct objects.
    EXPECT_NE(other->GetLayer(1), container->GetLayer(1));
}

TEST_F(LayerTest, AddMaterialAndTextureCreateLayersUpToTheIndex) {
    KDuzLayerContainer* container = NewContainer();
    KDuzTexture* texture = KDuzTexture::Create(manager, "tex");
    KDuzSurfaceMaterial* material = KDuzSurfaceMaterial::Create(manager, "mat");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(material, nullptr);

    // Adding at layer 2 creates layers 0 to 2. The return value is the texture's index in that
    // channel's direct array.
    EXPECT_EQ(container->AddTexture(texture, 2, 3), 0);
    EXPECT_EQ(container->GetLayerCount(), 3);
    EXPECT_EQ(container->AddTexture(texture, 2, 3), 0);   // a texture there already keeps its index
    EXPECT_EQ(container->GetTextureCount(2, 3), 1);
    // The texture element made by the add uses IndexToDirect.
    EXPECT_EQ(container->GetLayer(2)->GetTextures()->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
    EXPECT_EQ(container->AddTexture(texture, 0, 15), 0);
    // Channel 15 gets its own texture element in layer 0, tagged Specular.
    EXPECT_STREQ(container->GetLayer(0)->GetTexturesOfType(15)->GetChannelTag().GetName(), "Specular");
    EXPECT_EQ(container->AddTexture(texture, 0, 4), -1);   // no texture channel

    // Layer 1 already exists, so only a material element is made there.
    EXPECT_EQ(container->AddMaterial(material, 1), 0);
    EXPECT_EQ(container->AddMaterial(material, 1), -1);   // a material there already is refused
    EXPECT_EQ(container->GetMaterialCount(1), 1);
    EXPECT_EQ(container->GetMaterial(0, 1), material);
    EXPECT_EQ(container->GetMaterial(1, 1), nullptr);
    EXPECT_EQ(container->GetMaterial(-1, 1), nullptr);
    // Name lookup is case-sensitive, and a null name gives -1.
    EXPECT_EQ(container->GetMaterialIndex("mat", 1), 0);
    EXPECT_EQ(container->GetMaterialIndex("MAT", 1), -1);
    EXPECT_EQ(container->GetMaterialIndex(nullptr, 1), -1);
    EXPECT_EQ(container->GetTextureIndex("tex", 2, 3), 0);
    EXPECT_EQ(container->GetTexture(0, 2, 3), texture);
    // Queries on a layer that does not exist give zero and null without creating it.
    EXPECT_EQ(container->GetMaterialCount(7), 0);
    EXPECT_EQ(container->GetMaterial(0, 7), nullptr);

    // A null material or a negative layer index is refused with -1.
    EXPECT_EQ(container->AddMaterial(nullptr, 0), -1);
    EXPECT_EQ(container->AddMaterial(material, -1), -1);
}

// A material added to an element that maps nothing becomes the whole
// geometry's (writers skipped such an element and wrote their default
// material); a mapping its maker set stays, with its indices.
TEST_F(LayerTest, AddMaterialMapsAnElementWithoutMappingAsAllSame) {
    // Each case either prebuilds layer 0's material element with the given mapping, reference mode
    // and indices, or lets AddMaterial create it. It then adds two materials and checks the
    // element.
    struct Case {
        const char* name;
        bool makeElement;   // else AddMaterial makes it
        KDuzLayerElement::EMappingMode mapping;
        KDuzLayerElement::EReferenceMode reference;
        std::vector<int> indices;
        KDuzLayerElement::EMappingMode expectedMapping;
        KDuzLayerElement::EReferenceMode expectedReference;
        std::vector<int> expectedIndices;
    };
    using E = KDuzLayerElement;
    // Only elements without a mapping change: they become AllSame with IndexToDirect, an empty
    // index array gets a single 0, and an existing array is kept. Elements with a mapping keep
    // their mode, reference and indices.
    const Case cases[] = {
        {"made by the add", false, E::eNone, E::eDirect, {}, E::eAllSame, E::eIndexToDirect, {0}},
        {"made without a mapping", true, E::eNone, E::eDirect, {}, E::eAllSame, E::eIndexToDirect, {0}},
        {"without a mapping, indices kept", true, E::eNone, E::eIndex, {1}, E::eAllSame, E::eIndexToDirect, {1}},
        {"by polygon", true, E::eByPolygon, E::eIndexToDirect, {0, 0, 1}, E::eByPolygon, E::eIndexToDirect, {0, 0, 1}},
        {"all same, direct", true, E::eAllSame, E::eDirect, {}, E::eAllSame, E::eDirect, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzLayerContainer* container = NewContainer();
        if (c.makeElement) {
            container->CreateLayer();
            KDuzLayerElementMaterial* element = KDuzCreateLayerElementMaterial(manager, "");
            element->SetMappingMode(c.mapping);
            element->SetReferenceMode(c.reference);
            for (int index : c.indices) element->GetIndexArray().Add(index);
            container->GetLayer(0)->SetMaterials(element);
        }
        KDuzSurfaceMaterial* first = KDuzSurfaceMaterial::Create(manager, "first");
        KDuzSurfaceMaterial* second = KDuzSurfaceMaterial::Create(manager, "second");
        // The default layer is 0, and the two materials take indices 0 and 1 in the order added.
        EXPECT_EQ(container->AddMaterial(first), 0);
        EXPECT_EQ(container->AddMaterial(second), 1);
        const KDuzLayerElementMaterial* element = container->GetLayer(0)->GetMaterials();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetMappingMode(), c.expectedMapping);
        EXPECT_EQ(element->GetReferenceMode(), c.expectedReference);
        const KTypedArray<int>& indices = element->GetIndexArray();
        EXPECT_EQ(std::vector<int>(indices.Data(), indices.Data() + indices.Count()), c.expectedIndices);
        // Both materials are counted whatever the element's mapping.
        EXPECT_EQ(container->GetMaterialCount(), 2);
    }
}

TEST_F(LayerTest, LayerIndexFromAFileCannotAllocateWithoutBound) {
    KDuzLayerContainer* container = NewContainer();
    KDuzSurfaceMaterial* material = KDuzSurfaceMaterial::Create(manager, "mat");
    // An index of two billion is refused before any layer is made, so a bad index read from a file
    // cannot make the container grow that far.
    EXPECT_EQ(container->AddMaterial(material, 2000000000), -1);
    EXPECT_EQ(container->GetLayerCount(), 0);
    // On an empty container this index needs exactly kMaxLayersAddedAtOnce new layers, which is
    // still allowed.
    const int far = KDuzLayerContainer::kMaxLayersAddedAtOnce - 1;
    EXPECT_EQ(container->AddMaterial(material, far), 0);
    EXPECT_EQ(container->GetLayerCount(), far + 1);
}

TEST_F(LayerTest, IndexModeCountsDistinctIndicesCappedByTheNodesMaterials) {
    KDuzLayerContainer* container = NewContainer();
    container->CreateLayer();
    KDuzLayerElementMaterial* element = KDuzCreateLayerElementMaterial(manager, "");
    container->GetLayer(0)->SetMaterials(element);
    // In Index mode the count is the number of distinct index values, here 2 and 0, capped by the
    // materials connected to the container's node.
    element->SetReferenceMode(KDuzLayerElement::eIndex);
    for (int value : {2, 2, 0}) element->GetIndexArray().Add(value);

    // Without a node there are no materials to index, so the count is 0 whatever the indices hold.
    EXPECT_EQ(container->GetMaterialCount(0), 0);   // no node
    EXPECT_EQ(container->GetMaterial(0, 0), nullptr);

    KDuzNode* node = KDuzNode::Create(manager, "node");
    ASSERT_NE(node, nullptr);
    node->SetNodeAttribute(container);
    ASSERT_EQ(container->GetNode(), node);
    KDuzSurfaceMaterial* first = KDuzSurfaceMaterial::Create(manager, "m1");
    node->ConnectSrcObject(first);
    // One connected material caps the two distinct indices at 1. With three connected, the cap is
    // 3 and the count becomes the 2 distinct values.
    EXPECT_EQ(container->GetMaterialCount(0), 1);
    KDuzSurfaceMaterial* second = KDuzSurfaceMaterial::Create(manager, "m2");
    KDuzSurfaceMaterial* third = KDuzSurfaceMaterial::Create(manager, "m3");
    node->ConnectSrcObject(second);
    node->ConnectSrcObject(third);
    EXPECT_EQ(container->GetMaterialCount(0), 2);
    // Material 1 is the node's second connected source material.
    EXPECT_EQ(container->GetMaterial(1, 0), second);
}

TEST_F(LayerTest, CopyLayersMakesNewElementsWithEqualContents) {
    KDuzLayerContainer* source = NewContainer("source");
    KDuzSurfaceMaterial* material = KDuzSurfaceMaterial::Create(manager, "mat");
    KDuzTexture* texture = KDuzTexture::Create(manager, "tex");
    // Layer 0 stays empty on purpose, so the copy must keep an empty layer in its place.
    source->CreateLayer();   // layer 0 stays empty
    // AddMaterial creates layer 1, and AddTexture on channel 10 then creates layer 2.
    source->AddMaterial(material, 1);
    source->AddTexture(texture, 2, 10);
    KDuzLayer* layer1 = source->GetLayer(1);
    KDuzLayerElementNormal* normals = layer1->SetNormals(KDuzCreateLayerElementNormal(manager, "nrm"));
    normals->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    normals->GetDirectArray().Add(KgeTVector(0.0, 1.0, 0.0, 0.0));
    normals->GetIndexArray().Add(4);
    KDuzLayerElementVertexColor* colors = layer1->SetVertexColors(KDuzCreateLayerElementVertexColor(manager, ""));
    colors->GetDirectArray().Add(KDuzRGBAColor(0.5, 0.25, 0.0, 1.0));
    KDuzLayerElementTexture* textures = source->GetLayer(2)->GetTexturesOfType(10);
    textures->SetAlpha(0.5);
    textures->SetBlendMode(2);

    KDuzLayerContainer* copy = NewContainer("copy");
    // The copy's own layer is replaced: after CopyLayers it has the source's three layers, not
    // four.
    copy->CreateLayer();
    ASSERT_TRUE(copy->CopyLayers(*source));
    ASSERT_EQ(copy->GetLayerCount(), 3);
    for (int slot = 0; slot < KDuzLayer::kSlotCount; ++slot)
        EXPECT_EQ(copy->GetLayer(0)->GetSlot(slot), nullptr);

    // Elements are new objects holding equal names, modes, direct values and indices.
    const KDuzLayerElementNormal* copiedNormals = copy->GetLayer(1)->GetNormals();
    ASSERT_NE(copiedNormals, nullptr);
    EXPECT_NE(copiedNormals, normals);
    EXPECT_STREQ(copiedNormals->GetName(), "nrm");
    EXPECT_EQ(copiedNormals->GetMappingMode(), KDuzLayerElement::eByPolygonVertex);
    ASSERT_EQ(copiedNormals->GetDirectArray().Count(), 1);
    EXPECT_EQ(copiedNormals->GetDirectArray()[0][1], 1.0);
    EXPECT_EQ(copiedNormals->GetIndexArray().GetAt(0), 4);
    EXPECT_EQ(copy->GetLayer(1)->GetVertexColors()->GetDirectArray().GetAt(0),
              KDuzRGBAColor(0.5, 0.25, 0.0, 1.0));
    EXPECT_EQ(copy->GetMaterial(0, 1), material);   // the objects are shared

    const KDuzLayerElementTexture* copiedTextures = copy->GetLayer(2)->GetTexturesOfType(10);
    ASSERT_NE(copiedTextures, nullptr);
    EXPECT_NE(copiedTextures, textures);
    // The new texture element still points to the same KDuzTexture, and its channel tag, alpha and
    // blend mode carry over.
    EXPECT_EQ(copiedTextures->GetDirectArray().GetAt(0), texture);
    EXPECT_STREQ(copiedTextures->GetChannelTag().GetName(), "Emissive");
    EXPECT_EQ(copiedTextures->GetAlpha(), 0.5);
    EXPECT_EQ(copiedTextures->GetBlendMode(), 2);
}

TEST_F(LayerTest, SceneReachesTheMaterialsAndTexturesOfTheLayers) {
    KDuzScene* scene = KDuzScene::Create(manager, "scene");
    ASSERT_NE(scene, nullptr);
    KDuzLayerContainer* container = NewContainer();
    KDuzSurfaceMaterial* material = KDuzSurfaceMaterial::Create(manager, "mat");
    KDuzTexture* texture = KDuzTexture::Create(manager, "tex");
    // Material and texture both go to layer 0, the texture on channel 3.
    container->AddMaterial(material, 0);
    container->AddTexture(texture, 0, 3);
    // Readers size direct arrays before filling them.
    container->GetLayer(0)->GetMaterials()->GetDirectArray().Add(nullptr);

    // Connecting the container also brings the material and texture it references into the scene.
    container->ConnectToScene(scene);
    EXPECT_EQ(container->GetScene(), scene);
    EXPECT_EQ(material->GetScene(), scene);
    EXPECT_EQ(texture->GetScene(), scene);

    // Objects added later join the container's scene at once.
    KDuzSurfaceMaterial* later = KDuzSurfaceMaterial::Create(manager, "later");
    EXPECT_EQ(container->AddMaterial(later, 0), 2);
    EXPECT_EQ(later->GetScene(), scene);

    // A container in a scene keeps it.
    KDuzScene* other = KDuzScene::Create(manager, "other");
    container->ConnectToScene(other);
    EXPECT_EQ(container->GetScene(), scene);
}

// ---- the elements' life ---------------------------------------------------------

// An element that a read, write or conversion made (while the manager marks
// what it makes) goes once the last geometry that held it is destroyed; one
// the caller made stays with the manager until the manager goes, as the
// factories promise. Every element used to stay: reading again and again
// into one manager kept the normals and UVs of every scene read.
TEST_F(LayerTest, ElementsMadeByWorkGoWithTheLastGeometryThatHeldThem) {
    // Made outside BeginMadeObjects, so it is a caller's element and must outlive its container.
    KDuzLayerElementNormal* callers = manager->CreateLayerElementNormal("callers");
    KDuzLayerContainer* first = NewContainer("first");
    first->GetLayer(first->CreateLayer())->SetNormals(callers);

    // Until EndMadeObjects, the elements the manager creates are marked as made by work.
    manager->BeginMadeObjects();
    KDuzLayerElementNormal* shared = manager->CreateLayerElementNormal("shared");
    KDuzLayerElementUV* alone = manager->CreateLayerElementUV("alone");
    KDuzLayerContainer* a = NewContainer("a");
    KDuzLayerContainer* b = NewContainer("b");
    KDuzLayer* layerA = a->GetLayer(a->CreateLayer());
    layerA->SetNormals(shared);
    layerA->SetUVsOfType(alone, 3);
    layerA->SetUVsOfType(alone, 10);   // two slots of one layer
    b->GetLayer(b->CreateLayer())->SetNormals(shared);
    // Uses count slots: one in each of a and b for shared, and two slots of one layer for alone.
    EXPECT_EQ(shared->GetLayerUses(), 2u);
    EXPECT_EQ(alone->GetLayerUses(), 2u);
    // A geometry the work itself destroys: its element waits for the work's
    // end, whose give-back counts on the lists as they were.
    KDuzLayerContainer* scratch = NewContainer("scratch");
    scratch->GetLayer(scratch->CreateLayer())->SetUVsOfType(manager->CreateLayerElementUV("scratch"), 3);
    scratch->Destroy();
    // The scratch UV and alone are both still listed, because an element whose container was
    // destroyed during the work stays until EndMadeObjects.
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListUV), 2);
    manager->EndMadeObjects(false);

    first->Destroy();
    // first held only the caller's element, which stays; the normal list still holds callers and
    // shared.
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListNormal), 2);
    a->Destroy();
    EXPECT_EQ(shared->GetLayerUses(), 1u);
    // b still holds shared, so it stays. a was the last holder of alone, and the UV list is now
    // empty, the scratch UV included.
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListNormal), 2);
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListUV), 0);
    b->Destroy();
    // With b gone, shared is released, leaving only callers.
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListNormal), 1);
    // The caller's element outlived its geometry, whole.
    KDuzLayerContainer* again = NewContainer("again");
    EXPECT_EQ(again->GetLayer(again->CreateLayer())->SetNormals(callers), callers);
    EXPECT_STREQ(callers->GetName(), "callers");
    // The caller's element can be reattached, and it counts one use again.
    EXPECT_EQ(callers->GetLayerUses(), 1u);
}

// A slot given another element, or emptied, lets go of the one it held;
// only the geometry's end makes an element nobody's.
TEST_F(LayerTest, SlotsCountTheirElements) {
    manager->BeginMadeObjects();
    // Both are made inside the marks, so they are work-made elements, yet changing slots alone
    // must not drop them.
    KDuzLayerElementNormal* before = manager->CreateLayerElementNormal("before");
    KDuzLayerElementNormal* after = manager->CreateLayerElementNormal("after");
    manager->EndMadeObjects(false);
    KDuzLayerContainer* container = NewContainer();
    KDuzLayer* layer = container->GetLayer(container->CreateLayer());
    layer->SetNormals(before);
    // Storing the same element twice in one slot counts one use, not two.
    layer->SetNormals(before);
    EXPECT_EQ(before->GetLayerUses(), 1u);
    layer->SetNormals(after);
    EXPECT_EQ(before->GetLayerUses(), 0u);
    EXPECT_EQ(after->GetLayerUses(), 1u);
    // Falling to zero uses through replacement does not orphan the element.
    EXPECT_FALSE(before->IsOrphaned());
    layer->SetNormals(nullptr);
    EXPECT_EQ(after->GetLayerUses(), 0u);
    layer->SetNormals(after);
    container->ClearLayers();
    EXPECT_EQ(after->GetLayerUses(), 0u);
    EXPECT_FALSE(after->IsOrphaned());
    // ClearLayers released after's use without orphaning it, so both normals are still in the
    // manager's list.
    EXPECT_EQ(manager->GetLayerElementCount(eDuzLayerElementListNormal), 2);
}

}  // namespace
}  // namespace duzsdk
