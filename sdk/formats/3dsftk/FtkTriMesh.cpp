/*
 * Converts between the flat FtkTriMesh record and the chunk tree of a NAMED_OBJECT that holds an
 * N_TRI_OBJECT, and manages the record's heap arrays. Reading works on a copy of the object's
 * tree: it reads each known child chunk's data, moves that chunk's arrays into the record with
 * Take, then sets the object flags and checks indices with Validate. Putting gets the object chunk
 * from FtkNamedObjectForPut and builds the N_TRI_OBJECT children from copies of the record's
 * arrays or, when a lender is given, as chunks without data. Array sizes are kept in arraySizes,
 * indexed by Slot in the order of the kFtkTri bits, so a resize gives fresh values only to new
 * entries. Most steps check FtkErrorPending and stop at the first pushed error, leaving earlier
 * work in place.
 */
#include "sdk/formats/3dsftk/FtkTriMesh.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkRecordSupport.h"

#include <algorithm>
#include <cstring>

namespace duzsdk {

namespace {

// Code of a chunk that could not be made or filled during a put; it has no
// name in the error table.
constexpr int32_t kPutFailed = 21;

// Predicate handed to FtkNamedObjectCountIf and FtkNamedObjectByOrdinal: true when
// FtkChunkFindDescendant finds an N_TRI_OBJECT below c.
bool HoldsTriObject(FtkChunk* c)
{
    FtkChunk* found = nullptr;
    FtkChunkFindDescendant(c, N_TRI_OBJECT, &found);
    return found != nullptr;
}

// Resizes an array to count entries; entries past the old size get fresh values.
// An array the caller gave the record has an unknown size: taken as the count.
template <typename T>
bool Resize(T*& array, uint32_t& size, size_t count, const T& fresh)
{
    // A count of zero frees the array and records size 0, so an empty mesh holds null pointers
    // rather than zero-length blocks.
    if (count == 0) {
        FtkMemFree(array);
        array = nullptr;
        size = 0;
        return true;
    }
    // Entries that keep their values: size 4 grown to 6 keeps 4 and fills entries 4 and 5; size 6
    // shrunk to 4 keeps all 4; a caller-given array (size 0) of count 6 keeps all 6 and gets no
    // fresh entries.
    const size_t old = !array ? 0 : size == 0 ? count : std::min<size_t>(size, count);
    // The array and the recorded size change only when the reallocation succeeds; on failure
    // ERR_NO_MEM is pushed and false stops the caller's remaining resizes.
    T* grown = static_cast<T*>(FtkMemRealloc(__FILE__, __LINE__, array, count * sizeof(T)));
    if (!grown) {
        FtkPushError(ERR_NO_MEM);
        return false;
    }
    for (size_t i = old; i < count; ++i)
        grown[i] = fresh;
    array = grown;
    size = uint32_t(count);
    return true;
}

// Indexes into arraySizes, in the same order as the bit positions of kFtkTri*: kVerts for bit 1,
// kTex for bit 2, up to kFlags for bit 64.
enum Slot { kVerts, kTex, kFaces, kGroups, kSmooth, kProc, kFlags };

// FtkTriMeshInit calls this first, so a reused record keeps its arrays, their counts and recorded
// sizes for FtkTriMeshAllocArrays to resize, while name, object flags, mapping values and matrices
// return to their defaults.
void ResetFields(FtkTriMesh* mesh)
{
    FtkTriMesh fresh;
    // Arrays stay with the record; every other field goes back to its default.
    fresh.vertices = mesh->vertices;
    fresh.vertexFlags = mesh->vertexFlags;
    fresh.texVerts = mesh->texVerts;
    fresh.faces = mesh->faces;
    fresh.smoothGroups = mesh->smoothGroups;
    fresh.matGroups = mesh->matGroups;
    fresh.procData = mesh->procData;
    fresh.vertexCount = mesh->vertexCount;
    fresh.faceCount = mesh->faceCount;
    fresh.matGroupCount = mesh->matGroupCount;
    fresh.texVertCount = mesh->texVertCount;
    fresh.vertexFlagCount = mesh->vertexFlagCount;
    fresh.procSize = mesh->procSize;
    std::memcpy(fresh.arraySizes, mesh->arraySizes, sizeof fresh.arraySizes);
    // The default record has an all-zero map matrix; the reset sets entries 0 and 4 to 1.0.
    fresh.mapMatrix[0] = fresh.mapMatrix[4] = 1.0f;
    *mesh = fresh;
}

// Moves an array out of a chunk's data: the copy no longer owns it.
template <typename T>
T* Take(T*& from)
{
    T* taken = from;
    from = nullptr;
    return taken;
}

// Fills material groups, smoothing and box map from the children of a FACE_ARRAY chunk; it runs
// after the faces were taken, so the smoothing array is sized by the new faceCount.
void ReadFaceChildren(FtkChunk* faceArray, FtkTriMesh* mesh)
{
    FtkChunk* first = nullptr;
    FtkChunkFindSibling(faceArray->children, MSH_MAT_GROUP, &first);
    if (first) {
        FtkTriMeshFreeArrays(mesh, kFtkTriMatGroups);
        // Only MSH_MAT_GROUP chunks from the first one onward are counted; chunks of other tags
        // among them are skipped.
        const uint32_t groups = FtkTriMeshMatGroupCount(first);
        // The record counts groups in 16 bits; more cannot be held, not dropped silently.
        if (groups > 0xFFFF) {
            mesh->matGroupCount = 0;
            FtkPushError(ERR_INVALID_DATA);
            return;
        }
        mesh->matGroupCount = uint16_t(groups);
        mesh->arraySizes[kGroups] = mesh->matGroupCount;
        // Zeroed, so a group whose chunk data reads as null keeps an empty name and no face list.
        mesh->matGroups = static_cast<FtkMatGroup*>(FtkMemCalloc(__FILE__, __LINE__, mesh->matGroupCount, sizeof(FtkMatGroup)));
        if (!mesh->matGroups) {
            mesh->matGroupCount = 0;
            FtkPushError(ERR_NO_MEM);
            return;
        }
        uint16_t g = 0;
        // g advances even for a group whose data is null, keeping group slots in file order and
        // never past matGroupCount.
        for (FtkChunk* c = first; c && g < mesh->matGroupCount; c = c->next) {
            if (c->tag != MSH_MAT_GROUP)
                continue;
            auto* data = static_cast<FtkMshMatGroupData*>(FtkChunkDataRead(c));
            if (FtkErrorPending())
                return;
            FtkMatGroup& group = mesh->matGroups[g++];
            if (!data)
                continue;
            FtkCopyName(group.name, sizeof group.name, data->name);
            // A group whose face list is missing gets a count of 0, so Validate and later code
            // never walk a null list.
            group.faceCount = data->faces ? data->count : 0;
            group.faces = Take(data->faces);
        }
    }
    FtkChunk* smooth = nullptr;
    FtkChunkFindSibling(faceArray->children, SMOOTH_GROUP, &smooth);
    if (smooth) {
        auto* data = static_cast<FtkSmoothGroupData*>(FtkChunkDataRead(smooth));
        if (FtkErrorPending())
            return;
        FtkMemFree(mesh->smoothGroups);
        mesh->smoothGroups = nullptr;
        // With no faces the smoothing array stays freed, since it must hold one entry per face.
        if (data && mesh->faceCount > 0) {
            // One entry per face, whatever the chunk's length said.
            mesh->arraySizes[kSmooth] = data->groups ? data->count : 0;
            mesh->smoothGroups = Take(data->groups);
            // E.g. a chunk of 8 entries for 10 faces: entries 8 and 9 become 0; a chunk of 12
            // entries is cut to 10.
            if (!Resize<uint32_t>(mesh->smoothGroups, mesh->arraySizes[kSmooth], mesh->faceCount, 0u))
                return;
        }
    }
    FtkChunk* boxmap = nullptr;
    FtkChunkFindSibling(faceArray->children, MSH_BOXMAP, &boxmap);
    if (boxmap) {
        auto* data = static_cast<FtkMshBoxmapData*>(FtkChunkDataRead(boxmap));
        if (FtkErrorPending())
            return;
        if (data)
            for (int i = 0; i < 6; ++i)
                FtkCopyName(mesh->boxMap[i], sizeof mesh->boxMap[i], data->names[i]);
        // Set whenever the chunk is present, even when its data reads as null and the six names
        // stay as they were.
        mesh->useBoxMap = 1;
    }
}

void ReadTriChild(FtkChunk* c, FtkTriMesh* mesh)
{
    void* raw = nullptr;
    // The first switch reads data only for the tags the record holds; any other child is ignored
    // and reading goes on with the next sibling.
    switch (c->tag) {
    case POINT_ARRAY: case POINT_FLAG_ARRAY: case FACE_ARRAY: case TEX_VERTS: case MESH_MATRIX: case MESH_COLOR:
    case MESH_TEXTURE_INFO: case PROC_NAME: case PROC_DATA:
        raw = FtkChunkDataRead(c);
        if (FtkErrorPending() || !raw)
            return;
        break;
    default:
        return;
    }
    switch (c->tag) {
    case POINT_ARRAY: {
        auto* d = static_cast<FtkPointArrayData*>(raw);
        FtkTriMeshFreeArrays(mesh, kFtkTriVertices);
        // A count is kept only together with its array: a chunk whose array is null gives count 0.
        mesh->vertexCount = d->vertices ? d->count : 0;
        mesh->vertices = Take(d->vertices);
        mesh->arraySizes[kVerts] = mesh->vertexCount;
        return;
    }
    case POINT_FLAG_ARRAY: {
        auto* d = static_cast<FtkPointFlagArrayData*>(raw);
        FtkTriMeshFreeArrays(mesh, kFtkTriVertexFlags);
        mesh->vertexFlagCount = d->flags ? d->count : 0;
        mesh->vertexFlags = Take(d->flags);
        mesh->arraySizes[kFlags] = mesh->vertexFlagCount;
        return;
    }
    case FACE_ARRAY: {
        auto* d = static_cast<FtkFaceArrayData*>(raw);
        FtkTriMeshFreeArrays(mesh, kFtkTriFaces);
        mesh->faceCount = d->faces ? d->count : 0;
        mesh->faces = Take(d->faces);
        mesh->arraySizes[kFaces] = mesh->faceCount;
        ReadFaceChildren(c, mesh);
        return;
    }
    case TEX_VERTS: {
        auto* d = static_cast<FtkTexVertsData*>(raw);
        FtkTriMeshFreeArrays(mesh, kFtkTriTexVerts);
        mesh->texVertCount = d->texVerts ? d->count : 0;
        mesh->texVerts = Take(d->texVerts);
        mesh->arraySizes[kTex] = mesh->texVertCount;
        return;
    }
    case MESH_MATRIX:
        // Twelve floats are copied as they stand from the chunk's data.
        std::memcpy(mesh->meshMatrix, static_cast<FtkMeshMatrixData*>(raw)->xmatrix, sizeof mesh->meshMatrix);
        return;
    case MESH_COLOR:
        mesh->meshColor = *static_cast<uint8_t*>(raw);
        return;
    case MESH_TEXTURE_INFO: {
        auto* d = static_cast<FtkMeshTextureInfoData*>(raw);
        // The presence of MESH_TEXTURE_INFO is what sets useMapping; PutTriObject writes the chunk
        // back only when useMapping is set.
        mesh->useMapping = 1;
        mesh->mapType = int16_t(d->mapType);
        mesh->tileX = d->tileX;
        mesh->tileY = d->tileY;
        mesh->iconPos = d->iconPos;
        mesh->iconScaling = d->iconScaling;
        std::memcpy(mesh->mapMatrix, d->xmatrix, sizeof mesh->mapMatrix);
        mesh->planeIconWidth = d->iconWidth;
        mesh->planeIconHeight = d->iconHeight;
        mesh->cylIconHeight = d->cylIconHeight;
        return;
    }
    case PROC_NAME:
        FtkCopyName(mesh->procName, sizeof mesh->procName, static_cast<FtkNameData*>(raw)->name);
        return;
    case PROC_DATA: {
        auto* d = static_cast<FtkRawData*>(raw);
        FtkTriMeshFreeArrays(mesh, kFtkTriProcData);
        mesh->procSize = d->bytes ? d->size : 0;
        mesh->procData = Take(d->bytes);
        mesh->arraySizes[kProc] = mesh->procSize;
        return;
    }
    default:
        return;
    }
}

// The invariants consumers index by: faces name existing vertices, groups
// name existing faces, at most one flag per vertex.
void Validate(FtkTriMesh* mesh)
{
    if (mesh->vertexFlagCount > mesh->vertexCount)
        mesh->vertexFlagCount = mesh->vertexCount;
    for (uint16_t f = 0; f < mesh->faceCount; ++f) {
        const FtkFace& face = mesh->faces[f];
        if (face.v1 >= mesh->vertexCount || face.v2 >= mesh->vertexCount || face.v3 >= mesh->vertexCount) {
            FtkPushError(ERR_INVALID_DATA);
            return;
        }
    }
    for (uint16_t g = 0; g < mesh->matGroupCount; ++g) {
        const FtkMatGroup& group = mesh->matGroups[g];
        for (uint16_t i = 0; i < group.faceCount; ++i) {
            if (group.faces[i] >= mesh->faceCount) {
                FtkPushError(ERR_INVALID_DATA);
                return;
            }
        }
    }
}

template <typename T>
T* CopyArray(const T* source, size_t count)
{
    // A null source or zero count yields null without an error; callers then put a count of 0
    // beside the null array.
    if (!source || count == 0)
        return nullptr;
    T* copy = static_cast<T*>(FtkMemAlloc(__FILE__, __LINE__, count * sizeof(T)));
    if (!copy) {
        FtkPushError(ERR_NO_MEM);
        return nullptr;
    }
    std::memcpy(copy, source, count * sizeof(T));
    return copy;
}

// Adds the N_TRI_OBJECT under object in this order: points, texture vertices, mapping, vertex
// flags, matrix, color, faces with their groups, smoothing and box map, then the procedure name
// and data. The object flags follow as children of object itself.
void PutTriObject(FtkChunk* object, const FtkTriMesh* mesh, FtkChunk* kept, FtkChunkLender* lender)
{
    FtkChunk* tri = FtkChunkAddChild(N_TRI_OBJECT, object);
    if (!tri)
        return;
    void* data = nullptr;
    // A lent array's chunk is made without data: the lender gives it when saved.
    auto lent = [lender](uint32_t tag, FtkChunk* parent) {
        FtkChunk* chunk = FtkChunkAddChild(tag, parent);
        if (chunk)
            chunk->lender = lender;
        return chunk;
    };
    // With a lender the point chunk is made without data; without one the vertices are copied, so
    // the record stays the caller's.
    if (mesh->vertexCount > 0 && mesh->vertices && lender) {
        lent(POINT_ARRAY, tri);
    } else if (mesh->vertexCount > 0 && mesh->vertices) {
        if (FtkChunkAddChildWithData(POINT_ARRAY, tri, &data) && data) {
            auto* d = static_cast<FtkPointArrayData*>(data);
            d->vertices = CopyArray(mesh->vertices, mesh->vertexCount);
            d->count = d->vertices ? mesh->vertexCount : 0;
        }
    }
    if (!FtkErrorPending() && mesh->texVertCount > 0 && mesh->texVerts && lender) {
        lent(TEX_VERTS, tri);
    } else if (!FtkErrorPending() && mesh->texVertCount > 0 && mesh->texVerts) {
        if (FtkChunkAddChildWithData(TEX_VERTS, tri, &data) && data) {
            auto* d = static_cast<FtkTexVertsData*>(data);
            d->texVerts = CopyArray(mesh->texVerts, mesh->texVertCount);
            d->count = d->texVerts ? mesh->texVertCount : 0;
        }
    }
    if (!FtkErrorPending() && mesh->useMapping) {
        if (FtkChunkAddChildWithData(MESH_TEXTURE_INFO, tri, &data) && data) {
            auto* d = static_cast<FtkMeshTextureInfoData*>(data);
            d->mapType = uint16_t(mesh->mapType);
            d->tileX = mesh->tileX;
            d->tileY = mesh->tileY;
            d->iconPos = mesh->iconPos;
            d->iconScaling = mesh->iconScaling;
            std::memcpy(d->xmatrix, mesh->mapMatrix, sizeof d->xmatrix);
            d->iconWidth = mesh->planeIconWidth;
            d->iconHeight = mesh->planeIconHeight;
            d->cylIconHeight = mesh->cylIconHeight;
        }
    }
    if (!FtkErrorPending() && mesh->vertexFlagCount > 0 && mesh->vertexFlags) {
        if (FtkChunkAddChildWithData(POINT_FLAG_ARRAY, tri, &data) && data) {
            auto* d = static_cast<FtkPointFlagArrayData*>(data);
            d->flags = CopyArray(mesh->vertexFlags, mesh->vertexFlagCount);
            d->count = d->flags ? mesh->vertexFlagCount : 0;
        }
    }
    // MESH_MATRIX and MESH_COLOR are put for every mesh, whatever their values.
    if (!FtkErrorPending() && FtkChunkAddChildWithData(MESH_MATRIX, tri, &data) && data)
        std::memcpy(static_cast<FtkMeshMatrixData*>(data)->xmatrix, mesh->meshMatrix, sizeof mesh->meshMatrix);
    if (!FtkErrorPending() && FtkChunkAddChildWithData(MESH_COLOR, tri, &data) && data)
        *static_cast<uint8_t*>(data) = mesh->meshColor;
    if (!FtkErrorPending() && mesh->faceCount > 0 && mesh->faces) {
        // data may still point at the MESH_COLOR data when a lender is given, since lent chunks
        // leave it unchanged; the !lender test below keeps it from being filled as face data.
        FtkChunk* faces = lender ? lent(FACE_ARRAY, tri) : FtkChunkAddChildWithData(FACE_ARRAY, tri, &data);
        if (faces && data && !lender) {
            auto* d = static_cast<FtkFaceArrayData*>(data);
            d->faces = CopyArray(mesh->faces, mesh->faceCount);
            d->count = d->faces ? mesh->faceCount : 0;
        }
        // Material groups are copied even with a lender and go under the FACE_ARRAY chunk, so no
        // faces means no groups.
        for (uint16_t g = 0; faces && mesh->matGroups && g < mesh->matGroupCount && !FtkErrorPending(); ++g) {
            const FtkMatGroup& group = mesh->matGroups[g];
            if (FtkChunkAddChildWithData(MSH_MAT_GROUP, faces, &data) && data) {
                auto* d = static_cast<FtkMshMatGroupData*>(data);
                d->name = FtkRecordText(group.name, sizeof group.name);
                d->faces = CopyArray(group.faces, group.faceCount);
                d->count = d->faces ? group.faceCount : 0;
            }
        }
        if (!FtkErrorPending() && faces && mesh->smoothGroups && lender) {
            lent(SMOOTH_GROUP, faces);
        } else if (!FtkErrorPending() && faces && mesh->smoothGroups) {
            if (FtkChunkAddChildWithData(SMOOTH_GROUP, faces, &data) && data) {
                auto* d = static_cast<FtkSmoothGroupData*>(data);
                // faceCount entries are copied: the record holds one smoothing entry per face.
                d->groups = CopyArray(mesh->smoothGroups, mesh->faceCount);
                d->count = d->groups ? mesh->faceCount : 0;
            }
        }
        if (!FtkErrorPending() && faces && mesh->useBoxMap) {
            if (FtkChunkAddChildWithData(MSH_BOXMAP, faces, &data) && data)
                for (int i = 0; i < 6 && !FtkErrorPending(); ++i)
                    static_cast<FtkMshBoxmapData*>(data)->names[i] = FtkRecordText(mesh->boxMap[i], sizeof mesh->boxMap[i]);
        }
    }
    if (!FtkErrorPending() && mesh->procData && mesh->procSize > 0) {
        // A procedure name over the PROC_NAME limit pushes ERR_STRING_TOO_LONG and returns, so
        // neither procedure chunk, object flag chunk nor kept chunk is added.
        if (strnlen(mesh->procName, sizeof mesh->procName) > FtkTextLimit(PROC_NAME)) {
            FtkPushError(ERR_STRING_TOO_LONG);
            return;
        }
        if (FtkChunkAddChildWithData(PROC_NAME, tri, &data) && data)
            static_cast<FtkNameData*>(data)->name = FtkRecordText(mesh->procName, sizeof mesh->procName);
        if (!FtkErrorPending() && FtkChunkAddChildWithData(PROC_DATA, tri, &data) && data) {
            auto* d = static_cast<FtkRawData*>(data);
            d->bytes = CopyArray(mesh->procData, mesh->procSize);
            d->size = d->bytes ? mesh->procSize : 0;
        }
    }
    // Each set flag adds an empty chunk of its tag under object; OBJ_PROCEDURAL is put only when
    // procedural is exactly 1 and procedure data exists.
    const struct {
        uint8_t flag;
        uint16_t tag;
    } flags[] = {{mesh->hidden, OBJ_HIDDEN}, {mesh->visLofter, OBJ_VIS_LOFTER}, {mesh->matte, OBJ_MATTE},
                 {mesh->doesntCast, OBJ_DOESNT_CAST}, {mesh->fast, OBJ_FAST}, {mesh->dontRcvShadow, OBJ_DONT_RCVSHADOW},
                 {mesh->frozen, OBJ_FROZEN}, {uint8_t(mesh->procedural == 1 && mesh->procData), OBJ_PROCEDURAL}};
    for (const auto& f : flags)
        if (f.flag && !FtkErrorPending())
            FtkChunkAddChild(f.tag, object);
    // The chunks handed back as kept by FtkNamedObjectForPut are put under the new N_TRI_OBJECT,
    // only when no error is pending.
    if (kept && !FtkErrorPending())
        FtkChunkInsertChild(tri, kept);
}

} // namespace

// Allocates the record when *mesh is null, resets its fields and sizes vertices and faces to the
// counts given. E.g. (4, 2, kFtkTriTexVerts) gives 4 zeroed vertices, 2 faces {0, 1, 2, 0} and 4
// texture vertices. Arrays whose bits are not given keep what they held.
void FtkTriMeshInit(FtkTriMesh** mesh, uint16_t vertexCount, uint16_t faceCount, uint32_t bits)
{
    if (!mesh) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!*mesh) {
        *mesh = static_cast<FtkTriMesh*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(FtkTriMesh)));
        if (!*mesh) {
            FtkPushError(ERR_NO_MEM);
            return;
        }
        **mesh = FtkTriMesh{};
    }
    FtkTriMesh* m = *mesh;
    // Counts and arrays kept by ResetFields are what AllocArrays resizes from, so a reused
    // record's arrays are grown or shrunk rather than leaked.
    ResetFields(m);
    m->vertexCount = vertexCount;
    m->faceCount = faceCount;
    FtkTriMeshAllocArrays(m, kFtkTriVertices | kFtkTriFaces);
    if (FtkErrorPending())
        return;
    // Texture vertices and vertex flags, when asked for, get one entry per vertex.
    if (bits & kFtkTriTexVerts) {
        m->texVertCount = vertexCount;
        FtkTriMeshAllocArrays(m, kFtkTriTexVerts);
        if (FtkErrorPending())
            return;
    }
    if (bits & kFtkTriVertexFlags) {
        m->vertexFlagCount = vertexCount;
        FtkTriMeshAllocArrays(m, kFtkTriVertexFlags);
        if (FtkErrorPending())
            return;
    }
    // Smoothing is sized by faceCount, not by a count of its own.
    if (bits & kFtkTriSmoothGroups)
        FtkTriMeshAllocArrays(m, kFtkTriSmoothGroups);
}

