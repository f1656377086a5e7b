// Path helpers, the running executable's path and the system's error texts.
#pragma once

#include <string>
#include <string_view>

// How path text is read. Windows: backslash and slash separate folders and a colon ends a drive
// name. Posix: a slash alone separates folders, a run of slashes counts as one, and a backslash
// and a colon are ordinary characters of a name.
enum class TPathStyle { Windows, Posix };

// The running system's style (Windows or Posix), and the separator that the update job puts
// between a folder and a name ('\\' on Windows, '/' elsewhere). Defined by each system's side.
extern const TPathStyle kHostPathStyle;
extern const char kPathDelim;

// Whether c separates folders: a slash, and Windows style also a backslash.
bool IsPathDelimiter(char c, TPathStyle style = kHostPathStyle);

// The path up to and including its last separator (Windows style also a drive colon), or empty
// when it has none: "C:\Tools\tool.exe" gives "C:\Tools\", "/a/b" gives "/a/".
std::string ExtractFilePath(const std::string& path, TPathStyle style = kHostPathStyle);

// The file name after the last separator (and, Windows style, drive colon), without its last
// full stop and what follows it: "C:\Tools\my.tool.exe" gives "my.tool".
std::string ExtractBaseName(const std::string& path, TPathStyle style = kHostPathStyle);

// The folder part of a path, without a trailing separator unless the folder is a root:
// "C:\Tools\tool.exe" gives "C:\Tools", "C:\tool.exe" gives "C:\", "/tool" gives "/".
// Windows style keeps a separator that follows a colon or another separator ("C:\Tools\\x"
// gives "C:\Tools\\"); Posix style drops the whole run of separators before the name, unless
// nothing would be left ("/a//x" gives "/a", "//x" gives "//").
std::string ExtractFolder(const std::string& path, TPathStyle style = kHostPathStyle);

// The process's current folder (UTF-8); false when the system cannot tell.
bool GetCurrentFolder(std::string& folder);
// Makes folder (UTF-8) the process's current folder; false when it cannot be entered.
bool SetCurrentFolder(const std::string& folder);

// Full path of the running executable, UTF-8. Empty when the system cannot tell.
std::string ExecutablePath();

// Sets the process up for saving files: a size limit makes a write fail rather than end the
// process, and a request to end it waits until a save under way is over (Linux). The program
// calls it at its start; the first save does if nobody did.
void PrepareProcess();

// The system's text for an error code (errno on Linux, GetLastError on Windows) in the user's
// language, UTF-8, without a line break at its end. Empty when the system has no text.
std::string SysErrorMessage(int code);

// Whether two texts are equal with ASCII letters compared without regard to case.
bool SameText(std::string_view a, std::string_view b);
// The letter in lower case when it is an ASCII capital; any other byte as it is.
inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The text with its ASCII capitals in lower case.
std::string LowerAscii(std::string text);
