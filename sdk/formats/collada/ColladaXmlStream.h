// A Collada document written as it is made, in the layout libxml2 saves a
// formatted tree in (two blanks of indentation per level, at most 60, one
// element per line, text elements on one line).
//
// A stream holds one part of the document (a library): its element, and
// what the writer has not finished yet, as a small libxml2 tree. Before the
// writer appends a child to an element it asks the stream to write out what
// lies before it; what is written leaves the tree, so memory stays with the
// elements on the path to the one being made. Large content (number arrays,
// polygons) is written directly as elements and text, without a tree node.
// The text goes to a buffer of about a megabyte and, past that, to an
// unnamed temporary file, which the document's own stream copies in when it
// assembles the parts in document order; or, for a part nothing will come
// before, into the document's file where it belongs (WriteInPlace).
#pragma once

#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace duzsdk {

// Writes the value with the fewest digits that read back to it exactly
// (plain or with an exponent, whichever is shorter), "NaN", "INF" or "-INF"
// when not finite; returns the end. The room must hold 400 characters.
char* ColladaFormatExactDouble(char* out, double value);
// The same for a number our reader scans (ColladaScanNumber, which reads
// every number in single precision): a value held in single precision, as
// a read gives them, takes the fewest digits of the float where the scan
// reads them back as the value (35.0226, not 35.02259826660156).
char* ColladaFormatDouble(char* out, double value);

class ColladaXmlStream {
public:
    // A part of the document, spilled to a temporary file when it grows.
    ColladaXmlStream() = default;
    // The document itself, written to the open file from its start; the
    // descriptor stays the caller's.
    explicit ColladaXmlStream(int fd);
    ~ColladaXmlStream();
    ColladaXmlStream(const ColladaXmlStream&) = delete;
    ColladaXmlStream& operator=(const ColladaXmlStream&) = delete;

    // ---- the part's element and its tree ------------------------------------
    // The part's element (made on first use), at the level given.
    xmlNode* Root(const char* name, int level);
    bool HasRoot() const { return mRoot != nullptr; }
    // Forgets the part: its tree, its text and its file.
    void Clear();
    // Writes what lies before a new last child of the parent (an element of
    // this part's tree): the finished elements leave the tree. Start tags are
    // written only where an element has finished children to write.
    void FlushBefore(xmlNode* parent) { Flush(parent, false, false); }
    // Also writes the start tags down to the parent: its next children may be
    // written directly.
    void Open(xmlNode* parent) { Flush(parent, true, false); }
    // Writes the start tag of the element (a last child without children):
    // its text follows through the Plain* calls, until a flush closes it.
    void OpenText(xmlNode* element) { Flush(element, true, true); }
    // Whether the element's start tag was written.
    bool IsOpen(const xmlNode* element) const;
    // Writes what is left of the part's tree.
    void Finish();

    // A point to come back to: what was written after it is taken back, and
    // the elements opened since are the caller's to free.
    struct Mark {
        std::size_t size = 0;
        std::size_t depth = 0;
    };
    Mark GetMark() const { return {mFileSize + mBuffer.size(), mOpen.size()}; }
    void Rewind(const Mark& mark);

    // ---- direct elements (children of the last opened element) --------------
    void StartElement(const char* name);
    void Attribute(const char* name, std::string_view value);
    // A text child, escaped.
    void Text(std::string_view text);
    // Text known to need no escaping (numbers, blanks, line ends).
    void PlainText(std::string_view text) {
        BeginText();
        Append(text);
    }
    void PlainChar(char c) {
        BeginText();
        Reserve(1);
        mBuffer.push_back(c);
    }
    void PlainDouble(double value) {
        BeginText();
        PutDouble(value);
    }
    void PlainInt(long long value) {
        BeginText();
        PutInt(value);
    }
    // A run of plain text: after BeginPlain, characters and numbers go on
    // without the checks the start of a text needs, until the element ends.
    void BeginPlain() { BeginText(); }
    void PutChar(char c) {
        Reserve(1);
        mBuffer.push_back(c);
    }
    void PutInt(long long value) {
        Reserve(kLongestInt);
        char* at = mBuffer.end();
        mBuffer.grow(static_cast<std::size_t>(std::to_chars(at, at + kLongestInt, value).ptr - at));
    }
    // exact: for a number read to the nearest double (ColladaFormatExactDouble).
    void PutDouble(double value, bool exact = false) {
        Reserve(kLongestDouble);
        char* at = mBuffer.end();
        char* end = exact ? ColladaFormatExactDouble(at, value) : ColladaFormatDouble(at, value);
        mBuffer.grow(static_cast<std::size_t>(end - at));
    }
    void EndElement();
    // Many small elements of known markup (no escaping): the caller writes
    // up to `room` characters at the pointer returned and ends them with
    // EndRaw, one check for room instead of one per piece. Only where a
    // child of the last opened element may begin (no direct element open).
    char* RawRoom(std::size_t room) {
        Reserve(room);
        return mBuffer.end();
    }
    void EndRaw(const char* end) { mBuffer.grow(static_cast<std::size_t>(end - mBuffer.end())); }
    // The indentation and start tag of a child of the last opened element.
    std::string ChildStartTag(const char* name) const;
    // A whole element with text.
    void TextElement(const char* name, std::string_view text);