void FtkTriMeshAllocArrays(FtkTriMesh* mesh, uint32_t bits)
{
    if (!mesh) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // The arrays hold their counts' worth of entries except right after a
    // count changed, which is what the resize is for; the old size of an
    // array is not stored, so it is taken as the smaller of old and new.
    FtkTriMesh* m = mesh;
    uint32_t* sizes = m->arraySizes;
    if (bits & kFtkTriVertices)
        if (!Resize<FtkVector>(m->vertices, sizes[kVerts], m->vertexCount, FtkVector{}))
            return;
    if (bits & kFtkTriTexVerts)
        if (!Resize<FtkTexVert>(m->texVerts, sizes[kTex], m->texVertCount, FtkTexVert{}))
            return;
    // New faces point at vertices 0, 1 and 2.
    if (bits & kFtkTriFaces)
        if (!Resize<FtkFace>(m->faces, sizes[kFaces], m->faceCount, FtkFace{0, 1, 2, 0}))
            return;
    if (bits & kFtkTriMatGroups) {
        // Groups dropped by a shrink give back their face lists first.
        if (m->matGroups && sizes[kGroups] > m->matGroupCount)
            for (uint32_t g = m->matGroupCount; g < sizes[kGroups]; ++g)
                FtkMemFree(m->matGroups[g].faces);
        // A caller-given array (recorded size 0) has no entries freed above, since its old size is
        // unknown.
        if (!Resize<FtkMatGroup>(m->matGroups, sizes[kGroups], m->matGroupCount, FtkMatGroup{}))
            return;
    }
    if (bits & kFtkTriSmoothGroups)
        if (!Resize<uint32_t>(m->smoothGroups, sizes[kSmooth], m->faceCount, 0u))
            return;
    if (bits & kFtkTriProcData)
        if (!Resize<unsigned char>(m->procData, sizes[kProc], m->procSize, 0))
            return;
    // Last step: a failure here has already pushed ERR_NO_MEM and nothing follows.
    if (bits & kFtkTriVertexFlags)
        Resize<uint16_t>(m->vertexFlags, sizes[kFlags], m->vertexFlagCount, 0);
}

