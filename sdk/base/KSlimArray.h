// A growable array of plain values behind one pointer: its length and room
// sit in the block beside the values. An object that exists by the million
// and mostly keeps such a list empty or short then pays one pointer, where a
// vector took three. The block comes from the object pool: the array knows
// its room, so it pays no heap header, and a short block is made and given
// back in a fraction of the C library's steps.
#pragma once

#include "platform/ObjectPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace duzsdk {

template <typename T>
class KSlimArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved as bytes");
    static_assert(alignof(T) <= 8, "values follow an 8-byte header");

public:
    KSlimArray() = default;
    ~KSlimArray() { Free(); }
    KSlimArray(const KSlimArray&) = delete;
    KSlimArray& operator=(const KSlimArray&) = delete;
    KSlimArray(KSlimArray&& other) noexcept : mBlock(std::exchange(other.mBlock, nullptr)) {}
    KSlimArray& operator=(KSlimArray&& other) noexcept {
        if (this != &other) {
            Free();
            mBlock = std::exchange(other.mBlock, nullptr);
        }
        return *this;
    }

    std::size_t size() const { return mBlock != nullptr ? mBlock->size : 0; }
    std::size_t capacity() const { return mBlock != nullptr ? mBlock->capacity : 0; }
    bool empty() const { return size() == 0; }

    T* data() { return mBlock != nullptr ? Items() : nullptr; }
    const T* data() const { return mBlock != nullptr ? Items() : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t index) { return Items()[index]; }
    const T& operator[](std::size_t index) const { return Items()[index]; }
    T& front() { return Items()[0]; }
    T& back() { return Items()[mBlock->size - 1]; }
    const T& back() const { return Items()[mBlock->size - 1]; }

    void push_back(const T& value) {
        const T copy = value;   // value may live in the block that moves
        if (size() == capacity()) Reallocate(size() < 2 ? 2 : size() * 2);
        Items()[mBlock->size++] = copy;
    }
    // count values at the end, the block grown once to exactly the room
    // they need (values may not lie in this array).
    void append(const T* values, std::size_t count) {
        if (count == 0) return;
        if (size() + count > capacity()) Reallocate(size() + count);
        std::memcpy(static_cast<void*>(Items() + mBlock->size), values, count * sizeof(T));
        mBlock->size += static_cast<std::uint32_t>(count);
    }
    void pop_back() { --mBlock->size; }
    // Room for at least count values; never less than the length.
    void reserve(std::size_t count) {
        if (count > capacity()) Reallocate(count);
    }
    // count copies of value: in the block it has when that is room enough,
    // else in a block of exactly that room.
    void assign(std::size_t count, const T& value) {
        const T copy = value;
        if (count == 0) {
            Free();
            return;
        }
        if (count > capacity()) {
            Free();
            Reallocate(count);
        }
        T* items = Items();
        for (std::size_t i = 0; i < count; ++i) items[i] = copy;
        mBlock->size = static_cast<std::uint32_t>(count);
    }
    T* erase(T* first) { return erase(first, first + 1); }
    T* erase(T* first, T* last) {
        if (first == last) return first;
        std::memmove(static_cast<void*>(first), last, static_cast<std::size_t>(end() - last) * sizeof(T));
        mBlock->size -= static_cast<std::uint32_t>(last - first);
        return first;
    }
    // Empties the array and gives its block back.
    void clear() { Free(); }

private:
    struct Header {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    T* Items() const { return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(mBlock) + sizeof(Header)); }
    void Reallocate(std::size_t room) {
        auto* block = static_cast<Header*>(duzplatform::ObjectPoolAllocate(BytesOf(room)));
        const std::size_t count = size();
        if (count > 0) std::memcpy(reinterpret_cast<unsigned char*>(block) + sizeof(Header), Items(), count * sizeof(T));
        block->size = static_cast<std::uint32_t>(count);
        block->capacity = static_cast<std::uint32_t>(room);
        Free();
        mBlock = block;
    }
    static std::size_t BytesOf(std::size_t room) { return sizeof(Header) + room * sizeof(T); }
    void Free() {
        if (mBlock != nullptr) duzplatform::ObjectPoolFree(mBlock, BytesOf(mBlock->capacity));
        mBlock = nullptr;
    }

    Header* mBlock = nullptr;
};

}  // namespace duzsdk
