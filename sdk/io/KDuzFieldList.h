#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/io/KDuzAsciiText.h"

namespace duzsdk {

class KChainedFile;

// One occurrence of a field: its values, still in their stored form, and the
// position of its nested block. Binary values point into the block buffer of
// the list (or an allocation of their own); ASCII values stay in the file's
// text, which the getters read in place.
class KDuzFieldInstance {
public:
    KDuzFieldInstance() = default;
    ~KDuzFieldInstance();
    KDuzFieldInstance(KDuzFieldInstance&& other) noexcept;
    KDuzFieldInstance& operator=(KDuzFieldInstance&& other) noexcept;
    KDuzFieldInstance(const KDuzFieldInstance&) = delete;
    KDuzFieldInstance& operator=(const KDuzFieldInstance&) = delete;

    // Back to a fresh occurrence; an owned value list is freed, the storage
    // of the text handed out and of the spans is kept for the next use.
    void Reset();
    // Takes a binary value list of `byteLength` bytes after checking that it
    // holds `count` well-formed values; the getters then walk it without
    // further checks. False when a type byte is unknown or a value runs past
    // the list; nothing is kept then (an owned list is freed all the same).
    // byteLength becomes the bytes the values fill, bytes after them left out.
    bool SetBinaryValues(int count, uint32_t byteLength, const unsigned char* values, bool bigEndian,
                         bool ownsValues);
    // One more ASCII value, the token at `begin` whose text (with its
    // delimiter) ends at `end`; `extend` when it follows the last one
    // without anything but blanks and delimiters between them.
    void AddAsciiValue(int64_t begin, int64_t end, bool quoteOpen, bool extend);
    // `count` more values right after the last one, their text ending at `end`.
    void AddPlainValues(int count, int64_t end);
    // Where the text of the occurrence being read has been read to. Only
    // one occurrence of a list is read at a time, and selecting one starts
    // its values again, so the list keeps this for it: an occurrence held
    // with thousands of others costs no read position of its own.
    struct AsciiReadState {
        KDuzAsciiCursor cursor;
        int spanIndex = 0;
    };
    // The ASCII value at the read position; false past the last one. The
    // caller moves the value cursor.
    bool NextAsciiToken(KDuzAsciiText& text, AsciiReadState& state, KDuzAsciiToken* token) const;
    // Back to the first value; `state` is the list's read position.
    void RewindValues(AsciiReadState& state);

    int GetValueCount() const { return valueCount; }
    bool HasBlock() const { return blockPosition > 0; }

    // Members by size, so that the many occurrences of a large block (two
    // connections a node) take no padding.
    int64_t blockPosition = 0;
    int64_t blockEnd = 0;                     // binary: end offset of the record holding the block
    int64_t valuesPosition = 0;               // binary: a large value list left in the file until read
    const unsigned char* values = nullptr;    // binary value list
    std::string lastText;                     // the last text handed out

    // ASCII: the stretches of text that hold the values (one, unless a
    // nested block stands between them).
    struct AsciiSpan {
        int64_t begin = 0;
        int64_t end = 0;
        bool quoteOpen = false;
    };
    int64_t spanBegin = 0;                    // the first stretch
    int64_t spanEnd = 0;
    std::unique_ptr<std::vector<AsciiSpan>> moreSpans;  // the others, rare

    uint32_t byteLength = 0;
    int valueCount = 0;                       // values in the list (binary) or the text (ASCII)
    uint32_t valueOffset = 0;                 // type byte of the value at the cursor
    int valueCursor = 0;
    bool ownsValues = false;
    bool spanQuoteOpen = false;

private:
    // The end of the last stretch, which values right after it extend.
    int64_t& LastSpanEnd();
};

// All occurrences of one name in one block, in file order. Occurrences from
// `count` on are spares: emptied ones kept with their storage for the next
// block that uses the field.
//
// A field of an ASCII block met more than kWholeOccurrences times (the
// models of "Objects", the links of "Connections": one or two a node) keeps
// the occurrences past those packed, in 24 bytes each where a whole one
// takes 112: their text's place and their block's. The one selected is
// unpacked into `unpacked`, which it keeps until another packed one is: the
// text one of them handed out lasts until then (a reader copies it first).
class KDuzField {
public:
    KDuzField() = default;

