/*
 * Loads GDI+ at run time through its flat entry points and builds the Win32 painter and text
 * metrics on one shared TGdiPlus. The constructor resolves every entry point, starts GDI+, and
 * prepares the single string format and the memory-context graphics used for measuring; Release
 * undoes all of that and also serves as the constructor's cleanup on failure. Font families and
 * fonts are created on first request and cached for the life of the TGdiPlus, so painters and
 * metrics share them. Each TGdiPlusPainter wraps one graphics for one device context, and
 * TextWidth measures with the same format and rendering hint that DrawText draws with, so measured
 * widths match painted text.
 */
#include "lcl/win32/win32_gdiplus.h"

#include "rtl/exceptions.h"
#include "rtl/unicode.h"

#include <algorithm>

// Tried in this order after the requested family; the first one GDI+ can create wins, and the
// system's first installed family is the last resort.
const std::vector<std::wstring> kDefaultFontFamilies = {L"Segoe UI", L"Tahoma", L"DejaVu Sans",
                                                        L"Liberation Sans", L"Arial"};

namespace {

// Resolves one entry point of gdiplus.dll into fn; raises Exception naming it when it is missing.
template <typename Fn> void Resolve(HMODULE module, Fn& fn, const char* name) {
    // The cast goes through void* because GetProcAddress returns a generic procedure pointer,
    // which must become the exact typed pointer of the Api field.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!fn) throw Exception(std::string("GDI+ entry point missing: ") + name);
}

// Stringizing the argument lets one token serve as both the field name and the exported name; the
// macro only compiles inside TGdiPlus members, where FModule and FApi exist.
#define ZR_RESOLVE(name) Resolve(FModule, FApi.name, #name)

} // namespace

TGdiPlus::TGdiPlus() {
    FModule = LoadLibraryW(L"gdiplus.dll");
    if (!FModule) throw Exception("GDI+ (gdiplus.dll) cannot be loaded");
    // Every entry point is resolved before GdiplusStartup, so a missing one fails before GDI+
    // holds any state.
    try {
        ZR_RESOLVE(GdiplusStartup);
        ZR_RESOLVE(GdiplusShutdown);
        ZR_RESOLVE(GdipCreateFromHDC);
        ZR_RESOLVE(GdipDeleteGraphics);
        ZR_RESOLVE(GdipSetSmoothingMode);
        ZR_RESOLVE(GdipSetPixelOffsetMode);
        ZR_RESOLVE(GdipSetTextRenderingHint);
        ZR_RESOLVE(GdipCreateSolidFill);
        ZR_RESOLVE(GdipDeleteBrush);
        ZR_RESOLVE(GdipCreatePen1);
        ZR_RESOLVE(GdipDeletePen);
        ZR_RESOLVE(GdipFillRectangle);
        ZR_RESOLVE(GdipCreatePath);
        ZR_RESOLVE(GdipDeletePath);
        ZR_RESOLVE(GdipAddPathArc);
        ZR_RESOLVE(GdipAddPathRectangle);
        ZR_RESOLVE(GdipClosePathFigure);
        ZR_RESOLVE(GdipFillPath);
        ZR_RESOLVE(GdipDrawPath);
        ZR_RESOLVE(GdipDrawLine);
        ZR_RESOLVE(GdipDrawString);
        ZR_RESOLVE(GdipMeasureString);
        ZR_RESOLVE(GdipCreateFontFamilyFromName);
        ZR_RESOLVE(GdipDeleteFontFamily);
        ZR_RESOLVE(GdipNewInstalledFontCollection);
        ZR_RESOLVE(GdipGetFontCollectionFamilyCount);
        ZR_RESOLVE(GdipGetFontCollectionFamilyList);
        ZR_RESOLVE(GdipGetFamilyName);
        ZR_RESOLVE(GdipCreateFont);
        ZR_RESOLVE(GdipDeleteFont);
        ZR_RESOLVE(GdipGetEmHeight);
        ZR_RESOLVE(GdipGetLineSpacing);
        ZR_RESOLVE(GdipStringFormatGetGenericTypographic);
        ZR_RESOLVE(GdipCloneStringFormat);
        ZR_RESOLVE(GdipSetStringFormatFlags);
        ZR_RESOLVE(GdipDeleteStringFormat);
        ZR_RESOLVE(GdipSetClipRect);
        ZR_RESOLVE(GdipTranslateWorldTransform);
        ZR_RESOLVE(GdipScaleWorldTransform);
        ZR_RESOLVE(GdipSaveGraphics);
        ZR_RESOLVE(GdipRestoreGraphics);

        gdip::StartupInput input;
        // FToken stays 0 unless startup succeeds, which lets Release skip GdiplusShutdown after an
        // earlier failure.
        if (FApi.GdiplusStartup(&FToken, &input, nullptr) != 0) throw Exception("GDI+ cannot be started");

        gdip::StringFormat* typographic = nullptr;
        // The flags are set on a clone, so the generic typographic format handed out by GDI+ is
        // left unchanged; the clone is owned here and freed in Release.
        if (FApi.GdipStringFormatGetGenericTypographic(&typographic) != 0 ||
            FApi.GdipCloneStringFormat(typographic, &FFormat) != 0)
            throw Exception("GDI+ string format unavailable");
        FApi.GdipSetStringFormatFlags(FFormat, gdip::StringFormatFlagsNoWrap | gdip::StringFormatFlagsNoClip |
                                                   gdip::StringFormatFlagsMeasureTrailingSpaces);

        // A memory context compatible with the screen lets TextWidth measure outside any paint; it
        // gets the same text rendering hint as painters, so glyph widths agree.
        FMeasureDC = CreateCompatibleDC(nullptr);
        if (!FMeasureDC || FApi.GdipCreateFromHDC(FMeasureDC, &FMeasure) != 0)
            throw Exception("GDI+ cannot measure text");
        FApi.GdipSetTextRenderingHint(FMeasure, gdip::TextRenderingHintAntiAliasGridFit);
    } catch (...) {
        // The destructor never runs after a throwing constructor, so Release frees whatever was
        // made before the failure, and the exception then propagates.
        Release();
        throw;
    }
}

