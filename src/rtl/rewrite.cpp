#include "rtl/rewrite.h"

#include "rtl/exceptions.h"
#include "rtl/streams.h"

#include <algorithm>
#include <exception>
#include <optional>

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
    // A file larger than one chunk is saved while it is read: its replacement receives each
    // rewritten chunk. A failure of the save is raised only once every read is done, since a
    // failed read comes first; from then on the rest is only read.
    TTextBuffer bytes;
    TOsFileStamp stamp;
    std::optional<TFileStream> save;
    std::exception_ptr failed;
    const auto settled = [&](TFileStream& stream, bool last) {
        stamp = stream.Stamp();
        if (failed) {
            bytes.Reset();
            return;
        }
        try {
            if (!save) {
                if (last || !stream.LetSaveBegin()) return; // saved once the file is closed
                save.emplace(path, fmCreate, stamp.Known ? &stamp : nullptr);
            }
            if (save->WritesInPlace()) return; // not into the file while it is being read
            save->WriteBuffer(bytes.Data(), bytes.Size());
            bytes.Reset();
        } catch (const Exception&) {
            failed = std::current_exception();
            save.reset();
            bytes.Clear();
        }
    };
    ReadTextFile(path, replacements, true, bytes, settled);
    if (failed) std::rethrow_exception(failed);
    GuardMemory([&] {
        // Saved only over the file that was read, unchanged since.
        if (!save) save.emplace(path, fmCreate, stamp.Known ? &stamp : nullptr);
        save->WriteBuffer(bytes.Data(), bytes.Size());
        save->Commit();
    });
}
