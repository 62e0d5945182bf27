// Placeholder until the dynamic-light projection lands (tr_dlight.cpp): no
// light is drawn onto a batch.
#include "renderer/tr_local.h"

void ProjectDlightTexture() {}
void ProjectDlightTexture2() {}
