// A FUSE volume for one test: the test file system (tests/tools/testfs.c) mounted over a
// backing folder, both in a scratch folder of their own. What is written to the backing folder
// shows in the mount at once (nothing is cached), so a test acts "as another program" there
// while the file layer works through the mount. Linux only.
#pragma once

#include "testfs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Whether cond() holds within the time given, asking every few milliseconds.
inline bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class TTestVolume {
  public:
    // Mounts the test file system with the options given (testfs's own, as "name=value"), and
    // always read_marker=ReadMarker and rename_marker=RenameMarker (beside the backing folder).
    // Mounted says whether the mount is live; if not, Why says why.
    explicit TTestVolume(const std::vector<std::string>& options = {}) {
        Backing = Folder.Root / "backing";
        MountPoint = Folder.Root / "mount";
        ReadMarker = Folder.Root / "reading";
        RenameMarker = Folder.Root / "renaming";
        fs::create_directories(Backing);
        fs::create_directories(MountPoint);
#ifndef ZR_TESTFS
        (void)options;
        Why = "the test file system is not built (no libfuse3 found)";
#else
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            Why = "no usable /dev/fuse: " + std::string(strerror(errno));
            return;
        }
        if (geteuid() != 0 && Fusermount().empty()) {
            Why = "not root, and no fusermount3 to mount with";
            return;
        }
        std::string joined = "read_marker=" + ReadMarker.string() + ",rename_marker=" + RenameMarker.string();
        for (const std::string& o : options)
            joined += "," + o;
        Start({ZR_TESTFS, "-o", joined, Backing.string(), MountPoint.string()});
#endif
    }

    ~TTestVolume() {
        if (FPid <= 0) return;
        // The watchdog is done before the process is reaped, so that it never ends another.
        {
            std::lock_guard<std::mutex> hold(FLock);
            FEnding = true;
        }
        FEnd.notify_all();
        FWatchdog.join();
        EXPECT_FALSE(FTimedOut) << "the test file system was still in use after " << kLongest.count()
                                << " s and was ended";
        Unmount();
        Reap(std::chrono::seconds(5));
    }

    TTestVolume(const TTestVolume&) = delete;
    TTestVolume& operator=(const TTestVolume&) = delete;

    // Through the mount: the path as the update job builds it, and as the system takes it.
    std::string Join(const std::string& name) const {
        return Folder.Join("mount") + kPathDelim + name;
    }
    fs::path Native(const std::string& name) const {
        return MountPoint / U8Path(name);
    }
    // In the backing folder, where "another program" works.
    fs::path Behind(const std::string& name) const {
        return Backing / U8Path(name);
    }
    void Write(const std::string& name, const std::string& bytes) const { WriteWhole(Behind(name), bytes); }
    std::string Read(const std::string& name) const { return ReadWhole(Behind(name)); }
    // Names of every entry of the backing folder.
    std::vector<std::string> Entries() const { return EntriesOf(Backing); }

    TTempFolder Folder;
    fs::path Backing, MountPoint, ReadMarker, RenameMarker;
    bool Mounted = false;
    std::string Why;

  private:
    // The path of fusermount3 on the PATH, or empty.
    static std::string Fusermount() {
        const char* path = getenv("PATH");
        const std::string dirs = path ? path : "/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();) {
            const size_t colon = std::min(dirs.find(':', at), dirs.size());
            const std::string found = dirs.substr(at, colon - at) + "/fusermount3";
            if (colon > at && access(found.c_str(), X_OK) == 0) return found;
            at = colon + 1;
        }
        return {};
    }

    // Runs the program at the path that comes first, with the arguments after it, without a
    // shell; its process, or -1.
    static pid_t Spawn(const std::vector<std::string>& command, bool quiet) {
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Only calls that are safe after a fork of a process with threads.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (quiet) {
                const int null = open("/dev/null", O_WRONLY);
                if (null >= 0) {
                    dup2(null, 1);
                    dup2(null, 2);
                }
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    // Whether pid has ended (and is reaped) within the time given; status receives its status.
    static bool WaitFor(pid_t pid, std::chrono::milliseconds within, int& status) {
        return WaitUntil(
            [&] {
                const pid_t r = waitpid(pid, &status, WNOHANG);
                return r == pid || (r < 0 && errno == ECHILD);
            },
            within);
    }

    static bool DeviceDiffers(const fs::path& a, const fs::path& b) {
        struct stat sa {
        }, sb{};
        return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
    }

    void Start(const std::vector<std::string>& command) {
        FPid = Spawn(command, false);
        if (FPid < 0) {
            Why = "cannot start the test file system: " + std::string(strerror(errno));
            return;
        }
        // A file system that hangs would hang every call on the mount: after a bound it is ended,
        // and the calls fail instead.
        FWatchdog = std::thread([this, pid = FPid] {
            std::unique_lock<std::mutex> hold(FLock);
            if (FEnd.wait_for(hold, kLongest, [this] { return FEnding; })) return;
            FTimedOut = true;
            kill(pid, SIGKILL);
        });
        siginfo_t info{};
        bool ended = false;
        Mounted = WaitUntil(
            [&] {
                // Whether it has ended, leaving it to be reaped later.
                ended = waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                        info.si_pid == FPid;
                return ended || DeviceDiffers(MountPoint, Folder.Root);
            },
            std::chrono::seconds(5));
        if (ended) {
            Mounted = false;
            Why = "the test file system ended before its mount was live (status " +
                  std::to_string(info.si_status) + "; can this machine mount FUSE volumes?)";
        } else if (!Mounted) {
            Why = "the test file system's mount was not live within 5 s";
        }
    }

    void Unmount() {
        const std::string mount = MountPoint.string();
        if (const std::string fusermount = Fusermount(); geteuid() != 0 && !fusermount.empty()) {
            for (const char* lazy : {"", "-z"}) {
                std::vector<std::string> command{fusermount, "-u", mount};
                if (*lazy) command.insert(command.begin() + 2, lazy);
                const pid_t pid = Spawn(command, true);
                int status = -1;
                if (pid > 0 && WaitFor(pid, std::chrono::seconds(5), status) && status == 0) return;
            }
        }
        // A mount still in use is detached: the kernel lets go of it once its last file is closed.
        if (umount2(mount.c_str(), 0) != 0) umount2(mount.c_str(), MNT_DETACH);
    }

    // Waits for the test file system to end, and ends it when it does not.
    void Reap(std::chrono::milliseconds within) {
        int status = 0;
        if (!WaitFor(FPid, within, status)) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
            Unmount(); // what a killed file system leaves mounted
        }
        FPid = 0;
    }

    static constexpr std::chrono::seconds kLongest{60};

    pid_t FPid = 0;
    std::thread FWatchdog;
    std::mutex FLock;
    std::condition_variable FEnd;
    bool FEnding = false, FTimedOut = false;
};
