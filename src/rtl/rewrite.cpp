#include "rtl/rewrite.h"

void RewriteFile(TStringList& list, const std::string& path, std::span<const TReplacement> replacements) {
    list.LoadFromFile(path);
    for (const TReplacement& r : replacements)
        list.ReplaceAll(r.Old, r.New);
    list.SaveToFile(path);
}