// Frees the selected arrays, sets them to null and clears their recorded sizes; the counts are
// left as they are.
void FtkTriMeshFreeArrays(FtkTriMesh* mesh, uint32_t bits)
{
    if (!mesh) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    uint32_t* sizes = mesh->arraySizes;
    // Generic over the pointer type so one release serves every array.
    auto release = [sizes](auto*& p, Slot slot) {
        FtkMemFree(p);
        p = nullptr;
        sizes[slot] = 0;
    };
    if (bits & kFtkTriVertices)
        release(mesh->vertices, kVerts);
    if (bits & kFtkTriTexVerts)
        release(mesh->texVerts, kTex);
    if (bits & kFtkTriFaces)
        release(mesh->faces, kFaces);
    if ((bits & kFtkTriMatGroups) && mesh->matGroups) {
        // Face lists are freed for the recorded number of groups, or for matGroupCount when the
        // array was the caller's and has no recorded size.
        const uint32_t groups = sizes[kGroups] ? sizes[kGroups] : mesh->matGroupCount;
        for (uint32_t g = 0; g < groups; ++g)
            FtkMemFree(mesh->matGroups[g].faces);
        release(mesh->matGroups, kGroups);
    }
    if (bits & kFtkTriSmoothGroups)
        release(mesh->smoothGroups, kSmooth);
    if (bits & kFtkTriProcData)
        release(mesh->procData, kProc);
    if (bits & kFtkTriVertexFlags)
        release(mesh->vertexFlags, kFlags);
}

