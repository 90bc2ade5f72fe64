/*
 * Keeps the toolkit's error list in the current context. FtkPushError stores codes in a fixed row
 * of slots, and for the first error since a reset it records where reading stood and the chunk of
 * the innermost FtkErrorScope. Scopes chain through mOuter: each constructor makes itself current
 * and each destructor restores the outer one, so they must end in the reverse order they began.
 * FtkRefuseWrite keeps the first write refusal beside the code it pushes, with the owner name that
 * FtkWriteOwnerScope saves and restores. FtkErrorReset wipes the whole state at once.
 */
#include "sdk/formats/3dsftk/FtkError.h"

#include "sdk/formats/3dsftk/FtkContext.h"
#include "sdk/formats/3dsftk/FtkFile.h"

#include <utility>

namespace duzsdk {

namespace {

// Fetched from the current context on every call, so a thread or read with another context sees
// another list.
FtkErrorState& State()
{
    return FtkCurrentContext().errors;
}

// Indexed by code, so the order must follow FtkErrorCode from 0 through ERR_TOO_MANY_FILES.
const char* const kTexts[] = {
    "NO_FTK_ERRORS: No errors are pending",
    "ERR_NO_MEM: Not enough memory to complete operation",
    "ERR_INVALID_ARG: The argument passed to the function is invalid.  Usually caused by a NULL pointer or an out of range numeric argument.",
    "ERR_INVALID_DATA: The structure passed as an argument to the function has invalid or out of range data in its fields.",
    "ERR_INVALID_CHUNK: An invalid chunk structure was encountered while reading the database. Usually caused by a corrupt database or file",
    "ERR_INVALID_DATABASE: The database passed as an argument has not be created yet.",
    "ERR_WRONG_DATABASE: The database passed as an argument is the wrong kind of database for this function.",
    "ERR_UNFOUND_CHUNK: The database is missing important file chunks needed to fill out the requested structure.  Usually caused by a corrupt database or file",
    "ERR_WRONG_OBJECT: The name passed to the functions exists, but is not the type of object asked for.  For example, asking for a mesh object with the GetCameraByName3ds function.",
    "ERR_NO_SUCH_FILE: The filename passed as an argument for reading does not exist",
    "ERR_INIT_FAILED: Failed to initialize structure passed as an argument",
    "ERR_OPENING_FILE: Could not open requested file",
    "ERR_CLOSING_FILE: Could not close requested file",
    "ERR_READING_FILE: Error occured while reading file",
    "ERR_CREATING_DATABASE: Error occured while creating database",
    "ERR_READING_DATABASE: Error occured while reading database",
    "ERR_WRITING_DATABASE: Error occured while writing database",
    "ERR_WRITING_FILE: Error occured while writing file",
    "ERR_STRING_TOO_LONG: String encountered in file, structure, or as an argument was longer than expected.  Possibly caused by an uninitialed pointer, corrupt file or database",
    "ERR_TOO_MANY_FILES: The toolkit has reached its maximum open file limit of 252 files.",
};

} // namespace

const char* FtkErrorText(int32_t code)
{
    // Negative codes and the gap 20..21 get the unknown text; N_ERRORS has a text of its own.
    if (code >= 0 && code <= ERR_TOO_MANY_FILES)
        return kTexts[code];
    if (code == N_ERRORS)
        return "N_ERRORS: More errors were reported then could be recorded.";
    return "Unknown error code was encountered";
}

const char* FtkPushError(int32_t code)
{
    if (code == 0)
        return nullptr;
    FtkErrorState& s = State();
    // The place is taken only for the first error since the last reset; later errors leave it as
    // it is. The offset is -1 when no file is current.
    if (!s.pending) {
        s.first = FtkErrorPlace{};
        s.first.offset = FtkFileTell();
        if (const FtkErrorScope* scope = FtkCurrentContext().scope) {
            s.first.inChunk = true;
            s.first.tag = scope->mTag;
            s.first.chunkStart = scope->mChunkStart;
        }
    }
    s.pending = true;
    // Takes the first slot whose code is 0 and zeroes the code after it, so a reader of FtkErrorAt
    // stops there.
    for (int i = 0; i < kFtkErrorSlots; ++i) {
        if (s.entries[i].code == 0) {
            s.entries[i] = {code, FtkErrorText(code)};
            s.entries[i + 1].code = 0;
            return s.entries[i].text;
        }
    }
    // Once every slot is full, the first error left over is kept. Any later one replaces it with
    // N_ERRORS: with 19 slots, the 20th error is kept and the 21st turns the entry into N_ERRORS.
    if (s.overflow.code == 0)
        s.overflow = {code, FtkErrorText(code)};
    else
        s.overflow = {N_ERRORS, FtkErrorText(N_ERRORS)};
    return s.overflow.text;
}

bool FtkErrorPending()
{
    return State().pending;
}

FtkErrorEntry FtkErrorAt(int index)
{
    // Out of range gives an entry with code 0 and no text.
    if (index < 0 || index >= kFtkErrorSlots)
        return {};
    return State().entries[index];
}

FtkErrorEntry FtkErrorOverflow()
{
    return State().overflow;
}

void FtkErrorReset()
{
    // Also clears the first place and the write refusal.
    State() = FtkErrorState{};
}

FtkErrorPlace FtkErrorFirstPlace()
{
    return State().first;
}

void FtkRefuseWrite(FtkWriteRefusal::Kind kind, float value, uint64_t limit)
{
    FtkContext& context = FtkCurrentContext();
    FtkErrorState& s = context.errors;
    // Only the first refusal is kept, but the code is pushed on every call.
    if (s.refusal.kind == FtkWriteRefusal::kNone) {
        s.refusal.kind = kind;
        s.refusal.tag = context.scope ? context.scope->mTag : 0;
        s.refusal.owner = context.writeOwner;
        s.refusal.value = value;
        s.refusal.limit = limit;
    }
    FtkPushError(kind == FtkWriteRefusal::kNotFinite ? ERR_INVALID_DATA : ERR_WRITING_FILE);
}

const FtkWriteRefusal& FtkWriteRefusalOf()
{
    return State().refusal;
}

// The outer owner name is moved aside and the current one cleared, so an inner scope names nothing
// until FtkSetWriteOwner.
FtkWriteOwnerScope::FtkWriteOwnerScope() : mOuter(std::move(FtkCurrentContext().writeOwner))
{
    FtkCurrentContext().writeOwner.clear();
}

FtkWriteOwnerScope::~FtkWriteOwnerScope()
{
    FtkCurrentContext().writeOwner = std::move(mOuter);
}

void FtkSetWriteOwner(const char* name)
{
    // Null stands for no owner.
    FtkCurrentContext().writeOwner = name ? name : "";
}

// Becomes the innermost scope; the one current before it is restored by the destructor.
FtkErrorScope::FtkErrorScope(uint32_t tag, long chunkStart)
    : mOuter(FtkCurrentContext().scope), mTag(tag), mChunkStart(chunkStart)
{
    FtkCurrentContext().scope = this;
}

FtkErrorScope::~FtkErrorScope()
{
    FtkCurrentContext().scope = mOuter;
}

} // namespace duzsdk
