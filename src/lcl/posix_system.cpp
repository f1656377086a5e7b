// The class library's calls into a POSIX system: its executables carry no resources (the program
// installs the table that the build embedded instead).
#include "lcl/system.h"

bool ExecutableHasResources() {
    return false;
}

bool ExecutableResourceData(const std::string&, std::string&) {
    return false;
}

bool ExecutableIconResource(const std::string&, std::string&) {
    return false;
}
