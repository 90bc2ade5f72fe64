// An object of each thread, made on the thread's first Get and destroyed
// when the thread ends: a thread_local object with a destructor, but one
// whose making may fail. The C library registers the destructor of a
// thread_local object when it is first used, and ends the whole process
// when it has no memory for that; here memory running out gives null, for
// the work that asked to fail as it fails on any allocation.
//
// Held as a static (a function's own): the key is made with it, once.
#pragma once

#include <pthread.h>

#include <new>

#include "platform/ThreadMemory.h"

namespace duzplatform {

template <typename T>
class ThreadObject {
public:
    ThreadObject() noexcept : mReady(pthread_key_create(&mKey, &Destroy) == 0) {}
    ~ThreadObject() {
        if (!mReady) return;
        // The thread that ends the process has its own freed here: thread
        // ends run no destructors for it.
        Destroy(pthread_getspecific(mKey));
        pthread_key_delete(mKey);
        // A static destroyed after this one that still asks gets null, not
        // an object under a deleted key.
        mReady = false;
    }
    ThreadObject(const ThreadObject&) = delete;
    ThreadObject& operator=(const ThreadObject&) = delete;

    // The calling thread's object, made now if it has none; null when it
    // cannot be made.
    T* Get() noexcept {
        if (!mReady) return nullptr;
        if (void* held = pthread_getspecific(mKey)) return static_cast<T*>(held);
        T* made = nullptr;
        try {
            made = new T();
        } catch (...) {
            ThreadMemoryFailed();
            return nullptr;
        }
        if (pthread_setspecific(mKey, made) != 0) {
            delete made;
            ThreadMemoryFailed();
            return nullptr;
        }
        return made;
    }

private:
    static void Destroy(void* object) noexcept { delete static_cast<T*>(object); }

    pthread_key_t mKey{};
    bool mReady;
};

}  // namespace duzplatform
