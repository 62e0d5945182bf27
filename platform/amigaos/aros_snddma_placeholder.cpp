// Placeholder until the platform's audio output lands: no device, so the
// sound system never starts and `dma` stays zero.
#include "platform/amigaos/sys_public.h"

dmaInfo_t dma;

int SNDDMA_Init() { return 0; }
void SNDDMA_Shutdown() {}
int SNDDMA_GetDMAPos() { return 0; }
void SNDDMA_BeginPainting() {}
void SNDDMA_Submit() {}
