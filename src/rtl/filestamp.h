// What a load saw of the file it opened: enough for a later save to tell whether the name still
// leads to that file, unchanged.
#pragma once

#include <cstdint>

// Linux: device, inode, size, modification and change time, mode, owner, group and links;
// Windows: volume serial, file index, size, last-write time and links (the other fields stay 0).
struct TFileStamp {
    bool Known = false;
    std::uint64_t Volume = 0, Index = 0;
    std::int64_t Size = 0, Modified = 0, Changed = 0;
    std::uint32_t Mode = 0, Owner = 0, Group = 0, Links = 0;

    // The same file, unchanged, whatever its change time says (an exchange of names sets it).
    bool SameButChangeTime(const TFileStamp& o) const {
        return Known == o.Known && Volume == o.Volume && Index == o.Index && Size == o.Size &&
               Modified == o.Modified && Mode == o.Mode && Owner == o.Owner && Group == o.Group &&
               Links == o.Links;
    }
    bool operator==(const TFileStamp& o) const { return SameButChangeTime(o) && Changed == o.Changed; }
};
