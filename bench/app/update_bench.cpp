// update_bench make DIR  - writes the benchmark's project folder (2,000 files, 16 to 64 KiB each)
// update_bench make DIR COUNT MIN-KIB MAX-KIB - the same with COUNT files of MIN to MAX KiB
// update_bench run DIR   - starts the program on the headless widget set, points the window at
//                          DIR, clicks "Update Files" once and checks the log's last line.
#include "app/Unit1.h"
#include "app/embedded_resources.h"
#include "app/program.h"
#include "lcl/application.h"
#include "lcl/null/null_widgetset.h"
#include "rtl/unicode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fills a folder with LF-ended text files of the four kinds, full of the texts the job replaces.
int MakeProject(const fs::path& dir, int count, std::size_t minKiB, std::size_t maxKiB) {
    fs::create_directories(dir);
    std::mt19937 rng(7);
    const char* words[] = {"ueled", "TuELED", "kq_BGRAuecontrols", "begin", "end;", "procedure", "x := 1;"};
    for (int i = 0; i < count; ++i) {
        const char* ext = i % 20 == 0 ? ".zrpr" : i % 20 == 1 ? ".ppr" : i % 10 == 2 ? ".frm" : ".pas";
        std::size_t size = minKiB * 1024 + (maxKiB > minKiB ? rng() % ((maxKiB - minKiB) * 1024) : 0);
        std::string text;
        text.reserve(size + 64);
        while (text.size() < size) {
            int n = 1 + rng() % 8;
            for (int w = 0; w < n; ++w) {
                text += words[rng() % 7];
                text += ' ';
            }
            text += '\n';
        }
        std::ofstream(dir / ("file" + std::to_string(i) + ext), std::ios::binary) << text;
    }
    return 0;
}

int RunJob(const fs::path& dir, int count) {
    TNullWidgetSetScope ws;
    TResourceTableScope resources(&EmbeddedResources());
    InitializeUnits();
    CreateMainWindow();
    std::u8string folder = fs::absolute(dir).u8string();
    Form1->LabelDir->SetText(std::string(folder.begin(), folder.end()));
    // The click, as the window delivers it.
    TNullWindow* w = static_cast<TNullWindow*>(Form1->Window());
    w->Click(118 + 40, 53 + 11);
    TD2WideStrings* log = Form1->Memo1->Lines();
    const bool done =
        log->Count() == static_cast<std::size_t>(count) + 5 && log->Strings(log->Count() - 1) == u"Done!";
    DestroyApplicationObjects();
    Form1 = nullptr;
    if (!done) std::fprintf(stderr, "update_bench: the run did not complete\n");
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "make") return MakeProject(argv[2], 2000, 16, 64);
    if (argc == 6 && std::string(argv[1]) == "make")
        return MakeProject(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 3 && std::string(argv[1]) == "run") return RunJob(argv[2], 2000);
    if (argc == 4 && std::string(argv[1]) == "run") return RunJob(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: update_bench make DIR [COUNT MIN-KIB MAX-KIB] | run DIR [COUNT]\n");
    return 2;
}
