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
#include <utility>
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
    // The same for the id group + tail, where one group (a curve's stem, a
    // mesh's id) makes many ids with tails that recur from group to group
    // ("-inputX", "-Normal0"): the ids come out as Take(group + tail)
    // gives them, but a group's ids are held together, in one entry.
    KString TakeInGroup(const KString& group, const KString& tail, std::string_view suffix = {});
    void Clear();

private:
    bool Held(std::string_view id) const;
    bool Free(std::string_view id, std::string_view suffix);
    void HoldWhole(std::uint64_t hash);
    bool HeldWhole(std::uint64_t hash) const;
    // The tail's number, given when first seen.
    int TailNumber(std::string_view tail);
    void HoldInGroup(std::uint64_t groupHash, int tail);
    bool HeldInGroup(std::string_view group, int tail) const;

    // The ids held whole, as their hashes, in a table of open addressing (0
    // marks a free slot). Equal ids have equal hashes, so the ids taken are
    // unique; two ids of one hash by chance (a chance of about 3 in 10^8
    // among a million ids) only number one of them needlessly.
    std::vector<std::uint64_t> mWhole;
    std::size_t mWholeCount = 0;
    // The ids held by group: a group's hash (with the tails' bank, a
    // number's sixty-fourth part) and a bit for each of its tails. A
    // document holds an id for every source and sampler of every animated
    // node, millions: whole, their hashes alone took 16 MiB for 40,000
    // nodes, by group a node's 33 ids take one entry.
    struct GroupEntry {
        std::uint64_t key;
        std::uint64_t tails;
    };
    std::vector<GroupEntry> mGroups;
    std::size_t mGroupCount = 0;
    // The tails seen, spelled backwards in a tree: an id is looked for in
    // each group it may be made of, the id less each tail it ends with.
    struct TailStep {
        int tail = -1;
        std::vector<std::pair<char, int>> next;
    };
    std::vector<TailStep> mTailTree;
    int mTailCount = 0;
    // The count after the last one given each wanted id that was numbered:
    // ids wanted again and again cost one try each, not a count from 1.
    std::unordered_map<std::string, int> mNextCount;
    std::string mScratch;   // the id with the suffix, or the group with the tail
};

}  // namespace duzsdk
