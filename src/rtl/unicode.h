// Conversion between UTF-8 and UTF-16. Both directions never fail: what cannot be converted
// becomes U+FFFD, so any byte sequence survives a round trip as valid text.
#pragma once

#include <string>
#include <string_view>

// Each maximal ill-formed subsequence (stray continuation byte, truncated or overlong sequence,
// encoded surrogate, value above U+10FFFF) becomes one U+FFFD. U+0000 is kept.
std::u16string Utf8ToUtf16(std::string_view utf8);

// A surrogate pair becomes one 4-byte sequence, U+0000 the byte 00, an unpaired surrogate
// EF BF BD (U+FFFD).
std::string Utf16ToUtf8(std::u16string_view u16);

// Appending forms of the two conversions, for callers that convert piece by piece.
void AppendUtf8AsUtf16(std::u16string& out, std::string_view utf8);
void AppendUtf16AsUtf8(std::string& out, std::u16string_view u16);
