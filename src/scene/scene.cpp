/*
 * Implements a tree of scene objects drawn inside one TD2Scene control. Each object keeps its
 * parent and its children, and a root object also keeps the scene hosting it; Scene() walks the
 * parents up to that root. The scene paints its roots in order, hit-tests them in reverse, and
 * routes mouse, wheel and key input to the object under the pointer, the captured one or the
 * focused one, converting coordinates through every ancestor's position and scale. Objects lay out
 * their children by Align, and Forget clears the scene's focus, capture and hover when an object
 * or its subtree leaves.
 */
#include "scene/scene.h"

#include "lcl/widgetset.h"
#include "rtl/exceptions.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

// Gives each button one bit in FCaptureButtons; capture lasts until every pressed button is
// released.
unsigned ButtonBit(TMouseButton button) {
    return 1u << static_cast<unsigned>(button);
}

// Skips blanks from i on.
void SkipBlanks(const std::string& s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

// Reads one number at i, whatever the process's locale.
bool ReadNumber(const std::string& s, std::size_t& i, float& out) {
    SkipBlanks(s, i);
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    // std::from_chars rejects a leading plus sign, so it is skipped here; from_chars also ignores
    // the locale.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc()) return false;
    i = static_cast<std::size_t>(end - s.data());
    SkipBlanks(s, i);
    return true;
}

// Paints object and its subtree in the parent's coordinates.
void PaintTree(TD2Object* object, IPainter& painter, const TD2Style& style) {
    if (!object->Visible()) return;
    painter.Save();
    painter.Translate(object->Position().X(), object->Position().Y());
    // Scale comes after translation, so the children's positions are in this object's scaled
    // units.
    if (object->ScaleX() != 1 || object->ScaleY() != 1) painter.Scale(object->ScaleX(), object->ScaleY());
    // A zero-size object paints nothing itself, but its children still paint.
    if (object->Width() > 0 && object->Height() > 0) object->Paint(painter, style);
    for (TD2Object* child : object->Children())
        PaintTree(child, painter, style);
    painter.Restore();
}

// Finds the topmost object of a subtree that takes the mouse at p, given in the parent's coordinates.
TD2Object* HitTree(TD2Object* object, TPointF p) {
    // A zero scale would divide by zero below, so such objects take no hits, like hidden ones,
    // along with their whole subtree.
    if (!object->Visible() || object->ScaleX() == 0 || object->ScaleY() == 0) return nullptr;
    TPointF local{(p.X - object->Position().X()) / object->ScaleX(),
                  (p.Y - object->Position().Y()) / object->ScaleY()};
    const auto& children = object->Children();
    // Later children paint on top, so they are tried first, and any child that takes the hit wins
    // over its parent.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (TD2Object* hit = HitTree(*it, local)) return hit;
    if (object->HitTest() && object->LocalRect().Contains(local)) return object;
    return nullptr;
}

// Adds the focusable objects of a list of siblings and their subtrees in tab order.
void CollectTabList(const std::vector<TD2Object*>& siblings, std::vector<TD2Object*>& out) {
    std::vector<TD2Object*> sorted(siblings);
    // A negative tab order sorts last, and stable sorting keeps the sibling order among equal
    // keys.
    auto key = [](const TD2Object* o) { return o->TabOrder() < 0 ? INT_MAX : o->TabOrder(); };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const TD2Object* a, const TD2Object* b) { return key(a) < key(b); });
    for (TD2Object* o : sorted) {
        if (!o->Visible()) continue;
        // Zero-size or unfocusable objects are left out but their children are still visited; a
        // hidden object hides its whole subtree.
        if (o->CanFocus() && o->Width() > 0 && o->Height() > 0) out.push_back(o);
        CollectTabList(o->Children(), out);
    }
}

} // namespace

