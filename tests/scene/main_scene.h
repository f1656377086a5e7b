// The main window's scene as the program has it: the real layout resources/unit1.lfm read by the
// layout reader into a form on the headless widget set. The tests drive the scene host directly.
#pragma once

#include "lcl/forms.h"
#include "lcl/null/null_widgetset.h"
#include "lcl/resources.h"
#include "scene/d2.h"

#include <functional>
#include <map>
#include <string>

TLayoutValue Int(std::int64_t v);
TLayoutValue Str(const std::string& v);
TLayoutValue Id(const std::string& v);
TLayoutValue SetOf(std::vector<std::string> items);

// Binds handler names to counters; an unknown name is a read error, as in the real reader.
class TCountingMethods : public TLayoutContext {
  public:
    std::map<std::string, int> Calls;
    // Runs inside every bound handler, after counting.
    std::function<void(const std::string&)> OnCall;
    // Whether name is one of the handlers counted.
    static bool Counts(const std::string& name);
    TNotifyEvent FindMethod(const std::string& name) override;
};

// The form class of the layout, with its published fields and handlers; the handlers count.
class TMainForm : public TForm {
  public:
    TMainForm(TCountingMethods& methods) : TForm(nullptr), FMethods(methods) {}
    const char* ClassName() const override { return "TForm1"; }
    // The components read, by name.
    std::map<std::string, TComponent*> Fields;
    bool AssignPublishedField(const std::string& name, TComponent* value) override;
    TNotifyEvent PublishedMethod(const std::string& name) override;

  private:
    TCountingMethods& FMethods;
};

struct TMainScene {
    TNullWidgetSetScope Ws;
    TResourceTableScope Resources;
    TCountingMethods Methods;
    TMainForm Form{Methods};
    TD2Scene* Scene = nullptr;
    TD2Background* Root = nullptr;
    TD2Memo* Memo = nullptr;
    TD2Panel* Panel = nullptr;
    TD2Label* Label1 = nullptr;
    TD2CornerButton* ButtonDir = nullptr;
    TD2CornerButton* ButtonUpdate = nullptr;
    TD2Label* LabelDir = nullptr;

    // Reads the layout, then sizes the form's client area, creates its window and focuses it.
    explicit TMainScene(int width = 726, int height = 545);

    // Input at a point of the host.
    void Click(float x, float y, TShiftState shift = 0);
    void Press(TMouseButton b, float x, float y, TShiftState shift = 0) { Scene->MouseDown(b, shift, x, y); }
    void Release(TMouseButton b, float x, float y, TShiftState shift = 0) { Scene->MouseUp(b, shift, x, y); }
    void Key(std::uint16_t key, TShiftState shift = 0) { Scene->KeyDown(key, shift); }
    // The host point of the centre of an object.
    TPointF CentreOf(const TD2Object* o) const { return o->LocalToScene({o->Width() / 2, o->Height() / 2}); }
    void AddLines(int n, const std::u16string& text = u"line");
    // Paints the scene host as its window would now.
    TRecordingPainter Paint();
};

// The width of n UTF-16 units and the height of one line in the scene's font, as the headless
// widget set measures them.
float UnitsWide(int n);
float LineHigh();
