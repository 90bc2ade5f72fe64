// "Material", "Texture" and "Video" record bodies of version 6 files.
#include "sdk/duz/KDuzReaderDuz6Records.h"

#include "sdk/base/KFile.h"
#include "sdk/base/KPath.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/geometry/KDuzImageConverter.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzMediaContent.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace duzsdk {

namespace {

void ReadProperties60(const KDuz6RecordContext& context, KDuzObject* object,
                      std::span<const char* const> dropped = {})
{
    if (context.readProperties60)
        context.readProperties60(object, dropped);
}

// The flat values a writer adds beside a material's own colours, for older
// readers.
constexpr const char* kCompatibilityNames[] = {"Emissive", "Ambient",   "Diffuse",     "Opacity",
                                               "Specular", "Shininess", "Reflectivity"};

// Reads an old-style property of the material (its name found without
// regard to case) without making its handle; false when there is none. A
// value of another kind leaves out as it was, and still counts.
bool ReadOldValue(const KDuzSurfaceMaterial* material, const char* oldName, void* out, int kind)
{
    for (int i = 0; i < material->GetPropertyCount(); ++i) {
        if (strcasecmp(material->GetPropertyNameAt(i), oldName) != 0)
            continue;
        bool found = false;
        material->PeekPropertyAt(i, [&](KDuzProperty& old) {
            found = old.IsValid();
            if (found)
                old.GetValue(out, kind);
        });
        return found;
    }
    return false;
}

// Sets a built-in from an old-style property of the material, when the
// material has one of that name; the built-ins keep going without handles.
void CarryColor(KDuzSurfaceMaterial* material, const char* oldName, EDuzMaterialProperty color,
                EDuzMaterialProperty factor)
{
    duzVectorTemplate3<double> value(0.0, 0.0, 0.0);
    if (!ReadOldValue(material, oldName, &value, eValueKindDouble3))
        return;
    material->SetBuiltInDouble3(color, value);
    material->SetBuiltInDouble(factor, 1.0);
}

template <class Transform>
void CarryDouble(KDuzSurfaceMaterial* material, const char* oldName, EDuzMaterialProperty target, Transform transform)
{
    double value = 0.0;
    if (!ReadOldValue(material, oldName, &value, eValueKindDouble))
        return;
    material->SetBuiltInDouble(target, transform(value));
}

// Materials written before version 102 kept their colours in the old
// property names; the current properties take them over.
void ConvertOldMaterial(KDuzSurfaceMaterial* material)
{
    const bool phong = material->Is(KDuzSurfacePhong::ClassId());
    if (!phong && !material->Is(KDuzSurfaceLambert::ClassId()))
        return;
    CarryColor(material, "Emissive", eMaterialEmissiveColor, eMaterialEmissiveFactor);
    CarryColor(material, "Ambient", eMaterialAmbientColor, eMaterialAmbientFactor);
    CarryColor(material, "Diffuse", eMaterialDiffuseColor, eMaterialDiffuseFactor);
    CarryDouble(material, "Opacity", eMaterialTransparencyFactor, [](double v) { return 1.0 - v; });
    if (!phong)
        return;
    CarryColor(material, "Specular", eMaterialSpecularColor, eMaterialSpecularFactor);
    CarryDouble(material, "Shininess", eMaterialShininessExponent, [](double v) { return v; });
    CarryDouble(material, "Reflectivity", eMaterialReflectionFactor, [](double v) { return v; });
}

bool IsCompatibilityName(const char* name)
{
    // By length first: the built-in names are longer than most of these.
    const std::string_view text(name);
    for (const char* one : kCompatibilityNames)
        if (text == std::string_view(one))
            return true;
    return false;
}

bool HasCompatibilityName(const KDuzSurfaceMaterial* material)
{
    // A walk over the names makes nothing; a look-up by name would build
    // the material's name index (kept with it) and make the handle found.
    for (int i = 0; i < material->GetPropertyCount(); ++i)
        if (IsCompatibilityName(material->GetPropertyNameAt(i)))
            return true;
    return false;
}

// The flat values a writer adds beside a material's own colours, for older
// readers, are copies of those colours (made again at every write). Kept,
// they would be written once more beside the fresh copies at the next
// write. A user property of such a name stays.
void DropCompatibilityValues(KDuzSurfaceMaterial* material)
{
    if (!HasCompatibilityName(material))
        return;
    for (const char* name : kCompatibilityNames) {
        // A file written before this mend holds each name twice.
        for (int copies = 0; copies < 4; ++copies) {
            KDuzProperty property = material->FindProperty(name);
            if (!property.IsValid() || property.GetFlag(kDuzPropertyUser))
                break;
            property.DestroyProperty();
        }
    }
}

// The index of the field of that name in the current block; -1 for none.
int FieldIndexOf(KDuz& file, const char* name)
{
    const int count = file.FieldGetCount();
    for (int i = 0; i < count; ++i)
        if (std::strcmp(file.FieldGetName(i), name) == 0)
            return i;
    return -1;
}

// The flags of a property row's letters the block reader compares with a
// property's own ("A", "U" and "+").
unsigned LetterFlags(std::string_view letters)
{
    unsigned flags = 0;
    for (const char letter : letters) {
        if (letter == 'A')
            flags |= kDuzPropertyAnimatable;
        else if (letter == 'U')
            flags |= kDuzPropertyUser;
        else if (letter == '+')
            flags |= kDuzPropertyFlag8;
    }
    return flags;
}

using MaterialRow = KDuz6MaterialRows::Row;

// Reads the current row into `out`: its name, type and letters, and the
// value of the built-in of the row's index when the row could be taken as
// that built-in. Nothing in it depends on the rows before.
void ReadMaterialRow(KDuz& file, int index, MaterialRow& out)
{
    out = MaterialRow();
    // A binary row's three texts are taken at once; any other text is
    // looked at before the next is read (reading one may reuse the storage
    // of the one before).
    std::string_view texts[3];
    const int inPlace = file.FieldReadStringViewsInPlace(texts, 3);
    const auto text = [&](int k) { return k < inPlace ? texts[k] : file.FieldReadStringView(); };
    const std::string_view name = text(0);
    out.builtIn = index < eMaterialPropertyCount && name == KDuzSurfaceMaterial::GetBuiltInName(index);
    for (int k = 0; !out.builtIn && out.copy < 0 && k < static_cast<int>(std::size(kCompatibilityNames)); ++k)
        if (name == kCompatibilityNames[k])
            out.copy = k;
    const std::string_view type = text(1);
    out.noValue = type == "Action" || type == "event";
    out.letters = LetterFlags(text(2));
    if (!out.builtIn || out.noValue || out.letters != 0)
        return;
    const int kind = KDuzSurfaceMaterial::GetBuiltInValueKind(index);
    KDuz6MaterialRows::Value& value = out.value;
    if (kind == eValueKindString)
        value.text.assign(file.FieldReadStringView());
    else if (kind == eValueKindBool)
        value.flag = file.FieldReadInt() != 0;
    else if (kind == eValueKindDouble)
        value.numbers[0] = file.FieldReadDouble();
    else
        file.FieldReadDoubles(value.numbers, 3);
}

}  // namespace

