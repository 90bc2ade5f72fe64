#include "sdk/formats/3dsftk/FtkChunk.h"

#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkChunkTagNames.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkFoldedNodes.h"
#include "sdk/formats/3dsftk/FtkPrim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

namespace duzsdk {

namespace {

FtkChunk* NewNode()
{
    auto* chunk = static_cast<FtkChunk*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(FtkChunk)));
    if (!chunk) {
        FtkPushError(ERR_NO_MEM);
        return nullptr;
    }
    chunk->readSlot = kFtkNoSlot;
    chunk->writeSlot = kFtkNoSlot;
    return chunk;
}

struct Rank {
    uint16_t tag;
    int rank;
};
// The keyframer's nodes (0xB002 to 0xB007) share one rank, so that they
// keep the order they are put in: a writer puts parents first, as readers
// that link a node to a parent already read need them. The omni light's
// (0xB005) is among them: at rank 0 a light went after every object node,
// its mesh children before it.
constexpr Rank kRanks[] = {
    {0x0000, 35}, {0x2D2D, 34}, {0x2D3D, 33}, {0x4D4D, 32}, {0x0002, 31}, {0x3D3D, 30},
    {0xB000, 29}, {0x0011, 28}, {0x0012, 27}, {0x3D3E, 26}, {0xAFFF, 25}, {0xB00A, 24},
    {0x0100, 23}, {0x7001, 22}, {0x1400, 21}, {0x1420, 20}, {0x1450, 19}, {0x1460, 18},
    {0x1500, 17}, {0x2100, 16}, {0x1200, 15}, {0x1100, 14}, {0x1300, 13}, {0x1101, 12},
    {0x1201, 12}, {0x1301, 12}, {0x2200, 11}, {0x2302, 10}, {0x2300, 9}, {0x3000, 8},
    {0x4000, 7}, {0xB008, 6}, {0xB009, 5}, {0xB002, 4}, {0xB003, 4}, {0xB004, 4},
    {0xB005, 4}, {0xB006, 4}, {0xB007, 4}, {0xB001, 3}, {0x4100, 2}, {0x4600, 2}, {0x4700, 2},
    {0x4010, 1},
};

enum class Own { None, Fixed, Text, NodeHdr, KfHdr, FaceArray, Rest };
struct OwnData {
    Own kind;
    uint32_t size;
};

OwnData OwnDataOf(uint32_t tag)
{
    switch (tag) {
    case 0x4D4D: case 0x3DAA: case 0xC23D: case 0x2D2D: case 0x2D3D: case 0x3DFF: case 0x3D3D:
    case 0x4100: case 0x1200: case 0x2100: case 0x3000: case 0xAFFF: case 0xA010: case 0xA020:
    case 0xA030: case 0xA040: case 0xA041: case 0xA042: case 0xA050: case 0xA052: case 0xA053:
    case 0xA084: case 0xA200: case 0xA204: case 0xA210: case 0xA220: case 0xA230: case 0xA33A:
    case 0xA33C: case 0xA33D: case 0xA33E: case 0xA340: case 0xA342: case 0xA344: case 0xA346:
    case 0xA348: case 0xA34A: case 0xA34C: case 0xB000: case 0xB001: case 0xB002: case 0xB003:
    case 0xB004: case 0xB005: case 0xB006: case 0xB007: case 0x8000: case 0x8001:
        return {Own::None, 0};
    case 0x4000: case 0x3080: case 0xB011:
        return {Own::Text, kFtkObjectNameSize};
    case 0xB010:
        return {Own::NodeHdr, 0};
    case 0x4181:
        return {Own::Text, 13};
    case 0x1100: case 0xA000: case 0xA300:
        return {Own::Text, kFtkTextNameSize};
    case 0xB00A:
        return {Own::KfHdr, 0};
    case 0x4120:
        return {Own::FaceArray, 0};
    case 0x0030: case 0x1420: case 0x1430: case 0xB030:
        return {Own::Fixed, 2};
    case 0x0011:
        return {Own::Fixed, 3};
    case 0x0002: case 0x0031: case 0x0100: case 0x1300: case 0x1400: case 0x1410: case 0x3D3E:
    case 0xB009: case 0xB015: case 0xD000:
        return {Own::Fixed, 4};
    case 0xB008:
        return {Own::Fixed, 8};
    case 0x4641:
        return {Own::Fixed, 10};
    case 0x0010: case 0x1500: case 0x4600: case 0xA310: case 0xB013:
        return {Own::Fixed, 12};
    case 0x7001:
        return {Own::Fixed, 14};
    case 0x2200: case 0x2300: case 0x2302: case 0x3010: case 0x3020: case 0x3030: case 0x3040:
    case 0x3050: case 0x3060:
        return {Own::Fixed, 16};
    case 0x4610:
        return {Own::Fixed, 20};
    case 0xB014:
        return {Own::Fixed, 24};
    case 0x3070:
        return {Own::Fixed, 28};
    case 0x4700:
        return {Own::Fixed, 32};
    case 0x4160:
        return {Own::Fixed, 48};
    default:
        return {Own::Rest, 0};
    }
}

