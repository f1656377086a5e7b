// The tool's work end to end on the headless widget set: the window's start state, the folder
// choice, the update job on real folders, and failures reported through the error dialog.
#include "app/Unit1.h"
#include "app/embedded_resources.h"
#include "app/program.h"
#include "lcl/application.h"
#include "lcl/dialogs.h"
#include "lcl/null/null_widgetset.h"
#include "rtl/exceptions.h"
#include "rtl/stringlist.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"
#include "scene/d2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const std::string kTail =
    "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream out(PathOf(file), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadBytes(const std::string& file) {
    std::ifstream in(PathOf(file), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder for one test, removed afterwards.
class TTempFolder {
  public:
    explicit TTempFolder(const std::string& leaf = "zr-job") {
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        FPath = fs::temp_directory_path() /
                PathOf(leaf + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        fs::create_directories(FPath);
    }
    // A folder of a fixed name, for a death test whose child process (on Windows, a new run of
    // the test) must work in the folder that the parent then looks at.
    struct TFixed {};
    TTempFolder(TFixed, const std::string& leaf) : FPath(fs::temp_directory_path() / PathOf(leaf)) {
        fs::create_directories(FPath);
    }
    ~TTempFolder() {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(FPath, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(FPath, ec);
    }
    std::string Text() const { return Utf8Of(FPath); }
    std::string File(const std::string& name) const { return Text() + kSep + name; }

  private:
    fs::path FPath;
};

class UpdateJobTest : public ::testing::Test {
  protected:
    TNullWidgetSetScope ws;
    TResourceTableScope resources{&EmbeddedResources()};

    void SetUp() override { StartProgram(); }
    void TearDown() override {
        DestroyApplicationObjects();
        Form1 = nullptr;
    }

    // The start-up of the program up to its message loop.
    void StartProgram() {
        InitializeUnits();
        CreateMainWindow();
        ASSERT_NE(Form1, nullptr);
        Form1->Window()->Show();
    }

    TNullWindow& Window() { return *static_cast<TNullWindow*>(Form1->Window()); }
    float Ratio() { return ws.Set().PixelsPerInch / 96.0f; }
    // Clicks a button of the panel as the user would, at its centre.
    void ClickAt(float x, float y) { Window().Click(x * Ratio(), y * Ratio()); }
    void ClickUpdate() { ClickAt(118 + 40, 53 + 11); }
    void ClickProject() { ClickAt(6 + 40, 53 + 11); }

    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        TD2WideStrings* l = Form1->Memo1->Lines();
        for (int i = 0; i < l->Count(); ++i)
            lines.push_back(Utf16ToUtf8(l->Strings(i)));
        return lines;
    }
    void SetFolder(const std::string& folder) { Form1->LabelDir->SetText(folder); }
};

const std::vector<std::string> kEmptyRun = {"Projektdateien:", "", "Formulare und Units:", "", "Done!"};

TEST_F(UpdateJobTest, FolderWithoutMatchesOrMissingGivesExactlyTheFiveLines) {
    TTempFolder dir;
    WriteBytes(dir.File("readme.txt"), "ueled\n");
    fs::create_directory(PathOf(dir.File("sub")));
    WriteBytes(dir.File("sub") + kSep + "inner.pas", "ueled\n");
    SetFolder(dir.Text());
    ClickUpdate();
    EXPECT_EQ(Log(), kEmptyRun);
    EXPECT_EQ(ReadBytes(dir.File("sub") + kSep + "inner.pas"), "ueled\n") << "subfolders are not entered";

    Form1->Memo1->Lines()->Clear();
    SetFolder(dir.Text() + kSep + "does-not-exist");
    ClickUpdate();
    EXPECT_EQ(Log(), kEmptyRun);
    EXPECT_TRUE(ws->PromptCalls.empty());
}

// The fixture project: every kind of file, in several encodings and line-end styles, with the
// bytes expected after the run.
struct TFixtureFile {
    std::string Name, Before, After;
};

const std::vector<TFixtureFile> kProject = {
    {"Proj.zrpr", "<Package Name=\"kq_BGRAuecontrols\"/>\n<x>kq_bgrauecontrols TuELED</x>"s,
     "<Package Name=\"kq_BGRAextra\"/>\r\n<x>kq_bgrauecontrols TuELED</x>\r\n"s},
    {"old.ppr", "\xEF\xBB\xBFkq_BGRAuecontrolskq_BGRAuecontrols\r"s,
     "\xEF\xBB\xBFkq_BGRAextrakq_BGRAextra\r\n"s},
    {"Main.frm", "object Led1: TuELED\r\n  ueled = 1\n\rend"s,
     "object Led1: TbgraLedEx\r\n  ueled = 1\r\n\r\nend\r\n"s},
    {"Unit1.PAS", "uses ueled, uELED;\nvar L: TuELED;\n\xE9\x00 ueledueled"s,
     "uses bgraExLed, uELED;\r\nvar L: TbgraLedEx;\r\n\xE9\x00 bgraExLedbgraExLed\r\n"s},
    // UTF-16 LE with its mark: "ueled TuELED" LF "x".
    {"wide.pas", "\xFF\xFEu\0e\0l\0e\0d\0 \0T\0u\0E\0L\0E\0D\0\n\0x\0"s,
     "\xFF\xFE"
     "b\0g\0r\0a\0E\0x\0L\0e\0d\0 \0T\0b\0g\0r\0a\0L\0e\0d\0E\0x\0\r\0\n\0x\0\r\0\n\0"s},
    // UTF-16 BE with its mark: "TuELED" CR "a".
    {"big.frm", "\xFE\xFF\0T\0u\0E\0L\0E\0D\0\r\0a"s,
     "\xFE\xFF\0T\0b\0g\0r\0a\0L\0e\0d\0E\0x\0\r\0\n\0a\0\r\0\n"s},
    {"empty.pas", ""s, ""s},
    {"notes.txt", "ueled\n"s, "ueled\n"s},
};

TEST_F(UpdateJobTest, RewritesEveryKindOfFileAndLogsEachUnderItsHeading) {
    TTempFolder dir;
    for (const auto& f : kProject)
        WriteBytes(dir.File(f.Name), f.Before);
    SetFolder(dir.Text());
    ClickUpdate();

    for (const auto& f : kProject)
        EXPECT_EQ(ReadBytes(dir.File(f.Name)), f.After) << f.Name;

    // Entries come in the system's order: compare each pass's lines as a set.
    const std::string p = dir.Text() + kSep;
    std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 12u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "Projektdateien:");
    EXPECT_EQ(log[1], p + "Proj.zrpr updated.");
    EXPECT_EQ(log[2], p + "old.ppr updated.");
    EXPECT_EQ(log[3], "");
    EXPECT_EQ(log[4], "Formulare und Units:");
    EXPECT_EQ((std::set<std::string>(log.begin() + 5, log.begin() + 7)),
              (std::set<std::string>{p + "Main.frm updated.", p + "big.frm updated."}));
    EXPECT_EQ(
        (std::set<std::string>(log.begin() + 7, log.begin() + 10)),
        (std::set<std::string>{p + "Unit1.PAS updated.", p + "wide.pas updated.", p + "empty.pas updated."}));
    EXPECT_EQ(log[10], "");
    EXPECT_EQ(log[11], "Done!");
}

TEST_F(UpdateJobTest, SecondRunAppendsAndAFolderChoiceClears) {
    TTempFolder dir;
    WriteBytes(dir.File("a.frm"), "TuELED");
    SetFolder(dir.Text());
    ClickUpdate();
    ClickUpdate();
    const std::string line = dir.Text() + kSep + "a.frm updated.";
    EXPECT_THAT(Log(), ElementsAre("Projektdateien:", "", "Formulare und Units:", line, "", "Done!",
                                   "Projektdateien:", "", "Formulare und Units:", line, "", "Done!"));
    EXPECT_EQ(ReadBytes(dir.File("a.frm")), "TbgraLedEx\r\n");

    // A cancelled choice keeps the folder and empties the pane; the next run starts on line one.
    ws->AnswerDirPick(false);
    ClickProject();
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(Form1->LabelDir->Text(), dir.Text());
    ClickUpdate();
    EXPECT_EQ(Log().front(), "Projektdateien:");
    EXPECT_EQ(Log().size(), 6u);
}

TEST_F(UpdateJobTest, TrailingSeparatorDoublesItInEveryPathAndStillFindsTheFiles) {
    TTempFolder dir;
    WriteBytes(dir.File("x.zrpr"), "kq_BGRAuecontrols");
    SetFolder(dir.Text() + kSep);
    ClickUpdate();
    EXPECT_THAT(Log(), ElementsAre("Projektdateien:", dir.Text() + kSep + kSep + "x.zrpr updated.", "",
                                   "Formulare und Units:", "", "Done!"));
    EXPECT_EQ(ReadBytes(dir.File("x.zrpr")), "kq_BGRAextra\r\n");
}

TEST_F(UpdateJobTest, NonAsciiFolderAndFileNamesTravelAsUtf8) {
    TTempFolder dir("zr-Prüfung-Ωmega");
    const std::string name = "Ünit_日本.pas";
    WriteBytes(dir.File(name), "ueled");
    SetFolder(dir.Text());
    ClickUpdate();
    EXPECT_EQ(ReadBytes(dir.File(name)), "bgraExLed\r\n");
    ASSERT_EQ(Log().size(), 6u);
    EXPECT_EQ(Log()[3], dir.Text() + kSep + name + " updated.");
    EXPECT_EQ(Form1->Memo1->Lines()->Strings(3), Utf8ToUtf16(dir.Text() + kSep + name + " updated."));
}

// On Linux a backslash is an ordinary character: the job stays inside the folder "w\b", and an
// entry whose name holds one is rewritten and logged like any other.
TEST_F(UpdateJobTest, BackslashIsPartOfALinuxName) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows name cannot hold a backslash";
#else
    TTempFolder dir;
    const std::string chosen = dir.File("w\\b");
    fs::create_directories(PathOf(chosen));
    fs::create_directories(PathOf(dir.File("w") + "/b"));
    WriteBytes(chosen + "/f.pas", "ueled");
    WriteBytes(chosen + "/x\\y.frm", "TuELED");
    WriteBytes(dir.File("w") + "/b/f.pas", "ueled");
    SetFolder(chosen);
    ClickUpdate();
    EXPECT_EQ(ReadBytes(chosen + "/f.pas"), "bgraExLed\r\n");
    EXPECT_EQ(ReadBytes(chosen + "/x\\y.frm"), "TbgraLedEx\r\n");
    EXPECT_EQ(ReadBytes(dir.File("w") + "/b/f.pas"), "ueled") << "a folder the user never chose";
    EXPECT_THAT(Log(), ElementsAre("Projektdateien:", "", "Formulare und Units:",
                                   chosen + "/x\\y.frm updated.", chosen + "/f.pas updated.", "", "Done!"));
#endif
}

