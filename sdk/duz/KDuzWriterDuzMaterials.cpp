// The version 5 "Media" section with its media names, the media-file fields
// (embedded content in binary files), and the inline "Texture" and
// "Material" records of a geometry.
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KPath.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzMediaCopies.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// The media names given so far and the paths they stand for; looked up
// through hash tables so that many textures stay linear.
class MediaNames {
public:
    // The name of a path: the file name (with or without its extension),
    // made unique with a decimal suffix; empty paths record nothing.
    KString NameOf(const char* path, bool keepExtension) {
        // A null path is taken as empty, and lookups use the cleaned path, so two paths that clean
        // to the same text share one entry and one name.
        const KString clean = KPathClean(path != nullptr ? path : "");
        const KString file = KPathGetFileName(clean.Buffer(), keepExtension);
        // Nothing is recorded here: the file name goes back as it is, and a later call with the
        // same path runs this test again.
        if (clean.IsEmpty() || file.IsEmpty()) return file;
        const auto known = mByPath.find(clean.Buffer());
        // A path seen before gets its first name back, so several textures on one image share a
        // single media entry and no suffix is spent.
        if (known != mByPath.end()) return mNames[known->second];
        // The plain file name is tried first; while it is taken, the per-file counter (created at
        // 0) is raised and appended. With "a" taken, the next candidate joins "a" and 1, then "a"
        // and 2 if that is taken too.
        KString name = file;
        // The next suffix to try per file name, so repeated names do not
        // search from 1 again.
        int& next = mNextSuffix[file.Buffer()];
        while (mTaken.count(name.Buffer()) != 0) name = KStringConcatInt(file, ++next);
        // The index is taken before the push_backs below, so it is the position the path and its
        // name are about to get; all four tables stay in step.
        mByPath.emplace(clean.Buffer(), mNames.size());
        // Suffixed names are marked as taken too, so a later file whose plain name equals one of
        // them is also pushed on to a further suffix.
        mTaken.insert(name.Buffer());
        mPaths.push_back(clean);
        mNames.push_back(name);
        return name;
    }
    // Paths()[i] and Names()[i] belong together, in the order paths were first met.
    const std::vector<KString>& Paths() const { return mPaths; }
    const std::vector<KString>& Names() const { return mNames; }

private:
    std::vector<KString> mPaths;
    std::vector<KString> mNames;
    // Cleaned path to its index in mPaths and mNames.
    std::unordered_map<std::string, size_t> mByPath;
    // Every name given so far, plain or suffixed.
    std::unordered_set<std::string> mTaken;
    // Per plain file name, the last suffix used.
    std::unordered_map<std::string, int> mNextSuffix;
};

void Scale(const duzVectorTemplate3<double>& c, double factor, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = c[k] * factor;
}

// The average of the three components; (0.3, 0.6, 0.9) gives 0.6.
double Mean(const duzVectorTemplate3<double>& c) { return (c[0] + c[1] + c[2]) / 3.0; }

// One named field that holds two doubles in the order given.
void WriteTwo(KDuz& duz, const char* name, double a, double b) {
    duz.FieldWriteBegin(name);
    duz.FieldWriteDouble(a);
    duz.FieldWriteDouble(b);
    duz.FieldWriteEnd();
}

// One named field listing the strings in order; an empty list still writes the field with no
// values.
void WriteList(KDuz& duz, const char* name, const std::vector<const char*>& values) {
    duz.FieldWriteBegin(name);
    for (const char* value : values) duz.FieldWriteString(value);
    duz.FieldWriteEnd();
}

}  // namespace

// A linear search that returns the first matching index, or -1 when there is none; a null name
// matches an empty entry.
int KDuzWriterDuz::FindMediaName(const std::vector<KString>& names, const char* name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (std::strcmp(names[i].Buffer(), name != nullptr ? name : "") == 0) return static_cast<int>(i);
    return -1;
}

