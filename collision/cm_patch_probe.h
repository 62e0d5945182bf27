// The patch builder's plane search for the tests that check its buckets
// against the plain search (cm_patch.cpp); the engine never sets it.
#pragma once

// Nonzero: every plane search tests the planes in order, one by one.
extern int cm_patchLinearPlaneSearch;
