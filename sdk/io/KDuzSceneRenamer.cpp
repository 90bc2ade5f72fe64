#include "sdk/io/KDuzSceneRenamer.h"

#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace duzsdk {

struct KDuzSceneRenamer::Settings {
    int direction;
    bool noCaseCheck;
    bool replaceCharacters;
    bool digitPrefix;
    const char* inSymbol;
    const char* outSymbol;
    bool resolveNameSpaceClashes;
    bool removeClashMarkers;
};

namespace {

struct ModeRow {
    int mode;
    int direction;
    bool noCaseCheck;
    bool replaceCharacters;
    bool digitPrefix;
    const char* inSymbol;
    const char* outSymbol;
    bool resolveNameSpaceClashes;
    bool removeClashMarkers;
};

constexpr ModeRow kModes[] = {
    {1, 0, false, true, false, ":", ":", true, false},
    {2, 0, false, true, false, ":", ":", false, false},
    {3, 0, false, true, false, ":", ":", true, false},
    {4, 0, true, false, false, ":", ":", true, false},
    {6, 0, false, true, false, ":", ":", false, false},
    {7, 1, false, true, false, ":", ":", false, true},
    {10, 0, true, true, false, ".", ":", false, true},
    {11, 1, false, true, false, ":", ".", true, false},
    {12, 0, true, false, false, ":", ":", false, false},
    {13, 1, true, false, false, ":", ":", false, true},
    {16, 0, true, true, false, ":", ":", false, false},
    {17, 0, true, true, true, ":", "_", false, true},
};

// The classes renamed, in this order; names are made unique within a class.
constexpr EDuzClass kRenamedClasses[] = {
    eDuzClassNode,           eDuzClassNodeAttribute, eDuzClassPose,    eDuzClassGlobalSettings,
    eDuzClassSurfaceMaterial, eDuzClassTexture,      eDuzClassVideo,   eDuzClassDeformer,
    eDuzClassSubDeformer,    eDuzClassConstraint,
};

// Whether a class is renamed for the objects asked.
bool Renames(EDuzClass renamed, KDuzSceneRenamer::EObjects objects) {
    return objects == KDuzSceneRenamer::eAllObjects || renamed == eDuzClassNode ||
           renamed == eDuzClassSurfaceMaterial || renamed == eDuzClassTexture;
}

// ASCII case folded, as the renaming compares names for its case check.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint64_t NameHash(const char* name, bool anyCase) {
    uint64_t hash = 14695981039346656037ull;
    for (; *name != '\0'; ++name) hash = (hash ^ static_cast<unsigned char>(anyCase ? Folded(*name) : *name)) * 1099511628211ull;
    return hash;
}

bool SameName(const char* a, const char* b, bool anyCase) {
    if (!anyCase) return std::strcmp(a, b) == 0;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (Folded(*a) != Folded(*b)) return false;
    return *a == *b;
}

// What renaming leaves an object whose name it keeps: the name as it is,
// and the name space before the name's last separator as its extra name
// (none without a separator).
void KeepName(KDuzObject* object, char separator) {
    const char* name = object->GetName();
    const char* last = separator != '\0' ? std::strrchr(name, separator) : nullptr;
    const std::string_view extra = last != nullptr ? std::string_view(name, static_cast<std::size_t>(last - name))
                                                   : std::string_view();
    if (extra != object->GetNameExtra()) object->SetNameExtra(KString(std::string(extra).c_str()));
}

// True when the text holds the start of a clash marker ("_ncl1_",
// "_ncl2_"), in any case.
bool HoldsClashMarker(const char* text) {
    for (; *text != '\0'; ++text)
        if (text[0] == '_' && Folded(text[1]) == 'n' && Folded(text[2]) == 'c' && Folded(text[3]) == 'l') return true;
    return false;
}

