/*
 * Holds the process-wide Screen and Application objects and the application's start-up, message
 * loop and failure reporting. CreateApplicationObjects makes each object only when it is absent,
 * and DestroyApplicationObjects frees the application before the screen. Before Initialize has
 * run, or without a widget set, failures only go to standard error. HandleException uses
 * FReporting and FAborting so that Abort, or a failure during a report, ends the process with no
 * second dialog.
 */
#include "lcl/application.h"

#include "lcl/resources.h"
#include "lcl/widgetset.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

#include <cstdio>

TApplication* Application = nullptr;
TScreen* Screen = nullptr;
bool RequireDerivedFormResource = false;

void CreateApplicationObjects() {
    if (!Screen) Screen = new TScreen;
    if (!Application) Application = new TApplication;
}

void DestroyApplicationObjects() {
    delete Application;
    Application = nullptr;
    delete Screen;
    Screen = nullptr;
}

// Rethrows the stored failure to pick its text by type: a library Exception gives its Message,
// std::bad_alloc a fixed text, and any other std::exception its what().
std::string ExceptionMessage(std::exception_ptr failure) {
    if (!failure) return "Unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return e.Message;
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

std::string ErrorDialogText(const std::string& message) {
    std::string text = message;
    // For example, "Disk full" becomes "Disk full." followed by an empty line, while "Done." keeps
    // its single stop.
    if (!text.empty() && text.back() != '.') text += '.';
    text += "\r\n\r\n";
    text += "Press OK to ignore and risk data corruption.";
    text += "\r\n";
    text += "Press Abort to kill the program.";
    return text;
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // The forms go first, while the application can still hear of their going.
    while (!Components().empty())
        delete Components().back();
}

void TApplication::Initialize() {
    RequireWidgetSet().AppInit();
    // Screen may not exist yet, so its density is set only when it does.
    if (Screen) Screen->PixelsPerInch = WidgetSet->ScreenPixelsPerInch();
    FInitialized = true;
    FIcon.clear();
    if (!FindIconResource("MAINICON", FIcon)) FIcon.clear();
}

// On failure the form is deleted here and the failure is rethrown, and CreateForm then empties its
// ref.
void TApplication::FinishCreateForm(TCustomForm* form) {
    try {
        form->InitializeFromResource();
        if (!FMainForm) {
            FMainForm = form;
            form->HandleNeeded();
        }
    } catch (...) {
        delete form;
        throw;
    }
}

void TApplication::Run() {
    if (FMainForm) FMainForm->Show();
    // A failure escaping AppRun is reported, and AppRun is entered again unless Terminate was
    // called; a normal return from AppRun ends Run.
    while (!FTerminated) {
        try {
            WidgetSet->AppRun();
            return;
        } catch (...) {
            HandleException();
        }
    }
}

void TApplication::Terminate() {
    FTerminated = true;
    if (WidgetSet) WidgetSet->AppTerminate();
}

void TApplication::FormDestroyed(TCustomForm* form) {
    if (FMainForm == form) FMainForm = nullptr;
    if (FActiveForm == form) FActiveForm = nullptr;
}

std::string TApplication::Title() const {
    return ExtractBaseName(ExecutablePath());
}

INativeWindow* TApplication::DialogOwner() const {
    if (FActiveForm && FActiveForm->Window()) return FActiveForm->Window();
    if (FMainForm && FMainForm->Window()) return FMainForm->Window();
    return nullptr;
}

void TApplication::HandleException() {
    HandleException(std::current_exception());
}

void TApplication::HandleException(std::exception_ptr failure) {
    if (FAborting) return; // the process is ending; nothing more is reported
    if (!FInitialized || !WidgetSet) {
        std::fprintf(stderr, "%s\n", ExceptionMessage(failure).c_str());
        return;
    }
    if (FReporting) {
        // A failure while another is being reported: the state is not to be trusted any more.
        // No second dialog; the message goes to the standard error stream only.
        FAborting = true;
        std::fprintf(stderr, "%s\n", ExceptionMessage(failure).c_str());
        WidgetSet->ExitProcess(0);
    }
    FReporting = true;
    TModalResult answer = TModalResult::Abort;
    try {
        answer = WidgetSet->PromptError(DialogOwner(), Title(), ErrorDialogText(ExceptionMessage(failure)));
    } catch (...) {
        answer = TModalResult::Abort; // the report itself failed
    }
    if (answer == TModalResult::Abort) {
        FAborting = true;
        WidgetSet->ExitProcess(0);
    }
    FReporting = false;
}
