// Probes of the renderer's placeholders: a test sets them to script the
// answers. Go with tr_placeholder_zone.cpp and tr_placeholder_model.cpp.
#pragma once

#include "renderer/tr_public.h"

extern int (*tr_placeholderRegisterModelsLevelLoadEnd)(int deleteUnused);
// The media level RE_RegisterMedia_GetLevel answers.
extern int tr_placeholderMediaLevel;
