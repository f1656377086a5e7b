#include "rtl/unicode.h"

#include "rtl/textbuffer.h"

#include <bit>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Both directions have one body each, working on UTF-16 as bytes in a given order; the
// u16string forms hand it their units' own bytes in the machine's order.

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kNativeBigEndian = std::endian::native == std::endian::big;

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Writes a code point (at most U+10FFFF, never a surrogate, not ASCII) as UTF-8.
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

// Writes one UTF-16 unit as two bytes in the given order.
char* PutUnit(char* o, char16_t u, bool bigEndian) {
    *o++ = static_cast<char>(bigEndian ? u >> 8 : u & 0xFF);
    *o++ = static_cast<char>(bigEndian ? u & 0xFF : u >> 8);
    return o;
}

// Decodes the sequence that starts with the non-ASCII byte s[i] of s[0, n) into c and gives
// where the next one starts. An ill-formed sequence gives U+FFFD for its maximal subpart: the
// lead byte and the continuation bytes that can still begin a well-formed sequence.
std::size_t NextUtf8(const unsigned char* s, std::size_t i, std::size_t n, char32_t& c) {
    const unsigned char b = s[i];
    // Lead byte: expected length and the allowed range of the second byte (which rules out
    // overlong forms, surrogates and values above U+10FFFF).
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        c = kReplacement;
        return i + 1;
    }
    std::size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        if (j >= n || s[j] < (k == 1 ? lo : 0x80) || s[j] > (k == 1 ? hi : 0xBF)) {
            c = kReplacement;
            return j;
        }
        c = (c << 6) | (s[j] & 0x3F);
    }
    return j;
}

// UTF-8 s[0, n) as UTF-16 bytes written to o, which has room for two bytes a byte of s; gives
// the end of what it wrote.
char* Utf8AsUtf16(const unsigned char* s, std::size_t n, bool bigEndian, char* o) {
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
        if (s[i] < 0x80) {
            o = PutUnit(o, s[i++], bigEndian);
            continue;
        }
        // The run of non-ASCII bytes.
        do {
            char32_t c;
            i = NextUtf8(s, i, n, c);
            if (c >= 0x10000) {
                c -= 0x10000;
                o = PutUnit(o, static_cast<char16_t>(0xD800 + (c >> 10)), bigEndian);
                o = PutUnit(o, static_cast<char16_t>(0xDC00 + (c & 0x3FF)), bigEndian);
            } else {
                o = PutUnit(o, static_cast<char16_t>(c), bigEndian);
            }
        } while (i < n && s[i] >= 0x80);
    }
    return o;
}

// UTF-16 units as UTF-8 written to o, which has room for three bytes a unit; gives the end of
// what it wrote. b holds units units as byte pairs. A surrogate pair becomes one 4-byte
// sequence, an unpaired surrogate U+FFFD. Sets taken to the count of units taken: all, but
// unless last a high surrogate at the end.
char* Utf16AsUtf8(const unsigned char* b, std::size_t units, bool bigEndian, bool last, std::size_t& taken,
                  char* o) {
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
                o = PutUtf8(o, kReplacement);
                ++i;
            }
        } else {
            o = PutUtf8(o, u >= 0xDC00 && u <= 0xDFFF ? kReplacement : u);
            ++i;
        }
    }
    taken = i;
    return o;
}

} // namespace

void AppendUtf8AsUtf16(std::u16string& out, std::string_view utf8) {
    // Never more units than bytes.
    const std::size_t old = out.size();
    out.resize(old + utf8.size());
    char* const start = reinterpret_cast<char*>(out.data() + old);
    const char* const end = Utf8AsUtf16(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
                                        kNativeBigEndian, start);
    out.resize(old + static_cast<std::size_t>(end - start) / 2);
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view u16) {
    const std::size_t old = out.size();
    out.resize(old + 3 * u16.size());
    char* const start = out.data() + old;
    std::size_t taken;
    const char* const end = Utf16AsUtf8(reinterpret_cast<const unsigned char*>(u16.data()), u16.size(),
                                        kNativeBigEndian, true, taken, start);
    out.resize(old + static_cast<std::size_t>(end - start));
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    AppendUtf8AsUtf16(out, utf8);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view u16) {
    std::string out;
    AppendUtf16AsUtf8(out, u16);
    return out;
}

std::size_t DecodeUtf16(std::string_view bytes, bool bigEndian, bool last, TTextBuffer& out) {
    const std::size_t units = bytes.size() / 2;
    char* const start = out.Room(units * 3);
    std::size_t taken;
    const char* const end = Utf16AsUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), units,
                                        bigEndian, last, taken, start);
    out.Grow(static_cast<std::size_t>(end - start));
    return last ? bytes.size() : 2 * taken;
}

std::size_t EncodeUtf16(std::string_view text, bool bigEndian, bool last, TTextBuffer& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    if (!last) {
        // Leave a sequence that the end cuts off.
        std::size_t j = n, tail = 0;
        while (j > 0 && tail < 3 && IsContinuation(s[j - 1]))
            --j, ++tail;
        if (j > 0 && s[j - 1] >= 0xC0 && tail + 1 < (s[j - 1] >= 0xF0 ? 4u : s[j - 1] >= 0xE0 ? 3u : 2u))
            n = j - 1;
    }
    char* const start = out.Room(2 * n);
    out.Grow(static_cast<std::size_t>(Utf8AsUtf16(s, n, bigEndian, start) - start));
    return n;
}
