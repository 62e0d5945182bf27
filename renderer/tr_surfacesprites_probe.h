// The surface sprites' field-of-view compensation, for tests; defined at the
// end of tr_surfacesprites.cpp, never called by the engine.
#pragma once

float SS_RangeScaleFactor();
// Forgets the standard field of view and the last frame's time, as at program start.
void SS_ResetFieldOfView();
