// The ids of one document. Element ids are made from the caller's names
// and suffixes ("-lib", "-fx", "-image", "Controller", ...), so the id one
// element is made from may be another's; every id is taken here as it is
// made, and one already held gets a number, so no two elements share one
// and no reference names the wrong element.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/base/KString.h"

namespace duzsdk {

class ColladaIdSpace {
public:
    // Holds the id as it is: a name the document keeps as its element's id
    // (a node's, a material's), held before the ids made from names are.
    void Hold(std::string_view id);
    // The wanted id when it is free, and the id with the suffix appended
    // too (a source's array is its id and "-array"); else the wanted id
    // numbered as clashing names are, with the first count that frees
    // both. The id is held, and so is the suffixed one.
    KString Take(KString wanted, std::string_view suffix = {});
    void Clear();

private:
    // The hashes of the id and of the id with the suffix (0 without one).
    struct Hashes {
        std::uint64_t id;
        std::uint64_t suffixed;
    };
    Hashes HashesOf(std::string_view id, std::string_view suffix);
    bool Held(std::uint64_t hash) const;
    bool Free(const Hashes& hashes) const {
        return !Held(hashes.id) && (hashes.suffixed == 0 || !Held(hashes.suffixed));
    }
    void Insert(std::uint64_t hash);
    // The ids held as their hashes, in a table of open addressing (0 marks
    // a free slot): a document holds an id for every source and sampler of
    // every animated node, millions, and strings would cost ten times the
    // memory. Equal ids have equal hashes, so the ids taken are unique; two
    // ids of one hash by chance (a chance of about 3 in 10^8 among a
    // million ids) only number one of them needlessly.
    std::vector<std::uint64_t> mSlots;
    std::size_t mCount = 0;
    // The count after the last one given each wanted id that was numbered:
    // ids wanted again and again cost one try each, not a count from 1.
    std::unordered_map<std::string, int> mNextCount;
    std::string mSuffixed;   // scratch: the id with the suffix
};

}  // namespace duzsdk
