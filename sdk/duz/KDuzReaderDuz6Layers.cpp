// Layer element records of version 6 geometry records and the "Layer"
// records that place them into the geometry's layers.
#include "platform/ThreadObject.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"

#include <array>
#include <bitset>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/geometry/KDuzLayerContainer.h"

namespace duzsdk {

namespace {

// Reads every value of the field the caller has begun; the caller also ends it. A count of zero or
// below gives an empty vector and reads nothing.
std::vector<int> ReadInts(KDuz& file)
{
    const int count = file.FieldReadGetValueCount();
    std::vector<int> values(static_cast<size_t>(count > 0 ? count : 0));
    if (!values.empty())
        file.FieldReadInts(values.data(), count);
    return values;
}

// Does the same as ReadInts, for doubles.
std::vector<double> ReadDoubles(KDuz& file)
{
    const int count = file.FieldReadGetValueCount();
    std::vector<double> values(static_cast<size_t>(count > 0 ? count : 0));
    if (!values.empty())
        file.FieldReadDoubles(values.data(), count);
    return values;
}

// use (text) for the named field's text as the file holds it (empty when
// the field is missing), looked at before the field file reads on: no copy
// of a text read only to be compared.
template <class Use>
auto WithFieldText(KDuz& file, const char* name, Use use)
{
    // When the field is missing, use sees an empty view. Both calls of use must return the same
    // type, since either result is returned.
    if (!file.FieldReadBegin(name))
        return use(std::string_view());
    const auto result = use(file.FieldReadStringView());
    file.FieldReadEnd();
    return result;
}

// "Version", "Name" (versions above 100) and the two modes. The smoothing
// record keeps the element's own reference mode.
void ReadCommonFields(KDuz& file, KDuzLayerElement* element, bool setReference = true)
{
    if (file.FieldReadIntOrDefault("Version", 0) > 100) {
        // The name is read only when the version is above 100, and a missing Version reads as 0.
        // The view is copied into a std::string so that SetName gets a terminated text after
        // KDuz6WithoutPrefix.
        WithFieldText(file, "Name", [element](std::string_view name) {
            element->SetName(std::string(KDuz6WithoutPrefix(name)).c_str());
            return true;
        });
    }
    // The parsed number is cast straight to the enum, so 0 stands for an unknown or missing
    // mapping and 1 to 5 for the names KDuz6ParseMappingMode knows.
    element->SetMappingMode(static_cast<KDuzLayerElement::EMappingMode>(
        WithFieldText(file, "MappingInformationType", [](std::string_view text) { return KDuz6ParseMappingMode(text); })));
    // The reference mode is always parsed, which moves past the field. It is applied only when
    // setReference is true.
    const int reference = WithFieldText(file, "ReferenceInformationType",
                                        [](std::string_view text) { return KDuz6ParseReferenceMode(text); });
    if (setReference)
        element->SetReferenceMode(static_cast<KDuzLayerElement::EReferenceMode>(reference));
}

// Fills the index array from the named field; indices that reach past
// `directCount` (when not negative) become -1, so that nobody who follows
// an index into the direct array lands outside it.
void ReadIndexField(KDuz& file, const char* name, KDuzLayerElement* element, int directCount, bool append)
{
    // When the field is missing, the index array is left exactly as it was, even when not
    // appending.
    if (!file.FieldReadBegin(name))
        return;
    // Straight from the file into the array, sized once to the file's count
    // and no larger: most elements hold one index or a few, and a block of
    // slack each is memory a large read touches for nothing.
    KTypedArray<int>& indices = element->GetIndexArray();
    // When appending, the new indices follow the ones already held. Otherwise they overwrite from
    // the start.
    const int base = append ? indices.Count() : 0;
    const int count = file.FieldReadGetValueCount() > 0 ? file.FieldReadGetValueCount() : 0;
    // The overflow check comes before base + count is formed. If reserving or resizing fails, the
    // array is cut back to base, so a failed non-appending read leaves it empty, and the field is
    // skipped.
    if (count > INT_MAX - base || (count > 0 && !indices.ReserveExactly(base + count)) ||
        !indices.ResizeForOverwrite(base + count)) {
        indices.SetCount(base);
        file.FieldReadEnd();
        return;
    }
    // Only the newly read entries are checked. Indices appended earlier are not looked at again.
    int* values = indices.Data() + base;
    if (count > 0)
        file.FieldReadInts(values, count);
    file.FieldReadEnd();
    // With directCount 4, read values 0, 3, 4 and -2 become 0, 3, -1 and -1. A negative
    // directCount keeps every value as read.
    if (directCount >= 0)
        for (int i = 0; i < count; ++i)
            if (values[i] < 0 || values[i] >= directCount)
                values[i] = -1;
}

// Calls read (element) for every instance of the record, in file order,
// with the record's block entered when it has one; the created element is
// appended unless read refuses it.
template <class Create, class Read>
void ForEachRecord(KDuz& file, const char* recordName, KDuz6ElementList& list, Create create, Read read)
{
    const int count = file.FieldGetInstanceCount(recordName);
    for (int i = 0; i < count; ++i) {
        // Reading stops at the first instance that cannot be begun, so later instances are skipped
        // too.
        if (!file.FieldReadBeginInstance(recordName, i))
            break;
        // The element is created before the record's number is read, whether or not the record has
        // a block.
        auto* element = create();
        file.FieldReadInt();  // the element's number; file order decides
        bool keep = element != nullptr;
        // A record without a block calls read with null, and read's answer decides whether the
        // created, unfilled element is still appended. Most readers keep it, while the texture
        // reader drops it.
        if (element != nullptr && file.FieldReadBlockBegin()) {
            keep = read(element);
            file.FieldReadBlockEnd();
        } else if (element != nullptr) {
            keep = read(nullptr);
        }
        file.FieldReadEnd();
        // An element's position in the list is its index among the kept elements. That position is
        // what a layer's TypedIndex refers to.
        if (keep)
            list.push_back(element);
    }
}

}  // namespace

// The match is exact and case-sensitive. "ByPolygon" gives 3, and any other text, including an
// empty one, gives 0.
int KDuz6ParseMappingMode(std::string_view text)
{
    static constexpr std::string_view kNames[] = {"ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame"};
    for (int i = 0; i < 5; ++i)
        if (text == kNames[i])
            return i + 1;
    return 0;
}

// "Index" gives 1 and "IndexToDirect" gives 2. Anything else, including an empty text, gives 0.
int KDuz6ParseReferenceMode(std::string_view text)
{
    if (text == "Index")
        return 1;
    if (text == "IndexToDirect")
        return 2;
    return 0;
}

// The compare goes through KDuz6TextEquals. "Modulate2" gives 3, and an unknown or empty text
// gives 0.
int KDuz6ParseBlendMode(const char* text)
{
    static const char* const kNames[] = {"Add", "Modulate", "Modulate2", "MaxBlend"};
    for (int i = 0; i < 4; ++i)
        if (KDuz6TextEquals(text, kNames[i]))
            return i + 1;
    return 0;
}

// ---------------------------------------------------------------- element records

bool KDuz6ReadLayerElementsNormal(const KDuz6RecordContext& context, KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, duz6::kNormalRow.record, list, [&] { return KDuzCreateLayerElementNormal(context.manager, ""); },
        [&](KDuzLayerElementNormal* element) {
            // A record without a block keeps its element with the element's defaults.
            if (element == nullptr)
                return true;
            ReadCommonFields(file, element);
            if (file.FieldReadBegin("Normals")) {
                const int values = file.FieldReadGetValueCount();
                // Values beyond a multiple of three are dropped, so 10 values give 3 normals. Each
                // normal gets a w of 0.
                const int n = values > 0 ? values / 3 : 0;
                KgeTVectorArray& direct = element->GetDirectArray();
                // If the resize fails, no normals are read, but the field is still ended.
                if (direct.ResizeForOverwrite(n))
                    KDuz6ReadDoubleTuples<3>(file, n, [&direct](int i, const double* xyz) {
                        direct[i] = KgeTVector(xyz[0], xyz[1], xyz[2], 0.0);
                    });
                file.FieldReadEnd();
            }
            // Indices are read for any mode other than direct, and they replace earlier ones. Each
            // is checked against the number of normals just read.
            if (element->GetReferenceMode() != KDuzLayerElement::eDirect)
                ReadIndexField(file, "NormalsIndex", element, element->GetDirectArray().Count(), false);
            return true;
        });
    return true;
}

