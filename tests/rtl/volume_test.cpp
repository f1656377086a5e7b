// Rewrites on a FUSE volume (testvolume.h), which behaves as network and FUSE volumes do: reads
// that give fewer bytes than asked, and other programs that change a file while it is read or
// the instant before its replacement takes its name.
#include "failures.h"
#include "rtl/rewrite.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "testvolume.h"

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string kChanged = "The file was changed by another program after it was read";

// The text, lines of the given kinds in turn, cut at exactly size bytes; LF line ends.
std::string Lines(std::initializer_list<const char*> kinds, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::string(kinds.begin()[i % kinds.size()]) + std::to_string(i) + "\n";
    text.resize(size);
    return text;
}

// What a rewrite makes of LF-only text, worked out here on its own: each pair in turn over the
// whole text, CR LF at every line end and after the last line.
std::string Rewritten(std::string text, std::span<const TReplacement> pairs) {
    for (const TReplacement& r : pairs) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t hit; (hit = text.find(r.Old, at)) != std::string::npos; at = hit + r.Old.size())
            out.append(text, at, hit - at).append(r.New);
        text = out.append(text, at);
    }
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (!text.empty() && text.back() != '\n') out += "\r\n";
    return out;
}

// Reads that give at most 100,000 bytes each are read on to the end of the file.
TEST(Volume, ShortReadsAreReadToTheEnd) {
    TTestVolume vol({"most_per_read=100000"});
    if (!vol.Mounted) GTEST_SKIP() << vol.Why;
    constexpr TReplacement kFormPairs[] = {{"TuELED", "TbgraLedEx"}};
    struct TCase {
        const char* Name;
        std::span<const TReplacement> Pairs;
        std::string In;
    };
    const TCase cases[] = {
        {"unit.pas", kUnitPairs,
         Lines({"uses Classes, ueled; // ", "  Led: TuELED; { \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 } ",
                "procedure TForm1.Paint; begin end; ", ""},
               1000000)},
        {"form.frm", kFormPairs,
         Lines({"object Led1: TuELED\n  Left = ", "  Caption = 'ueled \xC3\xB6'\nend // ", "    Top = "},
               440000)},
    };
    for (const TCase& c : cases) {
        vol.Write(c.Name, c.In);
        TStringList list;
        RewriteFile(list, vol.Join(c.Name), c.Pairs);
        const std::string want = Rewritten(c.In, c.Pairs);
        const std::string got = vol.Read(c.Name);
        EXPECT_EQ(got.size(), want.size()) << c.Name;
        EXPECT_TRUE(got == want) << c.Name << ": the bytes differ";
    }
    SettleRewrites();
    EXPECT_EQ(vol.Entries(), (std::vector<std::string>{"form.frm", "unit.pas"}));
}

// A hard-linked file that another program changes half-way through its read keeps their bytes.
TEST(Volume, HardLinkedFileChangedWhileRead) {
    TTestVolume vol({"read_marker_at=1000000", "read_pause_ms=500"});
    if (!vol.Mounted) GTEST_SKIP() << vol.Why;
    const std::string old = Lines({"uses ueled; TuELED ", "  x := 1; "}, 2000000);
    struct TCase {
        const char* What;
        std::function<void(const fs::path&)> Change;
        std::string After;
    };
    const TCase cases[] = {
        {"overwritten in place, same size",
         [](const fs::path& file) {
             const int fd = open(file.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(pwrite(fd, "theirs", 6, 0), 6);
             close(fd);
         },
         "theirs" + old.substr(6)},
        {"truncated to 1,000 bytes", [](const fs::path& file) { fs::resize_file(file, 1000); },
         old.substr(0, 1000)},
    };
    for (const TCase& c : cases) {
        vol.Write("x.pas", old);
        fs::create_hard_link(vol.Behind("x.pas"), vol.Behind("y.pas"));
        std::atomic<bool> done{false}, changed{false};
        std::thread other([&] {
            if (!WaitUntil([&] { return done || fs::exists(vol.ReadMarker); }, 10s) || done) return;
            c.Change(vol.Behind("x.pas"));
            changed = fs::exists(vol.ReadMarker); // before the read of the middle was served
        });
        const std::string message = RewriteFailure<EFCreateError>(vol.Join("x.pas"));
        done = true;
        other.join();
        SettleRewrites();
        EXPECT_TRUE(changed) << c.What << ": no change while the middle of the file was being read";
        EXPECT_EQ(message, CreateMessage(vol.Join("x.pas"), kChanged)) << c.What;
        EXPECT_TRUE(vol.Read("x.pas") == c.After) << c.What << ": not what the other program left";
        EXPECT_EQ(vol.Entries(), (std::vector<std::string>{"x.pas", "y.pas"})) << c.What;
        fs::remove(vol.Behind("y.pas"));
    }
}

// Another program's save just before our rename stays; without exchanges an undisturbed save works.
TEST(Volume, OtherSaveJustBeforeOurRename) {
    struct TCase {
        const char* What;
        std::vector<std::string> Options;
        bool Interferes;
        std::string After;
    };
    const TCase cases[] = {
        {"other save in the rename's pause", {"rename_pause_ms=500"}, true, "theirs\n"},
        {"no exchange, nothing in the way", {"no_exchange"}, false, "uses bgraExLed;\r\n"},
    };
    for (const TCase& c : cases) {
        TTestVolume vol(c.Options);
        if (!vol.Mounted) GTEST_SKIP() << vol.Why;
        vol.Write("x.pas", "uses ueled;\n");
        std::atomic<bool> done{false}, saved{false};
        std::thread other([&] {
            if (!c.Interferes || !WaitUntil([&] { return done || fs::exists(vol.RenameMarker); }, 10s) ||
                done)
                return;
            // As sed -i saves: a new file, renamed over the old one.
            vol.Write("other.tmp", "theirs\n");
            fs::rename(vol.Behind("other.tmp"), vol.Behind("x.pas"));
            saved = fs::exists(vol.RenameMarker); // before our rename was done
        });
        const std::string message = RewriteFailure<EFCreateError>(vol.Join("x.pas"));
        done = true;
        other.join();
        SettleRewrites();
        EXPECT_EQ(saved, c.Interferes) << c.What << ": the other save did not come during our rename";
        EXPECT_EQ(message, c.Interferes ? CreateMessage(vol.Join("x.pas"), kChanged) : "no exception")
            << c.What;
        EXPECT_EQ(vol.Read("x.pas"), c.After) << c.What;
        EXPECT_EQ(vol.Entries(), std::vector<std::string>{"x.pas"}) << c.What;
    }
}

} // namespace
#endif
