// The name record of every public object: the name it was created or last
// named with, the current name (the one renaming changes and writers write)
// and the extra name (its name space).
#pragma once

#include "sdk/base/KString.h"
#include "sdk/base/KStringList.h"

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

    const char* GetInitialName() const { return TextOf(mInitialName); }
    const char* GetCurrentName() const { return TextOf(mCurrentName); }
    const char* GetExtraName() const { return TextOf(mExtraName); }
    KString GetInitialNameString() const { return KString(GetInitialName()); }
    KString GetCurrentNameString() const { return KString(GetCurrentName()); }
    KString GetExtraNameString() const { return KString(GetExtraName()); }

    // Fills `out` (emptied first) with the extra name's components from the
    // last to the first: a:b:c at ':' gives c, b, a. Nothing for an empty
    // extra name. Empty components are kept, so the count is always one more
    // than the number of separators. Returns the count.
    int SplitNameSpace(char separator, KStringList& out) const;

private:
    // Every public object has one of these, so the texts live in heap blocks
    // of their own length (null for ""), and the current name shares the
    // initial name's block while the two are the same: one block for an
    // object never renamed, none for one without a name.
    static const char* TextOf(const char* text) { return text != nullptr ? text : ""; }
    // A new block holding the text; null for null or "".
    static char* CopyText(const char* text);
    void FreeCurrent();
    // Replaces the initial and the current name; the texts may be this
    // record's own, so the old blocks go only after the copies are made.
    void AssignPair(const char* initial, const char* current);

    char* mInitialName = nullptr;
    char* mCurrentName = nullptr;   // may be mInitialName
    char* mExtraName = nullptr;
};

}  // namespace duzsdk
