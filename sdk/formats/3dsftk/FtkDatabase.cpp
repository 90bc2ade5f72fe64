/*
 * Keeps three name indexes over a chunk tree, and loads, creates and saves that tree: named
 * objects under MDATA, material entries under MDATA or the MLIBMAGIC chunk, and keyframe nodes
 * under KFDATA. Each index is rebuilt from the tree in sibling order when its dirty flag is set.
 * The Add calls append to an index directly only while it is clean and the new chunk is the last
 * of its tag, so the result matches what a rebuild would give. Look-ups scan small indexes and
 * hash larger ones, and ordinal look-ups resume from a cursor that each bump of the changes
 * counter makes stale.
 */
#include "sdk/formats/3dsftk/FtkDatabase.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkFoldedNodes.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkPrim.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

namespace duzsdk {

namespace {

// Hash key of an index entry: the tag its chunk had when remembered, and a view of the entry's own
// name string; that string stays put when the list is reallocated, because only its pointer is
// copied.
struct LookupKey {
    uint32_t tag;
    std::string_view name;
    bool operator==(const LookupKey& o) const { return tag == o.tag && name == o.name; }
};
struct LookupHash {
    // Mixes the name's hash with the tag, so equal names under different tags usually fall in
    // different buckets; equality still compares both parts.
    size_t operator()(const LookupKey& k) const { return std::hash<std::string_view>()(k.name) * 31 + k.tag; }
};
using Lookup = std::unordered_map<LookupKey, uint32_t, LookupHash>;

// Small indexes are scanned; larger ones get a hash on first look-up.
constexpr uint32_t kScanLimit = 16;

// An entry counts only while it has a name and a chunk and that chunk still carries the wanted
// tag; entries left null by a rebuild and chunks cleared to tag 0 fail here.
bool Live(const FtkNameIndexEntry& e, uint32_t tag)
{
    return e.name && e.chunk && e.chunk->tag == tag;
}

void Remember(Lookup& lookup, const FtkNameIndex* index, uint32_t i)
{
    const FtkNameIndexEntry& e = index->list[i];
    if (!e.name || !e.chunk)
        return;
    // emplace keeps an existing mapping. With entries 2 and 9 both named "Box", entry 9 leaves the
    // key on 2 unless entry 2's chunk no longer carries the tag.
    auto [it, inserted] = lookup.emplace(LookupKey{e.chunk->tag, e.name}, i);
    // The first live entry of a name wins, as in a scan.
    if (!inserted && !Live(index->list[it->second], it->first.tag))
        it->second = i;
}

FtkChunk* FindEntry(FtkNameIndex* index, uint32_t tag, const char* name)
{
    if (!index)
        return nullptr;
    // Below 16 entries every look-up scans; from 16 on, a table is built once, kept in step by
    // Append and freed only with the index.
    if (index->count >= kScanLimit) {
        if (!index->lookup) {
            // Memory running out while it is filled takes the table back.
            std::unique_ptr<Lookup> lookup(new (std::nothrow) Lookup);
            if (lookup) {
                lookup->reserve(index->count);
                for (uint32_t i = 0; i < index->count; ++i)
                    Remember(*lookup, index, i);
            }
            // A failed allocation leaves lookup null, so this call falls through to the scan and
            // the next call tries again to build the table.
            index->lookup = lookup.release();
        }
        if (auto* lookup = static_cast<Lookup*>(index->lookup)) {
            auto it = lookup->find(LookupKey{tag, name});
            // A miss in the table returns null at once, with no scan.
            if (it == lookup->end())
                return nullptr;
            const FtkNameIndexEntry& e = index->list[it->second];
            if (Live(e, tag) && std::strcmp(e.name, name) == 0)
                return e.chunk;
            // The remembered entry was cleared since: a scan decides.
        }
    }
    // The scan returns the first live match in list order, the same entry the table prefers.
    for (uint32_t i = 0; i < index->count; ++i) {
        const FtkNameIndexEntry& e = index->list[i];
        if (Live(e, tag) && std::strcmp(e.name, name) == 0)
            return e.chunk;
    }
    return nullptr;
}

// The n-th entry whose chunk is accepted, continuing from where the last
// look-up of the same kind stopped when nothing changed since.
template <typename Accept>
FtkChunk* ByOrdinal(FtkDatabase* db, FtkNameIndex* index, FtkDatabase::OrdinalCursor& cursor, const void* kind,
                    uint32_t n, Accept accept)
{
    if (!index)
        return nullptr;
    uint32_t seen = 0, i = 0;
    // Resumes only for the same index and kind, with no change since, and for an n not below the
    // last one. After n=3 was found at position 7, n=4 starts with seen=3 at 7, counts that entry
    // and goes on from 8.
    if (cursor.index == index && cursor.kind == kind && cursor.changes == db->changes && cursor.n <= n) {
        seen = cursor.n;
        i = cursor.position;
    }
    for (; i < index->count; ++i) {
        FtkChunk* c = index->list[i].chunk;
        // Entries with no chunk are skipped and not counted.
        if (!c || !accept(c))
            continue;
        if (seen == n) {
            // Remembers where the n-th was found, so asking for n = 0, 1, 2, … costs one pass over
            // the index in all.
            cursor = {index, kind, db->changes, n, i};
            return c;
        }
        ++seen;
    }
    return nullptr;
}

const char* NameOf(FtkChunk* chunk)
{
    // Decodes the chunk's data as a name record, reading it from the source file on first use;
    // null when there is no record or no name.
    auto* data = static_cast<FtkNameData*>(FtkChunkDataRead(chunk));
    return data && data->name ? data->name : nullptr;
}

bool StoreName(FtkNameIndexEntry& entry, const char* text)
{
    // A null name is stored as an empty string, so a successful store never leaves the entry's
    // name null.
    entry.name = FtkStrDup(text ? text : "");
    if (!entry.name) {
        FtkPushError(ERR_NO_MEM);
        return false;
    }
    return true;
}

// The children of a lent node that carry its names, made for one look.
struct LentNames {
    // Null unless the node's children are lent; the list made for the look is freed when this goes
    // out of scope.
    FtkChunk* children = nullptr;
    explicit LentNames(FtkChunk* node)
    {
        if (FtkChunkChildrenLent(node))
            children = FtkChunkLendNames(node);
    }
    ~LentNames() { FtkChunkFree(&children); }
    LentNames(const LentNames&) = delete;
    LentNames& operator=(const LentNames&) = delete;
};

// The chunks of one tag among the direct children of parent; cleared chunks
// (tag 0) left by puts are stepped over.
uint32_t CountChildren(FtkChunk* parent, uint32_t tag)
{
    uint32_t count = 0;
    // A null parent gives 0.
    for (FtkChunk* c = parent ? parent->children : nullptr; c; c = c->next)
        count += c->tag == tag;
    return count;
}

// Pushes ERR_INVALID_ARG for a null database, ERR_INVALID_DATABASE for one with no tree, and
// ERR_WRONG_DATABASE when the root is not a mesh, project or material library.
bool CheckMaterialDatabase(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return false;
    }
    if (!db->root) {
        FtkPushError(ERR_INVALID_DATABASE);
        return false;
    }
    const int kind = FtkDatabaseKind(db);
    if (kind != kFtkMeshDatabase && kind != kFtkProjectDatabase && kind != kFtkMaterialLibrary) {
        FtkPushError(ERR_WRONG_DATABASE);
        return false;
    }
    return true;
}

// No later sibling has the tag, so the chunk is last in a rebuilt index too.
bool LastOfTag(const FtkChunk* chunk)
{
    // Walks every later sibling; for a chunk at the end of the list it returns at once.
    for (const FtkChunk* c = chunk->next; c; c = c->next)
        if (c->tag == chunk->tag)
            return false;
    return true;
}

bool Append(FtkNameIndex* index, const char* name, FtkChunk* chunk)
{
    if (index->count == index->capacity) {
        // Capacity becomes 16 from anything under 8 and doubles otherwise: 0 or 5 become 16, and
        // 16 becomes 32.
        const uint32_t capacity = index->capacity < 8 ? 16 : index->capacity * 2;
        auto* grown = static_cast<FtkNameIndexEntry*>(
            FtkMemRealloc(__FILE__, __LINE__, index->list, size_t(capacity) * sizeof(FtkNameIndexEntry)));
        // No error is pushed here: a false return makes AddTo mark the index dirty, so the next
        // look-up rebuilds it from the tree.
        if (!grown)
            return false;
        index->list = grown;
        index->capacity = capacity;
    }
    char* copy = FtkStrDup(name ? name : "");
    // After this failure the list keeps its grown capacity and the count is unchanged.
    if (!copy)
        return false;
    index->list[index->count++] = {copy, chunk};
    // An existing hash table is kept in step, so it never has to be rebuilt for an append.
    if (auto* lookup = static_cast<Lookup*>(index->lookup))
        Remember(*lookup, index, index->count - 1);
    return true;
}

// `last`: the caller knows the chunk is the last of its tag.
void AddTo(FtkDatabase* db, FtkNameIndex* index, uint8_t& dirty, const char* name, FtkChunk* chunk, bool last = false)
{
    // Bumped on every add, even one that only marks the index dirty, so no ordinal cursor outlives
    // an add.
    ++db->changes;
    // Appending is only correct while the index is clean and the chunk follows every sibling of
    // its tag, because a rebuild lists chunks in sibling order. In any other case, or when the
    // append fails, the index is marked for a rebuild.
    if (dirty || !index || !chunk || !(last || LastOfTag(chunk)) || !Append(index, name, chunk))
        dirty = 1;
}

// A tree made or loaded anew holds no entry the database knows of.
void ForgetTree(FtkDatabase* db)
{
    // The remembered material parent and tail would point into the old tree; once cleared, the
    // next material put starts without a hint.
    db->materialParent = db->materialTail = nullptr;
}

} // namespace

