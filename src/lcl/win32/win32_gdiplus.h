// GDI+ reached through its flat API, with gdiplus.dll loaded at run time, and the painter and text
// metrics of the Win32 widget set built on it.
#pragma once

#include "lcl/graphics.h"

#include <windows.h>
// The painter's DrawText is ours, not the system's text macro.
#undef DrawText

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace gdip {

// Opaque handles of the flat API.
struct Graphics;
struct Brush;
struct Pen;
struct Path;
struct Font;
struct FontFamily;
struct FontCollection;
struct StringFormat;
struct Image;

using Status = int; // 0 = Ok
using GraphicsState = UINT;

struct RectF {
    float X, Y, Width, Height;
};

struct StartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

enum : int {
    UnitWorld = 0,
    UnitPixel = 2,
    SmoothingModeAntiAlias = 4,
    PixelOffsetModeHalf = 4,
    TextRenderingHintAntiAliasGridFit = 3,
    CombineModeIntersect = 1,
    MatrixOrderPrepend = 0,
    FillModeAlternate = 0,
    FontStyleRegular = 0,
    FontStyleBold = 1,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsNoClip = 0x4000,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
};

// The entry points the widget set uses, resolved once from gdiplus.dll.
struct Api {
    Status(WINAPI* GdiplusStartup)(ULONG_PTR*, const StartupInput*, void*);
    void(WINAPI* GdiplusShutdown)(ULONG_PTR);
    Status(WINAPI* GdipCreateFromHDC)(HDC, Graphics**);
    Status(WINAPI* GdipDeleteGraphics)(Graphics*);
    Status(WINAPI* GdipSetSmoothingMode)(Graphics*, int);
    Status(WINAPI* GdipSetPixelOffsetMode)(Graphics*, int);
    Status(WINAPI* GdipSetTextRenderingHint)(Graphics*, int);
    Status(WINAPI* GdipCreateSolidFill)(DWORD, Brush**);
    Status(WINAPI* GdipDeleteBrush)(Brush*);
    Status(WINAPI* GdipCreatePen1)(DWORD, float, int, Pen**);
    Status(WINAPI* GdipDeletePen)(Pen*);
    Status(WINAPI* GdipFillRectangle)(Graphics*, Brush*, float, float, float, float);
    Status(WINAPI* GdipCreatePath)(int, Path**);
    Status(WINAPI* GdipDeletePath)(Path*);
    Status(WINAPI* GdipAddPathArc)(Path*, float, float, float, float, float, float);
    Status(WINAPI* GdipAddPathRectangle)(Path*, float, float, float, float);
    Status(WINAPI* GdipClosePathFigure)(Path*);
    Status(WINAPI* GdipFillPath)(Graphics*, Brush*, Path*);
    Status(WINAPI* GdipDrawPath)(Graphics*, Pen*, Path*);
    Status(WINAPI* GdipDrawLine)(Graphics*, Pen*, float, float, float, float);
    Status(WINAPI* GdipDrawString)(Graphics*, const WCHAR*, INT, const Font*, const RectF*,
                                   const StringFormat*, const Brush*);
    Status(WINAPI* GdipMeasureString)(Graphics*, const WCHAR*, INT, const Font*, const RectF*,
                                      const StringFormat*, RectF*, INT*, INT*);
    Status(WINAPI* GdipCreateFontFamilyFromName)(const WCHAR*, FontCollection*, FontFamily**);
    Status(WINAPI* GdipDeleteFontFamily)(FontFamily*);
    Status(WINAPI* GdipNewInstalledFontCollection)(FontCollection**);
    Status(WINAPI* GdipGetFontCollectionFamilyCount)(FontCollection*, INT*);
    Status(WINAPI* GdipGetFontCollectionFamilyList)(FontCollection*, INT, FontFamily**, INT*);
    Status(WINAPI* GdipGetFamilyName)(const FontFamily*, WCHAR*, WORD);
    Status(WINAPI* GdipCreateFont)(const FontFamily*, float, INT, int, Font**);
    Status(WINAPI* GdipDeleteFont)(Font*);
    Status(WINAPI* GdipGetEmHeight)(const FontFamily*, INT, UINT16*);
    Status(WINAPI* GdipGetLineSpacing)(const FontFamily*, INT, UINT16*);
    Status(WINAPI* GdipStringFormatGetGenericTypographic)(StringFormat**);
    Status(WINAPI* GdipCloneStringFormat)(const StringFormat*, StringFormat**);
    Status(WINAPI* GdipSetStringFormatFlags)(StringFormat*, INT);
    Status(WINAPI* GdipDeleteStringFormat)(StringFormat*);
    Status(WINAPI* GdipSetClipRect)(Graphics*, float, float, float, float, int);
    Status(WINAPI* GdipTranslateWorldTransform)(Graphics*, float, float, int);
    Status(WINAPI* GdipScaleWorldTransform)(Graphics*, float, float, int);
    Status(WINAPI* GdipSaveGraphics)(Graphics*, GraphicsState*);
    Status(WINAPI* GdipRestoreGraphics)(Graphics*, GraphicsState);
};

} // namespace gdip

