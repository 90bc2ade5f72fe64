// The sections of version 5 files besides the objects: old-layout global
// settings, "Media", "GoboManager", the duplicate merges, old-layout
// "CHARACTER" blocks with their control sets, and the poses kept in
// "SceneGenericPersistence".
#include <cctype>
#include <cstring>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/base/KPath.h"
#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzCharacterParameterBlock.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/character/KDuzControlSet.h"
#include "sdk/character/KDuzControlSetPlug.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/geometry/KDuzVideo.h"

namespace duzsdk {

namespace {

// Gives the next text value of the open field, or "" once its values are used up, so a record with
// too few values yields an empty name that matches nothing instead of reading past the field.
const char* NextText(KDuz& duz) { return duz.FieldReadGetRemainingValueCount() > 0 ? duz.FieldReadString() : ""; }

// Opens a named field and its block together and returns true only when both opened. A field
// present without a block is closed again, so the reader is never left inside a half-opened field.
// Every true result must be paired with LeaveBlock.
bool EnterBlock(KDuz& duz, const char* name) {
    if (!duz.FieldReadBegin(name)) return false;
    if (duz.FieldReadBlockBegin()) return true;
    duz.FieldReadEnd();
    return false;
}

// Undoes EnterBlock in reverse order: the block closes first, then the field that holds it.
void LeaveBlock(KDuz& duz) {
    duz.FieldReadBlockEnd();
    duz.FieldReadEnd();
}

// Pairs a field of an old-layout character block with the character link id that a single link
// read from it fills.
struct SingleLink {
    const char* field;
    int id;
};
// ReadOldCharacterBody walks these in order and skips any field the character block lacks.
constexpr SingleLink kSingleLinks[] = {
    {"REFERENCE", kDuzCharacterReferenceId},        {"LEFT_FLOOR", kDuzCharacterLeftFootFloorId},
    {"RIGHT_FLOOR", kDuzCharacterRightFootFloorId},  {"LEFT_HANDFLOOR", kDuzCharacterLeftHandFloorId},
    {"RIGHT_HANDFLOOR", kDuzCharacterRightHandFloorId},
};
// Pairs a block name with the node group number handed to KDuzCharacterNodeGroupSize and
// KDuzCharacterNodeGroupId.
struct GroupLink {
    const char* field;
    int group;
};
// The group numbers do not follow table order ("NECK" is 9, "ROLL" is 3), so callers must take the
// group from the entry, never from its position. ReadControlSet also walks this table but skips
// group 7, the "PROPS" entry.
constexpr GroupLink kGroupLinks[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},       {"ROLL", 3},  {"SPECIAL", 4},
    {"LEFTHAND", 5}, {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};

}  // namespace

// ---- old-layout global settings ----------------------------------------------

bool KDuzReaderDuz::ReadGlobalLightSettings(KDuzScene* scene) {
    // The shared reader runs first, and a failure returns false with the fog untouched. After a
    // successful read the fog keeps its red, green and blue, but its alpha is forced to 1.0
    // whatever the file held.
    if (!KDuzReaderDuz6::ReadGlobalLightSettings(scene)) return false;
    KDuzGlobalLightSettings* settings = scene->GetGlobalLightSettings();
    KDuzRGBAColor fog = settings->GetFogColor();
    fog.mAlpha = 1.0;
    settings->SetFogColor(fog);
    return true;
}

// Reads in a fixed order: light settings, renderer, the producer cameras inside "Settings", then
// time settings. With no scene or no field file nothing is read.
void KDuzReaderDuz::ReadOldGlobalSettings(KDuzScene* scene) {
    KDuz* duz = GetFieldFile();
    if (scene == nullptr || duz == nullptr) return;
    ReadGlobalLightSettings(scene);
    ReadRendererSetting(scene);
    // Producer cameras come before the time settings in "Settings".
    if (EnterBlock(*duz, duz5::kSettings)) {
        // A null camera-settings object leaves every camera unmatched, but each producer field is
        // still opened and closed so the reader moves past it.
        KDuzGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings();
        // Each producer camera field must reach the FieldReadEnd at the bottom of the loop, even
        // when its name matches no camera.
        while (duz->FieldReadBegin(duz5::kProducerCamera)) {
            // The camera name is the field's first value with both prefixes stripped before it is
            // compared.
            const KString name = StripProducerCameraPrefix(KDuz6StripPrefix(NextText(*duz)).Buffer());
            // The position in this list is the index passed to GetProducerCamera: "Producer
            // Perspective" gives 0 and "Producer Left" gives 6.
            static const char* const kProducers[] = {"Producer Perspective", "Producer Top",  "Producer Bottom",
                                                     "Producer Front",       "Producer Back", "Producer Right",
                                                     "Producer Left"};
            KDuzCamera* camera = nullptr;
            // An unknown name leaves camera null, so its block is never entered.
            for (int i = 0; i < 7 && cameras != nullptr; ++i)
                if (name == KString(kProducers[i]))
                    camera = cameras->GetProducerCamera(i);
            if (camera != nullptr && duz->FieldReadBlockBegin()) {
                ReadCamera(camera);
                duz->FieldReadBlockEnd();
            }
            duz->FieldReadEnd();
        }
        LeaveBlock(*duz);
    }
    // Time settings are read whether or not a "Settings" block was found.
    ReadTimeSettings(scene);
}

// ---- "Media" --------------------------------------------------------------------

void KDuzReaderDuz::ReadMedia(KDuzScene* scene) {
    KDuz* duz = GetFieldFile();
    if (scene == nullptr || duz == nullptr) return;
    // names and files run in parallel, and listed maps a clip name to its position in files.
    std::vector<KString> names;
    std::vector<KString> files;
    std::unordered_map<std::string, size_t> listed;
    // Only the old layout has a "Media" block. In any other layout names stays empty and the
    // function returns before walking the scene.
    if (OldLayout() && EnterBlock(*duz, duz5::kMedia)) {
        // The outer "Video" block holds one inner "Video" field per clip.
        if (EnterBlock(*duz, duz5::kVideo)) {
            while (duz->FieldReadBegin(duz5::kVideo)) {
                const KString name = KDuz6StripPrefix(NextText(*duz));
                // Records with an empty name, or with a name already listed, are skipped without
                // entering their block, so the first clip of a name wins.
                const bool known = name.IsEmpty() || listed.count(name.Buffer()) != 0;
                if (!known && duz->FieldReadBlockBegin()) {
                    // Only records whose type is the clip type give a file. Other records are
                    // passed over.
                    if (KString(duz->FieldReadStringOrDefault(duz5::kType, "")) == KString(duz5::kClip)) {
                        const KString file = ReadMediaFileName();
                        // A clip whose file resolves to empty is not listed, so a later record of
                        // the same name can still claim that name.
                        if (!file.IsEmpty()) {
                            names.push_back(name);
                            files.push_back(file);
                            listed.emplace(name.Buffer(), files.size() - 1);
                        }
                    }
                    duz->FieldReadBlockEnd();
                }
                duz->FieldReadEnd();
            }
            LeaveBlock(*duz);
        }
        LeaveBlock(*duz);
    }
    // With no clips there is nothing to match, so the three scene walks are skipped.
    if (names.empty()) return;
    // Maps a media name to its clip's file. A null name finds nothing. The returned pointer into
    // files stays valid because files no longer grows.
    auto find = [&](const char* name) -> const KString* {
        const auto found = name != nullptr ? listed.find(name) : listed.end();
        return found != listed.end() ? &files[found->second] : nullptr;
    };
    std::vector<KDuzObject*> sceneTextures;
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassTexture), sceneTextures);
    for (KDuzObject* object : sceneTextures) {
        auto* texture = dynamic_cast<KDuzTexture*>(object);
        const KString* file = texture != nullptr ? find(texture->GetMediaName()) : nullptr;
        if (file == nullptr) continue;
        // The cleaned path becomes the file name. A relative name is derived from the file's
        // folder only when the texture has none, so one read from the file is kept.
        const KString clean = KPathClean(file->Buffer());
        texture->SetFileName(clean.Buffer());
        if (KString(texture->GetRelativeFileName()).IsEmpty())
            texture->SetRelativeFileName(duz->ResolvePathFromFileFolder(clean.Buffer()));
    }
    std::vector<KDuzObject*> cameras;
    KDuzCollectSrcObjects(scene, KDuzCamera::ClassId(), cameras);
    for (KDuzObject* object : cameras) {
        auto* camera = dynamic_cast<KDuzCamera*>(object);
        // A camera whose background media names a clip only adds an entry to mSkippedKinds.
        const KString* file = camera != nullptr ? find(camera->GetBackgroundMediaName()) : nullptr;
        // Cameras keep no background file name in this SDK.
        if (file != nullptr) mSkippedKinds.insert("camera background media");
    }
    std::vector<KDuzObject*> lights;
    KDuzCollectSrcObjects(scene, KDuzLight::ClassId(), lights);
    for (KDuzObject* object : lights) {
        auto* light = dynamic_cast<KDuzLight*>(object);
        // A light's current file name is used as a media name and is replaced by the clip's
        // cleaned file when it matches.
        const KString* file = light != nullptr ? find(light->GetFileName()) : nullptr;
        if (file != nullptr) light->SetFileName(KPathClean(file->Buffer()).Buffer());
    }
}

