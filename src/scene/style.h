// The scene's default look: a light desktop theme with one accent colour.
#pragma once

#include "lcl/graphics.h"

struct TD2Style {
    // Family empty: the widget set's default user-interface font.
    TFontSpec Font{"", 12, false};

    TAlphaColor WindowBack = 0xFFF3F3F3;
    TAlphaColor PanelBack = 0xFFF9F9F9;
    TAlphaColor PanelRule = 0xFFE3E3E3;
    TAlphaColor Text = 0xFF1B1B1B;

    TAlphaColor ButtonFace = 0xFFFDFDFD;
    TAlphaColor ButtonFaceHover = 0xFFF1F6FC;
    TAlphaColor ButtonFacePressed = 0xFFE1E9F3;
    TAlphaColor ButtonBorder = 0xFFC6C6C6;
    TAlphaColor ButtonBorderHover = 0xFF8EAED4;
    TAlphaColor ButtonText = 0xFF1B1B1B;

    TAlphaColor MemoBack = 0xFFFFFFFF;
    TAlphaColor MemoBorder = 0xFFCFCFCF;
    TAlphaColor MemoText = 0xFF1B1B1B;
    TAlphaColor Selection = 0xFFCCE4F7;
    TAlphaColor SelectionInactive = 0xFFE5E5E5;
    TAlphaColor Caret = 0xFF1B1B1B;

    TAlphaColor ScrollTrack = 0xFFF5F5F5;
    TAlphaColor ScrollThumb = 0xFFC2C2C2;
    TAlphaColor ScrollThumbActive = 0xFF9E9E9E;
    float ScrollBarWidth = 12;
    float ScrollThumbMin = 18;
};

const TD2Style& DefaultStyle();
