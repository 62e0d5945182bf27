// What the rest of the engine calls in the renderer.
#pragma once

// Level-stamped purges, also run by the zone when the C heap runs out; each
// answers true when it released anything, and false while the renderer has
// not started.
int RE_RegisterImages_LevelLoadEnd();
int RE_RegisterModels_LevelLoadEnd(int deleteUnused);
