// The loopback transport between the in-process client and server, addresses,
// connectionless text packets and the sequenced, fragmenting channel
// netchan_t (net_chan.cpp).
#pragma once

#include "common/net_types.h"

// Each side's ring holds several packets of the largest size, with their
// length words and the bytes skipped at the ring's end.
constexpr int LOOPBACK_RING_SIZE = 4 * (MAX_MSGLEN + 8);

extern const char *const netsrcString[2];

void Netchan_Init(int port);
void Netchan_Shutdown();
void Netchan_Setup(netsrc_t sock, netchan_t *chan, netadr_t address, int qport);
void Netchan_Transmit(netchan_t *chan, int length, const byte *data);
bool Netchan_Process(netchan_t *chan, msg_t *msg);

void NET_SendPacket(netsrc_t sock, int length, const void *data, netadr_t to);
void NET_SendLoopPacket(netsrc_t sock, int length, const void *data, netadr_t to);
bool NET_GetLoopPacket(netsrc_t sock, netadr_t *from, msg_t *msg);
void NET_OutOfBandPrint(netsrc_t sock, netadr_t to, const char *format, ...) Y_PRINTF(3, 4);

bool NET_CompareAdr(netadr_t a, netadr_t b);
bool NET_CompareBaseAdr(netadr_t a, netadr_t b);
bool NET_IsLocalAddress(netadr_t a);
const char *NET_AdrToString(netadr_t a);
bool NET_StringToAdr(const char *s, netadr_t *a);