// Gives a group a zeroed face list of faceCount entries. The new list is allocated before the old
// one is freed, so on ERR_NO_MEM the group keeps its previous list.
void FtkTriMeshSetGroupFaces(FtkTriMesh* mesh, uint16_t group, uint16_t faceCount)
{
    if (!mesh || faceCount == 0) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (mesh->faceCount == 0 || group >= mesh->matGroupCount || !mesh->matGroups) {
        FtkPushError(ERR_INVALID_DATA);
        return;
    }
    auto* faces = static_cast<uint16_t*>(FtkMemCalloc(__FILE__, __LINE__, faceCount, sizeof(uint16_t)));
    if (!faces) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    FtkMemFree(mesh->matGroups[group].faces);
    mesh->matGroups[group].faces = faces;
}

// Null or an already released record is accepted; afterwards *mesh is null.
void FtkTriMeshRelease(FtkTriMesh** mesh)
{
    if (!mesh || !*mesh)
        return;
    FtkTriMeshFreeArrays(*mesh, kFtkTriAllArrays);
    FtkMemFree(*mesh);
    *mesh = nullptr;
}

// Counts only named objects that pass HoldsTriObject; FtkTriMeshGetByIndex numbers the same
// objects.
uint32_t FtkTriMeshCount(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    return FtkNamedObjectCountIf(db, HoldsTriObject);
}

