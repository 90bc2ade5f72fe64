/*
 * Moves keyframer motion records (object, camera, omni light, spotlight) and the keyframer
 * settings between plain records with allocated track arrays and the node chunks under KFDATA.
 * Reads allocate the record when it is absent, clear and then fill its header fields from
 * NODE_HDR, and copy each track out of its chunk's data, skipping the remaining tracks once an
 * error is pending. Puts check the database, get or create KFDATA, retire any node of the same
 * name and kind (holding its extra data in a `kept` chunk), add a new node, enter it in the
 * keyframer index, add its content, and finally move the kept chunk into the new node. A lent
 * object node is added without children, and FtkObjectMotionLender builds them from a record when
 * they are asked for. Failures are reported through the pending error, and most steps test
 * FtkErrorPending before they do anything.
 */
#include "sdk/formats/3dsftk/FtkKfMotion.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkRecordSupport.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace duzsdk {

// ReadTrack and PutTrack copy count * sizeof(V) bytes between record arrays and track chunk data,
// so these record types must keep the packed sizes asserted here; a padded layout would shift
// every value after the first.
static_assert(sizeof(FtkRotKey) == 16 && sizeof(FtkMorphKey) == 13 && sizeof(FtkVector) == 12);

namespace {

// Frees both arrays and resets the track to a default-constructed one, so a second free or a later
// InitTrack finds an empty track.
template <typename V>
void FreeTrack(FtkTrack<V>& track)
{
    FtkMemFree(track.keys);
    FtkMemFree(track.values);
    track = FtkTrack<V>{};
}

// A track of count fresh keys and values (count 0 leaves the track alone).
template <typename V>
void InitTrack(FtkTrack<V>& track, uint32_t count, const V& fresh)
{
    // A count of 0 keeps whatever the track already holds in a reused record. A pending error
    // stops here, so one failed track leaves the later tracks of the same Init call untouched.
    if (count == 0 || FtkErrorPending())
        return;
    // The old arrays are released first so that initializing a reused record again does not leak
    // them.
    FreeTrack(track);
    // Calloc zeroes every key header, so each fresh key starts with all fields at 0.
    track.keys = static_cast<FtkKeyHeader*>(FtkMemCalloc(__FILE__, __LINE__, count, sizeof(FtkKeyHeader)));
    if (!track.keys) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    // A value-less track (FtkNoValue, the hide track) gets keys only, and its values pointer stays
    // null.
    if constexpr (!std::is_same_v<V, FtkNoValue>) {
        track.values = static_cast<V*>(FtkMemAlloc(__FILE__, __LINE__, count * sizeof(V)));
        // If the values cannot be allocated, the keys are freed as well and keyCount stays 0, so
        // the track is left empty rather than half made.
        if (!track.values) {
            FtkMemFree(track.keys);
            track.keys = nullptr;
            FtkPushError(ERR_NO_MEM);
            return;
        }
        // Every value is a copy of the default; for example a scale track of 3 keys holds (1,1,1)
        // three times.
        for (uint32_t i = 0; i < count; ++i)
            track.values[i] = fresh;
    }
    // keyCount is set only once both arrays exist, so a failure above never leaves a count without
    // arrays.
    track.keyCount = count;
}

// Returns the record *record points to. When *record is null, a zeroed record is allocated and set
// to its default. An existing record is reused as it is, and its tracks are not freed here. A null
// record pointer pushes ERR_INVALID_ARG.
template <typename R>
R* Alloc(R** record)
{
    if (!record) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (!*record) {
        *record = static_cast<R*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(R)));
        if (!*record) {
            FtkPushError(ERR_NO_MEM);
            return nullptr;
        }
        **record = R{};
    }
    return *record;
}

// Copies a track chunk's keys and values into the record's track; a missing
// chunk leaves the track empty.
template <typename V>
void ReadTrack(FtkChunk* chunk, FtkTrack<V>& track)
{
    // The track is emptied first, so a missing chunk, unreadable data or a failure below all leave
    // it empty rather than holding the previous node's keys.
    FreeTrack(track);
    if (!chunk)
        return;
    auto* data = static_cast<FtkTrackData*>(FtkChunkDataRead(chunk));
    if (!data || FtkErrorPending())
        return;
    // A chunk with no key array counts as zero keys, whatever its header's keyCount says.
    const uint32_t count = data->keys ? data->header.keyCount : 0;
    track.flags = data->header.flags;
    if (count > 0) {
        constexpr bool hasValues = !std::is_same_v<V, FtkNoValue>;
        // Keys without values in a valued track are malformed: this pushes ERR_INVALID_DATA and
        // leaves the track empty.
        if (hasValues && !data->values) {
            FtkPushError(ERR_INVALID_DATA);
            return;
        }
        track.keys = static_cast<FtkKeyHeader*>(FtkMemAlloc(__FILE__, __LINE__, count * sizeof(FtkKeyHeader)));
        if constexpr (hasValues)
            track.values = static_cast<V*>(FtkMemAlloc(__FILE__, __LINE__, count * sizeof(V)));
        // If either allocation fails, both are freed together and the track stays empty with
        // ERR_NO_MEM pushed.
        if (!track.keys || (hasValues && !track.values)) {
            FreeTrack(track);
            FtkPushError(ERR_NO_MEM);
            return;
        }
        std::memcpy(track.keys, data->keys, count * sizeof(FtkKeyHeader));
        if constexpr (hasValues)
            std::memcpy(static_cast<void*>(track.values), data->values, count * sizeof(V));
        track.keyCount = count;
    }
    // The record now owns its own copies, so the chunk's data can be dropped when it can be read
    // again from its source.
    FtkChunkDataDropIfReloadable(chunk);
}