// Must be called with a clip record's block open. Records older than version 101 (the default when
// no version is given is 100) keep originalFormat true, so their embedded images are never
// converted.
KString KDuzReaderDuz::ReadMediaFileName() {
    KDuz* duz = GetFieldFile();
    bool originalFormat = true;
    KString originalName;
    if (duz->FieldReadIntOrDefault(duz6::kVersion, 100) >= 101) {
        originalFormat = duz->FieldReadIntOrDefault("OriginalFormat", 1) != 0;
        originalName = duz->FieldReadStringOrDefault("OriginalFilename", "");
    }
    KString fileName(duz->FieldReadStringOrDefault(duz5::kFilename, ""));
    KString relativeName(duz->FieldReadStringOrDefault(duz5::kRelativeFilename, ""));
    // Embedded content is extracted, starting from the record's own file and relative names. A
    // "Content" field with no values is closed and the stored paths are used instead.
    if (duz->FieldReadBegin(duz5::kContent)) {
        KString extractedName = fileName;
        KString extractedRelative = relativeName;
        bool extracted = false;
        // written is true only when the field has values and the extraction succeeds. extracted
        // reports whether this call created the file.
        const bool written = duz->FieldReadGetValueCount() > 0 &&
                             duz->FieldReadEmbeddedFile(extractedName, extractedRelative, nullptr, &extracted);
        duz->FieldReadEnd();
        if (written) {
            // Converting removes the file converted: only one this read
            // has just made, never a file the record merely names.
            if (extracted && !originalFormat)
                KDuz6ConvertEmbeddedImage(MakeRecordContext(), originalName.Buffer(), extractedName, extractedRelative);
            return extractedName;
        }
    }
    // Used when there is no content or the extraction failed.
    return ChooseMediaPath(fileName, relativeName);
}