// Returns the index of the name that matches value, ignoring case, and throws EReadError when none
// does. Callers cast the index, so the list must follow the order of the values.
int ReadIdentifier(const std::string& prop, const TLayoutValue& value,
                   const std::vector<const char*>& names) {
    const std::string& id = value.AsIdentifier(prop);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameText(id, names[i])) return static_cast<int>(i);
    throw EReadError("Invalid property value " + id + " for " + prop);
}

// ---- TD2Position

void TD2Position::Changed() {
    if (OnChange) OnChange();
}

void TD2Position::SetX(float value) {
    if (static_cast<double>(value) == static_cast<double>(FX)) return;
    FX = value;
    Changed();
}

void TD2Position::SetY(float value) {
    if (static_cast<double>(value) == static_cast<double>(FY)) return;
    FY = value;
    Changed();
}

void TD2Position::SetPoint(float x, float y) {
    if (static_cast<double>(x) == static_cast<double>(FX) &&
        static_cast<double>(y) == static_cast<double>(FY))
        return;
    FX = x;
    FY = y;
    Changed();
}

void TD2Position::ReadPoint(const std::string& prop, const TLayoutValue& value) {
    const std::string& s = value.AsString(prop);
    std::size_t i = 0;
    float x = 0, y = 0;
    SkipBlanks(s, i);
    // Accepts "(x,y)" with blanks allowed around the numbers and parentheses, such as " ( 1.5, -2
    // ) "; each character test first checks that i is in range.
    bool ok = i < s.size() && s[i++] == '(' && ReadNumber(s, i, x) && i < s.size() && s[i++] == ',' &&
              ReadNumber(s, i, y) && i < s.size() && s[i++] == ')';
    if (ok) SkipBlanks(s, i);
    // Nothing is set unless the whole string parses, so bad input leaves the point as it was.
    if (!ok || i != s.size()) throw EReadError("Invalid property value \"" + s + "\" for " + prop);
    SetPoint(x, y);
}

// ---- TD2Object

TD2Object::TD2Object(TComponent* owner) : TComponent(owner) {
    // Any change of position repaints the scene.
    FPosition.OnChange = [this] { Repaint(); };
}

TD2Object::~TD2Object() {
    // Quietly: the form that owns the tree may be going away too, so nothing is laid out or
    // repainted from here.
    Unlink();
    // Children are not destroyed here; they are left without a parent, so none reaches back into
    // this object.
    for (TD2Object* child : FChildren)
        child->FParent = nullptr;
}

void TD2Object::Unlink() {
    // Forget runs first because Scene() finds the scene through the parent chain that is cleared
    // below.
    if (TD2Scene* scene = Scene()) scene->Forget(this);
    if (FParent) {
        auto& siblings = FParent->FChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        FParent = nullptr;
    }
    if (FHost) {
        auto& objects = FHost->FObjects;
        objects.erase(std::remove(objects.begin(), objects.end(), this), objects.end());
        FHost = nullptr;
    }
}

void TD2Object::Detach() {
    // Unlike Unlink, goes through RemoveObject, so the old parent realigns and repaints.
    if (FParent) FParent->RemoveObject(this);
    if (FHost) FHost->RemoveObject(this);
}

void TD2Object::AddObject(TD2Object* child) {
    // Refusing an ancestor of this keeps the tree free of cycles.
    if (!child || child == this || child->IsAncestorOf(this)) return;
    // A child sits in one list only, so it leaves its old parent or scene first.
    child->Detach();
    FChildren.push_back(child);
    child->FParent = this;
    Realign();
    Repaint();
}

void TD2Object::RemoveObject(TD2Object* child) {
    auto it = std::find(FChildren.begin(), FChildren.end(), child);
    if (it == FChildren.end()) return;
    // Focus, capture or hover inside the child's subtree is cleared, since the subtree leaves the
    // scene.
    if (TD2Scene* scene = Scene()) scene->Forget(child);
    FChildren.erase(it);
    child->FParent = nullptr;
    Realign();
    Repaint();
}

