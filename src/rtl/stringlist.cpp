/*
 * TStringList keeps its whole text in one TTextBuffer. A load records encoding, mark flag, file
 * name and stamp; a save writes the mark, then the text (turned back into UTF-16 when needed), and
 * passes the stamp only on the first save to the file last loaded. ReplaceAll uses RewriteText
 * when no line end is involved and SetText otherwise. Count and Strings read a line-start index
 * that is built lazily and marked stale by every change.
 */
#include "rtl/stringlist.h"

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/strutils.h"
#include "rtl/textrewrite.h"
#include "rtl/unicode.h"

namespace {

// Writes UTF-8 text as UTF-16 units in the given byte order, a piece at a time.
void WriteUtf16(TFileStream& stream, std::string_view text, bool bigEndian) {
    TTextBuffer bytes;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, kTextChunk);
        bytes.Reset();
        // Only the bytes EncodeUtf16 reports as used are dropped, so any it leaves start the next
        // piece; the flag tells it whether this piece is the last.
        text.remove_prefix(EncodeUtf16(piece, bigEndian, piece.size() == text.size(), bytes));
        stream.WriteBuffer(bytes.Data(), bytes.Size());
    }
}

} // namespace

void TStringList::LoadFromFile(const std::string& fileName) {
    GuardMemory([&] {
        TTextBuffer text;
        // Reading into a local buffer leaves the list as it was when the read raises.
        const TTextFileRead read = ReadTextFile(fileName, text);
        FText = std::move(text);
        FIndexed = false;
        FWriteBOM = read.Marked;
        FEncoding = read.Encoding;
        FLoadedFrom = fileName;
        FLoadedStamp = read.Stamp;
    });
}

void TStringList::SaveToFile(const std::string& fileName) const {
    GuardMemory([&] {
        // Comparing with FLoadedFrom, which is cleared after a successful save, limits the stamp
        // check to the first save after a load.
        const bool loaded = fileName == FLoadedFrom && FLoadedStamp.Known;
        TFileStream stream(fileName, fmCreate, loaded ? &FLoadedStamp : nullptr);
        if (FWriteBOM) {
            const std::string_view mark = MarkOf(FEncoding);
            stream.WriteBuffer(mark.data(), mark.size());
        }
        if (FEncoding == TTextEncoding::Utf16LE || FEncoding == TTextEncoding::Utf16BE)
            WriteUtf16(stream, FText.View(), FEncoding == TTextEncoding::Utf16BE);
        else
            stream.WriteBuffer(FText.Data(), FText.Size());
        stream.Commit();
        // This runs only after Commit succeeded, so a failed save keeps the check for a retry.
        FLoadedFrom.clear();
    });
}

std::string TStringList::Text() const {
    return GuardMemory([&] { return std::string(FText.View()); });
}

void TStringList::SetText(std::string_view text) {
    GuardMemory([&] {
        TTextBuffer buffer;
        RewriteText(text, {}, true, buffer);
        FText = std::move(buffer);
        FIndexed = false;
    });
}

void TStringList::ReplaceAll(std::string_view oldText, std::string_view newText) {
    // An empty oldText leaves the list unchanged.
    if (oldText.empty()) return;
    if (HoldsLineEnd(oldText) || HoldsLineEnd(newText)) {
        // The replacement may join or split lines: go the long way.
        SetText(StringReplaceAll(FText.View(), oldText, newText));
        return;
    }
    // Neither text holds a line end, so the result keeps every line's CR LF as it is.
    GuardMemory([&] {
        const TReplacement pair{oldText, newText};
        TTextBuffer result;
        RewriteText(FText.View(), {&pair, 1}, false, result);
        FText = std::move(result);
    });
    FIndexed = false;
}

void TStringList::Clear() {
    FText.Clear();
    FIndexed = false;
}

void TStringList::BuildIndex() const {
    if (FIndexed) return;
    GuardMemory([&] {
        const std::string_view text = FText.View();
        FLineStarts.clear();
        // Every line ends in LF, so find always succeeds. For "a\r\nb\r\n" the starts are 0 and 3,
        // then the end 6 is added.
        for (std::size_t pos = 0; pos < text.size();) {
            FLineStarts.push_back(pos);
            pos = text.find('\n', pos) + 1;
        }
        FLineStarts.push_back(text.size());
    });
    FIndexed = true;
}

std::size_t TStringList::Count() const {
    BuildIndex();
    // The end position is not a line start: the example gives 2, and empty text gives 0.
    return FLineStarts.size() - 1;
}

std::string TStringList::Strings(std::size_t index) const {
    // Count builds the index, so FLineStarts is current below.
    if (index >= Count()) throw EStringListError("List index (" + std::to_string(index) + ") out of bounds");
    return GuardMemory([&] {
        const std::size_t begin = FLineStarts[index];
        return std::string(FText.View().substr(begin, FLineStarts[index + 1] - begin - 2));
    });
}
