/*
 * Holds the process's widget set pointer and a checked accessor for it.
 */
#include "lcl/widgetset.h"

#include "rtl/exceptions.h"

TWidgetSet* WidgetSet = nullptr;

TWidgetSet& RequireWidgetSet() {
    if (!WidgetSet) throw Exception("No widget set: the native window layer is missing");
    return *WidgetSet;
}
