#include "lcl/qt/qt_painter.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

QColor ColorOf(TAlphaColor c) {
    return QColor::fromRgba(static_cast<QRgb>(c));
}

QRectF RectOf(const TRectF& r) {
    return QRectF(r.Left, r.Top, r.Width(), r.Height());
}

} // namespace

QString QtDefaultFontFamily() {
    // Tahoma, the Windows build's face, is Verdana narrowed; DejaVu Sans Condensed is the same step
    // from DejaVu Sans (a Verdana-like face): its widths are within about 2 % of Tahoma's, so that
    // the captions fit their buttons as on Windows. fonts-dejavu-extra brings it (scripts/deps.sh);
    // fontconfig finds it. Without it, DejaVu Sans; without that too, the desktop's own face.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& candidate :
             {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")})
            if (installed.contains(candidate, Qt::CaseInsensitive)) return candidate;
        return QGuiApplication::font().family();
    }();
    return family;
}

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QFont QtFontOf(const TFontSpec& f) {
    QFont font(f.Family.empty() ? QtDefaultFontFamily() : QString::fromStdString(f.Family));
    // Sizes are whole pixels; the painter's transform does the rest of the scaling. Without hinting
    // the advances are the design's, so text measured unscaled lines up when drawn scaled.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.Size))));
    font.setBold(f.Bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

void TQtFontCache::Select(const TFontSpec& f) {
    if (FFont && f.Family == FFamily && f.Size == FSize && f.Bold == FBold) return;
    FFamily = f.Family;
    FSize = f.Size;
    FBold = f.Bold;
    FFont = QtFontOf(f);
    FMetrics.emplace(*FFont);
}

const QFont& TQtFontCache::Font(const TFontSpec& f) {
    Select(f);
    return *FFont;
}

const QFontMetricsF& TQtFontCache::Metrics(const TFontSpec& f) {
    Select(f);
    return *FMetrics;
}

TQtPainter::TQtPainter(QPainter& painter) : FPainter(painter) {
    FPainter.setRenderHint(QPainter::Antialiasing, true);
    FPainter.setRenderHint(QPainter::TextAntialiasing, true);
}

void TQtPainter::Save() {
    FPainter.save();
}
void TQtPainter::Restore() {
    FPainter.restore();
}
void TQtPainter::Translate(float dx, float dy) {
    FPainter.translate(dx, dy);
}
void TQtPainter::Scale(float sx, float sy) {
    FPainter.scale(sx, sy);
}

void TQtPainter::ClipRect(const TRectF& r) {
    FPainter.setClipRect(RectOf(r), Qt::IntersectClip);
}

void TQtPainter::FillRect(const TRectF& r, TAlphaColor c) {
    FPainter.fillRect(RectOf(r), ColorOf(c));
}

void TQtPainter::FillRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c) {
    FPainter.save();
    FPainter.setPen(Qt::NoPen);
    FPainter.setBrush(ColorOf(c));
    FPainter.drawRoundedRect(RectOf(r), rx, ry, Qt::AbsoluteSize);
    FPainter.restore();
}

void TQtPainter::StrokeRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c, float width) {
    FPainter.save();
    FPainter.setPen(QPen(ColorOf(c), width));
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawRoundedRect(RectOf(r), rx, ry, Qt::AbsoluteSize);
    FPainter.restore();
}

void TQtPainter::DrawLine(TPointF a, TPointF b, TAlphaColor c, float width) {
    FPainter.save();
    FPainter.setPen(QPen(ColorOf(c), width, Qt::SolidLine, Qt::FlatCap));
    FPainter.drawLine(QPointF(a.X, a.Y), QPointF(b.X, b.Y));
    FPainter.restore();
}

void TQtPainter::DrawText(const std::u16string& text, float x, float top, const TFontSpec& f, TAlphaColor c) {
    if (text.empty()) return;
    FPainter.save();
    FPainter.setFont(FFonts.Font(f));
    FPainter.setPen(ColorOf(c));
    FPainter.drawText(QPointF(x, top + FFonts.Metrics(f).ascent()), ToQString(text));
    FPainter.restore();
}

float TQtTextMetrics::TextWidth(const std::u16string& text, const TFontSpec& f) {
    if (text.empty()) return 0;
    return static_cast<float>(FFonts.Metrics(f).horizontalAdvance(ToQString(text)));
}

float TQtTextMetrics::LineHeight(const TFontSpec& f) {
    return static_cast<float>(FFonts.Metrics(f).lineSpacing());
}