// Adds a track chunk only for a track that has keys, and values too when its type carries them. An
// empty track adds no chunk of that tag, and FtkKfAddTrack copies the arrays, so the record keeps
// ownership of its own.
template <typename V>
void PutTrack(uint16_t tag, const FtkTrack<V>& track, FtkChunk* node)
{
    if (FtkErrorPending() || track.keyCount == 0 || !track.keys)
        return;
    if constexpr (!std::is_same_v<V, FtkNoValue>) {
        if (!track.values)
            return;
        FtkKfAddTrack(tag, track.keyCount, track.flags, track.keys, track.values, node);
    } else {
        FtkKfAddTrack(tag, track.keyCount, track.flags, track.keys, nullptr, node);
    }
}

// Returns the first descendant of the node with the tag, or null for a null node or when there is
// none.
FtkChunk* Find(FtkChunk* node, uint16_t tag)
{
    FtkChunk* found = nullptr;
    if (node)
        FtkChunkFindDescendant(node, tag, &found);
    return found;
}

// Name, flag words and parent name of a node; none gives empty and 0.
void ReadHeader(FtkChunk* node, char* name, size_t nameSize, char* parent, size_t parentSize, uint16_t* flags1, uint16_t* flags2)
{
    // The outputs are cleared first, so a node without a header, or with unreadable header data,
    // reads as an empty name and parent with both flag words 0.
    FtkCopyName(name, nameSize, "");
    FtkCopyName(parent, parentSize, "");
    *flags1 = *flags2 = 0;
    FtkChunk* header = Find(node, NODE_HDR);
    if (!header)
        return;
    auto* hdr = static_cast<FtkNodeHdrData*>(FtkChunkDataRead(header));
    if (!hdr || FtkErrorPending())
        return;
    // Target nodes are read with a null name field, because the record keeps only a parent and
    // flags for them.
    if (name)
        FtkCopyName(name, nameSize, hdr->objName);
    *flags1 = hdr->flags1;
    *flags2 = hdr->flags2;
    // The parent name is the text of the PARENT_NAME below the header, cut to fit the parent
    // field.
    FtkKfGetParentName(header, parent, parentSize);
    FtkChunkDataDropIfReloadable(header);
}

// Pushes ERR_INVALID_ARG for a null database or record; otherwise the result is
// FtkCheckDatabase's.
bool CheckPut(FtkDatabase* db, const void* record)
{
    if (!db || !record) {
        FtkPushError(ERR_INVALID_ARG);
        return false;
    }
    return FtkCheckDatabase(db, false);
}

// A name and parent name from record fields, held to the file's limits.
struct NodeNames {
    char* name = nullptr;
    char* parent = nullptr;
    NodeNames(const char* nameField, size_t nameSize, const char* parentField, size_t parentSize)
    {
        // Both texts are made from the fixed record fields and freed in the destructor. The parent
        // is made only when the name was made, so Ok is false if either is missing.
        name = FtkRecordText(nameField, nameSize);
        parent = name ? FtkRecordText(parentField, parentSize) : nullptr;
        // Only the name is held to the NAMED_OBJECT limit here. An overlong name pushes
        // ERR_STRING_TOO_LONG, which makes Ok false.
        if (name && std::strlen(name) > FtkTextLimit(NAMED_OBJECT))
            FtkPushError(ERR_STRING_TOO_LONG);
    }
    ~NodeNames()
    {
        FtkMemFree(name);
        FtkMemFree(parent);
    }
    bool Ok() const { return name && parent && !FtkErrorPending(); }
};

// NODE_ID is added before NODE_HDR; the header carries the name, both flag words and the parent
// name.
void AddNodeHeader(FtkChunk* node, const NodeNames& names, uint16_t flags1, uint16_t flags2)
{
    FtkKfAddNodeId(node);
    if (!FtkErrorPending())
        FtkKfAddNodeHeader(names.name, flags1, flags2, names.parent, node);
}

// Returns null whenever a step pushed an error, so callers add no content, index nothing and free
// any kept chunk.
FtkChunk* NewNode(uint16_t tag, FtkChunk* kfdata, const NodeNames& names, uint16_t flags1, uint16_t flags2)
{
    FtkChunk* node = FtkChunkAddChild(tag, kfdata);
    if (!node)
        return nullptr;
    AddNodeHeader(node, names, flags1, flags2);
    return FtkErrorPending() ? nullptr : node;
}

// The texts of an object record held to the file's limits, and the name
// the keyframer index knows the node by.
struct ObjectTexts {
    NodeNames names;
    char* instance = nullptr;
    std::string indexName;
    explicit ObjectTexts(const FtkObjectMotion& m) : names(m.name, sizeof m.name, m.parent, sizeof m.parent)
    {
        if (!names.Ok())
            return;
        // The instance text is made only after the names pass, so a failed name check never
        // allocates it.
        instance = FtkRecordText(m.instance, sizeof m.instance);
        if (!instance)
            return;
        if (std::strlen(instance) > FtkTextLimit(INSTANCE_NAME)) {
            FtkPushError(ERR_STRING_TOO_LONG);
            return;
        }
        // Each morph key's name, read no further than its field, must be at most 9 characters.
        // Otherwise ERR_STRING_TOO_LONG is pushed before any chunk is made.
        for (uint32_t k = 0; m.morph.values && k < m.morph.keyCount; ++k) {
            if (strnlen(m.morph.values[k].name, sizeof m.morph.values[k].name) > 9) {
                FtkPushError(ERR_STRING_TOO_LONG);
                return;
            }
        }
        // An instanced node is known by its index name, so putting it again retires it.
        try {
            // For example, name "box" with instance "a" gives "box.a", while an empty instance
            // gives just "box".
            indexName = names.name;
            if (*instance)
                indexName += std::string(".") + instance;
        } catch (const std::bad_alloc&) {
            // Said as the toolkit says it, the texts made above going with these.
            FtkPushError(ERR_NO_MEM);
        }
    }
    ~ObjectTexts() { FtkMemFree(instance); }
    ObjectTexts(const ObjectTexts&) = delete;
    ObjectTexts& operator=(const ObjectTexts&) = delete;
    // True only when the names, the instance text and the index name were all made with no error
    // pending.
    bool Ok() const { return names.Ok() && instance && !FtkErrorPending(); }
};

