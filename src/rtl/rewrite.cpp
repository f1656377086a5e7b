#include "rtl/rewrite.h"

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/textrewrite.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

// The bytes read are the file the load saw only when they are as many as its size then; else it
// changed while it was read, and is not saved over.
void CheckReadWhole(const std::string& path, const TOsFileStamp& stamp, std::int64_t read) {
    if (stamp.Known && read != stamp.Size)
        throw EFCreateError("Unable to create file \"" + path + "\": " + OsErrorText(kErrorChangedMeanwhile));
}

} // namespace

void RewriteFile(TStringList& list, const std::string& path, std::span<const TReplacement> replacements) {
    if (AnyHoldsLineEnd(replacements)) {
        // A replacement that joins or splits lines: through the list's whole text.
        list.LoadFromFile(path);
        for (const TReplacement& r : replacements)
            list.ReplaceAll(r.Old, r.New);
        list.SaveToFile(path);
        return;
    }
    list.Clear();
    // Where the system lets it, the save begins on the load's own handle once the first chunk is
    // rewritten (also when it is the last), its replacement receives each rewritten chunk, and it
    // is completed while the file is still open for the load. A failure of the save is raised
    // only once every read is done, since a failed read comes first; from then on the rest is
    // only read. Elsewhere, and for a file written in place, the new bytes wait until the file is
    // closed.
    TTextBuffer bytes;
    TOsFileStamp stamp;
    std::int64_t read = 0;
    std::optional<TFileStream> save;
    bool saved = false;
    std::exception_ptr failed;
    const auto settled = [&](TFileStream& stream, bool last) {
        stamp = stream.Stamp();
        read = stream.Position();
        if (failed) {
            bytes.Reset();
            return;
        }
        try {
            if (!save) {
                if (!stream.LetSaveBegin()) return; // saved once the file is closed
                save.emplace(path, fmCreate, stamp.Known ? &stamp : nullptr, stream.Handle());
            }
            if (save->WritesInPlace()) return; // not into the file while it is being read
            save->WriteBuffer(bytes.Data(), bytes.Size());
            bytes.Reset();
            if (last) {
                CheckReadWhole(path, stamp, read);
                save->Commit();
                saved = true;
            }
        } catch (const Exception&) {
            failed = std::current_exception();
            save.reset();
            bytes.Clear();
        }
    };
    ReadTextFile(path, replacements, true, bytes, settled);
    if (failed) std::rethrow_exception(failed);
    if (saved) return;
    GuardMemory([&] {
        // Saved only over the file that was read, unchanged since.
        CheckReadWhole(path, stamp, read);
        if (!save) save.emplace(path, fmCreate, stamp.Known ? &stamp : nullptr);
        save->WriteBuffer(bytes.Data(), bytes.Size());
        save->Commit();
    });
}

void SettleRewrites() {
    OsSettleCloses();
}
