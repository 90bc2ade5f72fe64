#include "sdk/formats/collada/ColladaIdSpace.h"

#include <functional>
#include <new>
#include <utility>

#include "sdk/io/KDuzRenamingStrategy.h"

namespace duzsdk {

namespace {

// 0 marks a free slot (and a hash without suffix).
std::uint64_t Stored(std::uint64_t hash) { return hash != 0 ? hash : 1; }

std::uint64_t Hash(std::string_view text) { return Stored(std::hash<std::string_view>{}(text)); }

}  // namespace

ColladaIdSpace::Hashes ColladaIdSpace::HashesOf(std::string_view id, std::string_view suffix) {
    if (suffix.empty()) return {Hash(id), 0};
    mSuffixed.assign(id).append(suffix);
    return {Hash(id), Hash(mSuffixed)};
}

bool ColladaIdSpace::Held(std::uint64_t hash) const {
    if (mSlots.empty()) return false;
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        if (mSlots[at] == hash) return true;
        if (mSlots[at] == 0) return false;
    }
}

void ColladaIdSpace::Insert(std::uint64_t hash) {
    // At most three quarters full: a probe ends soon at a free slot.
    if (4 * (mCount + 1) > 3 * mSlots.size()) {
        std::vector<std::uint64_t> slots(mSlots.empty() ? 1024 : 2 * mSlots.size(), 0);
        const std::size_t mask = slots.size() - 1;
        for (const std::uint64_t held : mSlots) {
            if (held == 0) continue;
            std::size_t at = held & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = held;
        }
        mSlots = std::move(slots);
    }
    const std::size_t mask = mSlots.size() - 1;
    std::size_t at = hash & mask;
    for (; mSlots[at] != 0; at = (at + 1) & mask)
        if (mSlots[at] == hash) return;
    mSlots[at] = hash;
    ++mCount;
}

void ColladaIdSpace::Hold(std::string_view id) { Insert(Hash(id)); }

KString ColladaIdSpace::Take(KString wanted, std::string_view suffix) {
    // A string that could not be made is memory run out, as for an element.
    if (!wanted.IsValid()) throw std::bad_alloc();
    const std::string_view text(wanted.Buffer(), static_cast<std::size_t>(wanted.GetLength()));
    Hashes hashes = HashesOf(text, suffix);
    if (!Free(hashes)) {
        int& count = mNextCount.try_emplace(std::string(text), 1).first->second;
        std::string numbered;
        do {
            numbered = KDuzRenamingStrategy::EqualNameNumbered(std::string(text), count++);
            hashes = HashesOf(numbered, suffix);
        } while (!Free(hashes));
        wanted = KString(numbered.c_str());
        if (!wanted.IsValid()) throw std::bad_alloc();
    }
    Insert(hashes.id);
    if (hashes.suffixed != 0) Insert(hashes.suffixed);
    return wanted;
}

void ColladaIdSpace::Clear() {
    mSlots.clear();
    mSlots.shrink_to_fit();
    mCount = 0;
    mNextCount.clear();
}

}  // namespace duzsdk
