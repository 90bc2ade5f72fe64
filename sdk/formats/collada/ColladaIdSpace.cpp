/*
 * Keeps every id of one document so that none is handed out twice. Ids held whole are stored only
 * as 64-bit hashes in an open-addressed table. Ids made of a group and a recurring tail cost one
 * entry per group and bank of 64 tail numbers, with a bit per tail, and a tree of the tails
 * spelled backwards. Held checks the whole table first, then walks the id from its end through
 * that tree, asking each group the id could be made of. Take and TakeInGroup test with Free,
 * number on a clash and hold what they hand out; Clear drops all of it.
 */
#include "sdk/formats/collada/ColladaIdSpace.h"

#include <functional>
#include <new>
#include <utility>

#include "sdk/io/KDuzRenamingStrategy.h"

namespace duzsdk {

namespace {

// 0 marks a free slot.
std::uint64_t Stored(std::uint64_t hash) { return hash != 0 ? hash : 1; }

// Passed through Stored, so no id's hash is 0 and a slot holding 0 is always free.
std::uint64_t Hash(std::string_view text) { return Stored(std::hash<std::string_view>{}(text)); }

constexpr int kTailsPerEntry = 64;

// A group's entry for the bank of tails `tail` is in.
std::uint64_t GroupKey(std::uint64_t groupHash, int tail) {
    // Tails 0 to 63 share bank 0 and tails 64 to 127 share bank 1, so tail 70 goes to the key
    // groupHash plus the constant once, and its bit is 1 << 6. A group that uses tails of two
    // banks has two entries.
    return Stored(groupHash + static_cast<std::uint64_t>(tail / kTailsPerEntry) * 0x9E3779B97F4A7C15ull);
}

std::uint64_t TailBit(int tail) { return std::uint64_t{1} << (tail % kTailsPerEntry); }

std::string_view View(const KString& text) {
    return {text.Buffer(), static_cast<std::size_t>(text.GetLength())};
}

// At most three quarters full: a probe ends soon at a free slot.
bool Full(std::size_t count, std::size_t slots) { return 4 * (count + 1) > 3 * slots; }

// Sizes stay powers of two (1024, 2048, ...), so size - 1 works as the probe mask.
std::size_t Grown(std::size_t slots) { return slots == 0 ? 1024 : 2 * slots; }

}  // namespace

// Probes from the hash's low bits to the hash or to a free slot; Full keeps a quarter of the slots
// free, so the loop ends.
bool ColladaIdSpace::HeldWhole(std::uint64_t hash) const {
    if (mWhole.empty()) return false;
    const std::size_t mask = mWhole.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        if (mWhole[at] == hash) return true;
        if (mWhole[at] == 0) return false;
    }
}

void ColladaIdSpace::HoldWhole(std::uint64_t hash) {
    // Before inserting, every held hash is placed again in a table twice the size; the count
    // stays, since only the slots move.
    if (Full(mWholeCount, mWhole.size())) {
        std::vector<std::uint64_t> slots(Grown(mWhole.size()), 0);
        const std::size_t mask = slots.size() - 1;
        for (const std::uint64_t held : mWhole) {
            if (held == 0) continue;
            std::size_t at = held & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = held;
        }
        mWhole = std::move(slots);
    }
    const std::size_t mask = mWhole.size() - 1;
    std::size_t at = hash & mask;
    // An id held before stops here, so the count grows once per distinct hash.
    for (; mWhole[at] != 0; at = (at + 1) & mask)
        if (mWhole[at] == hash) return;
    mWhole[at] = hash;
    ++mWholeCount;
}

// Follows the tail from its last character to its first, adding steps the tree lacks, so tails
// that end alike share a path. The step reached gets the next number the first time it is asked
// for; a step only passed through keeps -1.
int ColladaIdSpace::TailNumber(std::string_view tail) {
    if (mTailTree.empty()) mTailTree.emplace_back();
    int step = 0;
    for (std::size_t i = tail.size(); i > 0; --i) {
        const char c = tail[i - 1];
        int next = -1;
        for (const auto& [letter, to] : mTailTree[static_cast<std::size_t>(step)].next)
            if (letter == c) next = to;
        if (next < 0) {
            next = static_cast<int>(mTailTree.size());
            mTailTree.emplace_back();
            mTailTree[static_cast<std::size_t>(step)].next.emplace_back(c, next);
        }
        step = next;
    }
    int& number = mTailTree[static_cast<std::size_t>(step)].tail;
    if (number < 0) number = mTailCount++;
    return number;
}