bool KDuz6ReadLayerElementsMaterial(const KDuz6RecordContext& context, KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, duz6::kMaterialRow.record, list, [&] { return KDuzCreateLayerElementMaterial(context.manager, ""); },
        [&](KDuzLayerElementMaterial* element) {
            if (element != nullptr) {
                // The element is kept even without a block. Its indices are neither bounded nor
                // appended.
                ReadCommonFields(file, element);
                // Material indices point at the node's materials, which are
                // not known yet; they are kept as read.
                ReadIndexField(file, "Materials", element, -1, false);
            }
            return true;
        });
    return true;
}

bool KDuz6ReadLayerElementsColor(const KDuz6RecordContext& context, KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, duz6::kColorRow.record, list, [&] { return KDuzCreateLayerElementVertexColor(context.manager, ""); },
        [&](KDuzLayerElementVertexColor* element) {
            if (element == nullptr)
                return true;
            ReadCommonFields(file, element);
            // Colours are added to whatever the direct array already holds.
            KDuzRGBAColorArray& direct = element->GetDirectArray();
            if (file.FieldReadBegin("Colors")) {
                const std::vector<double> values = ReadDoubles(file);
                file.FieldReadEnd();
                // Values come in groups of four, and a shorter remainder is dropped: 10 values
                // give 2 colours.
                for (size_t i = 0; i + 4 <= values.size(); i += 4)
                    direct.Add(KDuzRGBAColor(values[i], values[i + 1], values[i + 2], values[i + 3]));
            }
            // Only the index-to-direct mode reads indices. They are appended and checked against
            // the full colour count.
            if (element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
                ReadIndexField(file, "ColorIndex", element, direct.Count(), true);
            return true;
        });
    return true;
}

