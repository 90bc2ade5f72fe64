// The reversible renaming of object names for a file format. Encoding makes
// names legal and unique: equal names get "_ncl1_" and a count, names that
// differ only in letter case get "_ncl2_" and the case differences, and a
// name space reused by unrelated parts of a hierarchy gets "_NSclash" and a
// count. Decoding takes the first two back. What a name may hold besides
// ASCII letters and digits depends on the format it is made for.
#pragma once

#include "sdk/base/KString.h"
#include "sdk/base/KStringList.h"
#include "sdk/io/KRenamingStrategy.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace duzsdk {

class KDuzNode;

class KDuzRenamingStrategy : public KRenamingStrategy {
public:
    enum EDirection { eEncode = 0, eDecode = 1 };
    enum EClashMode { eClashAll = 0, eClashNoCaseCheck = 1, eClashNoNumbering = 2 };
    // The characters beyond ASCII letters and digits that replacing keeps.
    // Every other character (a whole UTF-8 sequence, or a byte that is not
    // part of one) becomes one replacement character.
    enum ENameCharacters {
        eAsciiNames,   // none: for formats whose names are bytes of no known encoding (3DS)
        eUtf8Names,    // every UTF-8 character but controls, spaces and non-characters (DUZ,
                       // OBJ; DXF, whose writer puts them in the file's code page)
        eXmlNames,     // those an XML name may hold; a name starts with a letter or "_" (Collada ids)
    };

    explicit KDuzRenamingStrategy(int direction = eEncode, bool parentheses = false);
    ~KDuzRenamingStrategy() override;

    // Nothing to forget here: the used names go with SetClashMode.
    void Clear() override {}
    // EncodeName or DecodeName, by the direction.
    bool Rename(KDuzObjectName& name) override;
    // Not copyable: null.
    KRenamingStrategy* Clone() override { return nullptr; }

    // The name space the last decoding split off.
    virtual KString GetNameSpace() const { return KString(mNameSpace.c_str()); }
    // The separator as it occurs in incoming names, and the one to produce.
    virtual void SetInNameSpaceSymbol(const KString& symbol);
    virtual void SetOutNameSpaceSymbol(const KString& symbol);
    virtual void SetNoCaseCheck(bool on) { mNoCaseCheck = on; }
    virtual void SetReplaceCharacters(bool on) { mReplaceCharacters = on; }
    virtual void SetDigitPrefix(bool on) { mDigitPrefix = on; }
    void SetNameCharacters(ENameCharacters characters) { mNameCharacters = characters; }

    // Gives every name space that a node shares with a node outside its own
    // ancestry a "_NSclash" count, in the node and below it. With top set the
    // name spaces seen are forgotten before and after.
    virtual void ResolveNameSpaceClashes(KDuzNode* node, bool top);
    // Takes every "_NSclash" marker out of the names of the node and below it.
    virtual void RemoveNameSpaceClashMarkers(KDuzNode* node);
    // Appends the name-space components of the node's ancestors that the list
    // does not hold yet, the parent's first.
    virtual void CollectAncestorNameSpaces(KDuzNode* node, KStringList& list);
    // Replaces the name-space component oldText by newText in the names of
    // the node and every node below it.
    virtual void ReplaceInNodeNames(KDuzNode* node, const KString& oldText, const KString& newText);
    virtual bool EncodeName(KDuzObjectName& name);
    virtual bool DecodeName(KDuzObjectName& name);
    // The name as encoding makes it before it looks at the names used:
    // symbols converted, characters replaced, the prefix added.
    std::string EncodedText(std::string_view name);
    // True when EncodedText would give the name as it is. Looks at the text
    // only, in place.
    bool KeepsName(std::string_view name) const;
    // Replaces every character that is neither an ASCII letter or digit, nor
    // one the name characters keep, nor the separator by the replacement's
    // first character. Without
    // keepNameSpace, the part up to the last separator is split off first
    // into the name space (itself cleaned the same way) and the rest returned.
    virtual KString ReplaceCharacters(const KString& text, const KString& replacement, bool keepNameSpace);

    // The name an object of an already used name is given by the equal-name
    // numbering: the name, the marker "_ncl1_" and the count in decimal.
    static std::string EqualNameNumbered(const std::string& name, int count);
    // Tells the numbering a name that an object it has yet to come to holds
    // (as encoding leaves it): a name ending in "_ncl1_" and digits is given
    // to no other object, so that a caller's name of that form stays its
    // holder's; other names are ignored. Forgotten with the used names.
    void HoldName(std::string_view name);

    // Changing the mode forgets the used names.
    void SetClashMode(int mode);
    int GetClashMode() const { return mClashMode; }
    int GetDirection() const { return mDirection; }
    bool GetParentheses() const { return mParentheses; }

private:
    struct UseRecord {
        std::string name;
        int count = 0;
    };

    std::string ReplaceCharactersText(std::string text, char replacement, bool keepNameSpace);
    // True when the digit-prefix rule puts "_" in front of the name.
    bool NeedsPrefix(std::string_view name) const;
    char OutSeparator() const { return mOutSymbol.empty() ? '\0' : mOutSymbol[0]; }
    // The name with the in-symbol turned into the out-symbol.
    std::string ConvertSymbols(std::string name) const;
    void RegisterUsedName(const std::string& name);
    void ClearUsedNames();
    // The used names registered since the last look-up enter the maps, in
    // their order, when a look-up needs them: a pass whose names nothing
    // looks up (no case check, no numbering) fills no map.
    void IndexUsedNames();
    void IndexFoldedNames();
    // True when the node or one below it has a name space.
    static bool AnyNameSpaceBelow(KDuzNode* node);
    // Replaces the component in one node's name; false when it is not there.
    bool ReplaceComponentInNode(KDuzNode* node, const std::string& oldText, const std::string& newText);
    // The node's name-space components, last first.
    std::vector<std::string> NameSpaceComponents(const KDuzNode* node) const;

    int mDirection;
    int mClashMode = eClashAll;
    // Every name used, in order (a deque: the maps point into it).
    std::deque<UseRecord> mUsedNameRecords;
    std::unordered_map<std::string, UseRecord*> mUsedNames;
    // The first used name of each lower-case form, for the case check.
    std::unordered_map<std::string, std::string> mUsedNamesFolded;
    // The names HoldName kept (few: those ending in a count of the marker).
    std::unordered_set<std::string> mHeldNames;
    // How many of the records each map has taken in.
    std::size_t mIndexedNames = 0;
    std::size_t mIndexedFoldedNames = 0;
    std::unordered_map<std::string, int> mUsedNameSpaces;
    bool mParentheses;
    bool mNoCaseCheck = false;
    bool mReplaceCharacters = true;
    bool mDigitPrefix = false;
    ENameCharacters mNameCharacters = eAsciiNames;
    std::string mNameSpace;
    std::string mInSymbol = ":";
    std::string mOutSymbol = ":";
};

}  // namespace duzsdk