void ColladaIdSpace::HoldInGroup(std::uint64_t groupHash, int tail) {
    // The same growth as the whole table, keyed by the entry's key.
    if (Full(mGroupCount, mGroups.size())) {
        std::vector<GroupEntry> entries(Grown(mGroups.size()), GroupEntry{0, 0});
        const std::size_t mask = entries.size() - 1;
        for (const GroupEntry& held : mGroups) {
            if (held.key == 0) continue;
            std::size_t at = held.key & mask;
            while (entries[at].key != 0) at = (at + 1) & mask;
            entries[at] = held;
        }
        mGroups = std::move(entries);
    }
    const std::uint64_t key = GroupKey(groupHash, tail);
    const std::size_t mask = mGroups.size() - 1;
    std::size_t at = key & mask;
    for (; mGroups[at].key != 0; at = (at + 1) & mask) {
        // The group's entry for this bank exists: only the tail's bit is added.
        if (mGroups[at].key == key) {
            mGroups[at].tails |= TailBit(tail);
            return;
        }
    }
    mGroups[at] = GroupEntry{key, TailBit(tail)};
    ++mGroupCount;
}

// False both when no entry for the group's bank exists and when the entry lacks this tail's bit.
bool ColladaIdSpace::HeldInGroup(std::string_view group, int tail) const {
    if (mGroups.empty()) return false;
    const std::uint64_t key = GroupKey(Hash(group), tail);
    const std::size_t mask = mGroups.size() - 1;
    for (std::size_t at = key & mask; mGroups[at].key != 0; at = (at + 1) & mask)
        if (mGroups[at].key == key) return (mGroups[at].tails & TailBit(tail)) != 0;
    return false;
}

bool ColladaIdSpace::Held(std::string_view id) const {
    if (HeldWhole(Hash(id))) return true;
    // Each tail the id ends with: the id may be that tail's in the group
    // before it.
    if (mTailTree.empty()) return false;
    int step = 0;
    for (std::size_t i = id.size(); i > 0; --i) {
        const char c = id[i - 1];
        int next = -1;
        for (const auto& [letter, to] : mTailTree[static_cast<std::size_t>(step)].next)
            if (letter == c) next = to;
        // No step for this character: no longer tail was ever numbered, so no group can hold the
        // id.
        if (next < 0) return false;
        step = next;
        const int tail = mTailTree[static_cast<std::size_t>(step)].tail;
        // For the id "mesh-Normal0" and the numbered tail "-Normal0", the group asked is "mesh".
        if (tail >= 0 && HeldInGroup(id.substr(0, i - 1), tail)) return true;
    }
    return false;
}

// Free only when the id and the id with the suffix are both unheld.
bool ColladaIdSpace::Free(std::string_view id, std::string_view suffix) {
    if (Held(id)) return false;
    if (suffix.empty()) return true;
    mScratch.assign(id).append(suffix);
    return !Held(mScratch);
}

void ColladaIdSpace::Hold(std::string_view id) { HoldWhole(Hash(id)); }

KString ColladaIdSpace::Take(KString wanted, std::string_view suffix) {
    // A string that could not be made is memory run out, as for an element.
    if (!wanted.IsValid()) throw std::bad_alloc();
    const std::string_view text = View(wanted);
    if (!Free(text, suffix)) {
        // The first clash of a wanted id starts its count at 1; the entry then keeps the count
        // after the last try, so the next clash of the same id starts there.
        int& count = mNextCount.try_emplace(std::string(text), 1).first->second;
        std::string numbered;
        do {
            numbered = KDuzRenamingStrategy::EqualNameNumbered(std::string(text), count++);
        } while (!Free(numbered, suffix));
        wanted = KString(numbered.c_str());
        if (!wanted.IsValid()) throw std::bad_alloc();
    }
    const std::string_view id = View(wanted);
    // A free wanted id is held too, whole, and so is its suffixed form.
    HoldWhole(Hash(id));
    if (!suffix.empty()) {
        mScratch.assign(id).append(suffix);
        HoldWhole(Hash(mScratch));
    }
    return wanted;
}

KString ColladaIdSpace::TakeInGroup(const KString& group, const KString& tail, std::string_view suffix) {
    KString wanted = group + tail;
    if (!group.IsValid() || !tail.IsValid() || !wanted.IsValid()) throw std::bad_alloc();
    // An empty tail has no place in the tree of tails; a numbered id is
    // made of no group.
    if (tail.IsEmpty() || !Free(View(wanted), suffix)) return Take(std::move(wanted), suffix);
    const std::uint64_t groupHash = Hash(View(group));
    // Held by group only: Held finds this id through the tail tree and the group's entry.
    HoldInGroup(groupHash, TailNumber(View(tail)));
    if (!suffix.empty()) {
        // The suffixed id, group + tail + suffix, is held as the tail tail + suffix of the same
        // group.
        mScratch.assign(View(tail)).append(suffix);
        HoldInGroup(groupHash, TailNumber(mScratch));
    }
    return wanted;
}

void ColladaIdSpace::Clear() {
    mWhole = {};
    mWholeCount = 0;
    mGroups = {};
    mGroupCount = 0;
    mTailTree = {};
    mTailCount = 0;
    mNextCount.clear();
}

}  // namespace duzsdk
