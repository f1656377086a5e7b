/*
 * Builds the scene fixture that the scene tests share. The helpers make tagged layout values.
 * TCountingMethods turns the counted handler names into counters. TMainForm records the components
 * the reader assigns and passes handler lookups to the same counters. TMainScene reads the form's
 * layout, takes the typed components out of the recorded fields, then sizes, creates and focuses
 * the window, after which input and painting go straight to the scene host. UnitsWide and LineHigh
 * measure with the scene's metrics, so tests can work out expected geometry instead of fixing
 * numbers.
 */
#include "main_scene.h"

#include "app/embedded_resources.h"
#include "lcl/dialogs.h"
#include "lcl/layoutreader.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

#include <utility>

// Each helper sets only the kind and the one member that kind reads, leaving the other members at
// their defaults.
TLayoutValue Int(std::int64_t v) {
    TLayoutValue r;
    r.ValueKind = TLayoutValue::Kind::Integer;
    r.Int = v;
    return r;
}

TLayoutValue Str(const std::string& v) {
    TLayoutValue r;
    r.ValueKind = TLayoutValue::Kind::String;
    r.Text = v;
    return r;
}

TLayoutValue Id(const std::string& v) {
    TLayoutValue r;
    r.ValueKind = TLayoutValue::Kind::Identifier;
    r.Text = v;
    return r;
}

TLayoutValue SetOf(std::vector<std::string> items) {
    TLayoutValue r;
    r.ValueKind = TLayoutValue::Kind::Set;
    r.Items = std::move(items);
    return r;
}

// Static, so TMainForm can test a name without going through an instance.
bool TCountingMethods::Counts(const std::string& name) {
    return name == "ButtonDirClick" || name == "ButtonUpdateClick";
}

// The handler captures this, so the counters must outlive every component bound to them;
// TMainScene declares Methods before Form, which destroys them after it. Each call bumps the
// name's counter first and only then runs OnCall.
TNotifyEvent TCountingMethods::FindMethod(const std::string& name) {
    if (!Counts(name)) throw EReadError("Unknown method " + name);
    return [this, name](TObject*) {
        ++Calls[name];
        if (OnCall) OnCall(name);
    };
}

// The match ignores case, but the entry is stored under the listed spelling, so Field lookups by
// that spelling find it; a name not in the list returns false.
bool TMainForm::AssignPublishedField(const std::string& name, TComponent* value) {
    for (const char* field : {"ButtonDir", "ButtonUpdate", "D2Scene1", "Label1", "LabelDir", "Memo1",
                              "Panel1", "Root1", "DirDialog1"})
        if (SameText(name, field)) {
            Fields[field] = value;
            return true;
        }
    return false;
}

// Names that are not counted give an empty event here instead of the read error FindMethod would
// throw.
TNotifyEvent TMainForm::PublishedMethod(const std::string& name) {
    if (SameText(name, "FormCreate")) return [](TObject*) {}; // the form's creation is not run here
    if (!TCountingMethods::Counts(name)) return {};
    return FMethods.FindMethod(name);
}

namespace {

// operator[] inserts a null entry for an absent name, so a missing field and a field of another
// class both end in the same exception.
template <class T> T* Field(TMainForm& form, const char* name) {
    auto* c = dynamic_cast<T*>(form.Fields[name]);
    if (!c) throw Exception(std::string("The layout has no ") + name);
    return c;
}

} // namespace

// The function-local static runs the registration once per process, before the first read, which
// creates components by class name.
TMainScene::TMainScene(int width, int height) : Resources(&EmbeddedResources()) {
    static const bool registered = [] {
        RegisterSceneClasses();
        RegisterDialogClasses();
        return true;
    }();
    (void)registered;
    // The layout is looked up by the form's class name, so it must exist under TForm1.
    if (!ReadComponentResource(&Form, Form.ClassName())) throw Exception("The layout TFORM1 is missing");
    Scene = Field<TD2Scene>(Form, "D2Scene1");
    Root = Field<TD2Background>(Form, "Root1");
    Memo = Field<TD2Memo>(Form, "Memo1");
    Panel = Field<TD2Panel>(Form, "Panel1");
    Label1 = Field<TD2Label>(Form, "Label1");
    ButtonDir = Field<TD2CornerButton>(Form, "ButtonDir");
    ButtonUpdate = Field<TD2CornerButton>(Form, "ButtonUpdate");
    LabelDir = Field<TD2Label>(Form, "LabelDir");

    // Sized after the read, so the stored client size is replaced, and before HandleNeeded, so the
    // scene is laid out at this size when the window appears.
    Form.SetClientSize(width, height);
    Form.HandleNeeded();
    // Marks the native window focused before any test input is sent.
    static_cast<TNullWindow*>(Form.Window())->Focus(true);
}

// The release carries no shift state; passing ssDouble to the press is how a double click is
// given.
void TMainScene::Click(float x, float y, TShiftState shift) {
    Press(TMouseButton::Left, x, y, shift);
    Release(TMouseButton::Left, x, y);
}

void TMainScene::AddLines(int n, const std::u16string& text) {
    for (int i = 0; i < n; ++i)
        Memo->Lines()->Add(text);
}

// The painter takes the host's current size and the scene's metrics and is returned with the
// operations it recorded.
TRecordingPainter TMainScene::Paint() {
    TRecordingPainter painter(TD2Scene::Metrics(), static_cast<float>(Scene->Width),
                              static_cast<float>(Scene->Height));
    Scene->Paint(painter);
    return painter;
}

// With the headless metrics this is 7 per unit, e.g. UnitsWide(12) = 84.
float UnitsWide(int n) {
    return TD2Scene::Metrics().TextWidth(std::u16string(static_cast<std::size_t>(n), u'x'),
                                         DefaultStyle().Font);
}

float LineHigh() {
    return TD2Scene::Metrics().LineHeight(DefaultStyle().Font);
}
