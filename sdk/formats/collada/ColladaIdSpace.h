// The ids of one document. Element ids are made from the caller's names
// and suffixes ("-lib", "-fx", "-image", ...), so the id one element is
// made from may be another's; every id is taken here as it is made, and
// one already held gets a number, so no two elements share one and no
// reference names the wrong element.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
    KString Take(std::string_view wanted, std::string_view suffix = {});
    void Clear();

private:
    bool Free(const std::string& id, std::string_view suffix);

    std::unordered_set<std::string> mHeld;
    // The count after the last one given each wanted id that was numbered:
    // ids wanted again and again cost one try each, not a count from 1.
    std::unordered_map<std::string, int> mNextCount;
    std::string mScratch;
};

}  // namespace duzsdk