bool TD2Object::IsAncestorOf(const TD2Object* other) const {
    // Starts from other's parent, so an object is not its own ancestor.
    for (const TD2Object* o = other ? other->FParent : nullptr; o; o = o->FParent)
        if (o == this) return true;
    return false;
}

TD2Scene* TD2Object::Scene() const {
    const TD2Object* o = this;
    while (o->FParent)
        o = o->FParent;
    // Returns null when the root is not attached to a scene.
    return o->FHost;
}

void TD2Object::SetSize(float width, float height) {
    if (width == FWidth && height == FHeight) return;
    FWidth = width;
    FHeight = height;
    Resized();
    // Places this object's own children again; an aligned object also has its parent realign,
    // since its new size moves its siblings.
    Realign();
    if (FAlign != TD2Align::vaNone) ParentRealign();
    Repaint();
}

void TD2Object::SetBounds(float x, float y, float width, float height) {
    FPosition.SetPoint(x, y);
    SetSize(width, height);
}

void TD2Object::SetAlign(TD2Align value) {
    if (value == FAlign) return;
    FAlign = value;
    ParentRealign();
}

void TD2Object::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    // A hidden object gives up focus, capture and hover.
    if (!value)
        if (TD2Scene* scene = Scene()) scene->Forget(this);
    ParentRealign();
    Repaint();
}

bool TD2Object::IsFocused() const {
    TD2Scene* scene = Scene();
    return scene && scene->Focused() == this;
}

void TD2Object::SetFocus() {
    if (TD2Scene* scene = Scene(); scene && CanFocus()) scene->SetFocused(this);
}

TPointF TD2Object::LocalToScene(TPointF p) const {
    for (const TD2Object* o = this; o; o = o->FParent)
        p = {o->FPosition.X() + p.X * o->ScaleX(), o->FPosition.Y() + p.Y * o->ScaleY()};
    return p;
}

TPointF TD2Object::SceneToLocal(TPointF p) const {
    std::vector<const TD2Object*> chain;
    for (const TD2Object* o = this; o; o = o->FParent)
        chain.push_back(o);
    // Undoes LocalToScene from the root down, each level first removing its position, then its
    // scale.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TD2Object* o = *it;
        p = {(p.X - o->FPosition.X()) / o->ScaleX(), (p.Y - o->FPosition.Y()) / o->ScaleY()};
    }
    return p;
}

void TD2Object::Repaint() const {
    if (TD2Scene* scene = Scene()) scene->Invalidate();
}

void TD2Object::ParentRealign() {
    if (FParent) FParent->Realign();
}

void TD2Object::Realign() {
    // A child's SetBounds can call back here through ParentRealign; the flag stops that re-entry.
    if (FRealigning) return;
    FRealigning = true;
    // These bounds form the free area, which shrinks as aligned children take its edges.
    float left = 0, top = 0, right = FWidth, bottom = FHeight;
    auto place = [&](TD2Align align) {
        for (TD2Object* c : FChildren) {
            if (!c->FVisible || c->FAlign != align) continue;
            switch (align) {
            case TD2Align::vaTop:
                c->SetBounds(left, top, std::max(0.f, right - left), c->FHeight);
                top += c->FHeight;
                break;
            case TD2Align::vaBottom:
                c->SetBounds(left, bottom - c->FHeight, std::max(0.f, right - left), c->FHeight);
                bottom -= c->FHeight;
                break;
            case TD2Align::vaLeft:
                c->SetBounds(left, top, c->FWidth, std::max(0.f, bottom - top));
                left += c->FWidth;
                break;
            case TD2Align::vaRight:
                c->SetBounds(right - c->FWidth, top, c->FWidth, std::max(0.f, bottom - top));
                right -= c->FWidth;
                break;
            case TD2Align::vaClient:
                c->SetBounds(left, top, std::max(0.f, right - left), std::max(0.f, bottom - top));
                break;
            case TD2Align::vaNone:
                break;
            }
        }
    };
    // Top children go first, then bottom, left and right, and client children fill what is left.
    // In a 200 by 100 object, a top child of height 20 gets (0, 0, 200, 20), a left child of width
    // 50 gets (0, 20, 50, 80) and a client child gets (50, 20, 150, 80).
    for (TD2Align a :
         {TD2Align::vaTop, TD2Align::vaBottom, TD2Align::vaLeft, TD2Align::vaRight, TD2Align::vaClient})
        place(a);
    FRealigning = false;
}