// The property block reader would store each value without a handle, mark
// it read and pass over the copies; this does the same without looking each
// name up, peeking at each old value or scanning the rows again for the
// copies. The values are taken once the whole block is known to have that
// form.
bool KDuz6ReadPlainMaterialBlock(KDuz& file, KDuzSurfaceMaterial* material, KDuz6MaterialRows* remembered)
{
    if (material == nullptr)
        return false;
    if (!material->TakesReadValuesQuietly() || !file.FieldReadBegin("Properties60"))
        return false;
    // Until the block is taken the occurrence stays unread: the property
    // block reader begins it again.
    if (!file.FieldReadBlockBegin())
        return false;
    KDuz6MaterialRows::Value values[eMaterialPropertyCount];
    const int builtIns = material->GetBuiltInCount();
    const int field = FieldIndexOf(file, "Property");
    // Each row's bytes, where the file holds them (binary): a row met
    // before with the same bytes is not read again.
    std::span<const std::string_view> rowBytes;
    if (remembered != nullptr && field >= 0 && file.FieldGetValueBytesOfAll(field, remembered->blockBytes))
        rowBytes = remembered->blockBytes;
    int taken = 0;
    unsigned copiesSeen = 0;
    bool plain = true;
    MaterialRow scratch;
    for (int row = 0; plain && field >= 0; ++row) {
        const std::string_view bytes =
            row < static_cast<int>(rowBytes.size()) ? rowBytes[static_cast<size_t>(row)] : std::string_view();
        const MaterialRow* reading = remembered != nullptr ? remembered->Find(row, bytes) : nullptr;
        const bool begun = reading == nullptr;
        if (begun) {
            if (!file.FieldReadBeginByIndex(field, row))
                break;
            ReadMaterialRow(file, row, scratch);
            reading = remembered != nullptr ? &remembered->Keep(row, bytes, scratch) : &scratch;
        }
        const int id = taken == row && row < builtIns && reading->builtIn ? row : -1;
        const int copy = id < 0 ? reading->copy : -1;
        if (copy >= 0) {
            // A copy named twice, or a user property of that name, is read
            // in full by the block reader.
            plain = (copiesSeen & (1u << copy)) == 0 && (reading->letters & kDuzPropertyUser) == 0;
            copiesSeen |= 1u << copy;
        } else {
            // The built-ins of such a material show no letters: a row with
            // some would change the property's flags.
            plain = id >= 0 && !reading->noValue && reading->letters == 0;
            if (plain) {
                values[id] = reading->value;
                ++taken;
            }
        }
        // The row is left unended when the block goes back: it goes as a whole.
        if (plain && begun)
            file.FieldReadEnd();
    }
    file.FieldReadBlockEnd();
    if (!plain)
        return false;
    file.FieldReadEnd();
    for (int id = 0; id < taken; ++id) {
        const KDuz6MaterialRows::Value& value = values[id];
        const int kind = KDuzSurfaceMaterial::GetBuiltInValueKind(id);
        if (kind == eValueKindString) {
            const KString text(value.text.c_str());
            material->TakeReadValue(id, &text);
        } else {
            material->TakeReadValue(id, kind == eValueKindBool ? static_cast<const void*>(&value.flag) : value.numbers);
        }
    }
    return true;
}

