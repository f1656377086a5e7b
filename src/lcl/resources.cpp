/*
 * Resource lookups go to a process-wide table when one is installed, and otherwise to the
 * executable's own resources. SetResourceTable swaps the pointer and returns the old one, so a
 * scope can put it back.
 */
#include "lcl/resources.h"

#include "lcl/system.h"
#include "rtl/sysutils.h"

namespace {

const TResourceTable* InstalledTable = nullptr;

// Looks name up in the installed table.
bool FindInTable(const std::string& name, std::string& bytes) {
    // The search is linear and case-insensitive through SameText; the first matching entry wins,
    // so a later duplicate name is never found.
    for (std::size_t i = 0; i < InstalledTable->Count; ++i) {
        const TResourceEntry& e = InstalledTable->Entries[i];
        if (SameText(e.Name, name)) {
            bytes.assign(reinterpret_cast<const char*>(e.Bytes), e.Size);
            return true;
        }
    }
    return false;
}

} // namespace

const TResourceTable* SetResourceTable(const TResourceTable* table) {
    const TResourceTable* previous = InstalledTable;
    InstalledTable = table;
    return previous;
}

const TResourceTable* InstalledResourceTable() {
    return InstalledTable;
}

bool FindResourceData(const std::string& name, std::string& bytes) {
    if (InstalledTable) return FindInTable(name, bytes);
    return ExecutableResourceData(name, bytes);
}

bool FindIconResource(const std::string& name, std::string& icoBytes) {
    if (InstalledTable) return FindInTable(name, icoBytes);
    return ExecutableIconResource(name, icoBytes);
}
