// The storage of a whole text: a byte buffer that grows without filling its new room, so that
// room never written costs no memory, and the two edits a rewrite makes, done in place.
#pragma once

#include <cstddef>
#include <string_view>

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
    std::size_t Capacity() const { return FCapacity; }
    std::string_view View() const { return {FData, FSize}; }

    // Makes room for at least capacity bytes in all, keeping the content. Raises
    // std::bad_alloc.
    void Reserve(std::size_t capacity);
    // Room for count more bytes after the content, which the caller fills and then adds with
    // Grow.
    char* Room(std::size_t count);
    void Grow(std::size_t count) { FSize += count; }
    // Sets the size within the capacity; bytes beyond the old size must have been written.
    void SetSize(std::size_t size) { FSize = size; }
    void Assign(std::string_view text);
    void EraseFront(std::size_t count);
    void Clear();

  private:
    char* FData = nullptr;
    std::size_t FSize = 0, FCapacity = 0;
};

// Gives every line of the text a CR LF line end: CR LF, a lone LF and a lone CR each become
// CR LF (LF CR is two line ends), and a last line without a line end gets one.
void NormalizeLineEnds(TTextBuffer& text);

// Replaces every occurrence of oldText by newText, leftmost first and never overlapping, as
// StringReplaceAll does. oldText must not be empty.
void ReplaceAllInPlace(TTextBuffer& text, std::string_view oldText, std::string_view newText);
