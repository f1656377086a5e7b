// Everything of the vector scene: the host, its objects and its widgets.
#pragma once

#include "scene/memo.h"
#include "scene/scene.h"
#include "scene/style.h"
#include "scene/widestrings.h"
#include "scene/widgets.h"
