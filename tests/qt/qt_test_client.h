// A window client that records what the Qt window host reports and paints what a test asks.
#pragma once

#include "lcl/widgetset.h"

#include <functional>
#include <string>
#include <vector>

// One entry per callback from the window host; a field that a kind does not use keeps -1 or 0, so
// tests read only the fields that kind fills.
struct TRecordedEvent {
    std::string Kind; // "down", "up", "move", "leave", "wheel", "key", "char", "focus", "close", "resize"
    int Button = -1;  // TMouseButton as int
    TShiftState Shift = 0;
    float X = 0, Y = 0;
    int Value = 0; // wheel delta, key code, character, focus flag, width
};

class TTestClient : public INativeWindowClient {
  public:
    std::vector<TRecordedEvent> Events;
    std::function<void(IPainter&)> OnPaint;
    std::function<void()> OnClose;
    // Counts every NativePaint call, whether or not OnPaint is set.
    int Paints = 0;

    void NativePaint(IPainter& painter) override {
        ++Paints;
        if (OnPaint) OnPaint(painter);
    }
    // A resize keeps the new width in X and the height in Y, as floats, and the width again in
    // Value; the tests read X and Y.
    void NativeResized(int w, int h) override { Events.push_back({"resize", -1, 0, float(w), float(h), w}); }
    void NativeMouseDown(TMouseButton b, TShiftState s, float x, float y) override {
        Events.push_back({"down", int(b), s, x, y, 0});
    }
    void NativeMouseMove(TShiftState s, float x, float y) override {
        Events.push_back({"move", -1, s, x, y, 0});
    }
    void NativeMouseLeave() override { Events.push_back({"leave", -1, 0, 0, 0, 0}); }
    void NativeMouseUp(TMouseButton b, TShiftState s, float x, float y) override {
        Events.push_back({"up", int(b), s, x, y, 0});
    }
    void NativeMouseWheel(int delta, TShiftState s, float x, float y) override {
        Events.push_back({"wheel", -1, s, x, y, delta});
    }
    void NativeKeyDown(std::uint16_t key, TShiftState s) override {
        Events.push_back({"key", -1, s, 0, 0, key});
    }
    void NativeKeyPress(char16_t ch) override { Events.push_back({"char", -1, 0, 0, 0, int(ch)}); }
    void NativeFocusChanged(bool focused) override {
        Events.push_back({"focus", -1, 0, 0, 0, focused ? 1 : 0});
    }
    // The event is recorded before OnClose runs, so it is in Events even when OnClose ends the
    // event loop.
    void NativeCloseRequest() override {
        Events.push_back({"close", -1, 0, 0, 0, 0});
        if (OnClose) OnClose();
    }

    // Copies the events of one kind in the order they arrived; a kind that never came gives an
    // empty vector.
    std::vector<TRecordedEvent> Of(const std::string& kind) const {
        std::vector<TRecordedEvent> r;
        for (const TRecordedEvent& e : Events)
            if (e.Kind == kind) r.push_back(e);
        return r;
    }
};
