/*
 * Implements forms: building from the layout resource, density scaling, the native window's
 * lifetime and the dispatch of native events to child controls. InitializeFromResource reads the
 * layout, and during that read InsertLayoutChild collects the controls and Loaded aligns them.
 * OnCreate and the density scaling follow. HandleNeeded creates the native window and pushes
 * caption, icon and bounds to it. The widget set then calls the Native methods, each of which
 * reaches a control through DeliverGuarded. FActiveControl and FFocused together decide which
 * control receives keys and focus notices.
 */
#include "lcl/forms.h"

#include "lcl/application.h"
#include "lcl/layoutreader.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

#include <cstdio>

namespace {

// v * numerator / denominator, rounded to the nearest integer, halves away from zero.
int MulDivRound(int v, int numerator, int denominator) {
    // Doubling both sides lets integer division round to nearest. With v 15, numerator 120 and
    // denominator 96, p is 3600 and q is 192. (3600 + 96) / 192 gives 19, which is 18.75 rounded.
    long long p = static_cast<long long>(v) * numerator * 2;
    long long q = static_cast<long long>(denominator) * 2;
    // A negative product is rounded on its magnitude and then negated, so halves go away from
    // zero: -0.5 becomes -1, not 0.
    long long r = p >= 0 ? (p + denominator) / q : -((-p + denominator) / q);
    return static_cast<int>(r);
}

std::string ResourceNotFoundMessage(const std::string& className) {
    return "Form resource " + className +
           " not found. For resourceless forms CreateNew constructor must be used. See the global variable "
           "RequireDerivedFormResource.";
}

} // namespace

// It reads std::current_exception, so it is meant to be called from inside a catch handler.
// Without an application object the message goes to stderr.
void HandleDeliveryFailure() {
    if (Application) {
        Application->HandleException();
        return;
    }
    std::fprintf(stderr, "%s\n", ExceptionMessage(std::current_exception()).c_str());
}

TCustomForm::TCustomForm(TComponent* owner) : TComponent(owner) {}

// The controls are not deleted here. Their pointers back to this form are cleared, and the
// components this form owns are deleted by the TComponent destructor that runs after this body.
TCustomForm::~TCustomForm() {
    if (Application) Application->FormDestroyed(this);
    FWindow.reset();
    for (TControl* c : FControls)
        c->SetParentForm(nullptr);
    FControls.clear();
    FActiveControl = nullptr;
}

void TCustomForm::InitializeFromResource() {
    // A missing resource is tolerated only when RequireDerivedFormResource is false; the form then
    // keeps its default values.
    if (!ReadComponentResource(this, ClassName()) && RequireDerivedFormResource)
        throw EResNotFound(ResourceNotFoundMessage(ClassName()));
    if (OnCreate) {
        try {
            OnCreate(this);
        } catch (...) {
            // A failing OnCreate is reported, and the scaling below still runs.
            HandleDeliveryFailure();
        }
    }
    // Scaling goes from the form's current density, which is DesignTimePPI from the layout or 96,
    // to the screen's density. It assumes 96 when there is no Screen.
    if (Application && Application->Scaled && Scaled) ScaleToDensity(Screen ? Screen->PixelsPerInch : 96);
}

void TCustomForm::SetCaption(const std::string& utf8) {
    // Before the window exists the caption is only stored; HandleNeeded applies it when it creates
    // the window.
    if (utf8 == FCaption) return;
    FCaption = utf8;
    if (FWindow) FWindow->SetCaption(FCaption);
}

void TCustomForm::SetBounds(int left, int top, int clientWidth, int clientHeight) {
    // Only a change of size realigns the client control; a move alone still updates the native
    // window but skips AlignControls.
    const bool resized = clientWidth != FClientWidth || clientHeight != FClientHeight;
    FLeft = left;
    FTop = top;
    FClientWidth = clientWidth;
    FClientHeight = clientHeight;
    if (FWindow) FWindow->SetBounds(FLeft, FTop, FClientWidth, FClientHeight);
    if (resized) AlignControls();
}

void TCustomForm::SetClientSize(int clientWidth, int clientHeight) {
    SetBounds(FLeft, FTop, clientWidth, clientHeight);
}