// Both names are joined to the file's folder. An existing absolute path wins, then an existing
// relative one. If neither exists, the absolute path is returned when a file name was given, else
// the relative one, which may be empty. Example: fileName "a.png" absent on disk and relativeName
// "tex/a.png" present give the joined "tex/a.png".
KString KDuzReaderDuz::ChooseMediaPath(const KString& fileName, const KString& relativeName) {
    KDuz* duz = GetFieldFile();
    const KString absolute(fileName.IsEmpty() ? "" : duz->JoinFileFolderPath(fileName.Buffer()));
    const KString relative(relativeName.IsEmpty() ? "" : duz->JoinFileFolderPath(relativeName.Buffer()));
    if (!absolute.IsEmpty() && KPathFileExists(absolute.Buffer())) return absolute;
    if (!relative.IsEmpty() && KPathFileExists(relative.Buffer())) return relative;
    if (!fileName.IsEmpty()) return absolute;
    return relative;
}

// ---- "GoboManager" ----------------------------------------------------------------

void KDuzReaderDuz::ReadGoboManager(KDuzScene* scene) {
    // Does nothing without a scene, a field file or a "GoboManager" block.
    KDuz* duz = GetFieldFile();
    if (scene == nullptr || duz == nullptr || !EnterBlock(*duz, duz5::kGoboManager)) return;
    struct Gobo {
        KString name;
        KString path;
    };
    std::vector<Gobo> gobos;
    // Every gobo record is read before any light link, so the name index below is complete when
    // the links are resolved.
    while (duz->FieldReadBegin(duz5::kGobo)) {
        if (duz->FieldReadBlockBegin()) {
            Gobo gobo;
            gobo.name = KDuz6StripPrefix(duz->FieldReadStringOrDefault(duz5::kGoboName, ""));
            gobo.path = duz->FieldReadStringOrDefault(duz5::kGoboPath, "");
            // The light takes the gobo's file; its three draw flags have no
            // place in this SDK's lights.
            if (duz->FieldGetInstanceCount(duz5::kDrawComponent) > 0) mSkippedKinds.insert(duz5::kGobo);
            // A gobo field without a block is not recorded and no light can name it.
            gobos.push_back(gobo);
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    // Light links name nodes, so the nodes below the root are indexed by name once rather than
    // searched for each link.
    const std::unordered_map<std::string, KDuzNode*> nodes = IndexNodesBelow(scene->GetRootNode());
    // The first gobo of a name is the one lights use.
    std::unordered_map<std::string, const Gobo*> byName;
    // The pointers into gobos stay valid because the vector no longer grows.
    for (const Gobo& gobo : gobos) byName.emplace(gobo.name.Buffer(), &gobo);
    while (duz->FieldReadBegin(duz5::kLightGobo)) {
        // Each light-gobo field holds the light's node name, then the gobo name, both with their
        // prefix stripped.
        const KString lightName = KDuz6StripPrefix(NextText(*duz));
        const KString goboName = KDuz6StripPrefix(NextText(*duz));
        const auto node = nodes.find(lightName.Buffer());
        // The node must exist and carry a KDuzLight. Otherwise, or when the gobo name is unknown,
        // the link is dropped silently.
        auto* light = node != nodes.end() ? dynamic_cast<KDuzLight*>(node->second->GetLight()) : nullptr;
        const auto gobo = byName.find(goboName.Buffer());
        if (light != nullptr && gobo != byName.end()) light->SetFileName(gobo->second->path.Buffer());
        duz->FieldReadEnd();
    }
    LeaveBlock(*duz);
}

// ---- merges -----------------------------------------------------------------------

void KDuzReaderDuz::DropAndRemap(const std::unordered_map<KDuzObject*, KDuzObject*>& twins) {
    // Names that reached a removed object now reach its twin, so later
    // connections and takes land on the survivor.
    mNames.ForEach([&](KDuzReaderNameMap::Entry& mapped) {
        // twins maps each removed object to its survivor, so only entries that reached a removed
        // object change.
        const auto twin = twins.find(mapped.object);
        if (twin == twins.end()) return;
        mapped.object = twin->second;
        // The handle is rebuilt from the survivor's internal plug, so handle and object agree
        // again.
        mapped.handle = HdlKObject::FromPlug(twin->second->GetInternalPlug());
    });
    // Mirrored names are remapped only when mirroring is enabled and a file is open. The callback
    // returns the survivor for a removed object and null for any other object.
    if (mMirrorNames && mFile != nullptr) {
        mFile->RemapMirroredNames([&](const KDuzObject* object) -> KDuzObject* {
            const auto twin = twins.find(const_cast<KDuzObject*>(object));
            return twin != twins.end() ? twin->second : nullptr;
        });
    }
    // Destruction comes last, after the name entries and the mirrored names have moved to the
    // survivors.
    for (const auto& [removed, kept] : twins) removed->Destroy();
}

// Equal objects share their bucket key, so each is compared only with the
// objects of its bucket: many distinct textures or materials stay linear.
template <class T, class Key, class Equal>
std::unordered_map<T*, T*> FindTwins(const std::vector<T*>& objects, Key key, Equal equal) {
    // Objects are bucketed by key in input order, so each bucket keeps the order of objects.
    std::unordered_map<std::string, std::vector<T*>> buckets;
    for (T* object : objects) buckets[key(object)].push_back(object);
    std::unordered_map<T*, T*> twins;
    // Objects are taken in order, and each one not yet removed claims the equal objects that
    // follow it in its bucket. A survivor always comes before anything it claims, so it can never
    // be claimed itself and twins holds no chains. Example: equal A, B, C in one bucket give {B→A,
    // C→A}, and B and C are then skipped.
    for (T* first : objects) {
        if (twins.count(first) != 0) continue;
        const std::vector<T*>& bucket = buckets[key(first)];
        // The walk starts at the bucket's end and stops on reaching first, so only objects after
        // first are compared.
        for (auto later = bucket.rbegin(); later != bucket.rend() && *later != first; ++later)
            if (twins.count(*later) == 0 && equal(**later, *first)) twins.emplace(*later, first);
    }
    return twins;
}

// Rewrites each geometry layer's direct array of textures, or of materials, so that no entry
// points at a removed object.
template <class T>
void RemapLayerElements(KDuzScene* scene, const std::unordered_map<T*, T*>& twins) {
    // Each object of the scene once: a look-up by class and position walks
    // every source.
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    for (KDuzObject* object : geometries) {
        auto* geometry = dynamic_cast<KDuzGeometry*>(object);
        for (int l = 0; geometry != nullptr && l < geometry->GetLayerCount(); ++l) {
            KDuzLayer* layer = geometry->GetLayer(l);
            if (layer == nullptr) continue;
            // A generic lambda, so the same loop serves texture and material elements. A layer
            // without that element is skipped.
            auto remap = [&twins](auto* element) {
                if (element == nullptr) return;
                auto& direct = element->GetDirectArray();
                for (int i = 0; i < direct.Count(); ++i) {
                    const auto twin = twins.find(direct.Data()[i]);
                    if (twin != twins.end()) direct.Data()[i] = twin->second;
                }
            };
            // KDuzTexture selects the texture elements, and any other T selects the material
            // elements.
            if constexpr (std::is_same_v<T, KDuzTexture>) remap(layer->GetTextures());
            else remap(layer->GetMaterials());
        }
    }
}

// Order matters: removed textures are disconnected from the scene and dropped from the layers
// before DropAndRemap destroys them, so nothing still points at a destroyed texture.
void KDuzReaderDuz::MergeDuplicateTextures(KDuzScene* scene) {
    if (scene == nullptr) return;
    std::vector<KDuzTexture*> textures;
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassTexture), objects);
    for (KDuzObject* object : objects)
        if (auto* texture = dynamic_cast<KDuzTexture*>(object)) textures.push_back(texture);
    // Equal textures have equal names up to a trailing number and equal
    // file and media names.
    auto key = [](const KDuzTexture* texture) {
        // A null name counts as empty. Trailing digits and spaces are removed, so "Wood 12" and
        // "Wood3" both become "Wood".
        std::string name = texture->GetName() != nullptr ? texture->GetName() : "";
        while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) != 0 ||
                                 std::isspace(static_cast<unsigned char>(name.back())) != 0))
            name.pop_back();
        // The newline separators keep name, file and media name from running together. The key
        // only narrows the comparison, and IsEqual decides.
        return name + '\n' + (texture->GetFileName() != nullptr ? texture->GetFileName() : "") + '\n' +
               (texture->GetMediaName() != nullptr ? texture->GetMediaName() : "");
    };
    const auto twins =
        FindTwins(textures, key, [](const KDuzTexture& a, const KDuzTexture& b) { return a.IsEqual(b); });
    if (twins.empty()) return;
    for (const auto& [removed, kept] : twins) scene->DisconnectSrcObject(removed);
    RemapLayerElements(scene, twins);
    // DropAndRemap takes the map with both sides widened to KDuzObject*.
    DropAndRemap(std::unordered_map<KDuzObject*, KDuzObject*>(twins.begin(), twins.end()));
}

