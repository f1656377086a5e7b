/*
 * Gives every caller the same default style, built once on first use.
 */
#include "scene/style.h"

const TD2Style& DefaultStyle() {
    static const TD2Style style;
    return style;
}
