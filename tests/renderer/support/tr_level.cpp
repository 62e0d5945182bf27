// Ends a level on a kept registration: the registries are cut back to their
// sizes at the mark and the level memory (the tags the hunk clear frees)
// newer than a sentinel block is freed.
#include "tests/renderer/support/tr_level.h"

#include <algorithm>
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_image.h"
#include "renderer/tr_level_probe.h"
#include "tests/support/fake_gl.h"

namespace {

std::vector<image_t *> AllImages() {
    std::vector<image_t *> all;
    R_Images_StartIteration();
    while (image_t *image = R_Images_GetNextIteration())
        all.push_back(image);
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace

void TrLevelKeeper::Mark() {
    if (!saved)
        saved = std::make_unique<trGlobals_t>();
    memcpy(saved.get(), &tr, sizeof(tr));
    images = AllImages();
    if (sentinel)
        Z_Free(sentinel);
    // Zone blocks are listed newest first: those in front of this one are the level's.
    sentinel = Z_Malloc(1, TAG_SMALL);
}

void TrLevelKeeper::EndLevel() {
    for (image_t *image : AllImages())
        if (!std::binary_search(images.begin(), images.end(), image))
            R_Images_DeleteImage(image);
    R_TruncateShaders(saved->numShaders);
    R_TruncateModels(saved->numModels);
    const zoneHeader_t *mark = static_cast<const zoneHeader_t *>(sentinel) - 1;
    zoneHeader_t *next;
    for (zoneHeader_t *header = TheZone.head.next; header && header != mark; header = next) {
        next = header->next;
        // Other blocks made since (a cvar first set by a drop, say) outlive levels.
        if (header->tag == TAG_HUNKALLOC || header->tag == TAG_HUNKMISCMODELS)
            Z_Free(header + 1);
    }
    memcpy(&tr, saved.get(), sizeof(tr));
}

void TrKeptRegistration::Start() {
    SetUp();
    fakeGLRecording = false;
    Register();
    glConfig.maxTextureSize = 256;
    level.Mark();
}
