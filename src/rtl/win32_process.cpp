// Windows side of the process, for the README's "Signals and limits": Windows has no signal that
// asks a process to end while it saves (a console's Ctrl+C reaches only console programs, and
// ending a process from outside cannot be waited for) and no size limit on files, so there is
// nothing to hold or to set up.
#include "rtl/os.h"

void OsPrepareProcess() {}
void OsHoldSignals() {}
void OsReleaseSignals() {}