bool KDuz6ReadLayerElementsUV(const KDuz6RecordContext& context, KDuz6ElementList& list, const char* recordName)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, recordName, list, [&] { return KDuzCreateLayerElementUV(context.manager, ""); },
        [&](KDuzLayerElementUV* element) {
            if (element == nullptr)
                return true;
            ReadCommonFields(file, element);
            KgeUVVectorArray& direct = element->GetDirectArray();
            if (file.FieldReadBegin("UV")) {
                const int values = file.FieldReadGetValueCount();
                // Values come in pairs, so 9 values give 4 UVs.
                const int n = values > 0 ? values / 2 : 0;
                if (direct.ResizeForOverwrite(n))
                    KDuz6ReadDoubleTuples<2>(file, n, [&direct](int i, const double* uv) { direct[i].Set(uv[0], uv[1]); });
                file.FieldReadEnd();
            }
            // Indices are read only for the index-to-direct mode. They replace earlier ones and
            // are checked against the UV count.
            if (element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
                ReadIndexField(file, "UVIndex", element, direct.Count(), false);
            return true;
        });
    return true;
}

bool KDuz6ReadLayerElementsTexture(const KDuz6RecordContext& context, const char* recordName,
                                   KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, recordName, list, [&] { return KDuzCreateLayerElementTexture(context.manager, ""); },
        [&](KDuzLayerElementTexture* element) {
            // A texture record without a block is not appended, so it takes no position in the
            // list.
            if (element == nullptr)
                return false;
            ReadCommonFields(file, element);
            element->SetBlendMode(KDuz6ParseBlendMode(file.FieldReadStringOrDefault("BlendMode", "")));
            double alpha = file.FieldReadDoubleOrDefault("TextureAlpha", 0.0);
            // The alpha defaults to 0 and is clamped to the range 0 to 1: 1.5 becomes 1 and -0.2
            // becomes 0.
            alpha = alpha < 0.0 ? 0.0 : (alpha > 1.0 ? 1.0 : alpha);
            element->SetAlpha(alpha);
            // A direct texture record is dropped after its fields are read and takes no position.
            if (element->GetReferenceMode() == KDuzLayerElement::eDirect)
                return false;
            // Texture indices are appended and not bounded, since no direct array is sized here.
            ReadIndexField(file, "TextureId", element, -1, true);
            // A record without texture indices is a channel whose textures
            // were all destroyed: it keeps its place among the records, which
            // the writer numbered it by, and its layer keeps the channel
            // empty. Left out, the next layer's record took its number, and
            // a channel without a record is filled from the node's textures.
            return true;
        });
    return true;
}

