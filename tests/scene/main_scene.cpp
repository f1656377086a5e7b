#include "main_scene.h"

#include "rtl/exceptions.h"

#include <initializer_list>
#include <utility>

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

TNotifyEvent TCountingMethods::FindMethod(const std::string& name) {
    if (name != "ButtonDirClick" && name != "ButtonUpdateClick") throw EReadError("Unknown method " + name);
    return [this, name](TObject*) {
        ++Calls[name];
        if (OnCall) OnCall(name);
    };
}

namespace {

using TProps = std::initializer_list<std::pair<const char*, TLayoutValue>>;

// Makes a component of class T owned by owner and reads its properties.
template <class T> T* Make(TComponent& owner, TLayoutContext& ctx, const char* name, TProps props) {
    auto* c = new T(&owner);
    c->Name = name;
    for (const auto& [prop, value] : props)
        c->ReadProperty(prop, value, ctx);
    return c;
}

} // namespace

TMainScene::TMainScene(int width, int height) {
    Scene = Make<TD2Scene>(Owner, Methods, "D2Scene1",
                           {{"Left", Int(0)},
                            {"Height", Int(545)},
                            {"Top", Int(0)},
                            {"Width", Int(726)},
                            {"Align", Id("alClient")},
                            {"DesignSnapGridShow", Id("False")},
                            {"DesignSnapToGrid", Id("False")},
                            {"DesignSnapToLines", Id("True")}});
    Root = Make<TD2Background>(Owner, Methods, "Root1", {{"Width", Int(726)}, {"Height", Int(545)}});
    Scene->InsertLayoutChild(Root);
    Memo = Make<TD2Memo>(Owner, Methods, "Memo1",
                         {{"Align", Id("vaClient")},
                          {"Position.Point", Str("(0,84)")},
                          {"Width", Int(726)},
                          {"Height", Int(461)},
                          {"TabOrder", Int(0)},
                          {"DisableFocusEffect", Id("True")},
                          {"ReadOnly", Id("True")},
                          {"WordWrap", Id("True")}});
    Root->InsertLayoutChild(Memo);
    Panel = Make<TD2Panel>(
        Owner, Methods, "Panel1",
        {{"Align", Id("vaTop")}, {"Width", Int(726)}, {"Height", Int(84)}, {"TabOrder", Int(2)}});
    Root->InsertLayoutChild(Panel);
    Label1 = Make<TD2Label>(
        Owner, Methods, "Label1",
        {{"Position.Point", Str("(6,8)")},
         {"Width", Int(712)},
         {"Height", Int(15)},
         {"TabOrder", Int(1)},
         {"TextAlign", Id("d2TextAlignNear")},
         {"VertTextAlign", Id("d2TextAlignCenter")},
         {"Text", Str("Choose folder with a ZR Version < 7.7 project and update. Fix for missing "
                      "kq_BGRAuecontrols in ZR V7.7 ")}});
    Panel->InsertLayoutChild(Label1);
    auto button = [&](const char* name, const char* point, const char* handler, int tab, const char* text) {
        auto* b = Make<TD2CornerButton>(
            Owner, Methods, name,
            {{"Position.Point", Str(point)},
             {"Width", Int(80)},
             {"Height", Int(22)},
             {"OnClick", Id(handler)},
             {"TabOrder", Int(tab)},
             {"StaysPressed", Id("False")},
             {"IsPressed", Id("False")},
             {"DisableFocusEffect", Id("True")},
             {"TextAlign", Id("d2TextAlignCenter")},
             {"Text", Str(text)},
             {"xRadius", Int(3)},
             {"yRadius", Int(3)},
             {"Sides", SetOf({"d2SideTop", "d2SideLeft", "d2SideBottom", "d2SideRight"})}});
        Panel->InsertLayoutChild(b);
        return b;
    };
    ButtonDir = button("ButtonDir", "(6,53)", "ButtonDirClick", 2, "Project...");
    ButtonUpdate = button("ButtonUpdate", "(118,53)", "ButtonUpdateClick", 3, "Update Files");
    LabelDir = Make<TD2Label>(Owner, Methods, "LabelDir",
                              {{"Position.Point", Str("(6,31)")},
                               {"Width", Int(712)},
                               {"Height", Int(15)},
                               {"TabOrder", Int(4)},
                               {"TextAlign", Id("d2TextAlignNear")},
                               {"VertTextAlign", Id("d2TextAlignCenter")},
                               {"Text", Str("Dir")}});
    Panel->InsertLayoutChild(LabelDir);
    for (TComponent* c : Owner.Components())
        c->Loaded();

    Scene->SetBounds(0, 0, width, height);
    Scene->HandleCreated();
    Scene->FocusChanged(true);
}

void TMainScene::Click(float x, float y, TShiftState shift) {
    Press(TMouseButton::Left, x, y, shift);
    Release(TMouseButton::Left, x, y);
}

void TMainScene::AddLines(int n, const std::u16string& text) {
    for (int i = 0; i < n; ++i)
        Memo->Lines()->Add(text);
}
