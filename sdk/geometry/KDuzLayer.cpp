/*
 * Stores a layer's elements in up to kSlotCount numbered slots. A 64-bit mask, mFilled, records
 * which slots are filled, and the entries are packed in slot order. Slot indices come from fixed
 * kinds, then UV channels, then texture channels, with the two tables mapping channel numbers to
 * slots. The entries sit in the mInPlace array while at most kInPlace are filled, and in the heap
 * block mBlock once there are more. SetSlot keeps the mask and the entries in step and moves
 * entries between the two stores as the count crosses kInPlace. It also adjusts each element's
 * layer-use count as it stores or drops that element.
 */
#include "sdk/geometry/KDuzLayer.h"

#include <bit>
#include <cstring>

#include "sdk/base/KMemory.h"

namespace duzsdk {

namespace {

// Slots 0 to 7 hold one element of each fixed kind. Slot 3 doubles as the UV slot of the diffuse
// channel.
enum ESlot : int {
    eSlotNormals = 0,
    eSlotMaterials,
    eSlotPolygonGroups,
    eSlotDiffuseUVs,
    eSlotVertexColors,
    eSlotSmoothing,
    eSlotUserData,
    eSlotVisibility,
    eSlotFirstChannelUV,   // 8 .. 21
    eSlotFirstTexture = 22,   // 22 .. 36
};

// Storage order of the channel UV slots (8 ..) and texture slots (22 ..).
constexpr int kUVSlotChannels[] = {10, 11, 12, 13, 14, 15, 17, 18, 16, 19, 20, 21, 22, 23};
// Position i in each table is slot first + i. Channel 3 appears only in the texture table, at slot
// 26; for UVs it maps to slot 3.
constexpr int kTextureSlotChannels[] = {10, 11, 12, 13, 3, 14, 15, 17, 18, 16, 19, 20, 21, 22, 23};
// These checks tie the table lengths to the slot ranges: 8 + 14 = 22, and 22 + 15 = kSlotCount.
static_assert(eSlotFirstChannelUV + sizeof(kUVSlotChannels) / sizeof(int) == eSlotFirstTexture);
static_assert(eSlotFirstTexture + sizeof(kTextureSlotChannels) / sizeof(int) == KDuzLayer::kSlotCount);

// What kind of element a slot holds.
enum EKind : int { eKindNormal, eKindMaterial, eKindPolygonGroup, eKindUV, eKindVertexColor,
                   eKindSmoothing, eKindUserData, eKindVisibility, eKindTexture };

// Slots below 8 are looked up in kFixed. Slots 8 to 21 hold UVs, and every later slot holds
// textures.
EKind KindOfSlot(int slot) {
    static constexpr EKind kFixed[] = {eKindNormal,      eKindMaterial,  eKindPolygonGroup,
                                       eKindUV,          eKindVertexColor, eKindSmoothing,
                                       eKindUserData,    eKindVisibility};
    if (slot < eSlotFirstChannelUV) return kFixed[slot];
    return slot < eSlotFirstTexture ? eKindUV : eKindTexture;
}

// A new element of the slot's kind with the other's contents; null when it
// cannot be made.
template <class Element>
KDuzLayerElement* CopyOf(const KDuzLayerElement* from, Element* (*create)(KDuzSdkManager*, const char*),
                         KDuzSdkManager* manager) {
    // The new element gets an empty name and then takes the source's contents. The source is
    // assumed to be the kind its slot names.
    Element* element = create(manager, "");
    if (element == nullptr) return nullptr;
    element->CopyFrom(*static_cast<const Element*>(from));
    return element;
}

KDuzLayerElement* CopyElement(int slot, const KDuzLayerElement* from, KDuzSdkManager* manager) {
    switch (KindOfSlot(slot)) {
        case eKindNormal: return CopyOf(from, &KDuzCreateLayerElementNormal, manager);
        case eKindMaterial: return CopyOf(from, &KDuzCreateLayerElementMaterial, manager);
        case eKindPolygonGroup: return CopyOf(from, &KDuzCreateLayerElementPolygonGroup, manager);
        case eKindUV: return CopyOf(from, &KDuzCreateLayerElementUV, manager);
        case eKindVertexColor: return CopyOf(from, &KDuzCreateLayerElementVertexColor, manager);
        case eKindSmoothing: return CopyOf(from, &KDuzCreateLayerElementSmoothing, manager);
        case eKindVisibility: return CopyOf(from, &KDuzCreateLayerElementVisibility, manager);
        case eKindTexture: return CopyOf(from, &KDuzCreateLayerElementTexture, manager);
        case eKindUserData:
            // User data is copied by its own creator rather than by create-then-CopyFrom.
            return KDuzCreateLayerElementUserDataCopy(
                manager, "", static_cast<const KDuzLayerElementUserData*>(from));
    }
    return nullptr;
}

}  // namespace

// Channels 0 and 3 both map to slot 3. Any other channel is looked up in the table: channel 16
// sits at index 8, so it maps to slot 16. An unknown channel gives -1.
int KDuzLayer::UVSlotOfChannel(int channel) {
    if (channel == 0 || channel == 3) return eSlotDiffuseUVs;
    for (int i = 0; i < static_cast<int>(sizeof(kUVSlotChannels) / sizeof(int)); ++i) {
        if (kUVSlotChannels[i] == channel) return eSlotFirstChannelUV + i;
    }
    return -1;
}

int KDuzLayer::TextureSlotOfChannel(int channel) {
    for (int i = 0; i < static_cast<int>(sizeof(kTextureSlotChannels) / sizeof(int)); ++i) {
        if (kTextureSlotChannels[i] == channel) return eSlotFirstTexture + i;
    }
    return -1;
}

// Each filled slot owns one packed entry, so the count of set bits equals the number of entries.
int KDuzLayer::FilledCount() const { return std::popcount(mFilled); }

// True when any bit from slot 22 upward is set.
bool KDuzLayer::HasTextures() const { return (mFilled >> eSlotFirstTexture) != 0; }

KDuzLayerElement* KDuzLayer::GetSlot(int slot) const {
    if (slot < 0 || slot >= kSlotCount || (mFilled >> slot & 1) == 0) return nullptr;
    // An entry's index is the count of filled slots below it. For example, with slots 0, 3 and 22
    // filled, slot 22 is at index 2. A slot that is negative, out of range or empty gives null.
    return Elements()[std::popcount(mFilled & ((uint64_t{1} << slot) - 1))];
}

// The mask and the packed order are only changed in step with each other. `at` is the entry's
// index both before and after the change, and `count` is the number of entries before it.
bool KDuzLayer::SetSlot(int slot, KDuzLayerElement* element) {
    const uint64_t bit = uint64_t{1} << slot;
    const int at = std::popcount(mFilled & (bit - 1));
    const int count = FilledCount();
    // Replacing an element keeps the mask and the entry order as they are. Passing the element
    // already stored changes no use counts.
    if ((mFilled & bit) != 0) {
        KDuzLayerElement* old = Elements()[at];
        if (element != nullptr) {
            Elements()[at] = element;
            if (old != element) {
                // The new element gains its use before the old one loses its own.
                element->AddLayerUse();
                old->DropLayerUse();
            }
            return true;
        }
        old->DropLayerUse();
        // Removed: the block shrinks, or its entries move back in place.
        KDuzLayerElement** from = Elements();
        // Going from kInPlace + 1 entries down to kInPlace moves the survivors back into mInPlace
        // and frees the block.
        if (count - 1 <= kInPlace && count > kInPlace) {
            KDuzLayerElement** block = mBlock;
            KDuzLayerElement* kept[kInPlace];
            for (int i = 0, j = 0; i < count; ++i) {
                if (i != at) kept[j++] = block[i];
            }
            std::memcpy(mInPlace, kept, sizeof(kept));
            KMemFree(block);
        } else {
            // Otherwise the later entries shift down one place. When the layer was already in
            // place, the freed last cell is set to null.
            std::memmove(from + at, from + at + 1, static_cast<size_t>(count - at - 1) * sizeof(*from));
            if (count - 1 < kInPlace) mInPlace[count - 1] = nullptr;
        }
        mFilled &= ~bit;
        return true;
    }
    // Clearing a slot that is already empty is a successful no-op.
    if (element == nullptr) return true;
    if (count < kInPlace) {
        std::memmove(mInPlace + at + 1, mInPlace + at, static_cast<size_t>(count - at) * sizeof(*mInPlace));
        mInPlace[at] = element;
    } else {
        // The block takes every entry once the layer holds more than fit in place.
        KDuzLayerElement** block = static_cast<KDuzLayerElement**>(
            KMemReallocArray(count == kInPlace ? nullptr : mBlock, static_cast<size_t>(count + 1), sizeof(*mBlock)));
        if (block == nullptr) return false;
        if (count == kInPlace) std::memcpy(block, mInPlace, sizeof(mInPlace));
        std::memmove(block + at + 1, block + at, static_cast<size_t>(count - at) * sizeof(*block));
        block[at] = element;
        mBlock = block;
    }
    mFilled |= bit;
    element->AddLayerUse();
    return true;
}

// ---- getters ----------------------------------------------------------------------

KDuzLayerElementNormal* KDuzLayer::GetNormals() const {
    return static_cast<KDuzLayerElementNormal*>(GetSlot(eSlotNormals));
}
KDuzLayerElementMaterial* KDuzLayer::GetMaterials() const {
    return static_cast<KDuzLayerElementMaterial*>(GetSlot(eSlotMaterials));
}
KDuzLayerElementPolygonGroup* KDuzLayer::GetPolygonGroups() const {
    return static_cast<KDuzLayerElementPolygonGroup*>(GetSlot(eSlotPolygonGroups));
}
KDuzLayerElementUV* KDuzLayer::GetUVs() const {
    return static_cast<KDuzLayerElementUV*>(GetSlot(eSlotDiffuseUVs));
}
KDuzLayerElementVertexColor* KDuzLayer::GetVertexColors() const {
    return static_cast<KDuzLayerElementVertexColor*>(GetSlot(eSlotVertexColors));
}
KDuzLayerElementSmoothing* KDuzLayer::GetSmoothing() const {
    return static_cast<KDuzLayerElementSmoothing*>(GetSlot(eSlotSmoothing));
}
KDuzLayerElementUserData* KDuzLayer::GetUserData() const {
    return static_cast<KDuzLayerElementUserData*>(GetSlot(eSlotUserData));
}
KDuzLayerElementVisibility* KDuzLayer::GetVisibility() const {
    return static_cast<KDuzLayerElementVisibility*>(GetSlot(eSlotVisibility));
}
// Channel 3 is the texture slot that GetTextures and SetTextures use.
KDuzLayerElementTexture* KDuzLayer::GetTextures() const { return GetTexturesOfType(3); }

KDuzLayerElementUV* KDuzLayer::GetUVsOfType(int channel) const {
    return static_cast<KDuzLayerElementUV*>(GetSlot(UVSlotOfChannel(channel)));
}

KDuzLayerElementTexture* KDuzLayer::GetTexturesOfType(int channel) const {
    return static_cast<KDuzLayerElementTexture*>(GetSlot(TextureSlotOfChannel(channel)));
}

KDuzLayerElement* KDuzLayer::GetLayerElementOfType(int type, bool uv) const {
    switch (type) {
        case eLayerElementNormal: return GetSlot(eSlotNormals);
        case eLayerElementMaterial: return GetSlot(eSlotMaterials);
        case eLayerElementPolygonGroup: return GetSlot(eSlotPolygonGroups);
        case eLayerElementUV: return GetSlot(eSlotDiffuseUVs);
        case eLayerElementVertexColor: return GetSlot(eSlotVertexColors);
        case eLayerElementSmoothing: return GetSlot(eSlotSmoothing);
        case eLayerElementUserData: return GetSlot(eSlotUserData);
        case eLayerElementVisibility: return GetSlot(eSlotVisibility);
        default: break;
    }
    // Fixed types map to their own slots. Any other texture channel picks either its UV slot or
    // its texture slot, according to uv, and anything else gives null.
    if (!KDuzIsTextureChannel(type)) return nullptr;
    if (uv) return GetUVsOfType(type);
    return GetTexturesOfType(type);
}

// ---- setters ----------------------------------------------------------------------

KDuzLayerElementNormal* KDuzLayer::SetNormals(KDuzLayerElementNormal* element) {
    return Stored(eSlotNormals, element);
}
KDuzLayerElementMaterial* KDuzLayer::SetMaterials(KDuzLayerElementMaterial* element) {
    return Stored(eSlotMaterials, element);
}
KDuzLayerElementPolygonGroup* KDuzLayer::SetPolygonGroups(KDuzLayerElementPolygonGroup* element) {
    return Stored(eSlotPolygonGroups, element);
}
KDuzLayerElementVertexColor* KDuzLayer::SetVertexColors(KDuzLayerElementVertexColor* element) {
    return Stored(eSlotVertexColors, element);
}
KDuzLayerElementSmoothing* KDuzLayer::SetSmoothing(KDuzLayerElementSmoothing* element) {
    return Stored(eSlotSmoothing, element);
}
KDuzLayerElementUserData* KDuzLayer::SetUserData(KDuzLayerElementUserData* element) {
    return Stored(eSlotUserData, element);
}
KDuzLayerElementVisibility* KDuzLayer::SetVisibility(KDuzLayerElementVisibility* element) {
    return Stored(eSlotVisibility, element);
}

KDuzLayerElementUV* KDuzLayer::SetUVsOfType(KDuzLayerElementUV* element, int channel) {
    // Channel 0 is a name of the diffuse channel only when reading.
    if (!KDuzIsTextureChannel(channel)) return nullptr;
    return Stored(UVSlotOfChannel(channel), element);
}

KDuzLayerElementTexture* KDuzLayer::SetTextures(KDuzLayerElementTexture* element) {
    return SetTexturesOfType(3, element);
}

KDuzLayerElementTexture* KDuzLayer::SetTexturesOfType(int channel, KDuzLayerElementTexture* element) {
    const int slot = TextureSlotOfChannel(channel);
    // An unknown channel, or a failed store, gives null. Clearing a slot with a null element also
    // returns null.
    if (slot < 0 || !SetSlot(slot, element)) return nullptr;
    if (element != nullptr) {
        // The stored texture is tagged with the data type that is registered for its channel's
        // row.
        element->SetChannelTag(
            PropertyDataTypeGetRegistered(KDuzLayerElementTypeRowOf(channel)->channelDataType));
    }
    return element;
}

void KDuzLayer::Clear() {
    KDuzLayerElement* const* elements = Elements();
    // Each stored element loses one layer use before the storage is emptied.
    for (int i = 0, count = FilledCount(); i < count; ++i) elements[i]->DropLayerUse();
    Empty();
}

int KDuzLayer::LetGoForGeometryEnd() {
    int orphaned = 0;
    KDuzLayerElement* const* elements = Elements();
    for (int i = 0, count = FilledCount(); i < count; ++i) {
        KDuzLayerElement* element = elements[i];
        // Only elements for which DropLayerUse returns true and that IsMadeByWork are marked
        // orphaned and counted. Every element still loses its use.
        if (element->DropLayerUse() && element->IsMadeByWork()) {
            element->SetOrphaned();
            ++orphaned;
        }
    }
    Empty();
    return orphaned;
}

void KDuzLayer::Empty() {
    // Empty drops no uses. It frees the block only when the entries live there, then resets the
    // mask and the in-place cells.
    if (FilledCount() > kInPlace) KMemFree(mBlock);
    mFilled = 0;
    for (KDuzLayerElement*& element : mInPlace) element = nullptr;
}

bool KDuzLayer::CopyFrom(const KDuzLayer& other, KDuzSdkManager* manager) {
    if (&other == this) return true;
    // Clear runs first, so this layer's current elements lose their uses before any copy is made.
    Clear();
    // Each pass removes the lowest set bit, so slots are copied in ascending order. For example, a
    // mask with slots 3 and 22 set copies slot 3 first, then slot 22.
    for (uint64_t left = other.mFilled; left != 0; left &= left - 1) {
        const int slot = std::countr_zero(left);
        KDuzLayerElement* element = CopyElement(slot, other.GetSlot(slot), manager);
        // The first copy that cannot be made or stored stops the loop. Slots copied before it stay
        // in this layer.
        if (element == nullptr || !SetSlot(slot, element)) return false;
    }
    return true;
}

}  // namespace duzsdk