void FtkNamedObjectIndexAdd(FtkDatabase* db, const char* name, FtkChunk* chunk)
{
    if (db)
        AddTo(db, db->objList, db->objListDirty, name, chunk);
}

void FtkMaterialIndexAdd(FtkDatabase* db, const char* name, FtkChunk* chunk)
{
    if (db)
        AddTo(db, db->matList, db->matListDirty, name, chunk, chunk && chunk == db->materialTail);
}

FtkChunk* FtkMaterialEntryAdd(FtkDatabase* db, FtkChunk* parent)
{
    if (!db || !parent) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    // Made for good before the entry is, so that the insert cannot fail.
    if (!FtkChunkUnfold(parent))
        return nullptr;
    FtkChunk* entry = nullptr;
    FtkChunkCreateTagged(&entry, MAT_ENTRY);
    if (!entry)
        return nullptr;
    // Every material put inserting after the entry the one before it put,
    // many materials cost one step each, not a walk over those put before.
    FtkChunk* tail = db->materialParent == parent ? db->materialTail : nullptr;
    FtkChunkInsertChildAfter(parent, entry, tail);
    // An entry with a child after it was placed by the walk, which passed
    // every child before it; it is the last of its tag when it follows the
    // last (the walk passes no entry after the tail), or when nothing later
    // is one. One put at the end went without a walk: the next walk looks.
    const bool walked = entry->next != nullptr;
    db->materialParent = parent;
    // An entry put after every child (next is null) is not remembered. FtkMaterialIndexAdd then
    // runs LastOfTag on it, which returns at once.
    db->materialTail = walked && (tail || LastOfTag(entry)) ? entry : nullptr;
    return entry;
}

