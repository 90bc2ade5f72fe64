#include "sdk/formats/collada/ColladaXmlStream.h"

#include <fcntl.h>
#include <new>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sdk/formats/collada/ColladaXmlRead.h"
#include "sdk/io/KDuzNumberText.h"

namespace duzsdk {

namespace {

// About a megabyte of text is kept before it goes to the file.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kMiddleBlock = std::size_t{1} << 16;
// libxml2 indents by two blanks a level, up to 60 blanks.
constexpr int kMaxIndentLevel = 30;
constexpr char kBlanks[] = "                                                            ";

std::string_view NameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool HasTextChild(const xmlNode* element) {
    for (const xmlNode* child = element->children; child != nullptr; child = child->next)
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE ||
            child->type == XML_ENTITY_REF_NODE)
            return true;
    return false;
}

void FreeSubtree(xmlNode* node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

bool WriteAllAt(int fd, const char* data, std::size_t size, std::size_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

// Copies `size` bytes at `from` in one file to `to` in another: in the
// kernel where it can, else through a buffer.
bool CopyRange(int source, std::size_t from, std::size_t size, int target, std::size_t to) {
    loff_t at = static_cast<loff_t>(from);
    loff_t into = static_cast<loff_t>(to);
    const loff_t end = static_cast<loff_t>(from + size);
    while (at < end) {
        const ssize_t copied = copy_file_range(source, &at, target, &into, static_cast<std::size_t>(end - at), 0);
        if (copied > 0) continue;
        if (copied < 0 && errno == EINTR) continue;
        std::string chunk(std::min<std::size_t>(kBufferSize, static_cast<std::size_t>(end - at)), '\0');
        const ssize_t got = pread(source, chunk.data(), chunk.size(), at);
        if (got <= 0 || !WriteAllAt(target, chunk.data(), static_cast<std::size_t>(got), static_cast<std::size_t>(into)))
            return false;
        at += got;
        into += got;
    }
    return true;
}

}  // namespace

char* ColladaFormatExactDouble(char* out, double value) {
    if (!std::isfinite(value)) {
        // The schema's spellings of these doubles; "%f" would give "nan"
        // and "inf", which the schema does not.
        const std::string_view text = std::isnan(value) ? "NaN" : value > 0 ? "INF" : "-INF";
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    // The fewest digits that read back to the same value: a fixed count of
    // decimals would flatten small values (a micrometre in a metre file).
    return KDuzShortestText(out, 400, value);
}

char* ColladaFormatDouble(char* out, double value) {
    // Whole numbers below 10^5 (most of a mesh's zeros and ones) are their
    // digits, as the float's shortest text spells them and the scan reads
    // them back; from 10^5 on an exponent may be shorter. -0 keeps its sign.
    if (std::fabs(value) < 1e5) {
        const int whole = static_cast<int>(value);
        if (whole == value) {
            if (whole == 0) {
                if (std::signbit(value)) *out++ = '-';
                *out = '0';
                return out + 1;
            }
            return std::to_chars(out, out + 8, whole).ptr;
        }
    }
    const auto single = static_cast<float>(value);
    if (std::isfinite(value) && static_cast<double>(single) == value) {
        // The scan is not a correctly rounded parse: the float's digits are
        // taken only where it gives the value back from them.
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text - 1, single);
        if (written.ec == std::errc()) {
            *written.ptr = '\0';
            const char* cursor = text;
            if (ColladaScanNumber(cursor) == value) {
                const auto length = static_cast<std::size_t>(written.ptr - text);
                std::memcpy(out, text, length);
                return out + length;
            }
        }
    }
    return ColladaFormatExactDouble(out, value);
}

ColladaXmlStream::ColladaXmlStream(int fd) : mFd(fd) {}

ColladaXmlStream::~ColladaXmlStream() { Clear(); }

void ColladaXmlStream::Clear() {
    if (mRoot != nullptr) xmlFreeNode(mRoot);
    mRoot = nullptr;
    mOpen.clear();
    mDirect.clear();
    if (mTemporary != nullptr) {
        std::fclose(mTemporary);
        mTemporary = nullptr;
        mFd = -1;
    }
    if (mInPlace) {
        mFd = -1;
        mBase = 0;
        mInPlace = false;
    }
    mBuffer.release();
    mFileSize = 0;
    mFailed = false;
}

// ---- the part's tree --------------------------------------------------------------

xmlNode* ColladaXmlStream::Root(const char* name, int level) {
    if (mRoot == nullptr) {
        mRoot = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(name));
        if (mRoot == nullptr) throw std::bad_alloc();
        // libxml2 does not check its copy of the name.
        if (mRoot->name == nullptr) {
            xmlFreeNode(mRoot);
            mRoot = nullptr;
            throw std::bad_alloc();
        }
        mRootLevel = level;
    }
    return mRoot;
}

bool ColladaXmlStream::IsOpen(const xmlNode* element) const {
    return std::any_of(mOpen.begin(), mOpen.end(), [element](const OpenElement& open) { return open.node == element; });
}

void ColladaXmlStream::Flush(xmlNode* parent, bool open, bool text) {
    if (parent == nullptr || mRoot == nullptr) return;
    // The path from the part's element down to the parent.
    std::vector<xmlNode*> chain;
    for (xmlNode* node = parent; node != nullptr; node = node->parent) {
        chain.push_back(node);
        if (node == mRoot) break;
    }
    if (chain.back() != mRoot) return;
    std::reverse(chain.begin(), chain.end());
    // Open elements off the path are finished.
    std::size_t common = 0;
    while (common < mOpen.size() && common < chain.size() && mOpen[common].node == chain[common]) ++common;
    while (mOpen.size() > common) CloseTop();
    // The deepest element of the path with finished children to write: the
    // path is opened down to it, and to the parent when asked.
    std::size_t deepest = open ? chain.size() : 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const xmlNode* next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
        if (chain[i]->children != nullptr && chain[i]->children != next) deepest = std::max(deepest, i + 1);
    }
    for (std::size_t i = 0; i < deepest; ++i) {
        const int level = mRootLevel + static_cast<int>(i);
        if (i >= mOpen.size()) OpenTree(chain[i], level, text && i + 1 == chain.size());
        WriteChildrenBefore(chain[i], i + 1 < chain.size() ? chain[i + 1] : nullptr, level + 1);
    }
}

