// Memory for the SDK's own small objects (plugs, properties, public objects
// and their internal twins). A scene of a million objects would otherwise
// touch a fresh 4 KiB page every few objects, and on these machines the first
// touch of a page costs far more than making the object on it. The pool
// carves objects out of 2 MiB regions advised as huge pages, in size classes
// of 16 bytes, and reuses the block of a destroyed object for a later object
// of its class. A region with nothing in use serves any class again, and
// goes back to the system at a trim, or by itself once most of the pool
// stands empty, so that a process that read one large scene does not keep
// its peak. Each thread carves from regions of its own, so that threads
// never wait for each other's blocks: a block may be freed on any thread
// (it goes back to the regions it came from), and a thread that ends leaves
// its regions to the next thread that starts, but for those that hold
// nothing, which go back to the system (a few kept for that next thread);
// work that frees blocks of many threads' regions can give back the ones it
// emptied (platform/ObjectPoolGivenBack.h). Its blocks count in the
// memory account of the thread that takes or frees them
// (platform/ThreadMemory.h). Under AddressSanitizer it is plain operator
// new and delete, so that every object stays visible to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace duzplatform {

// A block of at least size bytes, aligned to 16; larger requests than the
// pool serves go to operator new. Never null (throws std::bad_alloc as
// operator new does when memory runs out).
void* ObjectPoolAllocate(std::size_t size);
// The same, null when memory runs out.
void* ObjectPoolAllocateNoThrow(std::size_t size) noexcept;
// Gives back a block from ObjectPoolAllocate of the same size.
void ObjectPoolFree(void* block, std::size_t size) noexcept;

// What the pool holds, for a caller that weighs its memory beside the C
// library heap's (which does not see the pool's regions).
struct ObjectPoolFigures {
    int64_t bytesInUse = 0;    // blocks handed out and not given back
    int64_t peakInUse = 0;     // the most in use since ObjectPoolMarkPeak, each
                               // thread's most added up when several allocate
    int64_t bytesMapped = 0;   // regions mapped, used or not
    int64_t bytesIdle = 0;     // of them, regions with nothing in use
    int64_t allocations = 0;   // blocks handed out so far
};
ObjectPoolFigures ObjectPoolStatus();
// Starts the peak afresh from what is in use now.
void ObjectPoolMarkPeak();
// Unmaps the regions that hold no block in use, every thread's, as
// malloc_trim does for the C library heap: objects made after it touch
// fresh pages. Live blocks stay where they are; the cost is a step per
// region given back.
void ObjectPoolTrim();
// The same for the calling thread's regions and those no thread holds (a
// thread that ended left them), leaving other threads' regions to serve
// their next objects: for a manager's end.
void ObjectPoolTrimThread();
// The regions the calling thread carves its blocks from, named so that
// they can be given back from any thread later. The regions outlive the
// thread (the next thread to start carves from them). Null where objects
// come from operator new, or when no regions could be set up.
struct ObjectPoolRegions;
ObjectPoolRegions* ObjectPoolThreadRegions() noexcept;
// Unmaps those of them that hold no block in use, under their own lock
// alone: a thread carving from them waits for that, no other thread does.
void ObjectPoolTrimRegions(ObjectPoolRegions* regions) noexcept;
// False where objects come from operator new (the sanitizer builds).
bool ObjectPoolActive();

// A base whose objects (and those of every class below it) come from the
// pool; over-aligned ones from the global operator new.
struct ObjectPoolAllocated {
    static void* operator new(std::size_t size) { return ObjectPoolAllocate(size); }
    static void operator delete(void* block, std::size_t size) { ObjectPoolFree(block, size); }
    static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
    static void operator delete(void* block, std::align_val_t align) { ::operator delete(block, align); }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return ObjectPoolAllocateNoThrow(size);
    }
};

}  // namespace duzplatform