void FtkKfNodeIndexAdd(FtkDatabase* db, const char* name, FtkChunk* chunk)
{
    if (db)
        AddTo(db, db->nodeList, db->nodeListDirty, name, chunk);
}

// Allocates the index when the slot is empty, then resets its fields without freeing them, so old
// contents must be released first, as the Update functions do.
void FtkNameIndexInit(FtkNameIndex** slot, uint32_t count)
{
    if (!slot) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!*slot) {
        *slot = static_cast<FtkNameIndex*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(FtkNameIndex)));
        if (!*slot) {
            FtkPushError(ERR_NO_MEM);
            return;
        }
    }
    (*slot)->count = 0;
    (*slot)->capacity = 0;
    (*slot)->list = nullptr;
    (*slot)->lookup = nullptr;
    if (count == 0)
        return;
    (*slot)->list = static_cast<FtkNameIndexEntry*>(FtkMemCalloc(__FILE__, __LINE__, count, sizeof(FtkNameIndexEntry)));
    if (!(*slot)->list) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    (*slot)->count = count;
    (*slot)->capacity = count;
}

// Frees each name, the hash table, the list and the index, then nulls the slot; an empty slot does
// nothing.
void FtkNameIndexRelease(FtkNameIndex** slot)
{
    if (!slot || !*slot)
        return;
    for (uint32_t i = 0; i < (*slot)->count; ++i)
        FtkMemFree((*slot)->list[i].name);
    delete static_cast<Lookup*>((*slot)->lookup);
    FtkMemFree((*slot)->list);
    FtkMemFree(*slot);
    *slot = nullptr;
}

