#include "sdk/formats/collada/ColladaTopLevelScan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace duzsdk {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters that end a tag's name, and those that end a stretch of
// attributes, looked up rather than compared one by one: most of the bytes
// the pass looks at one by one are names and attributes.
constexpr std::array<bool, 256> CharacterSet(std::string_view members) {
    std::array<bool, 256> set{};
    for (const char c : members) set[static_cast<unsigned char>(c)] = true;
    return set;
}
constexpr std::array<bool, 256> kNameEnds = CharacterSet(" \t\r\n/>");
constexpr std::array<bool, 256> kAttributeEnds = CharacterSet("\"'>");

std::size_t Find(const char* text, std::size_t from, std::size_t length, const std::array<bool, 256>& set) {
    while (from < length && !set[static_cast<unsigned char>(text[from])]) ++from;
    return from;
}

std::size_t FindNameEnd(const char* text, std::size_t from, std::size_t length) {
    return Find(text, from, length, kNameEnds);
}

std::size_t FindAttributeEnd(const char* text, std::size_t from, std::size_t length) {
    return Find(text, from, length, kAttributeEnds);
}

// Follows the tags of a text given in pieces; the names of the elements
// one level under the root are collected.
class TopLevelScanner {
public:
    // Starts the names and the facts afresh (the names watched stay).
    TopLevelScanner(std::vector<std::string>& names, ColladaScanFacts* facts) : mNames(names), mFacts(facts) {
        mNames.clear();
        if (mFacts == nullptr) return;
        mFacts->seen.assign(mFacts->watched.size(), false);
        mFacts->sceneUrls.clear();
        mFacts->sceneUrlsKnown = true;
        mFacts->geometryUses.clear();
        mFacts->urlsKnown = true;
        mFacts->nodes = 0;
        mFacts->leafTextBytes = 0;
    }

    // Scans what it can of the piece; returns the bytes used. The rest (a
    // few bytes that may start a construct) must come again in front of the
    // next piece; `last` says there is none.
    std::size_t Feed(const char* text, std::size_t length, bool last);
    bool Failed() const { return mFailed; }
    bool Done() const { return mDone; }

private:
    enum class State { kText, kName, kAttributes, kQuote, kEndTag, kComment, kInstruction, kCData, kDeclaration };

    void CloseStartTag(bool empty);
    // The name of the tag just read (below the top level: its start), at
    // any depth: a watched one is noted, and an instance of the scene's
    // visual scene has its url taken.
    void NameRead(std::string_view deepName);
    // An attribute's value begins: the text before its quote names it.
    void ValueBegins();
    // A construct begins at a '<' met in text (`endTag`: an end tag): the
    // text before it is an element's own when the element began just
    // before it and ends there.
    void TextEnds(bool endTag);
    // A start or end tag at `at` (its '<') read whole where it lies, with
    // `at` moved past it: most tags are plain and lie within the piece. False,
    // with nothing changed, for one that does not lie whole in the piece,
    // has no name, or whose values the pass takes (the general states read
    // those).
    bool TagInPlace(const char* text, std::size_t length, std::size_t& at);

    std::vector<std::string>& mNames;
    ColladaScanFacts* mFacts;
    std::string mTop;          // the top-level element the pass is in
    std::string mDeepName;     // a tag's name below the top level (its start)
    // The tag's url is taken: an instance of the scene's visual scene, or of
    // a geometry.
    enum class Url { kNone, kScene, kGeometry };
    Url mTakesUrl = Url::kNone;
    std::string mAttributeText;  // the tag's text since its last value
    bool mTakingValue = false;
    std::string mValue;
    State mState = State::kText;
    std::string mName;
    bool mNamed = false;   // the tag's name has a character so far
    int mDepth = 0;
    char mQuote = 0;
    bool mEmpty = false;   // a '/' stands last in the start tag so far
    char mPrevious[2] = {0, 0};
    bool mFailed = false;
    bool mDone = false;
    // The text since the last start tag, while no other construct came.
    bool mInLeaf = false;
    int64_t mLeafText = 0;
};

