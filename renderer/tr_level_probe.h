// Ending a level on a registration that is kept, for the test and fuzz
// fixtures that register the renderer once for many levels: the shader and
// model tables forget what the level added. The blocks of what they forget
// are the caller's to free. Defined beside the tables they cut (tr_shader.cpp,
// tr_model.cpp); the engine never calls them.
#pragma once

// Forgets every shader from handle `count` on: out of the name hash and the
// sorted table, the kept ones back in their places.
void R_TruncateShaders(int count);
// Forgets every model from handle `count` on, and their names.
void R_TruncateModels(int count);
