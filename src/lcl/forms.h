// Forms: top-level windows built from their layout resource. A form owns its native window and
// is that window's client: it lays out, paints and feeds its child controls, and every native
// event it hands to a control runs inside a guard that passes any failure to the application.
// The mouse goes to the client control alone (the scene host, which does its own hit test,
// capture and focus); the keyboard goes to the active control.
#pragma once

#include "lcl/controls.h"
#include "lcl/widgetset.h"

#include <memory>
#include <string>
#include <vector>

class TCustomForm : public TComponent, public INativeWindowClient {
  public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;

    // The class name under which the form's layout resource is stored.
    virtual const char* ClassName() const { return "TCustomForm"; }

    // The second part of construction: reads the layout resource named after the class (an
    // EResNotFound when it is missing and RequireDerivedFormResource is set), runs OnCreate
    // (a failure there goes to the application and the creation goes on), then scales the form
    // to the screen's density.
    void InitializeFromResource();

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& utf8);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    // The form's size is its client size; the frame belongs to the widget set.
    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    int Width() const { return FClientWidth; }
    int Height() const { return FClientHeight; }
    void SetBounds(int left, int top, int clientWidth, int clientHeight);
    void SetClientSize(int clientWidth, int clientHeight);

    // The density the layout was designed at, and the one the form is laid out at now.
    int DesignTimePPI() const { return FDesignTimePPI; }
    int PixelsPerInch() const { return FPixelsPerInch; }
    bool Scaled = true;
    // Scales the form from its current density to ppi (96 when ppi is not positive): its client
    // size and its controls' bounds, each rounded to the nearest pixel; the position stays.
    void ScaleToDensity(int ppi);

    TNotifyEvent OnCreate;
    std::string LCLVersion;

    const std::vector<TControl*>& Controls() const { return FControls; }
    TControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TControl* control);

    // The native window, or nullptr before it exists.
    INativeWindow* Window() const { return FWindow.get(); }
    bool HandleAllocated() const { return FWindow != nullptr; }
    // Creates the native window now if it does not exist yet.
    void HandleNeeded();
    void Show();
    void Hide();
    bool Visible() const;
    // Whether the native window has the keyboard focus.
    bool Focused() const { return FFocused; }

    // Left, Top, Width, Height, ClientWidth, ClientHeight, Caption, OnCreate, LCLVersion, Scaled.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;
    // Controls become children laid out on the client area; other components stay owned only.
    void InsertLayoutChild(TComponent* child) override;
    void Loaded() override;

    // INativeWindowClient.
    void NativePaint(IPainter& painter) override;
    void NativeResized(int clientWidth, int clientHeight) override;
    // The mouse, in the client control's coordinates; nothing without one.
    void NativeMouseDown(TMouseButton button, TShiftState shift, float x, float y) override;
    void NativeMouseMove(TShiftState shift, float x, float y) override;
    void NativeMouseUp(TMouseButton button, TShiftState shift, float x, float y) override;
    // Tells every control that the pointer is gone.
    void NativeMouseLeave() override;
    void NativeMouseWheel(int delta, TShiftState shift, float x, float y) override;
    void NativeKeyDown(std::uint16_t key, TShiftState shift) override;
    void NativeKeyPress(char16_t ch) override;
    void NativeFocusChanged(bool focused) override;
    // The main form terminates the application; any other form hides.
    void NativeCloseRequest() override;

  private:
    std::string FCaption;
    int FLeft = 0, FTop = 0, FClientWidth = 0, FClientHeight = 0;
    int FDesignTimePPI = 96;
    int FPixelsPerInch = 96;
    std::vector<TControl*> FControls;
    TControl* FActiveControl = nullptr;
    std::unique_ptr<INativeWindow> FWindow;
    bool FFocused = false;

    void AlignControls();
    // The first control aligned to the client area, or nullptr.
    TControl* ClientControl() const;
    bool HasControl(TControl* control) const;
    void SetFocusedControl(TControl* control);
};

class TForm : public TCustomForm {
  public:
    using TCustomForm::TCustomForm;
    const char* ClassName() const override { return "TForm"; }
};

// Hands the exception being handled to the application's exception handling.
void HandleDeliveryFailure();

// Runs a delivery to a control; any failure goes to the application's exception handling and
// the delivery returns normally.
template <class F> void DeliverGuarded(F&& delivery) {
    try {
        delivery();
    } catch (...) {
        HandleDeliveryFailure();
    }
}