bool KDuz6ReadLayerElementsPolygonGroup(const KDuz6RecordContext& context, KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, duz6::kPolygonGroupRow.record, list,
        [&] { return KDuzCreateLayerElementPolygonGroup(context.manager, ""); },
        [&](KDuzLayerElementPolygonGroup* element) {
            if (element != nullptr) {
                ReadCommonFields(file, element);
                // Polygon group indices are kept as read and replace earlier ones; the element is
                // kept even without a block.
                ReadIndexField(file, "PolygonGroup", element, -1, false);
            }
            return true;
        });
    return true;
}

bool KDuz6ReadLayerElementsSmoothing(const KDuz6RecordContext& context, KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, duz6::kSmoothingRow.record, list, [&] { return KDuzCreateLayerElementSmoothing(context.manager, ""); },
        [&](KDuzLayerElementSmoothing* element) {
            if (element == nullptr)
                return true;
            // Passing false keeps the element's own reference mode, while the mapping mode and
            // name are still read.
            ReadCommonFields(file, element, false);
            if (file.FieldReadBegin("Smoothing")) {
                const std::vector<int> values = ReadInts(file);
                file.FieldReadEnd();
                KTypedArray<bool>& direct = element->GetDirectArray();
                // The direct array is emptied first, so the field replaces any flags held. Each
                // nonzero value becomes true.
                direct.Empty();
                for (int value : values)
                    direct.Add(value != 0);
            }
            return true;
        });
    return true;
}

bool KDuz6ReadLayerElementVisibility(const KDuz6RecordContext& context, KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    ForEachRecord(
        file, duz6::kVisibilityRow.record, list, [&] { return KDuzCreateLayerElementVisibility(context.manager, ""); },
        [&](KDuzLayerElementVisibility* element) {
            if (element == nullptr)
                return true;
            ReadCommonFields(file, element);
            if (file.FieldReadBegin("Visibility")) {
                const std::vector<int> values = ReadInts(file);
                file.FieldReadEnd();
                KTypedArray<bool>& direct = element->GetDirectArray();
                // As for smoothing, the field replaces the flags and any nonzero value becomes
                // true. Here the reference mode is read from the record.
                direct.Empty();
                for (int value : values)
                    direct.Add(value != 0);
            }
            return true;
        });
    return true;
}

