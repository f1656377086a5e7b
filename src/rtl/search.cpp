/*
 * Folder searches run on top of the system listing. FindFirstEntry gets a listing and its first
 * entry from OsFindFirst, skips unwanted entries, and keeps the listing in the record;
 * FindNextEntry then pulls further entries from that kept listing. An entry is unwanted when it
 * carries an excluded attribute bit or when its name is already in the listing's Returned set,
 * which Fill adds to. Running out of memory is reported as kOsErrorOutOfMemory instead of passing
 * the exception on.
 */
#include "rtl/search.h"

#include "rtl/os.h"

#include <new>

namespace {

// Fetches entries until one carries none of the excluded bits and has not come before.
int NextWanted(TRawbyteSearchRec& rec, TOsListing& listing, TOsFindEntry& entry) {
    // The entry passed in is tested first, so callers must already hold one; when Next returns a
    // code, the entry is not to be used.
    while ((entry.Attr & rec.ExcludeAttr) != 0 || listing.Returned.count(entry.Name) != 0)
        if (const int code = listing.Next(entry)) return code;
    return 0;
}

// Fills the record from an entry and remembers the entry's name as handed out.
void Fill(TRawbyteSearchRec& rec, TOsListing& listing, TOsFindEntry& entry) {
    listing.Returned.insert(entry.Name);
    rec.Name = std::move(entry.Name);
    rec.Time = entry.Time;
    rec.Size = entry.Size;
    rec.Attr = entry.Attr;
}

} // namespace

TRawbyteSearchRec::TRawbyteSearchRec() = default;
TRawbyteSearchRec::~TRawbyteSearchRec() = default;

std::int32_t FindFirstEntry(const std::string& path, std::int32_t attr, TRawbyteSearchRec& rec) {
    rec.Name.clear();
    rec.FListing.reset();
    rec.IncludeAttr = attr;
    // Excluded bits are those of the four optional kinds missing from attr (mask 0x1E): attr
    // faDirectory (0x10) gives 0x0E, skipping hidden, system and volume entries; faAnyFile gives
    // 0, skipping nothing.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeId | faDirectory);
    try {
        TOsFindEntry entry;
        std::unique_ptr<TOsListing> listing;
        if (const int code = OsFindFirst(path, listing, entry)) return code;
        if (const int code = NextWanted(rec, *listing, entry)) return code; // closes the listing
        Fill(rec, *listing, entry);
        rec.FListing = std::move(listing);
        return 0;
    } catch (const std::bad_alloc&) {
        // Fill may fail inside its set insert before the name is set; clearing keeps the rule that
        // a failed start leaves an empty name.
        rec.Name.clear();
        return kOsErrorOutOfMemory;
    }
}

std::int32_t FindNextEntry(TRawbyteSearchRec& rec) {
    // A record whose search was never started or was closed has no listing.
    if (!rec.FListing) return kOsErrorNotOpen;
    try {
        TOsFindEntry entry;
        if (const int code = rec.FListing->Next(entry)) return code;
        if (const int code = NextWanted(rec, *rec.FListing, entry)) return code;
        Fill(rec, *rec.FListing, entry);
        return 0;
    } catch (const std::bad_alloc&) {
        return kOsErrorOutOfMemory;
    }
}

void CloseSearch(TRawbyteSearchRec& rec) {
    rec.FListing.reset();
}
