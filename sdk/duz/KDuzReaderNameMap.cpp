/*
 * Maps names to objects with an open-addressing table of 64-bit cells over a vector of entries
 * that only grows. Add grows the table first, probes, and then either revives an entry whose
 * object was taken out or appends a new one whose name Keep copies into fixed blocks. Find probes
 * the same way and hides entries whose object is null. Erase and EraseIf only null an entry's
 * object, so its index and its table cell stay valid until Clear drops everything, name texts
 * included.
 */
#include "sdk/duz/KDuzReaderNameMap.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace duzsdk {

namespace {

constexpr size_t kTextBlock = 16384;
// Positions kept free: at most half of them are taken, so that a probe
// meets an empty one soon.
constexpr size_t kMinimumTable = 64;

}  // namespace

KDuzReaderNameMap::KDuzReaderNameMap() = default;
KDuzReaderNameMap::~KDuzReaderNameMap() = default;

uint64_t KDuzReaderNameMap::HashOf(std::string_view name) { return std::hash<std::string_view>()(name); }

size_t KDuzReaderNameMap::Probe(std::string_view name, uint64_t hash) const {
    const size_t mask = mTable.size() - 1;
    const uint64_t tag = hash >> 32;
    // Linear probing from the hash's low bits; the loop ends because Grow keeps at most half the
    // positions taken. A cell whose high half differs from the tag is passed over without reading
    // mEntries.
    for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
        const uint64_t cell = mTable[at];
        if (cell == 0) return at;
        if ((cell >> 32) != tag) continue;
        const Slot& slot = mEntries[static_cast<size_t>(cell & 0xffffffffu) - 1];
        if (slot.name == name) return at;
    }
}

void KDuzReaderNameMap::Grow(size_t entries) {
    // Doubles from the current or minimum size until the entries fill at most half: 33 entries at
    // size 64 give 128. Taken-out entries stay in mEntries and still count.
    size_t size = std::max(kMinimumTable, mTable.size());
    while (size / 2 < entries) size *= 2;
    // The size never drops below the current one, so an unchanged size leaves the cells as they
    // are.
    if (size == mTable.size()) return;
    mTable.assign(size, 0);
    const size_t mask = size - 1;
    // Every entry is put back, taken-out ones too, so that a later Add of the same name finds and
    // revives its old slot.
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const uint64_t hash = HashOf(mEntries[i].name);
        size_t at = static_cast<size_t>(hash) & mask;
        while (mTable[at] != 0) at = (at + 1) & mask;
        mTable[at] = ((hash >> 32) << 32) | (i + 1);
    }
}

void KDuzReaderNameMap::Reserve(size_t more) {
    mEntries.reserve(mEntries.size() + more);
    Grow(mEntries.size() + more);
}

KDuzReaderNameMap::Entry* KDuzReaderNameMap::Find(std::string_view name) {
    return const_cast<Entry*>(std::as_const(*this).Find(name));
}

const KDuzReaderNameMap::Entry* KDuzReaderNameMap::Find(std::string_view name) const {
    if (mTable.empty()) return nullptr;
    const uint64_t cell = mTable[Probe(name, HashOf(name))];
    if (cell == 0) return nullptr;
    const Slot& slot = mEntries[static_cast<size_t>(cell & 0xffffffffu) - 1];
    return slot.object == nullptr ? nullptr : &slot;
}

std::string_view KDuzReaderNameMap::Keep(std::string_view name) {
    const size_t size = name.size() + 1;
    // A name longer than what is left starts a new block, sized to the name when it exceeds
    // kTextBlock; the rest of the old block stays unused.
    if (mBlocks.empty() || size > mBlockSize - mBlockUsed) {
        mBlockSize = std::max(kTextBlock, size);
        mBlocks.push_back(std::make_unique<char[]>(mBlockSize));
        mBlockUsed = 0;
    }
    char* at = mBlocks.back().get() + mBlockUsed;
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    mBlockUsed += size;
    return {at, name.size()};
}

bool KDuzReaderNameMap::Add(std::string_view name, KDuzObject* object, HdlKObject handle) {
    // The cap keeps index plus one within the cell's low 32 bits, where 0 means empty.
    if (object == nullptr || mEntries.size() >= 0xffffffffu - 1) return false;
    // Grows before probing: the probe needs a free position, and a rebuild afterwards would move
    // the position found.
    Grow(mEntries.size() + 1);
    const uint64_t hash = HashOf(name);
    const size_t at = Probe(name, hash);
    // An occupied position holds this name's entry; it is revived only when its object was taken
    // out.
    if (mTable[at] != 0) {
        Slot& slot = mEntries[static_cast<size_t>(mTable[at] & 0xffffffffu) - 1];
        if (slot.object != nullptr) return false;
        slot.object = object;
        slot.handle = handle;
        ++mLive;
        return true;
    }
    Slot slot;
    slot.name = Keep(name);
    slot.object = object;
    slot.handle = handle;
    mEntries.push_back(slot);
    // After push_back, size() is the new entry's index plus one.
    mTable[at] = ((hash >> 32) << 32) | mEntries.size();
    ++mLive;
    return true;
}

void KDuzReaderNameMap::Forget(Slot& slot) {
    slot.object = nullptr;
    slot.handle = HdlKObject();
    --mLive;
}

bool KDuzReaderNameMap::Erase(std::string_view name) {
    Entry* entry = Find(name);
    if (entry == nullptr) return false;
    // Slot is Entry, so the cast changes nothing but the view.
    Forget(static_cast<Slot&>(*entry));
    return true;
}

void KDuzReaderNameMap::Clear() {
    mEntries.clear();
    mTable.clear();
    mLive = 0;
    // Releasing the blocks leaves every name view handed out before this call dangling.
    mBlocks.clear();
    mBlockUsed = 0;
    mBlockSize = 0;
}

}  // namespace duzsdk
