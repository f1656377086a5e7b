// What the Windows side does differently under Wine on Linux.
#pragma once

#include <windows.h>

// Whether this process runs under Wine on Linux x86-64, where Wine makes a file's security
// descriptor up from its Unix owner and permission bits and maps one that is set back onto them
// (the group always gets the owner's bits, read access brings the execute bit).
bool UnderWineOnLinux();
// Gives the file made the target's Unix owner where this process may give it (as root), else its
// group where it may (one of the user's groups), else keeps its creator's; then the target's
// permission bits. 0 or the error; ERROR_NOT_SUPPORTED where not under Wine on Linux.
int CarryUnixAccess(HANDLE target, HANDLE made);
// What a new file is made with under Wine: an empty access list, which Wine makes no permission
// bits at all, so that nobody can open it before the target's are carried.
SECURITY_ATTRIBUTES* ClosedToAll();
