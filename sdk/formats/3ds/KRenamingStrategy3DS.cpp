#include "sdk/formats/3ds/KRenamingStrategy3DS.h"

#include <cstring>
#include <new>

namespace duzsdk {

KRenamingStrategy3DS::~KRenamingStrategy3DS() = default;

void KRenamingStrategy3DS::Clear() {
    mEntries.clear();
    mByName.clear();
    mGiven.Clear();
}

KRenamingStrategy* KRenamingStrategy3DS::Clone() { return new KRenamingStrategy3DS(); }

bool KRenamingStrategy3DS::Rename(KDuzObjectName& name) {
    KString text(name.GetCurrentName());
    const bool renamed = RenameText(text, 10);
    name.SetCurrentName(text.Buffer());
    return renamed;
}

bool KRenamingStrategy3DS::StripNameSpace(std::string& text) {
    const size_t separator = text.find("::");
    if (separator != std::string::npos) text.erase(0, separator + 2);
    return true;
}

bool KRenamingStrategy3DS::TruncateText(std::string& text, size_t length) {
    if (text.size() > length) text.resize(length);
    return true;
}

uint64_t KRenamingStrategy3DS::GivenNames::Hash(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    // As far as the first zero, as the name is stored and compared.
    for (const char* c = name.c_str(); *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    return hash ^ (hash >> 29);
}

size_t KRenamingStrategy3DS::GivenNames::Find(const std::string& name, uint64_t hash) const {
    const size_t mask = mPlaces.size() - 1;
    for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
        const uint32_t place = mPlaces[at];
        // A name holds no zero that could end it early: one that does is
        // compared as far as its first zero, as the file would store it.
        if (place == kEmpty || std::strcmp(mText.data() + place, name.c_str()) == 0) return at;
    }
}

void KRenamingStrategy3DS::GivenNames::Grow() {
    std::vector<uint32_t> places(mPlaces.empty() ? 64 : mPlaces.size() * 2, kEmpty);
    const size_t mask = places.size() - 1;
    for (const uint32_t place : mPlaces) {
        if (place == kEmpty) continue;
        size_t at = static_cast<size_t>(Hash(std::string(mText.data() + place))) & mask;
        while (places[at] != kEmpty) at = (at + 1) & mask;
        places[at] = place;
    }
    mPlaces.swap(places);
}

bool KRenamingStrategy3DS::GivenNames::Contains(const std::string& name) const {
    return !mPlaces.empty() && mPlaces[Find(name, Hash(name))] != kEmpty;
}

bool KRenamingStrategy3DS::GivenNames::Insert(const std::string& name) {
    // At most half full, so that a look-up ends soon.
    if (2 * (mCount + 1) > mPlaces.size()) Grow();
    const size_t at = Find(name, Hash(name));
    if (mPlaces[at] != kEmpty) return false;
    // Offsets are 32-bit: past 4 GiB of names (never a file's) there is no
    // room to give more, as when memory runs out.
    const size_t length = std::strlen(name.c_str());
    if (mText.size() + length + 1 > kEmpty) throw std::bad_alloc();
    mPlaces[at] = static_cast<uint32_t>(mText.size());
    mText.insert(mText.end(), name.c_str(), name.c_str() + length + 1);
    ++mCount;
    return true;
}

void KRenamingStrategy3DS::GivenNames::Clear() {
    std::vector<char>().swap(mText);
    std::vector<uint32_t>().swap(mPlaces);
    mCount = 0;
}

bool KRenamingStrategy3DS::KeepText(KString& name, unsigned limit) {
    std::string text(name.Buffer());
    StripNameSpace(text);
    if (text.size() > limit || !mGiven.Insert(text)) return false;
    name = text.c_str();
    return true;
}

bool KRenamingStrategy3DS::RenameText(KString& name, unsigned limit) {
    // A name that fits and is free stays whole: cutting it would make a
    // file read back and written again lose the names it numbered.
    if (KeepText(name, limit)) return false;
    std::string text(name.Buffer());
    StripNameSpace(text);
    const bool clashes = text.size() <= limit;
    // Room for three digits of numbering within the limit.
    const size_t cut = limit > 3 ? limit - 3 : 1;
    TruncateText(text, cut);

    auto found = mByName.find(text);
    if (!clashes && found == mByName.end() && !mGiven.Contains(text)) {
        mByName.emplace(text, mEntries.size());
        mEntries.push_back(Entry{text, 0});
        mGiven.Insert(text);
        name = text.c_str();
        return false;
    }
    if (found == mByName.end()) {
        // The name was handed out whole or numbered: it is numbered in turn.
        found = mByName.emplace(text, mEntries.size()).first;
        mEntries.push_back(Entry{text, 0});
    }
    Entry& entry = mEntries[found->second];
    for (;;) {
        const std::string number = std::to_string(++entry.useCount);
        std::string base = entry.name;
        // Four digits and more would pass the limit: the base gives way, so
        // the name still fits its field and stays unique there.
        if (base.size() + number.size() > limit && limit > number.size()) base.resize(limit - number.size());
        std::string candidate = base + number;
        if (mGiven.Insert(candidate)) {
            name = candidate.c_str();
            return true;
        }
    }
}

}  // namespace duzsdk
