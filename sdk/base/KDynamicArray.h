#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace duzsdk {

// Untyped growable array of plain bytes. Elements are copied with memory
// moves; no constructor or destructor ever runs on them, so arrays of objects
// hold pointers and their owner frees the objects. Storage comes from the
// allocation hooks (KMemory.h) in whole blocks of `blockSize` elements; an
// array told to keep small storage in the object pool (SetSmallStorageInPool)
// takes storage of at most kSmallStorageBytes from there instead.
//
// Every operation that grows the array fails cleanly (result -1 or false,
// array unchanged) when the size does not fit or the allocation fails.
class KDynamicArray {
public:
    // Storage up to this many bytes goes to the object pool when the array
    // keeps small storage there.
    static constexpr int kSmallStorageBytes = 128;

    // A block size below 1 becomes 1; an element size below 1 becomes 1.
    explicit KDynamicArray(int blockSize = 16, int elementSize = static_cast<int>(sizeof(void*)));
    ~KDynamicArray();

    KDynamicArray(const KDynamicArray&) = delete;
    KDynamicArray& operator=(const KDynamicArray&) = delete;
    KDynamicArray(KDynamicArray&& other) noexcept;
    KDynamicArray& operator=(KDynamicArray&& other) noexcept;

    // Inserts a copy of the element's bytes; an index above the count appends.
    // Returns the index used; -1 for a negative index or on failure.
    int InsertAt(int index, const void* element);
    int Add(const void* element) { return InsertAt(count_, element); }
    // For arrays of pointer-sized elements: appends the pointer. -1 on
    // failure or when the element size is not that of a pointer.
    int AddPointer(const void* value);

    // Moves the tail down by one element; the storage is kept. False for an
    // index outside 0 .. count - 1.
    bool RemoveAt(int index);
    // Removes and returns the last element of a pointer array; null when empty.
    void* RemoveLast();

    bool IsValidIndex(int index) const { return index >= 0 && index < count_; }

    // Count 0, storage kept.
    void Empty() { count_ = 0; }
    // Frees the storage; count and capacity 0.
    void Clear();

    // Exactly ceil(n / blockSize) blocks (at least one); elements dropped or
    // added read as zero bytes. False (unchanged) for n < 0 or on failure.
    bool Resize(int n);
    // As Resize, but the elements from the old count up to n are left as the
    // storage holds them, for a caller that writes every one of them at once:
    // a large array is then touched once instead of twice. What lies past n
    // still reads as zero bytes.
    bool ResizeForOverwrite(int n);
    // Fits the storage to the count, from then on in blocks of one element
    // (an array made in large blocks keeps no slack). Empty, it frees the
    // storage. False (unchanged) on failure.
    bool ShrinkToFit();
    // Room for exactly n elements (never fewer than the count), from then on
    // in blocks of one element, as ShrinkToFit leaves it: an array whose
    // final size is known is made fitted at once rather than fitted after.
    // The room past the count reads as zero bytes. Fitted storage that
    // belongs in the object pool (SetSmallStorageInPool) moves there. False
    // (unchanged) on failure or for n < 0.
    bool ReserveExactly(int n);
    // Empties this array and takes the other's storage as room for elements
    // of its own size (as many whole ones as the bytes hold, in blocks of one
    // element); the other is left empty. The bytes are left as they are, for
    // a caller that is about to write every element (ResizeForOverwrite):
    // memory another list of a step has touched already then serves again
    // instead of fresh pages. A block of the object pool serves only when
    // whole elements of this size fill it; otherwise it is given back and
    // this array is left without storage.
    void TakeStorage(KDynamicArray& other);
    // Appends n zero-filled elements. False (unchanged) for n < 0 or on failure.
    bool AddZeroed(int n);
    // Above the count: appends zero-filled elements; otherwise cuts the count.
    bool SetCount(int n);

    // Where storage made from now on comes from: on, storage of at most
    // kSmallStorageBytes comes from the object pool, larger storage from the
    // allocation hooks. For arrays that exist by the million and mostly hold
    // a few elements (a mesh's points, polygons and corners, a layer
    // element's entries): a block of the C heap would cost each of them a
    // header and rounding on top, and the hooks would see every one. The
    // storage held now stays where it is until the array next reallocates or
    // fits it (ReserveExactly). The setting belongs to the array itself: a
    // move into it keeps it (and brings small storage into the pool), a
    // move-constructed array takes the other's.
    void SetSmallStorageInPool(bool inPool) { smallStorageInPool_ = inPool; }
    bool SmallStorageInPool() const { return smallStorageInPool_; }
    // True while the storage held now is a block of the object pool.
    bool StorageInPool() const { return storageInPool_; }

    // Clears, takes over the other's block size and element size and copies
    // its elements. AssignFrom8ByteElements is the historical name.
    bool AssignFrom(const KDynamicArray& other);
    bool AssignFrom8ByteElements(const KDynamicArray& other) { return AssignFrom(other); }

    // Asks an element object to destroy itself; nothing for null. True.
    template <class T>
    static bool ReleaseElement(T* element)
    {
        if (element != nullptr) {
            element->Destroy();
        }
        return true;
    }