KDuzSurfaceMaterial* KDuz6ReadMaterial(const KDuz6RecordContext& context, const char* name, const char* subType)
{
    if (context.file == nullptr)
        return nullptr;
    KDuz& file = *context.file;
    const int version = file.FieldReadIntOrDefault("Version", 100);
    const KString shadingModel = subType != nullptr && subType[0] != '\0'
                                     ? KString(subType)
                                     : KString(file.FieldReadStringOrDefault("ShadingModel", "Phong"));
    KDuzSurfaceMaterial* material = nullptr;
    if (KDuz6TextEqualsNoCase(shadingModel.Buffer(), "Phong"))
        material = KDuzSurfacePhong::Create(context.manager, name);
    else if (KDuz6TextEqualsNoCase(shadingModel.Buffer(), "Lambert"))
        material = KDuzSurfaceLambert::Create(context.manager, name);
    else
        material = KDuzSurfaceMaterial::Create(context.manager, name);
    KDuzMade(material);
    material->SetShadingModelText(shadingModel);
    material->SetMultiLayerValue(file.FieldReadIntOrDefault("MultiLayer", 0) != 0);
    // From version 102 on the flat values are only copies, dropped below:
    // they are not made at all. Older files keep their colours there. A
    // block taken plain adds no property, so nothing is left to drop.
    if (version >= 102) {
        if (!context.readProperties60 || !KDuz6ReadPlainMaterialBlock(file, material, context.materialRows)) {
            ReadProperties60(context, material, kCompatibilityNames);
            DropCompatibilityValues(material);
        }
    } else {
        ReadProperties60(context, material);
        ConvertOldMaterial(material);
        DropCompatibilityValues(material);
    }
    KDuz6WrapProperties(material);
    return material;
}

bool KDuz6ReadTexture(const KDuz6RecordContext& context, KDuzTexture* texture)
{
    if (context.file == nullptr || texture == nullptr)
        return true;
    KDuz& file = *context.file;
    if (file.FieldReadBegin("TextureName")) {
        texture->SetName(KDuz6StripPrefix(file.FieldReadString()).Buffer());
        file.FieldReadEnd();
    }
    if (file.FieldReadBegin("FileName")) {
        texture->SetFileName(file.FieldReadString());
        file.FieldReadEnd();
    }
    if (file.FieldReadBegin("RelativeFilename")) {
        texture->SetRelativeFileName(file.FieldReadString());
        file.FieldReadEnd();
    }
    if (file.FieldReadBegin("Media")) {
        texture->SetMediaName(KDuz6StripPrefix(file.FieldReadString()).Buffer());
        file.FieldReadEnd();
    }
    ReadProperties60(context, texture);
    KDuz6WrapProperties(texture);
    // The file holds the alpha once, in "Texture alpha"; the default take's
    // "Alpha" curve, which has no property of its own, takes it from there.
    texture->SetDefaultAlpha(texture->GetDefaultAlpha());
    double uv[2] = {0.0, 0.0};
    if (KDuz6ReadDoublesField(file, "ModelUVTranslation", uv, 2))
        texture->SetModelUVTranslation(uv[0], uv[1]);
    if (KDuz6ReadDoublesField(file, "ModelUVScaling", uv, 2))
        texture->SetModelUVScaling(uv[0], uv[1]);
    const char* alpha = file.FieldReadStringOrDefault("Texture_Alpha_Source", "");
    texture->SetAlphaSource(KDuz6TextEquals(alpha, "RGB_Intensity") ? 1 : KDuz6TextEquals(alpha, "Alpha_Black") ? 2 : 0);
    if (file.FieldReadBegin("Cropping")) {
        int c[4] = {0, 0, 0, 0};
        file.FieldReadInts(c, 4);
        file.FieldReadEnd();
        // The texture stores (c0, c2, c1, c3); the file's first and fourth
        // values trade places, so storage reads 4th, 2nd, 3rd, 1st.
        texture->SetCropping(c[3], c[2], c[1], c[0]);
    }
    return true;
}

