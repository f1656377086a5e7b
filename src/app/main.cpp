/*
 * Creates the platform widget set, runs the program, then deletes it.
 */
#include "app/program.h"
#include "lcl/interfaces.h"

int main() {
    WidgetSet = CreatePlatformWidgetSet();
    const int exitCode = RunProgram();
    delete WidgetSet;
    WidgetSet = nullptr;
    return exitCode;
}
