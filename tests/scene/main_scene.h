// The main window's scene built as the layout reader builds it: each object made, its stored
// properties read in stored order, then put into its parent.
#pragma once

#include "fake_widgetset.h"
#include "scene/d2.h"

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
    TNotifyEvent FindMethod(const std::string& name) override;
};

struct TMainScene {
    TFakeWidgetSet Ws;
    TComponent Owner{nullptr};
    TCountingMethods Methods;
    TD2Scene* Scene = nullptr;
    TD2Background* Root = nullptr;
    TD2Memo* Memo = nullptr;
    TD2Panel* Panel = nullptr;
    TD2Label* Label1 = nullptr;
    TD2CornerButton* ButtonDir = nullptr;
    TD2CornerButton* ButtonUpdate = nullptr;
    TD2Label* LabelDir = nullptr;

    // Reads the layout, then sizes the host and creates its window.
    explicit TMainScene(int width = 726, int height = 545);

    // Input at a point of the host.
    void Click(float x, float y, TShiftState shift = 0);
    void Press(TMouseButton b, float x, float y, TShiftState shift = 0) { Scene->MouseDown(b, shift, x, y); }
    void Release(TMouseButton b, float x, float y, TShiftState shift = 0) { Scene->MouseUp(b, shift, x, y); }
    void Key(std::uint16_t key, TShiftState shift = 0) { Scene->KeyDown(key, shift); }
    // The host point of the centre of an object.
    TPointF CentreOf(const TD2Object* o) const { return o->LocalToScene({o->Width() / 2, o->Height() / 2}); }
    void AddLines(int n, const std::u16string& text = u"line");
};