// The longest construct opening we must see whole: "<![CDATA[".
constexpr std::size_t kLookahead = 9;

// A top-level name longer than this is none the reader knows: the pass
// gives up rather than keep a name as long as the file.
constexpr std::size_t kLongestName = 256;

// Longer names below the top level are none the reader watches for; longer
// urls are left to the parse.
constexpr std::size_t kLongestWatchedName = 64;
constexpr std::size_t kLongestUrl = 4096;

// The name without its namespace prefix: the parse knows elements by
// their local names, whatever prefix the document gives them.
std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void TopLevelScanner::NameRead(std::string_view deepName) {
    mTakesUrl = Url::kNone;
    mAttributeText.clear();
    if (mFacts == nullptr || mDepth < 2) return;
    deepName = LocalName(deepName);
    if (deepName == "node") ++mFacts->nodes;
    for (std::size_t w = 0; w < mFacts->watched.size(); ++w)
        if (deepName == mFacts->watched[w]) mFacts->seen[w] = true;
    if (mDepth == 2 && mTop == "scene" && deepName == "instance_visual_scene") mTakesUrl = Url::kScene;
    else if (deepName == "instance_geometry") mTakesUrl = Url::kGeometry;
}

void TopLevelScanner::ValueBegins() {
    mTakingValue = false;
    if (mTakesUrl == Url::kNone) return;
    // "... url =" : the name before the '=' and any blanks.
    std::size_t end = mAttributeText.size();
    while (end > 0 && IsBlank(mAttributeText[end - 1])) --end;
    if (end == 0 || mAttributeText[end - 1] != '=') return;
    --end;
    while (end > 0 && IsBlank(mAttributeText[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !IsBlank(mAttributeText[start - 1])) --start;
    if (mAttributeText.compare(start, end - start, "url") != 0) return;
    mTakingValue = true;
    mValue.clear();
}

bool TopLevelScanner::TagInPlace(const char* text, std::size_t length, std::size_t& at) {
    if (text[at + 1] == '/') {
        const void* found = std::memchr(text + at + 2, '>', length - at - 2);
        if (found == nullptr) return false;
        if (--mDepth < 0) mFailed = true;
        else if (mDepth == 0) mDone = true;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text) + 1;
        return true;
    }
    const std::size_t nameStart = at + 1;
    const std::size_t nameEnd = FindNameEnd(text, nameStart, length);
    if (nameEnd == length || nameEnd == nameStart) return false;
    const std::string_view name(text + nameStart, nameEnd - nameStart);
    if (mDepth == 1 && name.size() > kLongestName) return false;
    const std::string_view local = LocalName(name);
    if (mFacts != nullptr && mDepth >= 2 &&
        (local == "instance_geometry" || (mDepth == 2 && mTop == "scene" && local == "instance_visual_scene")))
        return false;
    // To the tag's end past quoted values; a '/' last before it (outside
    // the values) makes the element empty.
    std::size_t from = nameEnd;
    bool empty = false;
    for (;;) {
        const std::size_t end = FindAttributeEnd(text, from, length);
        if (end == length) return false;
        for (std::size_t k = end; k > from; --k) {
            if (IsBlank(text[k - 1])) continue;
            empty = text[k - 1] == '/';
            break;
        }
        if (text[end] == '>') {
            from = end + 1;
            break;
        }
        const void* closing = std::memchr(text + end + 1, text[end], length - end - 1);
        if (closing == nullptr) return false;
        empty = false;
        from = static_cast<std::size_t>(static_cast<const char*>(closing) - text) + 1;
    }
    if (mDepth == 1) mName.assign(name);
    NameRead(name.substr(0, std::min(name.size(), kLongestWatchedName + 1)));
    CloseStartTag(empty);
    at = from;
    return true;
}

void TopLevelScanner::TextEnds(bool endTag) {
    if (mFacts != nullptr && mInLeaf && endTag) mFacts->leafTextBytes += mLeafText;
    mInLeaf = false;
    mLeafText = 0;
}

void TopLevelScanner::CloseStartTag(bool empty) {
    if (mDepth == 1) {
        mNames.emplace_back(LocalName(mName));
        mTop = mNames.back();
    }
    mTakesUrl = Url::kNone;
    if (!empty) ++mDepth;
    else if (mDepth == 0) mDone = true;
    mState = State::kText;
    mInLeaf = !empty;
    mLeafText = 0;
}

std::size_t TopLevelScanner::Feed(const char* text, std::size_t length, bool last) {
    std::size_t i = 0;
    while (i < length && !mFailed && !mDone) {
        const char c = text[i];
        switch (mState) {
            case State::kText: {
                const void* found = std::memchr(text + i, '<', length - i);
                const std::size_t textEnd =
                    found == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(found) - text);
                mLeafText += static_cast<int64_t>(textEnd - i);
                if (found == nullptr) return length;
                i = textEnd;
                if (length - i < kLookahead && !last) return i;
                // The character after '<' tells the construct.
                const char* at = text + i;
                const std::size_t left = length - i;
                auto startsWith = [&](const char* opening, std::size_t size) {
                    return left >= size && std::memcmp(at, opening, size) == 0;
                };
                const char next = left > 1 ? at[1] : 0;
                TextEnds(next == '/');
                if (left > 1 && next != '?' && next != '!' && TagInPlace(text, length, i)) continue;
                mPrevious[0] = mPrevious[1] = 0;
                if (next == '?') {
                    mState = State::kInstruction;
                    i += 2;
                } else if (next == '/') {
                    mState = State::kEndTag;
                    i += 2;
                } else if (next != '!') {
                    mState = State::kName;
                    mName.clear();
                    mDeepName.clear();
                    mNamed = false;
                    mEmpty = false;
                    i += 1;
                } else if (startsWith("<!--", 4)) {
                    mState = State::kComment;
                    i += 4;
                } else if (startsWith("<![CDATA[", 9)) {
                    mState = State::kCData;
                    i += 9;
                } else {
                    mState = State::kDeclaration;
                    i += 2;
                }
                continue;
            }
            case State::kName: {
                // Only the names one level under the root are kept.
                const std::size_t j = FindNameEnd(text, i, length);
                // A name below the top level that lies whole in this piece
                // is looked at where it is.
                const bool inPlace = mDepth != 1 && !mNamed && j < length;
                if (mDepth == 1) mName.append(text + i, std::min(j - i, kLongestName + 1));
                else if (mFacts != nullptr && !inPlace && mDeepName.size() <= kLongestWatchedName)
                    mDeepName.append(text + i, std::min(j - i, kLongestWatchedName + 1));
                mNamed = mNamed || j > i;
                if (mName.size() > kLongestName) {
                    mFailed = true;
                    break;
                }
                if (j == length) return length;
                if (!mNamed) {
                    mFailed = true;
                    break;
                }
                NameRead(inPlace ? std::string_view(text + i, std::min(j - i, kLongestWatchedName + 1))
                                 : std::string_view(mDeepName));
                mState = State::kAttributes;
                i = j;   // the attribute state takes this character
                continue;
            }
            case State::kAttributes: {
                // To the next quote or the tag's end; a '/' last before the
                // end makes the element empty.
                const std::size_t j = FindAttributeEnd(text, i, length);
                for (std::size_t k = j; k > i; --k) {
                    if (IsBlank(text[k - 1])) continue;
                    mEmpty = text[k - 1] == '/';
                    break;
                }
                if (mTakesUrl != Url::kNone) {
                    // Only the end of it can name the value that follows.
                    mAttributeText.append(text + i, j - i);
                    if (mAttributeText.size() > kLongestName)
                        mAttributeText.erase(0, mAttributeText.size() - kLongestName);
                }
                if (j == length) return length;
                if (text[j] == '>') {
                    CloseStartTag(mEmpty);
                } else {
                    mQuote = text[j];
                    mState = State::kQuote;
                    mEmpty = false;
                    ValueBegins();
                }
                i = j + 1;
                continue;
            }
            case State::kQuote:
            case State::kEndTag: {
                const char wanted = mState == State::kQuote ? mQuote : '>';
                const void* found = std::memchr(text + i, wanted, length - i);
                const std::size_t j =
                    found == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(found) - text);
                if (mTakingValue && mState == State::kQuote && mValue.size() <= kLongestUrl)
                    mValue.append(text + i, std::min(j - i, kLongestUrl + 1));
                if (found == nullptr) return length;
                i = j + 1;
                if (mState == State::kQuote) {
                    if (mTakingValue) {
                        // A reference or a line end in the value would need
                        // the parse to read it.
                        const bool plain = mValue.size() <= kLongestUrl && mValue.find_first_of("&\t\r\n") == std::string::npos;
                        if (mTakesUrl == Url::kScene) {
                            if (plain) mFacts->sceneUrls.push_back(mValue);
                            else mFacts->sceneUrlsKnown = false;
                        } else {
                            if (plain) ++mFacts->geometryUses[mValue];
                            else mFacts->urlsKnown = false;
                        }
                        mTakingValue = false;
                    }
                    mAttributeText.clear();
                    mState = State::kAttributes;
                } else {
                    if (--mDepth < 0) mFailed = true;
                    else if (mDepth == 0) mDone = true;
                    mState = State::kText;
                }
                continue;
            }
            case State::kComment:
            case State::kInstruction:
            case State::kCData: {
                // To the next '>': the two characters before it say whether
                // it ends the construct (they may lie in an earlier piece).
                const void* found = std::memchr(text + i, '>', length - i);
                const std::size_t j =
                    found == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(found) - text);
                const char before1 = j >= i + 1 ? text[j - 1] : mPrevious[1];
                const char before2 = j >= i + 2 ? text[j - 2] : j == i + 1 ? mPrevious[1] : mPrevious[0];
                if (found == nullptr) {
                    mPrevious[0] = before2;
                    mPrevious[1] = before1;
                    return length;
                }
                const bool closes = mState == State::kComment       ? before2 == '-' && before1 == '-'
                                    : mState == State::kInstruction ? before1 == '?'
                                                                    : before2 == ']' && before1 == ']';
                if (closes) mState = State::kText;
                mPrevious[0] = before1;
                mPrevious[1] = '>';
                i = j + 1;
                continue;
            }
            case State::kDeclaration:
                // A document type with its own declarations is left to the
                // parse: it may hold anything, quotes and brackets included.
                if (c == '[' || c == '<') mFailed = true;
                else if (c == '>') mState = State::kText;
                break;
        }
        ++i;
    }
    return mFailed || mDone ? length : i;
}

}  // namespace

bool ColladaScanTopLevelText(const char* text, std::size_t length, std::vector<std::string>& names,
                             ColladaScanFacts* facts) {
    TopLevelScanner scanner(names, facts);
    scanner.Feed(text, length, true);
    return !scanner.Failed() && scanner.Done();
}

bool ColladaScanTopLevel(std::FILE* file, std::vector<std::string>& names, ColladaScanFacts* facts) {
    TopLevelScanner scanner(names, facts);
    constexpr std::size_t kPiece = 1 << 16;
    std::vector<char> buffer(kPiece + kLookahead);
    std::size_t kept = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file);
        if (got == 0 && std::ferror(file)) return false;
        const std::size_t length = kept + got;
        const bool last = got == 0;
        const std::size_t used = scanner.Feed(buffer.data(), length, last);
        if (scanner.Failed()) return false;
        if (scanner.Done()) return true;
        if (last) return false;
        kept = length - used;
        std::memmove(buffer.data(), buffer.data() + used, kept);
    }
}

}  // namespace duzsdk