// Names are freed over the whole capacity, not just the count; this relies on unused slots being
// null, which the calloc here and in FtkNameListAdd ensures.
void FtkNameListInit(FtkNameList** slot, uint32_t count)
{
    if (!slot) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!*slot) {
        *slot = static_cast<FtkNameList*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(FtkNameList)));
        if (!*slot) {
            FtkPushError(ERR_NO_MEM);
            return;
        }
    } else {
        for (uint32_t i = 0; i < (*slot)->capacity; ++i)
            FtkMemFree((*slot)->names[i]);
        FtkMemFree((*slot)->names);
    }
    FtkNameList* list = *slot;
    list->count = count;
    // With count 0 the list starts with room for 5; with count n it has n null slots, already
    // counted as used, for the caller to fill.
    list->capacity = count == 0 ? 5 : count;
    list->names = static_cast<char**>(FtkMemCalloc(__FILE__, __LINE__, list->capacity, sizeof(char*)));
    if (!list->names) {
        list->count = list->capacity = 0;
        FtkPushError(ERR_NO_MEM);
    }
}

void FtkNameListAdd(FtkNameList** slot, const char* text)
{
    if (!slot || !*slot || !text) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkNameList* list = *slot;
    if (list->count >= list->capacity) {
        // Grows by 5 at a time: a full list of 5 becomes 10, with the 5 new slots zeroed by
        // calloc.
        const uint32_t capacity = list->capacity + 5;
        auto** grown = static_cast<char**>(FtkMemCalloc(__FILE__, __LINE__, capacity, sizeof(char*)));
        if (!grown) {
            FtkPushError(ERR_NO_MEM);
            return;
        }
        if (list->names)
            std::memcpy(grown, list->names, sizeof(char*) * list->capacity);
        FtkMemFree(list->names);
        list->names = grown;
        list->capacity = capacity;
    }
    list->names[list->count] = FtkStrDup(text);
    // A failed copy leaves the slot null and the count unchanged, so the next add reuses that
    // slot.
    if (!list->names[list->count]) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    ++list->count;
}

void FtkNameListRelease(FtkNameList** slot)
{
    if (!slot || !*slot)
        return;
    for (uint32_t i = 0; i < (*slot)->capacity; ++i)
        FtkMemFree((*slot)->names[i]);
    FtkMemFree((*slot)->names);
    FtkMemFree(*slot);
    *slot = nullptr;
}