void TCustomForm::ScaleToDensity(int ppi) {
    if (ppi <= 0) ppi = 96;
    // Returning on an equal density keeps a repeated call from compounding. A control at Left 10
    // designed at 96 and scaled to 144 becomes 15, and a second call at 144 leaves it there.
    if (ppi == FPixelsPerInch) return;
    const int from = FPixelsPerInch;
    for (TControl* c : FControls) {
        // The form's SetBounds at the end changes the client size, and its AlignControls then
        // sizes alClient controls to the whole client area, so scaling them here would be
        // overwritten.
        if (c->Align == TAlign::alClient) continue; // follows the client area below
        c->SetBounds(MulDivRound(c->Left, ppi, from), MulDivRound(c->Top, ppi, from),
                     MulDivRound(c->Width, ppi, from), MulDivRound(c->Height, ppi, from));
    }
    FPixelsPerInch = ppi;
    // The position stays; only the client size scales, and the size change realigns the client
    // control.
    SetBounds(FLeft, FTop, MulDivRound(FClientWidth, ppi, from), MulDivRound(FClientHeight, ppi, from));
}

void TCustomForm::SetActiveControl(TControl* control) {
    // A control not among this form's controls is ignored; nullptr clears the active control.
    if (control && !HasControl(control)) return;
    SetFocusedControl(control);
}

void TCustomForm::HandleNeeded() {
    if (FWindow) return;
    // The controls hear HandleCreated only after the caption, icon and bounds are set, and their
    // NativeWindow already returns this window.
    FWindow = RequireWidgetSet().CreateNativeWindow(this);
    FWindow->SetCaption(FCaption);
    FWindow->SetIcon(Application ? Application->Icon() : std::string());
    FWindow->SetBounds(FLeft, FTop, FClientWidth, FClientHeight);
    for (TControl* c : FControls)
        c->HandleCreated();
}

void TCustomForm::Show() {
    HandleNeeded();
    FWindow->Show();
}

void TCustomForm::Hide() {
    if (FWindow) FWindow->Hide();
}

bool TCustomForm::Visible() const {
    return FWindow && FWindow->Visible();
}

void TCustomForm::ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) {
    // The form's size is its client size, so Width and ClientWidth write the same field, and
    // whichever comes later in the layout wins.
    if (SameText(name, "Left"))
        FLeft = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Top"))
        FTop = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Width") || SameText(name, "ClientWidth"))
        FClientWidth = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Height") || SameText(name, "ClientHeight"))
        FClientHeight = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Caption"))
        FCaption = value.AsString(name);
    else if (SameText(name, "OnCreate"))
        OnCreate = context.FindMethod(value.AsIdentifier(name));
    else if (SameText(name, "LCLVersion"))
        LCLVersion = value.AsString(name);
    else if (SameText(name, "Scaled"))
        Scaled = value.AsBoolean(name);
    else if (SameText(name, "DesignTimePPI")) {
        int ppi = static_cast<int>(value.AsInteger(name));
        // A density that is not positive is rejected. The value sets both the design density and
        // the current one, so ScaleToDensity later scales from it.
        if (ppi <= 0) throw EReadError("Invalid property value for " + name);
        FDesignTimePPI = FPixelsPerInch = ppi;
    } else
        TComponent::ReadProperty(name, value, context);
}

void TCustomForm::InsertLayoutChild(TComponent* child) {
    // Only controls are laid out; adding one twice keeps a single entry.
    if (auto* control = dynamic_cast<TControl*>(child)) {
        if (HasControl(control)) return;
        FControls.push_back(control);
        control->SetParentForm(this);
    }
    // Any other component (a dialog, say) is owned by the form and not laid out.
}

void TCustomForm::Loaded() {
    // ReadLayout calls this after every child's Loaded, so alClient controls take the client size
    // read from the layout.
    AlignControls();
}

void TCustomForm::AlignControls() {
    for (TControl* c : FControls)
        if (c->Align == TAlign::alClient) c->SetBounds(0, 0, FClientWidth, FClientHeight);
}

TControl* TCustomForm::ClientControl() const {
    for (TControl* c : FControls)
        if (c->Align == TAlign::alClient) return c;
    return nullptr;
}

bool TCustomForm::HasControl(TControl* control) const {
    for (TControl* c : FControls)
        if (c == control) return true;
    return false;
}

