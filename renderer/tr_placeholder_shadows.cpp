// Placeholder until the shadows land (tr_shadows.cpp): the projection-shadow
// deformation leaves the batch as it is and no shadow volume is built.
#include "renderer/tr_local.h"

void RB_ProjectionShadowDeform() {}
void RB_ShadowTessEnd() {}
