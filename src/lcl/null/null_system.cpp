// The class library's calls into a POSIX system: its executables carry no resources (the program
// installs the table that the build embedded instead).
#include "lcl/system.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

bool ExecutableHasResources() {
    return false;
}

bool ExecutableResourceData(const std::string&, std::string&) {
    return false;
}

bool ExecutableIconResource(const std::string&, std::string&) {
    return false;
}

bool GetCurrentFolder(std::string& folder) {
    std::vector<char> buffer(256);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    folder = buffer.data();
    return true;
}

bool SetCurrentFolder(const std::string& folder) {
    return chdir(folder.c_str()) == 0;
}
