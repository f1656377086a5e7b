// A text file's bytes and its text: the byte-order marks, and the reading of a file in chunks,
// each decoded and rewritten as it comes in.
#pragma once

#include "rtl/filestamp.h"
#include "rtl/textbuffer.h"
#include "rtl/textrewrite.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// How a text file is encoded, from its byte-order mark.
enum class TTextEncoding {
    Plain,   // no mark: the bytes are the text (UTF-8 by convention, never checked)
    Utf8Bom, // EF BB BF, then the bytes as they stand
    Utf16LE, // FF FE
    Utf16BE, // FE FF
};

// The mark of an encoding; empty for Plain.
std::string_view MarkOf(TTextEncoding encoding);

// The size of the chunks a text file is read and written in.
constexpr std::size_t kTextChunk = std::size_t(256) << 10;

// The rewrite of one file's text, given the file's bytes a chunk at a time: the first chunk that
// is long enough (or the last) tells the encoding by its mark; each chunk is decoded, rewritten
// (TTextRewrite with every line end made CR LF) and appended to out either as UTF-8 text or,
// asSaved, as the bytes that a save of it writes (the mark, then the text in the file's own
// encoding).
class TTextFileRewrite {
  public:
    TTextFileRewrite(std::span<const TReplacement> replacements, bool asSaved);

    // Takes from the front of raw what it can convert, appending the result to out; what it
    // leaves (an odd byte, a high surrogate, the start of a mark) waits in raw for the next chunk,
    // which the caller appends to it. last says that raw now ends where the file does; nothing
    // is put after it. Raises std::bad_alloc.
    void Put(TTextBuffer& raw, bool last, TTextBuffer& out);

    // Known once the bytes put hold a whole mark or cannot begin one, and after the last chunk.
    TTextEncoding Encoding() const { return FEncoding; }
    bool Marked() const { return FMarked; }

  private:
    TTextRewrite FRewrite;
    bool FAsSaved;
    bool FStarted = false; // the mark is settled
    TTextEncoding FEncoding = TTextEncoding::Plain;
    bool FMarked = false;
    TTextBuffer FDecoded;   // UTF-16: the chunk as UTF-8
    TTextBuffer FRewritten; // UTF-16 as saved: the rewritten text before its encoding
};

// Reads the whole file at path in chunks, takes its encoding from its mark, and appends its text
// to out as UTF-8, every line end made CR LF (TTextFileRewrite). Raises EFOpenError when the file
// cannot be opened, EReadError when a read fails, EOutOfMemory when the text does not fit in
// memory (once every read is done, so that a failed read is what is raised); out is then
// unusable.
struct TTextFileRead {
    TTextEncoding Encoding;
    bool Marked;      // a mark was found
    TFileStamp Stamp; // what the file was when it was opened
};
TTextFileRead ReadTextFile(const std::string& path, TTextBuffer& out);