void TD2Object::ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) {
    // Names are matched ignoring case; any other name goes to TComponent.
    if (SameText(name, "Position.Point"))
        FPosition.ReadPoint(name, value);
    else if (SameText(name, "Position.X"))
        FPosition.SetX(static_cast<float>(value.AsFloat(name)));
    else if (SameText(name, "Position.Y"))
        FPosition.SetY(static_cast<float>(value.AsFloat(name)));
    else if (SameText(name, "Width"))
        SetWidth(static_cast<float>(value.AsFloat(name)));
    else if (SameText(name, "Height"))
        SetHeight(static_cast<float>(value.AsFloat(name)));
    else if (SameText(name, "Align"))
        SetAlign(static_cast<TD2Align>(
            ReadIdentifier(name, value, {"vaNone", "vaTop", "vaBottom", "vaLeft", "vaRight", "vaClient"})));
    else if (SameText(name, "TabOrder"))
        FTabOrder = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "HitTest"))
        FHitTest = value.AsBoolean(name);
    else if (SameText(name, "Visible"))
        SetVisible(value.AsBoolean(name));
    else
        TComponent::ReadProperty(name, value, context);
}

void TD2Object::InsertLayoutChild(TComponent* child) {
    // Scene objects read from a layout join this object's children; other components go to the
    // base class.
    if (auto* object = dynamic_cast<TD2Object*>(child))
        AddObject(object);
    else
        TComponent::InsertLayoutChild(child);
}

// ---- TD2Scene

TD2Scene::TD2Scene(TComponent* owner) : TControl(owner) {}

TD2Scene::~TD2Scene() {
    // Objects may outlive the scene; clearing their host makes Scene() return null for them.
    for (TD2Object* o : FObjects)
        o->FHost = nullptr;
}

ITextMetrics& TD2Scene::Metrics() {
    return RequireWidgetSet().TextMetrics();
}

void TD2Scene::Attach(TD2Object* object) {
    // Attach does not size the root; AddObject does, and layout loading calls Attach alone.
    object->Detach();
    FObjects.push_back(object);
    object->FHost = this;
    Invalidate();
}

void TD2Scene::AddObject(TD2Object* object) {
    if (!object) return;
    Attach(object);
    RealignRoot();
}

void TD2Scene::RemoveObject(TD2Object* object) {
    auto it = std::find(FObjects.begin(), FObjects.end(), object);
    if (it == FObjects.end()) return;
    Forget(object);
    FObjects.erase(it);
    object->FHost = nullptr;
    Invalidate();
}

void TD2Scene::Forget(TD2Object* object) {
    // Matches the object itself and anything in its subtree; the objects get no KillFocus or
    // MouseLeave calls from here.
    auto inside = [object](TD2Object* o) { return o && (o == object || object->IsAncestorOf(o)); };
    if (inside(FFocused)) FFocused = nullptr;
    if (inside(FCaptured)) {
        FCaptured = nullptr;
        FCaptureButtons = 0;
    }
    if (inside(FHovered)) FHovered = nullptr;
}

void TD2Scene::RealignRoot() {
    TD2Object* root = Root();
    if (!root || root->ScaleX() == 0 || root->ScaleY() == 0) return;
    // The root fills the control in its own units: a control 400 pixels wide with a root scale of
    // 2 gives the root a width of 200.
    root->SetBounds(0, 0, static_cast<float>(Width) / root->ScaleX(),
                    static_cast<float>(Height) / root->ScaleY());
}

