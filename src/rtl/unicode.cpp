#include "rtl/unicode.h"

#include <cstdint>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Appends one code point (at most U+10FFFF, never a surrogate) as UTF-8.
void PutUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

void AppendUtf8AsUtf16(std::u16string& out, std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            // Copy a run of ASCII at once.
            size_t j = i + 1;
            while (j < n && s[j] < 0x80)
                ++j;
            for (size_t k = i; k < j; ++k)
                out.push_back(static_cast<char16_t>(s[k]));
            i = j;
            continue;
        }
        // Lead byte: expected length and the allowed range of the second byte (which rules out
        // overlong forms, surrogates and values above U+10FFFF).
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t c = 0;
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
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < len; ++k, ++j) {
            const unsigned char lower = k == 1 ? lo : 0x80;
            const unsigned char upper = k == 1 ? hi : 0xBF;
            if (j >= n || s[j] < lower || s[j] > upper || !IsContinuation(s[j])) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[j] & 0x3F);
        }
        if (!ok) {
            // The maximal subpart i..j-1 becomes one replacement; j starts afresh.
            out.push_back(kReplacement);
            i = j;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i = j;
    }
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view u16) {
    const size_t n = u16.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = u16[i];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && u16[i + 1] >= 0xDC00 && u16[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(u16[i + 1]) - 0xDC00);
            PutUtf8(out, c);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            PutUtf8(out, kReplacement);
        } else {
            PutUtf8(out, u);
        }
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    AppendUtf8AsUtf16(out, utf8);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view u16) {
    std::string out;
    out.reserve(u16.size());
    AppendUtf16AsUtf8(out, u16);
    return out;
}