namespace {

PropertyDataType DataTypeFromText(const char* text)
{
    // The text is first tried as a file type name, then as a registered type name. The result may
    // still be invalid.
    PropertyDataType type = PropertyDataTypeFromFileName(text);
    return type.IsValid() ? type : PropertyDataTypeGetRegistered(text);
}

// One user-data record; null when an array has a type without numbers.
KDuzLayerElementUserData* ReadUserDataRecord(const KDuz6RecordContext& context)
{
    KDuz& file = *context.file;
    // The UserDataArray instances are walked twice. The first walk gathers names and types so the
    // element can be created, and the second fills its columns.
    const int id = file.FieldReadIntOrDefault("UserDataId", 0);
    std::vector<KString> names;
    std::vector<PropertyDataType> types;
    const int arrays = file.FieldGetInstanceCount("UserDataArray");
    for (int i = 0; i < arrays; ++i) {
        if (!file.FieldReadBeginInstance("UserDataArray", i))
            break;
        KString name;
        PropertyDataType type;
        if (file.FieldReadBlockBegin()) {
            name = file.FieldReadStringOrDefault("UserDataName", "");
            type = DataTypeFromText(file.FieldReadStringOrDefault("UserDataType", ""));
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
        // An instance without a block still adds an empty name and a default type, so column i
        // stays matched to instance i.
        names.push_back(name);
        types.push_back(type);
    }
    // The kind range runs from eValueKindBool to eValueKindDouble. Any column whose kind falls
    // outside it rejects the whole record, and no element is created.
    for (const PropertyDataType& type : types)
        if (type.GetValueKind() < eValueKindBool || type.GetValueKind() > eValueKindDouble)
            return nullptr;
    KDuzLayerElementUserData* element = KDuzCreateLayerElementUserData(context.manager, "", id, types, names);
    if (element == nullptr)
        return nullptr;
    // The shared fields are read only after creation, because they are set on the element.
    ReadCommonFields(file, element);
    // The walk stops at the smaller of the instance count and the element's attribute count.
    for (int i = 0; i < arrays && i < element->GetAttributeCount(); ++i) {
        if (!file.FieldReadBeginInstance("UserDataArray", i))
            break;
        if (file.FieldReadBlockBegin()) {
            KDynamicArray* values = element->GetDirectArrayOf(i);
            if (values != nullptr && file.FieldReadBegin("UserData")) {
                // Each array takes its own length: columns may differ.
                const int count = file.FieldReadGetValueCount();
                values->Empty();
                // When SetCount fails, the column stays empty and its values are not read.
                if (values->SetCount(count)) {
                    const int kind = element->GetDataType(i).GetValueKind();
                    for (int j = 0; j < count; ++j) {
                        void* slot = values->ElementAt(j);
                        // Each value is read as its column's kind and copied into the slot byte
                        // for byte. Booleans take any nonzero value as true.
                        if (kind == eValueKindBool) {
                            const bool v = file.FieldReadInt() != 0;
                            std::memcpy(slot, &v, sizeof v);
                        } else if (kind == eValueKindInt) {
                            const int v = file.FieldReadInt();
                            std::memcpy(slot, &v, sizeof v);
                        } else if (kind == eValueKindFloat) {
                            const float v = file.FieldReadFloat();
                            std::memcpy(slot, &v, sizeof v);
                        } else {
                            const double v = file.FieldReadDouble();
                            std::memcpy(slot, &v, sizeof v);
                        }
                    }
                }
                file.FieldReadEnd();
            }
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
    }
    // User data indices are read only for the index-to-direct mode and are not bounded.
    if (element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
        ReadIndexField(file, "UserDataIndex", element, -1, false);
    return element;
}

}  // namespace

bool KDuz6ReadLayerElementUserData(const KDuz6RecordContext& context, KDuz6ElementList& list)
{
    KDuz& file = *context.file;
    const int count = file.FieldGetInstanceCount(duz6::kUserDataRow.record);
    for (int i = 0; i < count; ++i) {
        if (!file.FieldReadBeginInstance(duz6::kUserDataRow.record, i))
            break;
        // The record's number is read and dropped; only file order counts.
        file.FieldReadInt();
        KDuzLayerElementUserData* element = nullptr;
        // A record without a block gives no element and so is not appended.
        if (file.FieldReadBlockBegin()) {
            element = ReadUserDataRecord(context);
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
        // A skipped record takes no position: later typed indices count
        // only the elements kept.
        if (element != nullptr)
            list.push_back(element);
    }
    return true;
}

// ---------------------------------------------------------------- layers

namespace {

enum class SlotKind { Material, Normal, Color, Texture, PolygonGroup, Smoothing, UserData, Visibility, UV };

// The name is the record's field name. The channel is used only by texture and UV rows.
struct LayerRow {
    const char* name;
    SlotKind kind;
    int channel;
};

// In reading order: materials, normals, colours, polygon groups, the
// fifteen texture channels, the fifteen UV channels, smoothing, user data,
// visibility. The names are the ones the writer uses (one table of kinds).
constexpr LayerRow Row(const duz6::LayerElementRow& row, SlotKind kind) {
    // The channel comes from the row's type only for textures and UVs; every other kind gets 0.
    return {row.record, kind, kind == SlotKind::Texture || kind == SlotKind::UV ? row.type : 0};
}
constexpr int kUVReferenceStart = 18;   // the UVs in channel order in the writer's "Layer" table
// A row's index r is shared by this table, the element lists and the bitset of present rows, so
// the three must stay in the same order.
const LayerRow kLayerRows[] = {
    Row(duz6::kMaterialRow, SlotKind::Material),
    Row(duz6::kNormalRow, SlotKind::Normal),
    Row(duz6::kColorRow, SlotKind::Color),
    Row(duz6::kPolygonGroupRow, SlotKind::PolygonGroup),
    Row(duz6::kTextureRows[0], SlotKind::Texture),  Row(duz6::kTextureRows[1], SlotKind::Texture),
    Row(duz6::kTextureRows[2], SlotKind::Texture),  Row(duz6::kTextureRows[3], SlotKind::Texture),
    Row(duz6::kTextureRows[4], SlotKind::Texture),  Row(duz6::kTextureRows[5], SlotKind::Texture),
    Row(duz6::kTextureRows[6], SlotKind::Texture),  Row(duz6::kTextureRows[7], SlotKind::Texture),
    Row(duz6::kTextureRows[8], SlotKind::Texture),  Row(duz6::kTextureRows[9], SlotKind::Texture),
    Row(duz6::kTextureRows[10], SlotKind::Texture), Row(duz6::kTextureRows[11], SlotKind::Texture),
    Row(duz6::kTextureRows[12], SlotKind::Texture), Row(duz6::kTextureRows[13], SlotKind::Texture),
    Row(duz6::kTextureRows[14], SlotKind::Texture),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 0], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 1], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 2], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 3], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 4], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 5], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 6], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 7], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 8], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 9], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 10], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 11], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 12], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 13], SlotKind::UV),
    Row(duz6::kLayerReferenceRows[kUVReferenceStart + 14], SlotKind::UV),
    Row(duz6::kSmoothingRow, SlotKind::Smoothing),
    Row(duz6::kUserDataRow, SlotKind::UserData),
    Row(duz6::kVisibilityRow, SlotKind::Visibility),
};
// The count is 37 rows: four single kinds, fifteen texture channels, fifteen UV channels and three
// more single kinds.
constexpr int kLayerRowCount = static_cast<int>(sizeof(kLayerRows) / sizeof(kLayerRows[0]));

