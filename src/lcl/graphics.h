// Device-independent drawing types shared by the scene and the widget sets.
#pragma once

#include <cstdint>
#include <string>

struct TPointF {
    float X = 0, Y = 0;
};

struct TRectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
    bool Contains(TPointF p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
};

// 0xAARRGGBB.
using TAlphaColor = std::uint32_t;

struct TFontSpec {
    std::string Family; // empty: the widget set's default user-interface family
    float Size = 12;    // pixels, in the painter's current coordinates
    bool Bold = false;
};

enum class TCursorKind { Arrow, IBeam };

// A painter draws in the coordinates of its current transform. The widget set hands one to the
// window's client for each paint, set up in client pixels with nothing clipped but the window.
class IPainter {
  public:
    virtual ~IPainter() = default;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    virtual void Translate(float dx, float dy) = 0;
    virtual void Scale(float sx, float sy) = 0;
    // Intersects the clip with r, given in current coordinates.
    virtual void ClipRect(const TRectF& r) = 0;
    virtual void FillRect(const TRectF& r, TAlphaColor c) = 0;
    virtual void FillRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c) = 0;
    virtual void StrokeRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c, float width) = 0;
    virtual void DrawLine(TPointF a, TPointF b, TAlphaColor c, float width) = 0;
    // One line of text, no wrapping; (x, top) is the top-left corner of its line box.
    virtual void DrawText(const std::u16string& text, float x, float top, const TFontSpec& f,
                          TAlphaColor c) = 0;
};

// Measures text as the widget set's painter draws it, in unscaled units of the font's size.
class ITextMetrics {
  public:
    virtual ~ITextMetrics() = default;
    virtual float TextWidth(const std::u16string& text, const TFontSpec& f) = 0;
    // Height of one line box (ascent + descent + leading).
    virtual float LineHeight(const TFontSpec& f) = 0;
};