TGdiPlus::~TGdiPlus() {
    Release();
}

void TGdiPlus::Release() {
    // The null tests cover a failure during resolution, when the delete functions may not be
    // resolved yet; the maps are empty at that point anyway.
    if (FApi.GdipDeleteFont)
        for (auto& [key, entry] : FFonts)
            FApi.GdipDeleteFont(entry.Font);
    FFonts.clear();
    if (FApi.GdipDeleteFontFamily)
        for (auto& [key, family] : FFamilies)
            FApi.GdipDeleteFontFamily(family);
    FFamilies.clear();
    // Objects are deleted before GdiplusShutdown, and each handle is reset, so a second Release
    // (the destructor after a full cleanup) does nothing.
    if (FMeasure) FApi.GdipDeleteGraphics(FMeasure);
    FMeasure = nullptr;
    if (FMeasureDC) DeleteDC(FMeasureDC);
    FMeasureDC = nullptr;
    if (FFormat) FApi.GdipDeleteStringFormat(FFormat);
    FFormat = nullptr;
    if (FToken) FApi.GdiplusShutdown(FToken);
    FToken = 0;
    // gdiplus.dll stays loaded: GDI+ objects may still be released by its own threads.
}

// The first family of the system's installed fonts, for when none of the named ones exists.
gdip::FontFamily* TGdiPlus::FirstInstalledFamily() {
    // The installed collection is created once and kept in FInstalled for later calls.
    if (!FInstalled && FApi.GdipNewInstalledFontCollection(&FInstalled) != 0) return nullptr;
    INT count = 0;
    if (FApi.GdipGetFontCollectionFamilyCount(FInstalled, &count) != 0 || count <= 0) return nullptr;
    std::vector<gdip::FontFamily*> list(static_cast<std::size_t>(count));
    INT found = 0;
    if (FApi.GdipGetFontCollectionFamilyList(FInstalled, count, list.data(), &found) != 0 || found <= 0)
        return nullptr;
    // The list's families belong to the collection; take a family of our own by its name.
    WCHAR name[LF_FACESIZE] = {};
    if (FApi.GdipGetFamilyName(list[0], name, 0) != 0) return nullptr;
    gdip::FontFamily* family = nullptr;
    // The family made here belongs to the caller; FamilyFor stores it in FFamilies, and Release
    // deletes it from there.
    return FApi.GdipCreateFontFamilyFromName(name, nullptr, &family) == 0 ? family : nullptr;
}

