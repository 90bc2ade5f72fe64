#pragma once
// Open files of the 3DS toolkit: a table of 252 slots and the current file
// through which every primitive reads or writes, both in the current
// context (FtkContext.h).
#include <cstdint>
#include <cstdio>

namespace duzsdk {

constexpr int kFtkMaxFiles = 252;
constexpr uint8_t kFtkNoSlot = 255;
constexpr uint32_t kFtkModeRead = 1;
constexpr uint32_t kFtkModeWrite = 2;

struct FtkFile {
    FILE* stream = nullptr;
    char* name = nullptr;
    uint32_t mode = 0;
    uint8_t slot = kFtkNoSlot;
    char* buffer = nullptr;
    uint32_t bufferSize = 0;
    uint8_t temporary = 0;
    // Raised each time the slot is handed to a record, so a chunk that
    // remembers a slot can tell a reused slot from its own file.
    uint32_t generation = 0;
    // Where the file stands, -1 when unknown: a tell or a seek to where it
    // stands already asks the system nothing (the stream's own would, once
    // for each chunk of a file).
    long position = -1;
    // A file opened for reading is read by position into `buffer`, which
    // holds bufferFill bytes of the file from bufferStart: the records are
    // read back and forth across the file, and a seek of the stream costs
    // a system call each time.
    long bufferStart = 0;
    uint32_t bufferFill = 0;
    // Told, with readWatchData, where each fill of the read buffer (or a
    // read past it) ends: a reader's progress through the file, at a cost
    // of one call per buffer.
    void (*readWatch)(void* data, long end) = nullptr;
    void* readWatchData = nullptr;
};

FtkFile* FtkFileRecordCreate();
FtkFile* FtkFileOpen(const char* name, const char* mode);
void FtkFileClose(FtkFile* file);
void FtkCloseAllFiles();
void FtkFileTableInit();
void FtkFileTableAdd(FtkFile* file);
void FtkFileTableRemove(FtkFile* file);
FtkFile* FtkFileByIndex(uint8_t index);
FtkFile* FtkFileFindByName(const char* name);
bool FtkFileIndexIsOpen(uint8_t index);
uint32_t FtkFileUsedSlots();
// Generation of the record now in the slot; 0 when the slot is empty.
uint32_t FtkFileSlotGeneration(uint8_t index);
void FtkSetCurrentFile(FtkFile* file);
void FtkSetCurrentFileByIndex(uint8_t index);
FtkFile* FtkCurrentFileRecord();
FILE* FtkCurrentFile();
uint8_t FtkCurrentFileIndex();
long FtkFileTell();
int FtkFileSeek(long position);
// Reads `count` bytes of the current file at its position; false (nothing
// pushed) when the file ends first or cannot be read.
bool FtkFileRead(void* bytes, size_t count);
// The current file moved by a write of `count` bytes, or (on a failure) to
// where the stream alone knows.
void FtkFileAdvance(bool done, size_t count);
// Size of the current file in bytes, -1 when there is none.
long FtkFileSize();
void FtkFileMoveToTemporary(FtkFile* file);

// Error list cleared and every file of the current context closed; called
// before each 3DS write.
void FtkReset();

} // namespace duzsdk
