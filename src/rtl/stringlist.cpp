#include "rtl/stringlist.h"

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/strutils.h"
#include "rtl/textrewrite.h"
#include "rtl/unicode.h"

namespace {

// The size of the chunks a file is read in.
constexpr std::size_t kChunk = std::size_t(256) << 10;

struct TMark {
    TTextEncoding Encoding;
    std::string_view Bytes;
};
// In the order in which a load tests them.
constexpr TMark kMarks[] = {
    {TTextEncoding::Utf16LE, "\xFF\xFE"},
    {TTextEncoding::Utf16BE, "\xFE\xFF"},
    {TTextEncoding::Utf8Bom, "\xEF\xBB\xBF"},
};

std::string_view MarkOf(TTextEncoding encoding) {
    for (const auto& m : kMarks)
        if (m.Encoding == encoding) return m.Bytes;
    return {};
}

// Writes UTF-8 text as UTF-16 units in the given byte order, a piece at a time.
void WriteUtf16(TFileStream& stream, std::string_view text, bool bigEndian) {
    TTextBuffer bytes;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, kChunk);
        bytes.Reset();
        text.remove_prefix(EncodeUtf16(piece, bigEndian, piece.size() == text.size(), bytes));
        stream.WriteBuffer(bytes.Data(), bytes.Size());
    }
}

} // namespace

TTextFileRead ReadTextFile(const std::string& path, std::span<const TReplacement> replacements, bool asSaved,
                           TTextBuffer& out,
                           const std::function<void(TFileStream& stream, bool last)>& settled) {
    TFileStream stream(path, fmOpenRead | fmShareDenyWrite | (asSaved ? fmSaveFollows : 0));
    // The chunk read last, behind what of the one before is still to be decoded (at most three
    // bytes of UTF-16).
    TTextBuffer raw;
    GuardMemory([&] { raw.Reserve(kChunk + 4); });
    const auto readChunk = [&] {
        const std::size_t got = stream.Read(raw.Room(kChunk), kChunk);
        raw.Grow(got);
        return got < kChunk;
    };
    bool end = readChunk();
    TTextEncoding encoding = TTextEncoding::Plain;
    std::size_t skip = 0;
    for (const auto& m : kMarks) {
        if (raw.View().substr(0, m.Bytes.size()) == m.Bytes) {
            encoding = m.Encoding;
            skip = m.Bytes.size();
            break;
        }
    }
    const TTextFileRead read{encoding, skip > 0, stream.Stamp()};
    const bool utf16 = encoding == TTextEncoding::Utf16LE || encoding == TTextEncoding::Utf16BE;
    const bool big = encoding == TTextEncoding::Utf16BE;
    try {
        TTextRewrite rewrite(replacements, true);
        TTextBuffer decoded;   // UTF-16: the chunk as UTF-8
        TTextBuffer rewritten; // UTF-16 as saved: the rewritten text before its encoding
        TTextBuffer& target = utf16 && asSaved ? rewritten : out;
        if (asSaved) out.Append(raw.Data(), skip);
        for (;;) {
            std::string_view piece = raw.View().substr(skip);
            std::size_t taken = piece.size();
            if (utf16) {
                decoded.Reset();
                taken = DecodeUtf16(piece, big, end, decoded);
                piece = decoded.View();
            }
            rewrite.Put(piece, target);
            if (end) rewrite.Finish(target);
            if (&target == &rewritten) rewritten.EraseFront(EncodeUtf16(rewritten.View(), big, end, out));
            raw.EraseFront(skip + taken);
            skip = 0;
            if (settled) settled(stream, end);
            if (end) return read;
            end = readChunk();
        }
    } catch (const std::bad_alloc&) {
        // A failed read comes before memory running out: read on to the end first.
        out.Clear();
        while (!end) {
            raw.Reset();
            end = readChunk();
        }
        throw EOutOfMemory();
    }
}

void TStringList::LoadFromFile(const std::string& fileName) {
    GuardMemory([&] {
        TTextBuffer text;
        const TTextFileRead read = ReadTextFile(fileName, {}, false, text);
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
    return FLineStarts.size() - 1;
}

std::string TStringList::Strings(std::size_t index) const {
    if (index >= Count()) throw EStringListError("List index (" + std::to_string(index) + ") out of bounds");
    return GuardMemory([&] {
        const std::size_t begin = FLineStarts[index];
        return std::string(FText.View().substr(begin, FLineStarts[index + 1] - begin - 2));
    });
}