gdip::FontFamily* TGdiPlus::FamilyFor(const std::string& requested) {
    // The cache key is the requested text itself, so each distinct request, including an empty or
    // unknown name, is resolved only once; if "Foo" falls back to Segoe UI, later lookups of "Foo"
    // hit the map directly.
    auto it = FFamilies.find(requested);
    if (it != FFamilies.end()) return it->second;
    std::vector<std::wstring> names;
    // An empty request skips straight to the default families.
    if (!requested.empty()) {
        std::u16string u = Utf8ToUtf16(requested);
        names.emplace_back(u.begin(), u.end());
    }
    names.insert(names.end(), kDefaultFontFamilies.begin(), kDefaultFontFamilies.end());
    gdip::FontFamily* family = nullptr;
    for (const std::wstring& name : names)
        if (FApi.GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) == 0 && family) break;
    // The installed collection is consulted only when neither the requested name nor any default
    // exists; with no family at all, the call raises.
    if (!family) family = FirstInstalledFamily();
    if (!family) throw Exception("No font is installed");
    FFamilies.emplace(requested, family);
    return family;
}

std::wstring TGdiPlus::FamilyNameFor(const TFontSpec& f) {
    WCHAR name[LF_FACESIZE] = {};
    // Reports the family actually used, so a request for an unknown family yields the substitute's
    // name.
    FApi.GdipGetFamilyName(FamilyFor(f.Family), name, 0);
    return name;
}

const TGdiPlus::TFontEntry& TGdiPlus::FontFor(const TFontSpec& f) {
    // The key holds the raw Size, so sizes 0 and -3 get separate entries even though both become 1
    // pixel below.
    const auto key = std::make_tuple(f.Family, f.Size, f.Bold);
    auto it = FFonts.find(key);
    if (it != FFonts.end()) return it->second;

    gdip::FontFamily* family = FamilyFor(f.Family);
    const INT style = f.Bold ? gdip::FontStyleBold : gdip::FontStyleRegular;
    // Sizes are in pixels (UnitPixel); a zero or negative size becomes 1, so GDI+ is always given
    // a positive size.
    const float size = f.Size > 0 ? f.Size : 1.0f;
    TFontEntry entry;
    if (FApi.GdipCreateFont(family, size, style, gdip::UnitPixel, &entry.Font) != 0 || !entry.Font) {
        // A family without a bold face: the regular one stands in.
        if (FApi.GdipCreateFont(family, size, gdip::FontStyleRegular, gdip::UnitPixel, &entry.Font) != 0 ||
            !entry.Font)
            throw Exception("GDI+ cannot create a font");
    }
    UINT16 em = 0, spacing = 0;
    // The line height scales the family's design line spacing by size over em height: size 16 with
    // spacing 2400 and em 2048 gives 16 × 2400 / 2048 = 18.75. Without those metrics it falls back
    // to 1.2 × size, which is 19.2 for size 16.
    if (FApi.GdipGetEmHeight(family, style, &em) == 0 &&
        FApi.GdipGetLineSpacing(family, style, &spacing) == 0 && em > 0)
        entry.LineHeight = size * static_cast<float>(spacing) / static_cast<float>(em);
    else
        entry.LineHeight = size * 1.2f;
    // Entries stay in the map until Release, so the returned reference stays valid as long as the
    // TGdiPlus does.
    return FFonts.emplace(key, entry).first->second;
}

// ---- painter ----

