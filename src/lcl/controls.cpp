/*
 * Implements the base control: bounds changes, access to the native window through the parent
 * form, empty input hooks and reading of the control's layout properties. The window is reached
 * only through the parent form. Invalidate and SetCursor do nothing while the control has no form
 * or the form has no native window yet.
 */
#include "lcl/controls.h"

#include "lcl/forms.h"
#include "rtl/sysutils.h"

void TControl::SetBounds(int left, int top, int width, int height) {
    // Equal bounds return early, so BoundsChanged runs only on an actual change.
    if (left == Left && top == Top && width == Width && height == Height) return;
    Left = left;
    Top = top;
    Width = width;
    Height = height;
    BoundsChanged();
}

INativeWindow* TControl::NativeWindow() const {
    return FParentForm ? FParentForm->Window() : nullptr;
}

void TControl::Invalidate() {
    if (INativeWindow* w = NativeWindow()) w->Invalidate();
}

void TControl::SetCursor(TCursorKind cursor) {
    if (INativeWindow* w = NativeWindow()) w->SetCursor(cursor);
}

void TControl::MouseDown(TMouseButton, TShiftState, float, float) {}
void TControl::MouseMove(TShiftState, float, float) {}
void TControl::MouseUp(TMouseButton, TShiftState, float, float) {}
void TControl::MouseWheel(int, TShiftState, float, float) {}
void TControl::KeyDown(std::uint16_t, TShiftState) {}
void TControl::KeyPress(char16_t) {}
void TControl::FocusChanged(bool) {}

void TControl::ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) {
    // Names are matched with SameText. Any other name goes to the base, which raises EReadError
    // for an unknown property. So does an Align identifier other than alClient or alNone, which
    // reports Align itself as unknown.
    if (SameText(name, "Left"))
        Left = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Top"))
        Top = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Width"))
        Width = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Height"))
        Height = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "TabOrder"))
        TabOrder = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Align")) {
        const std::string& a = value.AsIdentifier(name);
        if (SameText(a, "alClient"))
            Align = TAlign::alClient;
        else if (SameText(a, "alNone"))
            Align = TAlign::alNone;
        else
            TComponent::ReadProperty(name, value, context);
    } else
        TComponent::ReadProperty(name, value, context);
}
