// Placeholder until the procedural noise lands (tr_noise.cpp): no tables.
#include "renderer/tr_local.h"

void R_NoiseInit() {}
