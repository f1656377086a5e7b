// The memo's caret and selection as plain positions, and the keys that move them.
#pragma once

#include "lcl/input.h"
#include "scene/memodoc.h"
#include "scene/memolayout.h"

class TD2MemoSelection {
  public:
    TD2TextPos Caret;
    TD2TextPos Anchor;
    // The x that up and down keep to; negative when none is kept.
    float DesiredX = -1;

    bool Empty() const { return Caret == Anchor; }
    TD2TextPos Start() const { return Caret < Anchor ? Caret : Anchor; }
    TD2TextPos End() const { return Caret < Anchor ? Anchor : Caret; }
    // Puts the caret at p; without extend the selection ends there too.
    void Set(TD2TextPos p, bool extend) {
        Caret = p;
        if (!extend) Anchor = p;
    }
    void SelectAll(const TD2MemoDocument& doc) {
        Anchor = {0, 0};
        Caret = doc.End();
        DesiredX = -1;
    }
    bool CoversAll(const TD2MemoDocument& doc) const { return Start() == TD2TextPos{} && End() == doc.End(); }
};

// Moves the caret for an arrow, Home, End, Page Up or Page Down key (Shift extends, Ctrl goes by
// word or to the ends of the text); pageRows is how many rows a page holds. False for any other key.
bool NavigateKey(std::uint16_t key, TShiftState shift, int pageRows, const TD2MemoDocument& doc,
                 TD2MemoLayout& layout, TD2MemoSelection& sel);
