// The values of an object's built-in properties that differ from the
// defaults every object of its class starts with, packed in one block: an
// object made or read by the thousand holds only what it changed. Each
// value is a few doubles (one for a number, flag or enumeration, four for a
// colour or vector); the defaults live in the class's own table.
#pragma once

#include "sdk/base/KSlimArray.h"

#include <cstddef>
#include <cstdint>

namespace duzsdk {

class KPropertyValueBlock {
public:
    KPropertyValueBlock() = default;
    KPropertyValueBlock(const KPropertyValueBlock&) = delete;
    KPropertyValueBlock& operator=(const KPropertyValueBlock&) = delete;

    // The width doubles kept for the slot; null while it holds its default.
    const double* Find(int slot) const;
    // The values of the slot: those kept, else the defaults given.
    const double* Get(int slot, const double* defaults) const {
        const double* kept = Find(slot);
        return kept != nullptr ? kept : defaults;
    }
    // Keeps width doubles for the slot (1 to 4). Values equal to the
    // defaults, bit for bit, are not kept: the slot reads its defaults again.
    void Store(int slot, const double* values, int width, const double* defaults);
    // Room for that many doubles (headers included), made now, so that
    // later stores need no memory while they fit. Throws std::bad_alloc.
    void Reserve(std::size_t doubles) { mBlock.reserve(doubles); }
    // How many slots hold values of their own.
    int GetCount() const;
    void Clear() { mBlock.clear(); }

private:
    // The room of the widest single entry: a header and four values.
    static constexpr std::size_t kOneEntryRoom = 5;
    // Each entry: a word holding the slot and the width, then the values.
    static double Header(int slot, int width);
    static void ReadHeader(double word, int& slot, int& width);
    // The index of the slot's header word; -1 for none.
    int IndexOf(int slot) const;

    KSlimArray<double> mBlock;
};

}  // namespace duzsdk
