#pragma once
// Keyframer records of a 3DS database: the settings (length, current frame,
// segment) and one motion record per node kind (object, camera, omni light,
// spotlight), each with its tracks. The caller owns the records and arrays.
#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"

#include <cstdint>

namespace duzsdk {

struct FtkChunk;
struct FtkDatabase;
struct FtkNameList;

struct FtkRotKey {
    float angle = 0, x = 0, y = 0, z = 1;
};
struct FtkMorphKey {
    char name[13] = " ";
};
// The hide track has key headers only.
struct FtkNoValue {};

template <typename V>
struct FtkTrack {
    uint32_t keyCount = 0;
    uint16_t flags = 0;
    FtkKeyHeader* keys = nullptr;
    V* values = nullptr;
};

struct FtkObjectMotion {
    char name[kFtkObjectNameSize] = {};
    char parent[kFtkParentNameSize] = {};
    uint16_t flags1 = 0, flags2 = 0;
    FtkVector pivot;
    char instance[kFtkObjectNameSize] = {};
    FtkVector bboxMin, bboxMax;
    FtkTrack<FtkVector> pos;
    FtkTrack<FtkRotKey> rot;
    FtkTrack<FtkVector> scale;
    FtkTrack<FtkMorphKey> morph;
    FtkTrack<FtkNoValue> hide;
    float morphSmooth = 24;
};

struct FtkCameraMotion {
    char name[kFtkObjectNameSize] = {};
    char parent[kFtkParentNameSize] = {};
    uint16_t flags1 = 0, flags2 = 0;
    FtkTrack<FtkVector> pos;
    FtkTrack<float> fov;
    FtkTrack<float> roll;
    char targetParent[kFtkParentNameSize] = {};
    FtkTrack<FtkVector> targetPos;
    uint16_t targetFlags1 = 0, targetFlags2 = 0;
};

struct FtkOmniMotion {
    char name[kFtkObjectNameSize] = {};
    char parent[kFtkParentNameSize] = {};
    uint16_t flags1 = 0, flags2 = 0;
    FtkTrack<FtkVector> pos;
    FtkTrack<FtkVector> color;
};

struct FtkSpotMotion {
    char name[kFtkObjectNameSize] = {};
    char parent[kFtkParentNameSize] = {};
    uint16_t flags1 = 0, flags2 = 0;
    FtkTrack<FtkVector> pos;
    FtkTrack<FtkVector> color;
    FtkTrack<float> hotspot;
    FtkTrack<float> falloff;
    FtkTrack<float> roll;
    char targetParent[kFtkParentNameSize] = {};
    FtkTrack<FtkVector> targetPos;
    uint16_t targetFlags1 = 0, targetFlags2 = 0;
};

struct FtkKfSettings {
    int32_t animLength = 30;
    int32_t curFrame = 0;
    uint8_t useSegment = 0;
    int32_t segBegin = 0, segEnd = 30;
};

void FtkObjectMotionInit(FtkObjectMotion** motion, uint32_t pos, uint32_t rot, uint32_t scale, uint32_t morph, uint32_t hide);
void FtkCameraMotionInit(FtkCameraMotion** motion, uint32_t pos, uint32_t fov, uint32_t roll, uint32_t targetPos);
void FtkOmniMotionInit(FtkOmniMotion** motion, uint32_t pos, uint32_t color);
void FtkSpotMotionInit(FtkSpotMotion** motion, uint32_t pos, uint32_t color, uint32_t hotspot, uint32_t falloff,
                       uint32_t roll, uint32_t targetPos);
void FtkObjectMotionRelease(FtkObjectMotion** motion);
void FtkCameraMotionRelease(FtkCameraMotion** motion);
void FtkOmniMotionRelease(FtkOmniMotion** motion);
void FtkSpotMotionRelease(FtkSpotMotion** motion);

uint32_t FtkObjectMotionCount(FtkDatabase* db);
uint32_t FtkCameraMotionCount(FtkDatabase* db);
uint32_t FtkOmniMotionCount(FtkDatabase* db);
uint32_t FtkSpotMotionCount(FtkDatabase* db);
void FtkCameraMotionNameList(FtkDatabase* db, FtkNameList** list);
void FtkSpotMotionNameList(FtkDatabase* db, FtkNameList** list);
void FtkOmniMotionNameList(FtkDatabase* db, FtkNameList** list);

void FtkObjectMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkObjectMotion** motion);
void FtkCameraMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkCameraMotion** motion);
void FtkOmniMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkOmniMotion** motion);
void FtkSpotMotionGetByIndex(FtkDatabase* db, uint32_t index, FtkSpotMotion** motion);

// Tracks a node lacks come back with no keys, whatever the record held.
void FtkObjectMotionRead(FtkChunk* node, FtkObjectMotion** motion);
void FtkCameraMotionRead(FtkChunk* node, FtkChunk* target, FtkCameraMotion** motion);
void FtkOmniMotionRead(FtkChunk* node, FtkOmniMotion** motion);
void FtkSpotMotionRead(FtkChunk* node, FtkChunk* target, FtkSpotMotion** motion);

void FtkObjectMotionPut(FtkDatabase* db, const FtkObjectMotion* motion);

// Makes again, from the putter's own sources, the record of an object node
// put without its content (FtkObjectMotionPutLent): its chunks are made from
// the record when the database is saved, one node at a time, and when a
// caller looks inside the node (which then keeps them). The lender stays
// alive until the database is saved or released.
class FtkObjectMotionLender : public FtkChunkLender {
public:
    // The node's record as it was put, in a new record the toolkit releases;
    // with `tracks` false its tracks may be left without keys. Null when it
    // cannot be made.
    virtual FtkObjectMotion* LendMotion(const FtkChunk& node, bool tracks) = 0;

    void* Lend(const FtkChunk& chunk) final;
    FtkChunk* LendChildren(const FtkChunk& node, bool namesOnly) final;
    bool LendsTag(uint32_t tag) const final;

protected:
    ~FtkObjectMotionLender() = default;
};

// As FtkObjectMotionPut, with the node's chunks lent: the database holds
// one chunk for the node. The record gives the names and flags the lender's
// records carry (its tracks are not used). A node that takes over the
// extra data of the node it replaces is made whole at once.
void FtkObjectMotionPutLent(FtkDatabase* db, const FtkObjectMotion* motion, FtkObjectMotionLender* lender);
void FtkCameraMotionPut(FtkDatabase* db, const FtkCameraMotion* motion);
void FtkOmniMotionPut(FtkDatabase* db, const FtkOmniMotion* motion);
void FtkSpotMotionPut(FtkDatabase* db, const FtkSpotMotion* motion);

void FtkKfSettingsInit(FtkKfSettings** settings);
void FtkKfSettingsRelease(FtkKfSettings** settings);
void FtkKfSettingsPut(FtkDatabase* db, const FtkKfSettings* settings);
// The settings of the database's KFDATA (defaults where a chunk is absent).
void FtkKfSettingsGet(FtkDatabase* db, FtkKfSettings** settings);

} // namespace duzsdk
