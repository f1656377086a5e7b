#include "lcl/resources.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <cstring>
#endif

namespace {

const TResourceTable* InstalledTable = nullptr;

bool SameNameIgnoringCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != 0; ++i) {
        if (i >= b.size()) return false;
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == b.size();
}

// Looks name up in the installed table.
bool FindInTable(const std::string& name, std::string& bytes) {
    for (std::size_t i = 0; i < InstalledTable->Count; ++i) {
        const TResourceEntry& e = InstalledTable->Entries[i];
        if (SameNameIgnoringCase(e.Name, name)) {
            bytes.assign(reinterpret_cast<const char*>(e.Bytes), e.Size);
            return true;
        }
    }
    return false;
}

#ifdef _WIN32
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
#endif

} // namespace

const TResourceTable* SetResourceTable(const TResourceTable* table) {
    const TResourceTable* previous = InstalledTable;
    InstalledTable = table;
    return previous;
}

const TResourceTable* InstalledResourceTable() {
    return InstalledTable;
}

bool FindResourceData(const std::string& name, std::string& bytes) {
    if (InstalledTable) return FindInTable(name, bytes);
#ifdef _WIN32
    return ModuleResource(WideName(name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */, bytes);
#else
    return false;
#endif
}

bool FindIconResource(const std::string& name, std::string& icoBytes) {
    if (InstalledTable) return FindInTable(name, icoBytes);
#ifdef _WIN32
    return ModuleIcon(name, icoBytes);
#else
    return false;
#endif
}
