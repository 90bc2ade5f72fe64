#include "sdk/formats/collada/ColladaXmlTree.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ThreadMemory.h"

namespace duzsdk {

namespace {

// Texts shorter than this live in the node itself, in the room of its
// attribute and namespace links (which a text has no use for), as libxml2
// keeps them.
constexpr std::size_t kInlineText = 2 * sizeof(void*);

// A text this long is handed over in the buffer it was gathered in (fitted
// to its length) rather than copied.
constexpr std::size_t kHandedOverText = 1 << 16;

// Lines past this are kept as this, as libxml2 keeps them; an element's
// real line goes in its psvi, where ColladaLineOf looks for it.
constexpr int kLastLine = 65535;

constexpr std::size_t kFirstBlockRecords = 16;
constexpr std::size_t kLargestBlockRecords = 512;

// The records in the pool's block of this number: blocks grow with the
// tree, so a small document takes little.
std::size_t BlockRecords(std::size_t block) {
    return std::min(kLargestBlockRecords, kFirstBlockRecords << std::min<std::size_t>(block, 8));
}

xmlChar* InlineText(xmlNode* node) { return reinterpret_cast<xmlChar*>(&node->properties); }

bool OwnsContent(const xmlNode* node) {
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return node->content != nullptr &&
                   node->content != reinterpret_cast<const xmlChar*>(&node->properties);
        default:
            return false;
    }
}

}  // namespace

long ColladaLineOf(const xmlNode* element) {
    if (element == nullptr) return -1;
    if (element->type == XML_ELEMENT_NODE && element->line >= kLastLine && element->psvi != nullptr)
        return static_cast<long>(reinterpret_cast<std::ptrdiff_t>(element->psvi));
    return xmlGetLineNo(element);
}

// ---- libxml2's memory ----------------------------------------------------------------------

void ColladaXmlTree::CountLibxmlMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlFreeFunc freeFunc = nullptr;
        xmlMallocFunc mallocFunc = nullptr;
        xmlReallocFunc reallocFunc = nullptr;
        xmlStrdupFunc strdupFunc = nullptr;
        if (xmlMemGet(&freeFunc, &mallocFunc, &reallocFunc, &strdupFunc) != 0) return;
        // Blocks libxml2 took before stay good: the counting functions are
        // the C heap's own.
        if (freeFunc != &free || mallocFunc != &malloc || reallocFunc != &realloc) return;
        xmlMemSetup(&duzplatform::CountedFree, &duzplatform::CountedMalloc, &duzplatform::CountedRealloc, strdupFunc);
    });
}

// ---- pool -------------------------------------------------------------------------------

template <class Record>
bool ColladaXmlTree::Pool<Record>::Grow() {
    const std::size_t records = BlockRecords(mBlocks.size());
    // Room for the block first: one made and then not listed would be lost.
    mBlocks.reserve(mBlocks.size() + 1);
    auto* block = static_cast<Record*>(duzplatform::CountedMalloc(records * sizeof(Record)));
    if (block == nullptr) return false;
    mBlocks.push_back(block);
    mNext = block;
    mEnd = block + records;
    return true;
}

template <class Record>
void ColladaXmlTree::Pool<Record>::Release() {
    for (std::size_t b = 0; b < mBlocks.size(); ++b) {
        // Poisoned records back to plain memory before the heap has it.
        Unpoison(mBlocks[b], BlockRecords(b));
        duzplatform::CountedFree(mBlocks[b]);
    }
    mBlocks.clear();
    mFree = nullptr;
    mNext = mEnd = nullptr;
}

// ---- parse --------------------------------------------------------------------------------

ColladaXmlTree::~ColladaXmlTree() { Clear(); }

void ColladaXmlTree::SetHandlers(xmlSAXHandler& sax) {
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = &ElementStarts;
    sax.endElementNs = &ElementEnds;
    sax.characters = &Characters;
    sax.ignorableWhitespace = &Characters;
    sax.cdataBlock = &CData;
    sax.comment = &Comment;
    sax.processingInstruction = &Instruction;
    sax.reference = &Reference;
}

void ColladaXmlTree::RanOutOfMemory() { mOutOfMemory = true; }

void ColladaXmlTree::StopIfOutOfMemory() {
    if (mOutOfMemory && mParser != nullptr) xmlStopParser(mParser);
}

