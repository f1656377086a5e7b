// Folder search: the direct entries of a folder whose names match a pattern, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Attribute bits of an entry.
constexpr std::int32_t faReadOnly = 0x01;
constexpr std::int32_t faHidden = 0x02;
constexpr std::int32_t faSysFile = 0x04;
constexpr std::int32_t faVolumeId = 0x08;
constexpr std::int32_t faDirectory = 0x10;
constexpr std::int32_t faArchive = 0x20;
constexpr std::int32_t faAnyFile = 0x1FF;

class TOsListing;

// The state of one search, reused from one search to the next.
class TRawbyteSearchRec {
  public:
    TRawbyteSearchRec();
    ~TRawbyteSearchRec(); // closes a search left open
    TRawbyteSearchRec(const TRawbyteSearchRec&) = delete;
    TRawbyteSearchRec& operator=(const TRawbyteSearchRec&) = delete;

    std::string Name;             // the current entry's full name, UTF-8, without folder
    std::int64_t Time = 0;        // last write: Linux seconds since 1970, Windows FILETIME units
    std::int64_t Size = 0;        // bytes
    std::int32_t Attr = 0;        // attribute bits
    std::int32_t IncludeAttr = 0; // the mask the search was started with
    std::int32_t ExcludeAttr = 0; // entries carrying one of these bits are skipped

    bool IsOpen() const { return FListing != nullptr; }
    // Empties the name; an open search stays open.
    void Release() { Name.clear(); }

  private:
    friend std::int32_t FindFirstEntry(const std::string&, std::int32_t, TRawbyteSearchRec&);
    friend std::int32_t FindNextEntry(TRawbyteSearchRec&);
    friend void CloseSearch(TRawbyteSearchRec&);
    std::unique_ptr<TOsListing> FListing;
};

// Starts a search. path is a folder text followed by a separator and a name pattern such as
// "*.pas" ("/home/u/proj\*.pas"); a backslash separates folders on every system. The pattern
// matches without regard to letter case; directories and hidden entries come too, unless attr
// lacks their bit. Returns 0 with the first entry in rec and the search open, or the system's
// error code with nothing open and an empty name. Raises nothing.
std::int32_t FindFirstEntry(const std::string& path, std::int32_t attr, TRawbyteSearchRec& rec);
// The next entry: 0 with rec filled, or non-zero when no further entry comes (the search stays
// open and rec's name is not to be used). An entry comes at most once per search, also when
// the caller rewrites the folder's files meanwhile. Raises nothing.
std::int32_t FindNextEntry(TRawbyteSearchRec& rec);
// Closes an open search; does nothing when none is open.
void CloseSearch(TRawbyteSearchRec& rec);
