// What a class's creator does to make one of its public objects, so that
// memory running out keeps nothing of it.
#pragma once

#include <new>

#include "platform/ThreadMemory.h"
#include "sdk/object/KDuzPlug.h"

namespace duzsdk {

// The plug make() gives (a plain new expression of the class, from its
// creator, which may reach its constructor) finished by its PostCreate;
// null, with nothing of it kept, when memory runs out in either: a creator
// never throws std::bad_alloc, its callers take the null. A plain new, not
// the nothrow form: a constructor that throws then gives its block back
// (the object pool frees a block by its size, which the nothrow form's
// cleanup cannot know). A PostCreate that throws deletes the plug it was
// finishing (with all it made); any failure but memory is thrown on. The
// thread's work learns why there is none.
template <typename Make>
auto KDuzMakePlug(Make&& make) -> decltype(make()) {
    decltype(make()) plug = nullptr;
    try {
        plug = make();
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
        return nullptr;
    }
    try {
        plug->PostCreate();
    } catch (const std::bad_alloc&) {
        delete static_cast<KDuzPlug*>(plug);
        duzplatform::ThreadMemoryFailed();
        return nullptr;
    } catch (...) {
        delete static_cast<KDuzPlug*>(plug);
        throw;
    }
    return plug;
}

// The object a creator gave, for work that fails whole when memory runs
// out (a read, a write): a creator gives null only then, which becomes
// std::bad_alloc here for the work's guard to take, rather than a part
// left out.
template <typename T>
T* KDuzMade(T* object) {
    if (object == nullptr) throw std::bad_alloc();
    return object;
}

}  // namespace duzsdk
