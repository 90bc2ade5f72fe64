#include "sdk/duz/KDuzWrittenNames.h"

#include <cstring>
#include <functional>
#include <deque>
#include <unordered_map>

#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/io/KDuzRenamingStrategy.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzPlug.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

size_t KDuzWrittenNames::KeyHash::operator()(const Key& key) const {
    // Both halves are used: the table takes its position from the low bits
    // and tells keys apart by the high ones.
    uint64_t h = std::hash<std::string_view>()(key.name) ^ (uint64_t{key.group} * 0x9e3779b97f4a7c15ull);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

KDuzWrittenNames::~KDuzWrittenNames() {
    for (auto it = mRenamed.rbegin(); it != mRenamed.rend(); ++it) {
        KDuzObject* object = KDuzGetPublicObject(it->first.Get());
        if (object != nullptr) object->ExchangeNameRecord(it->second);
    }
}

uint32_t KDuzWrittenNames::GroupOf(const KDuzObject& object) {
    const char* prefix = KDuzNamePrefixText(object.GetNameKind());
    for (const auto& [seen, group] : mPrefixGroups)
        if (seen == prefix) return group;
    const std::string text(prefix != nullptr ? prefix : "");
    uint32_t group = 0;
    while (group < mPrefixes.size() && mPrefixes[group] != text) ++group;
    if (group == mPrefixes.size()) mPrefixes.push_back(text);
    mPrefixGroups.emplace_back(prefix, group);
    return group;
}

KDuzWrittenNames::Key KDuzWrittenNames::KeyOf(const Entry& entry) const {
    if (entry.fixedName != kOwnName) return Key{entry.group, mFixedNames[entry.fixedName]};
    const char* name = entry.object->GetName();
    return Key{entry.group, name != nullptr ? std::string_view(name) : std::string_view()};
}

void KDuzWrittenNames::Claim(KDuzObject* object, const char* fixedName) {
    if (object == nullptr) return;
    Entry entry{object, GroupOf(*object), kOwnName};
    if (fixedName != nullptr) {
        entry.fixedName = static_cast<uint32_t>(mFixedNames.size());
        mFixedNames.emplace_back(fixedName);
    }
    mEntries.push_back(entry);
}

void KDuzWrittenNames::ClaimScene(KDuzScene& scene, const std::vector<KDuzObject*>& objects, bool nodesResolved) {
    mEntries.reserve(mEntries.size() + objects.size() + 2 + KDuzGlobalCameraSettings::eProducerCount);
    KDuzNode* root = scene.GetRootNode();
    Claim(root, "Scene");
    if (const KDuzGlobalCameraSettings* cameras = scene.GetGlobalCameraSettings())
        for (int producer = 0; producer < KDuzGlobalCameraSettings::eProducerCount; ++producer)
            Claim(cameras->GetProducerNode(producer));
    // The switcher keeps its name ahead of a caller's node of that name,
    // wherever the scene lists it.
    Claim(scene.GetCameraSwitcherNode());
    // Nodes are the only objects of their kind's prefix.
    const uint32_t nodes = nodesResolved && root != nullptr ? GroupOf(*root) : kNoGroup;
    for (KDuzObject* object : objects) {
        if (object == nullptr || object == root || !NamedByTheFile(*object)) continue;
        const uint32_t group = GroupOf(*object);
        if (group != nodes) mEntries.push_back(Entry{object, group, kOwnName});
    }
}

bool KDuzWrittenNames::NamedByTheFile(const KDuzObject& object) {
    // Attributes, deformers and clusters: inside their node's record they
    // have no name in the file, and in a record of their own the writer
    // names them distinctly after their nodes (version 5 writes no names of
    // theirs at all).
    const int kind = object.GetNameKind();
    return kind != eDuzNameKindGeometry && kind != eDuzNameKindDeformer && kind != eDuzNameKindSubDeformer;
}

int KDuzWrittenNames::Resolve() {
    // Every claimed name is known before any is made, so that a made name
    // is none that a later object holds. The table refers to the claims
    // (and to the names made here) by number: no allocation per name, as a
    // scene may hold millions. A position holds the key's hash in its high
    // half and the number plus one in its low half (0: empty). The keys look
    // into the objects' own names, which stay put until the clashes are
    // renamed below.
    const size_t claims = mEntries.size();
    std::vector<Key> made;  // the names made here, numbered after the claims
    auto keyAt = [&](uint32_t number) { return number < claims ? KeyOf(mEntries[number]) : made[number - claims]; };
    auto holderAt = [&](uint32_t number) -> const KDuzObject* {
        return number < claims ? mEntries[number].object : nullptr;
    };
    const KeyHash hash;
    std::vector<uint64_t> slots(16);
    while (slots.size() < claims * 2 + 16) slots.resize(slots.size() * 2);
    size_t used = 0;
    auto place = [&](uint64_t h, uint32_t number) {
        size_t at = h & (slots.size() - 1);
        while (slots[at] != 0) at = (at + 1) & (slots.size() - 1);
        slots[at] = (h & 0xffffffff00000000ull) | (uint64_t{number} + 1);
    };
    // The number of the claim that holds the key, or -1.
    auto find = [&](const Key& key, uint64_t h) -> int64_t {
        for (size_t at = h & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1)) {
            const uint64_t slot = slots[at];
            if (slot == 0) return -1;
            const auto number = static_cast<uint32_t>(slot) - 1;
            if ((slot >> 32) == (h >> 32) && keyAt(number) == key) return number;
        }
    };
    auto add = [&](uint64_t h, uint32_t number) {
        if (++used * 2 > slots.size()) {
            std::vector<uint64_t> old(slots.size() * 2, 0);
            old.swap(slots);
            for (uint64_t slot : old)
                if (slot != 0) place(hash(keyAt(static_cast<uint32_t>(slot) - 1)), static_cast<uint32_t>(slot) - 1);
        }
        place(h, number);
    };

    // A node named as a read would give a marked name back ("Scene_ncl1_1")
    // is marked once more, so that the read gives it its own.
    uint32_t nodes = kNoGroup;
    for (uint32_t group = 0; group < mPrefixes.size(); ++group)
        if (mPrefixes[group] == KDuzNamePrefixText(eDuzNameKindModel)) nodes = group;
    std::vector<uint32_t> clashes;
    for (uint32_t number = 0; number < claims; ++number) {
        const Entry& entry = mEntries[number];
        const Key key = KeyOf(entry);
        const uint64_t h = hash(key);
        const int64_t holder = find(key, h);
        // It holds no name: every name made for it is marked, and none of
        // those is another node's own.
        if (entry.group == nodes && entry.fixedName == kOwnName && duz6::NodeNameIsGivenBack(key.name)) {
            clashes.push_back(number);
            continue;
        }
        if (holder < 0) {
            add(h, number);
            continue;
        }
        // A name the file gives in place of the object's own cannot be
        // changed here: those are claimed first and hold theirs.
        if (holderAt(static_cast<uint32_t>(holder)) != entry.object && entry.fixedName == kOwnName)
            clashes.push_back(number);
    }
    if (clashes.empty()) {
        Forget();
        return 0;
    }
    // The next count to try for each taken name, under the holder's key,
    // whose text stays where it is while the clashing objects are renamed.
    std::unordered_map<Key, int, KeyHash> nextCount;
    std::deque<std::string> madeTexts;
    for (uint32_t number : clashes) {
        const Entry& entry = mEntries[number];
        const Key own = KeyOf(entry);
        const int64_t holder = find(own, hash(own));
        Key taken;
        if (holder >= 0) {
            taken = keyAt(static_cast<uint32_t>(holder));
        } else {
            // A name given back, marked after itself: its text is kept here,
            // as the node's own changes when it is renamed.
            madeTexts.emplace_back(own.name);
            taken = Key{entry.group, madeTexts.back()};
        }
        int& count = nextCount.try_emplace(taken, 1).first->second;
        const std::string base(taken.name);
        std::string text;
        Key candidate;
        do {
            text = KDuzRenamingStrategy::EqualNameNumbered(base, count++);
            candidate = Key{entry.group, text};
        } while (find(candidate, hash(candidate)) >= 0);
        madeTexts.push_back(std::move(text));
        made.push_back(Key{entry.group, madeTexts.back()});
        add(hash(made.back()), static_cast<uint32_t>(claims + made.size() - 1));
        Rename(entry.object, madeTexts.back().c_str());
    }
    const int renamed = static_cast<int>(clashes.size());
    Forget();
    return renamed;
}

void KDuzWrittenNames::Forget() {
    mEntries.clear();
    mFixedNames.clear();
}

void KDuzWrittenNames::Rename(KDuzObject* object, const char* name) {
    if (object == nullptr || name == nullptr) return;
    const char* own = object->GetName();
    if (own != nullptr && std::strcmp(own, name) == 0) return;
    // The record the object is to hold while written, made aside: the
    // caller's goes back by a trade, which needs no memory.
    mRenamed.emplace_back(HdlKObject::FromPlug(object->GetInternalPlug()), KDuzObjectName());
    try {
        KDuzObjectName& given = mRenamed.back().second;
        given = object->GetNameRecord();
        given.SetExtraName(object->GetNameExtra());
        given.SetCurrentName(name);
        object->ExchangeNameRecord(given);
    } catch (...) {
        mRenamed.pop_back();
        throw;
    }
}

}  // namespace duzsdk
