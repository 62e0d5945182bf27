// Placeholder until the model registry lands: no model file is cached, so
// nothing is freed unless a test has scripted an answer.
#include "renderer/tr_placeholder_zone.h"

int (*tr_placeholderRegisterModelsLevelLoadEnd)(int deleteUnused);

int RE_RegisterModels_LevelLoadEnd(int deleteUnused) {
    return tr_placeholderRegisterModelsLevelLoadEnd ? tr_placeholderRegisterModelsLevelLoadEnd(deleteUnused) : 0;
}