TGdiPlusPainter::TGdiPlusPainter(TGdiPlus& gdiplus, HDC dc) : FGdi(gdiplus), FApi(gdiplus.Api()) {
    // Each painter holds references into gdiplus, so it must be destroyed before that TGdiPlus.
    if (FApi.GdipCreateFromHDC(dc, &FGraphics) != 0 || !FGraphics)
        throw Exception("GDI+ cannot paint on this device");
    FApi.GdipSetSmoothingMode(FGraphics, gdip::SmoothingModeAntiAlias);
    FApi.GdipSetPixelOffsetMode(FGraphics, gdip::PixelOffsetModeHalf); // pixel i covers [i, i+1)
    FApi.GdipSetTextRenderingHint(FGraphics, gdip::TextRenderingHintAntiAliasGridFit);
}

TGdiPlusPainter::~TGdiPlusPainter() {
    FApi.GdipDeleteGraphics(FGraphics);
}

void TGdiPlusPainter::Save() {
    gdip::GraphicsState state = 0;
    FApi.GdipSaveGraphics(FGraphics, &state);
    // Each Save pushes one state and Restore pops the newest, so calls nest.
    FStates.push_back(state);
}

void TGdiPlusPainter::Restore() {
    // A Restore with no matching Save is ignored, so GDI+ is never handed a missing state.
    if (FStates.empty()) return;
    FApi.GdipRestoreGraphics(FGraphics, FStates.back());
    FStates.pop_back();
}

void TGdiPlusPainter::Translate(float dx, float dy) {
    // Prepend applies the new step before the existing transform, that is, in current local units:
    // after Scale(2, 2), a Translate(10, 0) moves later drawing 20 device pixels to the right.
    FApi.GdipTranslateWorldTransform(FGraphics, dx, dy, gdip::MatrixOrderPrepend);
}

void TGdiPlusPainter::Scale(float sx, float sy) {
    FApi.GdipScaleWorldTransform(FGraphics, sx, sy, gdip::MatrixOrderPrepend);
}

void TGdiPlusPainter::ClipRect(const TRectF& r) {
    // The clip can only narrow the current one, and negative sizes are clamped to 0, so an
    // inverted rectangle hides all later drawing until a Restore.
    FApi.GdipSetClipRect(FGraphics, r.Left, r.Top, std::max(0.0f, r.Width()), std::max(0.0f, r.Height()),
                         gdip::CombineModeIntersect);
}

void TGdiPlusPainter::FillRect(const TRectF& r, TAlphaColor c) {
    // Empty or inverted rectangles draw nothing and create no brush.
    if (r.Width() <= 0 || r.Height() <= 0) return;
    gdip::Brush* brush = nullptr;
    if (FApi.GdipCreateSolidFill(c, &brush) != 0) return;
    FApi.GdipFillRectangle(FGraphics, brush, r.Left, r.Top, r.Width(), r.Height());
    FApi.GdipDeleteBrush(brush);
}

// Builds the outline of r with corners of radii rx, ry (a plain rectangle when either is 0).
gdip::Path* TGdiPlusPainter::RoundRectPath(const TRectF& r, float rx, float ry) {
    gdip::Path* path = nullptr;
    if (FApi.GdipCreatePath(gdip::FillModeAlternate, &path) != 0) return nullptr;
    // The radii are clamped to half of each side: a 100 by 40 rectangle with rx = ry = 30 keeps rx
    // 30 but gets ry 20, giving corner ellipses of 60 by 40.
    rx = std::min(rx, r.Width() / 2);
    ry = std::min(ry, r.Height() / 2);
    if (rx <= 0 || ry <= 0) {
        FApi.GdipAddPathRectangle(path, r.Left, r.Top, r.Width(), r.Height());
        return path;
    }
    const float dx = 2 * rx, dy = 2 * ry;
    // Goes clockwise from the top-left corner; each arc sweeps 90 degrees within its corner's
    // bounding box, and GDI+ joins consecutive arcs of the figure with straight edges.
    FApi.GdipAddPathArc(path, r.Left, r.Top, dx, dy, 180, 90);
    FApi.GdipAddPathArc(path, r.Right - dx, r.Top, dx, dy, 270, 90);
    FApi.GdipAddPathArc(path, r.Right - dx, r.Bottom - dy, dx, dy, 0, 90);
    FApi.GdipAddPathArc(path, r.Left, r.Bottom - dy, dx, dy, 90, 90);
    FApi.GdipClosePathFigure(path);
    return path;
}

