#include "rtl/rewrite.h"

#include "rtl/exceptions.h"
#include "rtl/streams.h"

#include <algorithm>

namespace {

bool HoldsLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

void RewriteFile(TStringList& list, const std::string& path, std::span<const TReplacement> replacements) {
    if (std::any_of(replacements.begin(), replacements.end(),
                    [](const TReplacement& r) { return HoldsLineEnd(r.Old) || HoldsLineEnd(r.New); })) {
        // A replacement that joins or splits lines: through the list's whole text.
        list.LoadFromFile(path);
        for (const TReplacement& r : replacements)
            list.ReplaceAll(r.Old, r.New);
        list.SaveToFile(path);
        return;
    }
    list.Clear();
    TTextBuffer bytes;
    const TTextFileRead read = ReadTextFile(path, replacements, true, bytes);
    GuardMemory([&] {
        // Saved only over the file that was read, unchanged since.
        TFileStream stream(path, fmCreate, read.Stamp.Known ? &read.Stamp : nullptr);
        stream.WriteBuffer(bytes.Data(), bytes.Size());
        stream.Commit();
    });
}
