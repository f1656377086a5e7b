// The application object, the screen object and the process-wide switches of the class library.
#pragma once

#include "lcl/forms.h"

#include <exception>
#include <new>
#include <string>

// The screen: its pixel density, read when the application is initialised.
class TScreen {
  public:
    int PixelsPerInch = 96;
};

class TApplication : public TComponent {
  public:
    TApplication();
    ~TApplication() override;

    // The application-wide scaling switch: with it on, forms whose own Scaled is true are scaled
    // to the screen's density when they are created.
    bool Scaled = false;

    // Makes the widget set ready, reads the screen's density and loads the icon "MAINICON".
    // Raises when there is no widget set.
    void Initialize();
    bool Initialized() const { return FInitialized; }

    // Creates a form of class T owned by the application and stores it in ref before any of its
    // construction runs. The first form created becomes the main form and gets its native
    // window at once. When the creation fails, ref is emptied again and the failure raised.
    template <class T> void CreateForm(T*& ref);

    // Shows the main form and runs the message loop until the application is terminated.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    TCustomForm* MainForm() const { return FMainForm; }
    // The form whose window has the keyboard focus, or nullptr.
    TCustomForm* ActiveForm() const { return FActiveForm; }
    void SetActiveForm(TCustomForm* form) { FActiveForm = form; }
    // Forgets a form that is going away.
    void FormDestroyed(TCustomForm* form);
    // The window a dialog is modal to: the active form's, else the main form's; nullptr before
    // either has one.
    INativeWindow* DialogOwner() const;

    // The executable's file name without folder and extension.
    std::string Title() const;
    // The bytes of the icon "MAINICON" as an .ico file; empty when the executable has none.
    const std::string& Icon() const { return FIcon; }

    // Reports the exception being handled with the error dialog: OK (or Escape, or closing the
    // dialog) returns; Abort ends the process with exit code 0. A failure that arrives while a
    // report is up ends the process with exit code 0 and no dialog.
    void HandleException();
    void HandleException(std::exception_ptr failure);
    bool Reporting() const { return FReporting; }

  private:
    bool FInitialized = false;
    bool FTerminated = false;
    bool FReporting = false;
    bool FAborting = false;
    TCustomForm* FMainForm = nullptr;
    TCustomForm* FActiveForm = nullptr;
    std::string FIcon;

    void FinishCreateForm(TCustomForm* form);
};

extern TApplication* Application;
extern TScreen* Screen;
// With it set, a form class whose layout resource is missing cannot be created.
extern bool RequireDerivedFormResource;

// The unit initialisation of the class library: creates Screen and Application.
void CreateApplicationObjects();
// The final clean-up: destroys Application (and with it its forms), then Screen.
void DestroyApplicationObjects();

// The message that the error dialog shows for a failure.
std::string ExceptionMessage(std::exception_ptr failure);
// The error dialog's text for a message: a full stop appended unless it ends in one (an empty
// message stays empty), an empty line, then the two lines about OK and Abort.
std::string ErrorDialogText(const std::string& message);

template <class T> void TApplication::CreateForm(T*& ref) {
    void* memory = ::operator new(sizeof(T));
    ref = static_cast<T*>(memory); // visible to everything that runs during the construction
    T* form = nullptr;
    try {
        form = ::new (memory) T(this);
    } catch (...) {
        ref = nullptr;
        ::operator delete(memory);
        throw;
    }
    try {
        FinishCreateForm(form);
    } catch (...) {
        ref = nullptr;
        throw;
    }
}
