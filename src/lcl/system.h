// The class library's calls into the system: the resources kept inside the executable itself.
// One implementation per system, whatever the widget set: win32/win32_system.cpp on Windows, and
// posix_system.cpp on Linux, where executables carry no resources (the program installs the table
// that the build embedded).
#pragma once

#include <string>

// Whether the executable carries its own resources.
bool ExecutableHasResources();
// The bytes of the executable's raw-data resource name; false when there is none.
bool ExecutableResourceData(const std::string& name, std::string& bytes);
// The executable's icon group name as the bytes of a Windows .ico file; false when there is none.
bool ExecutableIconResource(const std::string& name, std::string& icoBytes);