void ColladaXmlStream::OpenTree(xmlNode* element, int level, bool text) {
    if (text)
        WriteStartTag(element, level, true);
    else
        StartTag(element, level);
    mOpen.push_back({element, level, text, text});
}

void ColladaXmlStream::CloseTop() {
    const OpenElement top = mOpen.back();
    if (top.startOpen) {
        Append("/>\n");
        mOpen.pop_back();
        if (top.node != mRoot) FreeSubtree(top.node);
        return;
    }
    WriteChildrenBefore(top.node, nullptr, top.level + 1);
    if (top.text) {
        Append("</");
        Append(NameOf(top.node));
        Append(">\n");
    } else {
        EndTag(top.node, top.level);
    }
    mOpen.pop_back();
    if (top.node != mRoot) FreeSubtree(top.node);
}

void ColladaXmlStream::WriteChildrenBefore(xmlNode* element, const xmlNode* stop, int level) {
    while (element->children != nullptr && element->children != stop) {
        xmlNode* child = element->children;
        if (child->type == XML_ELEMENT_NODE) WriteTree(child, level);
        FreeSubtree(child);
    }
}

void ColladaXmlStream::Finish() {
    if (mRoot == nullptr) return;
    if (mOpen.empty()) {
        WriteTree(mRoot, mRootLevel);
    } else {
        while (!mOpen.empty()) CloseTop();
    }
    // What is written leaves the tree.
    while (mRoot->children != nullptr) FreeSubtree(mRoot->children);
}

void ColladaXmlStream::Rewind(const Mark& mark) {
    mDirect.clear();
    if (mOpen.size() > mark.depth) mOpen.resize(mark.depth);
    if (mark.size >= mFileSize) {
        mBuffer.shrink(mark.size - mFileSize);
        return;
    }
    mBuffer.clear();
    if (mFd >= 0 && ftruncate(mFd, static_cast<off_t>(mBase + mark.size)) != 0) mFailed = true;
    mFileSize = mark.size;
}

// ---- tree text ----------------------------------------------------------------------

void ColladaXmlStream::Indent(int level) {
    Append(std::string_view(kBlanks, static_cast<std::size_t>(2 * std::clamp(level, 0, kMaxIndentLevel))));
}

void ColladaXmlStream::WriteStartTag(const xmlNode* element, int level, bool indent) {
    if (indent) Indent(level);
    Append("<");
    Append(NameOf(element));
    for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        Append(" ");
        Append(reinterpret_cast<const char*>(attribute->name));
        Append("=\"");
        for (const xmlNode* text = attribute->children; text != nullptr; text = text->next)
            if (text->content != nullptr) Escape(reinterpret_cast<const char*>(text->content), true);
        Append("\"");
    }
}

