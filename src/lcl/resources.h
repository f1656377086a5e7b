// Resources stored in the executable: the window layouts (raw data) and the application icon.
// On Windows they are the executable's own resources; elsewhere the program installs the table
// that the build generated from the resources folder. Names are compared without regard to case.
#pragma once

#include <cstddef>
#include <string>

struct TResourceEntry {
    const char* Name;
    const unsigned char* Bytes;
    std::size_t Size;
};

struct TResourceTable {
    const TResourceEntry* Entries;
    std::size_t Count;
};

// Makes table the only source of every lookup; nullptr goes back to the executable's own
// resources (Windows) or to none (elsewhere). Returns the table that was installed before.
const TResourceTable* SetResourceTable(const TResourceTable* table);
// The table installed now, or nullptr.
const TResourceTable* InstalledResourceTable();

// The bytes of the raw-data resource name; false when there is none.
bool FindResourceData(const std::string& name, std::string& bytes);

// The icon group name as the bytes of a Windows .ico file; false when there is none.
bool FindIconResource(const std::string& name, std::string& icoBytes);

// Installs a table for as long as the object lives (tests, and the program's start-up).
class TResourceTableScope {
  public:
    explicit TResourceTableScope(const TResourceTable* table) : FPrevious(SetResourceTable(table)) {}
    ~TResourceTableScope() { SetResourceTable(FPrevious); }
    TResourceTableScope(const TResourceTableScope&) = delete;
    TResourceTableScope& operator=(const TResourceTableScope&) = delete;

  private:
    const TResourceTable* FPrevious;
};