// The texture reader takes the name before the list, while the UV reader takes the list before the
// name.
void ReadList(const KDuz6RecordContext& context, const LayerRow& row, KDuz6ElementList& list)
{
    switch (row.kind) {
    case SlotKind::Material: KDuz6ReadLayerElementsMaterial(context, list); break;
    case SlotKind::Normal: KDuz6ReadLayerElementsNormal(context, list); break;
    case SlotKind::Color: KDuz6ReadLayerElementsColor(context, list); break;
    case SlotKind::PolygonGroup: KDuz6ReadLayerElementsPolygonGroup(context, list); break;
    case SlotKind::Texture: KDuz6ReadLayerElementsTexture(context, row.name, list); break;
    case SlotKind::UV: KDuz6ReadLayerElementsUV(context, list, row.name); break;
    case SlotKind::Smoothing: KDuz6ReadLayerElementsSmoothing(context, list); break;
    case SlotKind::UserData: KDuz6ReadLayerElementUserData(context, list); break;
    case SlotKind::Visibility: KDuz6ReadLayerElementVisibility(context, list); break;
    }
}

// The static casts rely on each list holding only elements made by the reader of the same row.
void PutIntoLayer(KDuzLayer* layer, const LayerRow& row, KDuzLayerElement* element)
{
    switch (row.kind) {
    case SlotKind::Material: layer->SetMaterials(static_cast<KDuzLayerElementMaterial*>(element)); break;
    case SlotKind::Normal: layer->SetNormals(static_cast<KDuzLayerElementNormal*>(element)); break;
    case SlotKind::Color: layer->SetVertexColors(static_cast<KDuzLayerElementVertexColor*>(element)); break;
    case SlotKind::PolygonGroup:
        layer->SetPolygonGroups(static_cast<KDuzLayerElementPolygonGroup*>(element));
        break;
    case SlotKind::Texture:
        layer->SetTexturesOfType(row.channel, static_cast<KDuzLayerElementTexture*>(element));
        break;
    case SlotKind::UV: layer->SetUVsOfType(static_cast<KDuzLayerElementUV*>(element), row.channel); break;
    case SlotKind::Smoothing: layer->SetSmoothing(static_cast<KDuzLayerElementSmoothing*>(element)); break;
    case SlotKind::UserData: layer->SetUserData(static_cast<KDuzLayerElementUserData*>(element)); break;
    case SlotKind::Visibility: layer->SetVisibility(static_cast<KDuzLayerElementVisibility*>(element)); break;
    }
}