namespace {

bool IsTiffName(const KString& name)
{
    const KString extension = KPathGetExtension(name.Buffer());
    return strcasecmp(extension.Buffer(), "tif") == 0 || strcasecmp(extension.Buffer(), "tiff") == 0;
}

// The name with ".tif" in place of the extension of its file part; a file
// part without a dot stays.
KString TiffNameOf(const KString& name)
{
    const char* text = name.Buffer();
    const char* separator = std::max(std::strrchr(text, '/'), std::strrchr(text, '\\'));
    const char* dot = std::strrchr(separator != nullptr ? separator + 1 : text, '.');
    if (dot == nullptr)
        return name;
    return KString(std::string(text, static_cast<size_t>(dot - text)).append(".tif").c_str());
}

}  // namespace

void KDuz6ConvertEmbeddedImage(const KDuz6RecordContext& context, const char* originalFileName, KString& fileName,
                               KString& relativeName)
{
    if (context.manager == nullptr || IsTiffName(fileName))
        return;
    const KString target = TiffNameOf(fileName);
    if (target == fileName)
        return;
    KDuzMediaContent media;
    media.SetOriginalFileName(originalFileName);
    media.SetOriginalFormat(0);
    // A routine fills the record from the extracted file; its pixels are
    // then stored as TIFF and the extracted file goes. Without a converter
    // that succeeds, or when the TIFF name is already taken (nothing there
    // is written over), the content stays as extracted, not replaced by an
    // empty image. Only a file this read has just written out comes here.
    const KClassId converterClass = KDuzImageConverter::ClassId();
    for (int i = 0; i < context.manager->GetObjectCount(converterClass); ++i) {
        auto* converter = dynamic_cast<KDuzImageConverter*>(context.manager->GetObject(converterClass, i));
        if (converter == nullptr || !converter->Convert(0, fileName.Buffer(), &media))
            continue;
        if (media.valid && media.content != nullptr && ImageWriteNewTiff(target.Buffer(), false, media)) {
            KFileRemove(fileName);
            fileName = target;
            relativeName = TiffNameOf(relativeName);
        }
        break;
    }
    media.Clear();
}

bool KDuz6ReadVideo(const KDuz6RecordContext& context, KDuzVideo* video)
{
    if (context.file == nullptr || video == nullptr)
        return true;
    KDuz& file = *context.file;
    ReadProperties60(context, video);
    KDuz6WrapProperties(video);
    video->SetUseMipMap(file.FieldReadIntOrDefault("UseMipMap", 0) != 0);
    if (file.FieldReadIntOrDefault("Version", 0) > 100) {
        video->SetOriginalFormat(file.FieldReadIntOrDefault("OriginalFormat", 0) != 0);
        if (file.FieldReadBegin("OriginalFilename")) {
            video->SetOriginalFilename(file.FieldReadString());
            file.FieldReadEnd();
        }
    }
    KString fileName(file.FieldReadStringOrDefault("Filename", ""));
    KString relativeName(file.FieldReadStringOrDefault("RelativeFilename", ""));
    if (file.FieldReadBegin("Content")) {
        KString extractedName = fileName;
        KString extractedRelative = relativeName;
        bool extracted = false;
        // Only a successful extraction replaces the names.
        if (file.FieldReadGetValueCount() > 0 &&
            file.FieldReadEmbeddedFile(extractedName, extractedRelative, nullptr, &extracted)) {
            fileName = extractedName;
            relativeName = extractedRelative;
            // The conversion removes the file it converts: only one this
            // read has just made, never a file the record merely names.
            if (extracted && !video->GetOriginalFormat())
                KDuz6ConvertEmbeddedImage(context, video->GetOriginalFilename(), fileName, relativeName);
        }
        file.FieldReadEnd();
    }
    video->SetFileName(fileName.Buffer());
    video->SetRelativeFileName(relativeName.Buffer());
    return true;
}

}  // namespace duzsdk