void FtkTriMeshGetByIndex(FtkDatabase* db, uint32_t index, FtkTriMesh** mesh)
{
    if (!db || !mesh) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!FtkCheckDatabase(db, false))
        return;
    // index is the ordinal among named objects holding a triangle object, not among all chunks.
    FtkChunk* object = FtkNamedObjectByOrdinal(db, index, HoldsTriObject);
    if (object && !FtkErrorPending())
        FtkTriMeshRead(object, mesh);
}

void FtkTriMeshRead(FtkChunk* namedObject, FtkTriMesh** mesh)
{
    // What is wrong in the record is placed in its chunk.
    const FtkErrorScope scope(namedObject ? namedObject->tag : 0, namedObject ? long(namedObject->position) : -1);
    // Errors pushed from here on carry the chunk's tag and position given to the scope, or -1 when
    // namedObject is null.
    if (!namedObject || !mesh) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* tri = nullptr;
    FtkChunkFindSibling(namedObject->children, N_TRI_OBJECT, &tri);
    // Only a NAMED_OBJECT with an N_TRI_OBJECT among its direct children is read.
    if (namedObject->tag != NAMED_OBJECT || !tri) {
        FtkPushError(ERR_WRONG_OBJECT);
        return;
    }
    // A reused record gives up every array it held, not only vertices and faces.
    if (*mesh)
        FtkTriMeshFreeArrays(*mesh, kFtkTriAllArrays);
    // Zero counts make the resize free vertices and faces, so the record starts empty.
    FtkTriMeshInit(mesh, 0, 0, 0);
    if (FtkErrorPending())
        return;
    FtkTriMesh* m = *mesh;
    // ResetFields keeps these counts, and their arrays were freed above, so they are cleared here.
    m->matGroupCount = m->texVertCount = m->vertexFlagCount = 0;
    m->procSize = 0;
    FtkChunk* copy = nullptr;
    // Reading a copied tree lets Take empty the copy's chunk data while the database's own chunks
    // keep theirs.
    FtkChunkCopyTree(namedObject, &copy);
    if (!copy)
        return;
    auto* name = static_cast<FtkNameData*>(FtkChunkDataRead(copy));
    if (!FtkErrorPending() && name)
        FtkCopyName(m->name, sizeof m->name, name->name);
    FtkChunk* copyTri = nullptr;
    FtkChunkFindSibling(copy->children, N_TRI_OBJECT, &copyTri);
    // Children are read in file order; a later chunk of the same tag replaces what an earlier one
    // gave.
    for (FtkChunk* c = copyTri ? copyTri->children : nullptr; c && !FtkErrorPending(); c = c->next)
        ReadTriChild(c, m);
    if (!FtkErrorPending()) {
        const struct {
            uint8_t* flag;
            uint16_t tag;
        } flags[] = {{&m->hidden, OBJ_HIDDEN}, {&m->visLofter, OBJ_VIS_LOFTER}, {&m->matte, OBJ_MATTE},
                     {&m->doesntCast, OBJ_DOESNT_CAST}, {&m->fast, OBJ_FAST}, {&m->dontRcvShadow, OBJ_DONT_RCVSHADOW},
                     {&m->frozen, OBJ_FROZEN}, {&m->procedural, OBJ_PROCEDURAL}};
        // Each object flag becomes 1 when its chunk is present and 0 otherwise.
        for (const auto& f : flags) {
            FtkChunk* found = nullptr;
            FtkChunkFindSibling(copy->children, f.tag, &found);
            *f.flag = found != nullptr;
        }
        // Smoothing is one entry per face even when the file had none for some.
        if (m->smoothGroups && m->faceCount == 0)
            FtkTriMeshFreeArrays(m, kFtkTriSmoothGroups);
        // Runs only when reading pushed no error, after all arrays are in place.
        Validate(m);
    }
    // The copy is freed on every path after it was made.
    FtkChunkFree(&copy);
}

