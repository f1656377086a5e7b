// Writes the input as a file, loads it into a text list and saves it back, then rewrites it with
// the unit files' replacements. Checks the bytes saved:
// - without a mark: the input with every line end (CR LF, LF, lone CR) written as CR LF and one
//   after the last line; the UTF-8 mark: the same after the mark;
// - UTF-16: the mark stays, the length is even, and a second load and save changes nothing;
// - the rewrite: the saved text with every "ueled", then every "TuELED", replaced.
#include "rtl/rewrite.h"
#include "rtl/sysutils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string Folder() {
    static const std::string folder = [] {
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/zr-fuzz-XXXXXX" : "/tmp/zr-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return folder;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::abort();
}

std::string ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    std::string out;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

std::string WholeText(std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        out.append(text.substr(pos, end - pos)).append("\r\n");
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return out;
}

// Every occurrence from the left, never overlapping, by the plain definition.
std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText) {
    std::string out;
    size_t pos = 0;
    for (size_t at; (at = text.find(oldText, pos)) != std::string::npos; pos = at + oldText.size())
        out.append(text, pos, at - pos).append(newText);
    return out.append(text, pos, std::string::npos);
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

constexpr TReplacement kUnitPairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string path = Folder() + kPathDelim + "x.pas"; // the job's own form of a path
    const std::string system = Folder() + "/x.pas";
    WriteFile(system, input);

    TStringList list;
    list.LoadFromFile(path);
    list.SaveToFile(path);
    const std::string saved = ReadFile(system);

    const bool utf16 = input.substr(0, 2) == "\xFF\xFE" || input.substr(0, 2) == "\xFE\xFF";
    const bool utf8 = !utf16 && input.substr(0, 3) == "\xEF\xBB\xBF";
    if (utf16) {
        Check(saved.substr(0, 2) == input.substr(0, 2), "utf-16 mark kept");
        Check(saved.size() % 2 == 0, "utf-16 length even");
        list.LoadFromFile(path);
        list.SaveToFile(path);
        Check(ReadFile(system) == saved, "utf-16 second save changes nothing");
    } else if (utf8) {
        Check(saved == "\xEF\xBB\xBF" + WholeText(input.substr(3)), "utf-8 mark and line ends");
    } else {
        Check(saved == WholeText(input), "line ends made CR LF");
    }

    if (!utf16) {
        RewriteFile(list, path, kUnitPairs);
        const std::string text = utf8 ? saved.substr(3) : saved;
        const std::string expected =
            ReplaceAll(ReplaceAll(text, "ueled", "bgraExLed"), "TuELED", "TbgraLedEx");
        Check(ReadFile(system) == (utf8 ? "\xEF\xBB\xBF" + expected : expected), "rewrite");
    }
    return 0;
}
