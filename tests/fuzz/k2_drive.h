// The skeletal harnesses' drive of a loaded list: headless frames of it in
// every shadow mode, traces in both modes with a point ray and a beam, a gore
// mark where a ray hits, then frames again with the mark. Defined in
// tests/fuzz/k2_drive.cpp.
#pragma once

#include "renderer/tr_public.h"

struct CMiniHeap;

// Sets up the transform space that traces and marks pose into (once).
void K2Drive_Start();
CMiniHeap *K2Drive_Space();
// `seed` varies the placement, the rays and the marks; every drop error is caught.
void K2Drive(rendererExports_t *e, CKrael2Info_v &list, unsigned seed);
