// Probes of the renderer's placeholders: a test sets them to see the calls.
// Go with tr_placeholder_shadows.cpp.
#pragma once

// Called, when set, by the placeholders of the shadow darkening and the
// screen distortion pass.
extern void (*tr_placeholderShadowFinish)();
extern void (*tr_placeholderDistortionFill)();
