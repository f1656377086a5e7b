#include "rtl/rewrite.h"

#include "rtl/strutils.h"

void RewriteFile(TStringList& list, const std::string& path, std::span<const TReplacement> replacements) {
    list.LoadFromFile(path);
    for (const TReplacement& r : replacements)
        list.SetText(StringReplaceAll(list.TextView(), r.Old, r.New));
    list.SaveToFile(path);
}
