// The names a DUZ file knows its objects by: the kind's prefix and the
// object's name ("Model::Twin"), through which records, connections, child
// lists and takes find each other. Two objects of one written name would
// read back as one, the second's links landing on the first. While a scene
// is written, every object that claims a name an earlier one holds is
// given the name with the equal-name marker and a count ("Twin_ncl1_1"),
// one no other object claims; the caller's names come back when the holder
// goes, so the scene leaves the write as it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/object/KDuzObjectName.h"
#include "sdk/object/KPlugHandle.h"

namespace duzsdk {

class KDuzObject;
class KDuzScene;

class KDuzWrittenNames {
public:
    KDuzWrittenNames() = default;
    // Puts back every name it changed; objects gone since are passed over.
    ~KDuzWrittenNames();
    KDuzWrittenNames(const KDuzWrittenNames&) = delete;
    KDuzWrittenNames& operator=(const KDuzWrittenNames&) = delete;

    // The object's claim on its written name, or on the name the file
    // always gives it in place of its own (the root is "Model::Scene"), in
    // the order the names are to be kept: the first claim of a name keeps it.
    void Claim(KDuzObject* object, const char* fixedName = nullptr);
    // The claims of a scene's write, in the order that keeps the names a
    // file gives fixed meanings: the root as "Scene", the producer cameras,
    // then the objects written (the root among them is passed over). With
    // the nodes resolved already, the objects' nodes are passed over too.
    void ClaimScene(KDuzScene& scene, const std::vector<KDuzObject*>& objects, bool nodesResolved = false);
    // Gives every later claimant of a taken name a name of its own, and
    // forgets the claims: a later pass claims again. Returns how many
    // objects were renamed.
    int Resolve();
    // Names the object for the write (the names a writer gives unnamed
    // attributes and deformers); its own name comes back with the others.
    void Rename(KDuzObject* object, const char* name);
    // The names given stay as they are: nothing is put back.
    void Keep() { mRenamed.clear(); }

private:
    struct Entry {
        KDuzObject* object;
        uint32_t group;      // the prefix's text
        uint32_t fixedName;  // into mFixedNames, or kOwnName
    };
    struct Key {
        uint32_t group = 0;
        std::string_view name;
        bool operator==(const Key& other) const { return group == other.group && name == other.name; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    static constexpr uint32_t kOwnName = 0xffffffffu;
    static constexpr uint32_t kNoGroup = 0xffffffffu;

    uint32_t GroupOf(const KDuzObject& object);
    // Whether the file knows the object by its own name (claimed by
    // ClaimScene).
    static bool NamedByTheFile(const KDuzObject& object);
    void Forget();
    Key KeyOf(const Entry& entry) const;

    std::vector<Entry> mEntries;
    // The distinct prefix texts, and the prefix pointers seen (kinds that
    // share a text share a group).
    std::vector<std::string> mPrefixes;
    std::vector<std::pair<const char*, uint32_t>> mPrefixGroups;
    // The names claimed in place of objects' own.
    std::deque<std::string> mFixedNames;
    // Each renamed object and its own name record, traded out for the
    // given name: put back without memory. Not moved once made.
    std::deque<std::pair<HdlKObject, KDuzObjectName>> mRenamed;
};

}  // namespace duzsdk
