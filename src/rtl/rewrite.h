// The rewrite of one file: load, replace, save.
#pragma once

#include "rtl/stringlist.h"

#include <span>
#include <string>
#include <string_view>

// Rewrites the file at path as loading it into list, applying each replacement in order to the
// list's whole text (each one to the result of the one before) and saving the list under the
// same path would: in the file's own encoding with its mark, every line ending in CR LF. The file
// is saved also when nothing was replaced. Replacements without line ends are made while the
// file is read, straight into the bytes to save (for a file larger than one chunk, into its
// replacement as the reading goes on), and the list is left empty. Raises, in this order of
// precedence, EFOpenError, EReadError, EOutOfMemory, EFCreateError or EWriteError; the file keeps
// its old bytes then.
void RewriteFile(TStringList& list, const std::string& path, std::span<const TReplacement> replacements);

// Waits until the files that earlier rewrites replaced are let go of: the last close of a replaced
// file (which frees its space) may come a moment after RewriteFile has returned.
void SettleRewrites();
