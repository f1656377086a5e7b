// The rewrite of one file: load, replace, save.
#pragma once

#include "rtl/stringlist.h"

#include <span>
#include <string>
#include <string_view>

// One replacement: every occurrence of Old becomes New. Old is never empty.
struct TReplacement {
    std::string_view Old;
    std::string_view New;
};

// Loads the file at path into list, applies each replacement in order to the list's whole text
// (each one to the result of the one before, the text put back into the list in between), and
// saves the list under the same path: in the file's own encoding with its mark, every line
// ending in CR LF. The file is saved also when nothing was replaced. Raises EFOpenError,
// EReadError, EFCreateError, EWriteError or EOutOfMemory; the file keeps its old bytes then.
void RewriteFile(TStringList& list, const std::string& path, std::span<const TReplacement> replacements);