// Textures are named without their extension and camera clips with it, in one shared name space,
// so a texture image and a clip file share a name only when they have the same path.
bool KDuzWriterDuz::WriteMedia(KDuzScene* scene, bool embed, int& mediaCount) {
    // Every name is made before any is given: a write that fails takes them
    // back (RestoreMediaNames), and one that fails before has changed none.
    MediaNames names;
    // Each object with the new name it will receive; held objects let a later Get tell whether the
    // object still exists.
    std::vector<KeptMediaName> given;
    // An invalid name is treated as memory running out, which leaves before any object has been
    // changed.
    const auto made = [](KString name) {
        if (!name.IsValid()) throw std::bad_alloc();
        return name;
    };
    for (KDuzObject* object : Collect(scene, eDuzClassTexture)) {
        auto* texture = dynamic_cast<KDuzTexture*>(object);
        // Objects collected under the texture class that are not KDuzTexture are skipped and get
        // no name.
        if (texture == nullptr) continue;
        given.push_back(KeptMediaName{KDuzHeldObject<KDuzTexture>(texture), {},
                                      made(names.NameOf(texture->GetFileName(), false))});
    }
    KPointerArray<KDuzNode> cameras;
    scene->FillNodeAttributeList(cameras, KDuzNodeAttribute::eCamera, true);
    for (int i = 0; i < cameras.Count(); ++i) {
        // A camera node whose attribute is not a KDuzCamera is skipped.
        auto* camera = dynamic_cast<KDuzCamera*>(cameras[i]->GetNodeAttribute());
        if (camera == nullptr) continue;
        given.push_back(KeptMediaName{{}, KDuzHeldObject<KDuzCamera>(camera),
                                      made(names.NameOf(camera->GetVideoClipTextureName(), true))});
    }
    // Names left by an earlier write are put back first, so the exchanges below always start from
    // the objects' own names.
    RestoreMediaNames();
    // With room reserved, the push_backs below do not reallocate, so no failure can come between
    // an exchange and its record.
    mKeptMediaNames.reserve(given.size());
    // After each exchange the entry holds the object's previous name, which RestoreMediaNames
    // exchanges back.
    for (KeptMediaName& name : given) {
        if (KDuzTexture* texture = name.texture.Get())
            texture->ExchangeMediaName(name.name);
        else if (KDuzCamera* camera = name.camera.Get())
            camera->ExchangeBackgroundMediaName(name.name);
        mKeptMediaNames.push_back(std::move(name));
    }
    // Counts distinct recorded paths, not objects: two textures on one image count once, and
    // objects with empty paths count not at all.
    mediaCount = static_cast<int>(names.Names().size());
    KDuz& duz = *GetFieldFile();
    // A Media block holding a Video block, with one Video record per name inside; the four
    // closings at the end match these openings in reverse.
    duz.FieldWriteBegin(duz5::kMedia);
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin(duz5::kVideo);
    duz.FieldWriteBlockBegin();
    // Only the converted copies the write made are deleted afterwards (or
    // when memory running out leaves the write); the user's own image files
    // are never touched.
    KDuzMediaCopies copies(duz.GetFullFileName().Buffer());
    for (size_t i = 0; i < names.Names().size(); ++i) {
        duz.FieldWriteBegin(duz5::kVideo);
        duz.FieldWriteKString(names.Names()[i]);
        duz.FieldWriteBlockBegin();
        duz.FieldWriteNamedString(duz5::kType, duz5::kClip);
        bool converted = false;
        // The i-th path is the one its name was made from, so each record carries its own file.
        WriteMediaFile(scene, names.Paths()[i].Buffer(), embed, converted, copies);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    // Every path that reaches the end returns true; running out of memory leaves by exception
    // instead.
    return true;
}

// Each kept name is exchanged back on an object that still exists, then the list is emptied, so a
// second call changes nothing.
void KDuzWriterDuz::RestoreMediaNames() noexcept {
    // What the progress listener destroyed meanwhile has nothing to take back.
    for (KeptMediaName& kept : mKeptMediaNames) {
        if (KDuzTexture* texture = kept.texture.Get())
            texture->ExchangeMediaName(kept.name);
        else if (KDuzCamera* camera = kept.camera.Get())
            camera->ExchangeBackgroundMediaName(kept.name);
    }
    mKeptMediaNames.clear();
}

// Writes the file-name fields of one media record and, for an embedding binary write, its content;
// returns false only when embedding was tried and failed.
bool KDuzWriterDuz::WriteMediaFile(const KDuzScene* scene, const char* fileName, bool embed, bool& converted,
                                   KDuzMediaCopies& copies) {
    KDuz& duz = *GetFieldFile();
    const KString given(fileName != nullptr ? fileName : "");
    // Embedding happens only in binary files; a text file always gets just the file names.
    const bool embedding = embed && duz.IsBinary();
    KString recorded = given;
    KString content = given;
    // A copy that cannot be made leaves the image to go in as it is.
    converted = embedding && KDuzConvertMediaForEmbedding(GetSdkManager(), recorded, content, copies, nullptr) > 0;
    // The path as seen from the output file's folder; a null result is written as empty.
    const char* resolved = duz.ResolvePathFromFileFolder(given.Buffer());
    const KString relative(resolved != nullptr ? resolved : "");
    // Embedded records start with a version, a format and the original name before the two
    // file-name fields.
    if (embedding) {
        KDuz6WriteIntField(duz, "Version", 101);
        KDuz6WriteIntField(duz, "OriginalFormat", 1);
        duz.FieldWriteNamedString("OriginalFilename", given.Buffer());
    }
    // The written name is always the one the user gave, even when a converted copy supplies the
    // content.
    duz.FieldWriteNamedString(duz5::kFilename, given.Buffer());
    duz.FieldWriteNamedString(duz5::kRelativeFilename, relative.Buffer());
    // Without embedding there is no content field and the record counts as written.
    if (!embedding) return true;
    duz.FieldWriteBegin(duz5::kContent);
    // A converted image is embedded from its TIFF copy.
    const char* contentRelative = converted ? nullptr : relative.Buffer();
    KString reason;
    KString opened;
    // On failure the reason is filled; the opened file name is used below for the source check.
    const bool written = duz.FieldWriteEmbeddedFile(content.Buffer(), contentRelative, &reason, &opened);
    duz.FieldWriteEnd();
    // The record keeps the file's name; the caller is told what is missing.
    if (!written && !duz.GetError().HasError()) WarnMediaNotEmbedded(given.Buffer(), reason);
    // A converted image was read from the user's file, not the copy.
    if (written) WarnIfOutsideSources(scene, converted ? given.Buffer() : opened.Buffer(), "embedded in the written file");
    return written;
}

void KDuzWriterDuz::GetMaterialValues(KDuzSurfaceMaterial* material, KDuzMaterialValues& out) {
    // Reset first, so any value not found below keeps its default.
    out = KDuzMaterialValues();
    // Read from the values, or through peeks by name: a write makes no handles.
    const KDuzSurfaceMaterial& m = *material;
    out.shadingModel = m.GetShadingModelText();
    // Multiplies a built-in colour by its built-in factor.
    auto builtIn = [&m](EDuzMaterialProperty color, EDuzMaterialProperty factor, double result[3]) {
        Scale(m.GetBuiltInDouble3(color), m.GetBuiltInDouble(factor), result);
    };
    // Built-in materials are read directly; a Phong material passes this test and also gets the
    // specular, shininess and reflection values.
    if (dynamic_cast<KDuzSurfaceLambert*>(material) != nullptr) {
        builtIn(eMaterialAmbientColor, eMaterialAmbientFactor, out.ambient);
        builtIn(eMaterialDiffuseColor, eMaterialDiffuseFactor, out.diffuse);
        builtIn(eMaterialEmissiveColor, eMaterialEmissiveFactor, out.emissive);
        // Transparent (0.2, 0.4, 0.6) has mean 0.4; with factor 0.5 the alpha is 1 − 0.2 = 0.8.
        out.alpha = 1.0 - Mean(m.GetBuiltInDouble3(eMaterialTransparentColor)) * m.GetBuiltInDouble(eMaterialTransparencyFactor);
        if (dynamic_cast<KDuzSurfacePhong*>(material) != nullptr) {
            builtIn(eMaterialSpecularColor, eMaterialSpecularFactor, out.specular);
            out.shininess = m.GetBuiltInDouble(eMaterialShininessExponent);
            out.reflectivity = m.GetBuiltInDouble(eMaterialReflectionFactor);
        }
        return;
    }
    // A value of another kind reads as zero, as through a handle.
    auto number = [&m](const char* name, double& value) {
        bool found = false;
        value = 0.0;
        m.PeekPropertyValue(name, &value, eValueKindDouble, &found);
        return found;
    };
    auto triple = [&m](const char* name, duzVectorTemplate3<double>& value) {
        bool found = false;
        value = duzVectorTemplate3<double>(0.0, 0.0, 0.0);
        m.PeekPropertyValue(name, &value, eValueKindDouble3, &found);
        return found;
    };
    // A missing colour leaves its output at the reset value; a missing factor counts as 1, so
    // DiffuseColor (1, 0.5, 0) alone gives (1, 0.5, 0).
    auto colour = [&](const char* colorName, const char* factorName, double result[3]) {
        duzVectorTemplate3<double> color;
        if (!triple(colorName, color)) return;
        double factor = 0.0;
        Scale(color, number(factorName, factor) ? factor : 1.0, result);
    };
    colour("AmbientColor", "AmbientFactor", out.ambient);
    colour("DiffuseColor", "DiffuseFactor", out.diffuse);
    colour("SpecularColor", "SpecularFactor", out.specular);
    colour("EmissiveColor", "EmissiveFactor", out.emissive);
    double shininess = 0.0;
    // Shininess keeps its default unless the property is found.
    if (number("ShininessExponent", shininess)) out.shininess = shininess;
    duzVectorTemplate3<double> transparent;
    double transparency = 0.0;
    const bool hasTransparent = triple("TransparentColor", transparent);
    const bool hasTransparency = number("TransparencyFactor", transparency);
    // Only a factor of 0.3 gives alpha 0.7; only a colour with mean 0.4 gives 0.6; with neither,
    // alpha keeps its default.
    if (hasTransparent && hasTransparency)
        out.alpha = 1.0 - Mean(transparent) * transparency;
    else if (hasTransparency)
        out.alpha = 1.0 - transparency;
    else if (hasTransparent)
        out.alpha = 1.0 - Mean(transparent);
    double reflection = 0.0;
    if (number("ReflectionFactor", reflection)) out.reflectivity = reflection;
}

bool KDuzWriterDuz::WriteMaterial(KDuzSurfaceMaterial* material) {
    // Each material is noted once: the set rejects repeats and the vector keeps the order of first
    // meeting.
    if (mMaterialsMetSet.insert(material).second) mMaterialsMet.push_back(material);
    KDuzMaterialValues values;
    GetMaterialValues(material, values);
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kMaterial);
    duz.FieldWriteKString(material->GetNameWithPrefix());
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "Version", 100);
    // The shading model is written in lower case.
    duz.FieldWriteNamedString("ShadingModel", values.shadingModel.Lower().Buffer());
    // Four colour fields, always in this order, each with three doubles.
    const std::pair<const char*, const double*> colours[] = {
        {"Ambient", values.ambient}, {"Diffuse", values.diffuse}, {"Specular", values.specular},
        {"Emissive", values.emissive}};
    for (const auto& [name, rgb] : colours) {
        duz.FieldWriteBegin(name);
        for (int k = 0; k < 3; ++k) duz.FieldWriteDouble(rgb[k]);
        duz.FieldWriteEnd();
    }
    KDuz6WriteDoubleField(duz, "Shininess", values.shininess);
    KDuz6WriteDoubleField(duz, "Alpha", values.alpha);
    KDuz6WriteDoubleField(duz, "Reflectivity", values.reflectivity);
    // Materials without animation flags get no list; with flags, the set ones are listed in this
    // fixed order.
    if (const KDuzMaterialAnimationFlags* flags = FindMaterialFlags(material)) {
        std::vector<const char*> animated;
        if (flags->emissive) animated.push_back("Emissive");
        if (flags->ambient) animated.push_back("Ambient");
        if (flags->diffuse) animated.push_back("Diffuse");
        if (flags->specular) animated.push_back("Specular");
        if (flags->opacity) animated.push_back("Opacity");
        if (flags->reflectivity) animated.push_back("Reflectivity");
        if (flags->shininess) animated.push_back("Shininess");
        // The same list goes out under two field names; with no flag set, neither field is
        // written.
        if (!animated.empty()) {
            WriteList(duz, "AnimatedProperty", animated);
            WriteList(duz, "Animated", animated);
        }
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return true;
}

