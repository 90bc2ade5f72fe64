#include "sdk/io/KRenamingStrategy.h"

#include <charconv>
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

size_t KNumberRenamingStrategy::FindSlot(std::string_view name, size_t hash) const {
    const size_t mask = mSlots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const unsigned entry = mSlots[slot];
        if (entry == 0) return slot;
        const UseRecord& record = mRecords[entry - 1];
        if (record.hash == hash && NameOf(record) == name) return slot;
    }
}

void KNumberRenamingStrategy::Grow() {
    std::vector<unsigned> slots(mSlots.empty() ? 64 : mSlots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < mRecords.size(); ++i) {
        size_t slot = mRecords[i].hash & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = static_cast<unsigned>(i + 1);
    }
    mSlots.swap(slots);
}

unsigned KNumberRenamingStrategy::AddRecord(std::string_view name, size_t hash, size_t slot) {
    const size_t offset = mText.size();
    mText.insert(mText.end(), name.begin(), name.end());
    mText.push_back('\0');
    mRecords.push_back(UseRecord{offset, hash, static_cast<unsigned>(name.size()), 0});
    const unsigned index = static_cast<unsigned>(mRecords.size() - 1);
    mSlots[slot] = index + 1;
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
    const unsigned base = mSlots[slot] - 1;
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
