// What the failure tests share: the unit pass's pairs, the messages of failed opens and
// creates, and a rewrite that must fail.
#pragma once

#include "rtl/exceptions.h"
#include "rtl/rewrite.h"
#include "rtl/sysutils.h"
#include "testfs.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr TReplacement kUnitPairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};

// The system's texts for the failures below, in the words the system uses.
#ifdef _WIN32
const std::string kMissing = SysErrorMessage(ERROR_FILE_NOT_FOUND);
const std::string kDenied = SysErrorMessage(ERROR_ACCESS_DENIED);
const std::string kFolder = kDenied;
const std::string kHeld = SysErrorMessage(ERROR_SHARING_VIOLATION);
#else
const std::string kMissing = "No such file or directory";
const std::string kDenied = "Permission denied";
const std::string kFolder = "Is a directory";
const std::string kHeld = "Resource temporarily unavailable";
#endif

std::string OpenMessage(const std::string& path, const std::string& text) {
    return "Unable to open file \"" + path + "\": " + text;
}
std::string CreateMessage(const std::string& path, const std::string& text) {
    return "Unable to create file \"" + path + "\": " + text;
}

// Runs a rewrite that must fail with E, and returns the message.
template <class E> std::string RewriteFailure(const std::string& path) {
    TStringList list;
    try {
        RewriteFile(list, path, kUnitPairs);
    } catch (const E& e) {
        return e.Message;
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "no exception";
}

} // namespace
