/*
 * Turns a 3DS keyframer hierarchy between the parent indices in each NODE_HDR and PARENT_NAME
 * texts, and builds and finds keyframer chunks. After a load, FtkKfParentNamesFromIds collects one
 * entry per node with a header, maps ids to entries and writes each parent's "name" or
 * "name.instance" under the child; a folded node gets it through FtkFoldedNodes::NameParent.
 * Before a save, FtkKfParentIdsFromNames numbers nodes in KFDATA order and resolves names back to
 * indices. For lent nodes it records the numbers in the current context's lentNumbers, which
 * FtkKfLentNodeNumbers applies as their children are made during the write and
 * FtkKfHierarchyAfterSave then releases. The remaining functions set version chunks, add node
 * parts and tracks, and look nodes up by name.
 */
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkContext.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkFoldedNodes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace duzsdk {

namespace {

// The hierarchy list of one conversion; local to it (one thread).
struct HierList {
    // Sized by AllocList to one slot per keyframer node; count is how many AddNode has filled.
    FtkHierNode* entries = nullptr;
    uint32_t count = 0;
    // Only the first count entries are freed: AddNode counts an entry only after its name is
    // copied, and calloc left every later slot zero.
    ~HierList()
    {
        for (uint32_t i = 0; i < count; ++i) {
            FtkMemFree(entries[i].name);
            FtkMemFree(entries[i].instance);
        }
        FtkMemFree(entries);
    }
};

// The first KFDATA anywhere under the root; null when there is no root or no KFDATA.
FtkChunk* FindKfData(FtkDatabase* db)
{
    FtkChunk* kfdata = nullptr;
    if (db->root)
        FtkChunkFindDescendant(db->root, KFDATA, &kfdata);
    return kfdata;
}

// A null text is copied as an empty string. On allocation failure ERR_NO_MEM is pushed and null
// returned, which stops the callers' loops.
char* Dup(const char* text)
{
    char* copy = FtkStrDup(text ? text : "");
    if (!copy)
        FtkPushError(ERR_NO_MEM);
    return copy;
}

// Adds the entry of `owner` (name, instance, parent index from the NODE_HDR
// found in `node`, the owner or a look inside it); a node without NODE_HDR
// is not entered.
void AddNode(HierList& list, FtkChunk* node, FtkChunk* owner, int16_t id)
{
    // The search may yield `node` itself; only a header below it makes an entry.
    FtkChunk* header = nullptr;
    FtkChunkFindDescendant(node, NODE_HDR, &header);
    if (!header || header == node)
        return;
    auto* hdr = static_cast<FtkNodeHdrData*>(FtkChunkDataRead(header));
    if (FtkErrorPending() || !hdr)
        return;
    // The next free slot. AllocList sized the array with the same FtkIsKfNodeTag test the caller
    // loops over, so each node takes at most one slot.
    FtkHierNode& e = list.entries[list.count];
    e = {};
    e.id = id;
    e.tag = owner->tag;
    e.parentId = hdr->parentIndex;
    e.chunk = owner;
    e.name = Dup(hdr->objName);
    // The header's data goes once its name is copied, so a node's loaded data does not stay while
    // later nodes are read.
    FtkChunkDataDropIfReloadable(header);
    if (!e.name)
        return;
    // A failed copy leaves count unchanged, so the slot is reused; the pending error ends the
    // caller's loop.
    ++list.count;
    // Only object nodes carry an instance name; other nodes keep a null instance.
    if (node->tag == OBJECT_NODE_TAG) {
        FtkChunk* inst = nullptr;
        FtkChunkFindDescendant(node, INSTANCE_NAME, &inst);
        if (inst) {
            auto* text = static_cast<FtkNameData*>(FtkChunkDataRead(inst));
            if (text && text->name)
                e.instance = Dup(text->name);
            FtkChunkDataDropIfReloadable(inst);
        }
    }
}

// Zero nodes leaves entries null and succeeds: the loops over count then do nothing.
bool AllocList(HierList& list, FtkChunk* kfdata)
{
    uint32_t nodes = 0;
    for (FtkChunk* c = kfdata->children; c; c = c->next)
        nodes += FtkIsKfNodeTag(c->tag);
    if (nodes == 0)
        return true;
    list.entries = static_cast<FtkHierNode*>(FtkMemCalloc(__FILE__, __LINE__, nodes, sizeof(FtkHierNode)));
    if (!list.entries) {
        FtkPushError(ERR_NO_MEM);
        return false;
    }
    return true;
}

// For example, name "box" with instance "2" gives "box.2". An empty instance gives the name alone,
// the form FtkHierListFindByName finds in its first pass.
std::string IndexName(const FtkHierNode& e)
{
    std::string text = e.name;
    if (e.instance && *e.instance) {
        text += '.';
        text += e.instance;
    }
    return text;
}

// Texts of one conversion, in blocks that never move.
class TextArena {
public:
    // Bump allocation into the last block. A text longer than kBlock gets a block of exactly its
    // size, so the next text always opens a new block. Returned pointers stay valid as long as the
    // arena, since only the block pointers move when the vector grows. Null when a block cannot be
    // had.
    const char* Store(const std::string& text)
    {
        const size_t size = text.size() + 1;
        if (mBlocks.empty() || mUsed + size > mBlockSize) {
            // A block that cannot be had is not kept: the next text must
            // not be stored into it.
            const size_t blockSize = std::max<size_t>(kBlock, size);
            std::unique_ptr<char[]> block(new (std::nothrow) char[blockSize]);
            if (!block)
                return nullptr;
            mBlocks.push_back(std::move(block));
            // The size of the current block is kept so the fit test checks the block in use. For
            // example, a 70000-byte text leaves mUsed equal to mBlockSize.
            mBlockSize = blockSize;
            mUsed = 0;
        }
        char* at = mBlocks.back().get() + mUsed;
        std::memcpy(at, text.c_str(), size);
        mUsed += size;
        return at;
    }

private:
    static constexpr size_t kBlock = 65536;
    std::vector<std::unique_ptr<char[]>> mBlocks;
    size_t mBlockSize = 0;
    size_t mUsed = 0;
};

// Entry numbers by text, the first added of a text kept: open addressing
// over numbers, the texts staying with their entries.
class NameTable {
public:
    // A power of two at least twice count, 16 at the least. For count 20: 16, 32, then 64. The
    // mask in Find and Add then stands for a modulo, and a table never more than half full always
    // has an empty slot to end a probe.
    explicit NameTable(size_t count)
    {
        size_t size = 16;
        while (size < count * 2)
            size *= 2;
        // 0 marks an empty slot; numbers are stored plus one so entry 0 can be held.
        mSlots.assign(size, 0);
    }
    // The number whose key (`keyOf(number)`) is the text, or -1.
    template <typename KeyOf>
    int64_t Find(const char* text, KeyOf keyOf) const
    {
        const std::string_view key(text);
        // Linear probing that wraps round through the mask. It ends at the first empty slot, or at
        // the first number whose key equals the text.
        for (size_t at = Hash(key) & (mSlots.size() - 1);; at = (at + 1) & (mSlots.size() - 1)) {
            if (mSlots[at] == 0)
                return -1;
            if (key == keyOf(mSlots[at] - 1))
                return int64_t(mSlots[at] - 1);
        }
    }
    template <typename KeyOf>
    void Add(uint32_t number, KeyOf keyOf)
    {
        // A key already present keeps its number and the new one is dropped, so Find answers with
        // the first entry added for a text.
        const std::string_view key(keyOf(number));
        size_t at = Hash(key) & (mSlots.size() - 1);
        for (; mSlots[at] != 0; at = (at + 1) & (mSlots.size() - 1))
            if (key == keyOf(mSlots[at] - 1))
                return;
        mSlots[at] = number + 1;
    }

private:
    // std::hash mixed by a multiplication and a shift of 16 bits, so the bits the mask keeps come
    // from the middle of the product.
    static size_t Hash(std::string_view text) { return std::hash<std::string_view>()(text) * 0x9e3779b97f4a7c15ull >> 16; }
    std::vector<uint32_t> mSlots;
};


// A file numbers nodes in 16 bits and 0xFFFF means "no parent": the parent
// at `index` of `count` nodes is found again only when its number is below
// that and no later node wraps round to it.
bool ParentNumberIsUnique(int32_t index, int32_t count)
{
    // Example: with 70000 nodes, index 5 fails because node 65541 also has the low bits 5. Index
    // 4464 passes, since 4464 + 65536 = 70000 is past the last node. Index 0xFFFF always fails, as
    // it reads as "no parent".
    return index < 0xFFFF && index + 0x10000 >= count;
}

} // namespace

// The header is looked for among the direct children first, then deeper. An existing PARENT_NAME
// has its text replaced; otherwise a new one is added under the header.
void FtkKfSetParentName(FtkChunk* node, const char* text)
{
    FtkChunk* header = nullptr;
    FtkChunkFindSibling(node->children, NODE_HDR, &header);
    if (!header)
        FtkChunkFindDescendant(node, NODE_HDR, &header);
    if (!header)
        return;
    FtkChunk* parent = nullptr;
    FtkChunkFindSibling(header->children, PARENT_NAME, &parent);
    if (!parent) {
        FtkKfAddParentName(header, text);
        return;
    }
    auto* data = static_cast<FtkNameData*>(parent->data);
    // The data is allocated fresh rather than read, since its text is replaced either way.
    if (!data) {
        data = static_cast<FtkNameData*>(FtkChunkDataAlloc(parent));
        if (!data)
            return;
    }
    char* copy = Dup(text);
    if (!copy)
        return;
    // The old text is freed only after the copy succeeds, so a failed copy leaves the old name in
    // place.
    FtkMemFree(data->name);
    data->name = copy;
}

// In the first pass, a text "a.b" matches a node named "a.b" that has no instance before any node
// "a" with instance "b". The second pass splits at the first full stop: "box.1" compares the 3
// characters "box" and the instance "1".
int32_t FtkHierListFindByName(const FtkHierNode* list, uint32_t count, const char* text)
{
    if (!list || !text)
        return -1;
    // A node whose own name holds a full stop is found by that whole name.
    for (uint32_t i = 0; i < count; ++i)
        if ((!list[i].instance || !*list[i].instance) && std::strcmp(list[i].name, text) == 0)
            return int32_t(i);
    const char* dot = std::strchr(text, '.');
    if (!dot)
        return -1;
    const size_t nameLength = size_t(dot - text);
    for (uint32_t i = 0; i < count; ++i) {
        const FtkHierNode& e = list[i];
        if (e.instance && std::strlen(e.name) == nameLength && std::strncmp(e.name, text, nameLength) == 0 &&
            std::strcmp(e.instance, dot + 1) == 0)
            return int32_t(i);
    }
    return -1;
}

// Checks the database, then runs the load-time resolution of parent names.
void FtkKfHierarchyAfterLoad(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkKfParentNamesFromIds(db);
}

// Checks the database, then runs the save-time numbering.
void FtkKfHierarchyBeforeSave(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkKfParentIdsFromNames(db);
}

// A parent id that matches no entry, or -1, leaves the child's PARENT_NAME as it was. If several
// entries share an id, the first keeps it.
void FtkKfParentNamesFromIds(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* kfdata = FindKfData(db);
    if (!kfdata)
        return;
    HierList list;
    if (!AllocList(list, kfdata))
        return;
    bool renumber = false;
    // Each step stops at a pending error, and the function then returns before any name is
    // written.
    for (FtkChunk* c = kfdata->children; c && !FtkErrorPending(); c = c->next) {
        if (!FtkIsKfNodeTag(c->tag))
            continue;
        // A folded node is read for the look and left folded.
        const FtkChunkLook look(c);
        // A node that cannot be looked at ends the collection.
        if (!look.Get())
            break;
        // -1 when the node has no NODE_ID or its data cannot be read.
        const int16_t id = FtkKfNodeGetId(look.Get());
        renumber = renumber || id == -1;
        AddNode(list, look.Get(), c, id);
    }
    if (FtkErrorPending())
        return;
    // Without ids on every node the file's ids are ignored: nodes are
    // numbered in list order and parent indices refer to these numbers.
    if (renumber)
        for (uint32_t i = 0; i < list.count; ++i)
            list.entries[i].id = int16_t(i);
    // Each entry keeps its own chunk, so parents resolve whatever the ids.
    std::unordered_map<int16_t, uint32_t> byId;
    // emplace keeps the first entry of a repeated id.
    byId.reserve(list.count);
    for (uint32_t i = 0; i < list.count; ++i)
        byId.emplace(list.entries[i].id, i);
    for (uint32_t i = 0; i < list.count && !FtkErrorPending(); ++i) {
        const FtkHierNode& e = list.entries[i];
        // -1 is "no parent".
        if (e.parentId == -1)
            continue;
        auto found = byId.find(e.parentId);
        if (found == byId.end())
            continue;
        // A parent with an instance is named "name.instance", the form the save's instanced table
        // and FtkHierListFindByName resolve.
        const std::string parent = IndexName(list.entries[found->second]);
        // A folded node gets the name when its chunks are next read.
        if (db->folds && e.chunk->lender == db->folds && FtkChunkChildrenLent(e.chunk))
            db->folds->NameParent(*e.chunk, parent.c_str());
        else
            FtkKfSetParentName(e.chunk, parent.c_str());
    }
}

// Must run before the write, with FtkKfLentNodeNumbers during it and FtkKfHierarchyAfterSave
// after. Numbers follow KFDATA order, the ambient node skipped. Unlent nodes get their NODE_ID and
// parentIndex edited in place. A parent the file cannot number pushes ERR_INVALID_DATA and keeps
// the child's key for FtkKfUnnumberedParentOf.
void FtkKfParentIdsFromNames(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // The numbers given to the lent nodes, by node: a lent node's children
    // are made as it is written and take them from there.
    std::vector<FtkLentNumber>& lentNumbers = FtkCurrentContext().lentNumbers;
    std::string& unnumberedParentOf = FtkCurrentContext().unnumberedParentOf;
    // Both are cleared first, even when there is no KFDATA, so the previous save's numbers or
    // failing name cannot carry over.
    lentNumbers.clear();
    unnumberedParentOf.clear();
    FtkChunk* kfdata = FindKfData(db);
    if (!kfdata)
        return;
    // One entry a node with a header, its texts in one arena: a save of
    // many nodes holds no copy of each name on its own.
    struct Entry {
        const char* key = nullptr;     // the name, or "name.instance"
        const char* parent = nullptr;  // the parent text of a lent node
        FtkChunk* chunk = nullptr;
        int32_t index = -1;   // in KFDATA order; the file keeps its low 16 bits
        bool instanced = false;
    };
    std::vector<Entry> entries;
    uint32_t nodes = 0;
    for (FtkChunk* c = kfdata->children; c; c = c->next)
        nodes += FtkIsKfNodeTag(c->tag);
    // Reserved to the node count, so entries do not grow node by node.
    entries.reserve(nodes);
    // Entry keys and parent texts point into this arena, which lives as long as the entries.
    TextArena texts;
    int32_t counter = 0;
    for (FtkChunk* c = kfdata->children; c && !FtkErrorPending(); c = c->next) {
        // An ambient node's NODE_ID becomes 0xFFFF and it takes no number. An ambient node
        // followed by an object node gives the object 0.
        if (c->tag == AMBIENT_NODE_TAG) {
            FtkKfNodeSetId(c, -1);
            continue;
        }
        if (!FtkIsKfNodeTag(c->tag))
            continue;
        // Counted for every numbered node tag, with a header or not, so numbers follow positions
        // in KFDATA.
        const int32_t index = counter++;
        // The low 16 bits, signed: index 70000 gives 4464, index 65535 gives -1.
        const auto id = static_cast<int16_t>(static_cast<uint16_t>(index));
        // A node folded at the load is saved as a node read whole was: its
        // chunks are made for good, and take their numbers as they did.
        if (db->folds && c->lender == db->folds && !FtkChunkUnfold(c))
            break;
        // A lent node is read from its names alone, made for the look and
        // gone with it, however the look ends (memory running out included).
        const bool lent = FtkChunkChildrenLent(c);
        // A chunk on the stack whose destructor frees its children, so lent names go on every way
        // out of the iteration: break, continue or the loop's end.
        struct View : FtkChunk {
            ~View() { FtkChunkFree(&children); }
        } view;
        view.tag = c->tag;
        // A lent node's own chunks are not made now: only its names are read, and a null chain
        // ends the loop.
        if (lent) {
            view.children = FtkChunkLendNames(c);
            if (!view.children)
                break;
        } else {
            // An unlent node's NODE_ID is written now. A lent node gets its number through
            // lentNumbers when its children are made for the write.
            FtkKfNodeSetId(c, id);
        }
        FtkChunk* node = lent ? &view : c;
        FtkChunk* header = nullptr;
        FtkChunkFindDescendant(node, NODE_HDR, &header);
        // As in AddNode, the node itself is not taken as its header.
        auto* hdr = header && header != node ? static_cast<FtkNodeHdrData*>(FtkChunkDataRead(header)) : nullptr;
        if (hdr && !FtkErrorPending()) {
            Entry e;
            e.chunk = c;
            e.index = index;
            // A missing name becomes an empty key.
            std::string key = hdr->objName ? hdr->objName : "";
            FtkChunkDataDropIfReloadable(header);
            FtkChunk* inst = nullptr;
            if (c->tag == OBJECT_NODE_TAG)
                FtkChunkFindDescendant(node, INSTANCE_NAME, &inst);
            // An empty instance adds nothing. "light" with instance "2" gives the key "light.2",
            // which goes to the instanced table.
            if (inst) {
                auto* text = static_cast<FtkNameData*>(FtkChunkDataRead(inst));
                if (text && text->name && *text->name) {
                    key += '.';
                    key += text->name;
                    e.instanced = true;
                }
                FtkChunkDataDropIfReloadable(inst);
            }
            e.key = texts.Store(key);
            if (lent) {
                // Read into a buffer of kFtkParentNameSize characters plus the terminator; an
                // absent name gives "". Only lent nodes store it, since their chunks go with the
                // view, while the others are read again from their own PARENT_NAME below.
                char parent[kFtkParentNameSize + 1];
                FtkKfGetParentName(header, parent, sizeof parent);
                e.parent = texts.Store(parent);
            }
            // An entry is kept only when all its texts are stored; otherwise ERR_NO_MEM ends the
            // loop.
            if (!e.key || (lent && !e.parent))
                FtkPushError(ERR_NO_MEM);
            else
                entries.push_back(e);
        }
    }
    if (FtkErrorPending())
        return;
    // Look-ups by whole name, then by "name.instance", first entry wins. A
    // camera's or spotlight's target node bears the name of the camera or
    // light: a node whose parent is named so hangs under the camera or light,
    // not its target, wherever the target is in the list.
    NameTable plain(entries.size()), instanced(entries.size());
    const auto keyOf = [&](uint32_t i) { return entries[i].key; };
    // Non-target entries go in first, so a target sharing its camera's or light's name never takes
    // the name. Target "cam" at 0 and camera "cam" at 1: pass one adds 1, pass two drops the
    // target, and a child of "cam" gets 1.
    for (const bool targets : {false, true}) {
        for (uint32_t i = 0; i < entries.size(); ++i) {
            const uint32_t tag = entries[i].chunk->tag;
            if ((tag == TARGET_NODE_TAG || tag == L_TARGET_NODE_TAG) == targets)
                (entries[i].instanced ? instanced : plain).Add(i, keyOf);
        }
    }
    // The parent's number, -1 for none; a parent the file cannot number
    // fails the save rather than hang the node under another one.
    auto find = [&](const Entry& child, const char* text) -> int16_t {
        if (!text || !*text)
            return -1;
        // Plain keys are tried first, so a node named "a.b" wins over node "a" with instance "b".
        int64_t found = plain.Find(text, keyOf);
        if (found < 0)
            found = instanced.Find(text, keyOf);
        // A name that matches no entry gives -1 (no parent) and pushes no error.
        if (found < 0)
            return -1;
        const int32_t index = entries[size_t(found)].index;
        // Only the first failing child is recorded. The pushed error makes the loop below return
        // at its next entry.
        if (!ParentNumberIsUnique(index, counter) && unnumberedParentOf.empty()) {
            unnumberedParentOf = child.key;
            FtkPushError(ERR_INVALID_DATA);
        }
        return static_cast<int16_t>(static_cast<uint16_t>(index));
    };
    for (const Entry& e : entries) {
        if (FtkErrorPending())
            return;
        const auto id = static_cast<int16_t>(static_cast<uint16_t>(e.index));
        // A lent node's numbers are kept for the write, since its chunks do not exist now.
        if (e.parent) {
            lentNumbers.push_back({e.chunk, id, find(e, e.parent)});
            continue;
        }
        // The node was not lent, so its header is one of its own direct children.
        FtkChunk* header = nullptr;
        FtkChunkFindSibling(e.chunk->children, NODE_HDR, &header);
        if (!header)
            continue;
        // Read for an edit: the chunk then names no file slot, so the new index belongs to the
        // chunk alone.
        auto* hdr = static_cast<FtkNodeHdrData*>(FtkChunkDataForEdit(header));
        if (!hdr)
            continue;
        FtkChunk* parent = nullptr;
        FtkChunkFindSibling(header->children, PARENT_NAME, &parent);
        // Only a parent name already held in memory is used; none gives -1.
        auto* text = parent ? static_cast<FtkNameData*>(parent->data) : nullptr;
        hdr->parentIndex = find(e, text ? text->name : nullptr);
    }
    if (FtkErrorPending())
        return;
    // Sorted by node address under std::less, a total order for pointers, so FtkKfLentNodeNumbers
    // can search by binary search.
    std::sort(lentNumbers.begin(), lentNumbers.end(),
              [](const FtkLentNumber& a, const FtkLentNumber& b) { return std::less<>()(a.node, b.node); });
}

// Given a lent node's children as the write makes them. It sets NODE_ID and the header's
// parentIndex from the node's entry, and does nothing when the node has none.
void FtkKfLentNodeNumbers(const FtkChunk* node, FtkChunk* children)
{
    const std::vector<FtkLentNumber>& lentNumbers = FtkCurrentContext().lentNumbers;
    auto it = std::lower_bound(lentNumbers.begin(), lentNumbers.end(), node,
                               [](const FtkLentNumber& a, const FtkChunk* b) { return std::less<>()(a.node, b); });
    // lower_bound gives the first entry not below the node; only an equal one is this node's.
    if (it == lentNumbers.end() || it->node != node)
        return;
    FtkChunk* id = nullptr;
    FtkChunkFindSibling(children, NODE_ID, &id);
    if (auto* value = id ? static_cast<uint16_t*>(FtkChunkDataForEdit(id)) : nullptr)
        *value = uint16_t(it->id);
    FtkChunk* header = nullptr;
    FtkChunkFindSibling(children, NODE_HDR, &header);
    if (auto* hdr = header ? static_cast<FtkNodeHdrData*>(FtkChunkDataForEdit(header)) : nullptr)
        hdr->parentIndex = it->parent;
}

// The key of the first node whose parent could not be numbered, or empty. It holds until the next
// FtkKfParentIdsFromNames clears it.
const char* FtkKfUnnumberedParentOf()
{
    return FtkCurrentContext().unnumberedParentOf.c_str();
}

// The list's memory is given back, not only its entries. The unnumbered name stays for the caller
// to read.
void FtkKfHierarchyAfterSave()
{
    std::vector<FtkLentNumber>& lentNumbers = FtkCurrentContext().lentNumbers;
    lentNumbers.clear();
    lentNumbers.shrink_to_fit();
}

// The 16 stored bits are read as signed, so 0xFFFF and a missing NODE_ID both give -1.
int16_t FtkKfNodeGetId(FtkChunk* node)
{
    FtkChunk* idChunk = nullptr;
    FtkChunkFindDescendant(node, NODE_ID, &idChunk);
    if (!idChunk)
        return -1;
    auto* value = static_cast<uint16_t*>(FtkChunkDataRead(idChunk));
    const int16_t id = value ? int16_t(*value) : int16_t(-1);
    FtkChunkDataDropIfReloadable(idChunk);
    return id;
}

// A node without a NODE_ID is left unchanged.
void FtkKfNodeSetId(FtkChunk* node, int16_t value)
{
    FtkChunk* idChunk = nullptr;
    FtkChunkFindDescendant(node, NODE_ID, &idChunk);
    if (!idChunk)
        return;
    auto* id = static_cast<uint16_t*>(FtkChunkDataForEdit(idChunk));
    if (id)
        *id = uint16_t(value);
}

// A mesh database gets the M3D, mesh and keyframer versions; a project database the last two. Each
// step runs only while no error is pending, and other kinds get nothing.
void FtkDatabaseSetVersion(FtkDatabase* db, int code)
{
    switch (FtkDatabaseKind(db)) {
    case kFtkMeshDatabase:
        FtkSetM3dVersion(db, code);
        if (!FtkErrorPending())
            FtkSetMeshVersion(db, code);
        if (!FtkErrorPending())
            FtkSetKfRevision(db, code);
        return;
    case kFtkProjectDatabase:
        FtkSetMeshVersion(db, code);
        if (!FtkErrorPending())
            FtkSetKfRevision(db, code);
        return;
    default:
        return;
    }
}

// Codes 0 to 3 are stored plus one, so code 2 writes 3. Only an M3DMAGIC root carries M3D_VERSION.
void FtkSetM3dVersion(FtkDatabase* db, int code)
{
    if (!db || code < 0 || code > 3) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!db->root) {
        FtkPushError(ERR_INVALID_DATA);
        return;
    }
    if (db->root->tag != M3DMAGIC)
        return;
    FtkChunk* version = nullptr;
    FtkChunkReuseChild(db->root, M3D_VERSION, &version);
    auto* value = version ? static_cast<uint32_t*>(FtkChunkDataAlloc(version)) : nullptr;
    if (value)
        *value = uint32_t(code + 1);
}

