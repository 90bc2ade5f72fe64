// An ordered connection list whose entries can leave from anywhere in
// constant or logarithmic time. A scene's, a root's or the registry's list
// holds one entry per object, and objects are let go in any order: erasing
// from a plain vector moved half the list and finding the entry walked it,
// so destroying a scene object by object was quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace duzsdk {

class KPlug;

// One entry of a connection list. A live entry never has a null plug.
struct KPlugConnection {
    KPlug* plug;
    int flags;
};

// Where a plug's entry sits in one long list, remembered by the plug
// itself (a member of KPlug): a cut made from the plug's own short list
// then finds its entry in a registry's list that objects leave in any
// order, without a table of the long list's plugs. The slot is checked
// before use, so one that went stale only costs the usual look-up. The
// list keeps the member up to date as its entries move; a null member
// keeps nothing. The tag tells the plug's lists of sources from its
// lists of destinations, which share the member.
struct KPlugSlotHint {
    std::uint32_t KPlug::*member = nullptr;
    std::uint32_t tag = 0;
    explicit operator bool() const { return member != nullptr; }
};

class KPlugConnectionList {
public:
    using SlotHint = KPlugSlotHint;
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    static constexpr std::uint32_t kSlotTag = 0x80000000u;

    // Frees the blocks and tables kept for the next list that needs one:
    // they serve the managers alive, and the last one to go gives them back.
    static void ReleaseSpares() noexcept;

    // Walks the live entries in order. An entry is read by value: the list
    // keeps plugs and flags apart (see below), so there is no entry to refer to.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = KPlugConnection;
        using difference_type = std::ptrdiff_t;
        using reference = KPlugConnection;

        const_iterator() = default;
        const_iterator(KPlug* const* plugs, const int* flags, std::size_t at, std::size_t end)
            : mPlugs(plugs), mFlags(flags), mAt(at), mEnd(end) {
            Skip();
        }
        KPlugConnection operator*() const { return {mPlugs[mAt], mFlags[mAt]}; }
        const_iterator& operator++() {
            ++mAt;
            Skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return mAt == other.mAt; }

    private:
        void Skip() {
            while (mAt != mEnd && mPlugs[mAt] == nullptr) ++mAt;
        }
        KPlug* const* mPlugs = nullptr;
        const int* mFlags = nullptr;
        std::size_t mAt = 0;
        std::size_t mEnd = 0;
    };

    KPlugConnectionList() : mInlinePlugs{}, mInlineFlags{}, mSlots(0), mOnHeap(0) {}
    ~KPlugConnectionList();
    KPlugConnectionList(const KPlugConnectionList&) = delete;
    KPlugConnectionList& operator=(const KPlugConnectionList&) = delete;

    // A list without gaps (nearly every list) answers these inline.
    std::size_t size() const { return GapsOrNull() == nullptr ? mSlots : mSlots - Dead(); }
    bool empty() const { return size() == 0; }
    // Constant time unless entries left from the middle since the list was
    // last compacted; logarithmic then.
    KPlugConnection operator[](std::size_t index) const {
        const std::size_t slot = GapsOrNull() == nullptr ? index : SlotOf(index);
        return {Plugs()[slot], Flags()[slot]};
    }
    // The plug of the entry at index.
    KPlug* PlugAt(std::size_t index) const { return Plugs()[GapsOrNull() == nullptr ? index : SlotOf(index)]; }
    const_iterator begin() const { return {Plugs(), Flags(), Head(), mSlots}; }
    const_iterator end() const { return {Plugs(), Flags(), mSlots, mSlots}; }

    // pos is clamped to [0, size()]. A plug that joins a long list, and
    // remembers no slot yet, remembers its slot here in `hint`.
    void insert(std::size_t pos, KPlugConnection entry, SlotHint hint = {});
    void erase(std::size_t pos, SlotHint hint = {});
    void clear();
    // Drops in one pass every entry that `drop` (called once for each live
    // entry, in order) picks, and keeps the order of the rest. `drop` may
    // change other lists, not this one.
    using DropFn = bool (*)(void* context, KPlugConnection entry);
    std::size_t remove_if(DropFn drop, void* context, SlotHint hint = {});

    // Number of entries for plug; no walk over a long list.
    int count(const KPlug* plug) const;
    bool contains(const KPlug* plug) const;
    // Index of the last entry for plug, or -1. On a long list, constant time
    // (logarithmic with middle gaps) for a plug with one entry, whose slot is
    // remembered; a walk for a plug listed more than once.
    int find_last(const KPlug* plug) const;
    // The same for a plug the caller knows to be listed at most once: its
    // entry may then be taken at either end of a long list, without the
    // tally, so that a list let go of from its front pays no more than one
    // let go of from its back.
    // `remembered` is what the plug keeps of its slot (kNoSlot: nothing),
    // `tag` the tag this list's slots are kept with.
    int find_only(const KPlug* plug, std::uint32_t remembered = kNoSlot, std::uint32_t tag = 0) const;

