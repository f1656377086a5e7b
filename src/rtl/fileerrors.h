// The messages of the file layer's failures: the text of the failed step, the file's path, and
// the system's reason (or ours).
#pragma once

#include "rtl/os.h"

#include <string>

inline std::string FileFailure(const char* what, const std::string& fileName, int code) {
    return std::string(what) + " \"" + fileName + "\": " + OsErrorText(code);
}

// A save refused with code, naming what it could not remove beside the file.
inline std::string CreateFailure(const std::string& fileName, int code, const std::string& left = {}) {
    std::string message = FileFailure("Unable to create file", fileName, code);
    if (!left.empty()) message += " (\"" + left + "\" is left beside it)";
    return message;
}