// Allocates a zeroed database when the slot is empty; in every case nulls the root and index
// pointers and marks all three indexes dirty, so the first look-up builds them.
void FtkDatabaseInit(FtkDatabase** slot)
{
    if (!slot) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!*slot) {
        *slot = static_cast<FtkDatabase*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(FtkDatabase)));
        if (!*slot) {
            FtkPushError(ERR_NO_MEM);
            return;
        }
    }
    FtkDatabase* db = *slot;
    db->root = nullptr;
    ForgetTree(db);
    db->objList = db->matList = db->nodeList = nullptr;
    db->objListDirty = db->matListDirty = db->nodeListDirty = 1;
}

void FtkDatabaseRelease(FtkDatabase** slot)
{
    if (!slot || !*slot)
        return;
    FtkDatabase* db = *slot;
    // Freed even with an error pending: a failed load must not leak its tree.
    FtkChunkFree(&db->root);
    // The folded-node store made by the last load goes along with the tree.
    delete db->folds;
    db->folds = nullptr;
    FtkNameIndexRelease(&db->objList);
    FtkNameIndexRelease(&db->matList);
    FtkNameIndexRelease(&db->nodeList);
    FtkMemFree(db);
    *slot = nullptr;
}

// Makes the new root, tagged for the kind (0 for an unknown kind), before touching the old tree,
// so a failed allocation leaves the database as it was.
void FtkDatabaseCreate(FtkDatabase* db, int kind)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* root = nullptr;
    FtkChunkCreate(&root);
    if (!root) {
        FtkPushError(ERR_CREATING_DATABASE);
        return;
    }
    root->tag = kind == kFtkMeshDatabase ? M3DMAGIC : kind == kFtkProjectDatabase ? CMAGIC : kind == kFtkMaterialLibrary ? MLIBMAGIC : 0;
    // A previous tree would leak: it goes with its indexes.
    FtkChunkFree(&db->root);
    delete db->folds;
    db->folds = nullptr;
    ForgetTree(db);
    db->root = root;
    db->objListDirty = db->matListDirty = db->nodeListDirty = 1;
    // Stamps every new tree with version 2, as each save does too.
    FtkDatabaseSetVersion(db, 2);
}

void FtkDatabaseLoad(FtkFile* file, FtkDatabase* db)
{
    // A file opened for writing cannot be loaded: say so rather than
    // return an empty database as if the load had worked.
    if (!file || !db || !(file->mode & kFtkModeRead) || file->slot == kFtkNoSlot) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // The old tree goes and every index is marked dirty before anything can fail, so look-ups
    // after a failed load never use stale indexes.
    FtkChunkFree(&db->root);
    ForgetTree(db);
    delete db->folds;
    // Without room for it the nodes are kept whole, as they once all were.
    db->folds = new (std::nothrow) FtkFoldedNodes;
    db->objListDirty = db->matListDirty = db->nodeListDirty = 1;
    FtkChunkCreate(&db->root);
    if (!db->root) {
        FtkPushError(ERR_CREATING_DATABASE);
        return;
    }
    FtkChunk* root = db->root;
    // The root records the file's slot, its generation and offset 0, which tell later on-demand
    // reads where its data comes from.
    root->readSlot = file->slot;
    root->readGeneration = file->generation;
    root->position = 0;
    // The file becomes the one the primitives read through before the seek and the header read.
    FtkSetCurrentFile(file);
    if (FtkFileSeek(0) != 0) {
        FtkPushError(ERR_READING_FILE);
        FtkPushError(ERR_CREATING_DATABASE);
        return;
    }
    FtkChunkHeaderRead(root);
    if (FtkErrorPending()) {
        FtkPushError(ERR_CREATING_DATABASE);
        return;
    }
    // A root of any other tag is kept without an error; the database then reports
    // kFtkUnknownDatabase and nothing below the root is read.
    if (root->tag != M3DMAGIC && root->tag != CMAGIC && root->tag != MLIBMAGIC)
        return;
    FtkChunkTreeRead(root, db->folds);
    // The keyframe hierarchy is processed only after a clean tree read.
    if (!FtkErrorPending())
        FtkKfHierarchyAfterLoad(db);
    if (FtkErrorPending())
        FtkPushError(ERR_CREATING_DATABASE);
}