// Marks the objects of a class that the two passes of the renaming must
// see (1) and serves the others, which they would leave as they are,
// with KeepName. An object is left out when encoding keeps its name, no
// other object's encoded name is the same (or the same but for case, with
// `anyCase`), and its name holds no clash marker, which every name the
// passes make holds: then neither pass changes it, and no name a pass looks
// up or makes for another is its. One table of places over the names,
// copies only of the names encoding changes.
std::vector<uint8_t> KeepUnclashed(const std::vector<KDuzObject*>& objects, KDuzRenamingStrategy& strategy,
                                   bool anyCase, char separator) {
    const std::size_t count = objects.size();
    if (count >= UINT32_MAX / 4) return std::vector<uint8_t>(count, 1);
    std::vector<const char*> texts(count);
    std::deque<std::string> encoded;
    std::vector<uint8_t> renamed(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = objects[i]->GetName();
        if (strategy.KeepsName(name)) {
            texts[i] = name;
        } else {
            encoded.push_back(strategy.EncodedText(name));
            texts[i] = encoded.back().c_str();
            renamed[i] = 1;
        }
        if (HoldsClashMarker(texts[i])) renamed[i] = 1;
    }
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    constexpr uint32_t kEmpty = UINT32_MAX;
    std::vector<uint32_t> places(capacity, kEmpty);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t at = NameHash(texts[i], anyCase) & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
            if (places[at] == kEmpty) {
                places[at] = static_cast<uint32_t>(i);
                break;
            }
            if (SameName(texts[places[at]], texts[i], anyCase)) {
                renamed[places[at]] = renamed[i] = 1;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        if (renamed[i] == 0) KeepName(objects[i], separator);
    return renamed;
}

void RenameObject(KRenamingStrategy& strategy, KDuzObject* object) {
    KDuzObjectName name(object->GetName());
    strategy.Rename(name);
    object->SetNameExtra(name.GetExtraNameString());
    object->SetName(name.GetCurrentName());
}

}  // namespace

bool KDuzSceneRenamer::SettingsOf(int mode, Settings& settings) {
    for (const ModeRow& row : kModes) {
        if (row.mode != mode) continue;
        settings = Settings{row.direction, row.noCaseCheck, row.replaceCharacters, row.digitPrefix,
                            row.inSymbol, row.outSymbol, row.resolveNameSpaceClashes, row.removeClashMarkers};
        return true;
    }
    return false;
}

std::unique_ptr<KDuzRenamingStrategy> KDuzSceneRenamer::StrategyFor(const Settings& settings,
                                                                 KDuzRenamingStrategy::ENameCharacters characters) {
    auto strategy = std::make_unique<KDuzRenamingStrategy>(settings.direction, false);
    strategy->SetNoCaseCheck(settings.noCaseCheck);
    strategy->SetInNameSpaceSymbol(KString(settings.inSymbol));
    strategy->SetOutNameSpaceSymbol(KString(settings.outSymbol));
    strategy->SetReplaceCharacters(settings.replaceCharacters);
    strategy->SetDigitPrefix(settings.digitPrefix);
    strategy->SetNameCharacters(characters);
    return strategy;
}

void KDuzSceneRenamer::RenameFor(int mode, KDuzRenamingStrategy::ENameCharacters characters, EObjects objects) {
    Settings settings{};
    if (SettingsOf(mode, settings)) Run(settings, characters, objects);
}