// Follows the same disconnect, layer remap and destroy order as MergeDuplicateTextures.
void KDuzReaderDuz::MergeDuplicateMaterials(KDuzScene* scene) {
    if (scene == nullptr) return;
    std::vector<KDuzSurfaceMaterial*> materials;
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassSurfaceMaterial), objects);
    for (KDuzObject* object : objects)
        if (auto* material = dynamic_cast<KDuzSurfaceMaterial*>(object)) materials.push_back(material);
    // Equal materials have equal shading models and, with a diffuse colour,
    // equal diffuse colours.
    // Read from the values: the materials stay without handles.
    auto key = [](const KDuzSurfaceMaterial* material) {
        std::string text = material->GetShadingModelText().Buffer();
        // Only Lambert materials add their diffuse colour to the key. Others are bucketed by
        // shading model alone.
        if (dynamic_cast<const KDuzSurfaceLambert*>(material) != nullptr) {
            const duzVectorTemplate3<double> diffuse = material->GetBuiltInDouble3(eMaterialDiffuseColor);
            // Adding 0.0 turns -0.0 into 0.0, so both zeros print the same. std::to_string keeps
            // six decimals, so colours that differ only below that share a bucket and IsEqual
            // tells them apart.
            for (int i = 0; i < 3; ++i) text += '\n' + std::to_string(diffuse[i] + 0.0);
        }
        return text;
    };
    const auto twins = FindTwins(materials, key, [](const KDuzSurfaceMaterial& a, const KDuzSurfaceMaterial& b) {
        return a.IsEqual(b);
    });
    if (twins.empty()) return;
    for (const auto& [removed, kept] : twins) scene->DisconnectSrcObject(removed);
    RemapLayerElements(scene, twins);
    DropAndRemap(std::unordered_map<KDuzObject*, KDuzObject*>(twins.begin(), twins.end()));
}