void ColladaXmlStream::StartTag(const xmlNode* element, int level) {
    WriteStartTag(element, level, true);
    Append(">\n");
}

void ColladaXmlStream::EndTag(const xmlNode* element, int level) {
    Indent(level);
    Append("</");
    Append(NameOf(element));
    Append(">\n");
}

void ColladaXmlStream::WriteTree(const xmlNode* element, int level) {
    // With a stack of its own: depth is not bounded by the call stack.
    struct Frame {
        const xmlNode* node;
        int level;
        bool format;  // its children go one to a line
    };
    std::vector<Frame> stack;
    const xmlNode* node = element;
    int depth = level;
    bool format = true;
    while (true) {
        if (node->type == XML_ELEMENT_NODE) {
            WriteStartTag(node, depth, format);
            if (node->children == nullptr) {
                Append("/>");
            } else {
                const bool childFormat = format && !HasTextChild(node);
                Append(childFormat ? ">\n" : ">");
                stack.push_back({node, depth, format});
                format = childFormat;
                node = node->children;
                ++depth;
                continue;
            }
        } else if (node->type == XML_TEXT_NODE && node->content != nullptr) {
            Escape(reinterpret_cast<const char*>(node->content), false);
        }
        // Past the node: its line end, then the next sibling or the parent's end.
        while (true) {
            if (format) Append("\n");
            if (stack.empty()) return;
            if (node->next != nullptr) {
                node = node->next;
                break;
            }
            const Frame frame = stack.back();
            stack.pop_back();
            if (format) Indent(frame.level);
            Append("</");
            Append(NameOf(frame.node));
            Append(">");
            node = frame.node;
            depth = frame.level;
            format = frame.format;
        }
    }
}

void ColladaXmlStream::Escape(std::string_view text, bool attribute) {
    // As libxml2 escapes: in attribute values also quotes and the blanks a
    // parser would normalise.
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* replacement = nullptr;
        switch (text[i]) {
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '&': replacement = "&amp;"; break;
            case '\r': replacement = "&#13;"; break;
            case '"': replacement = attribute ? "&quot;" : nullptr; break;
            case '\n': replacement = attribute ? "&#10;" : nullptr; break;
            case '\t': replacement = attribute ? "&#9;" : nullptr; break;
            default: break;
        }
        if (replacement == nullptr) continue;
        Append(text.substr(from, i - from));
        Append(replacement);
        from = i + 1;
    }
    Append(text.substr(from));
}

// ---- direct elements ------------------------------------------------------------------

void ColladaXmlStream::CloseStartTag(bool text) {
    DirectElement& top = mDirect.back();
    top.startOpen = false;
    top.text = text;
    Append(text ? ">" : ">\n");
}

void ColladaXmlStream::StartElement(const char* name) {
    int level = mOpen.empty() ? mRootLevel : mOpen.back().level + 1;
    if (!mDirect.empty()) {
        if (mDirect.back().startOpen) CloseStartTag(false);
        level = mDirect.back().level + 1;
    }
    Indent(level);
    Append("<");
    Append(name);
    mDirect.push_back({name, level, true, false});
}

std::string ColladaXmlStream::ChildStartTag(const char* name) const {
    const int level = !mDirect.empty() ? mDirect.back().level + 1 : mOpen.empty() ? mRootLevel : mOpen.back().level + 1;
    std::string tag(kBlanks, static_cast<std::size_t>(2 * std::clamp(level, 0, kMaxIndentLevel)));
    tag += '<';
    tag += name;
    tag += '>';
    return tag;
}

void ColladaXmlStream::Attribute(const char* name, std::string_view value) {
    Append(" ");
    Append(name);
    Append("=\"");
    Escape(value, true);
    Append("\"");
}

void ColladaXmlStream::Text(std::string_view text) {
    BeginText();
    Escape(text, false);
}

void ColladaXmlStream::EndElement() {
    const DirectElement top = mDirect.back();
    mDirect.pop_back();
    if (top.startOpen) {
        Append("/>\n");
        return;
    }
    if (!top.text) Indent(top.level);
    Append("</");
    Append(top.name);
    Append(">\n");
}

void ColladaXmlStream::TextElement(const char* name, std::string_view text) {
    StartElement(name);
    Text(text);
    EndElement();
}

