// The names of the material records of one 3DS file. A 3DS reader finds a
// face's material by the name its group gives, and a record put under a
// name written before replaces that one: two records of one name leave the
// faces of both with the colours and maps of one. Every record gets a name
// of its own here. The scene's materials are given theirs first, so that a
// name the writer makes ("Default", "<mesh>.Mat<m>Tex<t>") yields to a
// caller's; a name that is free is written as it is, and one that is not
// takes a number ("Default_1"), cut to the field where it must be.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace duzsdk {

class KDuz3dsMaterialNames {
public:
    // `limit`: the characters a name may hold in the file.
    explicit KDuz3dsMaterialNames(std::size_t limit) : mLimit(limit) {}

    // Forgets every name, memory included.
    void Clear();
    // Before any record: `name` (legal for the file) is the material's. The
    // first material to reserve a name keeps it.
    void Reserve(const void* material, const std::string& name);
    // The record of a material alone (null: the writer's grey default),
    // with or without the maps of its own: the same name for every mesh that
    // shows it. `wanted` when free or the material's, else numbered.
    std::string Own(const void* material, bool maps, const std::string& wanted);
    // A record made for one mesh's faces (of `material`, which may be null):
    // a name no record had before.
    std::string Fresh(const void* material, const std::string& wanted);

private:
    struct Holder {
        const void* owner;
        bool used;   // a record is written under it
    };
    // Takes the name for a record of `owner`: free, or reserved for it and
    // not yet written.
    bool Claim(const void* owner, const std::string& name);
    std::string Give(const void* owner, const std::string& wanted);

    std::size_t mLimit;
    std::unordered_map<std::string, Holder> mTaken;
    // The next number to try for a name taken: numbers are tried once each.
    std::unordered_map<std::string, int> mNext;
    // The names of the records of materials alone, without and with maps.
    std::unordered_map<const void*, std::string> mOwn[2];
};

}  // namespace duzsdk
