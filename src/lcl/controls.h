// Controls: the children of a form that the form lays out, paints and feeds with input. The
// scene host is the one control of this program.
#pragma once

#include "lcl/classes.h"
#include "lcl/widgetset.h"

enum class TAlign { alNone, alClient };

class TCustomForm;

class TControl : public TComponent {
  public:
    using TComponent::TComponent;

    int Left = 0, Top = 0, Width = 0, Height = 0;
    TAlign Align = TAlign::alNone;
    int TabOrder = -1;

    TCustomForm* ParentForm() const { return FParentForm; }
    void SetParentForm(TCustomForm* form) { FParentForm = form; }

    // Moves and sizes the control in its form's client pixels; BoundsChanged follows a change.
    void SetBounds(int left, int top, int width, int height);

    // The native window of the form, or nullptr before it exists.
    INativeWindow* NativeWindow() const;
    bool HandleAllocated() const { return NativeWindow() != nullptr; }
    // Asks for a repaint of the form.
    void Invalidate();
    void SetCursor(TCursorKind cursor);

    // Hooks, in control coordinates. The form delivers each inside its exception guard.
    virtual void Paint(IPainter& painter) { (void)painter; }
    virtual void MouseDown(TMouseButton button, TShiftState shift, float x, float y);
    virtual void MouseMove(TShiftState shift, float x, float y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, float x, float y);
    // The pointer has left the form's window.
    virtual void MouseLeave() {}
    virtual void MouseWheel(int delta, TShiftState shift, float x, float y);
    virtual void KeyDown(std::uint16_t key, TShiftState shift);
    virtual void KeyPress(char16_t ch);
    virtual void FocusChanged(bool focused);
    // The form's native window has just been created.
    virtual void HandleCreated() {}
    virtual void BoundsChanged() {}

    // Left, Top, Width, Height, Align, TabOrder.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;

  private:
    TCustomForm* FParentForm = nullptr;
};