    static constexpr int kWholeOccurrences = 1024;

    // A fresh occurrence at the end, which becomes the last-added one. ASCII
    // ones past kWholeOccurrences are packed when the next one is added or
    // one is selected.
    KDuzFieldInstance* AddInstance(bool ascii = false);
    // Empties the field; its occurrences become spares.
    void Release();
    int GetInstanceCount() const { return count; }
    KDuzFieldInstance& GetInstance(int index);

    std::string name;
    uint32_t hash = 0;   // of the name folded to lower case
    int slot = -1;       // in the name table of the list that holds it
    std::vector<KDuzFieldInstance> instances;
    int count = 0;
    int lastAdded = -1;
    int readCursor = 0;

private:
    // An ASCII occurrence of one stretch of text. One that does not fit
    // (values on both sides of its block, or a stretch of 2 GiB) is kept
    // whole in `unpackable`, at -1 - valueCount.
    struct PackedOccurrence {
        int64_t blockPosition;
        int64_t spanBegin;
        uint32_t spanLength;   // bit 31: the stretch starts inside a quoted text
        int32_t valueCount;
    };
    static constexpr uint32_t kQuoteOpenBit = 0x80000000u;
    // Packs the last-added occurrence while it is still in `unpacked`.
    void PackLast();

    std::vector<PackedOccurrence> packed;   // occurrence kWholeOccurrences + i
    std::vector<KDuzFieldInstance> unpackable;
    KDuzFieldInstance unpacked;
    int unpackedIndex = -1;   // the occurrence `unpacked` holds, -1 for none
    bool lastUnpacked = false;   // it is the last-added one, not packed yet
    bool packing = false;        // occurrences past kWholeOccurrences are packed
};

// One block of a section, parsed when the reader enters it. Field names are
// looked up without regard to case; index order (FieldGetName) is the sorted
// order of the names, also without regard to case.
class KDuzFieldList {
public:
    // Largest nested block read into one shared buffer; bigger blocks, and
    // the top level of a section, give every value list an allocation of its
    // own, so that only the blocks a reader enters are held in memory.
    static constexpr int64_t kSharedBufferLimit = 262144000;
    // Blocks above this size are parsed record by record from the stream,
    // and their value lists from kDeferredValues bytes up stay in the file
    // until the reader selects their occurrence: a large block then never
    // sits in memory as a whole beside what the reader builds from it.
    static constexpr int64_t kWholeBlockLimit = 32 * 1024 * 1024;
    static constexpr uint32_t kDeferredValues = 1024 * 1024;
    // Deepest nesting of blocks a reader may enter.
    static constexpr int kMaxDepth = 256;

    KDuzFieldList(KChainedFile* stream, int64_t start, bool binary, bool bigEndian);
    ~KDuzFieldList();
    KDuzFieldList(const KDuzFieldList&) = delete;
    KDuzFieldList& operator=(const KDuzFieldList&) = delete;

    bool Parse();
    bool ParseBinary();
    bool ParseAscii();

    // The header extension lookup: `name` must be the first field and hold a
    // block. The list then starts at that block; endOut gets the position
    // after the record (binary; after a null record right behind it too).
    bool FindFirstBlock(const char* name, int64_t* endOut);
    bool BinaryFindFirstBlock(const char* name, int64_t* endOut);
    bool AsciiFindFirstBlock(const char* name);

    // `end` is where the block's record ends (binary), 0 when unknown.
    KDuzFieldList* CreateChildList(int64_t position, int64_t end = 0);
    void DestroyChildList();
    int Rewind();

