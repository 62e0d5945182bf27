// Probes of the renderer's placeholders: a test sets them to script the
// answers. Go with tr_placeholder_zone.cpp and tr_placeholder_media.cpp.
#pragma once

#include "renderer/tr_public.h"

extern int (*tr_placeholderRegisterModelsLevelLoadEnd)(int deleteUnused);
// The media level that the placeholder in tr_placeholder_media.cpp reports.
extern int tr_placeholderMediaLevel;
