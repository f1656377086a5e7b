#include "rtl/stringlist.h"

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/unicode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kUnknown = SIZE_MAX;

// Finds line ends from left to right. Remembers the next CR and the next LF that it has seen,
// so that a text with only one kind of line end is scanned once for the other kind.
class TLineEndScanner {
  public:
    explicit TLineEndScanner(std::string_view text) : FText(text) {}
    // The position of the first CR or LF at or after pos, or the text's size.
    std::size_t Next(std::size_t pos) {
        const std::size_t lf = NextOf('\n', FLf, pos);
        const std::size_t cr = NextOf('\r', FCr, pos);
        return cr < lf ? cr : lf;
    }

  private:
    std::size_t NextOf(char c, std::size_t& cache, std::size_t pos) {
        if (cache == kUnknown || cache < pos) {
            const void* hit = std::memchr(FText.data() + pos, c, FText.size() - pos);
            cache =
                hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - FText.data()) : FText.size();
        }
        return cache;
    }

    std::string_view FText;
    std::size_t FCr = kUnknown, FLf = kUnknown;
};

// Walks the lines of a text; calls line(begin, length) for each. Returns true when every line
// already ends with CR LF, that is when the text is its own whole text.
template <class F> bool ForEachLine(std::string_view text, F&& line) {
    TLineEndScanner scanner(text);
    bool canonical = true;
    const std::size_t n = text.size();
    for (std::size_t pos = 0; pos < n;) {
        const std::size_t end = scanner.Next(pos);
        line(pos, end - pos);
        std::size_t next = end;
        if (next < n && text[next] == '\r') ++next;
        if (next < n && text[next] == '\n') ++next;
        if (next - end != 2) canonical = false;
        pos = next;
    }
    return canonical;
}

// The whole text of the lines of text: every line followed by CR LF.
std::string WholeText(std::string_view text) {
    std::size_t size = 0;
    ForEachLine(text, [&](std::size_t, std::size_t len) { size += len + 2; });
    std::string result(size, '\0');
    char* out = result.data();
    ForEachLine(text, [&](std::size_t begin, std::size_t len) {
        std::memcpy(out, text.data() + begin, len);
        out += len;
        *out++ = '\r';
        *out++ = '\n';
    });
    return result;
}

// A growable byte buffer whose unused capacity is never touched, so it costs no memory.
class TByteBuffer {
  public:
    TByteBuffer() = default;
    TByteBuffer(const TByteBuffer&) = delete;
    TByteBuffer& operator=(const TByteBuffer&) = delete;
    ~TByteBuffer() { std::free(FData); }
    // Room for count more bytes after the used ones.
    char* Reserve(std::size_t count) {
        if (count > SIZE_MAX - FSize) throw std::bad_alloc();
        if (FSize + count > FCapacity) {
            void* grown = std::realloc(FData, FSize + count);
            if (!grown) throw std::bad_alloc();
            FData = static_cast<char*>(grown);
            FCapacity = FSize + count;
        }
        return FData + FSize;
    }
    void Grow(std::size_t count) { FSize += count; }
    std::string_view View() const { return {FData, FSize}; }

  private:
    char* FData = nullptr;
    std::size_t FSize = 0, FCapacity = 0;
};

// Reads a whole stream: 1 KiB first, then twice as much each time, until a read comes back short.
void ReadWhole(TFileStream& stream, TByteBuffer& bytes) {
    for (std::size_t chunk = 1024;; chunk *= 2) {
        const std::size_t got = stream.Read(bytes.Reserve(chunk), chunk);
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
        TByteBuffer bytes;
        {
            TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
            ReadWhole(stream, bytes);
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
        const std::string_view body = data.substr(markLength);
        std::string text;
        if (encoding == TTextEncoding::Utf16LE || encoding == TTextEncoding::Utf16BE)
            text = WholeText(DecodeUtf16(body, encoding == TTextEncoding::Utf16BE));
        else
            text = WholeText(body);
        FText = std::move(text);
        FIndexed = false;
        FWriteBOM = markLength > 0;
        FEncoding = encoding;
    });
}

void TStringList::SaveToFile(const std::string& fileName) const {
    GuardMemory([&] {
        TFileStream stream(fileName, fmCreate);
        if (FWriteBOM) {
            const std::string_view mark = MarkOf(FEncoding);
            stream.WriteBuffer(mark.data(), mark.size());
        }
        if (FEncoding == TTextEncoding::Utf16LE || FEncoding == TTextEncoding::Utf16BE)
            WriteUtf16(stream, FText, FEncoding == TTextEncoding::Utf16BE);
        else
            stream.WriteBuffer(FText.data(), FText.size());
        stream.Commit();
    });
}

void TStringList::SetText(std::string text) {
    GuardMemory([&] {
        if (ForEachLine(text, [](std::size_t, std::size_t) {}))
            FText = std::move(text);
        else
            FText = WholeText(text);
        FIndexed = false;
    });
}

void TStringList::Clear() {
    FText.clear();
    FIndexed = false;
}

void TStringList::BuildIndex() const {
    if (FIndexed) return;
    GuardMemory([&] {
        FLineStarts.clear();
        for (std::size_t pos = 0; pos < FText.size();) {
            FLineStarts.push_back(pos);
            pos = FText.find('\n', pos) + 1;
        }
        FLineStarts.push_back(FText.size());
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
        return FText.substr(begin, FLineStarts[index + 1] - begin - 2);
    });
}