// The element a layer of a file without that record still refers to:
// materials and textures, all the same, direct.
KDuzLayerElement* MakeDefaultElement(KDuzSdkManager* manager, const LayerRow& row)
{
    // Only material and texture rows get a default element. For any other row this returns null
    // and nothing is placed.
    KDuzLayerElement* element = nullptr;
    if (row.kind == SlotKind::Material)
        element = KDuzCreateLayerElementMaterial(manager, "");
    else if (row.kind == SlotKind::Texture)
        element = KDuzCreateLayerElementTexture(manager, "");
    if (element != nullptr) {
        element->SetMappingMode(KDuzLayerElement::eAllSame);
        element->SetReferenceMode(KDuzLayerElement::eDirect);
    }
    return element;
}

// Whether text equals name, letters compared without regard to case (as
// the field file finds names); with prefix, whether text begins with name.
bool FoldedEquals(const char* text, const char* name, bool prefix = false)
{
    // Only the ASCII capitals are folded. FoldedEquals("LayerElementNormal", "layerelement", true)
    // is true, and without prefix it is false.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *name != '\0'; ++text, ++name)
        if (*text == '\0' || fold(*text) != fold(*name))
            return false;
    return prefix || *text == '\0';
}

// The rows whose records the block holds, from one walk over its few field
// names instead of a look-up for each of the rows (in file order: a set
// needs no sorted order of the block).
std::bitset<kLayerRowCount> PresentRows(KDuz& file)
{
    std::bitset<kLayerRowCount> present;
    const int fields = file.FieldGetCount();
    for (int f = 0; f < fields; ++f) {
        // Only names that begin with "LayerElement" are compared with the table. The first row
        // that matches is marked, and a name matching no row is ignored.
        const char* name = file.FieldGetNameInFileOrder(f);
        if (!FoldedEquals(name, "LayerElement", true))
            continue;
        for (int r = 0; r < kLayerRowCount; ++r) {
            if (FoldedEquals(name, kLayerRows[r].name)) {
                present.set(static_cast<size_t>(r));
                break;
            }
        }
    }
    return present;
}

