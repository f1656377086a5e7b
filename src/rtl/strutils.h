// Text helpers on 8-bit strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Position of the first occurrence of pattern in text at or after from, compared byte by byte;
// npos when there is none. pattern must not be empty.
std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t from);

// The text with every occurrence of oldText replaced by newText. Occurrences are found from the
// left, byte by byte with letter case counting, and never overlap; what was put in is not
// searched again ("aaa" with "aa" -> "b" gives "ba"). An empty oldText changes nothing. Raises
// EOutOfMemory when the result does not fit in memory.
std::string StringReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);
