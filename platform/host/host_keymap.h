// Stand-in for the target's keymap library: the default keyboard map's
// translation of one raw key event into characters (host_keymap.cpp).
#pragma once

#include "platform/host/host_input.h"

// Writes the characters of a raw key event into buffer and returns their
// count: 0 for a release or a key without characters, -1 when they do not fit.
// A null keymap is the system's default map.
int MapRawKey(const InputEvent *event, char *buffer, int length, const void *keymap);