// The message that loading path fails with, as the file layer words it.
std::string OpenErrorOf(const std::string& path) {
    TStringList probe;
    try {
        probe.LoadFromFile(path);
    } catch (const EFOpenError& e) {
        return e.Message;
    }
    return "(no error)";
}

std::string WithFullStop(const std::string& m) {
    return !m.empty() && m.back() != '.' ? m + "." : m;
}

TEST_F(UpdateJobTest, DirectoryNamedLikeAUnitStopsTheRunWithTheOpenErrorAndOkKeepsTheWindow) {
    TTempFolder dir;
    WriteBytes(dir.File("p.zrpr"), "kq_BGRAuecontrols\n");
    WriteBytes(dir.File("f.frm"), "TuELED\n");
    fs::create_directory(PathOf(dir.File("old.pas")));
    SetFolder(dir.Text());
    const std::string path = dir.Text() + kSep + "old.pas";
#ifdef _WIN32
    const std::string reason = SysErrorMessage(ERROR_ACCESS_DENIED);
#else
    const std::string reason = SysErrorMessage(EISDIR);
#endif
    const std::string message = "Unable to open file \"" + path + "\": " + reason;
    EXPECT_EQ(OpenErrorOf(path), message);

    ws->AnswerPrompt(TModalResult::OK);
    ClickUpdate();
    ASSERT_EQ(ws->PromptCalls.size(), 1u);
    EXPECT_EQ(ws->PromptCalls[0].Text, WithFullStop(message) + kTail);
    EXPECT_EQ(ws->PromptCalls[0].Title, Application->Title());
    EXPECT_EQ(ws->PromptCalls[0].Owner, Form1->Window());
    const std::vector<std::string> partial = {"Projektdateien:", dir.Text() + kSep + "p.zrpr updated.", "",
                                              "Formulare und Units:", dir.Text() + kSep + "f.frm updated."};
    EXPECT_EQ(Log(), partial);
    EXPECT_EQ(ReadBytes(dir.File("p.zrpr")), "kq_BGRAextra\r\n");
    EXPECT_EQ(ReadBytes(dir.File("f.frm")), "TbgraLedEx\r\n");
    EXPECT_TRUE(Window().IsVisible) << "OK keeps the window";

    // Escape: the same; a second run fails at the same entry, its heading right after the last line.
    ws->AnswerPrompt(TModalResult::Cancel);
    ClickUpdate();
    EXPECT_EQ(ws->PromptCalls.size(), 2u);
    std::vector<std::string> twice = partial;
    twice.insert(twice.end(), partial.begin(), partial.end());
    EXPECT_EQ(Log(), twice);

    // Once the cause is gone the run completes.
    fs::rename(PathOf(dir.File("old.pas")), PathOf(dir.File("old.pas.bak")));
    ClickUpdate();
    EXPECT_EQ(Log().back(), "Done!");
    EXPECT_EQ(ws->PromptCalls.size(), 2u);
}

