// Windows side of the folder search: the system's own enumeration, read entry by entry.
#include "rtl/os.h"

#include "rtl/unicode.h"
#include "rtl/win32_text.h"

#include <windows.h>

namespace {

// Whether to ask for large fetches: the system's version as this program sees it, read once at
// start-up.
DWORD ReadLargeFetchFlag() {
    const TWindowsVersion& v = WindowsVersion();
    return v.Known && v.Major >= 6 && v.Minor >= 1 ? FIND_FIRST_EX_LARGE_FETCH : 0;
}

const DWORD kAdditionalFlags = ReadLargeFetchFlag();

// The entry's full name (never its short alias) and data.
void Take(const WIN32_FIND_DATAW& data, TOsFindEntry& entry) {
    size_t n = 0;
    while (n < MAX_PATH && data.cFileName[n] != 0)
        ++n;
    entry.Name = Utf8Text(std::wstring_view(data.cFileName, n));
    entry.Attr = static_cast<std::int32_t>(data.dwFileAttributes);
    entry.Size = static_cast<std::int64_t>((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    entry.Time = static_cast<std::int64_t>((std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                           data.ftLastWriteTime.dwLowDateTime);
}

class TWin32Listing : public TOsListing {
  public:
    ~TWin32Listing() override {
        if (Handle != INVALID_HANDLE_VALUE) FindClose(Handle);
    }
    int Next(TOsFindEntry& entry) override {
        if (!FindNextFileW(Handle, &Data)) return static_cast<int>(GetLastError());
        Take(Data, entry);
        return 0;
    }
    HANDLE Handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW Data{};
};

} // namespace

const int kOsErrorOutOfMemory = ERROR_NOT_ENOUGH_MEMORY;
const int kOsErrorNotOpen = ERROR_INVALID_HANDLE;

int OsFindFirst(const std::string& path, std::unique_ptr<TOsListing>& listing, TOsFindEntry& entry) {
    const std::wstring wide = WideText(path);
    auto result = std::make_unique<TWin32Listing>();
    result->Handle = FindFirstFileExW(wide.c_str(), FindExInfoStandard, &result->Data, FindExSearchNameMatch,
                                      nullptr, kAdditionalFlags);
    if (result->Handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    Take(result->Data, entry);
    listing = std::move(result);
    return 0;
}
