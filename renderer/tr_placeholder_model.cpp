// Placeholder until the model registry and its media levels land: the media
// level stays where a test puts it (0 otherwise).
#include "renderer/tr_local.h"
#include "renderer/tr_placeholder_zone.h"

int tr_placeholderMediaLevel;

int RE_RegisterMedia_GetLevel() { return tr_placeholderMediaLevel; }