// The font families tried in turn when a font names none, or one that GDI+ does not know.
extern const std::vector<std::wstring> DefaultFontFamilies;

// GDI+ for the process: loaded, started and resolved on first use, with fonts cached by spec.
class TGdiPlus {
  public:
    // Loads gdiplus.dll and starts it; raises Exception when the library or an entry point is missing.
    TGdiPlus();
    ~TGdiPlus();
    TGdiPlus(const TGdiPlus&) = delete;
    TGdiPlus& operator=(const TGdiPlus&) = delete;

    const gdip::Api& Api() const { return FApi; }

    struct TFontEntry {
        gdip::Font* Font = nullptr;
        float LineHeight = 0;
    };
    // The font for f, made once; never null (a family that exists always stands in).
    const TFontEntry& FontFor(const TFontSpec& f);
    // The name of the family that f is drawn with.
    std::wstring FamilyNameFor(const TFontSpec& f);
    // The format every string is drawn and measured with: typographic, one line, trailing blanks counted.
    gdip::StringFormat* Format() const { return FFormat; }
    // A graphics on a memory device context, for measuring outside a paint.
    gdip::Graphics* MeasureGraphics() const { return FMeasure; }

  private:
    void Release();
    gdip::FontFamily* FamilyFor(const std::string& requested);
    gdip::FontFamily* FirstInstalledFamily();

    HMODULE FModule = nullptr;
    ULONG_PTR FToken = 0;
    gdip::Api FApi{};
    gdip::StringFormat* FFormat = nullptr;
    HDC FMeasureDC = nullptr;
    gdip::Graphics* FMeasure = nullptr;
    gdip::FontCollection* FInstalled = nullptr;
    std::map<std::string, gdip::FontFamily*> FFamilies;
    std::map<std::tuple<std::string, float, bool>, TFontEntry> FFonts;
};

// Paints through one GDI+ graphics object, for the length of one paint.
class TGdiPlusPainter : public IPainter {
  public:
    TGdiPlusPainter(TGdiPlus& gdiplus, HDC dc);
    ~TGdiPlusPainter() override;
    TGdiPlusPainter(const TGdiPlusPainter&) = delete;
    TGdiPlusPainter& operator=(const TGdiPlusPainter&) = delete;

    void Save() override;
    void Restore() override;
    void Translate(float dx, float dy) override;
    void Scale(float sx, float sy) override;
    void ClipRect(const TRectF& r) override;
    void FillRect(const TRectF& r, TAlphaColor c) override;
    void FillRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c) override;
    void StrokeRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c, float width) override;
    void DrawLine(TPointF a, TPointF b, TAlphaColor c, float width) override;
    void DrawText(const std::u16string& text, float x, float top, const TFontSpec& f, TAlphaColor c) override;

  private:
    gdip::Path* RoundRectPath(const TRectF& r, float rx, float ry);

    TGdiPlus& FGdi;
    const gdip::Api& FApi;
    gdip::Graphics* FGraphics = nullptr;
    std::vector<gdip::GraphicsState> FStates;
};

// Measures text as TGdiPlusPainter draws it.
class TGdiPlusTextMetrics : public ITextMetrics {
  public:
    explicit TGdiPlusTextMetrics(TGdiPlus& gdiplus) : FGdi(gdiplus) {}
    float TextWidth(const std::u16string& text, const TFontSpec& f) override;
    float LineHeight(const TFontSpec& f) override;

  private:
    TGdiPlus& FGdi;
};