// ---- the file ---------------------------------------------------------------------------

void ColladaXmlStream::Append(std::string_view text) {
    while (mBuffer.size() + text.size() > mBuffer.capacity()) {
        if (mBuffer.capacity() < kBufferSize) {
            Grow();
            continue;
        }
        // A full buffer goes to the file; long text in pieces.
        const std::size_t room = mBuffer.capacity() - mBuffer.size();
        mBuffer.append(text.substr(0, room));
        text.remove_prefix(room);
        Flush();
    }
    mBuffer.append(text);
}

void ColladaXmlStream::MakeRoom(std::size_t room) {
    if (room > kBufferSize) {
        // More than a full buffer at once: a block that holds it.
        Flush();
        mBuffer.reserve(room);
        return;
    }
    while (mBuffer.size() + room > mBuffer.capacity()) {
        if (mBuffer.capacity() < kBufferSize)
            Grow();
        else
            Flush();
    }
}

void ColladaXmlStream::Grow() {
    // Small parts stay in a small buffer; a part that outgrows it goes to
    // the full size in few steps: every block is new memory, whose pages
    // cost a fault each when first written.
    const std::size_t capacity = mBuffer.capacity();
    mBuffer.reserve(capacity < kFirstBlock ? kFirstBlock : capacity < kMiddleBlock ? kMiddleBlock : kBufferSize);
}

void ColladaXmlStream::TextBlock::reserve(std::size_t capacity) {
    if (capacity <= mCapacity) return;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (mSize > 0) std::memcpy(data.get(), mData.get(), mSize);
    mData = std::move(data);
    mCapacity = capacity;
}

bool ColladaXmlStream::Flush() {
    if (mBuffer.empty()) return !mFailed;
    if (mFd < 0 && mTemporary == nullptr) {
        mTemporary = std::tmpfile();
        if (mTemporary == nullptr) {
            mFailed = true;
            mBuffer.clear();
            return false;
        }
        mFd = fileno(mTemporary);
    }
    if (!WriteAt(mBuffer.data(), mBuffer.size(), mBase + mFileSize)) mFailed = true;
    mFileSize += mBuffer.size();
    mBuffer.clear();
    return !mFailed;
}

bool ColladaXmlStream::WriteAt(const char* data, std::size_t size, std::size_t offset) {
    return WriteAllAt(mFd, data, size, offset);
}

bool ColladaXmlStream::WriteInPlace(ColladaXmlStream& document) {
    if (mFd >= 0 || mFileSize > 0 || document.mInPlace || !document.Flush() || document.mFd < 0) return false;
    mFd = document.mFd;
    mBase = document.mBase + document.mFileSize;
    mInPlace = true;
    return true;
}

bool ColladaXmlStream::MoveToOwnFile() {
    if (!mInPlace) return !mFailed;
    std::FILE* temporary = std::tmpfile();
    if (temporary == nullptr) {
        mFailed = true;
        return false;
    }
    const int document = mFd;
    if (!CopyRange(document, mBase, mFileSize, fileno(temporary), 0)) mFailed = true;
    // The document goes on from where the part began.
    if (ftruncate(document, static_cast<off_t>(mBase)) != 0) mFailed = true;
    mTemporary = temporary;
    mFd = fileno(temporary);
    mBase = 0;
    mInPlace = false;
    return !mFailed;
}

void ColladaXmlStream::CopyFrom(ColladaXmlStream& part) {
    if (part.mFailed) mFailed = true;
    if (part.mInPlace) {
        // Its text is where it belongs once its buffer is out; the document
        // wrote nothing since it began there.
        if (!mBuffer.empty() || part.mFd != mFd || part.mBase != mBase + mFileSize || !part.Flush()) mFailed = true;
        mFileSize += part.mFileSize;
        return;
    }
    if (part.mFileSize > 0) {
        Flush();
        if (!mFailed && !CopyRange(part.mFd, 0, part.mFileSize, mFd, mBase + mFileSize)) mFailed = true;
        mFileSize += part.mFileSize;
    }
    // A part's text beyond a few pages goes to the file from its own
    // buffer, not through the document's, which stays small.
    if (part.mBuffer.size() > kMiddleBlock && !mFailed && Flush() && mFd >= 0) {
        if (!WriteAt(part.mBuffer.data(), part.mBuffer.size(), mBase + mFileSize)) mFailed = true;
        mFileSize += part.mBuffer.size();
        return;
    }
    Append(part.mBuffer.view());
}

}  // namespace duzsdk
