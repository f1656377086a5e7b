/*
 * Checks the path helpers against tables, reading each path once in the Windows style and once in
 * the POSIX style. Then it checks that the running program's own path splits into a non-empty
 * folder and the base name rtl_tests, and that system error texts end with neither CR nor LF.
 */
#include "rtl/sysutils.h"

#include <gtest/gtest.h>

namespace {

// One input path and the result expected from each path style.
struct TPathCase {
    const char* Path;
    const char* Windows;
    const char* Posix;
};

TEST(ExtractBaseName, Table) {
    // In the POSIX style a backslash is part of a name: "C:\\my.dir\\tool" is a single name, and
    // its last dot, inside "my.dir", starts the dropped extension, which leaves "C:\\my".
    const TPathCase cases[] = {
        {"C:\\Tools\\tool.exe", "tool", "C:\\Tools\\tool"},
        {"C:\\Tools\\my.tool.exe", "my.tool", "C:\\Tools\\my.tool"},
        {"C:\\Tools\\tool", "tool", "C:\\Tools\\tool"},
        {"C:\\my.dir\\tool", "tool", "C:\\my"},
        {"C:\\Tools\\tool.", "tool", "C:\\Tools\\tool"},
        {"C:\\Tools\\.exe", "", "C:\\Tools\\"},
        {"C:tool.exe", "tool", "C:tool"},
        {"/usr/bin/zrupdate", "zrupdate", "zrupdate"},
        {"/opt/a:b/x.y.z", "x.y", "x.y"},
        {"/opt/w\\b/x\\y.z", "y", "x\\y"},
        {"/opt/w\\b/tool", "tool", "tool"},
        {"tool", "tool", "tool"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractBaseName(c.Path, TPathStyle::Windows), c.Windows) << c.Path;
        EXPECT_EQ(ExtractBaseName(c.Path, TPathStyle::Posix), c.Posix) << c.Path;
    }
}

TEST(ExtractFolder, Table) {
    // "/home/u/a:tool" shows the drive colon: the Windows style cuts after it, giving
    // "/home/u/a:", and the POSIX style cuts only at the last slash, giving "/home/u".
    const TPathCase cases[] = {
        {"C:\\Tools\\tool.exe", "C:\\Tools", ""},
        {"C:\\tool.exe", "C:\\", ""},
        {"\\\\server\\share\\Tools\\tool.exe", "\\\\server\\share\\Tools", ""},
        {"\\\\server\\share\\tool.exe", "\\\\server\\share", ""},
        {"C:/Tools/tool.exe", "C:/Tools", "C:/Tools"},
        {"C:\\Tools\\\\tool.exe", "C:\\Tools\\\\", ""},
        {"C:tool.exe", "C:", ""},
        {"\\tool.exe", "\\", ""},
        {"tool.exe", "", ""},
        {"/tool", "/", "/"},
        {"//tool", "//", "//"},
        {"/home/u/a:b/tool", "/home/u/a:b", "/home/u/a:b"},
        {"/home/u/a:tool", "/home/u/a:", "/home/u"},
        {"/home/u/proj/", "/home/u/proj", "/home/u/proj"},
        {"/home/u/w\\b/tool", "/home/u/w\\b", "/home/u/w\\b"},
        {"/home/u/w\\b\\tool", "/home/u/w\\b", "/home/u"},
        {"/home/u/w\\/tool", "/home/u/w\\/", "/home/u/w\\"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFolder(c.Path, TPathStyle::Windows), c.Windows) << c.Path;
        EXPECT_EQ(ExtractFolder(c.Path, TPathStyle::Posix), c.Posix) << c.Path;
    }
}

TEST(ExecutablePath, NamesThisTestProgram) {
    const std::string path = ExecutablePath();
    // The default style is used here, and the expected name assumes the test binary is built as
    // rtl_tests.
    EXPECT_EQ(ExtractBaseName(path), "rtl_tests") << path;
    EXPECT_FALSE(ExtractFolder(path).empty());
}

TEST(SysErrorMessage, HasNoTrailingLineBreak) {
#ifdef _WIN32
    const int codes[] = {2, 5, 32};
#else
    const int codes[] = {2, 13, 11};
#endif
    for (int code : codes) {
        const std::string text = SysErrorMessage(code);
        // ASSERT ends the test on an empty text, so back() below is never called on an empty
        // string.
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '\n') << code;
        EXPECT_NE(text.back(), '\r') << code;
    }
#ifndef _WIN32
    EXPECT_EQ(SysErrorMessage(13), "Permission denied");
#endif
}

} // namespace