void TCustomForm::SetFocusedControl(TControl* control) {
    if (control == FActiveControl) return;
    TControl* old = FActiveControl;
    FActiveControl = control;
    // While the window lacks focus only the choice is recorded; NativeFocusChanged tells the
    // control later.
    if (!FFocused) return;
    if (old) DeliverGuarded([&] { old->FocusChanged(false); });
    // If the old control's FocusChanged(false) changed the active control itself, the new control
    // no longer matches and gets no gain notice from here.
    if (control && control == FActiveControl) DeliverGuarded([&] { control->FocusChanged(true); });
}

void TCustomForm::NativePaint(IPainter& painter) {
    for (TControl* c : FControls) {
        // Save and Restore keep each control's translate and clip from carrying over to the next.
        // Restore still runs after a failing Paint, because DeliverGuarded catches the failure.
        painter.Save();
        painter.Translate(static_cast<float>(c->Left), static_cast<float>(c->Top));
        painter.ClipRect(TRectF{0, 0, static_cast<float>(c->Width), static_cast<float>(c->Height)});
        DeliverGuarded([&] { c->Paint(painter); });
        painter.Restore();
    }
}

// Unlike SetBounds, this only records the size the window already has and always realigns, without
// calling back into the window.
void TCustomForm::NativeResized(int clientWidth, int clientHeight) {
    FClientWidth = clientWidth;
    FClientHeight = clientHeight;
    DeliverGuarded([&] { AlignControls(); });
}

void TCustomForm::NativeMouseDown(TMouseButton button, TShiftState shift, float x, float y) {
    // Only the client control gets the mouse, shifted by its Left and Top. A click at (110, 50) on
    // a control at Left 10, Top 0 arrives as (100, 50).
    if (TControl* target = ClientControl())
        DeliverGuarded([&] { target->MouseDown(button, shift, x - target->Left, y - target->Top); });
}

void TCustomForm::NativeMouseMove(TShiftState shift, float x, float y) {
    if (TControl* target = ClientControl())
        DeliverGuarded([&] { target->MouseMove(shift, x - target->Left, y - target->Top); });
}

void TCustomForm::NativeMouseUp(TMouseButton button, TShiftState shift, float x, float y) {
    if (TControl* target = ClientControl())
        DeliverGuarded([&] { target->MouseUp(button, shift, x - target->Left, y - target->Top); });
}

void TCustomForm::NativeMouseLeave() {
    // Every control hears it, not only the client control.
    for (TControl* c : FControls)
        DeliverGuarded([&] { c->MouseLeave(); });
}

void TCustomForm::NativeMouseWheel(int delta, TShiftState shift, float x, float y) {
    if (TControl* target = ClientControl())
        DeliverGuarded([&] { target->MouseWheel(delta, shift, x - target->Left, y - target->Top); });
}

void TCustomForm::NativeKeyDown(std::uint16_t key, TShiftState shift) {
    // Without an active control the first control gets the key; with no controls the key is
    // dropped.
    TControl* target = FActiveControl ? FActiveControl : (FControls.empty() ? nullptr : FControls.front());
    if (!target) return;
    DeliverGuarded([&] { target->KeyDown(key, shift); });
}

void TCustomForm::NativeKeyPress(char16_t ch) {
    TControl* target = FActiveControl ? FActiveControl : (FControls.empty() ? nullptr : FControls.front());
    if (!target) return;
    DeliverGuarded([&] { target->KeyPress(ch); });
}

void TCustomForm::NativeFocusChanged(bool focused) {
    // A repeated notice with the same state changes nothing.
    if (focused == FFocused) return;
    FFocused = focused;
    if (Application) {
        if (focused)
            Application->SetActiveForm(this);
        else if (Application->ActiveForm() == this)
            Application->SetActiveForm(nullptr);
    }
    // On the first focus the first control becomes active without SetFocusedControl and hears
    // FocusChanged(true) below. When the window loses focus, the active control hears
    // FocusChanged(false).
    if (!FActiveControl && !FControls.empty()) FActiveControl = FControls.front();
    if (TControl* target = FActiveControl) DeliverGuarded([&] { target->FocusChanged(focused); });
}

void TCustomForm::NativeCloseRequest() {
    // Only the main form ends the application; any other form is hidden and not destroyed.
    if (Application && Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}