void TGdiPlusPainter::FillRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    gdip::Brush* brush = nullptr;
    if (FApi.GdipCreateSolidFill(c, &brush) != 0) return;
    // If the path cannot be created, nothing is drawn, but the brush is still freed.
    if (gdip::Path* path = RoundRectPath(r, rx, ry)) {
        FApi.GdipFillPath(FGraphics, brush, path);
        FApi.GdipDeletePath(path);
    }
    FApi.GdipDeleteBrush(brush);
}

void TGdiPlusPainter::StrokeRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c, float width) {
    // Unlike the fills, a zero width or height is still stroked, as a line along the rectangle;
    // only negative sizes are skipped.
    if (r.Width() < 0 || r.Height() < 0) return;
    gdip::Pen* pen = nullptr;
    // UnitWorld makes the pen width scale with the current transform.
    if (FApi.GdipCreatePen1(c, width, gdip::UnitWorld, &pen) != 0) return;
    if (gdip::Path* path = RoundRectPath(r, rx, ry)) {
        FApi.GdipDrawPath(FGraphics, pen, path);
        FApi.GdipDeletePath(path);
    }
    FApi.GdipDeletePen(pen);
}

void TGdiPlusPainter::DrawLine(TPointF a, TPointF b, TAlphaColor c, float width) {
    gdip::Pen* pen = nullptr;
    if (FApi.GdipCreatePen1(c, width, gdip::UnitWorld, &pen) != 0) return;
    FApi.GdipDrawLine(FGraphics, pen, a.X, a.Y, b.X, b.Y);
    FApi.GdipDeletePen(pen);
}

void TGdiPlusPainter::DrawText(const std::u16string& text, float x, float top, const TFontSpec& f,
                               TAlphaColor c) {
    // Empty text returns before the font lookup, so it adds no cache entry.
    if (text.empty()) return;
    const TGdiPlus::TFontEntry& font = FGdi.FontFor(f);
    gdip::Brush* brush = nullptr;
    if (FApi.GdipCreateSolidFill(c, &brush) != 0) return;
    const gdip::RectF box{x, top, 0, 0}; // no bounds: one line from (x, top)
    // Drawn with the shared format, so the text is not wrapped or clipped, and trailing blanks are
    // laid out exactly as TextWidth counts them.
    FApi.GdipDrawString(FGraphics, reinterpret_cast<const WCHAR*>(text.data()), static_cast<INT>(text.size()),
                        font.Font, &box, FGdi.Format(), brush);
    FApi.GdipDeleteBrush(brush);
}

// ---- text metrics ----

float TGdiPlusTextMetrics::TextWidth(const std::u16string& text, const TFontSpec& f) {
    if (text.empty()) return 0;
    const gdip::Api& api = FGdi.Api();
    const TGdiPlus::TFontEntry& font = FGdi.FontFor(f);
    // A zero layout box means no bounds, so the whole string is measured as one line.
    const gdip::RectF layout{0, 0, 0, 0};
    gdip::RectF box{0, 0, 0, 0};
    INT fitted = 0, lines = 0;
    // A failed measurement reports width 0, the same as empty text.
    if (api.GdipMeasureString(FGdi.MeasureGraphics(), reinterpret_cast<const WCHAR*>(text.data()),
                              static_cast<INT>(text.size()), font.Font, &layout, FGdi.Format(), &box, &fitted,
                              &lines) != 0)
        return 0;
    return box.Width;
}

float TGdiPlusTextMetrics::LineHeight(const TFontSpec& f) {
    // Returns the height cached by FontFor, so after the first request for a spec it costs only a
    // map lookup.
    return FGdi.FontFor(f).LineHeight;
}
