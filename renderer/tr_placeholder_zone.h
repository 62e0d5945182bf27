// Probes of the zone's placeholders in the renderer: a test sets them to
// script the answers. Go with tr_placeholder_zone.cpp.
#pragma once

#include "renderer/tr_public.h"

extern int (*tr_placeholderRegisterImagesLevelLoadEnd)();
extern int (*tr_placeholderRegisterModelsLevelLoadEnd)(int deleteUnused);
// The media level that the placeholder in tr_placeholder_media.cpp reports.
extern int tr_placeholderMediaLevel;
