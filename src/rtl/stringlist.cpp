#include "rtl/stringlist.h"

#include "rtl/exceptions.h"
#include "rtl/fileload.h"
#include "rtl/streams.h"
#include "rtl/strutils.h"
#include "rtl/unicode.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The size of the chunks a file is read in.
constexpr std::size_t kChunk = std::size_t(256) << 10;

struct TMark {
    TTextEncoding Encoding;
    std::string_view Bytes;
};
// In the order in which a load tests them.
constexpr TMark kMarks[] = {
    {TTextEncoding::Utf16LE, "\xFF\xFE"},
    {TTextEncoding::Utf16BE, "\xFE\xFF"},
    {TTextEncoding::Utf8Bom, "\xEF\xBB\xBF"},
};

std::string_view MarkOf(TTextEncoding encoding) {
    for (const auto& m : kMarks)
        if (m.Encoding == encoding) return m.Bytes;
    return {};
}

// Appends a code point (at most U+10FFFF, never a surrogate) as UTF-8.
char* PutUtf8(char* o, char32_t c) {
    if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (c >> 18));
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
    return o;
}

// Decodes UTF-16 bytes (pairs, low or high byte first) into UTF-8 appended to out: a surrogate
// pair becomes one 4-byte sequence, an unpaired surrogate U+FFFD. Gives the count of bytes
// taken: unless last, a last odd byte and a high surrogate at the end wait for what follows;
// when last, an odd byte is dropped.
std::size_t DecodeUtf16(std::string_view bytes, bool bigEndian, bool last, TTextBuffer& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    char* const start = out.Room(units * 3);
    char* o = start;
    const auto unit = [&](std::size_t i) {
        return bigEndian ? char16_t(b[2 * i] << 8 | b[2 * i + 1]) : char16_t(b[2 * i + 1] << 8 | b[2 * i]);
    };
    std::size_t i = 0;
    while (i < units) {
#ifdef __SSE2__
        // Eight ASCII units at a time.
        for (; i + 8 <= units; i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * i));
            if (bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            o += 8;
        }
        if (i >= units) break;
#endif
        const char16_t u = unit(i);
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == units && !last) break; // its partner may come next
            const char16_t v = i + 1 < units ? unit(i + 1) : 0;
            if (v >= 0xDC00 && v <= 0xDFFF) {
                o = PutUtf8(o, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
                i += 2;
            } else {
                o = PutUtf8(o, 0xFFFD);
                ++i;
            }
        } else {
            o = PutUtf8(o, u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u);
            ++i;
        }
    }
    out.Grow(static_cast<std::size_t>(o - start));
    return last ? bytes.size() : 2 * i;
}

// Encodes UTF-8 text as UTF-16 units in the given byte order, appended to out, as
// AppendUtf8AsUtf16 converts. Gives the count of bytes taken: unless last, a sequence cut off
// at the end waits for the rest.
std::size_t EncodeUtf16(std::string_view text, bool bigEndian, bool last, TTextBuffer& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    if (!last) {
        std::size_t j = n, tail = 0;
        while (j > 0 && tail < 3 && (s[j - 1] & 0xC0) == 0x80)
            --j, ++tail;
        if (j > 0 && s[j - 1] >= 0xC0 && tail + 1 < (s[j - 1] >= 0xF0 ? 4u : s[j - 1] >= 0xE0 ? 3u : 2u))
            n = j - 1;
    }
    char* const start = out.Room(2 * n);
    char* o = start;
    std::u16string units;
    for (std::size_t i = 0; i < n;) {
#ifdef __SSE2__
        // Sixteen ASCII bytes at a time.
        for (; i + 16 <= n; i += 16, o += 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(v) != 0) break;
            const __m128i z = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             bigEndian ? _mm_unpacklo_epi8(z, v) : _mm_unpacklo_epi8(v, z));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                             bigEndian ? _mm_unpackhi_epi8(z, v) : _mm_unpackhi_epi8(v, z));
        }
        if (i >= n) break;
#endif
        std::size_t j = i;
        while (j < n && s[j] >= 0x80)
            ++j;
        units.clear();
        if (j == i) {
            units.push_back(s[i]);
            ++j;
        } else {
            AppendUtf8AsUtf16(units, text.substr(i, j - i));
        }
        for (const char16_t u : units) {
            *o++ = static_cast<char>(bigEndian ? u >> 8 : u & 0xFF);
            *o++ = static_cast<char>(bigEndian ? u & 0xFF : u >> 8);
        }
        i = j;
    }
    out.Grow(static_cast<std::size_t>(o - start));
    return n;
}

// Writes UTF-8 text as UTF-16 units in the given byte order, a piece at a time.
void WriteUtf16(TFileStream& stream, std::string_view text, bool bigEndian) {
    TTextBuffer bytes;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, kChunk);
        bytes.Reset();
        text.remove_prefix(EncodeUtf16(piece, bigEndian, piece.size() == text.size(), bytes));
        stream.WriteBuffer(bytes.Data(), bytes.Size());
    }
}

} // namespace

