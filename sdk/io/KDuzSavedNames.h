// The names of every object of an SDK manager, put back when the holder
// goes: writers cut, number and replace names for their format while they
// write, and the caller's scene must come out of an export as it went in.
// An object whose current name is still the name it was created or named
// with, and that has no extra name, is held by no record: that name, which
// the object keeps itself, comes back, and an extra name given meanwhile
// goes. Only the others' current and extra names are copied.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/object/KPlugHandle.h"

namespace duzsdk {

class KDuzObject;
class KPlug;
class KDuzSdkManager;

class KDuzSavedNames {
public:
    explicit KDuzSavedNames(KDuzSdkManager* manager);
    // The names of the objects given alone, for a writer that changes no
    // other object's name: the manager's other objects are not looked at.
    KDuzSavedNames(KDuzSdkManager* manager, const std::vector<KDuzObject*>& objects);
    // The name the object had when the names were saved: for a writer that
    // writes it beside the name it made for the file. The first call looks
    // at each record once.
    const char* NameBefore(const KDuzObject& object);
    // Puts every changed name back; objects gone since are skipped.
    ~KDuzSavedNames();
    KDuzSavedNames(const KDuzSavedNames&) = delete;
    KDuzSavedNames& operator=(const KDuzSavedNames&) = delete;

private:
    KDuzSdkManager* mManager;
    struct Saved {
        HdlKObject handle;
        std::string name;
        std::string extra;
    };
    std::vector<Saved> mNames;
    // The records by their objects' plugs, made by the first NameBefore.
    std::unordered_map<const KPlug*, std::size_t> mRecordOf;
    bool mRecordsIndexed = false;
    bool mEveryObject = true;   // false: only the objects held in mNames
};

}  // namespace duzsdk
