#pragma once
// What the 3DS toolkit keeps between its calls: the open files and the one
// every primitive reads or writes through, the errors pushed, the chunk and
// the named object being written, and the node numbers a keyframer save
// lends. Each 3DS reader and writer owns a context and makes it the current
// one for each of its calls (FtkContextScope), so that reads and writes in
// other threads, or one reader and one writer interleaved in a thread, never
// share a file, a slot or an error; a reader may even be opened in one
// thread and read in another. Toolkit calls made outside any scope (a
// program that uses the toolkit on its own) go to a context of the calling
// thread's own.
#include "sdk/formats/3dsftk/FtkError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace duzsdk {

struct FtkChunk;
struct FtkFile;

struct FtkFileTable {
    FtkFile** slots = nullptr;
    uint32_t used = 0;
    FtkFile* current = nullptr;
    uint8_t currentIndex = 0;
};

struct FtkErrorState {
    FtkErrorEntry entries[kFtkErrorSlots + 1];
    FtkErrorEntry overflow;
    bool pending = false;
    FtkErrorPlace first;
    FtkWriteRefusal refusal;
};

// The number a keyframer save gave a lent node, and its parent's.
struct FtkLentNumber {
    const FtkChunk* node;
    int16_t id;
    int16_t parent;
};

class FtkContext {
public:
    FtkContext() = default;
    // Closes the files still open in it and frees its table.
    ~FtkContext();
    FtkContext(const FtkContext&) = delete;
    FtkContext& operator=(const FtkContext&) = delete;

    FtkFileTable files;
    FtkErrorState errors;
    // The innermost chunk being read or written.
    const FtkErrorScope* scope = nullptr;
    // The name of the object whose chunks are being written.
    std::string writeOwner;
    // The lent nodes' numbers of the save under way, ordered by node.
    std::vector<FtkLentNumber> lentNumbers;
    // The node of the last save whose parent could not be numbered, "" if none.
    std::string unnumberedParentOf;
};

// The current context of the calling thread; see FtkCurrentContext.
extern constinit thread_local FtkContext* tFtkCurrentContext;
FtkContext& FtkThreadContext();

inline FtkContext& FtkCurrentContext()
{
    FtkContext* context = tFtkCurrentContext;
    return context ? *context : FtkThreadContext();
}

// Makes a context the calling thread's current one for the life of the
// scope; the one before comes back at its end. Scopes nest.
class FtkContextScope {
public:
    explicit FtkContextScope(FtkContext& context) : mOuter(tFtkCurrentContext) { tFtkCurrentContext = &context; }
    ~FtkContextScope() { tFtkCurrentContext = mOuter; }
    FtkContextScope(const FtkContextScope&) = delete;
    FtkContextScope& operator=(const FtkContextScope&) = delete;

private:
    FtkContext* mOuter;
};

} // namespace duzsdk