void FtkDatabaseSave(FtkFile* file, FtkDatabase* db)
{
    if (!file || !db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // Versioning comes first; an error there stops the save before the file is touched.
    FtkDatabaseSetVersion(db, 2);
    if (FtkErrorPending())
        return;
    // The file must be open for writing and have a slot, and the database must have a tree.
    if (!(file->mode & kFtkModeWrite) || file->slot == kFtkNoSlot || !db->root) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // Every path after FtkKfHierarchyBeforeSave calls FtkKfHierarchyAfterSave, on success or
    // failure, so the two always come in pairs.
    FtkKfHierarchyBeforeSave(db);
    if (FtkErrorPending()) {
        FtkKfHierarchyAfterSave();
        FtkPushError(ERR_WRITING_DATABASE);
        return;
    }
    FtkSetCurrentFile(file);
    if (FtkFileSeek(0) != 0) {
        FtkKfHierarchyAfterSave();
        FtkPushError(ERR_WRITING_FILE);
        FtkPushError(ERR_WRITING_DATABASE);
        return;
    }
    db->root->writeSlot = file->slot;
    FtkChunkTreeWrite(db->root, file->slot);
    FtkKfHierarchyAfterSave();
    // Buffered bytes are flushed only after an error-free write, so a failure to get them out is
    // reported by this save.
    if (!FtkErrorPending() && std::fflush(file->stream) != 0)
        FtkPushError(ERR_WRITING_FILE);
    if (FtkErrorPending())
        FtkPushError(ERR_WRITING_DATABASE);
}

// A null database, a missing root or any other root tag gives kFtkUnknownDatabase.
int FtkDatabaseKind(const FtkDatabase* db)
{
    if (!db || !db->root)
        return kFtkUnknownDatabase;
    switch (db->root->tag) {
    case M3DMAGIC: return kFtkMeshDatabase;
    case CMAGIC: return kFtkProjectDatabase;
    case MLIBMAGIC: return kFtkMaterialLibrary;
    default: return kFtkUnknownDatabase;
    }
}

void FtkNamedObjectIndexUpdate(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!db->objListDirty)
        return;
    // Entries that a stopped rebuild did not reach stay null, and every look-up skips them.
    db->objListDirty = 0;
    ++db->changes;
    FtkNameIndexRelease(&db->objList);
    FtkChunk* mdata = nullptr;
    FtkChunkFindDescendant(db->root, MDATA, &mdata);
    // Counting first sizes the list exactly, and filling in sibling order makes the index order
    // the tree order.
    FtkNameIndexInit(&db->objList, CountChildren(mdata, NAMED_OBJECT));
    if (FtkErrorPending())
        return;
    uint32_t i = 0;
    for (FtkChunk* c = mdata ? mdata->children : nullptr; c; c = c->next) {
        if (c->tag != NAMED_OBJECT)
            continue;
        const char* name = NameOf(c);
        if (FtkErrorPending() || !StoreName(db->objList->list[i], name))
            return;
        db->objList->list[i++].chunk = c;
    }
}

