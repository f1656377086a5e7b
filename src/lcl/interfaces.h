// The platform's widget set. Each platform library (Qt on Linux, Win32 on Windows) defines this
// function; the headless set used by the tests does not.
#pragma once

#include "lcl/widgetset.h"

// Makes the process's native widget set; the caller owns it.
TWidgetSet* CreatePlatformWidgetSet();
