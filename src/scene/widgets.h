// The scene's simple widgets: the background root, the panel, the label and the rounded button.
#pragma once

#include "scene/scene.h"

#include <string>
#include <vector>

// The scene's root and background. Its Scale scales everything inside it; setting the scale
// repaints but does not lay out the root again (the scene does that when its bounds change).
class TD2Background : public TD2Object {
  public:
    explicit TD2Background(TComponent* owner);
    TD2Position& Scale() { return FScale; }
    float ScaleX() const override { return FScale.X(); }
    float ScaleY() const override { return FScale.Y(); }
    void Paint(IPainter& painter, const TD2Style& style) override;
    // TD2Object's and Scale.Point.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;

  private:
    TD2Position FScale{1, 1};
};

// A plain band that holds and draws its children.
class TD2Panel : public TD2Object {
  public:
    using TD2Object::TD2Object;
    void Paint(IPainter& painter, const TD2Style& style) override;
};

// One text, broken into rows at the label's width when WordWrap is on. The block of rows is
// placed by VertTextAlign on the label's box and is drawn past the box when it is taller.
class TD2Label : public TD2Object {
  public:
    explicit TD2Label(TComponent* owner);

    // UTF-8 at this interface; held as UTF-16. Reading gives back exactly the bytes last set.
    std::string Text() const { return FTextUtf8; }
    void SetText(const std::string& utf8);
    const std::u16string& TextW() const { return FText; }
    void SetTextW(const std::u16string& text);

    TD2TextAlign TextAlign = TD2TextAlign::d2TextAlignCenter;
    TD2TextAlign VertTextAlign = TD2TextAlign::d2TextAlignCenter;
    bool WordWrap = true;
    bool AutoSize = false;

    // The rows as drawn: the start column of each.
    std::vector<int> RowStarts();
    // The top of the block of rows, in the label's coordinates (negative when it is taller).
    float BlockTop();

    void Paint(IPainter& painter, const TD2Style& style) override;
    void Resized() override { FRowsWidth = -1; }
    // TD2Object's and Text, TextAlign, VertTextAlign, WordWrap, AutoSize.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;

  private:
    std::u16string FText;
    std::string FTextUtf8;
    std::vector<int> FRows;
    float FRowsWidth = -1; // the width FRows were made for; -1 when stale
};

enum TD2Side : unsigned { d2SideTop = 1, d2SideLeft = 2, d2SideBottom = 4, d2SideRight = 8 };
enum TD2Corner : unsigned {
    d2CornerTopLeft = 1,
    d2CornerTopRight = 2,
    d2CornerBottomLeft = 4,
    d2CornerBottomRight = 8
};
enum class TD2CornerType { d2CornerRound, d2CornerBevel, d2CornerInnerRound, d2CornerInnerLine };

// A push button with rounded corners. A left press released over it clicks it; the second press
// of a double-click clicks it at once; Enter and Space click the focused button.
class TD2CornerButton : public TD2Object {
  public:
    explicit TD2CornerButton(TComponent* owner);

    std::string Text() const { return FTextUtf8; }
    void SetText(const std::string& utf8);
    TNotifyEvent OnClick;

    float xRadius = 0, yRadius = 0;
    unsigned Sides = d2SideTop | d2SideLeft | d2SideBottom | d2SideRight;
    unsigned Corners = d2CornerTopLeft | d2CornerTopRight | d2CornerBottomLeft | d2CornerBottomRight;
    TD2CornerType CornerType = TD2CornerType::d2CornerRound;
    TD2TextAlign TextAlign = TD2TextAlign::d2TextAlignCenter;
    bool StaysPressed = false;
    bool IsPressed = false;
    bool DisableFocusEffect = false;

    // Whether a left press is held that started on the button.
    bool Pressed() const { return FPressed; }
    // Runs the click: toggles a button that stays pressed, then the handler.
    void Click();

    bool CanFocus() const override { return true; }
    void Paint(IPainter& painter, const TD2Style& style) override;
    void MouseDown(TMouseButton button, TShiftState shift, float x, float y) override;
    void MouseMove(TShiftState shift, float x, float y) override;
    void MouseUp(TMouseButton button, TShiftState shift, float x, float y) override;
    bool KeyDown(std::uint16_t key, TShiftState shift) override;
    void MouseEnter() override { Repaint(); }
    void MouseLeave() override { Repaint(); }
    void CancelMode() override;

    // TD2Object's and Text, OnClick, xRadius, yRadius, Sides, Corners, CornerType, TextAlign,
    // StaysPressed, IsPressed, DisableFocusEffect.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;

  private:
    std::u16string FText;
    std::string FTextUtf8;
    bool FPressed = false;
    bool FPointerInside = false;
};

// Registers the scene's classes with the class registry by name.
void RegisterSceneClasses();