// An empty instance adds no chunk. Otherwise the INSTANCE_NAME data gets its own copy of the text,
// and a failed copy pushes ERR_NO_MEM.
void AddInstanceName(FtkChunk* node, const ObjectTexts& texts)
{
    void* data = nullptr;
    if (*texts.instance && FtkChunkAddChildWithData(INSTANCE_NAME, node, &data) && data) {
        auto* name = static_cast<FtkNameData*>(data);
        name->name = FtkStrDup(texts.instance);
        if (!name->name)
            FtkPushError(ERR_NO_MEM);
    }
}

// The children of an object node that follow its header, as a put adds them.
void AddObjectContent(FtkChunk* node, const FtkObjectMotion& m, const ObjectTexts& texts)
{
    // The order is instance name, BOUNDBOX only for a node named "$$$DUMMY", MORPH_SMOOTH only
    // when bit 0 of flags2 is set (so flags2 0x0003 adds it and 0x0002 does not), PIVOT always,
    // then the five tracks. FtkObjectMotionLender::LendsTag covers these same tags.
    void* data = nullptr;
    AddInstanceName(node, texts);
    if (!FtkErrorPending() && std::strcmp(texts.names.name, "$$$DUMMY") == 0) {
        if (FtkChunkAddChildWithData(BOUNDBOX, node, &data) && data) {
            static_cast<FtkBoundBoxData*>(data)->min = m.bboxMin;
            static_cast<FtkBoundBoxData*>(data)->max = m.bboxMax;
        }
    }
    if (!FtkErrorPending() && (m.flags2 & 0x0001))
        if (FtkChunkAddChildWithData(MORPH_SMOOTH, node, &data) && data)
            *static_cast<float*>(data) = m.morphSmooth;
    if (!FtkErrorPending())
        if (FtkChunkAddChildWithData(PIVOT, node, &data) && data)
            *static_cast<FtkVector*>(data) = m.pivot;
    PutTrack(POS_TRACK_TAG, m.pos, node);
    PutTrack(ROT_TRACK_TAG, m.rot, node);
    PutTrack(SCL_TRACK_TAG, m.scale, node);
    PutTrack(MORPH_TRACK_TAG, m.morph, node);
    PutTrack(HIDE_TRACK_TAG, m.hide, node);
}

// Checks, KFDATA and the retiring of a node of the same index name: the
// start of every object put. Null when the put goes no further.
FtkChunk* StartObjectPut(FtkDatabase* db, const ObjectTexts& texts, FtkChunk*& kept)
{
    // kept is cleared first, so every early return leaves nothing for KeepXdata to place or free.
    kept = nullptr;
    if (!texts.Ok())
        return nullptr;
    FtkChunk* kfdata = FtkKfDataGetOrCreate(db->root);
    // The node of the same index name and kind is retired here, and its extra data comes back in
    // kept for the new node.
    if (kfdata)
        FtkKfReplaceNode(db, texts.indexName.c_str(), OBJECT_NODE_TAG, &kept);
    return FtkErrorPending() ? nullptr : kfdata;
}

// A new node enters a clean keyframer index; a failed put leaves it dirty.
void IndexNode(FtkDatabase* db, const char* name, FtkChunk* node)
{
    // After an error the index is invalidated rather than updated. A null node with no error
    // pending adds nothing.
    if (FtkErrorPending())
        FtkKfNodeIndexInvalidate(db);
    else if (node)
        FtkKfNodeIndexAdd(db, name, node);
}

// After a successful put, the kept chunk becomes a child of the new node; otherwise it is freed.
// kept is cleared after the insert so that the free which follows cannot release the chunk now in
// the node.
void KeepXdata(FtkChunk* node, FtkChunk*& kept)
{
    if (kept && node && !FtkErrorPending()) {
        FtkChunkInsertChild(node, kept);
        kept = nullptr;
    }
    FtkChunkFree(&kept);
}

// The name in a keyframer node's header; empty without one.
std::string HeaderName(FtkChunk* node)
{
    // The header is searched among the direct children only, through the look, so that a lent
    // node's header can be found.
    const FtkChunkLook look(node);
    FtkChunk* header = nullptr;
    FtkChunkFindSibling(look.Get() ? look.Get()->children : nullptr, NODE_HDR, &header);
    if (!header)
        return std::string();
    auto* hdr = static_cast<FtkNodeHdrData*>(FtkChunkDataRead(header));
    // A header with no data, or no name in its data, gives an empty name.
    std::string name = hdr && hdr->objName ? hdr->objName : "";
    FtkChunkDataDropIfReloadable(header);
    return name;
}

// The n-th node of a kind, read with its header name. Through the ordinal
// cursor and the name index, so that reading every node of a kind in turn
// stays linear in the node count.
template <typename Fn>
void ReadByOrdinal(FtkDatabase* db, uint32_t index, uint16_t tag, Fn read)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // A missing node or a pending error ends the read without calling `read`, and the caller's
    // record is left unchanged.
    FtkChunk* node = FtkKfNodeByOrdinal(db, index, tag);
    if (!node || FtkErrorPending())
        return;
    const std::string name = HeaderName(node);
    if (!FtkErrorPending())
        read(node, name.c_str());
}

} // namespace