TEST_F(UpdateJobTest, ReadOnlyFormStopsTheRunAtItsSaveAndKeepsItsBytes) {
    TTempFolder dir;
    WriteBytes(dir.File("p.ppr"), "kq_BGRAuecontrols");
    WriteBytes(dir.File("x.frm"), "TuELED\n");
    WriteBytes(dir.File("u.pas"), "ueled\n");
#ifdef _WIN32
    SetFileAttributesW(PathOf(dir.File("x.frm")).c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string reason = SysErrorMessage(ERROR_ACCESS_DENIED);
#else
    fs::permissions(PathOf(dir.File("x.frm")),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string reason = SysErrorMessage(EACCES);
#endif
    SetFolder(dir.Text());
    ClickUpdate();
    const std::string path = dir.Text() + kSep + "x.frm";
    ASSERT_EQ(ws->PromptCalls.size(), 1u);
    EXPECT_EQ(ws->PromptCalls[0].Text,
              WithFullStop("Unable to create file \"" + path + "\": " + reason) + kTail);
    EXPECT_EQ(ReadBytes(dir.File("x.frm")), "TuELED\n");
    EXPECT_EQ(ReadBytes(dir.File("p.ppr")), "kq_BGRAextra\r\n");
    EXPECT_EQ(ReadBytes(dir.File("u.pas")), "ueled\n") << "no entry after the failure is touched";
    EXPECT_THAT(Log(), ElementsAre("Projektdateien:", dir.Text() + kSep + "p.ppr updated.", "",
                                   "Formulare und Units:"));
#ifndef _WIN32
    EXPECT_EQ(fs::status(PathOf(dir.File("x.frm"))).permissions() & fs::perms::owner_write, fs::perms::none);
#endif
}

using UpdateJobDeathTest = UpdateJobTest;

TEST_F(UpdateJobDeathTest, AbortEndsTheProcessWithZeroAndLeavesFilesAsTheyWere) {
    TTempFolder dir(TTempFolder::TFixed{}, "zr-job-abort");
    WriteBytes(dir.File("a.zrpr"), "kq_BGRAuecontrols");
    fs::create_directory(PathOf(dir.File("b.frm")));
    SetFolder(dir.Text());
    ws->AnswerPrompt(TModalResult::Abort);
    EXPECT_EXIT(
        {
            ClickUpdate();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // Files stay as they were at the moment of the failure.
    EXPECT_EQ(ReadBytes(dir.File("a.zrpr")), "kq_BGRAextra\r\n");
}

// A screen density and the scene root's scale there: the single-precision value nearest to ppi / 96.
struct TDensity {
    int ppi;
    float scale;
};

void PrintTo(const TDensity& d, std::ostream* os) {
    *os << d.ppi << " ppi";
}

// The window's start state at several screen densities.
class FormCreateTest : public UpdateJobTest, public ::testing::WithParamInterface<TDensity> {
  protected:
    void SetUp() override {
        ws->PixelsPerInch = GetParam().ppi;
        StartProgram();
    }
};

TEST_P(FormCreateTest, CaptionScaleAndFolderComeFromTheExecutable) {
    EXPECT_EQ(Form1->Caption(), ExtractBaseName(ExecutablePath()));
    EXPECT_EQ(Window().Caption, Form1->Caption());
    const float q = GetParam().scale;
    EXPECT_EQ(Form1->Root1->Scale().X(), q);
    EXPECT_EQ(Form1->Root1->Scale().Y(), q);
    const std::string folder = ExtractFolder(ExecutablePath());
    EXPECT_EQ(Form1->LabelDir->Text(), folder);
    EXPECT_EQ(Form1->DirDialog1->InitialDir, folder);
    EXPECT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), kSep);
    // The root keeps the layout in units of 1/96 inch and fills the scene when drawn.
    EXPECT_FLOAT_EQ(Form1->Root1->Width(), static_cast<float>(Form1->D2Scene1->Width) / q);
    EXPECT_FLOAT_EQ(Form1->Root1->Height(), static_cast<float>(Form1->D2Scene1->Height) / q);
}

INSTANTIATE_TEST_SUITE_P(Densities, FormCreateTest,
                         ::testing::Values(TDensity{96, 1.0f}, TDensity{110, 1.1458334f},
                                           TDensity{120, 1.25f}, TDensity{144, 1.5f}));

// Cancelled at its first opening, the chooser changes nothing, and opens in the executable's
// folder again, its name field empty.
TEST_F(UpdateJobTest, ChooserCancelledAtItsFirstOpeningStartsInTheExecutablesFolderAgain) {
    const std::string exeDir = ExtractFolder(ExecutablePath());
    Form1->Memo1->Lines()->Add(u"old log");
    ws->AnswerDirPick(false);
    ClickProject();
    ws->AnswerDirPick(false);
    ClickProject();
    ASSERT_EQ(ws->DirPickCalls.size(), 2u);
    for (const TDirPickCall& call : ws->DirPickCalls) {
        EXPECT_EQ(call.Request.StartFolder, exeDir);
        EXPECT_EQ(call.Request.PresetName, "");
    }
    EXPECT_EQ(Form1->LabelDir->Text(), exeDir);
    EXPECT_EQ(Form1->DirDialog1->FileName, "");
    EXPECT_EQ(Form1->DirDialog1->InitialDir, exeDir);
    EXPECT_TRUE(Log().empty());
}

// Confirming the folder already shown keeps it shown; the next opening starts in its parent with
// the folder in the name field.
TEST_F(UpdateJobTest, ChooserConfirmingTheFolderShownKeepsIt) {
    const std::string exeDir = ExtractFolder(ExecutablePath());
    const std::string parent = exeDir.substr(0, exeDir.rfind(kSep) + 1);
    Form1->Memo1->Lines()->Add(u"old log");
    ws->AnswerDirPick(true, exeDir);
    ClickProject();
    EXPECT_EQ(Form1->LabelDir->Text(), exeDir);
    EXPECT_EQ(Form1->DirDialog1->FileName, exeDir);
    EXPECT_EQ(Form1->DirDialog1->InitialDir, parent);
    EXPECT_TRUE(Log().empty());
    ws->AnswerDirPick(false);
    ClickProject();
    ASSERT_EQ(ws->DirPickCalls.size(), 2u);
    EXPECT_EQ(ws->DirPickCalls[1].Request.StartFolder, parent);
    EXPECT_EQ(ws->DirPickCalls[1].Request.PresetName, exeDir);
    EXPECT_EQ(Form1->LabelDir->Text(), exeDir);
}

TEST_F(UpdateJobTest, SuccessiveOpeningsOfTheChooser) {
    TTempFolder exeLike, work;
    const std::string exeDir = exeLike.Text();
    Form1->DirDialog1->InitialDir = exeDir;
    SetFolder(exeDir);
    const std::string proj = work.Text() + kSep + "Proj";
    fs::create_directory(PathOf(proj));

    // 1: starts in the executable's folder with an empty name field; the user confirms Proj.
    std::string cwdWhileOpen;
    ws->DirPickAnswers.push_back([&](const TDirPickCall&) {
        cwdWhileOpen = Utf8Of(fs::current_path());
        return TDirPickResult{true, proj};
    });
    const fs::path cwdBefore = fs::current_path();
    Form1->Memo1->Lines()->Add(u"old log");
    ClickProject();
    ASSERT_EQ(ws->DirPickCalls.size(), 1u);
    EXPECT_EQ(ws->DirPickCalls[0].Request.Title, "Select Directory");
    EXPECT_EQ(ws->DirPickCalls[0].Request.StartFolder, exeDir);
    EXPECT_EQ(ws->DirPickCalls[0].Request.PresetName, "");
    EXPECT_EQ(ws->DirPickCalls[0].Owner, Form1->Window());
    EXPECT_TRUE(fs::equivalent(PathOf(cwdWhileOpen), PathOf(exeDir))) << cwdWhileOpen;
    EXPECT_EQ(fs::current_path(), cwdBefore);
    EXPECT_EQ(Form1->LabelDir->Text(), proj);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(Form1->DirDialog1->FileName, proj);
    EXPECT_EQ(Form1->DirDialog1->InitialDir, work.Text() + kSep);

    // 2: starts in the parent with Proj in the name field; cancel changes nothing but the pane.
    ws->AnswerDirPick(false);
    ClickProject();
    EXPECT_EQ(ws->DirPickCalls[1].Request.StartFolder, work.Text() + kSep);
    EXPECT_EQ(ws->DirPickCalls[1].Request.PresetName, proj);
    EXPECT_EQ(Form1->LabelDir->Text(), proj);
    EXPECT_EQ(Form1->DirDialog1->FileName, proj);
    EXPECT_EQ(Form1->DirDialog1->InitialDir, work.Text() + kSep);

#ifdef _WIN32
    // 3: a drive root keeps its backslash; the next opening starts at the drive, name field empty.
    ws->AnswerDirPick(true, "D:\\");
    ClickProject();
    EXPECT_EQ(Form1->LabelDir->Text(), "D:\\");
    EXPECT_EQ(Form1->DirDialog1->InitialDir, "D:\\");
    ws->AnswerDirPick(false);
    ClickProject();
    EXPECT_EQ(ws->DirPickCalls[3].Request.StartFolder, "D:");
    EXPECT_EQ(ws->DirPickCalls[3].Request.PresetName, "");
#else
    // 3: the root keeps its slash; the next opening starts there, name field empty.
    ws->AnswerDirPick(true, "/");
    ClickProject();
    EXPECT_EQ(Form1->LabelDir->Text(), "/");
    EXPECT_EQ(Form1->DirDialog1->InitialDir, "/");
    ws->AnswerDirPick(false);
    ClickProject();
    EXPECT_EQ(ws->DirPickCalls[3].Request.StartFolder, "/");
    EXPECT_EQ(ws->DirPickCalls[3].Request.PresetName, "");
#endif

    // A confirmed folder loses a trailing separator; the label shows non-ASCII names unchanged.
    ws->AnswerDirPick(true, work.Text() + kSep + "Ärger" + kSep);
    ClickProject();
    EXPECT_EQ(Form1->LabelDir->Text(), work.Text() + kSep + "Ärger");
#ifndef _WIN32
    // On Linux a colon belongs to the name: the next opening starts in the folder's parent.
    ws->AnswerDirPick(true, "/home/u/a:b");
    ClickProject();
    EXPECT_EQ(Form1->DirDialog1->InitialDir, "/home/u/");
    // So does a backslash: "w\\b" is one folder, and a trailing backslash is part of the name.
    ws->AnswerDirPick(true, "/home/u/w\\b");
    ClickProject();
    EXPECT_EQ(Form1->LabelDir->Text(), "/home/u/w\\b");
    EXPECT_EQ(Form1->DirDialog1->InitialDir, "/home/u/");
    ws->AnswerDirPick(true, "/home/u/w\\");
    ClickProject();
    EXPECT_EQ(Form1->LabelDir->Text(), "/home/u/w\\");
    EXPECT_EQ(Form1->DirDialog1->InitialDir, "/home/u/");
    ws->AnswerDirPick(false);
    ClickProject();
    EXPECT_EQ(ws->DirPickCalls.back().Request.StartFolder, "/home/u/");
    EXPECT_EQ(ws->DirPickCalls.back().Request.PresetName, "/home/u/w\\");
#endif
}

} // namespace
