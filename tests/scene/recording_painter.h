// A painter that records the text it is asked to draw, in host coordinates.
#pragma once

#include "lcl/graphics.h"

#include <string>
#include <vector>

// Records where each string would be drawn, mapping it through the current translate-and-scale
// transform while ignoring clips, fills and lines. Save pushes that transform and Restore pops it,
// so each Restore needs an earlier matching Save.
class TRecordingPainter : public IPainter {
  public:
    struct TText {
        std::u16string Text;
        float X, Y; // host coordinates of the line box's top-left corner
    };
    std::vector<TText> Texts;

    void Save() override { FStack.push_back(FNow); }
    void Restore() override {
        FNow = FStack.back();
        FStack.pop_back();
    }
    void Translate(float dx, float dy) override {
        // The offset is scaled by the current scale: after Scale(2, 2), Translate(5, 0) adds 10 to
        // Dx.
        FNow.Dx += dx * FNow.Sx;
        FNow.Dy += dy * FNow.Sy;
    }
    void Scale(float sx, float sy) override {
        FNow.Sx *= sx;
        FNow.Sy *= sy;
    }
    void ClipRect(const TRectF&) override {}
    void FillRect(const TRectF&, TAlphaColor) override {}
    void FillRoundRect(const TRectF&, float, float, TAlphaColor) override {}
    void StrokeRoundRect(const TRectF&, float, float, TAlphaColor, float) override {}
    void DrawLine(TPointF, TPointF, TAlphaColor, float) override {}
    void DrawText(const std::u16string& text, float x, float top, const TFontSpec&, TAlphaColor) override {
        // For example, with Dx 10 and Sx 2, a text at x 3 is recorded at host X 16.
        Texts.push_back({text, FNow.Dx + x * FNow.Sx, FNow.Dy + top * FNow.Sy});
    }

  private:
    struct TState {
        float Dx = 0, Dy = 0, Sx = 1, Sy = 1;
    };
    TState FNow;
    std::vector<TState> FStack;
};
