#include "rtl/textbuffer.h"

#include "rtl/os.h"
#include "rtl/strutils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kNone = SIZE_MAX;

// The last position before end that holds c, or kNone.
std::size_t LastOf(const char* data, char c, std::size_t end) {
#ifdef __GLIBC__
    const void* hit = end ? memrchr(data, c, end) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : kNone;
#else
    // Eight bytes at a time: a word holds c when word ^ pattern has a zero byte.
    const std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t pattern = ones * static_cast<unsigned char>(c);
    while (end >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + end - 8, 8);
        const std::uint64_t x = word ^ pattern;
        if (((x - ones) & ~x & highs) != 0) break;
        end -= 8;
    }
    while (end > 0)
        if (data[--end] == c) return end;
    return kNone;
#endif
}

// The first position at or after from that holds c, or size.
std::size_t FirstOf(const char* data, char c, std::size_t from, std::size_t size) {
    const void* hit = std::memchr(data + from, c, size - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : size;
}

// Position of the next occurrence of pattern at or after from, or kNone.
std::size_t FindForward(const char* data, std::size_t size, std::string_view pattern, std::size_t from) {
    const std::size_t at = FindText(std::string_view(data, size), pattern, from);
    return at == std::string_view::npos ? kNone : at;
}

// Position of the last occurrence of pattern that ends at or before end, or kNone.
std::size_t FindBackward(const char* data, std::string_view pattern, std::size_t end) {
    const std::size_t m = pattern.size();
    while (end >= m) {
        const std::size_t at = LastOf(data, pattern[0], end - m + 1);
        if (at == kNone) return kNone;
        if (std::memcmp(data + at + 1, pattern.data() + 1, m - 1) == 0) return at;
        end = at + m - 1;
    }
    return kNone;
}

// Whether no proper prefix of the pattern is also its suffix; then no two occurrences can
// overlap, and searching from the right finds the same occurrences as searching from the left.
bool HasNoBorder(std::string_view pattern) {
    for (std::size_t len = 1; len < pattern.size(); ++len)
        if (pattern.substr(0, len) == pattern.substr(pattern.size() - len)) return false;
    return true;
}

// The size of the text once every line ends in CR LF.
std::size_t NormalizedSize(const char* data, std::size_t size, bool& unchanged) {
    std::size_t out = 0, cr = kNone, lf = kNone;
    unchanged = true;
    for (std::size_t pos = 0; pos < size;) {
        if (cr == kNone || cr < pos) cr = FirstOf(data, '\r', pos, size);
        if (lf == kNone || lf < pos) lf = FirstOf(data, '\n', pos, size);
        const std::size_t end = cr < lf ? cr : lf;
        std::size_t next = end;
        if (next < size && data[next] == '\r') ++next;
        if (next < size && data[next] == '\n') ++next;
        if (next - end != 2) unchanged = false;
        out += end - pos + 2;
        pos = next;
    }
    return out;
}

} // namespace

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
    // A new block, advised before the old bytes are copied in (realloc would copy first).
    auto* grown = static_cast<char*>(std::malloc(capacity));
    if (!grown) throw std::bad_alloc();
    OsAdviseLargeBuffer(grown, capacity);
    if (FSize) std::memcpy(grown, FData, FSize);
    std::free(FData);
    FData = grown;
    FCapacity = capacity;
}

char* TTextBuffer::Room(std::size_t count) {
    if (count > SIZE_MAX - FSize) throw std::bad_alloc();
    if (FSize + count > FCapacity) {
        const std::size_t need = FSize + count;
        Reserve(need <= SIZE_MAX / 3 * 2 ? need + need / 2 : need);
    }
    return FData + FSize;
}

void TTextBuffer::Assign(std::string_view text) {
    FSize = 0;
    if (text.empty()) return;
    std::memcpy(Room(text.size()), text.data(), text.size());
    FSize = text.size();
}