uint64_t EndOf(const FtkChunk* chunk)
{
    return uint64_t(chunk->position) + chunk->length;
}

// Moves forward n bytes, which must stay inside the chunk.
bool SkipBytes(uint64_t n, uint64_t end)
{
    long here = FtkFileTell();
    if (here < 0 || uint64_t(here) + n > end) {
        FtkPushError(ERR_INVALID_CHUNK);
        return false;
    }
    if (FtkFileSeek(long(uint64_t(here) + n)) != 0) {
        FtkPushError(ERR_READING_FILE);
        return false;
    }
    return true;
}

// Skips a NUL-terminated text of at most max bytes that must end inside the chunk.
bool SkipText(uint32_t max, uint64_t end)
{
    long here = FtkFileTell();
    if (here < 0 || uint64_t(here) >= end) {
        FtkPushError(ERR_INVALID_CHUNK);
        return false;
    }
    uint64_t limit = std::min<uint64_t>(max, end - uint64_t(here));
    char buffer[513];
    FtkReadStringInto(buffer, size_t(limit));
    if (FtkErrorPending()) {
        if (limit < max)
            FtkPushError(ERR_INVALID_CHUNK);
        return false;
    }
    return true;
}

// Appends a child (and any chain it heads) after the parent's last child.
void Link(FtkChunk* parent, FtkChunk* child)
{
    FtkChunk* last = parent->lastChild;
    if (last && FtkChunkTagRank(child->tag) > FtkChunkTagRank(last->tag))
        parent->rankDisorder = 1;
    if (last)
        last->next = child;
    else
        parent->children = child;
    while (child->next)
        child = child->next;
    parent->lastChild = child;
}

void ReadTree(FtkChunk* chunk, int depth, FtkFoldedNodes* folds);
void ReadXdata(FtkChunk* entry, int depth);

// Keeps the tail and the order flag of a parent whose list was extended in place.
void NoteAppended(FtkChunk* parent, FtkChunk* node)
{
    FtkChunk* last = parent->lastChild;
    if (last && last != node && FtkChunkTagRank(node->tag) > FtkChunkTagRank(last->tag))
        parent->rankDisorder = 1;
    parent->lastChild = node;
}

// Starts a child node at the current position; null (with an error) when no
// whole chunk fits before end.
FtkChunk* ReadChildHeader(const FtkChunk* parent, uint64_t end, bool strict)
{
    long here = FtkFileTell();
    if (here < 0 || uint64_t(here) + 6 > end) {
        if (strict)
            FtkPushError(ERR_INVALID_CHUNK);
        return nullptr;
    }
    FtkChunk* node = NewNode();
    if (!node)
        return nullptr;
    node->position = uint32_t(here);
    node->readSlot = parent->readSlot;
    node->readGeneration = parent->readGeneration;
    FtkChunkHeaderRead(node);
    if (FtkErrorPending()) {
        FtkChunkFree(&node);
        return nullptr;
    }
    return node;
}

// Positions the chunk's file after its own data, where its children start,
// and gives the link to append the next child to; null (errors pushed) when
// the file cannot be positioned. Appending through the tail keeps wide chunks
// linear.
FtkChunk** EnterChildren(FtkChunk* chunk)
{
    FtkSetCurrentFileByIndex(chunk->readSlot);
    if (FtkFileSeek(long(chunk->position) + 6) != 0) {
        FtkPushError(ERR_READING_FILE);
        FtkPushError(ERR_READING_DATABASE);
        return nullptr;
    }
    FtkChunkSkipData(chunk);
    if (FtkErrorPending()) {
        FtkPushError(ERR_READING_DATABASE);
        return nullptr;
    }
    FtkChunk** tail = &chunk->children;
    while (*tail)
        tail = &(*tail)->next;
    return tail;
}

