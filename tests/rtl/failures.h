// What the failure tests share: the unit pass's pairs, the messages of failed opens and
// creates, and a rewrite that must fail.
#pragma once

#include "rtl/exceptions.h"
#include "rtl/rewrite.h"
#include "rtl/sysutils.h"
#include "testfs.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr TReplacement kUnitPairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};

// The system's texts for the failures below, in the words the system uses.
#ifdef _WIN32
const std::string kMissing = SysErrorMessage(ERROR_FILE_NOT_FOUND);
const std::string kDenied = SysErrorMessage(ERROR_ACCESS_DENIED);
const std::string kFolder = kDenied;
const std::string kHeld = SysErrorMessage(ERROR_SHARING_VIOLATION);
#else
const std::string kMissing = "No such file or directory";
const std::string kDenied = "Permission denied";
const std::string kFolder = "Is a directory";
const std::string kHeld = "Resource temporarily unavailable";
#endif

inline std::string OpenMessage(const std::string& path, const std::string& text) {
    return "Unable to open file \"" + path + "\": " + text;
}
inline std::string CreateMessage(const std::string& path, const std::string& text) {
    return "Unable to create file \"" + path + "\": " + text;
}

// Runs a rewrite that must fail with E, and returns the message.
template <class E> std::string RewriteFailure(const std::string& path) {
    TStringList list;
    try {
        RewriteFile(list, path, kUnitPairs);
    } catch (const E& e) {
        return e.Message;
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "no exception";
}

#ifdef _WIN32
// Opens a file for its attributes only, which no share mode of another program prevents, and
// hands the handle to read; false when the file cannot be opened or read fails.
template <class TRead> bool ReadAttributes(const fs::path& file, TRead read) {
    HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = read(h);
    CloseHandle(h);
    return ok;
}
#endif

// The number of names of a file (the standard library says 1 on Windows, whatever it is).
inline std::uintmax_t LinkCount(const fs::path& file) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info{};
    return ReadAttributes(file, [&](HANDLE h) { return GetFileInformationByHandle(h, &info) != 0; })
               ? info.nNumberOfLinks
               : 0;
#else
    return fs::hard_link_count(file);
#endif
}

// The size of a file, also of one that another program holds open for itself alone.
inline std::uintmax_t SizeOf(const fs::path& file) {
#ifdef _WIN32
    LARGE_INTEGER size{};
    return ReadAttributes(file, [&](HANDLE h) { return GetFileSizeEx(h, &size) != 0; })
               ? static_cast<std::uintmax_t>(size.QuadPart)
               : 0;
#else
    return fs::file_size(file);
#endif
}

} // namespace
