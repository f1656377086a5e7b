// Linux side of the process and error-text helpers.
#include "rtl/sysutils.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

const TPathStyle kHostPathStyle = TPathStyle::Posix;
const char kPathDelim = '/';

// readlink neither ends the text with a zero nor reports truncation, so a result that fills the
// buffer may be cut; the buffer doubles (256, 512, …) until the length is strictly smaller. A
// failing readlink gives an empty string.
std::string ExecutablePath() {
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string SysErrorMessage(int code) {
    char buf[256];
    // GNU strerror_r: returns either buf or a static text.
    const char* text = strerror_r(code, buf, sizeof buf);
    return text ? std::string(text) : std::string();
}

// getcwd fails with ERANGE when the buffer is too short, and the buffer then doubles; any other
// failure returns false and leaves folder untouched.
bool GetCurrentFolder(std::string& folder) {
    std::vector<char> buffer(256);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    folder = buffer.data();
    return true;
}

bool SetCurrentFolder(const std::string& folder) {
    return chdir(folder.c_str()) == 0;
}
