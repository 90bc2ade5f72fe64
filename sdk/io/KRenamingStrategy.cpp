#include "sdk/io/KRenamingStrategy.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>

namespace duzsdk {

KNumberRenamingStrategy::~KNumberRenamingStrategy() = default;

void KNumberRenamingStrategy::Clear() {
    // Freed, not only emptied: a reader that keeps its strategy after a
    // read of a million names must not keep their records.
    mRecords = std::vector<UseRecord>();
    mText = std::vector<char>();
    mSlots = std::vector<uint64_t>();
    mDigitEnded = 0;
    mHandedOut = 0;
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

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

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

const KNumberRenamingStrategy::UseRecord* KNumberRenamingStrategy::FindBase(std::string_view name) const {
    if (mSlots.empty()) return nullptr;
    const uint64_t entry = mSlots[FindSlot(name, std::hash<std::string_view>{}(name))];
    return entry == 0 ? nullptr : &mRecords[IndexOf(entry)];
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
    if (!name.empty() && IsDigit(name.back())) ++mDigitEnded;
    const unsigned index = static_cast<unsigned>(mRecords.size() - 1);
    mSlots[slot] = SlotEntry(hash, index);
    // Kept at most half full, so that a probe ends soon.
    if (mRecords.size() * 2 > mSlots.size()) Grow();
    return index;
}

bool KNumberRenamingStrategy::InUse(std::string_view name, size_t hash) const {
    if (mSlots[FindSlot(name, hash)] != 0) return true;
    // Each split of the trailing digits into a base and a number as a count
    // writes it (no leading zero, at least 1, at most a count's ten digits).
    const size_t last = name.size() > 10 ? name.size() - 10 : 0;
    size_t digitsFrom = name.size();
    while (digitsFrom > last && IsDigit(name[digitsFrom - 1])) --digitsFrom;
    for (size_t at = digitsFrom; at < name.size(); ++at) {
        if (name[at] == '0') continue;
        long long number = 0;
        const auto [end, error] = std::from_chars(name.data() + at, name.data() + name.size(), number);
        if (error != std::errc() || end != name.data() + name.size() || number > INT_MAX) continue;
        if (const UseRecord* base = FindBase(name.substr(0, at)); base != nullptr && base->count >= number)
            return true;
    }
    return false;
}

const char* KNumberRenamingStrategy::MakeUnique(std::string_view name, bool* renamed) {
    // A NUL ends the name, as it ends the text a record is made from.
    if (const void* nul = std::memchr(name.data(), '\0', name.size()))
        name = name.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - name.data()));
    if (mSlots.empty()) Grow();
    ++mHandedOut;
    const size_t hash = std::hash<std::string_view>{}(name);
    const size_t slot = FindSlot(name, hash);
    unsigned base = 0;
    if (mSlots[slot] != 0) {
        base = IndexOf(mSlots[slot]);
    } else {
        // Not yet a base: handed out as it is unless a base was numbered to
        // it (only a name ending in a digit can be); numbered from itself
        // then.
        const bool numbered = !name.empty() && IsDigit(name.back()) && InUse(name, hash);
        base = AddRecord(name, hash, slot);
        if (!numbered) {
            if (renamed != nullptr) *renamed = false;
            return mText.data() + mRecords[base].offset;
        }
    }
    // A number that makes a name handed out before (Box1 given by a file
    // next to two Box) is skipped.
    mCandidate.assign(NameOf(mRecords[base]));
    const size_t baseLength = mCandidate.size();
    for (;;) {
        const int count = mRecords[base].count + 1;
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
        mCandidate.resize(baseLength);
        mCandidate.append(digits, end);
        // The base and the number split no other way unless a base ends in
        // a digit: while none does, the name is new.
        const bool taken = mDigitEnded > 0 && InUse(mCandidate, std::hash<std::string_view>{}(mCandidate));
        mRecords[base].count = count;
        if (!taken) break;
    }
    if (renamed != nullptr) *renamed = true;
    return mCandidate.c_str();
}

bool KNumberRenamingStrategy::Rename(KDuzObjectName& name) {
    bool renamed = false;
    const char* unique = MakeUnique(name.GetCurrentName(), &renamed);
    if (renamed) name.SetCurrentName(unique);
    return renamed;
}

}  // namespace duzsdk
