// Scene information ("SceneInfo"), thumbnails ("Thumbnail") and the
// "Summary" that a file may keep in a section of its own: what the file
// holds, read without reading the file.
#include <algorithm>
#include <vector>

#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzThumbnail.h"

namespace duzsdk {

namespace {

// The six texts of "MetaData", in their order.
struct MetaDataText {
    // Name of the field inside the "MetaData" block, as it is both read and written.
    const char* field;
    // Pointer to the KDuzSceneInfo member that holds this text. ReadSceneInfo assigns through it
    // and WriteSceneInfo reads through it, so one table serves both directions.
    KString KDuzSceneInfo::*text;
};
// ReadSceneInfo and WriteSceneInfo both walk this table in order. The texts therefore come out in
// the same sequence they are written; a row added here is read and written at once.
constexpr MetaDataText kMetaData[] = {
    {"Title", &KDuzSceneInfo::title},       {"Subject", &KDuzSceneInfo::subject},
    {"Author", &KDuzSceneInfo::author},     {"Keywords", &KDuzSceneInfo::keywords},
    {"Revision", &KDuzSceneInfo::revision}, {"Comment", &KDuzSceneInfo::comment},
};

// Each written field is a begin, its values and an end. The helpers below keep that triple
// together for fields with a single value.
void WriteIntField(KDuz& duz, const char* name, int value) {
    duz.FieldWriteBegin(name);
    duz.FieldWriteInt(value);
    duz.FieldWriteEnd();
}

// A null value is written as an empty string, so the field is present even when the text is
// missing.
void WriteStringField(KDuz& duz, const char* name, const char* value) {
    duz.FieldWriteBegin(name);
    duz.FieldWriteString(value != nullptr ? value : "");
    duz.FieldWriteEnd();
}

// Writes one field holding a start and a stop time, as each take's "LocalTime" and "ReferenceTime"
// use.
void WriteTimeSpanField(KDuz& duz, const char* name, KTime start, KTime stop) {
    duz.FieldWriteBegin(name);
    duz.FieldWriteTimeSpan(start, stop);
    duz.FieldWriteEnd();
}

}  // namespace

// ---- reading --------------------------------------------------------------------

KDuzThumbnail* KDuzReaderDuz6::ReadThumbnail() {
    // Reads from the reader's current field file; with no such file there is no thumbnail and the
    // result is null.
    KDuz* duz = GetFieldFile();
    return duz != nullptr ? ReadThumbnailFrom(*duz) : nullptr;
}

// Takes the file as an argument so a take held in a separate file can give its thumbnail too. The
// result is a new thumbnail only when the block has encoding 0, a nonzero size and a known format;
// any other thumbnail is destroyed and null returned.
KDuzThumbnail* KDuzReaderDuz6::ReadThumbnailFrom(KDuz& file) {
    KDuz* duz = &file;
    // Without a "Thumbnail" field nothing is created, and the matching FieldReadEnd is not called.
    if (!duz->FieldReadBegin("Thumbnail")) return nullptr;
    KDuzThumbnail* thumbnail = Made(KDuzThumbnail::Create(mManager, ""));
    bool accepted = false;
    if (thumbnail != nullptr && duz->FieldReadBlockBegin()) {
        // The version's value is not used; only the block's version 100 is written by
        // WriteThumbnail.
        duz->FieldReadIntOrDefault("Version", 100);
        const int format = duz->FieldReadIntOrDefault("Format", 0);
        const int size = duz->FieldReadIntOrDefault("Size", 0);
        const int encoding = duz->FieldReadIntOrDefault("ImageEncoding", 0);
        // Only the known formats and sizes are taken: the image's byte count
        // follows from them.
        const bool known = (format == KDuzThumbnail::eRGB_24 || format == KDuzThumbnail::eRGBA_32) &&
                           KDuzThumbnail::SizeInBytes(size, format) > 0;
        // Encoding 0 is the only one taken, and a size of 0 holds no image; either case leaves
        // `accepted` false, so the thumbnail is destroyed below.
        if (encoding == 0 && size != 0 && known) {
            thumbnail->SetDataFormat(format);
            thumbnail->SetSize(size);
            if (duz->FieldReadBegin("ImageData")) {
                // Fewer values than bytes leave the rest of the (zeroed)
                // image as it is; more are not read.
                const int bytes = std::min(thumbnail->GetSizeInBytes(), duz->FieldReadGetValueCount());
                // max guards against a negative value count, which would otherwise turn into a
                // huge size_t.
                std::vector<int> values(static_cast<size_t>(std::max(bytes, 0)));
                if (bytes > 0) duz->FieldReadInts(values.data(), bytes);
                unsigned char* image = thumbnail->GetThumbnailImage();
                for (int i = 0; i < bytes && image != nullptr; ++i)
                    image[i] = static_cast<unsigned char>(values[static_cast<size_t>(i)] & 0xFF);
                duz->FieldReadEnd();
            }
            // A known block without "ImageData" is still accepted; its image keeps whatever the
            // thumbnail was created with.
            accepted = true;
        }
        duz->FieldReadBlockEnd();
    }
    // Closes the "Thumbnail" field on every path that opened it, including a failed block or a
    // rejected format.
    duz->FieldReadEnd();
    if (accepted) return thumbnail;
    // A rejected thumbnail is destroyed here, so the caller gets either an accepted thumbnail or
    // null.
    if (thumbnail != nullptr) thumbnail->Destroy();
    return nullptr;
}

// Only the type "UserData" is understood, compared without case; any other type, or no field file,
// gives null. The thumbnail, then the six "MetaData" texts, are read into a new KDuzSceneInfo.
KDuzSceneInfo* KDuzReaderDuz6::ReadSceneInfo(const char* type) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || !KDuz6TextEqualsNoCase(type, "UserData")) return nullptr;
    KDuzSceneInfo* info = Made(KDuzSceneInfo::Create(mManager, ""));
    duz->FieldReadIntOrDefault("Version", 0);
    // When ReadThumbnail finds no usable thumbnail it returns null, and that null is what the
    // scene info is given.
    info->SetSceneThumbnail(ReadThumbnail());
    if (duz->FieldReadBegin("MetaData")) {
        if (duz->FieldReadBlockBegin()) {
            duz->FieldReadIntOrDefault("Version", 0);
            // A text missing from the block is set to an empty string, so each of the six members
            // is overwritten.
            for (const MetaDataText& row : kMetaData) (*info).*row.text = duz->FieldReadStringOrDefault(row.field, "");
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    return info;
}

// Reads the "SceneInfo" field that WriteSceneInfo produces: its block's "Type" selects the reader.
// The result is null when the field, its block or the type is missing or not understood.
KDuzSceneInfo* KDuzReaderDuz6::ReadSceneInfoSection() {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || !duz->FieldReadBegin("SceneInfo")) return nullptr;
    KDuzSceneInfo* info = nullptr;
    if (duz->FieldReadBlockBegin()) {
        const KString type(duz->FieldReadStringOrDefault("Type", ""));
        info = ReadSceneInfo(type.Buffer());
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
    return info;
}

// ---- writing ----------------------------------------------------------------------

bool KDuzReaderDuz6::WriteThumbnail(KDuz& duz, const KDuzThumbnail* thumbnail) {
    // A missing or empty thumbnail writes no field at all; the result is true on every path.
    if (thumbnail == nullptr || thumbnail->GetSize() == 0) return true;
    duz.FieldWriteBegin("Thumbnail");
    duz.FieldWriteBlockBegin();
    // The four header values match what ReadThumbnailFrom checks; encoding 0 is the only one it
    // accepts.
    WriteIntField(duz, "Version", 100);
    WriteIntField(duz, "Format", thumbnail->GetDataFormat());
    WriteIntField(duz, "Size", thumbnail->GetSize());
    WriteIntField(duz, "ImageEncoding", 0);
    duz.FieldWriteBegin("ImageData");
    const unsigned char* image = thumbnail->GetThumbnailImage();
    // One int per image byte, GetSizeInBytes of them. With a null image the "ImageData" field is
    // written empty.
    for (int i = 0; image != nullptr && i < thumbnail->GetSizeInBytes(); ++i) duz.FieldWriteInt(image[i]);
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return true;
}

// Writes the layout ReadSceneInfoSection reads back: the "SceneInfo" field, then a block whose
// "Type" is "UserData", so ReadSceneInfo accepts it.
void KDuzReaderDuz6::WriteSceneInfo(KDuz& duz, const KDuzSceneInfo* info) {
    if (info == nullptr) return;
    duz.FieldWriteBegin("SceneInfo");
    // This name value precedes the block; ReadSceneInfoSection does not read it.
    duz.FieldWriteString("SceneInfo::GlobalInfo");
    duz.FieldWriteBlockBegin();
    WriteStringField(duz, "Type", "UserData");
    WriteIntField(duz, "Version", 100);
    WriteThumbnail(duz, info->GetSceneThumbnail());
    duz.FieldWriteBegin("MetaData");
    duz.FieldWriteBlockBegin();
    WriteIntField(duz, "Version", 100);
    for (const MetaDataText& row : kMetaData) WriteStringField(duz, row.field, ((*info).*row.text).Buffer());
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// Opens a new project section, replacing the last one when replaceLast is set. If that fails, the
// file's error is cleared and false returned before anything is written. Otherwise the "Summary"
// block is written: flags, content counts, scene info and takes. FinishBeforeClose is then called,
// and the result is true.
bool KDuzReaderDuz6::WriteSummary(KDuz& duz, const KDuzStreamOptionsDuzReader& options, bool replaceLast) {
    if (!duz.ProjectCreateSection(replaceLast)) {
        duz.GetError().ClearError();
        return false;
    }
    duz.FieldWriteBegin("Summary");
    duz.FieldWriteBlockBegin();
    WriteIntField(duz, "Version", 101);
    // Boolean options are stored as 0 or 1; a missing option counts as false.
    WriteIntField(duz, "Template", options.GetBoolOption("TEMPLATE", false) ? 1 : 0);
    WriteIntField(duz, "PasswordProtection", options.GetBoolOption("PASSWORD ENABLE", false) ? 1 : 0);
    duz.FieldWriteBegin("ContentCount");
    duz.FieldWriteBlockBegin();
    // This block's version is written as the text "100", unlike the int versions elsewhere.
    WriteStringField(duz, "Version", "100");
    // Each row pairs the field name written with the option that gives its count; a missing option
    // writes 0.
    static const char* const kCounts[][2] = {{"Model", "MODEL COUNT"},         {"Device", "DEVICE COUNT"},
                                             {"Character", "CHARACTER COUNT"}, {"Actor", "ACTOR COUNT"},
                                             {"Constraint", "CONSTRAINT_COUNT"}, {"Media", "MEDIA COUNT"}};
    for (const auto& count : kCounts) WriteIntField(duz, count[0], options.GetIntOption(count[1], 0));
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    // Writes nothing when the options hold no scene info.
    WriteSceneInfo(duz, options.GetSceneInfo());
    duz.FieldWriteBegin("Takes");
    duz.FieldWriteBlockBegin();
    WriteIntField(duz, "Version", 101);
    WriteStringField(duz, "Current", options.GetStringOption("CURRENT TAKE NAME").Buffer());
    // Takes are written in the options' order; null descriptions are skipped, so fewer "Take"
    // fields than the count may appear.
    for (int i = 0; i < options.GetTakeDescriptionCount(); ++i) {
        const KDuzTakeDescription* take = options.GetTakeDescription(i);
        if (take == nullptr) continue;
        duz.FieldWriteBegin("Take");
        duz.FieldWriteString(take->name.Buffer());
        duz.FieldWriteBlockBegin();
        // Comments are left out when empty, while both time spans are written for every take.
        if (!take->comments.IsEmpty()) WriteStringField(duz, "Comments", take->comments.Buffer());
        WriteTimeSpanField(duz, "LocalTime", take->localStart, take->localStop);
        WriteTimeSpanField(duz, "ReferenceTime", take->referenceStart, take->referenceStop);
        // The take's thumbnail is written only when it exists and has a nonzero size.
        WriteThumbnail(duz, take->thumbnail);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    // Called after the last field of the section is closed.
    duz.FinishBeforeClose();
    return true;
}

}  // namespace duzsdk
