// A real GL context for the renderer's Device tests: a hidden SDL window on the
// offscreen video driver with Mesa's software GL, opened once per program.
#pragma once

// Fills ygl from the context; false (with the reason in *why) when no context
// can be had.
bool TrOpenGlContext(const char **why);
