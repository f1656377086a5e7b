// What the tests of the file layer's promises share: the failures' texts, scratch volumes and
// mounts, and on Windows the ways to look at a file from outside the file layer.
#pragma once

#include "failures.h"
#include "rtl/fileload.h"
#include "rtl/filesave.h"
#include "rtl/os.h"
#include "rtl/rewrite.h"
#include "rtl/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <sddl.h>
#else
#include "testvolume.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#endif

inline const std::string kChanged = "The file was changed by another program after it was read";
inline const std::string kOutside = "The link leads outside the folder";
inline const std::string kCopiedUp = "The file has other names in a lower layer of an overlay mount, and the system gave "
                                     "this name a copy of its own when it was opened for writing";

inline std::string Repeated(const std::string& line, int count) {
    std::string text;
    while (count-- > 0)
        text += line;
    return text;
}


#ifndef _WIN32
// Runs a shell command quietly, with the system folders on the path; its exit code.
inline int Quietly(const std::string& command) {
    return std::system(("export PATH=$PATH:/usr/sbin:/sbin; " + command + " >/dev/null 2>&1").c_str());
}

// A file system mounted on a folder for one test, unmounted when it ends.
class TMount {
  public:
    TMount(const std::string& options, const std::string& folder) : FFolder(folder) {
        Mounted = Quietly("mount " + options + " '" + folder + "'") == 0;
    }
    ~TMount() {
        if (Mounted) Quietly("umount '" + FFolder + "'");
    }
    bool Mounted;

  private:
    std::string FFolder;
};

// Rewrites every unit named, and gives the first failure's message, or "" when all were saved.
inline std::string RewriteAll(const TTempFolder& dir, const std::vector<std::string>& names) {
    TStringList list;
    try {
        for (const std::string& name : names)
            RewriteFile(list, dir.Join(name), kUnitPairs);
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

inline std::vector<std::string> UnitNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("u" + std::to_string(i) + ".pas");
    return names;
}

// The text, lines of the given kinds in turn, cut at exactly size bytes; LF line ends.
inline std::string Lines(std::initializer_list<const char*> kinds, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::string(kinds.begin()[i % kinds.size()]) + std::to_string(i) + "\n";
    text.resize(size);
    return text;
}

// What a rewrite makes of LF-only text, worked out here on its own: each pair in turn over the
// whole text, CR LF at every line end and after the last line.
inline std::string Rewritten(std::string text, std::span<const TReplacement> pairs) {
    for (const TReplacement& r : pairs) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t hit; (hit = text.find(r.Old, at)) != std::string::npos; at = hit + r.Old.size())
            out.append(text, at, hit - at).append(r.New);
        text = out.append(text, at);
    }
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (!text.empty() && text.back() != '\n') out += "\r\n";
    return out;
}

#endif

#ifdef _WIN32
// The index of a file on its volume, which a replacement changes; 0 when it cannot be opened.
inline std::uint64_t FileIndexOf(const fs::path& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!ReadAttributes(file, [&](HANDLE h) { return GetFileInformationByHandle(h, &info) != 0; })) return 0;
    return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The Linux path of a file under Wine; empty elsewhere.
inline std::string UnixPath(const fs::path& file) {
    using TUnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(file.c_str()) : nullptr;
    if (!name) return {};
    const std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Runs a Linux program under Wine and waits for it to end: 0 when it succeeded, -1 where this
// is not Wine.
inline long RunLinux(std::vector<std::string> args) {
    using TSpawn = LONG(WINAPI*)(char* const* argv, int wait);
    const auto spawn = reinterpret_cast<TSpawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return -1;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return spawn(argv.data(), TRUE);
}

#endif
