// The class library's calls into Windows: the executable's own resources (the window layouts as
// raw data, the icon group rebuilt into the .ico file it was made from) and the current folder.
#include "lcl/system.h"

#include "rtl/win32_text.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

std::wstring WideName(const std::string& name) {
    // Resource names are ASCII.
    return std::wstring(name.begin(), name.end());
}

// The bytes of one resource of the executable.
bool ModuleResource(LPCWSTR name, LPCWSTR type, std::string& bytes) {
    HRSRC info = FindResourceW(nullptr, name, type);
    if (!info) return false;
    HGLOBAL data = LoadResource(nullptr, info);
    if (!data) return false;
    const void* p = LockResource(data);
    DWORD size = SizeofResource(nullptr, info);
    if (!p && size != 0) return false;
    bytes.assign(static_cast<const char*>(p), size);
    return true;
}

#pragma pack(push, 1)
struct TGroupIconHeader {
    std::uint16_t Reserved, Type, Count;
};
struct TGroupIconEntry {
    std::uint8_t Width, Height, ColorCount, Reserved;
    std::uint16_t Planes, BitCount;
    std::uint32_t BytesInRes;
    std::uint16_t Id;
};
struct TIconFileEntry {
    std::uint8_t Width, Height, ColorCount, Reserved;
    std::uint16_t Planes, BitCount;
    std::uint32_t BytesInRes;
    std::uint32_t Offset;
};
#pragma pack(pop)

// Rebuilds an .ico file from an icon group and its images.
bool ModuleIcon(const std::string& name, std::string& ico) {
    std::string group;
    if (!ModuleResource(WideName(name).c_str(), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, group))
        return false;
    if (group.size() < sizeof(TGroupIconHeader)) return false;
    TGroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    if (group.size() < sizeof header + header.Count * sizeof(TGroupIconEntry)) return false;
    std::string images;
    std::string entries;
    const std::uint32_t firstOffset =
        static_cast<std::uint32_t>(sizeof header + header.Count * sizeof(TIconFileEntry));
    for (unsigned i = 0; i < header.Count; ++i) {
        TGroupIconEntry g;
        std::memcpy(&g, group.data() + sizeof header + i * sizeof g, sizeof g);
        std::string image;
        if (!ModuleResource(MAKEINTRESOURCEW(g.Id), MAKEINTRESOURCEW(3) /* RT_ICON */, image)) return false;
        TIconFileEntry f{g.Width,
                         g.Height,
                         g.ColorCount,
                         g.Reserved,
                         g.Planes,
                         g.BitCount,
                         static_cast<std::uint32_t>(image.size()),
                         firstOffset + static_cast<std::uint32_t>(images.size())};
        entries.append(reinterpret_cast<const char*>(&f), sizeof f);
        images += image;
    }
    ico.assign(reinterpret_cast<const char*>(&header), sizeof header);
    ico += entries;
    ico += images;
    return true;
}
} // namespace

bool ExecutableHasResources() {
    return true;
}

bool ExecutableResourceData(const std::string& name, std::string& bytes) {
    return ModuleResource(WideName(name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */, bytes);
}

bool ExecutableIconResource(const std::string& name, std::string& icoBytes) {
    return ModuleIcon(name, icoBytes);
}