void TD2Scene::SetFocused(TD2Object* object) {
    if (object == FFocused) return;
    TD2Object* old = FFocused;
    // FFocused is set before KillFocus runs, so the old object already reads as unfocused.
    FFocused = object;
    if (old) old->KillFocus();
    // KillFocus may move the focus again, so EnterFocus is called only if object still holds it.
    if (object && FFocused == object) object->EnterFocus();
    Invalidate();
}

std::vector<TD2Object*> TD2Scene::TabList() const {
    std::vector<TD2Object*> list;
    CollectTabList(FObjects, list);
    return list;
}

void TD2Scene::FocusNext(bool backwards) {
    std::vector<TD2Object*> list = TabList();
    if (list.empty()) return;
    auto it = std::find(list.begin(), list.end(), FFocused);
    std::size_t n = list.size(), next;
    // Wraps at both ends; with nothing focused, Tab goes to the first object and Shift+Tab to the
    // last.
    if (it == list.end())
        next = backwards ? n - 1 : 0;
    else {
        std::size_t i = static_cast<std::size_t>(it - list.begin());
        next = backwards ? (i + n - 1) % n : (i + 1) % n;
    }
    SetFocused(list[next]);
}

void TD2Scene::ReleaseCapture() {
    FCaptured = nullptr;
    FCaptureButtons = 0;
}

TD2Object* TD2Scene::ObjectAt(float x, float y) const {
    for (auto it = FObjects.rbegin(); it != FObjects.rend(); ++it)
        if (TD2Object* hit = HitTree(*it, {x, y})) return hit;
    return nullptr;
}

int TD2Scene::PopupMenu(float x, float y, const std::vector<TMenuItemSpec>& items) {
    if (!WidgetSet) return -1;
    // Scene coordinates are shifted by the control's Left and Top before going to the widget set;
    // without a widget set the result is -1.
    return WidgetSet->PopupMenu(NativeWindow(), x + static_cast<float>(Left), y + static_cast<float>(Top),
                                items);
}

void TD2Scene::UpdateHover(float x, float y) {
    TD2Object* hit = ObjectAt(x, y);
    if (hit == FHovered) return;
    TD2Object* old = FHovered;
    FHovered = hit;
    // Leave is sent before enter.
    if (old) old->MouseLeave();
    if (hit) hit->MouseEnter();
}

void TD2Scene::UpdateCursor(TD2Object* target, float x, float y) {
    TCursorKind kind = TCursorKind::Arrow;
    if (target) {
        TPointF p = target->SceneToLocal({x, y});
        kind = target->CursorAt(p.X, p.Y);
    }
    // The cursor is set only when its kind changes.
    if (kind == FCursor) return;
    FCursor = kind;
    SetCursor(kind);
}

void TD2Scene::Paint(IPainter& painter) {
    const TD2Style& style = Style();
    painter.Save();
    TRectF all{0, 0, static_cast<float>(Width), static_cast<float>(Height)};
    painter.ClipRect(all);
    painter.FillRect(all, style.WindowBack);
    // Roots paint in list order, later ones over earlier ones, which matches the reverse search in
    // ObjectAt.
    for (TD2Object* o : FObjects)
        PaintTree(o, painter, style);
    painter.Restore();
}

void TD2Scene::MouseDown(TMouseButton button, TShiftState shift, float x, float y) {
    if (FCaptured && (FCaptureButtons & ButtonBit(button))) {
        // The release of this button never came (a modal loop took it): start afresh.
        TD2Object* stale = FCaptured;
        ReleaseCapture();
        stale->CancelMode();
    }
    // While an object holds capture, further presses go to it wherever the pointer is.
    TD2Object* target = FCaptured ? FCaptured : ObjectAt(x, y);
    if (!target) return;
    FCaptured = target;
    FCaptureButtons |= ButtonBit(button);
    // Focus goes to the nearest focusable object from the target upward.
    for (TD2Object* o = target; o; o = o->Parent())
        if (o->CanFocus()) {
            SetFocused(o);
            break;
        }
    if (FCaptured != target) return; // the focus change took the object away
    TPointF p = target->SceneToLocal({x, y});
    target->MouseDown(button, shift, p.X, p.Y);
}