// Each count above 0 replaces that track with that many fresh keys, and a count of 0 keeps any
// track a reused record already has. Scale values start at (1,1,1); the other object values start
// at their defaults.
void FtkObjectMotionInit(FtkObjectMotion** motion, uint32_t pos, uint32_t rot, uint32_t scale, uint32_t morph, uint32_t hide)
{
    FtkObjectMotion* m = Alloc(motion);
    if (!m)
        return;
    InitTrack(m->pos, pos, FtkVector{});
    InitTrack(m->rot, rot, FtkRotKey{});
    InitTrack(m->scale, scale, FtkVector{1, 1, 1});
    InitTrack(m->morph, morph, FtkMorphKey{});
    InitTrack(m->hide, hide, FtkNoValue{});
}

// Fresh FOV values start at 60 and roll values at 0.
void FtkCameraMotionInit(FtkCameraMotion** motion, uint32_t pos, uint32_t fov, uint32_t roll, uint32_t targetPos)
{
    FtkCameraMotion* m = Alloc(motion);
    if (!m)
        return;
    InitTrack(m->pos, pos, FtkVector{});
    InitTrack(m->fov, fov, 60.0f);
    InitTrack(m->roll, roll, 0.0f);
    InitTrack(m->targetPos, targetPos, FtkVector{});
    // The target's flag words are zeroed only when target positions are asked for; otherwise a
    // reused record keeps them.
    if (targetPos > 0)
        m->targetFlags1 = m->targetFlags2 = 0;
}

void FtkOmniMotionInit(FtkOmniMotion** motion, uint32_t pos, uint32_t color)
{
    FtkOmniMotion* m = Alloc(motion);
    if (!m)
        return;
    InitTrack(m->pos, pos, FtkVector{});
    InitTrack(m->color, color, FtkVector{1, 1, 1});
}

// Fresh hotspot and falloff values start at 90, and roll values at 0.
void FtkSpotMotionInit(FtkSpotMotion** motion, uint32_t pos, uint32_t color, uint32_t hotspot, uint32_t falloff,
                       uint32_t roll, uint32_t targetPos)
{
    FtkSpotMotion* m = Alloc(motion);
    if (!m)
        return;
    InitTrack(m->pos, pos, FtkVector{});
    InitTrack(m->color, color, FtkVector{});
    InitTrack(m->hotspot, hotspot, 90.0f);
    InitTrack(m->falloff, falloff, 90.0f);
    InitTrack(m->roll, roll, 0.0f);
    InitTrack(m->targetPos, targetPos, FtkVector{});
}

// Accepts a null pointer or a null record. It frees every track and then the record, and sets the
// caller's pointer to null so it cannot be freed twice.
void FtkObjectMotionRelease(FtkObjectMotion** motion)
{
    if (!motion || !*motion)
        return;
    FtkObjectMotion* m = *motion;
    FreeTrack(m->pos);
    FreeTrack(m->rot);
    FreeTrack(m->scale);
    FreeTrack(m->morph);
    FreeTrack(m->hide);
    FtkMemFree(m);
    *motion = nullptr;
}

void FtkCameraMotionRelease(FtkCameraMotion** motion)
{
    if (!motion || !*motion)
        return;
    FtkCameraMotion* m = *motion;
    FreeTrack(m->pos);
    FreeTrack(m->fov);
    FreeTrack(m->roll);
    FreeTrack(m->targetPos);
    FtkMemFree(m);
    *motion = nullptr;
}

void FtkOmniMotionRelease(FtkOmniMotion** motion)
{
    if (!motion || !*motion)
        return;
    FreeTrack((*motion)->pos);
    FreeTrack((*motion)->color);
    FtkMemFree(*motion);
    *motion = nullptr;
}

void FtkSpotMotionRelease(FtkSpotMotion** motion)
{
    if (!motion || !*motion)
        return;
    FtkSpotMotion* m = *motion;
    FreeTrack(m->pos);
    FreeTrack(m->color);
    FreeTrack(m->hotspot);
    FreeTrack(m->falloff);
    FreeTrack(m->roll);
    FreeTrack(m->targetPos);
    FtkMemFree(m);
    *motion = nullptr;
}

// Each count and name list is taken over the keyframer nodes of one kind, chosen by tag.
uint32_t FtkObjectMotionCount(FtkDatabase* db) { return FtkKfNodeCount(db, OBJECT_NODE_TAG); }
uint32_t FtkCameraMotionCount(FtkDatabase* db) { return FtkKfNodeCount(db, CAMERA_NODE_TAG); }
uint32_t FtkOmniMotionCount(FtkDatabase* db) { return FtkKfNodeCount(db, LIGHT_NODE_TAG); }
uint32_t FtkSpotMotionCount(FtkDatabase* db) { return FtkKfNodeCount(db, SPOTLIGHT_NODE_TAG); }
void FtkCameraMotionNameList(FtkDatabase* db, FtkNameList** list) { FtkKfNodeNameList(db, CAMERA_NODE_TAG, list); }
void FtkSpotMotionNameList(FtkDatabase* db, FtkNameList** list) { FtkKfNodeNameList(db, SPOTLIGHT_NODE_TAG, list); }
void FtkOmniMotionNameList(FtkDatabase* db, FtkNameList** list) { FtkKfNodeNameList(db, LIGHT_NODE_TAG, list); }

// An ordinal among object nodes. Unlike the other kinds, the database is checked first and no
// header name is read, since an object has no target to look up.
void FtkObjectMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkObjectMotion** motion)
{
    if (!db || !motion) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!FtkCheckDatabase(db, false))
        return;
    FtkChunk* node = FtkKfNodeByOrdinal(db, index, OBJECT_NODE_TAG);
    if (node && !FtkErrorPending())
        FtkObjectMotionRead(node, motion);
}

void FtkCameraMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkCameraMotion** motion)
{
    ReadByOrdinal(db, index, CAMERA_NODE_TAG, [&](FtkChunk* node, const char* name) {
        // The target is looked up by the camera's header name. A camera without a target is still
        // read, with target null, which gives an empty target parent, zero target flags and an
        // empty targetPos track.
        FtkChunk* target = FtkKfNodeFind(db, name, TARGET_NODE_TAG);
        if (!FtkErrorPending())
            FtkCameraMotionRead(node, target, motion);
    });
}

void FtkOmniMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkOmniMotion** motion)
{
    ReadByOrdinal(db, index, LIGHT_NODE_TAG, [&](FtkChunk* node, const char*) { FtkOmniMotionRead(node, motion); });
}

void FtkSpotMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkSpotMotion** motion)
{
    ReadByOrdinal(db, index, SPOTLIGHT_NODE_TAG, [&](FtkChunk* node, const char* name) {
        // A missing target leaves *motion unchanged without pushing an error.
        FtkChunk* target = FtkKfNodeFind(db, name, L_TARGET_NODE_TAG);
        // A spotlight is read only with its target.
        if (target && !FtkErrorPending())
            FtkSpotMotionRead(node, target, motion);
    });
}

void FtkObjectMotionRead(FtkChunk* node, FtkObjectMotion** motion)
{
    // What is wrong in the record is placed in its chunk.
    const FtkErrorScope scope(node ? node->tag : 0, node ? long(node->position) : -1);
    if (!node || !motion) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // Any other tag pushes ERR_WRONG_OBJECT before a record is allocated.
    if (node->tag != OBJECT_NODE_TAG) {
        FtkPushError(ERR_WRONG_OBJECT);
        return;
    }
    FtkObjectMotion* m = Alloc(motion);
    if (!m)
        return;
    // The record is read from a copy, whose data goes with it; a node whose
    // chunks are lent is read from a look, which they go with.
    const bool lent = FtkChunkChildrenLent(node) && !node->lender->LooksKeepChildren();
    const FtkChunkLook look(lent ? node : nullptr);
    FtkChunk* copy = look.Get();
    if (!lent)
        FtkChunkCopyTree(node, &copy);
    // Without a copy or a look nothing is read, and the allocated record keeps whatever it held.
    if (!copy)
        return;
    ReadHeader(copy, m->name, sizeof m->name, m->parent, sizeof m->parent, &m->flags1, &m->flags2);
    // Each optional field is reset before its chunk is sought, so a reused record never keeps an
    // instance, pivot, bound box or smoothing value from an earlier node.
    FtkCopyName(m->instance, sizeof m->instance, "");
    if (FtkChunk* c = Find(copy, INSTANCE_NAME); c && !FtkErrorPending()) {
        if (auto* d = static_cast<FtkNameData*>(FtkChunkDataRead(c)))
            FtkCopyName(m->instance, sizeof m->instance, d->name);
    }
    m->pivot = {};
    if (FtkChunk* c = Find(copy, PIVOT); c && !FtkErrorPending())
        if (auto* d = static_cast<FtkVector*>(FtkChunkDataRead(c)))
            m->pivot = *d;
    m->bboxMin = m->bboxMax = {};
    if (FtkChunk* c = Find(copy, BOUNDBOX); c && !FtkErrorPending()) {
        if (auto* d = static_cast<FtkBoundBoxData*>(FtkChunkDataRead(c))) {
            m->bboxMin = d->min;
            m->bboxMax = d->max;
        }
    }
    m->morphSmooth = 0;
    if (FtkChunk* c = Find(copy, MORPH_SMOOTH); c && !FtkErrorPending())
        if (auto* d = static_cast<float*>(FtkChunkDataRead(c)))
            m->morphSmooth = *d;
    // Once an error is pending, each later track gets a null chunk, which ReadTrack turns into an
    // empty track.
    ReadTrack(FtkErrorPending() ? nullptr : Find(copy, POS_TRACK_TAG), m->pos);
    ReadTrack(FtkErrorPending() ? nullptr : Find(copy, ROT_TRACK_TAG), m->rot);
    ReadTrack(FtkErrorPending() ? nullptr : Find(copy, SCL_TRACK_TAG), m->scale);
    ReadTrack(FtkErrorPending() ? nullptr : Find(copy, MORPH_TRACK_TAG), m->morph);
    ReadTrack(FtkErrorPending() ? nullptr : Find(copy, HIDE_TRACK_TAG), m->hide);
    if (!lent)
        FtkChunkFree(&copy);
}

namespace {

// A node and its target (null for none), their lent chunks made for one read.
struct TargetedLook {
    // hasTarget records whether a target was given, so Made can tell a node with no target apart
    // from a target whose look could not be made.
    TargetedLook(FtkChunk* node, FtkChunk* target) : node(node), target(target), hasTarget(target != nullptr) {}
    // False, with the error pushed, when a chunk that is there cannot be made.
    bool Made() const { return node.Get() && (!hasTarget || target.Get()); }
    const FtkChunkLook node;
    const FtkChunkLook target;
    const bool hasTarget;
};

} // namespace

void FtkCameraMotionRead(FtkChunk* node, FtkChunk* target, FtkCameraMotion** motion)
{
    // What is wrong in the record is placed in its chunk.
    const FtkErrorScope scope(node ? node->tag : 0, node ? long(node->position) : -1);
    if (!node || !motion) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkCameraMotion* m = Alloc(motion);
    if (!m)
        return;
    // Lent chunks are made for the read alone.
    const TargetedLook look(node, target);
    if (!look.Made())
        return;
    node = look.node.Get();
    target = look.target.Get();
    ReadHeader(node, m->name, sizeof m->name, m->parent, sizeof m->parent, &m->flags1, &m->flags2);
    // The target adds only its parent name and flag words to the record; its own name is the
    // camera's.
    ReadHeader(target, nullptr, 0, m->targetParent, sizeof m->targetParent, &m->targetFlags1, &m->targetFlags2);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, POS_TRACK_TAG), m->pos);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, FOV_TRACK_TAG), m->fov);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, ROLL_TRACK_TAG), m->roll);
    // A null target makes Find return null, so targetPos is emptied.
    ReadTrack(FtkErrorPending() ? nullptr : Find(target, POS_TRACK_TAG), m->targetPos);
}

