// Walks the render command queue by the record sizes its writers reserve.
#include "tests/renderer/support/tr_queue.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Steps through the queued commands by reading the id at the start of each record and adding that
// record's length to reach the next one. The lengths must match what the queue's writers reserve,
// or the following ids are read from the middle of a record. The two public functions differ only
// in what their visitor collects, and neither changes the queue.
int RecordBytes(int id) {
    switch (id) {
    case RC_SET_COLOR:
        return sizeof(setColorCommand_t);
    case RC_STRETCH_PIC:
        return sizeof(stretchPicCommand_t);
    case RC_SCISSOR:
        return sizeof(scissorCommand_t);
    case RC_ROTATE_PIC:
    case RC_ROTATE_PIC2:
        return sizeof(rotatePicCommand_t);
    case RC_DRAW_SURFS:
        return (sizeof(drawSurfsCommand_t) + 3) & ~3;
    case RC_DRAW_BUFFER:
        return sizeof(drawBufferCommand_t);
    case RC_SWAP_BUFFERS:
    case RC_WORLD_EFFECTS:
        return 4;
    default:
        return 0;
    }
}

template <typename Visit>
void Walk(Visit visit) {
    const renderCommandList_t &list = backEndData->commands;
    int at = 0;
    while (at < list.used) {
        int id;
        memcpy(&id, list.cmds + at, sizeof(id));
        const int bytes = RecordBytes(id);
        // Without a length the next record cannot be found, and adding 0 would repeat this one for
        // ever.
        if (!bytes) {
            ADD_FAILURE() << "unknown command " << id << " at byte " << at;
            return;
        }
        visit(id, list.cmds + at);
        at += bytes;
    }
}

}  // namespace

std::vector<int> TrQueuedCommandIds() {
    std::vector<int> ids;
    Walk([&](int id, const byte *) { ids.push_back(id); });
    return ids;
}

std::vector<drawSurfsCommand_t> TrQueuedDrawSurfCommands() {
    std::vector<drawSurfsCommand_t> commands;
    Walk([&](int id, const byte *record) {
        if (id != RC_DRAW_SURFS)
            return;
        drawSurfsCommand_t cmd;
        // Copies the struct's own size, which can be less than the rounded length the walk steps
        // over.
        memcpy(&cmd, record, sizeof(cmd));
        commands.push_back(cmd);
    });
    return commands;
}
