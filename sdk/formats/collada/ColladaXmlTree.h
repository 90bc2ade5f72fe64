// The document's tree as libxml2's own SAX2 handlers would build it
// (elements with their attributes, texts, CDATA sections, comments,
// processing instructions and references, with their lines), built by
// handlers of ours from memory of our own. Nodes come from blocks and go
// back to free lists when the reader frees what it has read, so a streamed
// read reuses the same few nodes, warm, instead of asking the heap for
// three blocks an attribute and giving them back. The reader and libxml2's
// read-only functions (xmlGetProp, xmlNodeGetContent, xmlGetLineNo) see
// ordinary nodes; only this class may free them.
//
// Namespaces are not kept (the reader matches names alone), and no ids are
// registered with the document.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <new>
#include <vector>

// Under AddressSanitizer a freed record is poisoned until it is taken
// again, so a node used after the reader freed it is reported rather than
// read as whatever the record holds next.
#if defined(__SANITIZE_ADDRESS__)
#define DUZ_COLLADA_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUZ_COLLADA_POOL_POISONS 1
#endif
#endif
#ifdef DUZ_COLLADA_POOL_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace duzsdk {

class ColladaXmlTree {
public:
    ColladaXmlTree() = default;
    ~ColladaXmlTree();
    ColladaXmlTree(const ColladaXmlTree&) = delete;
    ColladaXmlTree& operator=(const ColladaXmlTree&) = delete;

    // Fills the handler: libxml2's own SAX2 handlers, with the tree's for
    // texts, CDATA sections, comments, processing instructions and
    // references, and for elements ones that only call StartElement and
    // EndElement (a caller with more to do sets its own, which call them).
    static void SetHandlers(xmlSAXHandler& sax);
    // Has libxml2 take its memory through the C heap functions that count
    // in the thread's memory account (a read's), once in the process, unless
    // the program gave libxml2 allocation functions of its own.
    static void CountLibxmlMemory();
    // Binds the tree to a parse about to start: the context's _private
    // becomes the tree, and the owner is what the caller's handlers find
    // through Owner().
    void Begin(xmlParserCtxt* parser, void* owner);
    void* Owner() const { return mOwner; }
    // The tree a context was bound to.
    static ColladaXmlTree& Of(void* context);

    // The element the parser starts (arguments as libxml2 gives them to
    // startElementNs), made the last child of the current one, or the
    // document's root; null when out of memory.
    xmlNode* StartElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int attributeCount,
                          int defaulted, const xmlChar** attributes);
    // Ends the current element and returns it (its text complete).
    xmlNode* EndElement();
    // The parse is over: the document libxml2 made now holds our root. The
    // tree frees both.
    void EndParse(xmlDoc* document);
    xmlDoc* Document() const { return mDocument; }
    // The root element, as far as it is parsed while the parse runs.
    xmlNode* Root() const { return mRoot; }

    // Takes the node (with everything under it) out of the tree and frees it.
    void Free(xmlNode* node);
    // Frees the text and CDATA children of an element.
    void FreeTexts(xmlNode* element);
    // Frees the document, with our nodes.
    void Clear();
    // Whether memory ran out while the tree was built (the parse was then
    // stopped): the document is not whole.
    bool OutOfMemory() const { return mOutOfMemory; }
    // Stops the parse when memory ran out: a handler's last step, since the
    // parser frees its input (which the handler's arguments point into)
    // when it stops.
    void StopIfOutOfMemory();