void ReadTree(FtkChunk* chunk, int depth, FtkFoldedNodes* folds)
{
    const FtkErrorScope scope(chunk->tag, long(chunk->position));
    const uint64_t end = EndOf(chunk);
    FtkChunk** tail = EnterChildren(chunk);
    if (!tail)
        return;
    for (;;) {
        long here = FtkFileTell();
        if (here < 0 || uint64_t(here) >= end)
            break;
        FtkChunk* node = ReadChildHeader(chunk, end, true);
        if (!node) {
            FtkPushError(ERR_READING_DATABASE);
            return;
        }
        // A child shorter than a header or running past its parent is corrupt.
        if (node->length < 6 || EndOf(node) > end || depth + 1 >= kFtkMaxChunkDepth) {
            const FtkErrorScope bad(node->tag, long(node->position));
            FtkChunkFree(&node);
            FtkPushError(ERR_INVALID_CHUNK);
            FtkPushError(ERR_READING_DATABASE);
            return;
        }
        *tail = node;
        tail = &node->next;
        NoteAppended(chunk, node);
        if (node->tag == XDATA_ENTRY)
            ReadXdata(node, depth + 1);
        else
            ReadTree(node, depth + 1, folds);
        if (FtkErrorPending()) {
            FtkPushError(ERR_READING_DATABASE);
            return;
        }
        // A keyframer node of the top chunk's KFDATA, read and checked
        // whole, keeps only its own chunk from here on.
        if (folds && depth == 1 && chunk->tag == KFDATA && FtkFoldedNodes::Folds(node))
            folds->Fold(node);
        FtkSetCurrentFileByIndex(chunk->readSlot);
        FtkFileSeek(long(EndOf(node)));
    }
}

void ReadXdata(FtkChunk* entry, int depth)
{
    const FtkErrorScope scope(entry->tag, long(entry->position));
    const uint64_t end = EndOf(entry);
    FtkChunk** tail = EnterChildren(entry);
    if (!tail)
        return;
    for (;;) {
        long here = FtkFileTell();
        if (here < 0 || uint64_t(here) >= end)
            break;
        FtkChunk* node = ReadChildHeader(entry, end, false);
        if (FtkErrorPending()) {
            FtkPushError(ERR_READING_DATABASE);
            return;
        }
        if (!node || node->tag < XDATA_APPNAME || node->tag > XDATA_RFU1) {
            // Unknown content: the rest of the entry is dropped.
            FtkChunkFree(&node);
            FtkFileSeek(long(end));
            break;
        }
        if (node->length < 6 || EndOf(node) > end || depth + 1 >= kFtkMaxChunkDepth) {
            // Reading goes on right after its header.
            FtkChunkFree(&node);
            continue;
        }
        *tail = node;
        tail = &node->next;
        NoteAppended(entry, node);
        ReadXdata(node, depth + 1);
        if (FtkErrorPending()) {
            FtkPushError(ERR_READING_DATABASE);
            return;
        }
        FtkSetCurrentFileByIndex(entry->readSlot);
        FtkFileSeek(long(EndOf(node)));
    }
}

// Pre-order: the chunk itself, then each child's subtree in order. Lent
// children are made only when they may hold the tag.
FtkChunk* FindFrom(FtkChunk* chunk, uint32_t tag)
{
    if (chunk->tag == tag)
        return chunk;
    if (FtkChunkChildrenLent(chunk) && (!chunk->lender->LendsTag(tag) || !FtkChunkUnfold(chunk)))
        return nullptr;
    for (FtkChunk* child = chunk->children; child; child = child->next)
        if (FtkChunk* found = FindFrom(child, tag))
            return found;
    return nullptr;
}

void FreeOne(FtkChunk* chunk)
{
    FtkChunkDataRelease(chunk);
    FtkChunkFree(&chunk->children);
    FtkMemFree(chunk);
}

} // namespace

