/*
 * Reads and writes cameras in a 3DS chunk database, where a camera is a named-object chunk holding
 * an N_CAMERA chunk. Counting and lookup by index pick out only the named objects that hold one,
 * and FtkCameraRead fills an FtkCamera from a copy of that chunk tree. FtkCameraPut goes the other
 * way, building the N_CAMERA chunk and its cone and range children under the named object it gets
 * back. Errors go onto a shared error state rather than being returned, and later steps test
 * FtkErrorPending before going on.
 */
#include "sdk/formats/3dsftk/FtkCamera.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkRecordSupport.h"

namespace duzsdk {

namespace {

// The filter for both counting and ordinal lookup, so the two agree on which named objects count
// as cameras.
bool HoldsCamera(FtkChunk* c)
{
    FtkChunk* found = nullptr;
    FtkChunkFindDescendant(c, N_CAMERA, &found);
    return found != nullptr;
}

// When creation yields no chunk nothing is appended and null comes back, so callers test the
// result before using data.
FtkChunk* AppendWithData(uint16_t tag, FtkChunk* parent, void** data)
{
    FtkChunk* c = nullptr;
    *data = FtkChunkCreateChildWithData(&c, tag);
    if (c)
        FtkChunkAppendChild(parent, c);
    return c;
}

} // namespace

void FtkCameraInit(FtkCamera** camera)
{
    if (!camera) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // An existing camera is reset to defaults instead of reallocated, so one record can be passed
    // to several reads.
    if (!*camera) {
        *camera = static_cast<FtkCamera*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(FtkCamera)));
        if (!*camera) {
            FtkPushError(ERR_NO_MEM);
            return;
        }
    }
    **camera = FtkCamera{};
}

void FtkCameraRelease(FtkCamera** camera)
{
    // Clears the caller's pointer, so a second release does nothing.
    if (!camera || !*camera)
        return;
    FtkMemFree(*camera);
    *camera = nullptr;
}

uint32_t FtkCameraCount(FtkDatabase* db)
{
    if (!db) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    return FtkNamedObjectCountIf(db, HoldsCamera);
}

void FtkCameraGetByIndex(FtkDatabase* db, uint32_t index, FtkCamera** camera)
{
    if (!db || !camera) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // The index counts only camera-holding named objects, not every named object.
    FtkChunk* object = FtkNamedObjectByOrdinal(db, index, HoldsCamera);
    if (object && !FtkErrorPending())
        FtkCameraRead(object, camera);
}

void FtkCameraRead(FtkChunk* namedObject, FtkCamera** camera)
{
    // What is wrong in the record is placed in its chunk.
    const FtkErrorScope scope(namedObject ? namedObject->tag : 0, namedObject ? long(namedObject->position) : -1);
    if (!camera || !namedObject) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    FtkChunk* cam = nullptr;
    FtkChunkFindSibling(namedObject->children, N_CAMERA, &cam);
    if (namedObject->tag != NAMED_OBJECT || !cam) {
        FtkPushError(ERR_WRONG_OBJECT);
        return;
    }
    FtkCameraInit(camera);
    if (FtkErrorPending())
        return;
    FtkCamera* c = *camera;
    FtkChunk* copy = nullptr;
    // The name and camera data are decoded from this copy, which is freed at the end.
    FtkChunkCopyTree(namedObject, &copy);
    if (!copy)
        return;
    auto* name = static_cast<FtkNameData*>(FtkChunkDataRead(copy));
    if (name && !FtkErrorPending())
        FtkCopyName(c->name, sizeof c->name, name->name);
    FtkChunkFindSibling(copy->children, N_CAMERA, &cam);
    auto* data = !FtkErrorPending() ? static_cast<FtkNCameraData*>(FtkChunkDataRead(cam)) : nullptr;
    // The field of view is 2400 over the focal length: a 50 lens gives 48, and FtkCameraPut turns
    // 48 back into 2400 / 48 = 50.
    if (data) {
        c->position = data->position;
        c->target = data->target;
        c->roll = data->bankAngle;
        // A zero lens has no field of view.
        if (data->focal == 0.0f)
            FtkPushError(ERR_INVALID_DATA);
        else
            c->fov = 2400.0f / data->focal;
    }
    // Only CAM_SEE_CONE and CAM_RANGES are read; any other child is passed over.
    for (FtkChunk* child = cam->children; child && !FtkErrorPending(); child = child->next) {
        if (child->tag == CAM_SEE_CONE) {
            c->showCone = 1;
        } else if (child->tag == CAM_RANGES) {
            auto* ranges = static_cast<FtkCamRangesData*>(FtkChunkDataRead(child));
            if (ranges) {
                c->nearRange = ranges->nearPlane;
                c->farRange = ranges->farPlane;
            }
        }
    }
    FtkChunkFree(&copy);
}

void FtkCameraPut(FtkDatabase* db, const FtkCamera* camera)
{
    if (!db || !camera) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!FtkCheckDatabase(db, true))
        return;
    // A zero field of view would make 2400 / fov divide by zero.
    if (camera->fov == 0.0f) {
        FtkPushError(ERR_INVALID_DATA);
        return;
    }
    FtkChunk* kept = nullptr;
    // A replaced camera leaves its cleared chunk and moves behind the others.
    FtkChunk* object = FtkNamedObjectForPut(db, camera->name, sizeof camera->name, false, &kept);
    void* data = nullptr;
    FtkChunk* cam = object ? AppendWithData(N_CAMERA, object, &data) : nullptr;
    if (cam && data) {
        auto* d = static_cast<FtkNCameraData*>(data);
        d->position = camera->position;
        d->target = camera->target;
        d->bankAngle = camera->roll;
        d->focal = 2400.0f / camera->fov;
        if (camera->showCone)
            AppendWithData(CAM_SEE_CONE, cam, &data);
        // Ranges are written even when both are zero, while the cone chunk is written only when
        // showCone is set.
        if (!FtkErrorPending() && AppendWithData(CAM_RANGES, cam, &data) && data) {
            static_cast<FtkCamRangesData*>(data)->nearPlane = camera->nearRange;
            static_cast<FtkCamRangesData*>(data)->farPlane = camera->farRange;
        }
    }
    // Either way the kept chunk is consumed: it moves under the new camera chunk on success and is
    // freed otherwise.
    if (kept && cam && !FtkErrorPending())
        FtkChunkAppendChild(cam, kept);
    else
        FtkChunkFree(&kept);
}

} // namespace duzsdk
