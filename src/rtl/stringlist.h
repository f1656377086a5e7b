// The text list: a file's lines, loaded and saved in the file's own encoding.
#pragma once

#include "rtl/textbuffer.h"
#include "rtl/textfile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of lines, none holding CR or LF. The whole text is every line followed by
// CR LF, the last one included; putting a text in splits it at CR LF, LF and lone CR (LF CR is
// two line ends). Lines are kept as that whole text, so taking and putting it costs no
// splitting, and a replacement in it needs no copy of it.
class TStringList {
  public:
    // Replaces lines, encoding and write-mark flag by those of the file (ReadTextFile). Raises
    // EFOpenError when it cannot be opened, EReadError when a read fails, EOutOfMemory; the list
    // then stays as it was.
    void LoadFromFile(const std::string& fileName);
    // Writes the file anew: the mark of the remembered encoding when the write-mark flag is set,
    // then every line followed by CR LF, in that encoding. Raises EFCreateError when the file
    // cannot be opened for writing, EWriteError when writing fails; either way the file keeps
    // its old bytes. The first save to the file that was last loaded is refused (EFCreateError)
    // when another program has replaced, changed or removed that file since the load.
    void SaveToFile(const std::string& fileName) const;

    std::string Text() const;
    // The whole text without copying it; valid until the list changes.
    std::string_view TextView() const { return FText.View(); }
    void SetText(std::string_view text);
    // Does what SetText(StringReplaceAll(Text(), oldText, newText)) does.
    void ReplaceAll(std::string_view oldText, std::string_view newText);

    std::size_t Count() const;
    // The line at index (0-based), without its line end; EStringListError when out of range.
    std::string Strings(std::size_t index) const;
    void Clear();

    TTextEncoding Encoding() const { return FEncoding; }
    bool WriteBOM() const { return FWriteBOM; }

  private:
    void BuildIndex() const;

    TTextBuffer FText; // every line followed by CR LF
    TTextEncoding FEncoding = TTextEncoding::Plain;
    bool FWriteBOM = false;
    mutable std::vector<std::size_t> FLineStarts; // built on demand
    mutable bool FIndexed = false;
    // The file of the last load and what it was then, until it is saved.
    mutable std::string FLoadedFrom;
    mutable TFileStamp FLoadedStamp;
};
