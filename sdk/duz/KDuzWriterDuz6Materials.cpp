// "Material", "Video" and "Texture" records of version 6 files.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/base/KPath.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzMediaCopies.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuzWriterDuz6.h"

#include <new>
#include "sdk/geometry/KDuzImageConverter.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzMediaContent.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

duzVectorTemplate3<double> Scaled(const KDuzSurfaceMaterial& material, EDuzMaterialProperty color,
                                  EDuzMaterialProperty factor) {
    const duzVectorTemplate3<double> c = material.GetBuiltInDouble3(color);
    const double f = material.GetBuiltInDouble(factor);
    return duzVectorTemplate3<double>(c[0] * f, c[1] * f, c[2] * f);
}

double Mean(const duzVectorTemplate3<double>& c) { return (c[0] + c[1] + c[2]) / 3.0; }

// The flat values older readers look for, written after the material's own
// properties.
std::vector<KDuzWriterDuz6::TrailingValue> CompatibilityValues(const KDuzSurfaceMaterial& m) {
    std::vector<KDuzWriterDuz6::TrailingValue> values;
    auto vector = [&](const char* name, const duzVectorTemplate3<double>& value) {
        values.push_back({name, true, {value[0], value[1], value[2]}});
    };
    auto number = [&](const char* name, double value) { values.push_back({name, false, {value, 0.0, 0.0}}); };
    if (dynamic_cast<const KDuzSurfaceLambert*>(&m) == nullptr) return values;
    values.reserve(7);   // a Phong's: one block, not four
    vector("Emissive", Scaled(m, eMaterialEmissiveColor, eMaterialEmissiveFactor));
    vector("Ambient", Scaled(m, eMaterialAmbientColor, eMaterialAmbientFactor));
    vector("Diffuse", Scaled(m, eMaterialDiffuseColor, eMaterialDiffuseFactor));
    number("Opacity",
           1.0 - Mean(m.GetBuiltInDouble3(eMaterialTransparentColor)) * m.GetBuiltInDouble(eMaterialTransparencyFactor));
    if (dynamic_cast<const KDuzSurfacePhong*>(&m) == nullptr) return values;
    vector("Specular", Scaled(m, eMaterialSpecularColor, eMaterialSpecularFactor));
    number("Shininess", m.GetBuiltInDouble(eMaterialShininessExponent));
    number("Reflectivity",
           Mean(m.GetBuiltInDouble3(eMaterialReflectionColor)) * m.GetBuiltInDouble(eMaterialReflectionFactor));
    return values;
}

// Whether the material has a property of one of those names: the values
// then go in as properties of their own for the time of the write, beside
// the material's, as they always did.
bool NamesTaken(KDuzSurfaceMaterial& material, const std::vector<KDuzWriterDuz6::TrailingValue>& values) {
    const KDuzObject_internal* internal = material.GetInternalObject();
    for (const auto& value : values)
        if (internal != nullptr && internal->IsPropertyNameTaken(value.name, nullptr)) return true;
    // The values' name lengths first: most names of a material have none
    // of them, and are not compared further.
    uint64_t lengths = 0;
    for (const auto& value : values) lengths |= uint64_t{1} << std::min<size_t>(std::strlen(value.name), 63);
    for (int i = 0; i < material.GetPropertyCount(); ++i) {
        const char* name = material.GetPropertyNameAt(i);
        if (name == nullptr || (lengths & (uint64_t{1} << std::min<size_t>(std::strlen(name), 63))) == 0) continue;
        for (const auto& value : values)
            if (std::strcmp(name, value.name) == 0) return true;
    }
    return false;
}

