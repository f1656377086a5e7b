// Windows side of the last closes of replaced files: closing a replaced file costs Windows
// nothing worth moving off the job's road, so every close comes at once and none waits.
#include "rtl/os.h"

void OsCloseLate(TOsHandle handle, std::int64_t) {
    OsClose(handle);
}

void OsSettleCloses() {}

bool OsSettledFor(int) {
    return false;
}
