// Message bit-streams: the bit layer, byte-aligned strings and data, and the
// delta codings of user commands, player states and entity records that the
// client and the server put on the wire (msg.cpp).
#pragma once

#include "common/net_types.h"

// One row of playerStateFields. bits > 0: unsigned integer of that width;
// bits < -1: signed integer; 0: float; -1: a float in -1..1 as 16-bit fixed point.
struct netField_t {
    const char *name;
    int offset;
    int bits;
};

constexpr int PLAYERSTATE_FIELD_COUNT = 56;
extern const netField_t playerStateFields[PLAYERSTATE_FIELD_COUNT];

void MSG_Init(msg_t *msg, byte *data, int length);
void MSG_Clear(msg_t *msg);
void MSG_BeginReading(msg_t *msg);
void MSG_ReadByteAlign(msg_t *msg);
void *MSG_GetSpace(msg_t *msg, int length);

void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_WriteByte(msg_t *msg, int c);
void MSG_WriteShort(msg_t *msg, int c);
void MSG_WriteLong(msg_t *msg, int c);
void MSG_WriteData(msg_t *msg, const void *data, int length);
void MSG_WriteString(msg_t *msg, const char *s);
void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits);
void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV);
void MSG_WriteDeltaUsercmd(msg_t *msg, const usercmd_s *from, const usercmd_s *to);
void MSG_WriteField(msg_t *msg, const int *value, const netField_t *field);
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_s *from, const playerState_s *to);
void MSG_WriteEntity(msg_t *msg, const entityState_s *state, int number);

// Reads past the written data give -1 (all bits set) and still advance the
// read position, so a parser sees readcount pass cursize.
int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadByte(msg_t *msg);
int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadStringLine(msg_t *msg);
void MSG_ReadData(msg_t *msg, void *buffer, int length);
int MSG_ReadDelta(msg_t *msg, int oldV, int bits);
float MSG_ReadDeltaFloat(msg_t *msg, float oldV);
void MSG_ReadDeltaUsercmd(msg_t *msg, const usercmd_s *from, usercmd_s *to);
void MSG_ReadField(msg_t *msg, int *out, const netField_t *field, int print);
void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_s *from, playerState_s *to);
void MSG_ReadEntity(msg_t *msg, entityState_s *state);