// The values as properties of the material for the time of the write. Only
// what is added here is removed afterwards: a property of the same name stays.
class CompatibilityProperties {
public:
    CompatibilityProperties(KDuzSurfaceMaterial* material, const std::vector<KDuzWriterDuz6::TrailingValue>& values) {
        for (const auto& value : values) {
            const int kind = value.vector ? eValueKindDouble3 : eValueKindDouble;
            KDuzProperty property = KDuzProperty::Create(material, value.name, PropertyDataTypeTableGet(kind), "", true);
            if (!property.IsValid()) continue;
            if (value.vector) {
                const duzVectorTemplate3<double> vector(value.values[0], value.values[1], value.values[2]);
                property.SetValue(&vector, kind);
            } else {
                property.SetValue(&value.values[0], kind);
            }
            mAdded.push_back(property);
        }
    }
    ~CompatibilityProperties() {
        for (KDuzProperty& property : mAdded) property.DestroyProperty();
    }
    CompatibilityProperties(const CompatibilityProperties&) = delete;
    CompatibilityProperties& operator=(const CompatibilityProperties&) = delete;

private:
    std::vector<KDuzProperty> mAdded;
};

}  // namespace

void KDuzWriterDuz6::WriteMaterials(KDuzScene* scene) {
    for (KDuzObject* object : Sources(scene, KDuzSurfaceMaterial::ClassId()))
        if (auto* material = dynamic_cast<KDuzSurfaceMaterial*>(object)) WriteMaterial(material);
}