bool KDuzSceneRenamer::WrittenNamesKept(int mode, KDuzRenamingStrategy::ENameCharacters characters,
                                        const std::vector<KDuzNode*>& nodes, std::vector<KDuzObject*>& written) {
    written.assign(nodes.begin(), nodes.end());
    if (mScene == nullptr) return true;
    Settings settings{};
    const bool renames = SettingsOf(mode, settings);
    const KClassId nodeId = KDuzClassIdOf(eDuzClassNode);
    const KClassId materialId = KDuzClassIdOf(eDuzClassSurfaceMaterial);
    const KClassId textureId = KDuzClassIdOf(eDuzClassTexture);
    if (!nodeId.IsValid() || !materialId.IsValid() || !textureId.IsValid()) return false;
    const std::unique_ptr<KDuzRenamingStrategy> strategy = renames ? StrategyFor(settings, characters) : nullptr;
    const bool anyCase = renames && !settings.noCaseCheck;
    const char separator = renames ? settings.outSymbol[0] : '\0';

    // The renaming keeps a name that encoding keeps, that holds no clash
    // marker and that no other object's (encoded) name of its class equals.
    // Every material and texture is taken as written (there are few); of
    // the nodes, the names written are put in a small table and every
    // other node's name is looked for there. A name space anywhere among
    // the nodes would let the name-space pass rename written nodes.
    struct Entry {
        const char* text;
        const KDuzObject* object;
    };
    struct Table {
        std::vector<Entry> slots;
        std::size_t mask = 0;
    };
    auto build = [&](const KDuzObject* const* objects, std::size_t count, Table& table) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        table.slots.assign(capacity, Entry{nullptr, nullptr});
        table.mask = capacity - 1;
        for (std::size_t i = 0; i < count; ++i) {
            const KDuzObject* object = objects[i];
            const char* name = object->GetName();
            if (!strategy->KeepsName(name) || HoldsClashMarker(name)) return false;
            for (std::size_t at = NameHash(name, anyCase) & table.mask;; at = (at + 1) & table.mask) {
                Entry& slot = table.slots[at];
                if (slot.text == nullptr) {
                    slot = Entry{name, object};
                    break;
                }
                if (slot.object == object) break;
                if (SameName(slot.text, name, anyCase)) return false;
            }
        }
        return true;
    };
    // True when the text (an object's name, encoded) is another's in the table.
    auto clashes = [&](const Table& table, const KDuzObject* object, const char* text) {
        for (std::size_t at = NameHash(text, anyCase) & table.mask;; at = (at + 1) & table.mask) {
            const Entry& slot = table.slots[at];
            if (slot.text == nullptr) return false;
            if (slot.object != object && SameName(slot.text, text, anyCase)) return true;
        }
    };

    Table table;
    bool kept = !renames || (settings.direction != KDuzRenamingStrategy::eDecode && !settings.removeClashMarkers);
    kept = kept && (!renames || build(written.data(), written.size(), table));
    std::vector<KDuzObject*> textures;
    std::string encoded;
    const KPlug* sources = mScene->GetInternalPlug();
    const int sourceCount = sources != nullptr ? sources->GetSourceCount() : 0;
    for (int i = 0; i < sourceCount; ++i) {
        KDuzObject* object = KDuzGetPublicObject(sources->GetSource(i));
        if (object == nullptr || object == mLeftOut) continue;
        if (object->IsRuntime(nodeId)) {
            if (!kept || !renames) continue;
            const char* text = object->GetName();
            if (!strategy->KeepsName(text)) {
                encoded = strategy->EncodedText(text);
                text = encoded.c_str();
            }
            if ((separator != '\0' && std::strchr(text, separator) != nullptr) || clashes(table, object, text))
                kept = false;
        } else if (object->IsRuntime(materialId)) {
            written.push_back(object);
        } else if (object->IsRuntime(textureId)) {
            textures.push_back(object);
        }
    }
    // Names are made unique within a class: the materials apart from the textures.
    const std::size_t materials = written.size() - nodes.size();
    if (kept && renames)
        kept = build(written.data() + nodes.size(), materials, table) && build(textures.data(), textures.size(), table);
    written.insert(written.end(), textures.begin(), textures.end());
    return kept;
}

void KDuzSceneRenamer::KeepNames(int mode, const std::vector<KDuzObject*>& written) {
    Settings settings{};
    if (!SettingsOf(mode, settings)) return;
    for (KDuzObject* object : written) KeepName(object, settings.outSymbol[0]);
}

