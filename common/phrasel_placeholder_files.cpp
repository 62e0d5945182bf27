// Placeholder until the string packages land: no package holds any text.
#include "common/phrasel_interface.h"

const char *PX_GetString(const char *) { return ""; }
