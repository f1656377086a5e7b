// The resources folder, embedded at build time: the layout "TFORM1" and the icon "MAINICON".
#pragma once

#include "lcl/resources.h"

const TResourceTable& EmbeddedResources();
