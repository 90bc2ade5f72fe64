// A process-wide count that threads change at a high rate and read seldom
// (plugs alive, handles freed). One atomic word changed by every thread
// would bounce its cache line between the cores at each change; here each
// thread adds to a slot of its own line, and a read adds the slots up. The
// sum is exact once the changes it should see happened before the read.
#pragma once

#include <atomic>
#include <cstdint>

namespace duzsdk {

class KShardedCount {
public:
    void Add(int64_t delta) noexcept { mSlots[SlotIndex()].value.fetch_add(delta, std::memory_order_relaxed); }
    int64_t Sum() const noexcept {
        int64_t sum = 0;
        for (const Slot& slot : mSlots) sum += slot.value.load(std::memory_order_relaxed);
        return sum;
    }

private:
    static constexpr unsigned kSlots = 16;
    struct alignas(64) Slot {
        std::atomic<int64_t> value{0};
    };
    // Threads take the slots in turn as they first count, so a few threads
    // at once have a slot each.
    static unsigned SlotIndex() noexcept {
        static constinit std::atomic<unsigned> next{0};
        static constinit thread_local unsigned index = kSlots;
        if (index == kSlots) index = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
        return index;
    }
    Slot mSlots[kSlots];
};

}  // namespace duzsdk