private:
    // Records of one type from blocks, with a free list.
    template <class Record>
    class Pool {
    public:
        Pool() = default;
        ~Pool() { Release(); }
        Pool(const Pool&) = delete;
        Pool& operator=(const Pool&) = delete;
        // Zeroed, as libxml2 makes its nodes; null when out of memory.
        Record* Take() {
            void* room = mFree;
            if (room != nullptr) {
                Unpoison(room);
                mFree = mFree->next;
            } else {
                if (mNext == mEnd && !Grow()) return nullptr;
                room = mNext++;
            }
            return new (room) Record{};
        }
        void Give(Record* record) {
            auto* freed = reinterpret_cast<FreeRecord*>(record);
            freed->next = mFree;
            mFree = freed;
            Poison(record);
        }
        void Release();

    private:
        struct FreeRecord {
            FreeRecord* next;
        };
        bool Grow();
#ifdef DUZ_COLLADA_POOL_POISONS
        static void Poison(void* at) { ASAN_POISON_MEMORY_REGION(at, sizeof(Record)); }
        static void Unpoison(void* at, std::size_t records = 1) {
            ASAN_UNPOISON_MEMORY_REGION(at, records * sizeof(Record));
        }
#else
        static void Poison(void*) {}
        static void Unpoison(void*, std::size_t = 1) {}
#endif
        std::vector<Record*> mBlocks;
        FreeRecord* mFree = nullptr;
        Record* mNext = nullptr;   // unused room in the last block
        Record* mEnd = nullptr;
    };

    xmlNode* NewNode(xmlElementType type, const xmlChar* name);
    // A text child of the current element: appended to its last text (or
    // CDATA) child, as libxml2 joins them, else a new child.
    void AddText(const xmlChar* text, int length, xmlElementType type);
    // The text being gathered becomes its node's content.
    void FinishText();
    // Sets a node's content: short texts in the node itself, as libxml2 keeps
    // them, longer ones on the heap.
    bool SetContent(xmlNode* node, const char* text, std::size_t length);
    // Appends an attribute after `last` (the element's last one, or null).
    xmlAttr* AddAttribute(xmlNode* element, xmlAttr* last, const xmlChar* name, const xmlChar* value,
                          const xmlChar* valueEnd);
    void Append(xmlNode* parent, xmlNode* child);
    void SetLine(xmlNode* node) const;
    void FreeContent(xmlNode* node);
    void FreeAttribute(xmlAttr* attribute);
    // Frees a chain of siblings and everything under them.
    void FreeChain(xmlNode* first);
    void Unlink(xmlNode* node);
    // Memory ran out: nothing more is built, and the reader learns why.
    void RanOutOfMemory();
    // Runs a handler's work; memory running out in it stops the parse once
    // the work is over (no exception may cross libxml2's frames, and the
    // input the work reads is freed when the parser stops).
    template <typename Work>
    static void Handle(void* context, Work&& work);

    static void ElementStarts(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                              int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                              const xmlChar** attributes);
    static void ElementEnds(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri);
    static void Characters(void* context, const xmlChar* text, int length);
    static void CData(void* context, const xmlChar* text, int length);
    static void Comment(void* context, const xmlChar* text);
    static void Instruction(void* context, const xmlChar* target, const xmlChar* data);
    static void Reference(void* context, const xmlChar* name);

    xmlParserCtxt* mParser = nullptr;
    void* mOwner = nullptr;
    xmlDoc* mDocument = nullptr;
    xmlNode* mRoot = nullptr;
    xmlNode* mCurrent = nullptr;
    // The text node whose characters are still coming, and them.
    xmlNode* mOpenText = nullptr;
    char* mText = nullptr;
    std::size_t mTextLength = 0;
    std::size_t mTextCapacity = 0;
    Pool<xmlNode> mNodes;
    Pool<xmlAttr> mAttributes;
    bool mOutOfMemory = false;
};

// The document line of an element, past 65535 too; -1 for none.
long ColladaLineOf(const xmlNode* element);

// libxml2 keeps a copy of the last error it raised on this thread (memory
// running out included) until the next one: a read or a write done with
// the library gives it back rather than leave it held.
void ColladaForgetXmlError();

// libxml2 prints on standard error the errors that no parser context can
// take (one being made, a node of a tree being built, a string copied).
// While one of these lives, the errors libxml2 raises on this thread come
// to it instead: said nowhere, memory running out told to the thread's
// memory account, so that the read or write it happened in fails as out of
// memory. The thread's own handler is back once it goes.
class ColladaXmlErrorsTaken {
public:
    ColladaXmlErrorsTaken();
    ~ColladaXmlErrorsTaken();
    ColladaXmlErrorsTaken(const ColladaXmlErrorsTaken&) = delete;
    ColladaXmlErrorsTaken& operator=(const ColladaXmlErrorsTaken&) = delete;

private:
    xmlStructuredErrorFunc mHandler;
    void* mContext;
};

}  // namespace duzsdk
