#include "app/program.h"

#include "app/Unit1.h"
#include "app/embedded_resources.h"
#include "lcl/application.h"
#include "lcl/dialogs.h"
#include "lcl/system.h"
#include "rtl/sysutils.h"
#include "scene/d2.h"

void InitializeUnits() {
    // Saves must not be cut short by a size limit or a request to end.
    PrepareProcess();
    RegisterSceneClasses();
    RegisterDialogClasses();
    CreateApplicationObjects();
}

void CreateMainWindow() {
    RequireDerivedFormResource = true;
    Application->Scaled = true;
    Application->Initialize();
    Application->CreateForm(Form1);
}

int RunProgram() {
    // The executable's own resources where the system keeps them (Windows), else the table compiled
    // into the program; a table installed before (by a test, say) stays.
    const TResourceTable* table = InstalledResourceTable();
    if (!table && !ExecutableHasResources()) table = &EmbeddedResources();
    TResourceTableScope resources(table);
    // Unit initialisation: the component classes, the screen and the application object.
    InitializeUnits();
    int exitCode = 0;
    try {
        CreateMainWindow();
        Application->Run();
    } catch (...) {
        // Nothing of the program catches a failure: it ends the program through the
        // application's error dialog (Abort ends the process inside).
        Application->HandleException();
        exitCode = 217;
    }
    // Final clean-up: the application with its window and components, then the screen.
    DestroyApplicationObjects();
    Form1 = nullptr;
    return exitCode;
}
