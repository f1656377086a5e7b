#include "lcl/widgetset.h"

TWidgetSet* WidgetSet = nullptr;
