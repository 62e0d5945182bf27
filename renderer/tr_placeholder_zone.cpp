// Placeholder until the renderer lands: no image or model is cached, so
// nothing is freed unless a test has scripted an answer.
#include "renderer/tr_placeholder_zone.h"

int (*tr_placeholderRegisterImagesLevelLoadEnd)();
int (*tr_placeholderRegisterModelsLevelLoadEnd)(int deleteUnused);

int RE_RegisterImages_LevelLoadEnd() {
    return tr_placeholderRegisterImagesLevelLoadEnd ? tr_placeholderRegisterImagesLevelLoadEnd() : 0;
}

int RE_RegisterModels_LevelLoadEnd(int deleteUnused) {
    return tr_placeholderRegisterModelsLevelLoadEnd ? tr_placeholderRegisterModelsLevelLoadEnd(deleteUnused) : 0;
}