template <typename Work>
void ColladaXmlTree::Handle(void* context, Work&& work) {
    ColladaXmlTree& tree = Of(context);
    // Nothing more is built once memory ran out: the parse is stopping.
    if (tree.mOutOfMemory) return;
    try {
        work();
    } catch (const std::bad_alloc&) {
        tree.RanOutOfMemory();
    }
    tree.StopIfOutOfMemory();
}

void ColladaXmlTree::Begin(xmlParserCtxt* parser, void* owner) {
    Clear();
    mOutOfMemory = false;
    mParser = parser;
    mOwner = owner;
    parser->_private = this;
}

ColladaXmlTree& ColladaXmlTree::Of(void* context) {
    return *static_cast<ColladaXmlTree*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

xmlNode* ColladaXmlTree::NewNode(xmlElementType type, const xmlChar* name) {
    xmlNode* node = mNodes.Take();
    if (node == nullptr) return nullptr;
    node->type = type;
    node->name = name;
    node->doc = mParser != nullptr ? mParser->myDoc : mDocument;
    return node;
}

void ColladaXmlTree::SetLine(xmlNode* node) const {
    if (mParser == nullptr || !mParser->linenumbers || mParser->input == nullptr) return;
    const int line = mParser->input->line;
    node->line = static_cast<unsigned short>(std::min(line, kLastLine));
    if (node->type == XML_ELEMENT_NODE && line >= kLastLine)
        node->psvi = reinterpret_cast<void*>(static_cast<std::ptrdiff_t>(line));
}

void ColladaXmlTree::Append(xmlNode* parent, xmlNode* child) {
    child->parent = parent;
    if (parent->children == nullptr) {
        parent->children = child;
    } else {
        parent->last->next = child;
        child->prev = parent->last;
    }
    parent->last = child;
}

bool ColladaXmlTree::SetContent(xmlNode* node, const char* text, std::size_t length) {
    if (length < kInlineText) {
        xmlChar* inline_ = InlineText(node);
        if (length > 0) std::memcpy(inline_, text, length);
        inline_[length] = 0;
        node->content = inline_;
        return true;
    }
    auto* copy = static_cast<xmlChar*>(duzplatform::CountedMalloc(length + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    node->content = copy;
    return true;
}

void ColladaXmlTree::FinishText() {
    if (mOpenText == nullptr) return;
    xmlNode* node = mOpenText;
    mOpenText = nullptr;
    if (mTextLength >= kHandedOverText) {
        // Big texts (a mesh's numbers) keep their buffer, fitted.
        auto* fitted = static_cast<char*>(duzplatform::CountedRealloc(mText, mTextLength + 1));
        if (fitted != nullptr) mText = fitted;
        mText[mTextLength] = 0;
        node->content = reinterpret_cast<xmlChar*>(mText);
        mText = nullptr;
        mTextLength = mTextCapacity = 0;
        return;
    }
    if (!SetContent(node, mText != nullptr ? mText : "", mTextLength)) {
        SetContent(node, "", 0);
        RanOutOfMemory();
    }
    mTextLength = 0;
}

void ColladaXmlTree::AddText(const xmlChar* text, int length, xmlElementType type) {
    if (mCurrent == nullptr || length < 0) return;
    if (mOpenText == nullptr || mOpenText->type != type) {
        // Pieces of one text come one after the other: anything else in
        // between (an element, a comment, a CDATA section after text) makes
        // the next text a node of its own.
        FinishText();
        xmlNode* node = NewNode(type, type == XML_TEXT_NODE ? xmlStringText : nullptr);
        if (node == nullptr) {
            RanOutOfMemory();
            return;
        }
        if (type == XML_TEXT_NODE) SetLine(node);
        Append(mCurrent, node);
        mOpenText = node;
        mTextLength = 0;
    }
    const std::size_t need = mTextLength + static_cast<std::size_t>(length) + 1;
    if (need > mTextCapacity) {
        // Doubling: a long text comes in pieces of a few hundred bytes.
        const std::size_t capacity = std::max<std::size_t>({need, 2 * mTextCapacity, 256});
        auto* grown = static_cast<char*>(duzplatform::CountedRealloc(mText, capacity));
        if (grown == nullptr) {
            RanOutOfMemory();
            return;
        }
        mText = grown;
        mTextCapacity = capacity;
    }
    if (length > 0) std::memcpy(mText + mTextLength, text, static_cast<std::size_t>(length));
    mTextLength += static_cast<std::size_t>(length);
}

xmlAttr* ColladaXmlTree::AddAttribute(xmlNode* element, xmlAttr* last, const xmlChar* name, const xmlChar* value,
                                      const xmlChar* valueEnd) {
    xmlAttr* attribute = mAttributes.Take();
    if (attribute == nullptr) return nullptr;
    attribute->type = XML_ATTRIBUTE_NODE;
    attribute->name = name;
    attribute->parent = element;
    attribute->doc = element->doc;
    if (last == nullptr) {
        element->properties = attribute;
    } else {
        last->next = attribute;
        attribute->prev = last;
    }
    const auto length = static_cast<std::size_t>(valueEnd - value);
    const bool inPlace = *valueEnd != 0;
    // The value as it stands in the document, between its quotes, or one
    // the parser rewrote (line ends, characters beyond ASCII) that holds no
    // reference: one text, as libxml2 makes it (only a text read in place
    // has its line).
    if (inPlace || (length > 0 && std::memchr(value, '&', length) == nullptr)) {
        xmlNode* text = NewNode(XML_TEXT_NODE, xmlStringText);
        if (text == nullptr) return nullptr;
        if (inPlace) SetLine(text);
        text->parent = reinterpret_cast<xmlNode*>(attribute);
        attribute->children = attribute->last = text;
        return SetContent(text, reinterpret_cast<const char*>(value), length) ? attribute : nullptr;
    }
    // A rewritten value with references: libxml2 reads it into nodes once
    // more, which are copied.
    xmlNode* list = xmlStringLenGetNodeList(element->doc, value, static_cast<int>(length));
    bool good = true;
    for (const xmlNode* piece = list; piece != nullptr && good; piece = piece->next) {
        xmlNode* copy = NewNode(piece->type, piece->name);
        if (copy == nullptr) {
            good = false;
            break;
        }
        copy->line = piece->line;
        if (piece->type == XML_ENTITY_REF_NODE) {
            if (piece->name != nullptr && mParser != nullptr && mParser->dict != nullptr)
                copy->name = xmlDictLookup(mParser->dict, piece->name, -1);
            else
                copy->name = nullptr;
            // The entity's own content and node, as libxml2 links them.
            copy->content = piece->content;
            copy->children = piece->children;
            copy->last = piece->last;
        } else {
            const char* content = piece->content != nullptr ? reinterpret_cast<const char*>(piece->content) : "";
            good = SetContent(copy, content, std::strlen(content));
        }
        Append(reinterpret_cast<xmlNode*>(attribute), copy);
    }
    xmlFreeNodeList(list);
    return good ? attribute : nullptr;
}

xmlNode* ColladaXmlTree::StartElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                                      int attributeCount, int defaulted, const xmlChar** attributes) {
    FinishText();
    if (mOutOfMemory) return nullptr;
    xmlDict* dict = mParser != nullptr ? mParser->dict : nullptr;
    // An undeclared prefix stays part of the name.
    const xmlChar* name = localName;
    if (prefix != nullptr && uri == nullptr && dict != nullptr) {
        const xmlChar* full = xmlDictQLookup(dict, prefix, localName);
        if (full != nullptr) name = full;
    }
    xmlNode* element = NewNode(XML_ELEMENT_NODE, name);
    if (element == nullptr) {
        RanOutOfMemory();
        return nullptr;
    }
    SetLine(element);
    if (mCurrent != nullptr) {
        Append(mCurrent, element);
    } else if (mRoot == nullptr && mParser != nullptr && mParser->myDoc != nullptr) {
        mRoot = element;
        Append(reinterpret_cast<xmlNode*>(mParser->myDoc), element);
    } else {
        // A second root is not XML; the parser says so.
        mNodes.Give(element);
        return nullptr;
    }
    mCurrent = element;
    // Attributes libxml2 would add from the document type are left out, as
    // it leaves them out unless asked.
    if (mParser == nullptr || (mParser->loadsubset & XML_COMPLETE_ATTRS) == 0) attributeCount -= defaulted;
    xmlAttr* last = nullptr;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        const xmlChar* attributeName = attribute[0];
        if (attribute[1] != nullptr && attribute[2] == nullptr && dict != nullptr) {
            const xmlChar* full = xmlDictQLookup(dict, attribute[1], attribute[0]);
            if (full != nullptr) attributeName = full;
        }
        last = AddAttribute(element, last, attributeName, attribute[3], attribute[4]);
        if (last == nullptr) {
            RanOutOfMemory();
            break;
        }
    }
    return element;
}

xmlNode* ColladaXmlTree::EndElement() {
    FinishText();
    xmlNode* element = mCurrent;
    if (element == nullptr) return nullptr;
    mCurrent = element->parent != nullptr && element->parent->type == XML_ELEMENT_NODE ? element->parent : nullptr;
    return element;
}

void ColladaXmlTree::EndParse(xmlDoc* document) {
    FinishText();
    mCurrent = nullptr;
    mParser = nullptr;
    mDocument = document;
    if (mRoot != nullptr && (document == nullptr || mRoot->parent != reinterpret_cast<xmlNode*>(document))) {
        // Made for a document the parser did not hand over.
        Unlink(mRoot);
        FreeChain(mRoot);
        mRoot = nullptr;
    }
}

void ColladaXmlTree::ElementStarts(void* context, const xmlChar* localName, const xmlChar* prefix,
                                   const xmlChar* uri, int, const xmlChar**, int attributeCount, int defaulted,
                                   const xmlChar** attributes) {
    Handle(context, [&] { Of(context).StartElement(localName, prefix, uri, attributeCount, defaulted, attributes); });
}

void ColladaXmlTree::ElementEnds(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Handle(context, [&] { Of(context).EndElement(); });
}

void ColladaXmlTree::Characters(void* context, const xmlChar* text, int length) {
    Handle(context, [&] { Of(context).AddText(text, length, XML_TEXT_NODE); });
}

void ColladaXmlTree::CData(void* context, const xmlChar* text, int length) {
    Handle(context, [&] { Of(context).AddText(text, length, XML_CDATA_SECTION_NODE); });
}

void ColladaXmlTree::Comment(void* context, const xmlChar* text) {
    ColladaXmlTree& tree = Of(context);
    if (tree.mOutOfMemory) return;
    if (tree.mCurrent == nullptr || tree.mParser->inSubset != 0) {
        // Outside the root: libxml2's own node on the document.
        xmlSAX2Comment(context, text);
        return;
    }
    tree.FinishText();
    xmlNode* node = tree.mOutOfMemory ? nullptr : tree.NewNode(XML_COMMENT_NODE, xmlStringComment);
    if (node != nullptr) {
        tree.SetLine(node);
        tree.Append(tree.mCurrent, node);
        const char* content = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        if (!tree.SetContent(node, content, std::strlen(content))) tree.RanOutOfMemory();
    } else {
        tree.RanOutOfMemory();
    }
    tree.StopIfOutOfMemory();
}

void ColladaXmlTree::Instruction(void* context, const xmlChar* target, const xmlChar* data) {
    ColladaXmlTree& tree = Of(context);
    if (tree.mOutOfMemory) return;
    if (tree.mCurrent == nullptr || tree.mParser->inSubset != 0) {
        xmlSAX2ProcessingInstruction(context, target, data);
        return;
    }
    tree.FinishText();
    const xmlChar* name = target;
    if (target != nullptr && tree.mParser->dict != nullptr) name = xmlDictLookup(tree.mParser->dict, target, -1);
    xmlNode* node = tree.mOutOfMemory || (target != nullptr && name == nullptr) ? nullptr : tree.NewNode(XML_PI_NODE, name);
    if (node != nullptr) {
        tree.SetLine(node);
        tree.Append(tree.mCurrent, node);
        if (data != nullptr &&
            !tree.SetContent(node, reinterpret_cast<const char*>(data), std::strlen(reinterpret_cast<const char*>(data))))
            tree.RanOutOfMemory();
    } else {
        tree.RanOutOfMemory();
    }
    tree.StopIfOutOfMemory();
}

void ColladaXmlTree::Reference(void* context, const xmlChar* name) {
    ColladaXmlTree& tree = Of(context);
    if (tree.mOutOfMemory || tree.mCurrent == nullptr || name == nullptr) return;
    tree.FinishText();
    const xmlChar* interned = tree.mParser->dict != nullptr ? xmlDictLookup(tree.mParser->dict, name, -1) : nullptr;
    xmlNode* node = tree.mOutOfMemory || interned == nullptr ? nullptr : tree.NewNode(XML_ENTITY_REF_NODE, interned);
    if (node == nullptr) {
        // Only memory keeps the name or its node from being made.
        tree.RanOutOfMemory();
        tree.StopIfOutOfMemory();
        return;
    }
    if (name[0] != '#') {
        // What the document declares under the name, linked as libxml2 links it.
        if (xmlEntity* entity = xmlGetDocEntity(tree.mParser->myDoc, interned)) {
            node->content = entity->content;
            node->children = node->last = reinterpret_cast<xmlNode*>(entity);
        }
    }
    tree.Append(tree.mCurrent, node);
}

// ---- freeing --------------------------------------------------------------------------------

void ColladaXmlTree::FreeContent(xmlNode* node) {
    if (OwnsContent(node)) duzplatform::CountedFree(node->content);
    node->content = nullptr;
}

void ColladaXmlTree::FreeAttribute(xmlAttr* attribute) {
    FreeChain(attribute->children);
    mAttributes.Give(attribute);
}

void ColladaXmlTree::FreeChain(xmlNode* first) {
    // Without recursion: a node's children are spliced in before its next
    // sibling, and the chain is walked to its end.
    xmlNode* node = first;
    while (node != nullptr) {
        xmlNode* next = node->next;
        // An entity reference's children are the entity's, not ours.
        if (node->type != XML_ENTITY_REF_NODE && node->children != nullptr) {
            node->last->next = next;
            next = node->children;
        }
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttr* attribute = node->properties; attribute != nullptr;) {
                xmlAttr* following = attribute->next;
                FreeAttribute(attribute);
                attribute = following;
            }
        }
        FreeContent(node);
        mNodes.Give(node);
        node = next;
    }
}