void FtkSetMeshVersion(FtkDatabase* db, int code)
{
    if (!db || code < 0 || code > 3) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!db->root) {
        FtkPushError(ERR_INVALID_DATA);
        return;
    }
    // For M3DMAGIC and CMAGIC roots; MDATA is added under the root when none is found.
    if (db->root->tag != M3DMAGIC && db->root->tag != CMAGIC)
        return;
    FtkChunk* mdata = nullptr;
    FtkChunkFindDescendant(db->root, MDATA, &mdata);
    if (!mdata)
        mdata = FtkChunkAddChild(MDATA, db->root);
    FtkChunk* version = nullptr;
    if (mdata)
        FtkChunkReuseChild(mdata, MESH_VERSION, &version);
    auto* value = version ? static_cast<uint32_t*>(FtkChunkDataAlloc(version)) : nullptr;
    if (value)
        *value = uint32_t(code + 1);
}

void FtkSetKfRevision(FtkDatabase* db, int code)
{
    // Code 0 to 3 picks the KFHDR revision from this table, so code 2 writes 5.
    static constexpr uint16_t kRevisions[] = {1, 2, 5, 6};
    if (!db || code < 0 || code > 3) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!db->root) {
        FtkPushError(ERR_INVALID_DATABASE);
        return;
    }
    if (db->root->tag != M3DMAGIC && db->root->tag != CMAGIC)
        return;
    // KFDATA is taken from the root's direct children, or added there.
    FtkChunk* kfdata = FtkKfDataGetOrCreate(db->root);
    if (!kfdata)
        return;
    FtkChunk* header = nullptr;
    FtkChunkFindSibling(kfdata->children, KFHDR, &header);
    FtkKfHdrData* hdr = nullptr;
    if (header) {
        hdr = static_cast<FtkKfHdrData*>(FtkChunkDataForEdit(header));
    } else {
        // A new KFHDR starts with an empty file name and an animation length of 30.
        FtkChunkAddChildWithData(KFHDR, kfdata, reinterpret_cast<void**>(&hdr));
        if (hdr) {
            hdr->fileName = Dup("");
            hdr->animLength = 30;
        }
    }
    if (hdr)
        hdr->revision = kRevisions[code];
}

