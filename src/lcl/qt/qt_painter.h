// Drawing and text measuring through QPainter and QFontMetricsF.
#pragma once

#include "lcl/graphics.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <optional>
#include <string>

class QPainter;

QString ToQString(const std::u16string& text);
// The family of the widget set's default user-interface font, for a TFontSpec without one.
QString QtDefaultFontFamily();
// The QFont that both the painter and the metrics use for f.
QFont QtFontOf(const TFontSpec& f);

// The last font asked for, kept with its metrics: a paint asks for the same few fonts again and again.
class TQtFontCache {
  public:
    const QFont& Font(const TFontSpec& f);
    const QFontMetricsF& Metrics(const TFontSpec& f);

  private:
    void Select(const TFontSpec& f);
    std::string FFamily;
    float FSize = 0;
    bool FBold = false;
    std::optional<QFont> FFont;
    std::optional<QFontMetricsF> FMetrics;
};

class TQtPainter : public IPainter {
  public:
    explicit TQtPainter(QPainter& painter);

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
    QPainter& FPainter;
    TQtFontCache FFonts;
};

class TQtTextMetrics : public ITextMetrics {
  public:
    float TextWidth(const std::u16string& text, const TFontSpec& f) override;
    float LineHeight(const TFontSpec& f) override;

  private:
    TQtFontCache FFonts;
};
