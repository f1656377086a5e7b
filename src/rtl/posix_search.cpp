// Linux side of the folder search. The folder is read whole when the search starts, so that
// files which the caller rewrites meanwhile (each save puts a new file in the old one's place)
// cannot come a second time.
#include "rtl/os.h"

#include "rtl/search.h"
#include "rtl/sysutils.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Matches a name against a pattern of '*' (any run) and '?' (one byte), letters compared
// without regard to case.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p, ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The attribute bits of an entry by its status.
std::int32_t AttributesOf(const struct stat& st) {
    std::int32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= faReadOnly;
    return attr;
}

class TPosixListing : public TOsListing {
  public:
    std::vector<TOsFindEntry> Entries;
    size_t Index = 0;
    int Next(TOsFindEntry& entry) override {
        if (Index >= Entries.size()) return ENOENT;
        entry = std::move(Entries[Index++]);
        return 0;
    }
};

} // namespace

const int kOsErrorOutOfMemory = ENOMEM;
const int kOsErrorNotOpen = EBADF;

int OsFindFirst(const std::string& path, std::unique_ptr<TOsListing>& listing, TOsFindEntry& entry) {
    const std::string prefix = ExtractFilePath(path, TPathStyle::Posix);
    const std::string pattern = path.substr(prefix.size());
    const std::string folder = prefix.empty() ? "." : prefix;
    if (pattern.empty()) return ENOENT;

    DIR* dir = opendir(folder.c_str());
    if (!dir) return errno;
    auto result = std::make_unique<TPosixListing>();
    try {
        errno = 0;
        while (const dirent* d = readdir(dir)) {
            const std::string_view name = d->d_name;
            if (!MatchesPattern(name, pattern)) continue;
            TOsFindEntry e;
            e.Name = name;
            struct stat st {};
            if (fstatat(dirfd(dir), d->d_name, &st, 0) == 0 ||
                fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                e.Attr = AttributesOf(st);
                e.Size = st.st_size;
                e.Time = st.st_mtime;
            } else if (d->d_type == DT_DIR) {
                e.Attr = faDirectory;
            }
            result->Entries.push_back(std::move(e));
        }
    } catch (...) {
        closedir(dir);
        throw;
    }
    closedir(dir);
    if (const int code = result->Next(entry)) return code;
    listing = std::move(result);
    return 0;
}
