// What one piece of work gives back to the object pool (a manager's
// destroy), on the thread it runs on. Its objects may have been carved from
// any thread's regions (a manager filled on a worker thread, or handed to
// another): the blocks go back to those regions, which then stand empty in
// the lists of a thread that may never trim them. While one of these lives
// on a thread, the blocks that thread frees are weighed, and the regions
// they leave with nothing in use are marked as emptied by it, so that the
// work can give exactly those back, whichever thread's they are, and leave
// the other regions of running threads to serve their next objects.
#pragma once

#include <cstdint>

namespace duzplatform {

class ObjectPoolGivenBack {
public:
    // Begins on the calling thread; one begun earlier on it marks no
    // region until this one ends (its bytes count this one's too).
    ObjectPoolGivenBack() noexcept;
    ~ObjectPoolGivenBack();
    ObjectPoolGivenBack(const ObjectPoolGivenBack&) = delete;
    ObjectPoolGivenBack& operator=(const ObjectPoolGivenBack&) = delete;

    // The bytes of the pool's blocks the thread freed meanwhile (0 where
    // objects come from operator new). On the thread it began on.
    int64_t Bytes() const noexcept;
    // Unmaps the regions, of every thread, that the blocks freed meanwhile
    // left with nothing in use and that still hold nothing.
    void ReleaseEmptied() noexcept;

private:
    int64_t mFreedBefore;
    uint64_t mMark;
    uint64_t mOuterMark;
};

}  // namespace duzplatform
