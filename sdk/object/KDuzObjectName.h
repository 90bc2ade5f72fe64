// The name record of every public object: the name it was created or last
// named with, the current name (the one renaming changes and writers write)
// and the extra name (its name space).
#pragma once

#include "sdk/base/KString.h"
#include "sdk/base/KStringList.h"

#include <cstddef>

namespace duzsdk {

class KDuzObjectName {
public:
    // Initial and current name set to the text (null reads as ""); extra name empty.
    explicit KDuzObjectName(const char* name = "");
    // The other's initial and current names; the extra name starts empty.
    KDuzObjectName(const KDuzObjectName& other);
    // Copies the initial and the current name; the extra name is kept.
    KDuzObjectName& operator=(const KDuzObjectName& other);
    ~KDuzObjectName();
    void AssignNames(const KDuzObjectName& other) { *this = other; }

    // Sets both the initial and the current name.
    void SetName(const char* name);
    void SetCurrentName(const char* name);
    void SetExtraName(const char* name);
    // Trades every text with the other record: needs no memory, so that a
    // name made aside beforehand goes in and comes back out whatever ran
    // short meanwhile.
    void Swap(KDuzObjectName& other) noexcept;

    const char* GetInitialName() const { return IsShort() ? mText : TextOf(mBlocks.initial); }
    const char* GetCurrentName() const { return TextOf(mCurrentName); }
    const char* GetExtraName() const { return IsShort() ? "" : TextOf(mBlocks.extra); }
    KString GetInitialNameString() const { return KString(GetInitialName()); }
    KString GetCurrentNameString() const { return KString(GetCurrentName()); }
    KString GetExtraNameString() const { return KString(GetExtraName()); }

    // Fills `out` (emptied first) with the extra name's components from the
    // last to the first: a:b:c at ':' gives c, b, a. Nothing for an empty
    // extra name. Empty components are kept, so the count is always one more
    // than the number of separators. Returns the count.
    int SplitNameSpace(char separator, KStringList& out) const;

private:
    // Every public object has one of these. A name of up to 15 bytes,
    // never renamed apart and without an extra name (most objects' names),
    // is kept in the record itself: the current name points at mText.
    // Otherwise the texts live in heap blocks of their own length (null for
    // ""), and the current name shares the initial name's block while the
    // two are the same.
    static constexpr std::size_t kShortText = 16;
    struct Blocks {
        char* initial;
        char* extra;
    };
    static const char* TextOf(const char* text) { return text != nullptr ? text : ""; }
    // A new block holding the text; null for null or "".
    static char* CopyText(const char* text);
    bool IsShort() const { return mCurrentName == mText; }
    // The short text moved into blocks of its own, before a change that
    // sets the names apart.
    void MakeBlocks();
    // Frees the initial and the current name's blocks (the extra name's
    // stays), leaving no text.
    void FreeNames();
    // Replaces the initial and the current name; the texts may be this
    // record's own, so the old ones go only after the copies are made.
    void AssignPair(const char* initial, const char* current);

    char* mCurrentName = nullptr;   // mText, a block (maybe mBlocks.initial), or null
    union {
        Blocks mBlocks = {nullptr, nullptr};
        char mText[kShortText];
    };
};

}  // namespace duzsdk
