// rewrite_bench make FILE MIB   writes a plain LF Pascal-like text of MIB MiB, dense with the
//                               unit files' old texts ("ueled", "TuELED")
// rewrite_bench run FILE        rewrites FILE once as the update job does a unit file and prints
//                               the seconds it took
#include "rtl/exceptions.h"
#include "rtl/rewrite.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr TReplacement kUnitPairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};

// Writes the generated text; lines cycle through a few shapes of real unit files.
int Make(const char* path, long mib) {
    static const char* const shapes[] = {
        "uses Classes, SysUtils, ueled, ueledcolor;\n",
        "    FLed%ld: TuELED;\n",
        "  FLed%ld := TuELED.Create(Self); // ueled unit\n",
        "procedure TForm1.Led%ldClick(Sender: TObject);\n",
        "  if Led%ld is TuELED then ueled.Toggle(TuELED(Led%ld));\n",
        "  { plain line %ld without any of the texts }\n",
    };
    FILE* f = std::fopen(path, "wb");
    if (!f) return std::perror(path), 1;
    const long long target = static_cast<long long>(mib) << 20;
    long long written = 0;
    char line[128];
    for (long i = 0; written < target; ++i) {
        int n = std::snprintf(line, sizeof line, shapes[i % 6], i, i);
        if (written + n > target) {
            n = static_cast<int>(target - written);
            line[n - 1] = '\n';
        }
        std::fwrite(line, 1, static_cast<size_t>(n), f);
        written += n;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int Run(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    try {
        TStringList list;
        RewriteFile(list, path, kUnitPairs);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message.c_str());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::atol(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "run") == 0) return Run(argv[2]);
    std::fprintf(stderr, "usage: %s make FILE MIB | run FILE\n", argv[0]);
    return 2;
}
