// Placeholder until the renderer lands: the media level stays where a test
// puts it (0 at start).
#include "renderer/tr_placeholder_zone.h"

int tr_placeholderMediaLevel;

int RE_RegisterMedia_GetLevel() { return tr_placeholderMediaLevel; }