void FtkMaterialIndexUpdate(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!db->matListDirty)
        return;
    db->matListDirty = 0;
    ++db->changes;
    FtkNameIndexRelease(&db->matList);
    FtkChunk* parent = nullptr;
    FtkChunkFindDescendant(db->root, MDATA, &parent);
    // Without MDATA, the MLIBMAGIC chunk is searched for and its MAT_ENTRY children are indexed.
    if (!parent)
        FtkChunkFindDescendant(db->root, MLIBMAGIC, &parent);
    FtkNameIndexInit(&db->matList, CountChildren(parent, MAT_ENTRY));
    if (FtkErrorPending())
        return;
    uint32_t i = 0;
    for (FtkChunk* c = parent ? parent->children : nullptr; c; c = c->next) {
        if (c->tag != MAT_ENTRY)
            continue;
        FtkChunk* nameChunk = nullptr;
        FtkChunkFindDescendant(c, MAT_NAME, &nameChunk);
        // An entry without a name is indexed under "" rather than left null.
        const char* name = nameChunk ? NameOf(nameChunk) : "";
        if (FtkErrorPending() || !StoreName(db->matList->list[i], name))
            return;
        db->matList->list[i++].chunk = c;
    }
}

void FtkKfNodeIndexUpdate(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!db->nodeListDirty)
        return;
    ++db->changes;
    FtkNameIndexRelease(&db->nodeList);
    FtkChunk* kfdata = nullptr;
    FtkChunkFindDescendant(db->root, KFDATA, &kfdata);
    uint32_t count = 0;
    for (FtkChunk* c = kfdata ? kfdata->children : nullptr; c; c = c->next)
        count += c->tag >= AMBIENT_NODE_TAG && c->tag <= SPOTLIGHT_NODE_TAG;
    FtkNameIndexInit(&db->nodeList, count);
    if (FtkErrorPending() || count == 0)
        return;
    uint32_t i = 0;
    for (FtkChunk* c = kfdata->children; c; c = c->next) {
        if (c->tag < AMBIENT_NODE_TAG || c->tag > SPOTLIGHT_NODE_TAG)
            continue;
        // The slot is taken before the header is looked for, so a node without NODE_HDR keeps a
        // null entry that look-ups and ordinals skip.
        FtkNameIndexEntry& entry = db->nodeList->list[i++];
        // A lent node is indexed from its names, made for the look alone.
        LentNames lent(c);
        if (FtkErrorPending())
            return;
        // Named children come from the lent copy when there is one, and from the node's own
        // children otherwise.
        FtkChunk* children = lent.children ? lent.children : c->children;
        FtkChunk* header = nullptr;
        FtkChunkFindSibling(children, NODE_HDR, &header);
        if (!header)
            continue;
        auto* hdr = static_cast<FtkNodeHdrData*>(FtkChunkDataRead(header));
        if (FtkErrorPending())
            return;
        const char* name = hdr && hdr->objName ? hdr->objName : "";
        const char* instance = nullptr;
        FtkChunk* inst = nullptr;
        if (c->tag == OBJECT_NODE_TAG)
            FtkChunkFindSibling(children, INSTANCE_NAME, &inst);
        if (inst) {
            instance = NameOf(inst);
            if (FtkErrorPending())
                return;
        }
        // An object node with an instance name is indexed as "name.instance". "Box01" and "A" give
        // a=5 and b=1, so 8 bytes: five characters, the dot, one character and the terminator.
        if (instance) {
            const size_t a = std::strlen(name), b = std::strlen(instance);
            entry.name = static_cast<char*>(FtkMemAlloc(__FILE__, __LINE__, a + b + 2));
            if (!entry.name) {
                FtkPushError(ERR_NO_MEM);
                return;
            }
            std::memcpy(entry.name, name, a);
            entry.name[a] = '.';
            std::memcpy(entry.name + a + 1, instance, b + 1);
        } else if (!StoreName(entry, name)) {
            return;
        }
        entry.chunk = c;
    }
    // Unlike the other two rebuilds, this flag is cleared only after every node is indexed, so a
    // rebuild that stopped on an error runs again at the next look-up.
    db->nodeListDirty = 0;
}

// Marks the index for a rebuild at the next look-up and bumps changes, so ordinal cursors restart.
void FtkNamedObjectIndexInvalidate(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    db->objListDirty = 1;
    ++db->changes;
}

