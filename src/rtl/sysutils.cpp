/*
 * Splits path text into folder, file path and base name by scanning back to the last separator
 * under a chosen path style. A Windows drive colon ends the file path but is not a slash when the
 * folder is trimmed. Also compares and lowercases ASCII text and passes process setup to the
 * system layer.
 */
#include "rtl/sysutils.h"

#include "rtl/os.h"

namespace {

bool IsSlash(char c, TPathStyle style) {
    return IsPathDelimiter(c, style);
}

bool IsSeparator(char c, TPathStyle style) {
    return IsSlash(c, style) || (style == TPathStyle::Windows && c == ':');
}

// Index of the last separator of the path, or npos.
size_t LastSeparator(const std::string& path, TPathStyle style) {
    // Counting i down with i-- > 0 visits size-1 to 0 and does nothing for an empty path.
    for (size_t i = path.size(); i-- > 0;)
        if (IsSeparator(path[i], style)) return i;
    return std::string::npos;
}

} // namespace

bool IsPathDelimiter(char c, TPathStyle style) {
    return c == '/' || (style == TPathStyle::Windows && c == '\\');
}

std::string ExtractFilePath(const std::string& path, TPathStyle style) {
    const size_t sep = LastSeparator(path, style);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string ExtractBaseName(const std::string& path, TPathStyle style) {
    const size_t sep = LastSeparator(path, style);
    const size_t start = sep == std::string::npos ? 0 : sep + 1;
    const size_t dot = path.rfind('.');
    // The dot must lie in the name: for "a.b/c" the separator is at 3, so start is 4 and the dot
    // at 1 is ignored, giving "c".
    if (dot != std::string::npos && dot >= start) return path.substr(start, dot - start);
    return path.substr(start);
}

std::string ExtractFolder(const std::string& path, TPathStyle style) {
    const size_t sep = LastSeparator(path, style);
    if (sep == std::string::npos) return {};
    if (style == TPathStyle::Windows) {
        // The slash is dropped only after a name character: "C:\Tools\x" has its separator at 8
        // after 's', giving "C:\Tools"; after a colon or another separator it is kept, so "C:\x"
        // gives "C:\".
        if (IsSlash(path[sep], style) && sep > 0 && !IsSeparator(path[sep - 1], style))
            return path.substr(0, sep);
        return path.substr(0, sep + 1);
    }
    size_t first = sep;
    // Walks back over the run of slashes; reaching index 0 means the folder is a root, so the
    // whole run is kept.
    while (first > 0 && IsSlash(path[first - 1], style))
        --first;
    if (first == 0) return path.substr(0, sep + 1);
    return path.substr(0, first);
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

void PrepareProcess() {
    OsPrepareProcess();
}