// Null, with ERR_INVALID_ARG, for a null parent; null also when the chunk cannot be made.
FtkChunk* FtkChunkAddChild(uint32_t tag, FtkChunk* parent)
{
    if (!parent) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    FtkChunk* chunk = nullptr;
    FtkChunkCreateTagged(&chunk, tag);
    if (!chunk)
        return nullptr;
    FtkChunkInsertChild(parent, chunk);
    return chunk;
}

// *data is nulled first, so the caller sees null on any failure. The result is null whenever an
// error is pending, even though the chunk may already be in the tree.
FtkChunk* FtkChunkAddChildWithData(uint32_t tag, FtkChunk* parent, void** data)
{
    *data = nullptr;
    FtkChunk* chunk = FtkChunkAddChild(tag, parent);
    if (chunk)
        *data = FtkChunkDataAlloc(chunk);
    return FtkErrorPending() ? nullptr : chunk;
}

// The data is read, loading it if needed, and the chunk then names no file slot to read from.
void* FtkChunkDataForEdit(FtkChunk* chunk)
{
    void* data = FtkChunkDataRead(chunk);
    if (data && !FtkErrorPending())
        chunk->readSlot = kFtkNoSlot;
    return FtkErrorPending() ? nullptr : data;
}

// Only the root's direct children are searched, unlike FindKfData, which searches all descendants.
FtkChunk* FtkKfDataGetOrCreate(FtkChunk* root)
{
    if (!root) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    FtkChunk* kfdata = nullptr;
    FtkChunkFindSibling(root->children, KFDATA, &kfdata);
    return kfdata ? kfdata : FtkChunkAddChild(KFDATA, root);
}

