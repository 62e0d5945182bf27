// Placeholder until the string packages land: there is no language to follow.
#include "common/phrasel_interface.h"

void PX_CheckForLanguageUpdates() {}