FtkChunk* FtkChunkLender::LendChildren(const FtkChunk&, bool)
{
    return nullptr;
}

bool FtkChunkLender::LendsTag(uint32_t) const
{
    return false;
}

bool FtkChunkLender::LooksKeepChildren() const
{
    return true;
}

bool FtkChunkChildrenLent(const FtkChunk* chunk)
{
    return chunk && chunk->lender && !chunk->children && OwnDataOf(chunk->tag).kind == Own::None;
}

bool FtkChunkUnfold(FtkChunk* chunk)
{
    if (!FtkChunkChildrenLent(chunk))
        return true;
    FtkChunk* children = chunk->lender->LendChildren(*chunk, false);
    if (!children) {
        if (!FtkErrorPending())
            FtkPushError(ERR_NO_MEM);
        return false;
    }
    chunk->lender = nullptr;
    Link(chunk, children);
    return true;
}

FtkChunk* FtkChunkLendNames(const FtkChunk* chunk)
{
    FtkChunk* children = chunk && chunk->lender ? chunk->lender->LendChildren(*chunk, true) : nullptr;
    if (!children && !FtkErrorPending())
        FtkPushError(ERR_NO_MEM);
    return children;
}

FtkChunkLook::FtkChunkLook(FtkChunk* chunk)
{
    if (!FtkChunkChildrenLent(chunk) || chunk->lender->LooksKeepChildren()) {
        mChunk = FtkChunkUnfold(chunk) ? chunk : nullptr;
        return;
    }
    FtkChunk* children = chunk->lender->LendChildren(*chunk, false);
    if (!children) {
        if (!FtkErrorPending())
            FtkPushError(ERR_NO_MEM);
        return;
    }
    mStandIn.tag = chunk->tag;
    mStandIn.length = chunk->length;
    mStandIn.position = chunk->position;
    mStandIn.readSlot = chunk->readSlot;
    mStandIn.writeSlot = chunk->writeSlot;
    mStandIn.readGeneration = chunk->readGeneration;
    Link(&mStandIn, children);
    mChunk = &mStandIn;
}

FtkChunkLook::~FtkChunkLook()
{
    FtkChunkFree(&mStandIn.children);
}

FtkChunk* FtkChunkChildren(FtkChunk* chunk)
{
    if (!chunk || !FtkChunkUnfold(chunk))
        return nullptr;
    return chunk->children;
}