// 0xFFFF reads back as -1 through FtkKfNodeGetId until a save numbers the node.
void FtkKfAddNodeId(FtkChunk* node)
{
    void* data = nullptr;
    FtkChunkAddChildWithData(NODE_ID, node, &data);
    if (data)
        *static_cast<uint16_t*>(data) = 0xFFFF;
}

// parentIndex stays -1 until a save resolves it from PARENT_NAME, which is added only for a
// non-null name.
void FtkKfAddNodeHeader(const char* name, uint16_t flags1, uint16_t flags2, const char* parentName, FtkChunk* node)
{
    FtkNodeHdrData* hdr = nullptr;
    FtkChunk* header = FtkChunkAddChildWithData(NODE_HDR, node, reinterpret_cast<void**>(&hdr));
    if (!header || !hdr)
        return;
    hdr->objName = Dup(name);
    hdr->flags1 = flags1;
    hdr->flags2 = flags2;
    hdr->parentIndex = -1;
    if (!FtkErrorPending())
        FtkKfAddParentName(header, parentName);
}

// A null name adds no chunk.
void FtkKfAddParentName(FtkChunk* chunk, const char* text)
{
    if (!text)
        return;
    FtkNameData* data = nullptr;
    FtkChunkAddChildWithData(PARENT_NAME, chunk, reinterpret_cast<void**>(&data));
    if (data)
        data->name = Dup(text);
}

