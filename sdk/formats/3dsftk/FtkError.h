#pragma once
// Error list of the 3DS file toolkit, kept in the current context
// (FtkContext.h): a read or write sees its own errors only.
#include <cstdint>
#include <string>

namespace duzsdk {

enum FtkErrorCode : int32_t {
    NO_FTK_ERRORS = 0,
    ERR_NO_MEM = 1,
    ERR_INVALID_ARG = 2,
    ERR_INVALID_DATA = 3,
    ERR_INVALID_CHUNK = 4,
    ERR_INVALID_DATABASE = 5,
    ERR_WRONG_DATABASE = 6,
    ERR_UNFOUND_CHUNK = 7,
    ERR_WRONG_OBJECT = 8,
    ERR_NO_SUCH_FILE = 9,
    ERR_INIT_FAILED = 10,
    ERR_OPENING_FILE = 11,
    ERR_CLOSING_FILE = 12,
    ERR_READING_FILE = 13,
    ERR_CREATING_DATABASE = 14,
    ERR_READING_DATABASE = 15,
    ERR_WRITING_DATABASE = 16,
    ERR_WRITING_FILE = 17,
    ERR_STRING_TOO_LONG = 18,
    ERR_TOO_MANY_FILES = 19,
    N_ERRORS = 22,
};

struct FtkErrorEntry {
    int32_t code = 0;
    const char* text = nullptr;
};

constexpr int kFtkErrorSlots = 19;

// Records the code (0 does nothing) and returns the text of what was stored.
const char* FtkPushError(int32_t code);
const char* FtkErrorText(int32_t code);
bool FtkErrorPending();
// Entry i of 0..18; code 0 past the last stored one.
FtkErrorEntry FtkErrorAt(int index);
// The first error that did not fit, or N_ERRORS once a second one came.
FtkErrorEntry FtkErrorOverflow();
// Clears the list and the pending flag, so one bad file does not disable the
// toolkit for the rest of the process.
void FtkErrorReset();

// Where the first error since the last reset was met: the chunk being read
// then, when one was (its tag and where it starts), and where in the
// current file reading stood (-1 when no file was open).
struct FtkErrorPlace {
    bool inChunk = false;
    uint32_t tag = 0;
    long chunkStart = -1;
    long offset = -1;
};
FtkErrorPlace FtkErrorFirstPlace();

// What a save could not write, beyond the code it pushed, so that a caller
// can say it: a float that is not finite (a 3DS file holds finite 32-bit
// floats; a double past their range became infinite on its way there), or
// a file that passed the bytes its chunk lengths span. The first since the
// last reset, with the chunk being written and the object it belongs to.
struct FtkWriteRefusal {
    enum Kind { kNone, kNotFinite, kTooLarge };
    Kind kind = kNone;
    uint32_t tag = 0;     // the chunk being written; 0 outside one
    std::string owner;    // its named object, material or keyframer node; "" when none
    float value = 0;      // kNotFinite: the value
    uint64_t limit = 0;   // kTooLarge: the most bytes the file may have
};
// Pushes ERR_INVALID_DATA (kNotFinite, with the value) or ERR_WRITING_FILE
// (kTooLarge, with the limit) and keeps the refusal when it is the first.
void FtkRefuseWrite(FtkWriteRefusal::Kind kind, float value, uint64_t limit);
const FtkWriteRefusal& FtkWriteRefusalOf();

// While a scope lives, an error pushed is placed in its chunk (the innermost
// scope's); the readers of the chunk tree and of chunk data open one for
// each chunk they read, and the tree write for each chunk it writes.
class FtkErrorScope {
public:
    FtkErrorScope(uint32_t tag, long chunkStart);
    ~FtkErrorScope();
    FtkErrorScope(const FtkErrorScope&) = delete;
    FtkErrorScope& operator=(const FtkErrorScope&) = delete;

private:
    friend const char* FtkPushError(int32_t code);
    friend void FtkRefuseWrite(FtkWriteRefusal::Kind kind, float value, uint64_t limit);
    const FtkErrorScope* mOuter;
    uint32_t mTag;
    long mChunkStart;
};

// While an owner scope lives, a refusal names the object its name (given
// by FtkSetWriteOwner) belongs to; the tree write opens one for each
// named object, material and keyframer node, and gives it the name as it
// writes it. The outer scope's name comes back when a scope ends.
class FtkWriteOwnerScope {
public:
    FtkWriteOwnerScope();
    ~FtkWriteOwnerScope();
    FtkWriteOwnerScope(const FtkWriteOwnerScope&) = delete;
    FtkWriteOwnerScope& operator=(const FtkWriteOwnerScope&) = delete;

private:
    std::string mOuter;
};
void FtkSetWriteOwner(const char* name);

} // namespace duzsdk
