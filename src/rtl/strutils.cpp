#include "rtl/strutils.h"

#include "rtl/exceptions.h"
#include "rtl/os.h"

#include <cstring>

std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t from) {
    const char first = pattern.front();
    const size_t rest = pattern.size() - 1;
    const char* data = text.data();
    const size_t n = text.size();
    while (from + pattern.size() <= n) {
        const void* hit = std::memchr(data + from, first, n - from - rest);
        if (!hit) return std::string_view::npos;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
        if (std::memcmp(data + at + 1, pattern.data() + 1, rest) == 0) return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

std::string StringReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
    return GuardMemory([&] {
        if (oldText.empty()) return std::string(text);
        // Room for the result, allocated once. Untouched room costs no memory, so a bound will
        // do unless it is far above the text's size; then count the occurrences first.
        size_t room = text.size();
        if (newText.size() > oldText.size()) {
            const size_t growth = newText.size() - oldText.size();
            const size_t most = text.size() / oldText.size();
            if (most <= (text.size() + (size_t(1) << 20)) / growth) {
                room += most * growth;
            } else {
                for (size_t at = FindText(text, oldText, 0); at != std::string_view::npos;
                     at = FindText(text, oldText, at + oldText.size()))
                    room += growth;
            }
        }
        std::string result;
        result.reserve(room);
        OsAdviseLargeBuffer(result.data(), room);
        size_t from = 0;
        for (size_t at = FindText(text, oldText, 0); at != std::string_view::npos;
             at = FindText(text, oldText, from)) {
            result.append(text.data() + from, at - from);
            result.append(newText);
            from = at + oldText.size();
        }
        result.append(text.data() + from, text.size() - from);
        return result;
    });
}