// Writes one inline texture record; the media name written is whatever the texture holds when this
// runs.
void KDuzWriterDuz::WriteTexture(KDuzTexture* texture) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kTexture);
    duz.FieldWriteKString(texture->GetNameWithPrefix());
    duz.FieldWriteBlockBegin();
    duz.FieldWriteNamedString(duz5::kType, texture->GetTextureType());
    KDuz6WriteIntField(duz, "Version", 202);
    duz.FieldWriteNamedString("TextureName", texture->GetNameWithPrefix().Buffer());
    duz.FieldWriteNamedString(duz5::kMedia, texture->GetMediaName());
    // Translation and scaling keep only their first two components; rotation is written with all
    // three.
    const KgeTVector t = texture->GetDefaultT();
    const KgeTVector s = texture->GetDefaultS();
    const KgeTVector r = texture->GetDefaultR();
    WriteTwo(duz, "Translation", t[0], t[1]);
    WriteTwo(duz, "Scaling", s[0], s[1]);
    double u = 0.0;
    double v = 0.0;
    // V first, as readers of version 5 files take them.
    texture->GetModelUVTranslation(u, v);
    // With u = 0.1 and v = 0.2 the field holds 0.2 then 0.1.
    WriteTwo(duz, "ModelUVTranslation", v, u);
    texture->GetModelUVScaling(u, v);
    WriteTwo(duz, "ModelUVScaling", v, u);
    KDuz6WriteVector3Field(duz, "Rotation", r);
    KDuz6WriteDoubleField(duz, "TextureAlpha", texture->GetDefaultAlpha());
    const int alpha = texture->GetAlphaSource();
    // A source of 1 gives "RGB_Intensity", 2 gives "Alpha_Black", and any other value gives
    // "None".
    duz.FieldWriteNamedString("Texture_Alpha_Source", alpha == 1 ? "RGB_Intensity" : alpha == 2 ? "Alpha_Black" : "None");
    // Readers of this layout trade the first and fourth values; they are
    // stored traded, so a file read back gives the texture its own cropping.
    duz.FieldWriteBegin("Cropping");
    duz.FieldWriteInt(texture->GetFourthCropping());
    duz.FieldWriteInt(texture->GetSecondCropping());
    duz.FieldWriteInt(texture->GetThirdCropping());
    duz.FieldWriteInt(texture->GetFirstCropping());
    duz.FieldWriteEnd();
    static const char* const kMappings[] = {"None", "Planar", "Spherical", "Cylindrical",
                                            "Box",  "Face",   "UV",        "Environment"};
    const int mapping = texture->GetMappingType();
    // Only 0 to 7 index the table; any other value, such as −1 or 8, is written as "UV".
    duz.FieldWriteNamedString("Texture_Mapping_Type", mapping >= 0 && mapping <= 7 ? kMappings[mapping] : "UV");
    const int normal = texture->GetPlanarMappingNormal();
    // A normal of 1 gives Y, 2 gives Z, and any other value gives X.
    duz.FieldWriteNamedString("Texture_Planar_Mapping_Normal", normal == 1 ? "Y" : normal == 2 ? "Z" : "X");
    KDuz6WriteIntField(duz, "SwapUV", texture->GetSwapUV() ? 1 : 0);
    KDuz6WriteIntField(duz, "MaterialMode", texture->GetMaterialMode());
    static const char* const kUses[] = {"Standard", "ShadowMap", "LightMap", "SphericalReflexionMap",
                                        "SphereReflexionMap", "BumpNormalMap"};
    const int use = texture->GetTextureUse();
    // Only 1 to 5 index the table; 0 and out-of-range values give "Standard", the same text as the
    // table's first entry.
    duz.FieldWriteNamedString("TextureUse", use >= 1 && use <= 5 ? kUses[use] : "Standard");
    KDuz6WriteIntField(duz, "WrapU", texture->GetWrapModeU());
    KDuz6WriteIntField(duz, "WrapV", texture->GetWrapModeV());
    KDuz6WriteIntField(duz, "BlendMode", texture->GetBlendMode());
    // Texture animation flags are listed in fixed order and written under the same two field names
    // as for materials, only when at least one is set.
    if (const KDuzTextureAnimationFlags* flags = FindTextureFlags(texture)) {
        std::vector<const char*> animated;
        if (flags->translation) animated.push_back("Translation");
        if (flags->rotation) animated.push_back("Rotation");
        if (flags->scaling) animated.push_back("Scaling");
        if (flags->alpha) animated.push_back("Alpha");
        if (!animated.empty()) {
            WriteList(duz, "AnimatedProperty", animated);
            WriteList(duz, "Animated", animated);
        }
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

}  // namespace duzsdk