void ColladaXmlTree::Unlink(xmlNode* node) {
    if (xmlNode* parent = node->parent) {
        if (parent->children == node) parent->children = node->next;
        if (parent->last == node) parent->last = node->prev;
    }
    if (node->next != nullptr) node->next->prev = node->prev;
    if (node->prev != nullptr) node->prev->next = node->next;
    node->parent = node->next = node->prev = nullptr;
}

void ColladaXmlTree::Free(xmlNode* node) {
    if (node == nullptr) return;
    if (node == mOpenText) FinishText();
    if (node == mRoot) mRoot = nullptr;
    Unlink(node);
    FreeChain(node);
}

void ColladaXmlTree::FreeTexts(xmlNode* element) {
    if (element == nullptr) return;
    for (xmlNode* child = element->children; child != nullptr;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) Free(child);
        child = next;
    }
}

void ColladaXmlTree::Clear() {
    mOpenText = nullptr;
    duzplatform::CountedFree(mText);
    mText = nullptr;
    mTextLength = mTextCapacity = 0;
    if (mRoot != nullptr) {
        // Out of the document's children before libxml2 frees the rest.
        Unlink(mRoot);
        FreeChain(mRoot);
        mRoot = nullptr;
    }
    if (mDocument != nullptr) xmlFreeDoc(mDocument);
    mDocument = nullptr;
    mCurrent = nullptr;
    mParser = nullptr;
    mOwner = nullptr;
    mNodes.Release();
    mAttributes.Release();
    ColladaForgetXmlError();
}

void ColladaForgetXmlError() { xmlResetLastError(); }

namespace {

void TakeXmlError(void*, xmlErrorPtr error) {
    if (error != nullptr && error->code == XML_ERR_NO_MEMORY) duzplatform::ThreadMemoryFailed();
}

}  // namespace

ColladaXmlErrorsTaken::ColladaXmlErrorsTaken() : mHandler(xmlStructuredError), mContext(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(nullptr, &TakeXmlError);
}

ColladaXmlErrorsTaken::~ColladaXmlErrorsTaken() { xmlSetStructuredErrorFunc(mContext, mHandler); }

namespace {

// libxml2 sets itself up at its first use (its encoding handlers, its
// locks), and memory refused there leaves it without them for the rest of
// the process, saying so on standard error. Done once as the program
// starts, before any thread or read, so that no read or write meets it.
[[maybe_unused]] const bool gXmlSetUp = [] {
    xmlInitParser();
    return true;
}();

}  // namespace

}  // namespace duzsdk
