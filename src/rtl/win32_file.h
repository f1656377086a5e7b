// What the Windows side's files share: handles, stamps, final paths.
#pragma once

#include "rtl/os.h"

#include <windows.h>

#include <string>

inline HANDLE H(TOsHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
inline TOsHandle T(HANDLE handle) {
    return reinterpret_cast<TOsHandle>(handle);
}

inline int LastError() {
    return static_cast<int>(GetLastError());
}

// Closes a handle when it goes out of scope, unless it was released.
class THandleGuard {
  public:
    explicit THandleGuard(HANDLE h) : FHandle(h) {}
    ~THandleGuard() {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;
    HANDLE Get() const { return FHandle; }
    HANDLE Release() {
        HANDLE h = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return h;
    }

  private:
    HANDLE FHandle;
};

TFileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info);

inline bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The path of the file or folder an open handle stands for, with links resolved, in the
// "\\?\C:\..." form; empty when the system cannot tell.
std::wstring FinalPathOf(HANDLE h);

// A full path, as the system would take it ("C:\dir\name"); empty when it cannot be made.
std::wstring FullPathOf(const std::wstring& path);
// A path without the "\\?\" prefix of final paths, so that it compares with a full path.
std::wstring Comparable(const std::wstring& path);
// Whether two paths are the same text, letters compared without case as the file system does.
bool SamePath(const wchar_t* a, std::size_t aLength, const wchar_t* b, std::size_t bLength);
