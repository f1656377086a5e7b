// Linux side of the process and error-text helpers.
#include "rtl/sysutils.h"

#include <cstring>
#include <unistd.h>

const TPathStyle kHostPathStyle = TPathStyle::Posix;
const char kPathDelim = '/';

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
