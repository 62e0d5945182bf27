// Reads back the render command queue the front end has written so far,
// without running it: the ids in order and copies of the draw-surface commands.
#pragma once

#include <vector>

#include "renderer/tr_local.h"

// Command ids from the start of the queue up to the bytes in use.
std::vector<int> TrQueuedCommandIds();
// Every queued draw-surfaces command, in queue order (copied out: the queue
// is only 4-byte aligned).
std::vector<drawSurfsCommand_t> TrQueuedDrawSurfCommands();
