// The direct array of a material or texture layer element: plain pointers to
// the objects its indices name. A material or texture that is destroyed
// must leave no pointer behind in any element, so the arrays of the
// elements a manager made tell the manager's KDuzLayerObjectHolders when
// they may have changed; a destroy then looks only at the elements that
// hold the object, and at those changed since the last destroy, never at
// every element of the manager. The interface is KTypedArray's.
//
// Any non-const access counts as a change. A pointer into the storage
// (Data, operator[], begin) is good until the next destroy of a material or
// texture, which may drop entries.
#pragma once

#include "sdk/base/KDynamicArray.h"

#include <utility>

namespace duzsdk {

class KDuzLayerElement;
class KDuzLayerObjectHolders;

// What every object array holds, whatever its class of object: what the
// holders read and change through.
class KDuzLayerObjectArrayBase {
public:
    KDuzLayerObjectArrayBase(const KDuzLayerObjectArrayBase&) = delete;
    KDuzLayerObjectArrayBase& operator=(const KDuzLayerObjectArrayBase&) = delete;
    // Moves the entries, never the element and holders the array belongs to:
    // an element trades its entries with another (SwapWith) and keeps them.
    KDuzLayerObjectArrayBase(KDuzLayerObjectArrayBase&& other) noexcept : mArray(std::move(other.mArray)) {
        other.Touch();
    }
    KDuzLayerObjectArrayBase& operator=(KDuzLayerObjectArrayBase&& other) noexcept {
        mArray = std::move(other.mArray);
        Touch();
        other.Touch();
        return *this;
    }

    // The element whose direct array this is.
    KDuzLayerElement* GetOwner() const { return mOwner; }
    void SetOwner(KDuzLayerElement* element) { mOwner = element; }

protected:
    explicit KDuzLayerObjectArrayBase(int blockSize) : mArray(blockSize, static_cast<int>(sizeof(void*))) {}
    ~KDuzLayerObjectArrayBase() = default;

    // Tells the holders of a change once, until they have seen it.
    void Touch() {
        if (mHolders != nullptr && !mChanged) NoteChanged();
    }

    KDynamicArray mArray;

private:
    friend class KDuzLayerObjectHolders;
    void NoteChanged() noexcept;

    KDuzLayerElement* mOwner = nullptr;
    KDuzLayerObjectHolders* mHolders = nullptr;
    bool mChanged = false;
};

template <class T>
class KDuzLayerObjectArray : public KDuzLayerObjectArrayBase {
public:
    explicit KDuzLayerObjectArray(int blockSize = 16) : KDuzLayerObjectArrayBase(blockSize) {}

    int InsertAt(int index, T* value) {
        Touch();
        return mArray.InsertAt(index, &value);
    }
    int Add(T* value) { return InsertAt(mArray.Count(), value); }
    bool RemoveAt(int index) {
        Touch();
        return mArray.RemoveAt(index);
    }
    // Removes the last entry and returns it; null when empty.
    T* RemoveLast() {
        Touch();
        return static_cast<T*>(mArray.RemoveLast());
    }
    void Empty() {
        Touch();
        mArray.Empty();
    }
    void Clear() {
        Touch();
        mArray.Clear();
    }
    bool Resize(int n) {
        Touch();
        return mArray.Resize(n);
    }
    bool ResizeForOverwrite(int n) {
        Touch();
        return mArray.ResizeForOverwrite(n);
    }
    bool ReserveExactly(int n) { return mArray.ReserveExactly(n); }
    bool AddZeroed(int n) {
        Touch();
        return mArray.AddZeroed(n);
    }
    bool SetCount(int n) {
        Touch();
        return mArray.SetCount(n);
    }
    bool AssignFrom(const KDuzLayerObjectArray& other) {
        Touch();
        return mArray.AssignFrom(other.mArray);
    }
    bool SetAt(int index, T* value) {
        if (!IsValidIndex(index)) return false;
        Touch();
        Data()[index] = value;
        return true;
    }

    bool IsValidIndex(int index) const { return mArray.IsValidIndex(index); }
    int Count() const { return mArray.Count(); }
    int GetCount() const { return mArray.Count(); }
    bool IsEmpty() const { return mArray.Count() == 0; }
    int BlockSize() const { return mArray.BlockSize(); }
    int CapacityInBlocks() const { return mArray.CapacityInBlocks(); }

    T** Data() {
        Touch();
        return static_cast<T**>(mArray.Data());
    }
    T* const* Data() const { return static_cast<T* const*>(mArray.Data()); }
    T*& operator[](int index) { return Data()[index]; }
    T* const& operator[](int index) const { return Data()[index]; }
    // Null for an index outside 0 .. count - 1 (or the fallback given).
    T* GetAt(int index, T* fallback = nullptr) const { return IsValidIndex(index) ? Data()[index] : fallback; }
    // Index of the first entry equal to value, -1 when none.
    int Find(const T* value) const {
        for (int i = 0; i < Count(); ++i)
            if (Data()[i] == value) return i;
        return -1;
    }

    T** begin() { return Data(); }
    T** end() { return Data() + Count(); }
    T* const* begin() const { return Data(); }
    T* const* end() const { return Data() + Count(); }

    KDynamicArray& Untyped() {
        Touch();
        return mArray;
    }
    const KDynamicArray& Untyped() const { return mArray; }
};

}  // namespace duzsdk