// ---- old-layout characters -----------------------------------------------------------

void KDuzReaderDuz::ReadCharacters(KDuzScene* scene) {
    // Old layout only. The first loop creates every character and reads its body. The second wires
    // inputs afterwards, because an input may name a character that comes later in the file.
    KDuz* duz = GetFieldFile();
    if (!OldLayout() || scene == nullptr || duz == nullptr) return;
    struct Input {
        KDuzCharacter* character;
        int type;
        int index;
    };
    std::vector<Input> inputs;
    while (duz->FieldReadBegin(duz5::kCharacter)) {
        if (duz->FieldReadBlockBegin()) {
            KString name;
            // Unnamed characters take the default name plus a counter held across calls: the first
            // gets the bare name, the second the name with "1", the third with "2".
            if (duz->FieldGetInstanceCount(duz5::kCharacterName) > 0) {
                name = KDuz6StripPrefix(duz->FieldReadStringOrDefault(duz5::kCharacterName, ""));
            } else {
                name = duz5::kDefaultCharacterName;
                if (mUnnamedCharacters > 0) name += KString(std::to_string(mUnnamedCharacters).c_str());
                ++mUnnamedCharacters;
            }
            // A negative index means no character was made. Its block is still closed and it gets
            // no input.
            const int index = MadeIndex(scene->CreateCharacter(name.Buffer()));
            auto* character = index >= 0 ? dynamic_cast<KDuzCharacter*>(scene->GetCharacter(index)) : nullptr;
            if (character != nullptr) {
                // The input starts from the character's own input type with no index, and the body
                // may overwrite both.
                Input input{character, character->GetInputType(), -1};
                ReadOldCharacterBody(*character, input.type, input.index);
                inputs.push_back(input);
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    for (Input& input : inputs) {
        KDuzControlSet* controlSet = input.character->GetControlSet();
        int plugIndex = -1;
        // Only a control set whose type is not 0 gets a plug. The plug is named after the
        // character plus the suffix and takes the set's type.
        if (controlSet != nullptr && controlSet->GetType() != 0) {
            KString plugName(input.character->GetName());
            plugName += duz5::kControlSetPlugSuffix;
            plugIndex = MadeIndex(scene->CreateControlSetPlug(plugName.Buffer()));
            if (auto* plug = dynamic_cast<KDuzControlSetPlug*>(scene->GetControlSetPlug(plugIndex)))
                plug->SetControlSetType(controlSet->GetType());
        }
        // The new plug stands in for the input only of a control-set input:
        // a character input keeps the character index the file gave.
        if (input.type == 2 && plugIndex >= 0) input.index = plugIndex;
        // An index is used only when it is within the count of characters or plugs. Any other type
        // or index leaves the input unset.
        if (input.type == 1 && input.index >= 0 && input.index < scene->GetCharacterCount())
            input.character->SetInput(1, scene->GetCharacter(input.index));
        else if (input.type == 2 && input.index >= 0 && input.index < scene->GetControlSetPlugCount())
            input.character->SetInput(2, scene->GetControlSetPlug(input.index));
    }
}

void KDuzReaderDuz::ReadOldCharacterBody(KDuzCharacter& character, int& inputType, int& inputIndex) {
    KDuz* duz = GetFieldFile();
    // Wraps the character's internal properties before any field is applied to them.
    character.WrapInternalProperties();
    // These three values are read and their results dropped, so the character takes nothing from
    // them.
    duz->FieldReadIntOrDefault("CHARACTERIZE", 0);
    duz->FieldReadIntOrDefault("LOCK_XFORM", 0);
    duz->FieldReadIntOrDefault("LOCK_PICK", 0);
    // A missing field keeps the character's existing input type.
    inputType = duz->FieldReadIntOrDefault(duz5::kInputOutputType, inputType);
    // An actor input index is read only to record that kind as skipped.
    if (inputType == 0) inputIndex = duz->FieldReadIntOrDefault(duz5::kActorIndex, -1);
    if (inputType == 0 && inputIndex >= 0) mSkippedKinds.insert("actor input");
    // A control-set input (type 2) reads no index here. It keeps -1 until ReadCharacters
    // substitutes the new plug.
    if (inputType == 1) inputIndex = duz->FieldReadIntOrDefault(duz5::kCharacterIndex, -1);
    for (const SingleLink& single : kSingleLinks) {
        if (!EnterBlock(*duz, single.field)) continue;
        ReadCharacterLinkOld(character, single.id);
        LeaveBlock(*duz);
    }
    for (const GroupLink& group : kGroupLinks) {
        if (!EnterBlock(*duz, group.field)) continue;
        ReadCharacterGroupLinksOld(character, group.group);
        LeaveBlock(*duz);
    }
    // The game-mode parent block is read as group links of group 8.
    if (EnterBlock(*duz, duz5::kGameModeParent)) {
        ReadCharacterGroupLinksOld(character, 8);
        LeaveBlock(*duz);
    }
    if (EnterBlock(*duz, duz5::kFilterSet)) {
        ReadCharacterParameters(character);
        LeaveBlock(*duz);
    }
    if (KDuzControlSet* controlSet = character.GetControlSet()) {
        // The old block name is looked up only when the new one is absent, because the || stops at
        // the first success.
        if (EnterBlock(*duz, duz5::kControlSet) || EnterBlock(*duz, duz5::kOldControlSet)) {
            ReadControlSet(*controlSet);
            LeaveBlock(*duz);
        }
    }
}

void KDuzReaderDuz::ReadCharacterLinkOld(KDuzCharacter& character, int id) {
    KDuz* duz = GetFieldFile();
    // One link from every field of the block: a link with neither node nor
    // template name keeps its offsets and rotation space all the same.
    KDuzCharacterLink link;
    // The node is looked up only when a model name is given.
    const KString model = KDuz6StripPrefix(duz->FieldReadStringOrDefault("MODEL", ""));
    if (!model.IsEmpty()) link.mNode = FindNodeByName(model.Buffer());
    ReadCharacterLinkFields(link);
    character.SetCharacterLink(id, link, true);
}

// The first LINK decides the mode for the whole group. If it carries a name, every link is
// resolved by name. Otherwise links fill the group's entries by position.
void KDuzReaderDuz::ReadCharacterGroupLinksOld(KDuzCharacter& character, int group) {
    KDuz* duz = GetFieldFile();
    if (!duz->FieldReadBegin("LINK")) return;
    const KString first = KDuz6StripPrefix(NextText(*duz));
    duz->FieldReadEnd();
    // The peek consumed the first LINK, so rewinding lets the loop below start from it again.
    duz->FieldReadRewind();
    const int size = KDuzCharacterNodeGroupSize(group);
    // position counts every LINK field, with or without a block. In positional mode, links past
    // the group size are dropped: with a size of 3, the fourth and fifth links are ignored.
    for (int position = 0; duz->FieldReadBegin("LINK"); ++position) {
        int id = -1;
        if (!first.IsEmpty()) {
            const KString name = KDuz6StripPrefix(NextText(*duz));
            int foundGroup = group;
            int entry = 0;
            // Named links may name a node of any group.
            if (KDuzCharacterFindNodeByName(name.Buffer(), false, foundGroup, entry))
                id = KDuzCharacterNodeGroupId(foundGroup, entry);
        } else if (position < size) {
            id = KDuzCharacterNodeGroupId(group, position);
        }
        // An unresolved name or an excess position leaves id at -1, so the link's block is
        // skipped.
        if (id >= 0 && duz->FieldReadBlockBegin()) {
            ReadCharacterLinkOld(character, id);
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
}

void KDuzReaderDuz::ReadCharacterParameters(KDuzCharacter& character) {
    KDuz* duz = GetFieldFile();
    KDuzCharacterParameterBlock* block = character.GetSolverParameters();
    // A character without solver parameters reads none, and its "PARAM" fields stay unread.
    if (block == nullptr) return;
    while (duz->FieldReadBegin(duz5::kParam)) {
        if (duz->FieldReadBlockBegin()) {
            const KString name(duz->FieldReadStringOrDefault("NAME", "PARAM"));
            const int mode = duz->FieldReadIntOrDefault("MODE", 0);
            const double value = duz->FieldReadDoubleOrDefault("VALUE", 0.0);
            // VALUE0 defaults to VALUE, which defaults to 0.0.
            const double value0 = duz->FieldReadDoubleOrDefault("VALUE0", value);
            // These two names fill three rows, the name plus X, Y or Z. VALUE1 and VALUE2 default
            // to VALUE0: a record with VALUE0 2 and only VALUE1 5 gives X 2, Y 5 and Z 2.
            if (name == KString("ChestTOffset") || name == KString("HipsTOffset")) {
                const double values[3] = {value0, duz->FieldReadDoubleOrDefault("VALUE1", value0),
                                          duz->FieldReadDoubleOrDefault("VALUE2", value0)};
                const char* axes[3] = {"X", "Y", "Z"};
                for (int axis = 0; axis < 3; ++axis) {
                    KString rowName(name);
                    rowName += axes[axis];
                    const int row = KDuzCharacterParameterIndex(rowName.Buffer());
                    // Rows that the parameter index does not know are skipped, both here and for
                    // single names.
                    if (row < 0) continue;
                    block->SetMode(row, mode);
                    block->SetValue(row, 0, values[axis]);
                }
            } else {
                const int row = KDuzCharacterParameterIndex(name.Buffer());
                if (row >= 0) {
                    block->SetMode(row, mode);
                    block->SetValue(row, 0, value0);
                }
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
}

void KDuzReaderDuz::ReadControlSet(KDuzControlSet& controlSet) {
    KDuz* duz = GetFieldFile();
    // Each default is the set's current value, so a missing field leaves it unchanged.
    controlSet.SetType(duz->FieldReadIntOrDefault("TYPE", controlSet.GetType()));
    controlSet.SetLockTransform(duz->FieldReadIntOrDefault("LOCK_XFORM", controlSet.GetLockTransform()) != 0);
    controlSet.SetLockPick(duz->FieldReadIntOrDefault("LOCK_PICK", controlSet.GetLockPick()) != 0);
    // Reads a link's model and template name and stores the link only when IsSet reports it as
    // set.
    auto readLink = [&](int id) {
        KDuzControlSetLink link;
        link.mNode = FindNodeByName(KDuz6StripPrefix(duz->FieldReadStringOrDefault("MODEL", "")).Buffer());
        link.mTemplateName = duz->FieldReadStringOrDefault("NAME", "");
        if (link.IsSet()) controlSet.SetControlSetLink(id, link);
    };
    if (EnterBlock(*duz, "REFERENCE")) {
        readLink(kDuzCharacterReferenceId);
        LeaveBlock(*duz);
    }
    for (const GroupLink& group : kGroupLinks) {
        // Group 7, the "PROPS" entry, is skipped for control sets.
        if (group.group == 7 || !EnterBlock(*duz, group.field)) continue;
        const int size = KDuzCharacterNodeGroupSize(group.group);
        bool byName = false;
        // Same peek-and-rewind as ReadCharacterGroupLinksOld. A block with no LINK leaves byName
        // false, and the loop then reads nothing.
        if (duz->FieldReadBegin("LINK")) {
            byName = !KDuz6StripPrefix(NextText(*duz)).IsEmpty();
            duz->FieldReadEnd();
            duz->FieldReadRewind();
        }
        for (int position = 0; duz->FieldReadBegin("LINK"); ++position) {
            int id = -1;
            if (byName) {
                int foundGroup = group.group;
                int entry = 0;
                if (KDuzCharacterFindNodeByName(KDuz6StripPrefix(NextText(*duz)).Buffer(), false, foundGroup, entry))
                    id = KDuzCharacterNodeGroupId(foundGroup, entry);
            } else if (position < size) {
                id = KDuzCharacterNodeGroupId(group.group, position);
            }
            if (id >= 0 && duz->FieldReadBlockBegin()) {
                readLink(id);
                duz->FieldReadBlockEnd();
            }
            duz->FieldReadEnd();
        }
        LeaveBlock(*duz);
    }
    if (EnterBlock(*duz, duz5::kEffector)) {
        while (duz->FieldReadBegin("LINK")) {
            if (duz->FieldReadBlockBegin()) {
                // An unknown effector name or node drops the link, though its block is still
                // closed.
                const int id = KDuzControlSet::GetEffectorIdFromName(duz->FieldReadStringOrDefault("NAME", "Unknown"));
                KDuzNode* node = FindNodeByName(KDuz6StripPrefix(duz->FieldReadStringOrDefault("MODEL", "")).Buffer());
                if (id >= 0 && node != nullptr) {
                    KDuzControlSetEffector effector;
                    // Starting from the current record keeps any flag the file omits.
                    if (const KDuzControlSetEffector* current = controlSet.GetEffectorRecord(id)) effector = *current;
                    effector.mNode = node;
                    effector.mShow = duz->FieldReadIntOrDefault("SHOW", effector.mShow) != 0;
                    effector.mTActive = duz->FieldReadIntOrDefault("TACTIVE", effector.mTActive) != 0;
                    effector.mRActive = duz->FieldReadIntOrDefault("RACTIVE", effector.mRActive) != 0;
                    effector.mCandidateTActive =
                        duz->FieldReadIntOrDefault("CANDIDATE_TACTIVE", effector.mCandidateTActive) != 0;
                    effector.mCandidateRActive =
                        duz->FieldReadIntOrDefault("CANDIDATE_RACTIVE", effector.mCandidateRActive) != 0;
                    controlSet.SetEffector(id, effector);
                }
                duz->FieldReadBlockEnd();
            }
            duz->FieldReadEnd();
        }
        LeaveBlock(*duz);
    }
    if (EnterBlock(*duz, duz5::kEffectorAux)) {
        // Counts aux links per effector: the first aux of an id gets 1 and the second gets 2.
        // Dropped links do not advance the count.
        std::unordered_map<int, int> used;
        while (duz->FieldReadBegin("LINK")) {
            if (duz->FieldReadBlockBegin()) {
                const int id = KDuzControlSet::GetEffectorIdFromName(duz->FieldReadStringOrDefault("NAME", "Unknown"));
                KDuzNode* node = FindNodeByName(KDuz6StripPrefix(duz->FieldReadStringOrDefault("MODEL", "")).Buffer());
                if (id >= 0 && node != nullptr) controlSet.SetEffectorAux(id, node, ++used[id]);
                duz->FieldReadBlockEnd();
            }
            duz->FieldReadEnd();
        }
        LeaveBlock(*duz);
    }
}

// ---- poses ----------------------------------------------------------------------------

void KDuzReaderDuz::ReadSceneGenericPersistence(KDuzScene* scene) {
    KDuz* duz = GetFieldFile();
    // Does nothing without a scene, a field file or a "SceneGenericPersistence" block.
    if (scene == nullptr || duz == nullptr || !EnterBlock(*duz, duz5::kSceneGenericPersistence)) return;
    // Bind and rest poses always go through their own pass (see ReadPoses).
    if (OptionIsSet("CHARACTER")) ReadPoses(scene);
    // ReadPoses consumed the "Pose" fields, so rewinding lets the bind and rest pass see them from
    // the start.
    duz->FieldReadRewind();
    ReadBindRestPoses(scene);
    // Rewinds again so the scene info section is searched from the block's start.
    duz->FieldReadRewind();
    if (KDuzSceneInfo* info = ReadSceneInfoSection()) {
        // The previous scene info is destroyed before the new one is set, so only one stays
        // attached.
        if (KDuzSceneInfo* previous = scene->GetSceneInfo()) previous->Destroy();
        scene->SetSceneInfo(info);
    }
    LeaveBlock(*duz);
}

// Returns false when it meets any bind or rest pose it leaves to the other pass. Character poses
// are read whatever the result.
bool KDuzReaderDuz::ReadPoses(KDuzScene* scene) {
    KDuz* duz = GetFieldFile();
    bool result = true;
    while (duz->FieldReadBegin(duz5::kPose)) {
        const KString name = KDuz6StripPrefix(NextText(*duz));
        if (duz->FieldReadBlockBegin()) {
            const KString type(duz->FieldReadStringOrDefault(duz5::kType, ""));
            if (type == KString("CharacterPose")) {
                if (EnterBlock(*duz, duz5::kPoseScene)) {
                    const int index = MadeIndex(scene->CreateCharacterPose(name.Buffer()));
                    auto* pose = index >= 0 ? dynamic_cast<KDuzCharacterPose*>(scene->GetCharacterPose(index)) : nullptr;
                    KDuzScene* poseScene = pose != nullptr ? pose->GetScene() : nullptr;
                    // A character pose whose scene is missing or cannot be read is destroyed
                    // again, and its block is still left.
                    if (index >= 0 && (poseScene == nullptr || !ReadCharacterPoseScene(poseScene, false)))
                        scene->DestroyCharacterPose(index);
                    LeaveBlock(*duz);
                }
            } else if (type == KString("BindPose") || type == KString("RestPose")) {
                // Read once, with its kind, by the bind and rest pose pass.
                result = false;
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    return result;
}

void KDuzReaderDuz::ReadBindRestPoses(KDuzScene* scene) {
    KDuz* duz = GetFieldFile();
    // One record context serves every pose read in this pass.
    const KDuz6RecordContext context = MakeRecordContext();
    while (duz->FieldReadBegin(duz5::kPose)) {
        const KString name = KDuz6StripPrefix(NextText(*duz));
        if (duz->FieldReadBlockBegin()) {
            const KString type(duz->FieldReadStringOrDefault(duz5::kType, ""));
            const bool bind = type == KString("BindPose");
            if (bind || type == KString("RestPose")) {
                // Each bind or rest pose is connected to the scene only when KDuz6ReadPose
                // succeeds. Otherwise it is destroyed.
                KDuzPose* pose = Made(KDuzPose::Create(mManager, name.Buffer()));
                pose->SetIsBindPose(bind);
                if (KDuz6ReadPose(context, pose, bind)) scene->ConnectSrcObject(pose);
                else pose->Destroy();
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
}

}  // namespace duzsdk
