// Windows side of the process and error-text helpers.
#include "rtl/sysutils.h"

#include "rtl/unicode.h"
#include "rtl/win32_text.h"

#include <memory>
#include <windows.h>

const TPathStyle kHostPathStyle = TPathStyle::Windows;
const char kPathDelim = '\\';

std::string ExecutablePath() {
    // Starts with MAX_PATH wide characters and doubles, 260 then 520. A truncated path comes back
    // as a count equal to the buffer size, so only a count below it proves the whole path was
    // read.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        // A count of 0 means the call failed, which gives an empty string.
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return Utf8Text(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string SysErrorMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A failed lookup gives an empty string.
    if (n == 0 || !text) return {};
    struct TLocalFree {
        void operator()(wchar_t* p) const { LocalFree(p); }
    };
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, and this owner hands it
    // back through LocalFree on every return.
    std::unique_ptr<wchar_t, TLocalFree> owner(text);
    std::wstring_view view(text, n);
    // System messages end in CR LF, which is cut off here.
    if (view.size() >= 2 && view.substr(view.size() - 2) == L"\r\n") view.remove_suffix(2);
    return Utf8Text(view);
}

const TWindowsVersion& WindowsVersion() {
    // The lambda runs once, on the first call, and later calls return the same value.
    static const TWindowsVersion version = [] {
        TWindowsVersion v;
        OSVERSIONINFOA info{};
        // GetVersionExA needs the structure's size filled in before the call.
        info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // When the call fails, info stays zeroed, so Major and Minor read 0.
        v.Known = GetVersionExA(&info) != 0;
#pragma GCC diagnostic pop
        v.Major = info.dwMajorVersion;
        v.Minor = info.dwMinorVersion;
        return v;
    }();
    return version;
}

bool GetCurrentFolder(std::string& folder) {
    // With a zero size the call returns the length needed, terminator included.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return false;
    std::wstring buffer(size, L'\0');
    const DWORD got = GetCurrentDirectoryW(size, buffer.data());
    // A result at or above the size means the folder grew between the two calls; that counts as a
    // failure.
    if (got == 0 || got >= size) return false;
    buffer.resize(got);
    folder = Utf8Text(buffer.c_str());
    return true;
}

bool SetCurrentFolder(const std::string& folder) {
    return SetCurrentDirectoryW(WideText(folder).c_str()) != 0;
}
