// A scratch folder per test, and whole-file helpers that take the tool's UTF-8 names.
#pragma once

#include "rtl/sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

inline fs::path U8Path(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string U8String(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// Whole-file helpers and a folder's entry names, sorted.
inline void WriteWhole(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}
inline std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline std::vector<std::string> EntriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(U8String(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

class TTempFolder {
  public:
    TTempFolder() {
        std::random_device rd;
        Root = fs::temp_directory_path() / ("zr-rtl-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(Root);
        Path = U8String(Root);
    }
    ~TTempFolder() {
        std::error_code ec;
        fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Root, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // The path as the update job builds it: folder text, the system's separator (a backslash on
    // Windows, a slash on Linux), the name or pattern.
    std::string Join(const std::string& name) const { return Path + kPathDelim + name; }
    fs::path Native(const std::string& name) const { return Root / U8Path(name); }

    void Write(const std::string& name, const std::string& bytes) const { WriteWhole(Native(name), bytes); }
    std::string Read(const std::string& name) const { return ReadWhole(Native(name)); }
    // Names of every entry, for checking that a save left nothing behind.
    std::vector<std::string> Entries() const { return EntriesOf(Root); }

    fs::path Root;
    std::string Path; // UTF-8
};
