// The vector scene: a host control that draws a tree of scene objects and routes the mouse and
// the keyboard to them. Scene objects are components; the tree (parent and children) is separate
// from ownership, which stays with the form.
#pragma once

#include "lcl/controls.h"
#include "lcl/graphics.h"
#include "rtl/sysutils.h"
#include "scene/style.h"

#include <functional>
#include <string>
#include <vector>

class TD2Scene;

// A point or a pair of factors. Setting a value equal to the stored one changes nothing.
class TD2Position {
  public:
    TD2Position() = default;
    TD2Position(float x, float y) : FX(x), FY(y) {}

    float X() const { return FX; }
    float Y() const { return FY; }
    void SetX(float value);
    void SetY(float value);
    // Both at once, with at most one notification.
    void SetPoint(float x, float y);
    // Reads a stored "(x,y)" text; raises EReadError naming prop when it is malformed.
    void ReadPoint(const std::string& prop, const TLayoutValue& value);

    std::function<void()> OnChange;

  private:
    float FX = 0, FY = 0;
    void Changed();
};

enum class TD2Align { vaNone, vaTop, vaBottom, vaLeft, vaRight, vaClient };
enum class TD2TextAlign { d2TextAlignCenter, d2TextAlignNear, d2TextAlignFar };

// Reads a case-insensitive layout identifier against a table of names; EReadError when unknown.
int ReadIdentifier(const std::string& prop, const TLayoutValue& value, const std::vector<const char*>& names);

class TD2Object : public TComponent {
  public:
    explicit TD2Object(TComponent* owner);
    ~TD2Object() override;

    TD2Object* Parent() const { return FParent; }
    const std::vector<TD2Object*>& Children() const { return FChildren; }
    // Appends child, taking it from any parent it had.
    void AddObject(TD2Object* child);
    void RemoveObject(TD2Object* child);
    bool IsAncestorOf(const TD2Object* other) const;
    // The scene that shows this object's tree, or nullptr.
    TD2Scene* Scene() const;

    TD2Position& Position() { return FPosition; }
    const TD2Position& Position() const { return FPosition; }
    float Width() const { return FWidth; }
    float Height() const { return FHeight; }
    void SetWidth(float value) { SetSize(value, FHeight); }
    void SetHeight(float value) { SetSize(FWidth, value); }
    void SetSize(float width, float height);
    void SetBounds(float x, float y, float width, float height);
    TRectF LocalRect() const { return {0, 0, FWidth, FHeight}; }

    TD2Align Align() const { return FAlign; }
    void SetAlign(TD2Align value);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value) { FTabOrder = value; }
    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool value) { FHitTest = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);

    // Whether the object takes the keyboard focus.
    virtual bool CanFocus() const { return false; }
    bool IsFocused() const;
    void SetFocus();

    // The factors this object scales its content by (its own drawing and its children).
    virtual float ScaleX() const { return 1; }
    virtual float ScaleY() const { return 1; }
    // Maps between this object's coordinates and the scene host's.
    TPointF LocalToScene(TPointF p) const;
    TPointF SceneToLocal(TPointF p) const;

    // Asks the scene for a repaint.
    void Repaint() const;
    // Places the aligned children: top, bottom, left and right ones in that order, each in
    // child order, then the client-aligned ones in the room that is left.
    void Realign();

    // Hooks, in the object's own coordinates.
    virtual void Paint(IPainter& painter, const TD2Style& style) {}
    virtual void MouseDown(TMouseButton button, TShiftState shift, float x, float y) {}
    virtual void MouseMove(TShiftState shift, float x, float y) {}
    virtual void MouseUp(TMouseButton button, TShiftState shift, float x, float y) {}
    // True when the wheel was used; otherwise the parent gets it.
    virtual bool MouseWheel(int delta, TShiftState shift, float x, float y) { return false; }
    // True when the key was used.
    virtual bool KeyDown(std::uint16_t key, TShiftState shift) { return false; }
    virtual void KeyPress(char16_t ch) {}
    virtual void EnterFocus() {}
    virtual void KillFocus() {}
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    // The mouse capture ended without a release (the host lost the focus, say).
    virtual void CancelMode() {}
    virtual TCursorKind CursorAt(float x, float y) const { return TCursorKind::Arrow; }
    // The size changed.
    virtual void Resized() {}

    // Position.Point, Width, Height, Align, TabOrder, HitTest, Visible.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;
    void InsertLayoutChild(TComponent* child) override;

  private:
    friend class TD2Scene;
    TD2Object* FParent = nullptr;
    TD2Scene* FHost = nullptr; // set on the scene's top-level objects only
    std::vector<TD2Object*> FChildren;
    TD2Position FPosition;
    float FWidth = 0, FHeight = 0;
    TD2Align FAlign = TD2Align::vaNone;
    int FTabOrder = -1;
    bool FHitTest = true;
    bool FVisible = true;
    bool FRealigning = false;

    // Leaves the parent or the host, laying out and repainting what it left.
    void Detach();
    // Leaves the parent or the host without any layout or repaint.
    void Unlink();
    void ParentRealign();
};