void FtkOmniMotionRead(FtkChunk* node, FtkOmniMotion** motion)
{
    // What is wrong in the record is placed in its chunk.
    const FtkErrorScope scope(node ? node->tag : 0, node ? long(node->position) : -1);
    if (!node || !motion) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkOmniMotion* m = Alloc(motion);
    if (!m)
        return;
    // Lent chunks are made for the read alone.
    const FtkChunkLook look(node);
    if (!look.Get())
        return;
    node = look.Get();
    ReadHeader(node, m->name, sizeof m->name, m->parent, sizeof m->parent, &m->flags1, &m->flags2);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, POS_TRACK_TAG), m->pos);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, COL_TRACK_TAG), m->color);
}

void FtkSpotMotionRead(FtkChunk* node, FtkChunk* target, FtkSpotMotion** motion)
{
    // What is wrong in the record is placed in its chunk.
    const FtkErrorScope scope(node ? node->tag : 0, node ? long(node->position) : -1);
    if (!node || !motion) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkSpotMotion* m = Alloc(motion);
    if (!m)
        return;
    // Lent chunks are made for the read alone.
    const TargetedLook look(node, target);
    if (!look.Made())
        return;
    node = look.node.Get();
    target = look.target.Get();
    ReadHeader(node, m->name, sizeof m->name, m->parent, sizeof m->parent, &m->flags1, &m->flags2);
    ReadHeader(target, nullptr, 0, m->targetParent, sizeof m->targetParent, &m->targetFlags1, &m->targetFlags2);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, POS_TRACK_TAG), m->pos);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, COL_TRACK_TAG), m->color);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, HOT_TRACK_TAG), m->hotspot);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, FALL_TRACK_TAG), m->falloff);
    ReadTrack(FtkErrorPending() ? nullptr : Find(node, ROLL_TRACK_TAG), m->roll);
    ReadTrack(FtkErrorPending() ? nullptr : Find(target, POS_TRACK_TAG), m->targetPos);
}

void FtkObjectMotionPut(FtkDatabase* db, const FtkObjectMotion* motion)
{
    if (!CheckPut(db, motion))
        return;
    const FtkObjectMotion& m = *motion;
    // All the texts are made and checked before KFDATA is touched, so a too-long name or instance
    // changes nothing in the database.
    const ObjectTexts texts(m);
    FtkChunk* kept = nullptr;
    FtkChunk* kfdata = StartObjectPut(db, texts, kept);
    // The node is made only when StartObjectPut passed: the checks held and the old node of the
    // same index name was retired.
    FtkChunk* node = kfdata ? NewNode(OBJECT_NODE_TAG, kfdata, texts.names, m.flags1, m.flags2) : nullptr;
    IndexNode(db, texts.indexName.c_str(), node);
    // The content is added after indexing, so the index entry already exists while the children
    // are built.
    if (node)
        AddObjectContent(node, m, texts);
    KeepXdata(node, kept);
}

void FtkObjectMotionPutLent(FtkDatabase* db, const FtkObjectMotion* motion, FtkObjectMotionLender* lender)
{
    if (!lender) {
        // Without a lender this is an ordinary put with all chunks made now.
        FtkObjectMotionPut(db, motion);
        return;
    }
    if (!CheckPut(db, motion))
        return;
    const ObjectTexts texts(*motion);
    FtkChunk* kept = nullptr;
    FtkChunk* kfdata = StartObjectPut(db, texts, kept);
    // The lent node is added bare, with no header, ID or content chunk. Its lender makes them on
    // demand through LendChildren.
    FtkChunk* node = kfdata ? FtkChunkAddChild(OBJECT_NODE_TAG, kfdata) : nullptr;
    if (node)
        node->lender = lender;
    IndexNode(db, texts.indexName.c_str(), node);
    // The extra data of a retired node goes into the new one, which needs
    // its children for that.
    if (node && kept && !FtkErrorPending())
        FtkChunkUnfold(node);
    KeepXdata(node, kept);
}

void* FtkObjectMotionLender::Lend(const FtkChunk&)
{
    // A keyframer node has no data of its own, only children.
    return nullptr;
}

// These are exactly the tags that AddNodeHeader and AddObjectContent can make for an object node:
// the header chunks, instance name, bound box, smoothing, pivot and the five tracks.
bool FtkObjectMotionLender::LendsTag(uint32_t tag) const
{
    switch (tag) {
    case NODE_ID: case NODE_HDR: case PARENT_NAME: case INSTANCE_NAME: case BOUNDBOX: case MORPH_SMOOTH: case PIVOT:
    case POS_TRACK_TAG: case ROT_TRACK_TAG: case SCL_TRACK_TAG: case MORPH_TRACK_TAG: case HIDE_TRACK_TAG:
        return true;
    default:
        return false;
    }
}