void TD2Scene::MouseMove(TShiftState shift, float x, float y) {
    // Hover stays put during capture, so a drag keeps its target.
    if (!FCaptured) UpdateHover(x, y);
    TD2Object* target = FCaptured ? FCaptured : FHovered;
    UpdateCursor(target, x, y);
    if (!target) return;
    TPointF p = target->SceneToLocal({x, y});
    target->MouseMove(shift, p.X, p.Y);
}

void TD2Scene::MouseUp(TMouseButton button, TShiftState shift, float x, float y) {
    TD2Object* target = FCaptured ? FCaptured : ObjectAt(x, y);
    // The target is taken before capture ends, so the release goes to the object that got the
    // press.
    FCaptureButtons &= ~ButtonBit(button);
    if (FCaptureButtons == 0) FCaptured = nullptr;
    if (target) {
        TPointF p = target->SceneToLocal({x, y});
        target->MouseUp(button, shift, p.X, p.Y);
    }
    // Once capture ends, hover and cursor catch up with the pointer, which may have left the
    // captured object.
    if (!FCaptured) {
        UpdateHover(x, y);
        UpdateCursor(FHovered, x, y);
    }
}

void TD2Scene::MouseLeave() {
    // During capture the hovered object is kept.
    if (FCaptured || !FHovered) return;
    TD2Object* old = FHovered;
    FHovered = nullptr;
    old->MouseLeave();
}

void TD2Scene::MouseWheel(int delta, TShiftState shift, float x, float y) {
    // Offers the wheel to the object under the pointer, then to each ancestor in turn, until one
    // returns true.
    for (TD2Object* o = ObjectAt(x, y); o; o = o->Parent()) {
        TPointF p = o->SceneToLocal({x, y});
        if (o->MouseWheel(delta, shift, p.X, p.Y)) return;
    }
}

void TD2Scene::KeyDown(std::uint16_t key, TShiftState shift) {
    // Tab without Ctrl or Alt moves the focus, backwards with Shift, and never reaches the focused
    // object.
    if (key == vk::Tab && !(shift & (ssCtrl | ssAlt))) {
        FocusNext((shift & ssShift) != 0);
        return;
    }
    if (FFocused) FFocused->KeyDown(key, shift);
}

void TD2Scene::KeyPress(char16_t ch) {
    // The tab character is dropped too, in keeping with the Tab key handling in KeyDown.
    if (FFocused && ch != u'\t') FFocused->KeyPress(ch);
}

void TD2Scene::FocusChanged(bool focused) {
    FHostFocused = focused;
    // With the host unfocused, the button release may never arrive here, so capture is dropped and
    // the object is told to cancel.
    if (!focused && FCaptured) {
        TD2Object* lost = FCaptured;
        ReleaseCapture();
        lost->CancelMode();
    }
    Invalidate();
}

void TD2Scene::HandleCreated() {
    // Until the window exists the root is not sized; from then on every bounds change sizes it.
    FWindowCreated = true;
    RealignRoot();
}

void TD2Scene::BoundsChanged() {
    if (FWindowCreated) RealignRoot();
    Invalidate();
}

void TD2Scene::ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) {
    if (SameText(name, "DesignSnapGridShow"))
        DesignSnapGridShow = value.AsBoolean(name);
    else if (SameText(name, "DesignSnapToGrid"))
        DesignSnapToGrid = value.AsBoolean(name);
    else if (SameText(name, "DesignSnapToLines"))
        DesignSnapToLines = value.AsBoolean(name);
    else
        TControl::ReadProperty(name, value, context);
}

void TD2Scene::InsertLayoutChild(TComponent* child) {
    // Uses Attach, not AddObject, so loading does not size the root.
    if (auto* object = dynamic_cast<TD2Object*>(child))
        Attach(object);
    else
        TComponent::InsertLayoutChild(child);
}