class TD2Scene : public TControl {
  public:
    explicit TD2Scene(TComponent* owner);
    ~TD2Scene() override;

    // The scene's first object, the root of what it shows; nullptr when it has none.
    TD2Object* Root() const { return FObjects.empty() ? nullptr : FObjects.front(); }
    const std::vector<TD2Object*>& Objects() const { return FObjects; }
    // Adds a top-level object; outside of loading the root is laid out again.
    void AddObject(TD2Object* object);
    void RemoveObject(TD2Object* object);

    // Lays out the root: at (0, 0), the host's size divided by the root's own scale.
    void RealignRoot();

    TD2Object* Focused() const { return FFocused; }
    // Moves the keyboard focus to object (nullptr: none); the old one is told first.
    void SetFocused(TD2Object* object);
    // Moves the focus to the next (or previous) focusable object in tab order, wrapping round.
    void FocusNext(bool backwards);
    // The focusable objects in tab order: depth first, siblings by TabOrder.
    std::vector<TD2Object*> TabList() const;
    // Whether the host's window has the keyboard focus.
    bool HostFocused() const { return FHostFocused; }

    TD2Object* Captured() const { return FCaptured; }
    void ReleaseCapture();
    TD2Object* Hovered() const { return FHovered; }
    // The topmost object that takes the mouse at a point of the host.
    TD2Object* ObjectAt(float x, float y) const;
    // The pointer shape last asked of the window.
    TCursorKind Cursor() const { return FCursor; }

    // Shows a popup menu at a point of the host; the chosen index or -1.
    int PopupMenu(float x, float y, const std::vector<TMenuItemSpec>& items);
    const TD2Style& Style() const { return DefaultStyle(); }
    // The widget set's text metrics; raises Exception when there is no widget set.
    static ITextMetrics& Metrics();

    bool DesignSnapGridShow = false, DesignSnapToGrid = false, DesignSnapToLines = true;

    // TControl.
    void Paint(IPainter& painter) override;
    void MouseDown(TMouseButton button, TShiftState shift, float x, float y) override;
    void MouseMove(TShiftState shift, float x, float y) override;
    void MouseUp(TMouseButton button, TShiftState shift, float x, float y) override;
    // The hovered object is left, as when the pointer moves off it inside the window; an object
    // that holds the mouse keeps it until the button goes up.
    void MouseLeave() override;
    void MouseWheel(int delta, TShiftState shift, float x, float y) override;
    void KeyDown(std::uint16_t key, TShiftState shift) override;
    void KeyPress(char16_t ch) override;
    void FocusChanged(bool focused) override;
    void HandleCreated() override;
    void BoundsChanged() override;

    // TControl's properties and the three design-surface switches.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;
    // During loading: takes the scene's objects without laying out.
    void InsertLayoutChild(TComponent* child) override;

  private:
    friend class TD2Object;
    std::vector<TD2Object*> FObjects;
    TD2Object* FFocused = nullptr;
    TD2Object* FCaptured = nullptr;
    unsigned FCaptureButtons = 0;
    TD2Object* FHovered = nullptr;
    TCursorKind FCursor = TCursorKind::Arrow;
    bool FHostFocused = false;
    bool FWindowCreated = false;

    void Attach(TD2Object* object);
    // Forgets every reference into the subtree of object, which is leaving the scene.
    void Forget(TD2Object* object);
    void UpdateHover(float x, float y);
    void UpdateCursor(TD2Object* target, float x, float y);
};
