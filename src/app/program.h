// The program's start-up, apart from the making of the widget set (the caller sets WidgetSet).
#pragma once

// Runs the start-up steps in order: every form class must have its layout resource, the
// application-wide scaling is on, the application is initialised, the main window TForm1 is
// created into Form1, and the message loop runs until that window is closed. Returns the exit
// code: 0 after the window was closed, 217 when the main window could not be created and the
// error dialog was left with OK. Abort in the error dialog ends the process with 0 at once.
int RunProgram();

// The first start-up steps, which the tests and benchmarks share with the program: the component
// classes that layouts name, the screen and the application object.
void InitializeUnits();
// The start-up steps up to the message loop: every form class must have its layout resource, the
// application-wide scaling is on, the application is initialised and the main window TForm1 is
// created into Form1. Raises what creating the main window raises.
void CreateMainWindow();
