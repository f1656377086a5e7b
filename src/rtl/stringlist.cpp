#include "rtl/stringlist.h"

#include "rtl/exceptions.h"
#include "rtl/os.h"
#include "rtl/streams.h"
#include "rtl/strutils.h"
#include "rtl/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a whole stream: 1 KiB first, then twice as much each time, until a read comes back short.
// Room for all the reads that the file's present size takes is made at once, so that the bytes
// are not moved while they come in.
void ReadWhole(TFileStream& stream, TTextBuffer& bytes) {
    const std::int64_t hint = stream.SizeHint();
    if (hint > 0) {
        std::size_t room = 0, chunk = 1024;
        while (room + chunk <= static_cast<std::uint64_t>(hint))
            room += chunk, chunk *= 2;
        bytes.Reserve(room + chunk);
    }
    for (std::size_t chunk = 1024;; chunk *= 2) {
        const std::size_t got = stream.Read(bytes.Room(chunk), chunk);
        bytes.Grow(got);
        if (got < chunk) return;
    }
}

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

// UTF-16 bytes (pairs, low byte first or high byte first; a last odd byte ignored) as UTF-8.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    std::string out;
    out.reserve(units);
    std::u16string chunk;
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; at < units;) {
        std::size_t end = at + kChunk < units ? at + kChunk : units;
        chunk.clear();
        for (std::size_t i = at; i < end; ++i)
            chunk.push_back(bigEndian ? char16_t(b[2 * i] << 8 | b[2 * i + 1])
                                      : char16_t(b[2 * i + 1] << 8 | b[2 * i]));
        // Keep a surrogate pair together: a high surrogate that ends the chunk starts the next.
        if (end < units && chunk.back() >= 0xD800 && chunk.back() <= 0xDBFF) {
            chunk.pop_back();
            --end;
        }
        AppendUtf16AsUtf8(out, chunk);
        at = end;
    }
    return out;
}

// Writes UTF-8 text as UTF-16 units in the given byte order, a piece at a time. Pieces end
// after a LF, so that no character is cut.
void WriteUtf16(TFileStream& stream, std::string_view text, bool bigEndian) {
    constexpr std::size_t kPiece = 1 << 20;
    std::u16string units;
    std::string bytes;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.size();
        if (end - at > kPiece) {
            const std::size_t lf = text.rfind('\n', at + kPiece);
            end = lf != std::string_view::npos && lf >= at ? lf + 1 : text.find('\n', at + kPiece) + 1;
            if (end == 0) end = text.size();
        }
        units.clear();
        AppendUtf8AsUtf16(units, text.substr(at, end - at));
        bytes.resize(units.size() * 2);
        for (std::size_t i = 0; i < units.size(); ++i) {
            const auto hi = static_cast<char>(units[i] >> 8), lo = static_cast<char>(units[i] & 0xFF);
            bytes[2 * i] = bigEndian ? hi : lo;
            bytes[2 * i + 1] = bigEndian ? lo : hi;
        }
        stream.WriteBuffer(bytes.data(), bytes.size());
        at = end;
    }
}

} // namespace

void TStringList::LoadFromFile(const std::string& fileName) {
    GuardMemory([&] {
        TTextBuffer bytes;
        TOsFileStamp stamp;
        {
            TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
            ReadWhole(stream, bytes);
            stamp = stream.Stamp();
        }
        const std::string_view data = bytes.View();
        TTextEncoding encoding = TTextEncoding::Plain;
        std::size_t markLength = 0;
        for (const auto& m : kMarks) {
            if (data.substr(0, m.Bytes.size()) == m.Bytes) {
                encoding = m.Encoding;
                markLength = m.Bytes.size();
                break;
            }
        }
        if (encoding == TTextEncoding::Utf16LE || encoding == TTextEncoding::Utf16BE)
            bytes.Assign(DecodeUtf16(data.substr(markLength), encoding == TTextEncoding::Utf16BE));
        else
            bytes.EraseFront(markLength);
        NormalizeLineEnds(bytes);
        FText = std::move(bytes);
        FIndexed = false;
        FWriteBOM = markLength > 0;
        FEncoding = encoding;
        FLoadedFrom = fileName;
        FLoadedStamp = stamp;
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
        buffer.Assign(text);
        NormalizeLineEnds(buffer);
        FText = std::move(buffer);
        FIndexed = false;
    });
}

void TStringList::ReplaceAll(std::string_view oldText, std::string_view newText) {
    if (oldText.empty()) return;
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    if (std::any_of(oldText.begin(), oldText.end(), isLineEnd) ||
        std::any_of(newText.begin(), newText.end(), isLineEnd)) {
        // The replacement may join or split lines: go the long way.
        SetText(StringReplaceAll(FText.View(), oldText, newText));
        return;
    }
    // Neither text holds a line end, so the result keeps every line's CR LF as it is.
    GuardMemory([&] { ReplaceAllInPlace(FText, oldText, newText); });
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
