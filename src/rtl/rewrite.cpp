#include "rtl/rewrite.h"

#include "rtl/exceptions.h"
#include "rtl/fileerrors.h"
#include "rtl/fileload.h"
#include "rtl/filesave.h"
#include "rtl/textfile.h"

#include <exception>
#include <new>
#include <optional>

namespace {

// The rewrite of one file: it reads the file, takes its rewritten bytes, and saves them over it.
// Where the system lets a save begin while the file is still open for reading (Linux), the save
// begins after the first chunk, and where its bytes go to a replacement they go there chunk by
// chunk, the replacement taking the file's name as the last one is written; elsewhere (Windows, a
// file written in place) the bytes wait until the file is read and closed. A failed save is
// raised only once every read is done, and memory running out before a failed save: the order in
// which a small file's failures come.
class TFileRewrite {
  public:
    explicit TFileRewrite(const std::string& path) : FPath(path) { FLoad.emplace(path, true); }

    // Reads the next chunk onto the end of chunk (emptied first once memory has run out); true
    // when it was the file's last.
    bool Read(TTextBuffer& chunk) {
        if (FOutOfMemory) chunk.Reset();
        return FLoad->ReadOnto(chunk, kTextChunk);
    }

    bool OutOfMemory() const { return FOutOfMemory; }
    // Memory ran out for the rewrite: nothing more is saved, and once every read is done that is
    // what is raised.
    void RanOutOfMemory() {
        FOutOfMemory = true;
        FSave.reset();
    }

    // Takes the rewritten bytes that bytes holds: writes them where the save has begun into a
    // replacement (bytes is then emptied), or leaves them there to wait.
    void Write(TTextBuffer& bytes, bool last) {
        if (FOutOfMemory || FFailed) {
            bytes.Clear();
            return;
        }
        try {
            if (!FSave && FLoad->System().SaveMayBegin) FSave.emplace(FPath, Expected(), &*FLoad);
            if (!FSave || FSave->IntoTarget()) return; // not into the file while it is being read
            FSave->Write(bytes.Data(), bytes.Size());
            bytes.Reset();
            if (!last) return;
            CheckReadWhole();
            FSave->Commit();
            FSaved = true;
        } catch (const Exception&) {
            FFailed = std::current_exception();
            FSave.reset();
            bytes.Clear();
        } catch (const std::bad_alloc&) {
            RanOutOfMemory();
            bytes.Clear();
        }
    }

    // Raises what failed on the way, or saves the bytes that wait in bytes.
    void Commit(TTextBuffer& bytes) {
        if (FOutOfMemory) throw EOutOfMemory();
        // A file that changed while it was read is what a failed write of its save comes after.
        if (!FSaved) CheckReadWhole();
        if (FFailed) std::rethrow_exception(FFailed);
        if (FSaved) return;
        const TFileStamp stamp = FLoad->Stamp();
        FLoad.reset();
        GuardMemory([&] {
            // Saved only over the file that was read, unchanged since.
            if (!FSave) FSave.emplace(FPath, stamp.Known ? &stamp : nullptr);
            FSave->Write(bytes.Data(), bytes.Size());
            FSave->Commit();
        });
    }

  private:
    const TFileStamp* Expected() const { return FLoad->Stamp().Known ? &FLoad->Stamp() : nullptr; }

    // The bytes read are the file the load saw only when they are as many as its size then; else
    // it changed while it was read, and is not saved over.
    void CheckReadWhole() const {
        if (FLoad->Stamp().Known && !FLoad->ReadWhole())
            GuardMemory([&] { throw EFCreateError(CreateFailure(FPath, kErrorChangedMeanwhile)); });
    }

    std::string FPath;
    std::optional<TFileLoad> FLoad;
    std::optional<TFileSave> FSave; // after FLoad: a save on the load's handle ends first
    std::exception_ptr FFailed;
    bool FOutOfMemory = false;
    bool FSaved = false;
};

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
    TFileRewrite file(path);
    TTextFileRewrite text(replacements, true);
    TTextBuffer chunk, bytes;
    // A chunk, behind what of the one before is still to be decoded (at most three bytes).
    GuardMemory([&] { chunk.Reserve(kTextChunk + 4); });
    for (bool last = false; !last;) {
        last = file.Read(chunk);
        try {
            if (!file.OutOfMemory()) text.Put(chunk, last, bytes);
        } catch (const std::bad_alloc&) {
            file.RanOutOfMemory();
        }
        file.Write(bytes, last);
    }
    file.Commit(bytes);
}

void SettleRewrites() {
    OsSettleCloses();
}
