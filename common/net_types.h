// The records that cross the client, the server and the game module: the user
// command, the entity and player network states, the message bit-stream, the
// loopback address and the sequenced channel. None holds a pointer except
// msg_t, so their sizes and offsets are the same on every host.
#pragma once

#include <cstddef>

#include "common/y_shared.h"

constexpr int MAX_MSGLEN = 17408;  // every packet and message buffer
constexpr int FRAGMENT_SIZE = MAX_MSGLEN - 100;
constexpr int MAX_GENTITIES = 1024;
constexpr int GENTITYNUM_BITS = 10;                // entity numbers on the wire
constexpr int ENTITYNUM_NONE = MAX_GENTITIES - 1;  // ends entity lists
constexpr int ENTITYNUM_WORLD = MAX_GENTITIES - 2;

constexpr int MAX_STATS = 16;
constexpr int MAX_PERSISTANT = 16;
constexpr int MAX_POWERUPS = 16;
constexpr int MAX_WEAPONS_AMMO = 10;
constexpr int MAX_INVENTORY = 15;

// --- User command ----------------------------------------------------------
// One frame of player input. Only the low 16 bits of buttons and of each angle
// travel in a delta.
struct usercmd_s {
    int serverTime;
    int buttons;
    byte weapon;
    int angles[3];  // 16-bit angle units, 0..65535
    byte oneShotCmd;
    signed char forwardmove;
    signed char rightmove;
    signed char upmove;
};
typedef usercmd_s usercmd_t;
static_assert(sizeof(usercmd_s) == 28);
static_assert(offsetof(usercmd_s, weapon) == 8);
static_assert(offsetof(usercmd_s, angles) == 12);
static_assert(offsetof(usercmd_s, oneShotCmd) == 24);
static_assert(offsetof(usercmd_s, upmove) == 27);

// --- Entity state ------------------------------------------------------------
// An entity's network state as the game module lays it out; the engine names
// only the words it reads or writes, the rest belongs to the module and is
// copied whole.
struct entityState_s {
    int number;  // word 0; ENTITYNUM_NONE when the slot holds no entity
    int reserved1;
    int eFlags;  // word 2: 0x80000 never sent, 0x800000 no sight distance rules
    int reserved3[20];
    vec3_t origin;   // words 23-25
    vec3_t origin2;  // words 26-28: where a portal entity's view looks from
    vec3_t angles;   // words 29-31
    int reserved32[8];
    int modelindex;  // word 40
    int reserved41[4];
    int solid;  // word 45: packed bounding box, 0xFFFFFF for a brush model
    int reserved46[17];
    vec3_t modelScale;  // words 63-65
    int reserved66[2];
    int alwaysSent;  // word 68: non-zero puts the entity in every snapshot
};
typedef entityState_s entityState_t;
static_assert(sizeof(entityState_s) == 276);
static_assert(offsetof(entityState_s, eFlags) == 2 * 4);
static_assert(offsetof(entityState_s, origin) == 23 * 4);
static_assert(offsetof(entityState_s, origin2) == 26 * 4);
static_assert(offsetof(entityState_s, angles) == 29 * 4);
static_assert(offsetof(entityState_s, modelindex) == 40 * 4);
static_assert(offsetof(entityState_s, solid) == 45 * 4);
static_assert(offsetof(entityState_s, modelScale) == 63 * 4);
static_assert(offsetof(entityState_s, alwaysSent) == 68 * 4);

// --- Player state --------------------------------------------------------------
// The game module's player record. The engine knows the fields that
// playerStateFields sends and the five arrays after them; every other word is
// the module's and never travels.
struct playerState_s {
    int commandTime;
    int pm_type;
    int bobCycle;
    int pm_flags;
    int pm_time;
    vec3_t origin;
    vec3_t velocity;
    int weaponTime;
    int weaponChargeTime;
    int reserved13;
    int gravity;
    int leanofs;
    int friction;
    int speed;
    int delta_angles[3];
    int groundEntityNum;
    int legsAnim;
    int reserved23;
    int torsoAnim;
    int reserved25;
    int movementDir;
    int eFlags;
    int eventSequence;
    int events[2];
    int eventParms[2];
    int externalEvent;
    int externalEventParm;
    int reserved35;
    int clientNum;
    int weapon;  // word 37
    int weaponstate;
    int batteryCharge;
    vec3_t viewangles;
    int reserved43;
    int viewheight;
    int damageEvent;
    int damageYaw;
    int damagePitch;
    int damageCount;
    int stats[MAX_STATS];  // word 51 (stats[2]) holds the owned-weapon bits
    int persistant[MAX_PERSISTANT];
    int powerups[MAX_POWERUPS];
    int ammo[MAX_WEAPONS_AMMO];
    int inventory[MAX_INVENTORY];
    int reserved122[30];
    vec3_t serverViewOrg;
    int saberInFlight;
    int saberActive;
    int vehicleModel;
    int viewEntity;
    int saberColor;
    int saberLength;
    int saberLengthMax;
    int forcePowersActive;
    int reserved163[1050];  // words 1140-1199 hold the menus' saber and force words
    int forceRageRecoveryTime;
    int reserved1214[22];
};
typedef playerState_s playerState_t;
static_assert(sizeof(playerState_s) == 4944);