// The buffer is emptied first, so a missing PARENT_NAME, or one not held in memory, gives "".
// Longer names are cut to size - 1 characters.
void FtkKfGetParentName(FtkChunk* chunk, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = 0;
    FtkChunk* parent = nullptr;
    FtkChunkFindDescendant(chunk, PARENT_NAME, &parent);
    if (!parent)
        return;
    auto* data = static_cast<FtkNameData*>(parent->data);
    if (data && data->name)
        FtkCopyName(buffer, size, data->name);
}

// No keys, no key headers, or missing values for a track that has them, add nothing. A track whose
// value size is 0 needs no values.
void FtkKfAddTrack(uint32_t tag, uint32_t keyCount, uint16_t flags, const FtkKeyHeader* keys, const void* values, FtkChunk* node)
{
    const size_t valueSize = FtkTrackValueSize(tag);
    if (keyCount == 0 || !keys || (valueSize > 0 && !values))
        return;
    FtkTrackData* track = nullptr;
    if (!FtkChunkAddChildWithData(tag, node, reinterpret_cast<void**>(&track)) || !track)
        return;
    track->keys = static_cast<FtkKeyHeader*>(FtkMemAlloc(__FILE__, __LINE__, sizeof(FtkKeyHeader) * keyCount));
    if (valueSize > 0)
        track->values = FtkMemAlloc(__FILE__, __LINE__, valueSize * keyCount);
    if (!track->keys || (valueSize > 0 && !track->values)) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    std::memcpy(track->keys, keys, sizeof(FtkKeyHeader) * keyCount);
    if (valueSize > 0)
        std::memcpy(track->values, values, valueSize * keyCount);
    track->header.flags = flags;
    track->header.keyCount = keyCount;
}

