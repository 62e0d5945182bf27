// Probes of the renderer's placeholders: a test sets them to script the
// answers or to see the calls. Go with tr_placeholder_zone.cpp,
// tr_placeholder_media.cpp and tr_placeholder_shadows.cpp.
#pragma once

#include "renderer/tr_public.h"

extern int (*tr_placeholderRegisterModelsLevelLoadEnd)(int deleteUnused);
// The media level that the placeholder in tr_placeholder_media.cpp reports.
extern int tr_placeholderMediaLevel;
// Called, when set, by the placeholders of the shadow darkening and the
// screen distortion pass.
extern void (*tr_placeholderShadowFinish)();
extern void (*tr_placeholderDistortionFill)();
