// Placeholder until the shadows land (tr_shadows.cpp): the projection-shadow
// deformation leaves the batch as it is, no shadow volume is built or
// darkened and the screen distortion draws nothing.
#include "renderer/tr_local.h"

void RB_ProjectionShadowDeform() {}
void RB_ShadowTessEnd() {}
void RB_ShadowFinish() {}
void RB_CaptureScreenImage() {}
void RB_DistortionFill() {}
