#include "sdk/duz/KDuzWrittenNames.h"

#include <cstring>
#include <functional>
#include <unordered_set>

#include "sdk/io/KDuzRenamingStrategy.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzPlug.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

size_t KDuzWrittenNames::KeyHash::operator()(const Key& key) const {
    return std::hash<std::string_view>()(key.name) * 31u + key.group;
}

KDuzWrittenNames::~KDuzWrittenNames() {
    for (auto it = mRenamed.rbegin(); it != mRenamed.rend(); ++it) {
        KDuzObject* object = KDuzGetPublicObject(it->first.Get());
        if (object != nullptr) object->SetName(it->second.c_str(), false);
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

void KDuzWrittenNames::ClaimScene(KDuzScene& scene, const std::vector<KDuzObject*>& objects) {
    mEntries.reserve(mEntries.size() + objects.size() + 1 + KDuzGlobalCameraSettings::eProducerCount);
    KDuzNode* root = scene.GetRootNode();
    Claim(root, "Scene");
    if (const KDuzGlobalCameraSettings* cameras = scene.GetGlobalCameraSettings())
        for (int producer = 0; producer < KDuzGlobalCameraSettings::eProducerCount; ++producer)
            Claim(cameras->GetProducerNode(producer));
    for (KDuzObject* object : objects)
        if (object != root) Claim(object);
}

int KDuzWrittenNames::Resolve() {
    // Every claimed name is known before any is made, so that a made name
    // is none that a later object holds. The keys look into the objects'
    // own names, which stay put until the clashes are renamed below.
    std::unordered_map<Key, KDuzObject*, KeyHash> holders;
    holders.reserve(mEntries.size());
    std::vector<const Entry*> clashes;
    for (const Entry& entry : mEntries) {
        const auto [holder, added] = holders.emplace(KeyOf(entry), entry.object);
        // A name the file gives in place of the object's own cannot be
        // changed here: those are claimed first and hold theirs.
        if (!added && holder->second != entry.object && entry.fixedName == kOwnName) clashes.push_back(&entry);
    }
    if (clashes.empty()) {
        Forget();
        return 0;
    }
    // The next count to try for each taken name, under the holder's key,
    // whose text stays where it is while the clashing objects are renamed.
    std::unordered_map<Key, int, KeyHash> nextCount;
    for (const Entry* entry : clashes) {
        const Key taken = holders.find(KeyOf(*entry))->first;
        int& count = nextCount.try_emplace(taken, 1).first->second;
        const std::string base(taken.name);
        std::string made;
        do {
            made = KDuzRenamingStrategy::EqualNameNumbered(base, count++);
        } while (holders.count(Key{entry->group, made}) != 0);
        mMadeNames.push_back(std::move(made));
        holders.emplace(Key{entry->group, mMadeNames.back()}, entry->object);
        Rename(entry->object, mMadeNames.back().c_str());
    }
    const int renamed = static_cast<int>(clashes.size());
    Forget();
    return renamed;
}

void KDuzWrittenNames::Forget() {
    mEntries.clear();
    mFixedNames.clear();
    mMadeNames.clear();
}

void KDuzWrittenNames::Rename(KDuzObject* object, const char* name) {
    if (object == nullptr || name == nullptr) return;
    const char* own = object->GetName();
    if (own != nullptr && std::strcmp(own, name) == 0) return;
    mRenamed.emplace_back(HdlKObject::FromPlug(object->GetInternalPlug()), own != nullptr ? own : "");
    object->SetName(name, false);
}

}  // namespace duzsdk