// Offsets that the field table and the game module rely on.
static_assert(offsetof(playerState_s, pm_time) == 16);
static_assert(offsetof(playerState_s, origin) == 20);
static_assert(offsetof(playerState_s, velocity) == 32);
static_assert(offsetof(playerState_s, weaponTime) == 44);
static_assert(offsetof(playerState_s, weaponChargeTime) == 48);
static_assert(offsetof(playerState_s, gravity) == 56);
static_assert(offsetof(playerState_s, leanofs) == 60);
static_assert(offsetof(playerState_s, friction) == 64);
static_assert(offsetof(playerState_s, speed) == 68);
static_assert(offsetof(playerState_s, delta_angles) == 72);
static_assert(offsetof(playerState_s, groundEntityNum) == 84);
static_assert(offsetof(playerState_s, legsAnim) == 88);
static_assert(offsetof(playerState_s, torsoAnim) == 96);
static_assert(offsetof(playerState_s, movementDir) == 104);
static_assert(offsetof(playerState_s, eFlags) == 108);
static_assert(offsetof(playerState_s, eventSequence) == 112);
static_assert(offsetof(playerState_s, events) == 116);
static_assert(offsetof(playerState_s, eventParms) == 124);
static_assert(offsetof(playerState_s, externalEvent) == 132);
static_assert(offsetof(playerState_s, externalEventParm) == 136);
static_assert(offsetof(playerState_s, clientNum) == 144);
static_assert(offsetof(playerState_s, weapon) == 148);
static_assert(offsetof(playerState_s, weaponstate) == 152);
static_assert(offsetof(playerState_s, batteryCharge) == 156);
static_assert(offsetof(playerState_s, viewangles) == 160);
static_assert(offsetof(playerState_s, viewheight) == 176);
static_assert(offsetof(playerState_s, damageEvent) == 180);
static_assert(offsetof(playerState_s, damageYaw) == 184);
static_assert(offsetof(playerState_s, damagePitch) == 188);
static_assert(offsetof(playerState_s, damageCount) == 192);
static_assert(offsetof(playerState_s, stats) == 196);
static_assert(offsetof(playerState_s, persistant) == 260);
static_assert(offsetof(playerState_s, powerups) == 324);
static_assert(offsetof(playerState_s, ammo) == 388);
static_assert(offsetof(playerState_s, inventory) == 428);
static_assert(offsetof(playerState_s, serverViewOrg) == 608);
static_assert(offsetof(playerState_s, saberInFlight) == 620);
static_assert(offsetof(playerState_s, saberActive) == 624);
static_assert(offsetof(playerState_s, vehicleModel) == 628);
static_assert(offsetof(playerState_s, viewEntity) == 632);
static_assert(offsetof(playerState_s, saberColor) == 636);
static_assert(offsetof(playerState_s, saberLength) == 640);
static_assert(offsetof(playerState_s, saberLengthMax) == 644);
static_assert(offsetof(playerState_s, forcePowersActive) == 648);
static_assert(offsetof(playerState_s, forceRageRecoveryTime) == 4852);

// --- Message bit-stream ----------------------------------------------------------
// A cursor over a buffer the caller owns; values are packed least significant
// bit first, strings and raw data are byte-aligned.
struct msg_t {
    int allowoverflow;  // a byte-aligned write that does not fit restarts the message
    int overflowed;     // some write did not fit
    byte *data;
    int maxsize;
    int cursize;    // bytes written, a partly filled last byte counted whole
    int readcount;  // bytes read, a partly read byte counted whole
    int bit;        // bit position 0..7 in the current byte
};

// --- Addresses and the sequenced channel ---------------------------------------
enum netadrtype_t : int { NA_BAD = 0, NA_LOOPBACK = 1 };

// The side of the loopback that owns a channel or reads a queue.
enum netsrc_t : int { NS_CLIENT = 0, NS_SERVER = 1 };

struct netadr_t {
    netadrtype_t type;
    unsigned short port;  // 0 for the loopback
};
static_assert(sizeof(netadr_t) == 8);

struct netchan_t {
    netsrc_t sock;
    int dropped;  // packets missing before the last one received
    netadr_t remoteAddress;
    int qport;                 // the client's 16-bit channel number
    int incomingSequence;      // last packet accepted
    int incomingAcknowledged;  // the peer's acknowledgement in that packet
    int outgoingSequence;      // next packet to send, from 1
    int fragmentSequence;      // message being reassembled
    int fragmentLength;
    byte fragmentBuffer[MAX_MSGLEN];
};