// A names-only lend makes just the header (with its parent name) and the instance name, with no
// NODE_ID. A full lend makes NODE_ID, the header and the whole content, then numbers the node for
// the save under way. Any error leaves nothing lent and returns null.
FtkChunk* FtkObjectMotionLender::LendChildren(const FtkChunk& node, bool namesOnly)
{
    if (FtkErrorPending())
        return nullptr;
    // A null motion record means there is nothing to lend, and the result is null with no chunks
    // made.
    FtkObjectMotion* m = LendMotion(node, !namesOnly);
    if (!m)
        return nullptr;
    // The children are made under a stand-in and handed over as a chain.
    FtkChunk holder;
    holder.tag = OBJECT_NODE_TAG;
    {
        const ObjectTexts texts(*m);
        if (texts.Ok() && namesOnly) {
            // The chunks that carry the node's names: header, parent name
            // and instance name.
            FtkKfAddNodeHeader(texts.names.name, m->flags1, m->flags2, texts.names.parent, &holder);
            if (!FtkErrorPending())
                AddInstanceName(&holder, texts);
        } else if (texts.Ok()) {
            AddNodeHeader(&holder, texts.names, m->flags1, m->flags2);
            if (!FtkErrorPending())
                AddObjectContent(&holder, *m, texts);
        }
    }
    // The record is released once the inner block has freed its texts, because the chunks hold
    // their own copies.
    FtkObjectMotionRelease(&m);
    if (!FtkErrorPending() && !namesOnly)
        FtkKfLentNodeNumbers(&node, holder.children);
    if (FtkErrorPending())
        FtkChunkFree(&holder.children);
    FtkChunk* children = holder.children;
    // The chain is detached from the stack holder before returning, so the caller alone owns it.
    holder.children = holder.lastChild = nullptr;
    return children;
}

// The node of a camera or spotlight and its target node, each replacing the
// node of the same name and kind (their extra data kept in `kept` and
// `keptTarget`); the target only when it has positions. The node's tracks
// are the caller's.
namespace {

template <typename Motion>
FtkChunk* PutTargetedNodes(FtkDatabase* db, const Motion& m, uint16_t nodeTag, uint16_t targetTag, bool camera,
                           FtkChunk*& kept, FtkChunk*& target, FtkChunk*& keptTarget)
{
    NodeNames names(m.name, sizeof m.name, m.parent, sizeof m.parent);
    // The target parent text is made separately from NodeNames, and the work stops if it cannot be
    // made. It is freed right after the target node uses it.
    char* targetParent = FtkRecordText(m.targetParent, sizeof m.targetParent);
    FtkChunk* kfdata = names.Ok() && targetParent ? FtkKfDataGetOrCreate(db->root) : nullptr;
    // Both retirements use the node's own name: the target of that name first, then the node of
    // that name.
    if (kfdata)
        FtkKfReplaceNode(db, names.name, targetTag, &keptTarget);
    if (kfdata && !FtkErrorPending())
        FtkKfReplaceNode(db, names.name, nodeTag, &kept);
    // A target node is added only when target positions exist with both keys and values. The
    // camera flag tells FtkKfAddTargetNode which kind of target to make.
    if (kfdata && !FtkErrorPending() && m.targetPos.keyCount > 0 && m.targetPos.keys && m.targetPos.values)
        target = FtkKfAddTargetNode(targetParent, m.targetPos.keyCount, m.targetPos.flags, m.targetPos.keys,
                                    m.targetPos.values, names.name, m.targetFlags1, m.targetFlags2, camera, kfdata);
    FtkMemFree(targetParent);
    // The target is indexed under the node's name; a null target with no error adds no entry.
    IndexNode(db, names.name, target);
    FtkChunk* node = kfdata && !FtkErrorPending() ? NewNode(nodeTag, kfdata, names, m.flags1, m.flags2) : nullptr;
    IndexNode(db, names.name, node);
    return node;
}

}  // namespace

void FtkCameraMotionPut(FtkDatabase* db, const FtkCameraMotion* motion)
{
    if (!db || !motion) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // Instead of CheckPut, this put only checks that the root is an M3DMAGIC chunk, pushing
    // ERR_INVALID_DATA otherwise.
    if (!db->root || db->root->tag != M3DMAGIC) {
        FtkPushError(ERR_INVALID_DATA);
        return;
    }
    const FtkCameraMotion& m = *motion;
    FtkChunk* kept = nullptr;
    FtkChunk* target = nullptr;
    FtkChunk* keptTarget = nullptr;
    FtkChunk* node = PutTargetedNodes(db, m, CAMERA_NODE_TAG, TARGET_NODE_TAG, true, kept, target, keptTarget);
    if (node) {
        PutTrack(POS_TRACK_TAG, m.pos, node);
        PutTrack(FOV_TRACK_TAG, m.fov, node);
        PutTrack(ROLL_TRACK_TAG, m.roll, node);
    }
    // Each kept chunk goes back into its own new node. One whose node was not made, such as the
    // target when there are no target positions, is freed.
    KeepXdata(node, kept);
    KeepXdata(target, keptTarget);
}

void FtkOmniMotionPut(FtkDatabase* db, const FtkOmniMotion* motion)
{
    if (!CheckPut(db, motion))
        return;
    const FtkOmniMotion& m = *motion;
    NodeNames names(m.name, sizeof m.name, m.parent, sizeof m.parent);
    // This put takes the same steps as an object put, without the instance text or the object
    // content.
    FtkChunk* kfdata = names.Ok() ? FtkKfDataGetOrCreate(db->root) : nullptr;
    FtkChunk* kept = nullptr;
    if (kfdata)
        FtkKfReplaceNode(db, names.name, LIGHT_NODE_TAG, &kept);
    FtkChunk* node = kfdata && !FtkErrorPending() ? NewNode(LIGHT_NODE_TAG, kfdata, names, m.flags1, m.flags2) : nullptr;
    IndexNode(db, names.name, node);
    if (node) {
        PutTrack(POS_TRACK_TAG, m.pos, node);
        PutTrack(COL_TRACK_TAG, m.color, node);
    }
    KeepXdata(node, kept);
}

