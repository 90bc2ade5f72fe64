// Which layer elements of a manager hold each material and texture in their
// direct arrays, and where, so that destroying the object takes it out of
// every one of them: no element points at freed memory, and each writer
// writes what is left. The index is made at the first such destroy, from
// every material and texture element the manager made; from then on the
// elements changed since (their arrays tell) are looked at again, so a
// destroy costs the entries of the object, and destroying objects one by
// one, or replacing each material of a scene, stays linear.
//
// In an element whose indices reach the objects through its direct array
// (index to direct), the object's entries are marked gone: once the element
// is next looked at they close up and the indices follow theirs, in one
// pass however many objects went (KDuzLayerObjectArray); an index that
// named the object becomes -1, no object, and an element left without
// entries maps nothing, as a new one. Where the entries stand for their
// positions (direct, or the indices name the node's connections), the
// object's entries become null.
#pragma once

#include "sdk/geometry/KDuzLayerObjectArray.h"
#include "sdk/object/KDuzSdkManager.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace duzsdk {

class KDuzLayerObjectHolders final : public KDuzLayerElementWatcher {
public:
    explicit KDuzLayerObjectHolders(KDuzSdkManager& manager) : mManager(manager) {}

    // The manager's, made when asked for the first time; null when memory
    // runs out (std::bad_alloc is caught), or when make is false.
    static KDuzLayerObjectHolders* Of(KDuzSdkManager* manager, bool make);

    // Watches the direct array of an element the manager took.
    void Watch(KDuzLayerObjectArrayBase& array) {
        array.mHolders = this;
        array.Touch();
    }
    // Takes the object out of every element's direct array that holds it;
    // object is the pointer as the arrays hold it. Needs no memory: without
    // room for the index, every entry of every element is looked at.
    // Nothing while the manager destroys every object: the elements are
    // left to it.
    void Forget(const void* object) noexcept;
    // Whether one of the arrays holds the object (a pointer as the arrays
    // hold it), found through the index: it costs the object's entries and
    // the arrays given, not every entry of them. Needs no memory: without
    // room for the index, the arrays' entries are looked at, as are those of
    // an array these holders do not watch.
    bool HeldByAny(const void* object, const KDuzLayerObjectArrayBase* const* arrays, int count) noexcept;
    // Whether an array other than those given holds the object (a pointer
    // as the arrays hold it); true when memory cannot tell.
    bool HeldOutside(const void* object, const std::vector<const KDuzLayerObjectArrayBase*>& arrays) noexcept;
    // Whether the array holds the object, looked at entry by entry.
    static bool Holds(const KDuzLayerObjectArrayBase& array, const void* object) noexcept;

    // Takes the entry at the position out of an array that no manager
    // watches (an element's state kept aside), as a destroy of its object
    // takes it out of the watched ones. Positions are those of the array as
    // last settled: several entries may go before it settles again.
    static void DropEntry(KDuzLayerObjectArrayBase& array, int position) noexcept;

    // The first change of an array since the index last saw it.
    void Changed(KDuzLayerObjectArrayBase& array) noexcept;
    // Elements were freed, or the objects went all together: the index is
    // dropped, to be made again at the next destroy.
    void DropIndex() noexcept override;

private:
    // An array asks for its tree of kept entries.
    friend class KDuzLayerObjectArrayBase;

    // Calls visit(array) for the direct array of every material and texture
    // element the manager made.
    template <typename Visit>
    void VisitArrays(Visit visit) const;
    // The index made again from every element; throws std::bad_alloc.
    void Build();
    // Builds the index, or records the arrays changed since; false (the
    // index dropped) when memory runs out.
    bool BringUpToDate() noexcept;
    // The array's entries from that position on added to the index; throws
    // std::bad_alloc.
    void Record(KDuzLayerObjectArrayBase& array, int from = 0);
    // Takes the object's entry at the position out, when it is there.
    static void Drop(KDuzLayerObjectArrayBase& array, int position, const void* object) noexcept;
    // The array's tree of kept entries (mKeptTrees), made from its marks
    // when make is true and it has none; null without one (or memory).
    int* KeptTree(const KDuzLayerObjectArrayBase& array, bool make) noexcept;
    void DropKeptTree(const KDuzLayerObjectArrayBase& array) noexcept;
    void Reset() noexcept;

    // Where an array held an object when the array was last recorded.
    struct Entry {
        KDuzLayerObjectArrayBase* array;
        int position;
    };

    KDuzSdkManager& mManager;
    // Object to the entries that held it when their arrays were last
    // recorded: arrays changed since may no longer hold it there (and an
    // array recorded again lists its entries twice), which dropping checks.
    std::unordered_multimap<const void*, Entry> mHolders;
    // Arrays changed since the index saw them.
    std::vector<KDuzLayerObjectArrayBase*> mChanged;
    // For an array with entries marked gone that was asked for an entry by
    // index: its kept entries counted over its storage's positions as a
    // Fenwick tree (1-based, a slot a position), so that the entry of an
    // index is found, and a new mark counted, in a few steps. Dropped as the
    // array settles, and with the index (the elements may have gone).
    std::unordered_map<const KDuzLayerObjectArrayBase*, std::vector<int>> mKeptTrees;
    // Entries at the last build: past twice that (arrays recorded again as
    // they change), the index is made anew.
    std::size_t mBuiltEntries = 0;
    bool mBuilt = false;
};

}  // namespace duzsdk
