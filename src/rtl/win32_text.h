// What the Windows side of every layer shares: UTF-8 strings to and from the system's wide strings
// (UTF-16 in wchar_t), and the system's version as this program sees it.
#pragma once

#include "rtl/unicode.h"

#include <string>
#include <string_view>

inline std::wstring WideText(const std::string& utf8) {
    std::u16string u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

inline std::string Utf8Text(std::wstring_view wide) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// The version GetVersionExA reports (which a manifest without the newest systems listed caps),
// read once; Known is false when the call fails.
struct TWindowsVersion {
    bool Known = false;
    unsigned long Major = 0, Minor = 0;
};
const TWindowsVersion& WindowsVersion();