void KDuzWriterDuz6::WriteMaterial(KDuzSurfaceMaterial* material) {
    KDuz& duz = *GetFieldFile();
    WriteRecordHead(duz6::kMaterial, material);
    KDuz6WriteIntField(duz, duz6::kVersion, duz6::kMaterialVersion);
    duz.FieldWriteNamedString("ShadingModel", material->GetShadingModelText().Lower().Buffer());
    KDuz6WriteIntField(duz, "MultiLayer", material->GetMultiLayerValue() ? 1 : 0);
    const std::vector<TrailingValue> compatibility = CompatibilityValues(*material);
    if (NamesTaken(*material, compatibility)) {
        const CompatibilityProperties added(material, compatibility);
        WriteProperties(material);
    } else {
        WriteProperties(material, compatibility);
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriterDuz6::WriteVideos(KDuzScene* scene) {
    const bool embed = Option("EMBEDDED") && GetFieldFile()->IsBinary();
    // The converted copies go once every video is written, or when memory
    // running out leaves the write.
    KDuzMediaCopies copies(GetFieldFile()->GetFullFileName().Buffer());
    for (KDuzObject* object : Sources(scene, KDuzVideo::ClassId()))
        if (auto* video = dynamic_cast<KDuzVideo*>(object)) WriteVideo(scene, video, embed, copies);
}

bool KDuzWriterDuz6::WriteVideo(const KDuzScene* scene, KDuzVideo* video, bool embed, KDuzMediaCopies& copies) {
    KDuz& duz = *GetFieldFile();
    WriteRecordHead(duz6::kVideo, video);
    KString fileName(video->GetFileName() != nullptr ? video->GetFileName() : "");
    duz.FieldWriteNamedString("Type", video->GetTypeName().Buffer());
    // The user's image is only read: a converted image is embedded from a
    // temporary TIFF copy, under the name of a TIFF beside the image.
    const KString originalName = fileName;
    KString content;
    std::string reason;
    const int converted = embed ? KDuzConvertMediaForEmbedding(GetSdkManager(), fileName, content, copies, &reason) : 0;
    // Null, and so invalid, when memory ran out.
    const KString relative(duz.ResolvePathFromFileFolder(fileName.Buffer()));
    const KString ownRelative(converted > 0 ? duz.ResolvePathFromFileFolder(originalName.Buffer()) : relative.Buffer());
    // Names made while memory ran out are invalid: the video would lose its
    // file, or keep a name made for a write that fails.
    if (!fileName.IsValid() || !originalName.IsValid() || !relative.IsValid() || !ownRelative.IsValid())
        throw std::bad_alloc();
    // The names go back with a write that fails.
    const char* had = video->GetFileName();
    if (had == nullptr || std::strcmp(had, fileName.Buffer()) != 0 ||
        std::strcmp(video->GetRelativeFileName(), relative.Buffer()) != 0)
        KeepVideoNames(video);
    video->SetFileName(fileName.Buffer());
    video->SetRelativeFileName(relative.Buffer());
    WriteProperties(video);
    KDuz6WriteIntField(duz, "UseMipMap", video->GetUseMipMap() ? 1 : 0);
    bool result = true;
    if (embed && converted >= 0) {
        KDuz6WriteIntField(duz, duz6::kVersion, duz6::kVideoVersion);
        KDuz6WriteIntField(duz, "OriginalFormat", 1);
        duz.FieldWriteNamedString("OriginalFilename", originalName.Buffer());
    }
    duz.FieldWriteNamedString("Filename", fileName.Buffer());
    duz.FieldWriteNamedString("RelativeFilename", relative.Buffer());
    if (embed && converted < 0) {
        mError.SetLastErrorWithText(eFileNotCreated, ("Unable to embed \"" + std::string(originalName.Buffer()) +
                                                      "\" as TIFF: " + reason).c_str());
        result = false;
    } else if (embed) {
        duz.FieldWriteBegin("Content");
        KString left;
        KString opened;
        result = converted > 0 ? duz.FieldWriteEmbeddedFile(content.Buffer(), nullptr, &left, &opened)
                               : duz.FieldWriteEmbeddedFile(fileName.Buffer(), relative.Buffer(), &left, &opened);
        duz.FieldWriteEnd();
        // The record keeps the file's name; the caller is told what is missing.
        if (!result && !FileInError()) WarnMediaNotEmbedded(originalName.Buffer(), left);
        // A converted image was read from the user's file, not the copy.
        if (result) WarnIfOutsideSources(scene, converted > 0 ? originalName.Buffer() : opened.Buffer(),
                                         "embedded in the written file");
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    // The scene keeps naming the user's image: the TIFF the file names is
    // not there once the write is done, and a file of that name may be
    // another image.
    if (converted > 0) {
        video->SetFileName(originalName.Buffer());
        video->SetRelativeFileName(ownRelative.Buffer());
    }
    return result;
}

void KDuzWriterDuz6::WriteTextures(KDuzScene* scene) {
    for (KDuzObject* object : Sources(scene, KDuzTexture::ClassId()))
        if (auto* texture = dynamic_cast<KDuzTexture*>(object)) WriteTexture(texture);
}

void KDuzWriterDuz6::WriteTexture(KDuzTexture* texture) {
    KDuz& duz = *GetFieldFile();
    WriteRecordHead(duz6::kTexture, texture);
    duz.FieldWriteNamedString("Type", texture->GetTextureType());
    KDuz6WriteIntField(duz, duz6::kVersion, duz6::kTextureVersion);
    duz.FieldWriteNamedString("TextureName", texture->GetNameWithPrefix().Buffer());
    WriteProperties(texture);
    duz.FieldWriteNamedString("Media", KDuzBuildPrefixedName("Video::", texture->GetMediaName()).Buffer());
    duz.FieldWriteNamedString("FileName", texture->GetFileName());
    duz.FieldWriteNamedString("RelativeFilename", texture->GetRelativeFileName());
    double u = 0.0;
    double v = 0.0;
    texture->GetModelUVTranslation(u, v);
    duz.FieldWriteBegin("ModelUVTranslation");
    duz.FieldWriteDouble(u);
    duz.FieldWriteDouble(v);
    duz.FieldWriteEnd();
    texture->GetModelUVScaling(u, v);
    duz.FieldWriteBegin("ModelUVScaling");
    duz.FieldWriteDouble(u);
    duz.FieldWriteDouble(v);
    duz.FieldWriteEnd();
    const int alpha = texture->GetAlphaSource();
    duz.FieldWriteNamedString("Texture_Alpha_Source", alpha == 1 ? "RGB_Intensity" : alpha == 2 ? "Alpha_Black" : "None");
    // Readers of this layout trade the first and fourth values; they are
    // stored traded, so a file read back gives the texture its own cropping.
    duz.FieldWriteBegin("Cropping");
    duz.FieldWriteInt(texture->GetFourthCropping());
    duz.FieldWriteInt(texture->GetSecondCropping());
    duz.FieldWriteInt(texture->GetThirdCropping());
    duz.FieldWriteInt(texture->GetFirstCropping());
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

}  // namespace duzsdk
