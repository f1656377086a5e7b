// Text helpers on 8-bit strings.
#pragma once

#include <string>
#include <string_view>

// The text with every occurrence of oldText replaced by newText. Occurrences are found from the
// left, byte by byte with letter case counting, and never overlap; what was put in is not
// searched again ("aaa" with "aa" -> "b" gives "ba"). An empty oldText changes nothing. Raises
// EOutOfMemory when the result does not fit in memory.
std::string StringReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);