TTextFileRead ReadTextFile(const std::string& path, std::span<const TReplacement> replacements, bool asSaved,
                           TTextBuffer& out,
                           const std::function<void(TFileLoad& load, bool last)>& settled) {
    TFileLoad stream(path, asSaved);
    // The chunk read last, behind what of the one before is still to be decoded (at most three
    // bytes of UTF-16).
    TTextBuffer raw;
    GuardMemory([&] { raw.Reserve(kChunk + 4); });
    const auto readChunk = [&] {
        const std::size_t got = stream.Read(raw.Room(kChunk), kChunk);
        raw.Grow(got);
        return got < kChunk;
    };
    bool end = readChunk();
    TTextEncoding encoding = TTextEncoding::Plain;
    std::size_t skip = 0;
    for (const auto& m : kMarks) {
        if (raw.View().substr(0, m.Bytes.size()) == m.Bytes) {
            encoding = m.Encoding;
            skip = m.Bytes.size();
            break;
        }
    }
    const TTextFileRead read{encoding, skip > 0, stream.Stamp()};
    const bool utf16 = encoding == TTextEncoding::Utf16LE || encoding == TTextEncoding::Utf16BE;
    const bool big = encoding == TTextEncoding::Utf16BE;
    try {
        TTextRewrite rewrite(replacements, true);
        TTextBuffer decoded;   // UTF-16: the chunk as UTF-8
        TTextBuffer rewritten; // UTF-16 as saved: the rewritten text before its encoding
        TTextBuffer& target = utf16 && asSaved ? rewritten : out;
        if (asSaved) out.Append(raw.Data(), skip);
        for (;;) {
            std::string_view piece = raw.View().substr(skip);
            std::size_t taken = piece.size();
            if (utf16) {
                decoded.Reset();
                taken = DecodeUtf16(piece, big, end, decoded);
                piece = decoded.View();
            }
            rewrite.Put(piece, target);
            if (end) rewrite.Finish(target);
            if (&target == &rewritten) rewritten.EraseFront(EncodeUtf16(rewritten.View(), big, end, out));
            raw.EraseFront(skip + taken);
            skip = 0;
            if (settled) settled(stream, end);
            if (end) return read;
            end = readChunk();
        }
    } catch (const std::bad_alloc&) {
        // A failed read comes before memory running out: read on to the end first.
        out.Clear();
        while (!end) {
            raw.Reset();
            end = readChunk();
        }
        throw EOutOfMemory();
    }
}

void TStringList::LoadFromFile(const std::string& fileName) {
    GuardMemory([&] {
        TTextBuffer text;
        const TTextFileRead read = ReadTextFile(fileName, {}, false, text);
        FText = std::move(text);
        FIndexed = false;
        FWriteBOM = read.Marked;
        FEncoding = read.Encoding;
        FLoadedFrom = fileName;
        FLoadedStamp = read.Stamp;
    });
}

void TStringList::SaveToFile(const std::string& fileName) const {
    GuardMemory([&] {
        const bool loaded = fileName == FLoadedFrom && FLoadedStamp.Known;
        TFileStream stream(fileName, fmCreate, loaded ? &FLoadedStamp : nullptr);
        if (FWriteBOM) {
            const std::string_view mark = MarkOf(FEncoding);
            stream.WriteBuffer(mark.data(), mark.size());
        }
        if (FEncoding == TTextEncoding::Utf16LE || FEncoding == TTextEncoding::Utf16BE)
            WriteUtf16(stream, FText.View(), FEncoding == TTextEncoding::Utf16BE);
        else
            stream.WriteBuffer(FText.Data(), FText.Size());
        stream.Commit();
        FLoadedFrom.clear();
    });
}

std::string TStringList::Text() const {
    return GuardMemory([&] { return std::string(FText.View()); });
}

void TStringList::SetText(std::string_view text) {
    GuardMemory([&] {
        TTextBuffer buffer;
        RewriteText(text, {}, true, buffer);
        FText = std::move(buffer);
        FIndexed = false;
    });
}

void TStringList::ReplaceAll(std::string_view oldText, std::string_view newText) {
    if (oldText.empty()) return;
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    if (std::any_of(oldText.begin(), oldText.end(), isLineEnd) ||
        std::any_of(newText.begin(), newText.end(), isLineEnd)) {
        // The replacement may join or split lines: go the long way.
        SetText(StringReplaceAll(FText.View(), oldText, newText));
        return;
    }
    // Neither text holds a line end, so the result keeps every line's CR LF as it is.
    GuardMemory([&] {
        const TReplacement pair{oldText, newText};
        TTextBuffer result;
        RewriteText(FText.View(), {&pair, 1}, false, result);
        FText = std::move(result);
    });
    FIndexed = false;
}

void TStringList::Clear() {
    FText.Clear();
    FIndexed = false;
}

void TStringList::BuildIndex() const {
    if (FIndexed) return;
    GuardMemory([&] {
        const std::string_view text = FText.View();
        FLineStarts.clear();
        for (std::size_t pos = 0; pos < text.size();) {
            FLineStarts.push_back(pos);
            pos = text.find('\n', pos) + 1;
        }
        FLineStarts.push_back(text.size());
    });
    FIndexed = true;
}

std::size_t TStringList::Count() const {
    BuildIndex();
    return FLineStarts.size() - 1;
}

std::string TStringList::Strings(std::size_t index) const {
    if (index >= Count()) throw EStringListError("List index (" + std::to_string(index) + ") out of bounds");
    return GuardMemory([&] {
        const std::size_t begin = FLineStarts[index];
        return std::string(FText.View().substr(begin, FLineStarts[index + 1] - begin - 2));
    });
}