    // ---- the document ----------------------------------------------------------
    void Raw(std::string_view text) { Append(text); }
    // The start tag of an element whose children follow, and its end tag.
    void StartTag(const xmlNode* element, int level);
    void EndTag(const xmlNode* element, int level);
    // The element and its subtree, as the content of a formatted parent.
    void WriteTree(const xmlNode* element, int level);
    // Appends the text of a finished part (a part written in place is
    // there already: only its buffer is written out).
    void CopyFrom(ColladaXmlStream& part);

    // ---- a part in the document's file --------------------------------------------
    // The part's text goes into the document's file right after what the
    // document holds, instead of a temporary file of its own: the document
    // writes nothing more until it takes the part with CopyFrom. For a part
    // that has not written to a file yet; false when it had.
    bool WriteInPlace(ColladaXmlStream& document);
    bool IsInPlace() const { return mInPlace; }
    // Moves the text of a part written in place to a temporary file of its
    // own, out of the document's way (something must come before it).
    bool MoveToOwnFile();
    // Writes out the buffer; false when anything could not be written.
    bool Flush();
    bool Failed() const { return mFailed; }

private:
    // The text not written yet: a block neither cleared nor filled before
    // use, grown up to about a megabyte. Room is made by the caller.
    class TextBlock {
    public:
        std::size_t size() const { return mSize; }
        std::size_t capacity() const { return mCapacity; }
        bool empty() const { return mSize == 0; }
        const char* data() const { return mData.get(); }
        std::string_view view() const { return {mData.get(), mSize}; }
        char* end() { return mData.get() + mSize; }
        void clear() { mSize = 0; }
        void shrink(std::size_t size) { mSize = std::min(mSize, size); }
        void grow(std::size_t added) { mSize += added; }
        void push_back(char c) { mData[mSize++] = c; }
        void append(std::string_view text) {
            if (text.empty()) return;
            std::memcpy(mData.get() + mSize, text.data(), text.size());
            mSize += text.size();
        }
        void reserve(std::size_t capacity);
        void release() {
            mData.reset();
            mSize = mCapacity = 0;
        }

    private:
        std::unique_ptr<char[]> mData;
        std::size_t mSize = 0;
        std::size_t mCapacity = 0;
    };

    struct OpenElement {
        xmlNode* node;
        int level;
        bool text;       // holds text, not elements
        bool startOpen;  // the start tag is not closed yet
    };
    struct DirectElement {
        const char* name;
        int level;
        bool startOpen;  // the start tag still takes attributes
        bool text;       // holds text: no line breaks inside
    };

    void Flush(xmlNode* parent, bool open, bool text);
    void OpenTree(xmlNode* element, int level, bool text);
    void CloseTop();
    void WriteStartTag(const xmlNode* element, int level, bool indent);
    void WriteChildrenBefore(xmlNode* element, const xmlNode* stop, int level);
    void Indent(int level);
    void Escape(std::string_view text, bool attribute);
    void CloseStartTag(bool text);
    void BeginText() {
        if (!mDirect.empty()) {
            if (mDirect.back().startOpen) CloseStartTag(true);
        } else if (!mOpen.empty() && mOpen.back().startOpen) {
            mOpen.back().startOpen = false;
            Append(">");
        }
    }
    static constexpr std::size_t kLongestInt = 24;
    static constexpr std::size_t kLongestDouble = 400;
    void Reserve(std::size_t room) {
        if (mBuffer.size() + room > mBuffer.capacity()) MakeRoom(room);
    }
    void MakeRoom(std::size_t room);
    void Append(std::string_view text);
    void Grow();
    bool WriteAt(const char* data, std::size_t size, std::size_t offset);

    TextBlock mBuffer;
    int mFd = -1;               // the file the text goes to
    std::FILE* mTemporary = nullptr;  // a part's own file, made when needed
    std::size_t mFileSize = 0;  // text already in the file
    std::size_t mBase = 0;      // where it starts there
    bool mInPlace = false;      // the file is the document's
    bool mFailed = false;
    xmlNode* mRoot = nullptr;
    int mRootLevel = 0;
    std::vector<OpenElement> mOpen;
    std::vector<DirectElement> mDirect;
};

}  // namespace duzsdk