private:
    struct Tally {
        int count;
        // Where the plug's entry was put; checked before use, since inserts
        // in the middle and compaction of middle gaps move entries.
        std::uint32_t slot;
    };
    struct Gaps;
    // Open addressing, entries stored inline: one probe and no allocation
    // per plug, where a node map cost a heap node and a pointer chase each.
    class TallyMap;

    // An object's list holds a few entries (its registry, its parent, its
    // scene): that many stay in the list itself, with no allocation.
    static constexpr std::size_t kInline = 3;
    // The heap block: `capacity` plugs, then as many flags.
    struct HeapSlots {
        KPlug** plugs;
        // Entries per plug, so asking about a plug that is not connected
        // needs no walk over lists that can hold a whole scene. The
        // remembered slots are a cache that a const find refreshes. Null
        // while the list is short (nearly every list holds a few entries,
        // and a walk over them costs less than the table), and made for a
        // long one only when it is first asked about a plug not near its
        // back: a scene's or a root's list is built by appending to it,
        // and a table made as it grows would cost a cache miss per entry and
        // its memory for nothing.
        TallyMap* tally;
        // Null until the list first leaves a dead slot or a find misses; a
        // list that only grows at the back pays nothing more than a pointer.
        Gaps* gaps;
    };

    KPlug* const* Plugs() const { return mOnHeap ? mHeap.plugs : mInlinePlugs; }
    KPlug** Plugs() { return mOnHeap ? mHeap.plugs : mInlinePlugs; }
    const int* Flags() const { return mOnHeap ? HeapFlags() : mInlineFlags; }
    int* Flags() { return mOnHeap ? HeapFlags() : mInlineFlags; }
    int* HeapFlags() const { return reinterpret_cast<int*>(mHeap.plugs + mCapacity); }
    TallyMap* Tallies() const { return mOnHeap ? mHeap.tally : nullptr; }
    Gaps* GapsOrNull() const { return mOnHeap ? mHeap.gaps : nullptr; }

    std::size_t Dead() const;
    // Dead slots known to come before the first live one.
    std::size_t Head() const;
    std::size_t SlotOf(std::size_t index) const;
    std::size_t IndexOf(std::size_t slot) const;
    Gaps& EnsureGaps() const;
    std::uint32_t Stored(std::size_t slot) const;
    std::size_t Physical(std::uint32_t stored) const;
    void Remember(std::size_t slot);
    void Forget(const KPlug* plug);
    void BuildTally() const;
    // The tally of a long list, made now if need be; null for a short list.
    TallyMap* TalliesForLookup() const;
    // Last slot holding plug, or past the end: the walk a short list does.
    std::size_t LastSlotOf(const KPlug* plug) const;
    // The same among the last few slots only: objects mostly leave a long
    // list near its back, and are found there without a tally.
    std::size_t NearBackSlotOf(const KPlug* plug) const;
    // The same among the first few slots.
    std::size_t NearFrontSlotOf(const KPlug* plug) const;
    void MarkDead(std::size_t slot);
    void TrackMiddleGaps();
    void CompactIfSparse(SlotHint hint);
    void Compact(SlotHint hint);
    // The entry now at slot `to` came from slot `from`: a plug that
    // remembered `from` remembers `to`.
    void Moved(SlotHint hint, std::size_t from, std::size_t to);
    // The slot at `slot` leaves: a plug that remembered it forgets it.
    void Left(SlotHint hint, std::size_t slot);
    // A slot as a plug keeps it; kNoSlot past what the tag leaves room for.
    std::uint32_t Kept(std::size_t slot, std::uint32_t tag) const {
        const std::uint32_t stored = Stored(slot);
        return stored < kSlotTag ? stored | tag : kNoSlot;
    }
    int FindStale(const KPlug* plug, Tally& tally) const;
    // Room for one more slot, moving the entries to a larger block.
    void Grow();
    // Opens a slot at `slot`, moving the ones from it on back by one.
    void OpenSlot(std::size_t slot, SlotHint hint);
    // Drops `count` slots from `slot` on, moving the rest forward.
    void CloseSlots(std::size_t slot, std::size_t count, SlotHint hint);
    void SetSlot(std::size_t slot, KPlugConnection entry) {
        Plugs()[slot] = entry.plug;
        Flags()[slot] = entry.flags;
    }

    // Plugs and flags are kept apart, so three entries fit where a vector
    // and two pointers stood, and a walk for a plug reads only plugs.
    union {
        KPlug* mInlinePlugs[kInline];
        // Mutable for the gaps record that a const find may start.
        mutable HeapSlots mHeap;
    };
    union {
        int mInlineFlags[kInline];
        std::uint32_t mCapacity;
    };
    // Slots in use, live and dead.
    std::uint32_t mSlots : 31;
    std::uint32_t mOnHeap : 1;
};

}  // namespace duzsdk