    int Count() const { return count_; }
    int GetCount() const { return count_; }
    int CapacityInBlocks() const { return capacityInBlocks_; }
    int BlockSize() const { return blockSize_; }
    int ElementSize() const { return elementSize_; }
    // Allocated element slots (capacityInBlocks * blockSize).
    int64_t Capacity() const { return static_cast<int64_t>(capacityInBlocks_) * blockSize_; }

    void* Data() { return data_; }
    const void* Data() const { return data_; }
    // Address of element `index`; null for an index outside 0 .. count - 1.
    void* ElementAt(int index);
    const void* ElementAt(int index) const;
    // For pointer arrays: the pointer stored at `index`; null when outside.
    void* GetPointer(int index) const;

private:
    // Exactly `blocks` blocks of `blockSize` elements, the array's block size
    // from then on.
    bool ReallocBlocks(int64_t blocks, int blockSize);
    bool ReallocBlocks(int64_t blocks) { return ReallocBlocks(blocks, blockSize_); }
    bool GrowFor(int64_t neededCount, bool exact);
    bool ResizeExactly(int n, bool zeroAdded);
    void ZeroRange(int64_t fromElement, int64_t toElement);
    // Whether storage of that many bytes would come from the object pool.
    bool PoolServes(size_t bytes) const
    {
        return smallStorageInPool_ && bytes <= static_cast<size_t>(kSmallStorageBytes);
    }
    size_t CapacityBytes() const { return static_cast<size_t>(Capacity()) * elementSize_; }
    // Gives the storage back where it came from; data_ is then null.
    void FreeStorage();
    // Small storage of the C heap moved into the pool, when this array keeps
    // it there (storage moved in from an array that does not).
    void MoveSmallStorageToPool() noexcept;

    int count_ = 0;
    int capacityInBlocks_ = 0;
    // Both sizes stay below 2^31; their top bits hold the storage flags, so
    // that an array, which a large scene holds by the million, keeps to 24
    // bytes.
    unsigned blockSize_ : 31 = 1;
    bool smallStorageInPool_ : 1 = false;
    unsigned elementSize_ : 31 = 1;
    // A pool block is given back with the size it was asked with, which is
    // CapacityBytes(): a pool block's capacity never changes in place.
    bool storageInPool_ : 1 = false;
    unsigned char* data_ = nullptr;
};

// Typed view of a KDynamicArray over trivially copyable elements.
template <class T>
class KTypedArray {
    static_assert(std::is_trivially_copyable_v<T>, "KTypedArray holds plain bytes");

public:
    explicit KTypedArray(int blockSize = 16) : array_(blockSize, static_cast<int>(sizeof(T))) {}

    int InsertAt(int index, const T& value) { return array_.InsertAt(index, &value); }
    int Add(const T& value) { return array_.InsertAt(array_.Count(), &value); }
    bool RemoveAt(int index) { return array_.RemoveAt(index); }
    // Removes the last element and returns it; T{} when empty.
    T RemoveLast()
    {
        if (array_.Count() == 0) {
            return T{};
        }
        T value = Data()[array_.Count() - 1];
        array_.RemoveAt(array_.Count() - 1);
        return value;
    }

    bool IsValidIndex(int index) const { return array_.IsValidIndex(index); }
    void Empty() { array_.Empty(); }
    void Clear() { array_.Clear(); }
    bool Resize(int n) { return array_.Resize(n); }
    bool ResizeForOverwrite(int n) { return array_.ResizeForOverwrite(n); }
    bool ReserveExactly(int n) { return array_.ReserveExactly(n); }
    bool AddZeroed(int n) { return array_.AddZeroed(n); }
    bool SetCount(int n) { return array_.SetCount(n); }
    bool AssignFrom(const KTypedArray& other) { return array_.AssignFrom(other.array_); }
    template <class U>
    void TakeStorageOf(KTypedArray<U>& other) { array_.TakeStorage(other.Untyped()); }

    int Count() const { return array_.Count(); }
    int GetCount() const { return array_.Count(); }
    bool IsEmpty() const { return array_.Count() == 0; }
    int BlockSize() const { return array_.BlockSize(); }
    int CapacityInBlocks() const { return array_.CapacityInBlocks(); }

    T* Data() { return static_cast<T*>(array_.Data()); }
    const T* Data() const { return static_cast<const T*>(array_.Data()); }
    // Unchecked access for indices the caller has validated.
    T& operator[](int index) { return Data()[index]; }
    const T& operator[](int index) const { return Data()[index]; }
    // Checked access: `fallback` for an index outside 0 .. count - 1.
    T GetAt(int index, T fallback = T{}) const
    {
        return IsValidIndex(index) ? Data()[index] : fallback;
    }
    bool SetAt(int index, const T& value)
    {
        if (!IsValidIndex(index)) {
            return false;
        }
        Data()[index] = value;
        return true;
    }
    // Index of the first element equal to value, -1 when none.
    int Find(const T& value) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (Data()[i] == value) {
                return i;
            }
        }
        return -1;
    }

    T* begin() { return Data(); }
    T* end() { return Data() + Count(); }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + Count(); }

    KDynamicArray& Untyped() { return array_; }
    const KDynamicArray& Untyped() const { return array_; }

private:
    KDynamicArray array_;
};

// Array of pointers to objects owned elsewhere.
template <class T>
using KPointerArray = KTypedArray<T*>;

}  // namespace duzsdk
