// Placeholder until the shadows land (tr_shadows.cpp): the projection-shadow
// deformation leaves the batch as it is, no shadow volume is built or
// darkened and the screen distortion draws nothing.
#include "renderer/tr_local.h"
#include "renderer/tr_placeholder_zone.h"

void (*tr_placeholderShadowFinish)();
void (*tr_placeholderDistortionFill)();

void RB_ProjectionShadowDeform() {}
void RB_ShadowTessEnd() {}
void RB_ShadowFinish() {
    if (tr_placeholderShadowFinish)
        tr_placeholderShadowFinish();
}
void RB_CaptureScreenImage() {}
void RB_DistortionFill() {
    if (tr_placeholderDistortionFill)
        tr_placeholderDistortionFill();
}