void FtkTriMeshPut(FtkDatabase* db, const FtkTriMesh* mesh)
{
    // Same as the lent put with no lender: every array is copied into the new chunks.
    FtkTriMeshPutLent(db, mesh, nullptr);
}

void FtkTriMeshPutLent(FtkDatabase* db, const FtkTriMesh* mesh, FtkChunkLender* lender)
{
    if (!db || !mesh) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!FtkCheckDatabase(db, false))
        return;
    FtkChunk* kept = nullptr;
    // FtkNamedObjectForPut gives the object chunk for this name and may hand back kept chunks;
    // when no object comes back, they are freed.
    FtkChunk* object = FtkNamedObjectForPut(db, mesh->name, sizeof mesh->name, true, &kept);
    if (object && !FtkErrorPending())
        PutTriObject(object, mesh, kept, lender);
    else
        FtkChunkFree(&kept);
    // Any error during the put is followed by kPutFailed, so the caller sees both the cause and
    // the failed put.
    if (FtkErrorPending())
        FtkPushError(kPutFailed);
}

// Counts MSH_MAT_GROUP chunks from firstGroup through its later siblings; e.g. group,
// SMOOTH_GROUP, group gives 2. A null start gives 0.
uint32_t FtkTriMeshMatGroupCount(FtkChunk* firstGroup)
{
    uint32_t count = 0;
    for (FtkChunk* c = firstGroup; c; c = c->next)
        count += c->tag == MSH_MAT_GROUP;
    return count;
}

} // namespace duzsdk
