// Text at the Win32 boundary: UTF-8 strings of the class library to and from the system's
// wide strings (UTF-16 in wchar_t).
#pragma once

#include "rtl/unicode.h"

#include <string>

inline std::wstring WideText(const std::string& utf8) {
    std::u16string u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

inline std::string Utf8Text(const wchar_t* wide) {
    std::u16string u;
    for (; *wide; ++wide)
        u.push_back(static_cast<char16_t>(*wide));
    return Utf16ToUtf8(u);
}
