// The storage of a text that grows at its end.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// A byte buffer that grows without filling its new room, so that room never written costs no
// memory; a large one grows by remapping, without its bytes being copied.
class TTextBuffer {
  public:
    TTextBuffer() = default;
    ~TTextBuffer();
    TTextBuffer(TTextBuffer&& other) noexcept;
    TTextBuffer& operator=(TTextBuffer&& other) noexcept;
    TTextBuffer(const TTextBuffer&) = delete;
    TTextBuffer& operator=(const TTextBuffer&) = delete;

    char* Data() { return FData; }
    const char* Data() const { return FData; }
    std::size_t Size() const { return FSize; }
    std::string_view View() const { return {FData, FSize}; }

    // Makes room for at least capacity bytes in all, keeping the content. Raises
    // std::bad_alloc.
    void Reserve(std::size_t capacity);
    // Room for count more bytes after the content, which the caller fills and then adds with
    // Grow.
    char* Room(std::size_t count) { return count <= FCapacity - FSize ? FData + FSize : Widen(count); }
    void Grow(std::size_t count) { FSize += count; }
    void Append(const char* data, std::size_t count) {
        if (count == 0) return;
        std::memcpy(Room(count), data, count);
        FSize += count;
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void EraseFront(std::size_t count);
    // Empties the buffer and keeps its room.
    void Reset() { FSize = 0; }
    // Empties the buffer and gives its room back.
    void Clear();

  private:
    char* Widen(std::size_t count);

    char* FData = nullptr;
    std::size_t FSize = 0, FCapacity = 0;
};
