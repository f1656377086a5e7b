// Loads and saves that fail: the exception, its message, and the file's bytes afterwards.
#include "failures.h"
#include "rtl/exceptions.h"
#include "rtl/rewrite.h"
#include "rtl/sysutils.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// Another program that holds a file open: for reading while letting others read, or alone.
class THolder {
  public:
    THolder(const fs::path& file, bool exclusive) {
#ifdef _WIN32
        FHandle = CreateFileW(file.c_str(), exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                              exclusive ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        Held = FHandle != INVALID_HANDLE_VALUE;
#else
        FFd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        Held = FFd >= 0 && flock(FFd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
    }
    ~THolder() {
#ifdef _WIN32
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
#else
        if (FFd >= 0) close(FFd);
#endif
    }
    bool Held = false;

  private:
#ifdef _WIN32
    HANDLE FHandle = INVALID_HANDLE_VALUE;
#else
    int FFd = -1;
#endif
};

TEST(RewriteFailure, VanishedFile) {
    TTempFolder dir;
    const std::string path = dir.Join("gone.pas");
    EXPECT_EQ(RewriteFailure<EFOpenError>(path), OpenMessage(path, kMissing));
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(RewriteFailure, DirectoryWithMatchingName) {
    TTempFolder dir;
    fs::create_directory(dir.Native("old.pas"));
    dir.Write("old.pas/inner.pas", "ueled");
    const std::string path = dir.Join("old.pas");
    EXPECT_EQ(RewriteFailure<EFOpenError>(path), OpenMessage(path, kFolder));
    EXPECT_TRUE(fs::is_directory(dir.Native("old.pas")));
    EXPECT_EQ(dir.Read("old.pas/inner.pas"), "ueled");
}

TEST(RewriteFailure, ReadOnlyFile) {
    TTempFolder dir;
    dir.Write("x.frm", "TuELED\n");
    fs::permissions(dir.Native("x.frm"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::string path = dir.Join("x.frm");
    EXPECT_EQ(RewriteFailure<EFCreateError>(path), CreateMessage(path, kDenied));
    EXPECT_EQ(dir.Read("x.frm"), "TuELED\n");
    EXPECT_EQ(fs::status(dir.Native("x.frm")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"x.frm"});
}

TEST(RewriteFailure, HeldExclusivelyByAnother) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    const std::string path = dir.Join("x.pas");
    {
        THolder holder(dir.Native("x.pas"), true);
        ASSERT_TRUE(holder.Held);
        EXPECT_EQ(RewriteFailure<EFOpenError>(path), OpenMessage(path, kHeld));
    }
    EXPECT_EQ(dir.Read("x.pas"), "ueled\n");
}

TEST(RewriteFailure, HeldForReadingByAnother) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    THolder holder(dir.Native("x.pas"), false);
    ASSERT_TRUE(holder.Held);
    const std::string path = dir.Join("x.pas");
    EXPECT_EQ(RewriteFailure<EFCreateError>(path), CreateMessage(path, kHeld));
    EXPECT_EQ(dir.Read("x.pas"), "ueled\n");
}

#ifdef _WIN32
TEST(RewriteFailure, HiddenOrSystemFile) {
    TTempFolder dir;
    for (DWORD attr : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        dir.Write("h.pas", "ueled\n");
        ASSERT_TRUE(SetFileAttributesW(dir.Native("h.pas").c_str(), attr));
        const std::string path = dir.Join("h.pas");
        EXPECT_EQ(RewriteFailure<EFCreateError>(path), CreateMessage(path, kDenied)) << attr;
        EXPECT_EQ(dir.Read("h.pas"), "ueled\n");
        SetFileAttributesW(dir.Native("h.pas").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}
#endif

// A FIFO, a socket and a device: refused at once, without waiting for a writer.
TEST(RewriteFailure, NotARegularFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFO or socket entries to try; a folder is tried above";
#else
    TTempFolder dir;
    ASSERT_EQ(mkfifo(U8String(dir.Native("fifo.pas")).c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = U8String(dir.Native("sock.pas"));
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    sockPath.copy(addr.sun_path, sockPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::vector<std::string> names{"fifo.pas", "sock.pas"};
    if (mknod(U8String(dir.Native("dev.pas")).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        names.push_back("dev.pas"); // the superuser can make a device; others try the two above
    for (const std::string& name : names) {
        const std::string path = dir.Join(name);
        EXPECT_EQ(RewriteFailure<EFOpenError>(path), OpenMessage(path, "Not a regular file")) << name;
    }
    close(sock);
#endif
}

#ifndef _WIN32
// Runs a rewrite in a child process whose files may not grow beyond limit bytes, as on a full
// disk; the child exits 0 when the rewrite raised EWriteError with its message.
void RewriteWithFileSizeLimit(const std::string& path, rlim_t limit) {
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
    try {
        TStringList list;
        RewriteFile(list, path, kUnitPairs);
    } catch (const EWriteError& e) {
        _exit(e.Message == "Stream write error" ? 0 : 4);
    } catch (...) {
        _exit(2);
    }
    _exit(1);
}
#endif

TEST(RewriteFailure, DiskFullKeepsOldBytes) {
#ifdef _WIN32
    GTEST_SKIP() << "a full disk needs a small volume here; Linux shows it with RLIMIT_FSIZE";
#else
    std::string content;
    while (content.size() < 40000)
        content += "ueled TuELED\n";
    for (const bool linked : {false, true}) {
        TTempFolder dir;
        dir.Write("x.pas", content);
        if (linked) fs::create_hard_link(dir.Native("x.pas"), dir.Native("y.pas"));
        const std::string path = dir.Join("x.pas");
        EXPECT_EXIT(RewriteWithFileSizeLimit(path, 65536), ::testing::ExitedWithCode(0), "") << linked;
        EXPECT_EQ(dir.Read("x.pas"), content) << linked;
        EXPECT_EQ(dir.Entries().size(), linked ? 2u : 1u) << "a save left something behind";
    }
#endif
}

// A read that fails after the open: the list keeps what it had, and nothing is written.
TEST(RewriteFailure, FailedRead) {
#ifdef _WIN32
    GTEST_SKIP() << "no file here opens and then fails to read; Linux shows it with /proc/self/mem";
#else
    TTempFolder dir;
    dir.Write("a.pas", "kept");
    TStringList list;
    list.LoadFromFile(dir.Join("a.pas"));
    try {
        list.LoadFromFile("/proc/self/mem");
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, "Unable to read file \"/proc/self/mem\": Input/output error");
    }
    EXPECT_EQ(list.Text(), "kept\r\n");
    EXPECT_EQ(RewriteFailure<EReadError>("/proc/self/mem").rfind("Unable to read file", 0), 0u);
#endif
}
#if defined(__SANITIZE_ADDRESS__)
#define ZR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZR_UNDER_ASAN 1
#endif
#endif

// Memory running out while the text grows: EOutOfMemory with its message, and the list keeps
// its text. The child process gets an address-space limit not far above what it uses.
TEST(RewriteFailure, OutOfMemory) {
#if defined(_WIN32)
    GTEST_SKIP() << "no address-space limit to set on Windows";
#elif defined(ZR_UNDER_ASAN)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#else
    const auto run = [] {
        TStringList list;
        list.SetText(std::string(1 << 20, 'a'));
        rlimit rl{};
        getrlimit(RLIMIT_AS, &rl);
        std::ifstream status("/proc/self/statm");
        size_t pages = 0;
        status >> pages;
        rl.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        try {
            list.ReplaceAll("a", std::string(200, 'b')); // would need 200 MiB
        } catch (const EOutOfMemory& e) {
            _exit(e.Message == "Out of memory" && list.Count() == 1 && list.Strings(0).size() == (1u << 20)
                      ? 0
                      : 4);
        } catch (...) {
            _exit(2);
        }
        _exit(1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
