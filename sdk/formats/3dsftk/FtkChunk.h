#pragma once
// The chunk tree of the 3DS toolkit: nodes, rank-ordered insertion, the
// header-only tree read with its own-data table, and the tree write with
// length patching.
#include "sdk/formats/3dsftk/FtkTags.h"

#include <cstdint>

namespace duzsdk {


// Deepest nesting a file may have; real files stay below ten levels.
constexpr int kFtkMaxChunkDepth = 64;

struct FtkChunk;
class FtkFoldedNodes;

// What lends a chunk its data for the save: a put may leave a chunk without
// data and name a lender, which makes the data again (from the putter's
// own sources) when the tree is written, so that the database does not
// hold a copy of large arrays until then. The data stays the lender's; the
// lender stays alive until the save is done.
// A chunk without data of its own (a keyframer node) may instead be put
// without its children: the lender makes them for the save, one chunk at a
// time, and for any look inside the chunk, which then keeps them.
class FtkChunkLender {
public:
    // The chunk's typed data (as FtkChunkDataAlloc would make it), or null.
    virtual void* Lend(const FtkChunk& chunk) = 0;
    // The children of a chunk put without them, as a chain the caller owns;
    // null when they cannot be made. With `namesOnly` only the children
    // that carry the chunk's names need be made (a look-up of names).
    virtual FtkChunk* LendChildren(const FtkChunk& chunk, bool namesOnly);
    // Whether the lent children can hold a chunk of the tag: a search for
    // any other tag passes them by without making them.
    virtual bool LendsTag(uint32_t tag) const;
    // Whether a look inside the chunk keeps the children made for it, or
    // lets them go with the look (they can be made again as cheaply).
    virtual bool LooksKeepChildren() const;

protected:
    ~FtkChunkLender() = default;
};

// Every chunk of a database is one of these (a keyframer node of an export
// is nine or ten): the fields are ordered and packed to stay within 56 bytes.
struct FtkChunk {
    void* data = nullptr;
    FtkChunk* next = nullptr;
    FtkChunk* children = nullptr;
    // Last of the children, so appending and rank-ordered inserts at the end
    // (every put of a record) cost no walk of a long child list.
    FtkChunk* lastChild = nullptr;
    // Lends the data of a chunk put without it; null for every other chunk.
    FtkChunkLender* lender = nullptr;
    uint32_t length = 0;
    uint32_t position = 0;
    // Generation of the record in readSlot when the chunk was read; data is
    // only read again while the slot still holds that same file. The file
    // table keeps generations within 31 bits.
    uint32_t readGeneration : 31 = 0;
    // Set once a child was appended out of falling rank (file order); the
    // fast end insert then gives way to the full walk.
    uint32_t rankDisorder : 1 = 0;
    // Tags are 16 bits on file.
    uint16_t tag = 0;
    uint8_t readSlot = 255;
    uint8_t writeSlot = 255;
};
static_assert(sizeof(void*) != 8 || sizeof(FtkChunk) == 56, "a chunk stays within 56 bytes");

void FtkChunkCreate(FtkChunk** out);
void FtkChunkCreateTagged(FtkChunk** out, uint32_t tag);
// A tagged node, not linked anywhere, with its data block allocated; gives the block.
void* FtkChunkCreateChildWithData(FtkChunk** out, uint32_t tag);
// Whether the chunk's children are lent and not made yet.
bool FtkChunkChildrenLent(const FtkChunk* chunk);
// Makes lent children for good (a caller looks inside); false, with the
// error pushed, when the lender cannot make them.
bool FtkChunkUnfold(FtkChunk* chunk);
// The children a look reads: lent ones are made for good first.
FtkChunk* FtkChunkChildren(FtkChunk* chunk);
// The lent children that carry the chunk's names, made for one look (the
// caller frees the chain); null, with the error pushed, when they cannot be.
FtkChunk* FtkChunkLendNames(const FtkChunk* chunk);
// A look inside a chunk whose children may be lent: unless their lender
// keeps them (LooksKeepChildren), they are made for the look alone and go
// with it, so that reading a node leaves it as small as it was. A chunk
// whose children are its own is looked at as it is.
class FtkChunkLook {
public:
    explicit FtkChunkLook(FtkChunk* chunk);
    ~FtkChunkLook();
    FtkChunkLook(const FtkChunkLook&) = delete;
    FtkChunkLook& operator=(const FtkChunkLook&) = delete;
    // The chunk to look in: the chunk itself, or a stand-in with its tag,
    // place and lent children; null for a null chunk, or when the children
    // cannot be made (the error pushed).
    FtkChunk* Get() const { return mChunk; }

private:
    FtkChunk* mChunk = nullptr;
    FtkChunk mStandIn;
};
// Lent children searched for a tag they may hold are made for good first.
void FtkChunkFindDescendant(FtkChunk* chunk, uint32_t tag, FtkChunk** out);
void FtkChunkFindSibling(FtkChunk* chunk, uint32_t tag, FtkChunk** out);
void FtkChunkAppendChild(FtkChunk* parent, FtkChunk* child);
// Inserts in rank order: after the last child of a rank not below the
// child's own, walking the children from the first.
void FtkChunkInsertChild(FtkChunk* parent, FtkChunk* child);
// The same walk resumed after `from`, a child of parent that the walk would
// pass, as it would every child before it (every one of them of a rank not
// below the child's): where an earlier insert of the child's rank stopped.
// Null walks from the first child.
void FtkChunkInsertChildAfter(FtkChunk* parent, FtkChunk* child, FtkChunk* from);
void FtkChunkReuseChild(FtkChunk* parent, uint32_t tag, FtkChunk** out);
void FtkChunkClear(FtkChunk* chunk);
// Frees the chunk, its children and every following sibling; sets *slot null.
void FtkChunkFree(FtkChunk** slot);
// Unlinks one child from its parent and frees it alone.
void FtkChunkRemoveChild(FtkChunk* parent, FtkChunk* child);
// Data of a chunk read from a file moves to the copy; the source reads it again.
void FtkChunkCopyTree(FtkChunk* source, FtkChunk** out);
void FtkChunkDataDropIfReloadable(FtkChunk* chunk);
// True while the chunk's source file is open in the slot it was read from.
bool FtkChunkCanReload(const FtkChunk* chunk);

int FtkChunkTagRank(uint32_t tag);
const char* FtkChunkTagName(uint32_t tag);
bool FtkIsKfNodeTag(uint32_t tag);

// Reads a chunk header at the current position of the current file.
void FtkChunkHeaderRead(FtkChunk* chunk);
// Moves past the chunk's own data; the chunk's end bounds every skip.
void FtkChunkSkipData(FtkChunk* chunk);
// Reads the headers of the subtree; the chunk's own header was just read.
// With `folds`, the keyframer nodes under the top chunk's KFDATA are read
// and checked whole, then keep only their own chunk (FtkFoldedNodes).
void FtkChunkTreeRead(FtkChunk* chunk, FtkFoldedNodes* folds = nullptr);
// Reads again the headers of the children of a chunk read before from a
// file that is still open, which lies `depth` levels below the file's top
// chunk (the depth limit counts from there); with the same checks as the
// whole tree's read.
void FtkChunkTreeReadAt(FtkChunk* chunk, int depth);
void FtkXdataRead(FtkChunk* chunk);
// A float that is not finite, or a file past the write limit, refuses the
// write (FtkWriteRefusal, with the chunk and the object it belongs to).
void FtkChunkTreeWrite(FtkChunk* chunk, uint8_t slot);
// The most bytes a written file may have: the 4 GiB less a byte that its
// 32-bit chunk lengths span. A smaller limit (a test's, to reach the check
// without writing 4 GiB) holds, for every write in the process, until it is
// set again.
constexpr uint64_t kFtkFileLimit = 0xFFFFFFFFull;
void FtkSetFileLimit(uint64_t limit);

} // namespace duzsdk