void FtkMaterialIndexInvalidate(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    db->matListDirty = 1;
    ++db->changes;
}

// Same as the other invalidations, except that a null database pushes no error.
void FtkKfNodeIndexInvalidate(FtkDatabase* db)
{
    if (db) {
        db->nodeListDirty = 1;
        ++db->changes;
    }
}

// Drops every ordinal cursor without rebuilding any index.
void FtkDatabaseChanged(FtkDatabase* db)
{
    if (db)
        ++db->changes;
}

void FtkNamedObjectFind(FtkDatabase* db, const char* name, FtkChunk** out)
{
    if (!db || !name || !out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    FtkNamedObjectIndexUpdate(db);
    if (!FtkErrorPending())
        *out = FindEntry(db->objList, NAMED_OBJECT, name);
}

void FtkMaterialFind(FtkDatabase* db, const char* name, FtkChunk** out)
{
    if (!name || !out) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    // CheckMaterialDatabase also refuses databases whose root is not a mesh, project or material
    // library.
    if (!CheckMaterialDatabase(db))
        return;
    FtkMaterialIndexUpdate(db);
    if (!FtkErrorPending())
        *out = FindEntry(db->matList, MAT_ENTRY, name);
}

// index is a position in sibling order under the material parent; out of range gives null with no
// error.
FtkChunk* FtkMaterialChunkByIndex(FtkDatabase* db, uint32_t index)
{
    if (!CheckMaterialDatabase(db))
        return nullptr;
    FtkMaterialIndexUpdate(db);
    if (FtkErrorPending() || !db->matList || index >= db->matList->count)
        return nullptr;
    return db->matList->list[index].chunk;
}

FtkChunk* FtkKfNodeFind(FtkDatabase* db, const char* name, uint32_t nodeTag)
{
    if (!db || !name) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    FtkKfNodeIndexUpdate(db);
    // nodeTag must equal the indexed chunk's tag, so the same name under another node type is not
    // found.
    return FtkErrorPending() ? nullptr : FindEntry(db->nodeList, nodeTag, name);
}

FtkChunk* FtkKfNodeByOrdinal(FtkDatabase* db, uint32_t n, uint32_t nodeTag)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    FtkKfNodeIndexUpdate(db);
    if (FtkErrorPending())
        return nullptr;
    // The tag value serves as the cursor's kind, so switching tags starts the walk over.
    return ByOrdinal(db, db->nodeList, db->nodeCursor, reinterpret_cast<const void*>(uintptr_t(nodeTag)), n,
                     [nodeTag](FtkChunk* c) { return c->tag == nodeTag; });
}

FtkChunk* FtkNamedObjectByOrdinal(FtkDatabase* db, uint32_t n, bool (*accept)(FtkChunk*))
{
    // A null db is caught here: the update pushes ERR_INVALID_ARG and the pending error returns
    // null.
    FtkNamedObjectIndexUpdate(db);
    if (FtkErrorPending())
        return nullptr;
    // The filter's address is the cursor's kind, so a different filter starts from the beginning.
    return ByOrdinal(db, db->objList, db->objectCursor, reinterpret_cast<const void*>(accept), n,
                     [accept](FtkChunk* c) { return c->tag == NAMED_OBJECT && accept(c); });
}

uint32_t FtkNamedObjectCountIf(FtkDatabase* db, bool (*accept)(FtkChunk*))
{
    FtkNamedObjectIndexUpdate(db);
    if (FtkErrorPending() || !db->objList)
        return 0;
    uint32_t count = 0;
    // Counts over the whole index, skipping entries with no chunk or whose chunk no longer carries
    // NAMED_OBJECT.
    for (uint32_t i = 0; i < db->objList->count; ++i) {
        FtkChunk* c = db->objList->list[i].chunk;
        count += c && c->tag == NAMED_OBJECT && accept(c);
    }
    return count;
}

} // namespace duzsdk