void KDuzSceneRenamer::Run(const Settings& settings, KDuzRenamingStrategy::ENameCharacters characters,
                           EObjects renamed) {
    if (mScene == nullptr) return;
    auto strategy = StrategyFor(settings, characters);
    mStrategy = strategy.get();

    // The objects of every class renamed, each class in the scene's order,
    // found in one walk over the scene (renaming changes no connection).
    // Only the classes renamed are collected (and renamed, in their order).
    std::size_t classCount = 0;
    std::vector<KDuzObject*> byClass[std::size(kRenamedClasses)];
    KClassId classIds[std::size(kRenamedClasses)];
    for (const EDuzClass each : kRenamedClasses) {
        if (!Renames(each, renamed)) continue;
        const KClassId id = KDuzClassIdOf(each);
        classIds[classCount++] = id.IsValid() ? id : KDuzObject::ClassId();
    }
    const KPlug* sources = mScene->GetInternalPlug();
    const int sourceCount = sources != nullptr ? sources->GetSourceCount() : 0;
    for (int i = 0; i < sourceCount; ++i) {
        if (mProgress != nullptr) mProgress->Advance(1);
        KDuzObject* object = KDuzGetPublicObject(sources->GetSource(i));
        if (object == nullptr || object == mLeftOut || (mOnlyMade && !object->IsMarkedMade())) continue;
        for (std::size_t c = 0; c < classCount; ++c)
            if (object->IsRuntime(classIds[c])) byClass[c].push_back(object);
    }
    const char separator = settings.outSymbol[0];
    for (std::size_t c = 0; c < classCount; ++c) {
        if (settings.direction == KDuzRenamingStrategy::eDecode) {
            for (KDuzObject* object : byClass[c]) {
                RenameObject(*strategy, object);
                if (mProgress != nullptr) mProgress->Advance(1);
            }
            continue;
        }
        // For the writers that rename only nodes and materials, names that
        // are legal and apart already (most of a scene's, and those of a
        // million null nodes) come out as they go in: only the others go
        // through the two passes, with their copies and look-ups. (The other
        // renamings keep every object in the passes: for a class whose names
        // all clash, as the empty names of null attributes do, the split
        // only adds to the peak of memory.)
        const std::vector<KDuzObject*>& objects = byClass[c];
        const std::vector<uint8_t> passes = renamed == eNodesAndMaterials
                                                ? KeepUnclashed(objects, *strategy, !settings.noCaseCheck, separator)
                                                : std::vector<uint8_t>(objects.size(), 1);
        if (std::find(passes.begin(), passes.end(), 1) == passes.end()) continue;
        // Case clashes first, then equal names; each mode change forgets the
        // names used so far.
        for (const auto mode : {KDuzRenamingStrategy::eClashNoNumbering, KDuzRenamingStrategy::eClashNoCaseCheck}) {
            strategy->SetClashMode(mode);
            // The names as the case pass left them: the numbering makes
            // none that one of them already is.
            if (mode == KDuzRenamingStrategy::eClashNoCaseCheck)
                for (std::size_t i = 0; i < objects.size(); ++i)
                    if (passes[i] != 0) strategy->HoldName(objects[i]->GetName());
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (passes[i] == 0) continue;
                const bool given = mGivenNames != nullptr && mGivenNames->count(objects[i]) != 0;
                if (given) strategy->SetReplaceCharacters(false);
                RenameObject(*strategy, objects[i]);
                if (given) strategy->SetReplaceCharacters(settings.replaceCharacters);
                if (mProgress != nullptr) mProgress->Advance(1);
            }
        }
    }

    if (settings.resolveNameSpaceClashes) strategy->ResolveNameSpaceClashes(mScene->GetRootNode(), true);
    if (settings.removeClashMarkers) strategy->RemoveNameSpaceClashMarkers(mScene->GetRootNode());
    mStrategy = nullptr;
}

}  // namespace duzsdk