void FtkKfAddPosTrack(uint32_t keyCount, uint16_t flags, const FtkKeyHeader* keys, const FtkVector* values, FtkChunk* node)
{
    FtkKfAddTrack(POS_TRACK_TAG, keyCount, flags, keys, values, node);
}

void FtkKfAddColTrack(uint32_t keyCount, uint16_t flags, const FtkKeyHeader* keys, const FtkVector* values, FtkChunk* node)
{
    FtkKfAddTrack(COL_TRACK_TAG, keyCount, flags, keys, values, node);
}

void FtkKfAddRollTrack(uint32_t keyCount, uint16_t flags, const FtkKeyHeader* keys, const float* values, FtkChunk* node)
{
    FtkKfAddTrack(ROLL_TRACK_TAG, keyCount, flags, keys, values, node);
}

// A camera target takes TARGET_NODE_TAG, a light target L_TARGET_NODE_TAG. Id, header and position
// track are added in that order; on any error the result is null and the built part stays under
// kfdata.
FtkChunk* FtkKfAddTargetNode(const char* parentName, uint32_t keyCount, uint16_t flags, const FtkKeyHeader* keys,
                             const FtkVector* positions, const char* name, uint16_t flags1, uint16_t flags2,
                             bool camera, FtkChunk* kfdata)
{
    FtkChunk* node = FtkChunkAddChild(camera ? TARGET_NODE_TAG : L_TARGET_NODE_TAG, kfdata);
    if (!node)
        return nullptr;
    FtkKfAddNodeId(node);
    if (!FtkErrorPending())
        FtkKfAddNodeHeader(name, flags1, flags2, parentName, node);
    if (!FtkErrorPending())
        FtkKfAddPosTrack(keyCount, flags, keys, positions, node);
    return FtkErrorPending() ? nullptr : node;
}

