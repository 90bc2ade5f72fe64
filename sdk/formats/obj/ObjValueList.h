// The OBJ reader's lists of plain values (positions, uvs, normals, the
// numbers it keeps per position), and the storage they leave once they have
// served. A large file's lists and the mesh built from them are most of the
// memory of a read, and on the machines this runs on a first touch of a
// page costs more than the work done on it: so a list that is no longer
// needed hands its pages to an array of the mesh still to be made, instead
// of that array taking fresh ones.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/PageMemory.h"
#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KMemory.h"

namespace duzsdk {

// Bytes of a list's room made present at a time just ahead of its writes
// (platform/PageMemory.h): a list's last window, partly filled, leaves at
// most this much present and unused.
constexpr size_t kObjReadyBytes = size_t{256} << 10;

// Room for at least `count` values of T, more where a large block then fills
// whole huge pages; at most INT_MAX.
template <class T>
int ObjLargePageRoom(int count) {
    const size_t room = KMemLargePageSize(static_cast<size_t>(count) * sizeof(T)) / sizeof(T);
    return room > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(room);
}

// Sizes a large array about to be written whole: backed by huge pages where
// it covers them, its pages made present at once rather than a trap each.
template <class T>
bool ObjSizeLargeForOverwrite(KTypedArray<T>& array, int count) {
    if (!array.ResizeForOverwrite(count)) return false;
    KMemAdviseLargePages(array.Data(), static_cast<size_t>(count) * sizeof(T));
    duzplatform::PreparePagesForWriting(array.Data(), static_cast<size_t>(count) * sizeof(T));
    return true;
}

// A list in one block of storage that grows by a quarter at a time: the
// allocator remaps a large block in place, and the room past the count is
// never touched. A large list is backed by huge pages; its pages are made
// present a window at a time just ahead of the values written.
template <class T>
class ObjValueList {
public:
    size_t size() const { return static_cast<size_t>(mCount); }
    bool empty() const { return mCount == 0; }
    T& operator[](size_t index) { return mStorage.Data()[index]; }
    const T& operator[](size_t index) const { return mStorage.Data()[index]; }
    T* data() { return mStorage.Data(); }
    const T* data() const { return mStorage.Data(); }

    // False when the list cannot grow (INT_MAX values, or no memory).
    bool push_back(const T& value) {
        if (mCount == mReady && !MakeReady()) return false;
        mStorage.Data()[mCount++] = value;
        return true;
    }
    // `count` copies of the value in fitted storage; false (empty) when
    // there is no room for them.
    bool assign(size_t count, const T& value) {
        clear();
        if (count > static_cast<size_t>(INT_MAX) || !ObjSizeLargeForOverwrite(mStorage, static_cast<int>(count))) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) mStorage.Data()[i] = value;
        mCount = static_cast<int>(count);
        mReady = mCount;
        return true;
    }
    // Empties the list and frees its storage.
    void clear() {
        mStorage.Clear();
        mCount = 0;
        mReady = 0;
    }
    // The storage, which the list no longer holds: for ObjSpareStorage.
    KTypedArray<T> TakeStorage() {
        KTypedArray<T> storage(1);
        storage.Untyped() = std::move(mStorage.Untyped());
        mCount = 0;
        mReady = 0;
        return storage;
    }

private:
    // Room for the next value: the storage grown when full, and the pages
    // of the next window made present.
    bool MakeReady() {
        if (mCount == mStorage.Count() && !Grow()) return false;
        constexpr int kWindow = static_cast<int>(kObjReadyBytes / sizeof(T));
        const int room = mStorage.Count() - mCount;
        mReady = mCount + (room < kWindow ? room : kWindow);
        duzplatform::PreparePagesForWriting(mStorage.Data() + mCount, static_cast<size_t>(mReady - mCount) * sizeof(T));
        return true;
    }
    bool Grow() {
        if (mCount == INT_MAX) return false;
        const int step = mCount < 64 ? 16 : mCount / 4;
        const int grown = ObjLargePageRoom<T>(mCount <= INT_MAX - step ? mCount + step : INT_MAX);
        if (!mStorage.ResizeForOverwrite(grown)) return false;
        KMemAdviseLargePages(mStorage.Data(), static_cast<size_t>(grown) * sizeof(T));
        return true;
    }

    // Its count is its room, in blocks of one value; mCount values are
    // written, and its pages are present up to mReady (at most its room).
    KTypedArray<T> mStorage{1};
    int mCount = 0;
    int mReady = 0;
};

// Storage that lists of a read have left, kept for the arrays of a mesh
// made after them: an array given some writes over pages touched already,
// and only what it needs beyond them is new.
class ObjSpareStorage {
public:
    template <class T>
    void Keep(ObjValueList<T>& list) {
        KTypedArray<T> storage = list.TakeStorage();
        Keep(storage);
    }
    template <class T>
    void Keep(KTypedArray<T>& array) {
        if (array.Data() == nullptr) return;
        mSpares.emplace_back(1, 1);
        mSpares.back() = std::move(array.Untyped());
    }
    // Gives an empty array the kept storage that best holds `count`
    // elements (the smallest that holds them all, else the largest), as its
    // room; the array is left empty, to be sized for overwriting. Nothing
    // for an array that is not empty, or when nothing is kept.
    template <class T>
    void Give(KTypedArray<T>& array, int count) {
        if (array.Count() != 0 || mSpares.empty()) return;
        const int64_t needed = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T));
        size_t best = 0;
        for (size_t i = 1; i < mSpares.size(); ++i) {
            const int64_t bytes = Bytes(mSpares[i]);
            const int64_t bestBytes = Bytes(mSpares[best]);
            const bool holds = bytes >= needed;
            const bool bestHolds = bestBytes >= needed;
            if (holds ? !bestHolds || bytes < bestBytes : !bestHolds && bytes > bestBytes) best = i;
        }
        array.Untyped().TakeStorage(mSpares[best]);
        mSpares.erase(mSpares.begin() + static_cast<std::ptrdiff_t>(best));
    }
    void Clear() { mSpares.clear(); }

private:
    static int64_t Bytes(const KDynamicArray& spare) { return spare.Capacity() * spare.ElementSize(); }

    std::vector<KDynamicArray> mSpares;
};

}  // namespace duzsdk
