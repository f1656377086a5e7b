/*
 * Detects a text file's byte-order mark and streams its bytes through decoding and TTextRewrite a
 * chunk at a time. TTextFileRewrite keeps state across Put calls: the first call settles the mark,
 * UTF-16 is decoded to UTF-8 before the rewrite and, as saved, encoded back after it. Bytes it
 * cannot convert yet stay in raw for the caller to extend. ReadTextFile drives it with chunks from
 * TFileLoad.
 */
#include "rtl/textfile.h"

#include "rtl/exceptions.h"
#include "rtl/fileload.h"
#include "rtl/unicode.h"

#include <new>

namespace {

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

} // namespace

std::string_view MarkOf(TTextEncoding encoding) {
    for (const auto& m : kMarks)
        if (m.Encoding == encoding) return m.Bytes;
    return {};
}

TTextFileRewrite::TTextFileRewrite(std::span<const TReplacement> replacements, bool asSaved)
    : FRewrite(replacements, true), FAsSaved(asSaved) {}

void TTextFileRewrite::Put(TTextBuffer& raw, bool last, TTextBuffer& out) {
    std::size_t skip = 0;
    if (!FStarted) {
        const std::string_view head = raw.View();
        for (const auto& m : kMarks) {
            if (head.substr(0, m.Bytes.size()) == m.Bytes) {
                FEncoding = m.Encoding;
                FMarked = true;
                skip = m.Bytes.size();
                break;
            }
            // A head like the lone byte FF may still become FF FE, so nothing is consumed yet; on
            // the last chunk it cannot grow and the mark is settled.
            if (!last && head.size() < m.Bytes.size() && m.Bytes.starts_with(head))
                return; // the next chunk may complete it
        }
        FStarted = true;
        // As saved, the mark bytes go to out unchanged before the text.
        if (FAsSaved) out.Append(raw.Data(), skip);
    }
    const bool utf16 = FEncoding == TTextEncoding::Utf16LE || FEncoding == TTextEncoding::Utf16BE;
    const bool big = FEncoding == TTextEncoding::Utf16BE;
    std::string_view piece = raw.View().substr(skip);
    std::size_t taken = piece.size();
    if (utf16) {
        FDecoded.Reset();
        taken = DecodeUtf16(piece, big, last, FDecoded);
        piece = FDecoded.View();
    }
    // As saved, UTF-16 text is rewritten into FRewritten first so it can be encoded back;
    // otherwise the UTF-8 result goes straight to out.
    TTextBuffer& target = utf16 && FAsSaved ? FRewritten : out;
    FRewrite.Put(piece, target);
    if (last) FRewrite.Finish(target);
    // EncodeUtf16 leaves a UTF-8 sequence cut off by the chunk end in FRewritten until more
    // arrives.
    if (&target == &FRewritten) FRewritten.EraseFront(EncodeUtf16(FRewritten.View(), big, last, out));
    raw.EraseFront(skip + taken);
}

TTextFileRead ReadTextFile(const std::string& path, TTextBuffer& out) {
    TFileLoad load(path, false);
    // The chunk read last, behind what of the one before is still to be decoded (at most three
    // bytes of UTF-16).
    TTextBuffer raw;
    GuardMemory([&] { raw.Reserve(kTextChunk + 4); });
    const auto readChunk = [&] { return load.ReadOnto(raw, kTextChunk); };
    bool end = readChunk();
    try {
        TTextFileRewrite text({}, false);
        for (;;) {
            text.Put(raw, end, out);
            if (end) return {text.Encoding(), text.Marked(), load.Stamp()};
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
