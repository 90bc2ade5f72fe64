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
//
// The elements of a geometry shown by several nodes also keep each entry's
// place: where the nodes' own lists of materials (textures) put what they
// show instead (see KDuzNodeLayerObjects). A destroyed entry leaves its
// place to the polygons that showed it: their index becomes
// KDuzPlaceIndex(place), a negative index that names no entry, so that a
// node that lists an object of its own there goes on showing it.
#pragma once

#include "sdk/base/KDynamicArray.h"

#include <memory>
#include <utility>
#include <vector>

namespace duzsdk {

class KDuzLayerElement;
class KDuzLayerObjectHolders;

// The index of a polygon whose entry went from an element that keeps
// places: -2 less the place; -1 stays "none" without a place.
constexpr int KDuzPlaceIndex(int place) { return -2 - place; }
// The place such an index keeps; -1 for any other index.
constexpr int KDuzPlaceOfIndex(int index) { return index <= -2 ? -2 - index : -1; }

// What every object array holds, whatever its class of object: what the
// holders read and change through.
class KDuzLayerObjectArrayBase {
public:
    KDuzLayerObjectArrayBase(const KDuzLayerObjectArrayBase&) = delete;
    KDuzLayerObjectArrayBase& operator=(const KDuzLayerObjectArrayBase&) = delete;
    // Moves the entries, never the element and holders the array belongs to:
    // an element trades its entries with another (SwapWith) and keeps them.
    KDuzLayerObjectArrayBase(KDuzLayerObjectArrayBase&& other) noexcept
        : mArray((other.Settle(), std::move(other.mArray))), mPlaces(std::move(other.mPlaces)) {
        other.Touch();
    }
    KDuzLayerObjectArrayBase& operator=(KDuzLayerObjectArrayBase&& other) noexcept {
        Settle();
        other.Settle();
        mArray = std::move(other.mArray);
        mPlaces = std::move(other.mPlaces);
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

    // ---- places ----
    // Whether the entries keep places (the element of a geometry shown by
    // several nodes, or that once was).
    bool HasPlaces() const { return mPlaces != nullptr; }
    // The entry's place; -1 where it has none (every node shows the entry
    // itself there) or the array keeps no places.
    int PlaceOf(int entry) const {
        Settle();
        return mPlaces != nullptr && entry >= 0 && static_cast<size_t>(entry) < mPlaces->size()
                   ? (*mPlaces)[static_cast<size_t>(entry)]
                   : -1;
    }
    // Starts keeping places, each entry without one; false without memory.
    bool KeepPlaces() noexcept;
    // Gives a kept entry its place.
    void SetPlace(int entry, int place) {
        Settle();
        if (mPlaces != nullptr && entry >= 0 && static_cast<size_t>(entry) < mPlaces->size())
            (*mPlaces)[static_cast<size_t>(entry)] = place;
    }
    // The places the entries keep and those the indices of gone ones keep:
    // one past the greatest (0 when none).
    int PlacesEnd() const;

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

    // Keep the places in step with the entries: an entry inserted has none,
    // one removed takes its own along. False without memory (the caller
    // undoes its change).
    bool PlacesInserted(int index) noexcept;
    void PlacesRemoved(int index) noexcept {
        if (mPlaces != nullptr && index >= 0 && static_cast<size_t>(index) < mPlaces->size())
            mPlaces->erase(mPlaces->begin() + index);
    }
    // To the entries' count: added entries have none. Without memory the
    // places go (every node then shows the entries themselves).
    void PlacesResized() noexcept;
    void PlacesAssigned(const KDuzLayerObjectArrayBase& other) noexcept;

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
    // Each entry's place, or null where the entries keep none.
    std::unique_ptr<std::vector<int>> mPlaces;
};

template <class T>
class KDuzLayerObjectArray : public KDuzLayerObjectArrayBase {
public:
    explicit KDuzLayerObjectArray(int blockSize = 16) : KDuzLayerObjectArrayBase(blockSize) {}

    int InsertAt(int index, T* value) {
        if (index >= Count()) TouchEnd();
        else Touch();
        const int at = mArray.InsertAt(index, &value);
        if (at >= 0 && !PlacesInserted(at)) {
            mArray.RemoveAt(at);
            return -1;
        }
        return at;
    }
    int Add(T* value) { return InsertAt(Count(), value); }
    bool RemoveAt(int index) {
        Touch();
        if (!mArray.RemoveAt(index)) return false;
        PlacesRemoved(index);
        return true;
    }
    // Removes the last entry and returns it; null when empty.
    T* RemoveLast() {
        Touch();
        T* last = static_cast<T*>(mArray.RemoveLast());
        PlacesResized();
        return last;
    }
    void Empty() {
        Touch();
        mArray.Empty();
        PlacesResized();
    }
    void Clear() {
        Touch();
        mArray.Clear();
        PlacesResized();
    }
    bool Resize(int n) {
        Touch();
        const bool done = mArray.Resize(n);
        PlacesResized();
        return done;
    }
    bool ResizeForOverwrite(int n) {
        Touch();
        const bool done = mArray.ResizeForOverwrite(n);
        PlacesResized();
        return done;
    }
    bool ReserveExactly(int n) {
        Settle();
        return mArray.ReserveExactly(n);
    }
    bool AddZeroed(int n) {
        Touch();
        const bool done = mArray.AddZeroed(n);
        PlacesResized();
        return done;
    }
    bool SetCount(int n) {
        Touch();
        const bool done = mArray.SetCount(n);
        PlacesResized();
        return done;
    }
    // The entries and their places.
    bool AssignFrom(const KDuzLayerObjectArray& other) {
        Touch();
        const bool done = mArray.AssignFrom(other.Settled());
        PlacesAssigned(other);
        return done;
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
