#!/usr/bin/env bash
# Checks that the operating system is reached only through the boundary files: no portable file
# of src/ includes a Windows, Qt or POSIX header or asks which system it is built for. The
# boundary files are the runtime library's posix_* and win32_* files, the class library's posix_*
# files and the widget sets' folders qt, win32 and null. Prints one line "boundary: N passed, M failed" (one check) and exits non-zero
# when a portable file breaks the rule, naming each file and line.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

is_boundary() {
    case $1 in
    src/rtl/posix_* | src/rtl/win32_* | src/lcl/posix_* | src/lcl/qt/* | src/lcl/win32/* | src/lcl/null/*) return 0 ;;
    esac
    return 1
}

# Headers of Windows, of Qt and of POSIX (beyond the C and C++ standard libraries).
windows_headers='windows|winbase|winuser|wingdi|winnt|winerror|shlobj|shobjidl|objbase|commctrl|commdlg|shellapi|gdiplus|io|direct|process'
posix_headers='unistd|fcntl|dirent|pthread|poll|termios|dlfcn|pwd|grp|spawn|sched|semaphore|syslog|utime|libgen|glob|fnmatch|ftw|netdb|langinfo|iconv'
include_rule="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(($windows_headers)\\.h|($posix_headers)\\.h|(sys|arpa|netinet|linux|asm)/[^>]*|Q[A-Za-z0-9_]*(/[^>]*)?|Qt[A-Za-z0-9_]*/[^>]*)>"
# A preprocessor line that asks for the system or its compiler's platform.
condition_rule='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__MINGW32__|__MINGW64__|__linux__|__unix__|__APPLE__|__GLIBC__|_MSC_VER)'

failed=0
while IFS= read -r file; do
    is_boundary "$file" && continue
    hits=$(grep -nE "$include_rule|$condition_rule" "$file")
    [ -n "$hits" ] || continue
    echo "portable file reaches the system: $file"
    sed "s|^|    |" <<<"$hits"
    failed=1
done < <(git ls-files --cached --others --exclude-standard -- src | grep -E '\.(h|hpp|c|cc|cpp)$' | sort)

if [ "$failed" -eq 0 ]; then
    echo "boundary: 1 passed, 0 failed"
else
    echo "boundary: 0 passed, 1 failed"
fi
exit "$failed"