// The layer of that index, creating the missing ones up to it; null for a
// negative index or one too far past the last layer.
KDuzLayer* LayerAt(KDuzLayerContainer* geometry, int index)
{
    // The number of layers added in one call is bounded: with 2 layers, index 5 needs 4 more,
    // which must stay below kMaxLayersAddedAtOnce. If CreateLayer fails, the layers already made
    // stay and null is returned.
    if (index < 0 || index - geometry->GetLayerCount() >= KDuzLayerContainer::kMaxLayersAddedAtOnce)
        return nullptr;
    while (geometry->GetLayerCount() <= index)
        if (geometry->CreateLayer() < 0)
            return nullptr;
    return geometry->GetLayer(index);
}

}  // namespace

bool KDuz6ReadLayers(const KDuz6RecordContext& context, KDuzLayerContainer* geometry)
{
    if (geometry == nullptr || context.file == nullptr)
        return true;
    KDuz& file = *context.file;
    // The lists of the thread's last geometry, emptied: their storage is
    // kept from one geometry to the next (nothing here reads another
    // geometry while one is read).
    static duzplatform::ThreadObject<std::array<KDuz6ElementList, kLayerRowCount>> threadLists;
    std::array<KDuz6ElementList, kLayerRowCount>* held = threadLists.Get();
    // A thread that cannot get its lists fails the read with std::bad_alloc.
    if (held == nullptr) throw std::bad_alloc();
    std::array<KDuz6ElementList, kLayerRowCount>& lists = *held;
    const std::bitset<kLayerRowCount> present = PresentRows(file);
    for (int r = 0; r < kLayerRowCount; ++r) {
        // Every list is cleared, including those of absent rows, so no element of the thread's
        // previous geometry can be placed into this one.
        lists[static_cast<size_t>(r)].clear();
        if (present.test(static_cast<size_t>(r)))
            ReadList(context, kLayerRows[r], lists[static_cast<size_t>(r)]);
    }

    // Layer records are read only after all the lists are full, since their TypedIndex refers to
    // positions in them.
    const int layerCount = file.FieldGetInstanceCount("Layer");
    for (int l = 0; l < layerCount; ++l) {
        if (!file.FieldReadBeginInstance("Layer", l))
            break;
        const int layerIndex = file.FieldReadInt();
        // A layer without elements is made too: the ones after it keep
        // their numbers.
        LayerAt(geometry, layerIndex);
        if (file.FieldReadBlockBegin()) {
            const int entries = file.FieldGetInstanceCount("LayerElement");
            for (int e = 0; e < entries; ++e) {
                if (!file.FieldReadBeginInstance("LayerElement", e))
                    break;
                if (file.FieldReadBlockBegin()) {
                    // The layer is looked up again for each entry. A null layer, from an unusable
                    // index, skips the entry.
                    KDuzLayer* layer = LayerAt(geometry, layerIndex);
                    const KString type(file.FieldReadStringOrDefault("Type", ""));
                    const int typedIndex = file.FieldReadIntOrDefault("TypedIndex", 0);
                    for (int r = 0; layer != nullptr && r < kLayerRowCount; ++r) {
                        // Here the type is compared with strcmp, which is case-sensitive, unlike
                        // PresentRows, so a type differing only in case matches no row.
                        if (std::strcmp(type.Buffer(), kLayerRows[r].name) != 0)
                            continue;
                        const KDuz6ElementList& list = lists[static_cast<size_t>(r)];
                        // A TypedIndex inside the list places that element. An out-of-range index
                        // of 0 places a default element: with no Material records, for example,
                        // the layer gets an all-same, direct material. Any other out-of-range
                        // index places nothing.
                        if (typedIndex >= 0 && typedIndex < static_cast<int>(list.size())) {
                            PutIntoLayer(layer, kLayerRows[r], list[static_cast<size_t>(typedIndex)]);
                        } else if (typedIndex == 0) {
                            if (KDuzLayerElement* element = MakeDefaultElement(context.manager, kLayerRows[r]))
                                PutIntoLayer(layer, kLayerRows[r], element);
                        }
                        // Only the first row whose name matches is used.
                        break;
                    }
                    file.FieldReadBlockEnd();
                }
                file.FieldReadEnd();
            }
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
    }
    return true;
}

}  // namespace duzsdk