void FtkSpotMotionPut(FtkDatabase* db, const FtkSpotMotion* motion)
{
    if (!CheckPut(db, motion))
        return;
    const FtkSpotMotion& m = *motion;
    FtkChunk* kept = nullptr;
    FtkChunk* target = nullptr;
    FtkChunk* keptTarget = nullptr;
    FtkChunk* node = PutTargetedNodes(db, m, SPOTLIGHT_NODE_TAG, L_TARGET_NODE_TAG, false, kept, target, keptTarget);
    if (node) {
        PutTrack(POS_TRACK_TAG, m.pos, node);
        PutTrack(COL_TRACK_TAG, m.color, node);
        PutTrack(HOT_TRACK_TAG, m.hotspot, node);
        PutTrack(FALL_TRACK_TAG, m.falloff, node);
        PutTrack(ROLL_TRACK_TAG, m.roll, node);
    }
    KeepXdata(node, kept);
    KeepXdata(target, keptTarget);
}

void FtkKfSettingsInit(FtkKfSettings** settings)
{
    // An existing record is reset to the defaults as well, not only a new one.
    if (FtkKfSettings* s = Alloc(settings))
        *s = FtkKfSettings{};
}

void FtkKfSettingsRelease(FtkKfSettings** settings)
{
    if (!settings || !*settings)
        return;
    FtkMemFree(*settings);
    *settings = nullptr;
}

// KFHDR and KFCURTIME are edited in place when present and added otherwise. Frames are stored as
// unsigned, so a curFrame of -1 is written as 4294967295 and read back by FtkKfSettingsGet as -1.
void FtkKfSettingsPut(FtkDatabase* db, const FtkKfSettings* settings)
{
    if (!CheckPut(db, settings))
        return;
    FtkChunk* kfdata = FtkKfDataGetOrCreate(db->root);
    if (!kfdata)
        return;
    FtkChunk* header = nullptr;
    FtkChunkFindDescendant(kfdata, KFHDR, &header);
    if (header) {
        // FtkChunkDataForEdit keeps the change from being lost when the chunk's data would
        // otherwise be read again from the file.
        if (auto* hdr = static_cast<FtkKfHdrData*>(FtkChunkDataForEdit(header)))
            hdr->animLength = uint32_t(settings->animLength);
    } else {
        void* data = nullptr;
        if (FtkChunkAddChildWithData(KFHDR, kfdata, &data) && data) {
            auto* hdr = static_cast<FtkKfHdrData*>(data);
            // A new KFHDR gets revision 5 and an empty file name; a failed copy of that name
            // pushes ERR_NO_MEM and stops the put after this step.
            hdr->revision = 5;
            hdr->fileName = FtkStrDup("");
            if (!hdr->fileName)
                FtkPushError(ERR_NO_MEM);
            hdr->animLength = uint32_t(settings->animLength);
        }
    }
    if (FtkErrorPending())
        return;
    FtkChunk* current = nullptr;
    FtkChunkFindDescendant(kfdata, KFCURTIME, &current);
    void* data = nullptr;
    if (current)
        data = FtkChunkDataForEdit(current);
    else
        FtkChunkAddChildWithData(KFCURTIME, kfdata, &data);
    if (data)
        *static_cast<uint32_t*>(data) = uint32_t(settings->curFrame);
    if (FtkErrorPending())
        return;
    FtkChunk* segment = nullptr;
    // The segment is sought among KFDATA's direct children only, unlike KFHDR and KFCURTIME, which
    // are sought among all descendants.
    FtkChunkFindSibling(kfdata->children, KFSEG, &segment);
    if (!settings->useSegment) {
        // With useSegment off, an existing KFSEG is cleared; this put never removes it.
        if (segment)
            FtkChunkClear(segment);
        return;
    }
    // An existing KFSEG is reused, or a new one is added, and its data is then allocated afresh
    // before the two frames are written.
    FtkChunkReuseChild(kfdata, KFSEG, &segment);
    auto* seg = segment ? static_cast<FtkKfSegData*>(FtkChunkDataAlloc(segment)) : nullptr;
    if (seg) {
        seg->first = uint32_t(settings->segBegin);
        seg->last = uint32_t(settings->segEnd);
    }
}

void FtkKfSettingsGet(FtkDatabase* db, FtkKfSettings** settings)
{
    if (!db || !settings) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // The record is initialized to the defaults before any lookup, so a database without KFDATA
    // yields the default settings rather than an error.
    FtkKfSettingsInit(settings);
    FtkChunk* kfdata = nullptr;
    if (db->root)
        FtkChunkFindDescendant(db->root, KFDATA, &kfdata);
    if (!kfdata || FtkErrorPending())
        return;
    FtkKfSettings* s = *settings;
    FtkChunk* c = nullptr;
    FtkChunkFindSibling(kfdata->children, KFHDR, &c);
    if (auto* hdr = c ? static_cast<FtkKfHdrData*>(FtkChunkDataRead(c)) : nullptr)
        s->animLength = int32_t(hdr->animLength);
    FtkChunkFindSibling(kfdata->children, KFCURTIME, &c);
    if (auto* v = c && !FtkErrorPending() ? static_cast<uint32_t*>(FtkChunkDataRead(c)) : nullptr)
        s->curFrame = int32_t(*v);
    FtkChunkFindSibling(kfdata->children, KFSEG, &c);
    // useSegment is set to 1 only when a KFSEG chunk with readable data exists; otherwise it keeps
    // its default.
    if (auto* seg = c && !FtkErrorPending() ? static_cast<FtkKfSegData*>(FtkChunkDataRead(c)) : nullptr) {
        s->useSegment = 1;
        s->segBegin = int32_t(seg->first);
        s->segEnd = int32_t(seg->last);
    }
}

} // namespace duzsdk
