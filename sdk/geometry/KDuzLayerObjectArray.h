// The direct array of a material or texture layer element: plain pointers to
// the objects its indices name. A material or texture that is destroyed
// must leave no pointer behind in any element, so the arrays of the
// elements a manager made tell the manager's KDuzLayerObjectHolders when
// they may have changed; a destroy then looks only at the entries that
// hold the object, and at the elements changed since the last destroy,
// never at every element of the manager. The interface is KTypedArray's.
//
// Where the element's indices reach the entries (index to direct), a
// destroyed object's entries are marked gone, each with its position, and
// stay until the element's storage, modes or index array are next looked
// at: then the entries close up and the indices follow them in one pass,
// however many objects went. The count and the entries by index (Count,
// GetAt) are answered over the marks, without closing up: a loop that asks
// them between destroys costs what it asks, not a pass over the array.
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
    KDuzLayerObjectArrayBase(KDuzLayerObjectArrayBase&& other) noexcept
        : mArray((other.Settle(), std::move(other.mArray))) {
        other.Touch();
    }
    KDuzLayerObjectArrayBase& operator=(KDuzLayerObjectArrayBase&& other) noexcept {
        Settle();
        other.Settle();
        mArray = std::move(other.mArray);
        Touch();
        other.Touch();
        return *this;
    }

    // The element whose direct array this is.
    KDuzLayerElement* GetOwner() const { return mOwner; }
    void SetOwner(KDuzLayerElement* element) { mOwner = element; }

    // Closes up the entries of destroyed objects, if any wait, and moves
    // the owner's indices with them; needs no memory.
    void Settle() const {
        if (mGone != 0) const_cast<KDuzLayerObjectArrayBase*>(this)->SettleGone();
    }

protected:
    explicit KDuzLayerObjectArrayBase(int blockSize) : mArray(blockSize, static_cast<int>(sizeof(void*))) {}
    ~KDuzLayerObjectArrayBase() = default;

    // Tells the holders of a change once, until they have seen it; the
    // entries are settled before they change.
    void Touch() {
        Settle();
        if (mHolders == nullptr) return;
        const bool first = mRecordFrom < 0;
        mRecordFrom = 0;
        if (first) NoteChanged();
    }
    // The same for entries added after the last: those before stay where
    // the holders saw them, and only the new ones are recorded.
    void TouchEnd() {
        Settle();
        if (mHolders == nullptr || mRecordFrom >= 0) return;
        mRecordFrom = mArray.Count();
        NoteChanged();
    }
    // The storage, settled.
    const KDynamicArray& Settled() const {
        Settle();
        return mArray;
    }
    // The entries kept, settled or not.
    int KeptCount() const { return mArray.Count() - mGone; }
    // Where the kept entry of that index (0 .. KeptCount() - 1) stands in
    // the storage, which may still hold marks of gone entries before it.
    int PositionOf(int index) const { return mGone == 0 ? index : PositionPastGone(index); }

    KDynamicArray mArray;

private:
    friend class KDuzLayerObjectHolders;
    void NoteChanged() noexcept;
    void SettleGone() noexcept;
    // The entry at the position was marked gone.
    void NoteGone(int position) noexcept;
    int PositionPastGone(int index) const noexcept;

    KDuzLayerElement* mOwner = nullptr;
    KDuzLayerObjectHolders* mHolders = nullptr;
    // Entries marked gone since the array was last settled.
    int mGone = 0;
    // -1 while the holders have seen every change; else the array changed
    // since, the entries before this position staying where the holders
    // last recorded them (entries were only added after them).
    int mRecordFrom = -1;
};

template <class T>
class KDuzLayerObjectArray : public KDuzLayerObjectArrayBase {
public:
    explicit KDuzLayerObjectArray(int blockSize = 16) : KDuzLayerObjectArrayBase(blockSize) {}

    int InsertAt(int index, T* value) {
        if (index >= Count()) TouchEnd();
        else Touch();
        return mArray.InsertAt(index, &value);
    }
    int Add(T* value) { return InsertAt(Count(), value); }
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
    bool ReserveExactly(int n) {
        Settle();
        return mArray.ReserveExactly(n);
    }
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
        return mArray.AssignFrom(other.Settled());
    }
    bool SetAt(int index, T* value) {
        if (!IsValidIndex(index)) return false;
        Touch();
        Data()[index] = value;
        return true;
    }

    bool IsValidIndex(int index) const { return index >= 0 && index < KeptCount(); }
    int Count() const { return KeptCount(); }
    int GetCount() const { return Count(); }
    bool IsEmpty() const { return Count() == 0; }
    int BlockSize() const { return mArray.BlockSize(); }
    int CapacityInBlocks() const { return mArray.CapacityInBlocks(); }

    T** Data() {
        Touch();
        return static_cast<T**>(mArray.Data());
    }
    T* const* Data() const { return static_cast<T* const*>(Settled().Data()); }
    T*& operator[](int index) { return Data()[index]; }
    T* const& operator[](int index) const {
        const int position = PositionOf(index);
        return static_cast<T* const*>(mArray.Data())[position];
    }
    // Null for an index outside 0 .. count - 1 (or the fallback given).
    T* GetAt(int index, T* fallback = nullptr) const { return IsValidIndex(index) ? (*this)[index] : fallback; }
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
    const KDynamicArray& Untyped() const { return Settled(); }
};

}  // namespace duzsdk
