// A 3DS file of keyframer object nodes without objects, put by the 3DS
// toolkit: the nodes a reader's memory and time are measured on by the
// thousand.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

namespace duzbench {

// Puts count nodes from one motion record of positionKeys position keys
// (one rotation and one scaling key), which shape(motion, i) fills for the
// i-th node (its name at the least). Whether the file was written whole.
template <typename Shape>
bool WriteKeyframerFile(const std::string& path, int64_t count, uint32_t positionKeys, Shape&& shape) {
    duzsdk::FtkReset();
    duzsdk::FtkDatabase* db = nullptr;
    duzsdk::FtkDatabaseInit(&db);
    duzsdk::FtkDatabaseCreate(db, duzsdk::kFtkMeshDatabase);
    duzsdk::FtkObjectMotion* motion = nullptr;
    duzsdk::FtkObjectMotionInit(&motion, positionKeys, 1, 1, 0, 0);
    for (int64_t i = 0; i < count; ++i) {
        shape(*motion, i);
        duzsdk::FtkObjectMotionPut(db, motion);
    }
    duzsdk::FtkFile* out = duzsdk::FtkFileOpen(path.c_str(), "wb");
    duzsdk::FtkDatabaseSave(out, db);
    duzsdk::FtkFileClose(out);
    duzsdk::FtkObjectMotionRelease(&motion);
    duzsdk::FtkDatabaseRelease(&db);
    const bool whole = !duzsdk::FtkErrorPending();
    duzsdk::FtkReset();
    return whole;
}

}  // namespace duzbench
