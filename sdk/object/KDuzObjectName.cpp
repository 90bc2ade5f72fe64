#include "sdk/object/KDuzObjectName.h"

#include <cstring>
#include <memory>
#include <utility>

namespace duzsdk {

char* KDuzObjectName::CopyText(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char* block = new char[size];
    std::memcpy(block, text, size);
    return block;
}

KDuzObjectName::KDuzObjectName(const char* name) {
    // A new record names its object once: the initial and the current name
    // are the one text, so the comparison and the copy aside that renaming
    // needs are left out. Every object made or read passes here.
    const char* text = TextOf(name);
    const std::size_t length = std::strlen(text);
    if (length > 0 && length < kShortText) {
        std::memcpy(mText, text, length + 1);
        mCurrentName = mText;
        return;
    }
    mBlocks = {CopyText(text), nullptr};
    mCurrentName = mBlocks.initial;
}

KDuzObjectName::KDuzObjectName(const KDuzObjectName& other) {
    AssignPair(other.GetInitialName(), other.GetCurrentName());
}

KDuzObjectName& KDuzObjectName::operator=(const KDuzObjectName& other) {
    if (this != &other) AssignPair(other.GetInitialName(), other.GetCurrentName());
    return *this;
}

KDuzObjectName::~KDuzObjectName() {
    FreeNames();
    if (!IsShort()) delete[] mBlocks.extra;
}

void KDuzObjectName::FreeNames() {
    if (IsShort()) {
        mCurrentName = nullptr;
        mBlocks = {nullptr, nullptr};
        return;
    }
    if (mCurrentName != mBlocks.initial) delete[] mCurrentName;
    delete[] mBlocks.initial;
    mCurrentName = nullptr;
    mBlocks.initial = nullptr;
}

void KDuzObjectName::MakeBlocks() {
    if (!IsShort()) return;
    char* initial = CopyText(mText);
    mBlocks = {initial, nullptr};
    mCurrentName = initial;
}

void KDuzObjectName::AssignPair(const char* initial, const char* current) {
    initial = TextOf(initial);
    current = TextOf(current);
    const bool same = std::strcmp(initial, current) == 0;
    char* extra = IsShort() ? nullptr : mBlocks.extra;
    const std::size_t length = std::strlen(initial);
    if (same && extra == nullptr && length > 0 && length < kShortText) {
        char text[kShortText];
        std::memcpy(text, initial, length + 1);
        FreeNames();
        std::memcpy(mText, text, length + 1);
        mCurrentName = mText;
        return;
    }
    // Both copies made before either is kept: the second may run out of memory.
    std::unique_ptr<char[]> newInitial(CopyText(initial));
    char* newCurrent = same ? newInitial.get() : CopyText(current);
    FreeNames();
    mBlocks = {newInitial.release(), extra};
    mCurrentName = newCurrent;
}

void KDuzObjectName::SetName(const char* name) { AssignPair(name, name); }

void KDuzObjectName::SetCurrentName(const char* name) {
    if (std::strcmp(TextOf(name), GetInitialName()) == 0) {
        if (IsShort()) return;
        if (mCurrentName != mBlocks.initial) delete[] mCurrentName;
        mCurrentName = mBlocks.initial;
        // Named as it was again, without an extra name: a short text goes
        // back into the record, so that a writer's renaming and its undoing
        // leave the object holding what it held before.
        const std::size_t length = std::strlen(GetInitialName());
        if (mBlocks.extra == nullptr && length > 0 && length < kShortText) AssignPair(mBlocks.initial, mBlocks.initial);
        return;
    }
    // The copy is held until the record has its blocks, which take memory too.
    std::unique_ptr<char[]> newCurrent(CopyText(name));
    MakeBlocks();
    if (mCurrentName != mBlocks.initial) delete[] mCurrentName;
    mCurrentName = newCurrent.release();
}

void KDuzObjectName::SetExtraName(const char* name) {
    std::unique_ptr<char[]> newExtra(CopyText(name));
    if (newExtra == nullptr && IsShort()) return;
    MakeBlocks();
    delete[] mBlocks.extra;
    mBlocks.extra = newExtra.release();
}

void KDuzObjectName::Swap(KDuzObjectName& other) noexcept {
    if (this == &other) return;
    const bool shortHere = IsShort();
    const bool shortThere = other.IsShort();
    static_assert(sizeof(Blocks) <= sizeof mText, "the texts' union is traded whole");
    char texts[sizeof mText];
    std::memcpy(texts, mText, sizeof texts);
    std::memcpy(mText, other.mText, sizeof texts);
    std::memcpy(other.mText, texts, sizeof texts);
    std::swap(mCurrentName, other.mCurrentName);
    // A short text's current name points into its own record.
    if (shortThere) mCurrentName = mText;
    if (shortHere) other.mCurrentName = other.mText;
}

int KDuzObjectName::SplitNameSpace(char separator, KStringList& out) const {
    out.Clear();
    const char* text = GetExtraName();
    if (*text == '\0') return 0;
    // Walk back from the end: each separator closes the component after it.
    int end = static_cast<int>(std::strlen(text));
    for (int i = end - 1; i >= 0; --i) {
        if (text[i] == separator) {
            out.Append(KString(text + i + 1, end - i - 1).Buffer());
            end = i;
        }
    }
    out.Append(KString(text, end).Buffer());
    return out.Count();
}

}  // namespace duzsdk
