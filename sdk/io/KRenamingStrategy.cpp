#include "sdk/io/KRenamingStrategy.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>

namespace duzsdk {

KNumberRenamingStrategy::~KNumberRenamingStrategy() = default;

void KNumberRenamingStrategy::Clear() {
    mRecords.clear();
    mText.clear();
    mSlots.clear();
}

KRenamingStrategy* KNumberRenamingStrategy::Clone() { return new KNumberRenamingStrategy(); }

namespace {

// A slot holds a record's index plus one in its low half and the top half of
// its name's hash in its high half: a probe passes other names without a
// look at their records, each a miss of the cache in a table of thousands.
uint64_t SlotEntry(size_t hash, unsigned index) {
    return (static_cast<uint64_t>(hash) & 0xFFFFFFFF00000000ull) | (index + 1u);
}

bool SameHash(uint64_t entry, size_t hash) {
    return ((entry ^ static_cast<uint64_t>(hash)) & 0xFFFFFFFF00000000ull) == 0;
}

unsigned IndexOf(uint64_t entry) { return static_cast<unsigned>(entry & 0xFFFFFFFFu) - 1; }

}  // namespace

size_t KNumberRenamingStrategy::FindSlot(std::string_view name, size_t hash) const {
    const size_t mask = mSlots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = mSlots[slot];
        if (entry == 0) return slot;
        if (!SameHash(entry, hash)) continue;
        const UseRecord& record = mRecords[IndexOf(entry)];
        if (record.hash == hash && NameOf(record) == name) return slot;
    }
}

void KNumberRenamingStrategy::Grow() {
    std::vector<uint64_t> slots(mSlots.empty() ? 64 : mSlots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < mRecords.size(); ++i) {
        size_t slot = mRecords[i].hash & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = SlotEntry(mRecords[i].hash, static_cast<unsigned>(i));
    }
    mSlots.swap(slots);
}

unsigned KNumberRenamingStrategy::AddRecord(std::string_view name, size_t hash, size_t slot) {
    const size_t offset = mText.size();
    mText.insert(mText.end(), name.begin(), name.end());
    mText.push_back('\0');
    mRecords.push_back(UseRecord{offset, hash, static_cast<unsigned>(name.size()), 0});
    const unsigned index = static_cast<unsigned>(mRecords.size() - 1);
    mSlots[slot] = SlotEntry(hash, index);
    // Kept at most half full, so that a probe ends soon.
    if (mRecords.size() * 2 > mSlots.size()) Grow();
    return index;
}

const char* KNumberRenamingStrategy::MakeUnique(std::string_view name, bool* renamed) {
    // A NUL ends the name, as it ends the text a record is made from.
    if (const void* nul = std::memchr(name.data(), '\0', name.size()))
        name = name.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - name.data()));
    if (mSlots.empty()) Grow();
    const size_t hash = std::hash<std::string_view>{}(name);
    size_t slot = FindSlot(name, hash);
    if (mSlots[slot] == 0) {
        const unsigned index = AddRecord(name, hash, slot);
        if (renamed != nullptr) *renamed = false;
        return mText.data() + mRecords[index].offset;
    }
    // A number that makes a name met before (Box1 given by a file next to
    // two Box) is skipped, and each made name is remembered, so that the
    // names stay unique.
    const unsigned base = IndexOf(mSlots[slot]);
    mCandidate.assign(NameOf(mRecords[base]));
    const size_t baseLength = mCandidate.size();
    size_t candidateHash = 0;
    do {
        const int count = ++mRecords[base].count;
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
        mCandidate.resize(baseLength);
        mCandidate.append(digits, end);
        candidateHash = std::hash<std::string_view>{}(mCandidate);
        slot = FindSlot(mCandidate, candidateHash);
    } while (mSlots[slot] != 0);
    const unsigned index = AddRecord(mCandidate, candidateHash, slot);
    if (renamed != nullptr) *renamed = true;
    return mText.data() + mRecords[index].offset;
}

bool KNumberRenamingStrategy::Rename(KDuzObjectName& name) {
    bool renamed = false;
    const char* unique = MakeUnique(name.GetCurrentName(), &renamed);
    if (renamed) name.SetCurrentName(unique);
    return renamed;
}

}  // namespace duzsdk
