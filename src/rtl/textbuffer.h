// The storage of a text that grows at its end, and the one rewrite that every replacement and
// every line-end rule of the runtime layer goes through: a forward pass over the text, given
// whole or piece by piece, written out as it goes.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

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

// One replacement: every occurrence of Old becomes New. Old is never empty.
struct TReplacement {
    std::string_view Old;
    std::string_view New;
};

// The rewrite of one text: each replacement in order, with the result of running each one over
// the whole result of the one before (occurrences found from the left, never overlapping, and
// what was put in not searched again); and, with lineEnds, every line end (CR LF, a lone LF, a
// lone CR; LF CR is two) written as CR LF, and one after a last line that has none. With
// lineEnds no old or new text may hold a CR or LF. Replacements that cannot meet (no old text
// overlaps another, and no new text, alone or beside what surrounds it, holds a later old text)
// are applied together in one pass; the others get a pass each.
class TTextRewrite {
  public:
    TTextRewrite(std::span<const TReplacement> replacements, bool lineEnds);
    ~TTextRewrite();

    // Adds the next piece of the text and appends to out as much of the result as is settled.
    // Raises std::bad_alloc.
    void Put(std::string_view piece, TTextBuffer& out);
    // Ends the text: appends the rest of the result.
    void Finish(TTextBuffer& out);

  private:
    struct TPass;
    void Flow(std::size_t from, bool last, TTextBuffer& out);

    std::vector<TPass> FPasses;
};

// The whole text rewritten: TTextRewrite given the text in one piece.
void RewriteText(std::string_view text, std::span<const TReplacement> replacements, bool lineEnds,
                 TTextBuffer& out);