void TTextBuffer::EraseFront(std::size_t count) {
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

void NormalizeLineEnds(TTextBuffer& text) {
    bool unchanged = false;
    const std::size_t size = text.Size();
    const std::size_t out = NormalizedSize(text.Data(), size, unchanged);
    if (unchanged) return;
    // The text only grows (each line end becomes two bytes), so fill it from its end: each
    // line moves right by what the line ends before it will add.
    text.Reserve(out);
    char* d = text.Data();
    std::size_t src = size, dst = out;
    std::size_t cr = kNone, lf = kNone;
    bool crKnown = false, lfKnown = false;
    if (size > 0 && d[size - 1] != '\r' && d[size - 1] != '\n') {
        d[--dst] = '\n';
        d[--dst] = '\r';
    }
    for (;;) {
        if (!crKnown || (cr != kNone && cr >= src)) cr = LastOf(d, '\r', src), crKnown = true;
        if (!lfKnown || (lf != kNone && lf >= src)) lf = LastOf(d, '\n', src), lfKnown = true;
        std::size_t e = kNone;
        if (cr != kNone && (lf == kNone || cr > lf))
            e = cr;
        else if (lf != kNone)
            e = lf;
        if (e == kNone) break;
        const std::size_t len = src - (e + 1);
        std::memmove(d + dst - len, d + e + 1, len);
        dst -= len;
        src = (d[e] == '\n' && e > 0 && d[e - 1] == '\r') ? e - 1 : e;
        d[--dst] = '\n';
        d[--dst] = '\r';
    }
    // What is left before the first line end is already in place: dst == src here.
    text.SetSize(out);
}

void ReplaceAllInPlace(TTextBuffer& text, std::string_view oldText, std::string_view newText) {
    const std::size_t m = oldText.size(), k = newText.size(), size = text.Size();
    char* d = text.Data();
    if (k <= m) {
        // Shrinking or equal: write behind the search, which never reads what was written.
        std::size_t r = 0, w = 0;
        for (std::size_t at = FindForward(d, size, oldText, 0); at != kNone;
             at = FindForward(d, size, oldText, r)) {
            std::memmove(d + w, d + r, at - r);
            w += at - r;
            if (k) std::memcpy(d + w, newText.data(), k);
            w += k;
            r = at + m;
        }
        if (r == 0) return; // no occurrence
        std::memmove(d + w, d + r, size - r);
        text.SetSize(w + size - r);
        return;
    }
    std::size_t count = 0;
    for (std::size_t at = FindForward(d, size, oldText, 0); at != kNone;
         at = FindForward(d, size, oldText, at + m))
        ++count;
    if (count == 0) return;
    const std::size_t grown = size + count * (k - m);
    if (!HasNoBorder(oldText) || grown > text.Capacity()) {
        // Into a new block, from the left.
        TTextBuffer result;
        result.Reserve(grown + grown / 2);
        char* out = result.Data();
        std::size_t r = 0, w = 0;
        for (std::size_t at = FindForward(d, size, oldText, 0); at != kNone;
             at = FindForward(d, size, oldText, r)) {
            std::memcpy(out + w, d + r, at - r);
            w += at - r;
            std::memcpy(out + w, newText.data(), k);
            w += k;
            r = at + m;
        }
        std::memcpy(out + w, d + r, size - r);
        result.SetSize(grown);
        text = std::move(result);
        return;
    }
    // Growing in place, from the right: each stretch moves right by what the replacements
    // before it add.
    std::size_t src = size, dst = grown;
    for (std::size_t at = FindBackward(d, oldText, src); at != kNone; at = FindBackward(d, oldText, src)) {
        const std::size_t tail = src - (at + m);
        std::memmove(d + dst - tail, d + at + m, tail);
        dst -= tail;
        dst -= k;
        std::memcpy(d + dst, newText.data(), k);
        src = at;
    }
    text.SetSize(grown);
}
