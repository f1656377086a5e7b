/*
 * Owns the block behind a TTextBuffer. A move hands the block over and leaves the source empty.
 * Growth goes through realloc, so new room is never filled.
 */
#include "rtl/textbuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

TTextBuffer::~TTextBuffer() {
    std::free(FData);
}

TTextBuffer::TTextBuffer(TTextBuffer&& other) noexcept
    : FData(other.FData), FSize(other.FSize), FCapacity(other.FCapacity) {
    other.FData = nullptr;
    other.FSize = other.FCapacity = 0;
}

TTextBuffer& TTextBuffer::operator=(TTextBuffer&& other) noexcept {
    if (this != &other) {
        std::free(FData);
        FData = other.FData;
        FSize = other.FSize;
        FCapacity = other.FCapacity;
        other.FData = nullptr;
        other.FSize = other.FCapacity = 0;
    }
    return *this;
}

void TTextBuffer::Reserve(std::size_t capacity) {
    if (capacity <= FCapacity) return;
    // realloc moves a large block by remapping its pages, not by copying them.
    auto* grown = static_cast<char*>(std::realloc(FData, capacity));
    if (!grown) throw std::bad_alloc();
    FData = grown;
    FCapacity = capacity;
}

char* TTextBuffer::Widen(std::size_t count) {
    // Refuses a size beyond half the address range, so FSize + count below cannot overflow.
    if (count > SIZE_MAX / 2 - FSize) throw std::bad_alloc();
    // Grows to at least double the room and at least 256 bytes: a full 300-byte buffer asked for
    // 10 more grows to 600, which keeps repeated appends cheap.
    Reserve(std::max({FSize + count, FCapacity * 2, std::size_t(256)}));
    return FData + FSize;
}

void TTextBuffer::EraseFront(std::size_t count) {
    // Erasing as much as the content or more just empties the buffer and keeps its room.
    if (count >= FSize) {
        FSize = 0;
        return;
    }
    std::memmove(FData, FData + count, FSize - count);
    FSize -= count;
}

void TTextBuffer::Clear() {
    std::free(FData);
    FData = nullptr;
    FSize = FCapacity = 0;
}