void FtkChunkCreate(FtkChunk** out)
{
    if (!out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *out = NewNode();
}

void FtkChunkCreateTagged(FtkChunk** out, uint32_t tag)
{
    FtkChunkCreate(out);
    if (out && *out)
        (*out)->tag = tag;
}

void* FtkChunkCreateChildWithData(FtkChunk** out, uint32_t tag)
{
    FtkChunkCreateTagged(out, tag);
    if (!out || !*out)
        return nullptr;
    void* data = FtkChunkDataAlloc(*out);
    if (FtkErrorPending())
        FtkChunkFree(out);
    return data;
}

void FtkChunkFindDescendant(FtkChunk* chunk, uint32_t tag, FtkChunk** out)
{
    if (!out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    if (!chunk)
        return;
    *out = FindFrom(chunk, tag);
}

void FtkChunkFindSibling(FtkChunk* chunk, uint32_t tag, FtkChunk** out)
{
    if (!out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    for (FtkChunk* c = chunk; c; c = c->next) {
        if (c->tag == tag) {
            *out = c;
            return;
        }
    }
}

void FtkChunkAppendChild(FtkChunk* parent, FtkChunk* child)
{
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // A child joins the lent ones, which are made for good first.
    if (!FtkChunkUnfold(parent))
        return;
    Link(parent, child);
}

void FtkChunkInsertChild(FtkChunk* parent, FtkChunk* child)
{
    FtkChunkInsertChildAfter(parent, child, nullptr);
}

void FtkChunkInsertChildAfter(FtkChunk* parent, FtkChunk* child, FtkChunk* from)
{
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!FtkChunkUnfold(parent))
        return;
    const int rank = FtkChunkTagRank(child->tag);
    child->next = nullptr;
    FtkChunk* last = parent->lastChild;
    // In a list of falling rank a child not above the last one goes at the
    // end. A cleared last child (tag 0) no longer shows the rank it had.
    if (!last || (!parent->rankDisorder && last->tag != 0 && FtkChunkTagRank(last->tag) >= rank)) {
        Link(parent, child);
        return;
    }
    FtkChunk** at = from ? &from->next : &parent->children;
    while (*at && FtkChunkTagRank((*at)->tag) >= rank)
        at = &(*at)->next;
    child->next = *at;
    *at = child;
    if (!child->next)
        parent->lastChild = child;
}

void FtkChunkReuseChild(FtkChunk* parent, uint32_t tag, FtkChunk** out)
{
    if (!parent || !out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* found = nullptr;
    FtkChunkFindSibling(parent->children, tag, &found);
    if (found) {
        FtkChunkClear(found);
        found->tag = tag;
        *out = found;
        return;
    }
    FtkChunkCreateTagged(out, tag);
    if (*out)
        FtkChunkInsertChild(parent, *out);
}

void FtkChunkClear(FtkChunk* chunk)
{
    if (!chunk)
        return;
    FtkChunkFree(&chunk->children);
    chunk->lastChild = nullptr;
    chunk->rankDisorder = 0;
    chunk->lender = nullptr;
    FtkChunkDataRelease(chunk);
    chunk->tag = 0;
    chunk->length = 0;
    chunk->position = 0;
    chunk->readSlot = kFtkNoSlot;
    chunk->writeSlot = kFtkNoSlot;
    chunk->readGeneration = 0;
}

void FtkChunkFree(FtkChunk** slot)
{
    if (!slot)
        return;
    // Siblings iteratively; children recurse only as deep as the tree.
    FtkChunk* chunk = *slot;
    *slot = nullptr;
    while (chunk) {
        FtkChunk* next = chunk->next;
        FreeOne(chunk);
        chunk = next;
    }
}

void FtkChunkRemoveChild(FtkChunk* parent, FtkChunk* child)
{
    if (!parent || !child) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* previous = nullptr;
    for (FtkChunk** at = &parent->children; *at; previous = *at, at = &(*at)->next) {
        if (*at == child) {
            *at = child->next;
            if (parent->lastChild == child)
                parent->lastChild = previous;
            child->next = nullptr;
            FtkChunkFree(&child);
            return;
        }
    }
    FtkPushError(ERR_INVALID_ARG);
}

void FtkChunkCopyTree(FtkChunk* source, FtkChunk** out)
{
    if (!source || !out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    // A copy is a look inside: lent children are made for good.
    if (!FtkChunkUnfold(source))
        return;
    FtkChunk* copy = NewNode();
    if (!copy)
        return;
    copy->tag = source->tag;
    copy->length = source->length;
    copy->position = source->position;
    copy->readSlot = source->readSlot;
    copy->writeSlot = source->writeSlot;
    copy->readGeneration = source->readGeneration;
    if (source->data) {
        if (source->readSlot == kFtkNoSlot) {
            FtkChunkDataCopy(source, copy);
        } else {
            copy->data = source->data;
            source->data = nullptr;
        }
    }
    copy->rankDisorder = source->rankDisorder;
    copy->lender = source->lender;
    FtkChunk** tail = &copy->children;
    for (FtkChunk* child = source->children; child && !FtkErrorPending(); child = child->next) {
        FtkChunkCopyTree(child, tail);
        if (*tail) {
            copy->lastChild = *tail;
            tail = &(*tail)->next;
        }
    }
    if (FtkErrorPending()) {
        FtkChunkFree(&copy);
        return;
    }
    *out = copy;
}

bool FtkChunkCanReload(const FtkChunk* chunk)
{
    return chunk && FtkFileIndexIsOpen(chunk->readSlot) &&
           FtkFileSlotGeneration(chunk->readSlot) == chunk->readGeneration;
}

void FtkChunkDataDropIfReloadable(FtkChunk* chunk)
{
    if (FtkChunkCanReload(chunk))
        FtkChunkDataRelease(chunk);
}

int FtkChunkTagRank(uint32_t tag)
{
    // Asked for twice at every insertion: a look-up, not a walk of the table.
    static constexpr auto kRankOf = [] {
        std::array<uint8_t, 65536> ranks{};
        for (const Rank& r : kRanks)
            ranks[r.tag] = uint8_t(r.rank);
        return ranks;
    }();
    return tag <= 0xFFFF ? kRankOf[tag] : 0;
}

const char* FtkChunkTagName(uint32_t tag)
{
    const FtkTagName* begin = kFtkTagNames;
    const FtkTagName* end = kFtkTagNames + kFtkTagNameCount;
    const FtkTagName* it = std::lower_bound(begin, end, tag, [](const FtkTagName& n, uint32_t t) { return n.tag < t; });
    if (it != end && it->tag == tag)
        return it->name;
    return "UNKNOWN_CHUNK";
}

bool FtkIsKfNodeTag(uint32_t tag)
{
    switch (tag) {
    case TARGET_NODE_TAG: case OBJECT_NODE_TAG: case CAMERA_NODE_TAG: case LIGHT_NODE_TAG:
    case L_TARGET_NODE_TAG: case SPOTLIGHT_NODE_TAG:
        return true;
    default:
        return false;
    }
}

void FtkChunkHeaderRead(FtkChunk* chunk)
{
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    chunk->tag = FtkReadShort();
    if (!FtkErrorPending())
        chunk->length = FtkReadLong();
}

void FtkChunkSkipData(FtkChunk* chunk)
{
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    const uint64_t end = EndOf(chunk);
    const OwnData own = OwnDataOf(chunk->tag);
    switch (own.kind) {
    case Own::None:
        return;
    case Own::Fixed:
        SkipBytes(own.size, end);
        return;
    case Own::Text:
        SkipText(own.size, end);
        return;
    case Own::NodeHdr:
        if (SkipText(kFtkObjectNameSize, end))
            SkipBytes(6, end);
        return;
    case Own::KfHdr:
        if (SkipBytes(2, end) && SkipText(513, end))
            SkipBytes(4, end);
        return;
    case Own::FaceArray: {
        long here = FtkFileTell();
        if (here < 0 || uint64_t(here) + 2 > end) {
            FtkPushError(ERR_INVALID_CHUNK);
            return;
        }
        uint16_t count = FtkReadShort();
        if (!FtkErrorPending())
            SkipBytes(8ull * count, end);
        return;
    }
    case Own::Rest: {
        long here = FtkFileTell();
        if (here < 0 || uint64_t(here) > end) {
            FtkPushError(ERR_INVALID_CHUNK);
            return;
        }
        SkipBytes(end - uint64_t(here), end);
        return;
    }
    }
}

void FtkChunkTreeRead(FtkChunk* chunk, FtkFoldedNodes* folds)
{
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // A top chunk whose header was just read from the slot belongs to the file now in it.
    if (chunk->readGeneration == 0)
        chunk->readGeneration = FtkFileSlotGeneration(chunk->readSlot);
    if (!FtkChunkCanReload(chunk)) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkSetCurrentFileByIndex(chunk->readSlot);
    // The top chunk must lie inside the file; every child is then held inside its parent.
    const long size = FtkFileSize();
    if (size < 0 || chunk->length < 6 || EndOf(chunk) > uint64_t(size)) {
        const FtkErrorScope scope(chunk->tag, long(chunk->position));
        FtkPushError(ERR_INVALID_CHUNK);
        FtkPushError(ERR_READING_DATABASE);
        return;
    }
    if (chunk->tag == XDATA_ENTRY)
        ReadXdata(chunk, 0);
    else
        ReadTree(chunk, 0, folds);
}

void FtkChunkTreeReadAt(FtkChunk* chunk, int depth)
{
    if (!chunk || depth < 0 || depth >= kFtkMaxChunkDepth) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!FtkChunkCanReload(chunk)) {
        // The file it was read from is closed, or its slot holds another.
        FtkPushError(ERR_READING_FILE);
        return;
    }
    if (chunk->tag == XDATA_ENTRY)
        ReadXdata(chunk, depth);
    else
        ReadTree(chunk, depth, nullptr);
}

void FtkXdataRead(FtkChunk* chunk)
{
    if (!chunk) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (chunk->readGeneration == 0)
        chunk->readGeneration = FtkFileSlotGeneration(chunk->readSlot);
    ReadXdata(chunk, 0);
}

namespace {

// A header whose length is known only once its chunk is written.
// Chunks start within the 4 GiB a 3DS file's lengths can span: a patch is
// 8 bytes, one for nearly every chunk written.
struct LengthPatch {
    uint32_t start;
    uint32_t length;
};

// Length patches gathered before they are mended (512 KiB of them).
constexpr size_t kPatchBatch = 65536;

// Process-wide: lowered only by tests, to act out a full disk.
std::atomic<uint64_t> gFileLimit{kFtkFileLimit};

// The chunks whose numbers belong to one named thing, and the name as the
// chunk written gives it.
bool OwnsChunks(uint32_t tag)
{
    return tag == NAMED_OBJECT || tag == MAT_ENTRY || FtkIsKfNodeTag(tag);
}

void NoteOwner(const FtkChunk* chunk)
{
    if (!chunk->data)
        return;
    if (chunk->tag == NAMED_OBJECT || chunk->tag == MAT_NAME)
        FtkSetWriteOwner(static_cast<const FtkNameData*>(chunk->data)->name);
    else if (chunk->tag == NODE_HDR)
        FtkSetWriteOwner(static_cast<const FtkNodeHdrData*>(chunk->data)->objName);
}

bool ReadWholly(int fd, unsigned char* bytes, size_t count, off_t at)
{
    while (count > 0) {
        const ssize_t got = ::pread(fd, bytes, count, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= size_t(got);
        at += got;
    }
    return true;
}

bool WriteWholly(int fd, const unsigned char* bytes, size_t count, off_t at)
{
    while (count > 0) {
        const ssize_t put = ::pwrite(fd, bytes, count, at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        count -= size_t(put);
        at += put;
    }
    return true;
}

// Mends the lengths of the written chunks in the current file, in blocks of
// the file read and written back whole: a seek of the stream for each
// length would empty its buffer, at two system calls a chunk. The stream
// is left where it stood, at the end of what was written.
bool PatchLengths(std::vector<LengthPatch>& patches)
{
    FILE* stream = FtkCurrentFile();
    if (!stream || std::fflush(stream) != 0)
        return false;
    const int fd = fileno(stream);
    std::sort(patches.begin(), patches.end(),
              [](const LengthPatch& a, const LengthPatch& b) { return a.start < b.start; });
    const int access = fcntl(fd, F_GETFL);
    if (access < 0)
        return false;
    if ((access & O_ACCMODE) == O_WRONLY) {
        // A file that cannot be read back gets each length on its own.
        for (const LengthPatch& patch : patches) {
            const uint32_t length = patch.length;
            const unsigned char bytes[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                            uint8_t(length >> 24)};
            if (!WriteWholly(fd, bytes, 4, off_t(patch.start) + 2))
                return false;
        }
        return true;
    }
    constexpr size_t kBlock = 65536;
    std::vector<unsigned char> block;
    for (size_t first = 0; first < patches.size();) {
        // The block runs from the first length to the end of the last one
        // that starts within kBlock of it.
        const long from = long(patches[first].start) + 2;
        size_t last = first;
        while (last + 1 < patches.size() && long(patches[last + 1].start) + 2 + 4 <= from + long(kBlock))
            ++last;
        const size_t size = size_t(long(patches[last].start) + 2 + 4 - from);
        block.resize(size);
        if (!ReadWholly(fd, block.data(), size, off_t(from)))
            return false;
        for (size_t i = first; i <= last; ++i) {
            const uint32_t length = patches[i].length;
            unsigned char* at = block.data() + (long(patches[i].start) + 2 - from);
            at[0] = uint8_t(length);
            at[1] = uint8_t(length >> 8);
            at[2] = uint8_t(length >> 16);
            at[3] = uint8_t(length >> 24);
        }
        if (!WriteWholly(fd, block.data(), size, off_t(from)))
            return false;
        first = last + 1;
    }
    return true;
}

void WriteTree(FtkChunk* chunk, uint8_t slot, std::vector<LengthPatch>& patches)
{
    if (!chunk || !FtkFileIndexIsOpen(slot)) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (chunk->tag == 0 || chunk->tag == PARENT_NAME)
        return;
    FtkSetCurrentFileByIndex(slot);
    chunk->writeSlot = slot;
    const long start = FtkFileTell();
    const FtkErrorScope scope(chunk->tag, start);
    std::optional<FtkWriteOwnerScope> owner;
    if (OwnsChunks(chunk->tag))
        owner.emplace();
    // Lent children are made for the write and go again after it, so that a
    // save holds one lent chunk's children at a time.
    const bool lentChildren = FtkChunkChildrenLent(chunk);
    const bool lent = !lentChildren && chunk->lender != nullptr && chunk->data == nullptr;
    if (!lent)
        FtkChunkDataRead(chunk);
    if (FtkErrorPending())
        return;
    FtkSetCurrentFileByIndex(slot);
    // A read from another file leaves this one where it was: a seek, which
    // empties the stream's buffer, is needed only when it moved.
    if (start < 0 || (FtkFileTell() != start && FtkFileSeek(start) != 0)) {
        FtkPushError(ERR_WRITING_FILE);
        return;
    }
    FtkChunkHeaderWrite(uint16_t(chunk->tag), chunk->length);
    if (FtkErrorPending())
        return;
    if (lent) {
        // A lender that cannot make the data fails the save rather than
        // leave an empty chunk in the file.
        chunk->data = chunk->lender->Lend(*chunk);
        if (!chunk->data) {
            FtkPushError(ERR_NO_MEM);
            return;
        }
        NoteOwner(chunk);
        FtkChunkDataWrite(chunk);
        chunk->data = nullptr;
    } else {
        NoteOwner(chunk);
        FtkChunkDataWrite(chunk);
    }
    if (FtkErrorPending())
        return;
    // An entry read from a file carries its whole content as its block; its
    // filtered children are not written a second time.
    FtkChunk* children = chunk->tag == XDATA_ENTRY && chunk->data ? nullptr : chunk->children;
    // Lent children are made for the write alone, and go however it ends
    // (memory running out below included).
    struct Made {
        FtkChunk* chain = nullptr;
        ~Made() { FtkChunkFree(&chain); }
    } made;
    if (lentChildren) {
        made.chain = children = chunk->lender->LendChildren(*chunk, false);
        if (!made.chain) {
            if (!FtkErrorPending())
                FtkPushError(ERR_NO_MEM);
            return;
        }
    }
    for (FtkChunk* child = children; child; child = child->next) {
        WriteTree(child, slot, patches);
        if (FtkErrorPending())
            break;
    }
    FtkChunkFree(&made.chain);
    if (FtkErrorPending())
        return;
    FtkSetCurrentFileByIndex(slot);
    const long end = FtkFileTell();
    if (end < start) {
        FtkPushError(ERR_WRITING_FILE);
        return;
    }
    if (const uint64_t limit = gFileLimit.load(std::memory_order_relaxed); uint64_t(end) > limit) {
        FtkRefuseWrite(FtkWriteRefusal::kTooLarge, 0, limit);
        return;
    }
    if (uint32_t(end - start) != chunk->length) {
        patches.push_back({uint32_t(start), uint32_t(end - start)});
        chunk->length = uint32_t(end - start);
        // Mended a batch at a time: a list of every chunk of a large
        // database would be a large part of what the save holds.
        if (patches.size() >= kPatchBatch) {
            if (!PatchLengths(patches)) {
                FtkPushError(ERR_WRITING_FILE);
                return;
            }
            patches.clear();
        }
    }
    if (chunk->readSlot != kFtkNoSlot && FtkChunkCanReload(chunk))
        FtkChunkDataRelease(chunk);
}

} // namespace

void FtkSetFileLimit(uint64_t limit)
{
    gFileLimit.store(std::min(limit, kFtkFileLimit), std::memory_order_relaxed);
}

void FtkChunkTreeWrite(FtkChunk* chunk, uint8_t slot)
{
    if (!chunk || !FtkFileIndexIsOpen(slot)) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // Lengths are mended in batches once their chunks are written: a seek
    // empties the stream's buffer, and one back and forth for every chunk
    // costs more than writing the chunks.
    std::vector<LengthPatch> patches;
    // The objects a write names as the owners of its chunks are its own: the
    // last one of an earlier save is not the owner of what this one writes
    // outside every object.
    const FtkWriteOwnerScope owner;
    WriteTree(chunk, slot, patches);
    if (FtkErrorPending() || patches.empty())
        return;
    FtkSetCurrentFileByIndex(slot);
    if (!PatchLengths(patches))
        FtkPushError(ERR_WRITING_FILE);
}

} // namespace duzsdk