    KDuzField* GetCurrentField() { return currentField; }
    // The field of that name (without regard to case), null when there is
    // none; indexOut, when given, gets its index in the sorted order.
    KDuzField* FindField(const char* name, int* indexOut);
    KDuzField* FindField(const char* name, size_t length);
    // The field at `index` of the sorted order.
    KDuzField* GetField(int index);
    const char* GetFieldName(int index);
    // The name of the field at `index` in file order (as first met): no
    // sorted order is built for it. "" outside the fields.
    const char* GetFieldNameInFileOrder(int index) const;
    int GetFieldCount() const { return static_cast<int>(fields_.size()); }
    KDuzFieldInstance* AddFieldInstance(const char* name, size_t length);
    // Reads the value list an occurrence left in the file; the list read
    // before is dropped back into the file. False when it cannot be read or
    // is malformed (the occurrence then has no values).
    bool LoadDeferredValues(KDuzFieldInstance* instance);

    KDuzFieldList* GetChild() const { return child_; }
    // ASCII: the file's text, shared by a list and the lists nested in it.
    KDuzAsciiText* GetAsciiText() const { return text_.get(); }
    KDuzFieldList* GetParent() const { return parent_; }
    int64_t GetStart() const { return start_; }
    // Binary: the position just after the block's closing null record.
    int64_t GetEnd() const { return end_; }
    int GetDepth() const { return depth_; }

    KDuzField* currentField = nullptr;     // the field made current by the last begin call
    int currentInstance = -1;              // occurrence of the current field being read
    KDuzFieldInstance* current = nullptr;  // that occurrence, while one is current
    KDuzFieldInstance::AsciiReadState asciiRead;  // where the current occurrence's text is read to

private:
    // A fresh list at `position`, nested in this one.
    void Start(int64_t position, int64_t end);
    void Clear();
    void GrowNameTable();
    bool ParseRecordsInMemory(const unsigned char* base, int64_t baseOffset, int64_t length);
    bool ParseRecordsFromStream();
    void BuildSortedOrder();

    KChainedFile* stream_;
    int64_t start_;
    int64_t end_ = 0;
    int64_t knownEnd_ = 0;  // end of the enclosing record, when known
    bool binary_;
    bool bigEndian_;
    int depth_ = 0;

    std::vector<KDuzField*> fields_;  // file order
    // Names without regard to case: an open-addressed table of indices into
    // fields_ (-1 for a free slot), a power of two in size, at most half full.
    std::vector<int> nameTable_;
    KDuzField* lastField_ = nullptr;  // the field of the last occurrence added
    std::vector<int> sorted_;         // index order, made when first asked for
    std::vector<int> rank_;           // fields_ index -> index order
    bool sortedDirty_ = false;

    // Binary block memory: the whole block as read from the file. Children
    // parse from a parent's region when their block lies inside it.
    unsigned char* buffer_ = nullptr;
    bool ownsBuffer_ = false;
    const unsigned char* region_ = nullptr;
    int64_t regionOffset_ = 0;
    int64_t regionLength_ = 0;

    // ASCII: the text, and whether the block must end with its own '}'
    // (every block but the top level of a section).
    std::shared_ptr<KDuzAsciiText> text_;
    bool mustClose_ = false;

    // Binary: the buffer that holds the one deferred value list in memory,
    // shared by a list and the lists nested in it.
    struct DeferredBuffer {
        ~DeferredBuffer();
        unsigned char* data = nullptr;
        size_t capacity = 0;
        KDuzFieldInstance* owner = nullptr;
        KDuzFieldList* ownerList = nullptr;
    };
    std::shared_ptr<DeferredBuffer> deferred_;

    // Fields of the blocks a reader has left, emptied with their occurrence
    // storage kept, for the next block it enters (a file is mostly many
    // blocks of the same few fields); shared by a list and the lists nested
    // in it. Only modest fields are kept, and only so many.
    struct FieldPool {
        ~FieldPool();
        std::vector<KDuzField*> fields;
    };
    static constexpr size_t kPooledFields = 256;
    static constexpr size_t kPooledInstances = 1024;
    void Recycle(KDuzField* field) noexcept;
    std::shared_ptr<FieldPool> pool_;

    KDuzFieldList* child_ = nullptr;
    KDuzFieldList* parent_ = nullptr;
    // The child list last left, kept with its storage for the next block
    // entered (a reader enters thousands of blocks one after another).
    KDuzFieldList* spareChild_ = nullptr;
};

}  // namespace duzsdk