// The first node of the tag whose header name matches. Folded nodes are looked at through
// FtkChunkLook, their header among the look's direct children.
void FtkKfFindNodeByHeaderName(FtkDatabase* db, const char* name, uint32_t tag, FtkChunk** out)
{
    if (!db || !name || !out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    FtkChunk* kfdata = FindKfData(db);
    if (!kfdata)
        return;
    for (FtkChunk* c = kfdata->children; c; c = c->next) {
        if (c->tag != tag)
            continue;
        const FtkChunkLook look(c);
        FtkChunk* header = nullptr;
        FtkChunkFindSibling(look.Get() ? look.Get()->children : nullptr, NODE_HDR, &header);
        if (FtkErrorPending())
            return;
        if (!header)
            continue;
        auto* hdr = static_cast<FtkNodeHdrData*>(FtkChunkDataRead(header));
        if (FtkErrorPending())
            return;
        const bool match = hdr && hdr->objName && std::strcmp(hdr->objName, name) == 0;
        FtkChunkDataDropIfReloadable(header);
        if (match) {
            *out = c;
            return;
        }
    }
}

// The XDATA_SECTION subtree is copied into *kept before the node is cleared in place and the
// database marked changed.
void FtkKfReplaceNode(FtkDatabase* db, const char* name, uint32_t tag, FtkChunk** kept)
{
    if (kept)
        *kept = nullptr;
    FtkChunk* node = FtkKfNodeFind(db, name, tag);
    if (!node || FtkErrorPending())
        return;
    FtkChunk* xdata = nullptr;
    FtkChunkFindDescendant(node, XDATA_SECTION, &xdata);
    if (xdata && kept)
        FtkChunkCopyTree(xdata, kept);
    // Its index entry stays; look-ups skip it by its tag, now 0.
    FtkChunkClear(node);
    FtkDatabaseChanged(db);
}

// The index is refreshed first. Entries without a chunk, or of another tag, are skipped, cleared
// nodes with tag 0 among them.
uint32_t FtkKfNodeCount(FtkDatabase* db, uint32_t tag)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    FtkKfNodeIndexUpdate(db);
    if (FtkErrorPending() || !db->nodeList)
        return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < db->nodeList->count; ++i)
        count += db->nodeList->list[i].chunk && db->nodeList->list[i].chunk->tag == tag;
    return count;
}

// The list is sized by the count and filled in index order. A failed copy returns at once, leaving
// later names unset.
void FtkKfNodeNameList(FtkDatabase* db, uint32_t tag, FtkNameList** list)
{
    if (!db || !list) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    const uint32_t count = FtkKfNodeCount(db, tag);
    if (FtkErrorPending())
        return;
    FtkNameListInit(list, count);
    if (FtkErrorPending())
        return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < db->nodeList->count && n < count; ++i) {
        const FtkNameIndexEntry& e = db->nodeList->list[i];
        if (!e.chunk || e.chunk->tag != tag)
            continue;
        (*list)->names[n] = Dup(e.name);
        if (!(*list)->names[n++])
            return;
    }
}

// strnlen stops at size - 1, so the terminator always fits: size 4 and "camera" give "cam". A null
// text gives "".
void FtkCopyName(char* field, size_t size, const char* text)
{
    if (!field || size == 0)
        return;
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length > 0)
        std::memcpy(field, text, length);
    field[length] = 0;
}

} // namespace duzsdk
