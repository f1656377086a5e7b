// Conversion between UTF-8 and UTF-16. Both directions never fail: what cannot be converted
// becomes U+FFFD, so any byte sequence survives a round trip as valid text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TTextBuffer;

// Each maximal ill-formed subsequence (stray continuation byte, truncated or overlong sequence,
// encoded surrogate, value above U+10FFFF) becomes one U+FFFD. U+0000 is kept.
std::u16string Utf8ToUtf16(std::string_view utf8);

// A surrogate pair becomes one 4-byte sequence, U+0000 the byte 00, an unpaired surrogate
// EF BF BD (U+FFFD).
std::string Utf16ToUtf8(std::u16string_view u16);

// Appending forms of the two conversions, for callers that convert piece by piece.
void AppendUtf8AsUtf16(std::u16string& out, std::string_view utf8);
void AppendUtf16AsUtf8(std::string& out, std::u16string_view u16);

// The streaming forms, between UTF-8 text and UTF-16 as bytes (pairs, high byte first when
// bigEndian), for a text that comes or goes a piece at a time. Each appends to out what it
// converts and gives the count of bytes it took; what it leaves waits for the piece that
// follows, given with it in one view. last says that nothing follows.

// UTF-16 bytes as UTF-8, as Utf16ToUtf8 converts. Unless last, a last odd byte and a high
// surrogate at the end wait; when last, an odd byte is dropped.
std::size_t DecodeUtf16(std::string_view bytes, bool bigEndian, bool last, TTextBuffer& out);
// UTF-8 text as UTF-16 bytes, as Utf8ToUtf16 converts. Unless last, a sequence cut off at the
// end waits.
std::size_t EncodeUtf16(std::string_view text, bool bigEndian, bool last, TTextBuffer& out);
