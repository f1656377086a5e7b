// Windows side of the process and error-text helpers.
#include "rtl/sysutils.h"

#include "rtl/unicode.h"

#include <memory>
#include <windows.h>

const TPathStyle kHostPathStyle = TPathStyle::Windows;
const char kPathDelim = '\\';

std::string ExecutablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return Utf16ToUtf8(
                std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()), buf.size()));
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
    if (n == 0 || !text) return {};
    struct TLocalFree {
        void operator()(wchar_t* p) const { LocalFree(p); }
    };
    std::unique_ptr<wchar_t, TLocalFree> owner(text);
    std::u16string_view view(reinterpret_cast<const char16_t*>(text), n);
    if (view.size() >= 2 && view.substr(view.size() - 2) == u"\r\n") view.remove_suffix(2);
    return Utf16ToUtf8(view);
}
