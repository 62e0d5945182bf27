// The character preview: the list of player models built from the folders of
// models/players, the animation-name table `animTable` with the animation sets
// read from the models' animation.cfg files, the display context's animation
// call, and the helpers that move the character choices between the UI's and
// the game's cvars and refresh the "character" item.
#include "ui/ui_character.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "ui/ui_saber.h"

// --- The animation-name table ---------------------------------------------------------
// "NAME1..5" stands for NAME1 to NAME5.
// clang-format off
static const char *const animNamesDeath[] = {
    "FACE_TALK0..4", "FACE_ALERT", "FACE_SMILE", "FACE_FROWN", "FACE_DEAD", "BOTH_DEATH1..25",
    "BOTH_DEATHFORWARD1..3", "BOTH_DEATHBACKWARD1", "BOTH_DEATHBACKWARD2", "BOTH_DEATH1IDLE", "BOTH_LYINGDEATH1",
    "BOTH_STUMBLEDEATH1", "BOTH_FALLDEATH1", "BOTH_FALLDEATH1INAIR", "BOTH_FALLDEATH1LAND", "BOTH_DEATH_ROLL",
    "BOTH_DEATH_FLIP", "BOTH_DEATH_SPIN_90_R", "BOTH_DEATH_SPIN_90_L", "BOTH_DEATH_SPIN_180", "BOTH_DEATH_LYING_UP",
    "BOTH_DEATH_LYING_DN", "BOTH_DEATH_FALLING_DN", "BOTH_DEATH_FALLING_UP", "BOTH_DEATH_CROUCHED", "BOTH_DEAD1..25",
    "BOTH_DEADFORWARD1", "BOTH_DEADFORWARD2", "BOTH_DEADBACKWARD1", "BOTH_DEADBACKWARD2", "BOTH_LYINGDEAD1",
    "BOTH_STUMBLEDEAD1", "BOTH_FALLDEAD1LAND", "BOTH_DEADFLOP1", "BOTH_DEADFLOP2", "BOTH_DISMEMBER_HEAD1",
    "BOTH_DISMEMBER_TORSO1", "BOTH_DISMEMBER_LLEG", "BOTH_DISMEMBER_RLEG", "BOTH_DISMEMBER_RARM",
    "BOTH_DISMEMBER_LARM", "BOTH_PAIN1..18", "BOTH_ATTACK1..7", "BOTH_ATTACK10", "BOTH_ATTACK11", "BOTH_MELEE1",
    "BOTH_MELEE2", "BOTH_THERMAL_READY", "BOTH_THERMAL_THROW",
};
// The 77 names of saber level 1; levels 2 to 7 change its level digits.
static const char *const animNamesSaberLevel1[] = {
    "BOTH_A1_T__B_", "BOTH_A1__L__R", "BOTH_A1__R__L", "BOTH_A1_TL_BR", "BOTH_A1_BR_TL", "BOTH_A1_BL_TR",
    "BOTH_A1_TR_BL", "BOTH_T1_BR__R", "BOTH_T1_BR_TL", "BOTH_T1_BR__L", "BOTH_T1_BR_BL", "BOTH_T1__R_TR",
    "BOTH_T1__R_TL", "BOTH_T1__R__L", "BOTH_T1__R_BL", "BOTH_T1_TR_BR", "BOTH_T1_TR_TL", "BOTH_T1_TR__L",
    "BOTH_T1_TR_BL", "BOTH_T1_T__BR", "BOTH_T1_T___R", "BOTH_T1_T__TR", "BOTH_T1_T__TL", "BOTH_T1_T___L",
    "BOTH_T1_T__BL", "BOTH_T1_TL_BR", "BOTH_T1_TL_BL", "BOTH_T1__L_BR", "BOTH_T1__L__R", "BOTH_T1__L_TL",
    "BOTH_T1_BL_BR", "BOTH_T1_BL__R", "BOTH_T1_BL_TR", "BOTH_T1_BL__L", "BOTH_T1_BR_TR", "BOTH_T1_BR_T_",
    "BOTH_T1__R_BR", "BOTH_T1__R_T_", "BOTH_T1_TR__R", "BOTH_T1_TR_T_", "BOTH_T1_TL__R", "BOTH_T1_TL_TR",
    "BOTH_T1_TL_T_", "BOTH_T1_TL__L", "BOTH_T1__L_TR", "BOTH_T1__L_T_", "BOTH_T1__L_BL", "BOTH_T1_BL_T_",
    "BOTH_T1_BL_TL", "BOTH_S1_S1_T_", "BOTH_S1_S1__L", "BOTH_S1_S1__R", "BOTH_S1_S1_TL", "BOTH_S1_S1_BR",
    "BOTH_S1_S1_BL", "BOTH_S1_S1_TR", "BOTH_R1_B__S1", "BOTH_R1__L_S1", "BOTH_R1__R_S1", "BOTH_R1_TL_S1",
    "BOTH_R1_BR_S1", "BOTH_R1_BL_S1", "BOTH_R1_TR_S1", "BOTH_B1_BR___", "BOTH_B1__R___", "BOTH_B1_TR___",
    "BOTH_B1_T____", "BOTH_B1_TL___", "BOTH_B1__L___", "BOTH_B1_BL___", "BOTH_D1_BR___", "BOTH_D1__R___",
    "BOTH_D1_TR___", "BOTH_D1_TL___", "BOTH_D1__L___", "BOTH_D1_BL___", "BOTH_D1_B____",
};
// A name's number is its position once all runs are written out, so the order here is part of the
// data. Inserting, removing or moving a name shifts the numbers of those after it, and a changed
// total stops UI_InitAnimTable with a fatal error.
static const char *const animNamesRest[] = {
    "BOTH_P1_S1_T_", "BOTH_P1_S1_TR", "BOTH_P1_S1_TL", "BOTH_P1_S1_BL", "BOTH_P1_S1_BR", "BOTH_K1_S1_T_",
    "BOTH_K1_S1_TR", "BOTH_K1_S1_TL", "BOTH_K1_S1_BL", "BOTH_K1_S1_B_", "BOTH_K1_S1_BR", "BOTH_V1_BR_S1",
    "BOTH_V1__R_S1", "BOTH_V1_TR_S1", "BOTH_V1_T__S1", "BOTH_V1_TL_S1", "BOTH_V1__L_S1", "BOTH_V1_BL_S1",
    "BOTH_V1_B__S1", "BOTH_H1_S1_T_", "BOTH_H1_S1_TR", "BOTH_H1_S1_TL", "BOTH_H1_S1_BL", "BOTH_H1_S1_B_",
    "BOTH_H1_S1_BR", "BOTH_P6_S6_T_", "BOTH_P6_S6_TR", "BOTH_P6_S6_TL", "BOTH_P6_S6_BL", "BOTH_P6_S6_BR",
    "BOTH_K6_S6_T_", "BOTH_K6_S6_TR", "BOTH_K6_S6_TL", "BOTH_K6_S6_BL", "BOTH_K6_S6_B_", "BOTH_K6_S6_BR",
    "BOTH_V6_BR_S6", "BOTH_V6__R_S6", "BOTH_V6_TR_S6", "BOTH_V6_T__S6", "BOTH_V6_TL_S6", "BOTH_V6__L_S6",
    "BOTH_V6_BL_S6", "BOTH_V6_B__S6", "BOTH_H6_S6_T_", "BOTH_H6_S6_TR", "BOTH_H6_S6_TL", "BOTH_H6_S6_BL",
    "BOTH_H6_S6_B_", "BOTH_H6_S6_BR", "BOTH_P7_S7_T_", "BOTH_P7_S7_TR", "BOTH_P7_S7_TL", "BOTH_P7_S7_BL",
    "BOTH_P7_S7_BR", "BOTH_K7_S7_T_", "BOTH_K7_S7_TR", "BOTH_K7_S7_TL", "BOTH_K7_S7_BL", "BOTH_K7_S7_B_",
    "BOTH_K7_S7_BR", "BOTH_V7_BR_S7", "BOTH_V7__R_S7", "BOTH_V7_TR_S7", "BOTH_V7_T__S7", "BOTH_V7_TL_S7",
    "BOTH_V7__L_S7", "BOTH_V7_BL_S7", "BOTH_V7_B__S7", "BOTH_H7_S7_T_", "BOTH_H7_S7_TR", "BOTH_H7_S7_TL",
    "BOTH_H7_S7_BL", "BOTH_H7_S7_B_", "BOTH_H7_S7_BR", "BOTH_LK_S_DL_S_B_1_L", "BOTH_LK_S_DL_S_B_1_W",
    "BOTH_LK_S_DL_S_L_1", "BOTH_LK_S_DL_S_SB_1_L", "BOTH_LK_S_DL_S_SB_1_W", "BOTH_LK_S_DL_T_B_1_L",
    "BOTH_LK_S_DL_T_B_1_W", "BOTH_LK_S_DL_T_L_1", "BOTH_LK_S_DL_T_SB_1_L", "BOTH_LK_S_DL_T_SB_1_W",
    "BOTH_LK_S_ST_S_B_1_L", "BOTH_LK_S_ST_S_B_1_W", "BOTH_LK_S_ST_S_L_1", "BOTH_LK_S_ST_S_SB_1_L",
    "BOTH_LK_S_ST_S_SB_1_W", "BOTH_LK_S_ST_T_B_1_L", "BOTH_LK_S_ST_T_B_1_W", "BOTH_LK_S_ST_T_L_1",
    "BOTH_LK_S_ST_T_SB_1_L", "BOTH_LK_S_ST_T_SB_1_W", "BOTH_LK_S_S_S_B_1_L", "BOTH_LK_S_S_S_B_1_W",
    "BOTH_LK_S_S_S_L_1", "BOTH_LK_S_S_S_SB_1_L", "BOTH_LK_S_S_S_SB_1_W", "BOTH_LK_S_S_T_B_1_L", "BOTH_LK_S_S_T_B_1_W",
    "BOTH_LK_S_S_T_L_1", "BOTH_LK_S_S_T_SB_1_L", "BOTH_LK_S_S_T_SB_1_W", "BOTH_LK_DL_DL_S_B_1_L",
    "BOTH_LK_DL_DL_S_B_1_W", "BOTH_LK_DL_DL_S_L_1", "BOTH_LK_DL_DL_S_SB_1_L", "BOTH_LK_DL_DL_S_SB_1_W",
    "BOTH_LK_DL_DL_T_B_1_L", "BOTH_LK_DL_DL_T_B_1_W", "BOTH_LK_DL_DL_T_L_1", "BOTH_LK_DL_DL_T_SB_1_L",
    "BOTH_LK_DL_DL_T_SB_1_W", "BOTH_LK_DL_ST_S_B_1_L", "BOTH_LK_DL_ST_S_B_1_W", "BOTH_LK_DL_ST_S_L_1",
    "BOTH_LK_DL_ST_S_SB_1_L", "BOTH_LK_DL_ST_S_SB_1_W", "BOTH_LK_DL_ST_T_B_1_L", "BOTH_LK_DL_ST_T_B_1_W",
    "BOTH_LK_DL_ST_T_L_1", "BOTH_LK_DL_ST_T_SB_1_L", "BOTH_LK_DL_ST_T_SB_1_W", "BOTH_LK_DL_S_S_B_1_L",
    "BOTH_LK_DL_S_S_B_1_W", "BOTH_LK_DL_S_S_L_1", "BOTH_LK_DL_S_S_SB_1_L", "BOTH_LK_DL_S_S_SB_1_W",
    "BOTH_LK_DL_S_T_B_1_L", "BOTH_LK_DL_S_T_B_1_W", "BOTH_LK_DL_S_T_L_1", "BOTH_LK_DL_S_T_SB_1_L",
    "BOTH_LK_DL_S_T_SB_1_W", "BOTH_LK_ST_DL_S_B_1_L", "BOTH_LK_ST_DL_S_B_1_W", "BOTH_LK_ST_DL_S_L_1",
    "BOTH_LK_ST_DL_S_SB_1_L", "BOTH_LK_ST_DL_S_SB_1_W", "BOTH_LK_ST_DL_T_B_1_L", "BOTH_LK_ST_DL_T_B_1_W",
    "BOTH_LK_ST_DL_T_L_1", "BOTH_LK_ST_DL_T_SB_1_L", "BOTH_LK_ST_DL_T_SB_1_W", "BOTH_LK_ST_ST_S_B_1_L",
    "BOTH_LK_ST_ST_S_B_1_W", "BOTH_LK_ST_ST_S_L_1", "BOTH_LK_ST_ST_S_SB_1_L", "BOTH_LK_ST_ST_S_SB_1_W",
    "BOTH_LK_ST_ST_T_B_1_L", "BOTH_LK_ST_ST_T_B_1_W", "BOTH_LK_ST_ST_T_L_1", "BOTH_LK_ST_ST_T_SB_1_L",
    "BOTH_LK_ST_ST_T_SB_1_W", "BOTH_LK_ST_S_S_B_1_L", "BOTH_LK_ST_S_S_B_1_W", "BOTH_LK_ST_S_S_L_1",
    "BOTH_LK_ST_S_S_SB_1_L", "BOTH_LK_ST_S_S_SB_1_W", "BOTH_LK_ST_S_T_B_1_L", "BOTH_LK_ST_S_T_B_1_W",
    "BOTH_LK_ST_S_T_L_1", "BOTH_LK_ST_S_T_SB_1_L", "BOTH_LK_ST_S_T_SB_1_W", "BOTH_LK_S_S_S_L_2", "BOTH_LK_S_S_T_L_2",
    "BOTH_LK_DL_DL_S_L_2", "BOTH_LK_DL_DL_T_L_2", "BOTH_LK_ST_ST_S_L_2", "BOTH_LK_ST_ST_T_L_2", "BOTH_BF2RETURN",
    "BOTH_BF2BREAK", "BOTH_BF2LOCK", "BOTH_BF1RETURN", "BOTH_BF1BREAK", "BOTH_BF1LOCK", "BOTH_CWCIRCLE_R2__R_S1",
    "BOTH_CCWCIRCLE_R2__L_S1", "BOTH_CWCIRCLE_A2__L__R", "BOTH_CCWCIRCLE_A2__R__L", "BOTH_CWCIRCLEBREAK",
    "BOTH_CCWCIRCLEBREAK", "BOTH_CWCIRCLELOCK", "BOTH_CCWCIRCLELOCK", "BOTH_SABERFAST_STANCE",
    "BOTH_SABERSLOW_STANCE", "BOTH_SABERDUAL_STANCE", "BOTH_SABERSTAFF_STANCE", "BOTH_A2_STABBACK1",
    "BOTH_ATTACK_BACK", "BOTH_JUMPFLIPSLASHDOWN1", "BOTH_JUMPFLIPSTABDOWN", "BOTH_FORCELEAP2_T__B_",
    "BOTH_LUNGE2_B__T_", "BOTH_CROUCHATTACKBACK1", "BOTH_JUMPATTACK6", "BOTH_JUMPATTACK7", "BOTH_SPINATTACK6",
    "BOTH_SPINATTACK7", "BOTH_S1_S6", "BOTH_S6_S1", "BOTH_S1_S7", "BOTH_S7_S1", "BOTH_FORCELONGLEAP_START",
    "BOTH_FORCELONGLEAP_ATTACK", "BOTH_FORCELONGLEAP_LAND", "BOTH_FORCEWALLRUNFLIP_START",
    "BOTH_FORCEWALLRUNFLIP_END", "BOTH_FORCEWALLRUNFLIP_ALT", "BOTH_FORCEWALLREBOUND_FORWARD",
    "BOTH_FORCEWALLREBOUND_LEFT", "BOTH_FORCEWALLREBOUND_BACK", "BOTH_FORCEWALLREBOUND_RIGHT",
    "BOTH_FORCEWALLHOLD_FORWARD", "BOTH_FORCEWALLHOLD_LEFT", "BOTH_FORCEWALLHOLD_BACK", "BOTH_FORCEWALLHOLD_RIGHT",
    "BOTH_FORCEWALLRELEASE_FORWARD", "BOTH_FORCEWALLRELEASE_LEFT", "BOTH_FORCEWALLRELEASE_BACK",
    "BOTH_FORCEWALLRELEASE_RIGHT", "BOTH_A7_KICK_F", "BOTH_A7_KICK_B", "BOTH_A7_KICK_R", "BOTH_A7_KICK_L",
    "BOTH_A7_KICK_S", "BOTH_A7_KICK_BF", "BOTH_A7_KICK_BF_STOP", "BOTH_A7_KICK_RL", "BOTH_A7_KICK_F_AIR",
    "BOTH_A7_KICK_B_AIR", "BOTH_A7_KICK_R_AIR", "BOTH_A7_KICK_L_AIR", "BOTH_FLIP_ATTACK7", "BOTH_FLIP_HOLD7",
    "BOTH_FLIP_LAND", "BOTH_PULL_IMPALE_STAB", "BOTH_PULL_IMPALE_SWING", "BOTH_PULLED_INAIR_B", "BOTH_PULLED_INAIR_F",
    "BOTH_STABDOWN", "BOTH_STABDOWN_STAFF", "BOTH_STABDOWN_DUAL", "BOTH_A6_SABERPROTECT", "BOTH_A7_SOULCAL",
    "BOTH_A1_SPECIAL", "BOTH_A2_SPECIAL", "BOTH_A3_SPECIAL", "BOTH_ROLL_STAB", "BOTH_STAND1", "BOTH_STAND1IDLE1",
    "BOTH_STAND2", "BOTH_STAND2IDLE1", "BOTH_STAND2IDLE2", "BOTH_STAND3", "BOTH_STAND3IDLE1", "BOTH_STAND4",
    "BOTH_STAND5", "BOTH_STAND5IDLE1", "BOTH_STAND6", "BOTH_STAND8", "BOTH_STAND1TO2", "BOTH_STAND2TO1",
    "BOTH_STAND2TO4", "BOTH_STAND4TO2", "BOTH_STAND4TOATTACK2", "BOTH_STANDUP2", "BOTH_STAND5TOSIT3",
    "BOTH_STAND1TOSTAND5", "BOTH_STAND5TOSTAND1", "BOTH_STAND5TOAIM", "BOTH_STAND5STARTLEDLOOKLEFT",
    "BOTH_STARTLEDLOOKLEFTTOSTAND5", "BOTH_STAND5TOSTAND8", "BOTH_STAND7TOSTAND8", "BOTH_STAND8TOSTAND5",
    "BOTH_STAND9", "BOTH_STAND9IDLE1", "BOTH_STAND5SHIFTWEIGHT", "BOTH_STAND5SHIFTWEIGHTSTART",
    "BOTH_STAND5SHIFTWEIGHTSTOP", "BOTH_STAND5TURNLEFTSTART", "BOTH_STAND5TURNLEFTSTOP", "BOTH_STAND5TURNRIGHTSTART",
    "BOTH_STAND5TURNRIGHTSTOP", "BOTH_STAND5LOOK180LEFTSTART", "BOTH_STAND5LOOK180LEFTSTOP", "BOTH_CONSOLE1START",
    "BOTH_CONSOLE1", "BOTH_CONSOLE1STOP", "BOTH_CONSOLE2START", "BOTH_CONSOLE2", "BOTH_CONSOLE2STOP",
    "BOTH_CONSOLE2HOLDCOMSTART", "BOTH_CONSOLE2HOLDCOMSTOP", "BOTH_GUARD_LOOKAROUND1", "BOTH_GUARD_IDLE1",
    "BOTH_GESTURE1", "BOTH_GESTURE2", "BOTH_WALK1TALKCOMM1", "BOTH_TALK1", "BOTH_TALK2", "BOTH_TALKCOMM1START",
    "BOTH_TALKCOMM1", "BOTH_TALKCOMM1STOP", "BOTH_TALKGESTURE1", "BOTH_HEADTILTLSTART", "BOTH_HEADTILTLSTOP",
    "BOTH_HEADTILTRSTART", "BOTH_HEADTILTRSTOP", "BOTH_HEADNOD", "BOTH_HEADSHAKE", "BOTH_SIT2HEADTILTLSTART",
    "BOTH_SIT2HEADTILTLSTOP", "BOTH_REACH1START", "BOTH_REACH1STOP", "BOTH_COME_ON1", "BOTH_STEADYSELF1",
    "BOTH_STEADYSELF1END", "BOTH_SILENCEGESTURE1", "BOTH_REACHFORSABER1", "BOTH_SABERKILLER1", "BOTH_SABERKILLEE1",
    "BOTH_HUGGER1", "BOTH_HUGGERSTOP1", "BOTH_HUGGEE1", "BOTH_HUGGEESTOP1", "BOTH_SABERTHROW1START",
    "BOTH_SABERTHROW1STOP", "BOTH_SABERTHROW2START", "BOTH_SABERTHROW2STOP", "BOTH_SIT1..3", "BOTH_SIT2TOSTAND5",
    "BOTH_STAND5TOSIT2", "BOTH_SIT2TOSIT4", "BOTH_SIT3TOSTAND5", "BOTH_CROUCH1", "BOTH_CROUCH1IDLE",
    "BOTH_CROUCH1WALK", "BOTH_CROUCH1WALKBACK", "BOTH_UNCROUCH1", "BOTH_CROUCH2TOSTAND1", "BOTH_CROUCH3",
    "BOTH_UNCROUCH3", "BOTH_CROUCH4", "BOTH_UNCROUCH4", "BOTH_GUNSIT1", "BOTH_VS_MOUNT_L", "BOTH_VS_DISMOUNT_L",
    "BOTH_VS_MOUNT_R", "BOTH_VS_DISMOUNT_R", "BOTH_VS_MOUNTJUMP_L", "BOTH_VS_MOUNTTHROW", "BOTH_VS_MOUNTTHROW_L",
    "BOTH_VS_MOUNTTHROW_R", "BOTH_VS_MOUNTTHROWEE", "BOTH_VS_LOOKLEFT", "BOTH_VS_LOOKRIGHT", "BOTH_VS_TURBO",
    "BOTH_VS_REV", "BOTH_VS_AIR", "BOTH_VS_AIR_G", "BOTH_VS_AIR_SL", "BOTH_VS_AIR_SR", "BOTH_VS_LAND",
    "BOTH_VS_LAND_G", "BOTH_VS_LAND_SL", "BOTH_VS_LAND_SR", "BOTH_VS_IDLE", "BOTH_VS_IDLE_G", "BOTH_VS_IDLE_SL",
    "BOTH_VS_IDLE_SR", "BOTH_VS_LEANL", "BOTH_VS_LEANL_G", "BOTH_VS_LEANL_SL", "BOTH_VS_LEANL_SR", "BOTH_VS_LEANR",
    "BOTH_VS_LEANR_G", "BOTH_VS_LEANR_SL", "BOTH_VS_LEANR_SR", "BOTH_VS_ATL_S", "BOTH_VS_ATR_S", "BOTH_VS_ATR_TO_L_S",
    "BOTH_VS_ATL_TO_R_S", "BOTH_VS_ATR_G", "BOTH_VS_ATL_G", "BOTH_VS_ATF_G", "BOTH_VS_PAIN1", "BOTH_VT_MOUNT_L",
    "BOTH_VT_MOUNT_R", "BOTH_VT_MOUNT_B", "BOTH_VT_DISMOUNT", "BOTH_VT_DISMOUNT_L", "BOTH_VT_DISMOUNT_R",
    "BOTH_VT_WALK_FWD", "BOTH_VT_WALK_REV", "BOTH_VT_WALK_FWD_L", "BOTH_VT_WALK_FWD_R", "BOTH_VT_RUN_FWD",
    "BOTH_VT_RUN_REV", "BOTH_VT_RUN_FWD_L", "BOTH_VT_RUN_FWD_R", "BOTH_VT_SLIDEF", "BOTH_VT_AIR", "BOTH_VT_ATB",
    "BOTH_VT_PAIN1", "BOTH_VT_DEATH1", "BOTH_VT_STAND", "BOTH_VT_BUCK", "BOTH_VT_LAND", "BOTH_VT_TURBO",
    "BOTH_VT_IDLE_SL", "BOTH_VT_IDLE_SR", "BOTH_VT_IDLE", "BOTH_VT_IDLE1", "BOTH_VT_IDLE_S", "BOTH_VT_IDLE_G",
    "BOTH_VT_IDLE_T", "BOTH_VT_ATL_S", "BOTH_VT_ATR_S", "BOTH_VT_ATR_TO_L_S", "BOTH_VT_ATL_TO_R_S", "BOTH_VT_ATR_G",
    "BOTH_VT_ATL_G", "BOTH_VT_ATF_G", "BOTH_GEARS_OPEN", "BOTH_GEARS_CLOSE", "BOTH_WINGS_OPEN", "BOTH_WINGS_CLOSE",
    "BOTH_DEATH14_UNGRIP", "BOTH_DEATH14_SITUP", "BOTH_KNEES1", "BOTH_KNEES2", "BOTH_KNEES2TO1", "BOTH_WALK1",
    "BOTH_WALK2", "BOTH_WALK_STAFF", "BOTH_WALKBACK_STAFF", "BOTH_WALK_DUAL", "BOTH_WALKBACK_DUAL", "BOTH_WALK5..7",
    "BOTH_RUN1", "BOTH_RUN1START", "BOTH_RUN1STOP", "BOTH_RUN2", "BOTH_RUN1TORUN2", "BOTH_RUN2TORUN1", "BOTH_RUN4",
    "BOTH_RUN_STAFF", "BOTH_RUNBACK_STAFF", "BOTH_RUN_DUAL", "BOTH_RUNBACK_DUAL", "BOTH_STRAFE_LEFT1",
    "BOTH_STRAFE_RIGHT1", "BOTH_RUNSTRAFE_LEFT1", "BOTH_RUNSTRAFE_RIGHT1", "BOTH_TURN_LEFT1", "BOTH_TURN_RIGHT1",
    "BOTH_TURNSTAND1..5", "BOTH_TURNCROUCH1", "BOTH_WALKBACK1", "BOTH_WALKBACK2", "BOTH_RUNBACK1", "BOTH_RUNBACK2",
    "BOTH_JUMP1", "BOTH_INAIR1", "BOTH_LAND1", "BOTH_LAND2", "BOTH_JUMPBACK1", "BOTH_INAIRBACK1", "BOTH_LANDBACK1",
    "BOTH_JUMPLEFT1", "BOTH_INAIRLEFT1", "BOTH_LANDLEFT1", "BOTH_JUMPRIGHT1", "BOTH_INAIRRIGHT1", "BOTH_LANDRIGHT1",
    "BOTH_FORCEJUMP1", "BOTH_FORCEINAIR1", "BOTH_FORCELAND1", "BOTH_FORCEJUMPBACK1", "BOTH_FORCEINAIRBACK1",
    "BOTH_FORCELANDBACK1", "BOTH_FORCEJUMPLEFT1", "BOTH_FORCEINAIRLEFT1", "BOTH_FORCELANDLEFT1",
    "BOTH_FORCEJUMPRIGHT1", "BOTH_FORCEINAIRRIGHT1", "BOTH_FORCELANDRIGHT1", "BOTH_FLIP_F", "BOTH_FLIP_B",
    "BOTH_FLIP_L", "BOTH_FLIP_R", "BOTH_ROLL_F", "BOTH_ROLL_B", "BOTH_ROLL_L", "BOTH_ROLL_R", "BOTH_HOP_F",
    "BOTH_HOP_B", "BOTH_HOP_L", "BOTH_HOP_R", "BOTH_DODGE_FL", "BOTH_DODGE_FR", "BOTH_DODGE_BL", "BOTH_DODGE_BR",
    "BOTH_DODGE_L", "BOTH_DODGE_R", "BOTH_DODGE_HOLD_FL", "BOTH_DODGE_HOLD_FR", "BOTH_DODGE_HOLD_BL",
    "BOTH_DODGE_HOLD_BR", "BOTH_DODGE_HOLD_L", "BOTH_DODGE_HOLD_R", "BOTH_ENGAGETAUNT", "BOTH_BOW", "BOTH_MEDITATE",
    "BOTH_MEDITATE_END", "BOTH_SHOWOFF_FAST", "BOTH_SHOWOFF_MEDIUM", "BOTH_SHOWOFF_STRONG", "BOTH_SHOWOFF_DUAL",
    "BOTH_SHOWOFF_STAFF", "BOTH_VICTORY_FAST", "BOTH_VICTORY_MEDIUM", "BOTH_VICTORY_STRONG", "BOTH_VICTORY_DUAL",
    "BOTH_VICTORY_STAFF", "BOTH_ARIAL_LEFT", "BOTH_ARIAL_RIGHT", "BOTH_CARTWHEEL_LEFT", "BOTH_CARTWHEEL_RIGHT",
    "BOTH_FLIP_LEFT", "BOTH_FLIP_BACK1..3", "BOTH_BUTTERFLY_LEFT", "BOTH_BUTTERFLY_RIGHT", "BOTH_WALL_RUN_RIGHT",
    "BOTH_WALL_RUN_RIGHT_FLIP", "BOTH_WALL_RUN_RIGHT_STOP", "BOTH_WALL_RUN_LEFT", "BOTH_WALL_RUN_LEFT_FLIP",
    "BOTH_WALL_RUN_LEFT_STOP", "BOTH_WALL_FLIP_RIGHT", "BOTH_WALL_FLIP_LEFT", "BOTH_KNOCKDOWN1..5", "BOTH_GETUP1..5",
    "BOTH_GETUP_CROUCH_F1", "BOTH_GETUP_CROUCH_B1", "BOTH_FORCE_GETUP_F1", "BOTH_FORCE_GETUP_F2",
    "BOTH_FORCE_GETUP_B1..6", "BOTH_GETUP_BROLL_B", "BOTH_GETUP_BROLL_F", "BOTH_GETUP_BROLL_L", "BOTH_GETUP_BROLL_R",
    "BOTH_GETUP_FROLL_B", "BOTH_GETUP_FROLL_F", "BOTH_GETUP_FROLL_L", "BOTH_GETUP_FROLL_R", "BOTH_WALL_FLIP_BACK1",
    "BOTH_WALL_FLIP_BACK2", "BOTH_SPIN1", "BOTH_CEILING_CLING", "BOTH_CEILING_DROP", "BOTH_FJSS_TR_BL",
    "BOTH_FJSS_TL_BR", "BOTH_RIGHTHANDCHOPPEDOFF", "BOTH_DEFLECTSLASH__R__L_FIN", "BOTH_BASHED1", "BOTH_ARIAL_F1",
    "BOTH_BUTTERFLY_FR1", "BOTH_BUTTERFLY_FL1", "BOTH_BACK_FLIP_UP", "BOTH_LOSE_SABER", "BOTH_STAFF_TAUNT",
    "BOTH_DUAL_TAUNT", "BOTH_A6_FB", "BOTH_A6_LR", "BOTH_A7_HILT", "BOTH_VESSA_SPIN", "BOTH_VESSA_FLIP_1..3",
    "BOTH_VESSA_FLIP_B", "BOTH_VESSA_SPIN_THROW", "BOTH_VESSA_SPIN_SLASH", "BOTH_VESSA_TAUNT", "BOTH_TAMM_PAIN",
    "BOTH_TAMM_HEAL", "BOTH_MERITH_SCEPTERGROUND", "BOTH_MERITH_SWORDPOWER", "BOTH_SCEPTER_START",
    "BOTH_SCEPTER_HOLD", "BOTH_SCEPTER_STOP", "BOTH_DORN_GRAB", "BOTH_DORN_MISS", "BOTH_DORN_PA_1",
    "BOTH_PLAYER_PA_1", "BOTH_DORN_PA_2", "BOTH_PLAYER_PA_2", "BOTH_PLAYER_PA_FLY", "BOTH_DORN_PA_3",
    "BOTH_PLAYER_PA_3", "BOTH_PLAYER_PA_3_FLY", "BOTH_BUCK_RIDER", "BOTH_HOLD_START", "BOTH_HOLD_MISS",
    "BOTH_HOLD_IDLE", "BOTH_HOLD_END", "BOTH_HOLD_ATTACK", "BOTH_HOLD_SNIFF", "BOTH_HOLD_DROP", "BOTH_GRABBED",
    "BOTH_RELEASED", "BOTH_HANG_IDLE", "BOTH_HANG_ATTACK", "BOTH_HANG_PAIN", "BOTH_HIT1", "BOTH_LADDER_UP1",
    "BOTH_LADDER_DWN1", "BOTH_LADDER_IDLE", "BOTH_FLY_SHIELDED", "BOTH_SWIM_IDLE1", "BOTH_SWIMFORWARD",
    "BOTH_SWIMBACKWARD", "BOTH_SLEEP1", "BOTH_SLEEP6START", "BOTH_SLEEP6STOP", "BOTH_SLEEP1GETUP",
    "BOTH_SLEEP1GETUP2", "BOTH_CHOKE1START", "BOTH_CHOKE1STARTHOLD", "BOTH_CHOKE1..3", "BOTH_POWERUP1", "BOTH_TURNON",
    "BOTH_TURNOFF", "BOTH_BUTTON1", "BOTH_BUTTON2", "BOTH_BUTTON_HOLD", "BOTH_BUTTON_RELEASE", "BOTH_RESISTPUSH",
    "BOTH_FORCEPUSH", "BOTH_FORCEPULL", "BOTH_MINDTRICK1", "BOTH_MINDTRICK2", "BOTH_FORCELIGHTNING",
    "BOTH_FORCELIGHTNING_START", "BOTH_FORCELIGHTNING_HOLD", "BOTH_FORCELIGHTNING_RELEASE", "BOTH_FORCEHEAL_START",
    "BOTH_FORCEHEAL_STOP", "BOTH_FORCEHEAL_QUICK", "BOTH_SABERPULL", "BOTH_FORCEGRIP1", "BOTH_FORCEGRIP3",
    "BOTH_FORCEGRIP3THROW", "BOTH_FORCEGRIP_HOLD", "BOTH_FORCEGRIP_RELEASE", "BOTH_TOSS1", "BOTH_TOSS2",
    "BOTH_FORCE_RAGE", "BOTH_FORCE_2HANDEDLIGHTNING", "BOTH_FORCE_2HANDEDLIGHTNING_START",
    "BOTH_FORCE_2HANDEDLIGHTNING_HOLD", "BOTH_FORCE_2HANDEDLIGHTNING_RELEASE", "BOTH_FORCE_DRAIN",
    "BOTH_FORCE_DRAIN_START", "BOTH_FORCE_DRAIN_HOLD", "BOTH_FORCE_DRAIN_RELEASE", "BOTH_FORCE_DRAIN_GRAB_START",
    "BOTH_FORCE_DRAIN_GRAB_HOLD", "BOTH_FORCE_DRAIN_GRAB_END", "BOTH_FORCE_DRAIN_GRABBED", "BOTH_FORCE_ABSORB",
    "BOTH_FORCE_ABSORB_START", "BOTH_FORCE_ABSORB_END", "BOTH_FORCE_PROTECT", "BOTH_FORCE_PROTECT_FAST", "BOTH_WIND",
    "BOTH_STAND_TO_KNEEL", "BOTH_KNEEL_TO_STAND", "BOTH_KNEELATTACK", "BOTH_DRAVANATTACK1..3", "BOTH_DRAVANLUNGE1",
    "BOTH_DRAVANTAUNT1", "BOTH_COWER1_START", "BOTH_COWER1", "BOTH_COWER1_STOP", "BOTH_SONICPAIN_START",
    "BOTH_SONICPAIN_HOLD", "BOTH_SONICPAIN_END", "BOTH_STAND10", "BOTH_STAND10_TALK1", "BOTH_STAND10_TALK2",
    "BOTH_STAND10TOSTAND1", "BOTH_STAND1_TALK1..3", "BOTH_SIT4", "BOTH_SIT5", "BOTH_SIT5_TALK1..3", "BOTH_SIT6",
    "BOTH_SIT7", "TORSO_DROPWEAP1", "TORSO_DROPWEAP4", "TORSO_RAISEWEAP1", "TORSO_RAISEWEAP4",
    "TORSO_WEAPONREADY1..4", "TORSO_WEAPONREADY10", "TORSO_WEAPONIDLE2..4", "TORSO_WEAPONIDLE10",
    "TORSO_SURRENDER_START", "TORSO_SURRENDER_STOP", "TORSO_CHOKING1", "TORSO_HANDSIGNAL1..5", "LEGS_TURN1",
    "LEGS_TURN2", "LEGS_LEAN_LEFT1", "LEGS_LEAN_RIGHT1", "LEGS_CHOKING1", "LEGS_LEFTUP1..5", "LEGS_RIGHTUP1..5",
    "LEGS_S1_LUP1..5", "LEGS_S1_RUP1..5", "LEGS_S3_LUP1..5", "LEGS_S3_RUP1..5", "LEGS_S4_LUP1..5", "LEGS_S4_RUP1..5",
    "LEGS_S5_LUP1..5", "LEGS_S5_RUP1..5", "LEGS_S6_LUP1..5", "LEGS_S6_RUP1..5", "LEGS_S7_LUP1..5", "LEGS_S7_RUP1..5",
    "LEGS_TURN180", "BOTH_CIN_1..50",
};
// clang-format on

stringID_table_s animTable[MAX_ANIMATIONS + 1];
// The finished names need storage of their own, because most numbered and level names exist
// nowhere as literals. `animTable` points into this array, so the entries must stay in place. A
// name can have 39 characters and its terminator.
static char animNames[MAX_ANIMATIONS][40];
// Counts the names added so far and so gives the next one its number. A value other than 0 also
// tells UI_InitAnimTable that its work has been done.
static int animNameCount;
// The table's numbers + 1 by a hash of the name in any case (0: empty), so
// that an animation file's every line is not a walk through 1544 names.
constexpr int ANIM_HASH_SIZE = 4096;
// With 4096 slots for 1544 names the table is less than half full. That guarantees an empty slot,
// which is what ends each search below, and keeps the chains short.
static short animHash[ANIM_HASH_SIZE];

// This is the 32-bit FNV-1a hash over upper-cased letters. The case folding has to match the
// Y_stricmp test in UI_AnimNumberForName, or a name in another case would start at the wrong slot.
// The inner cast to unsigned char matters because toupper is undefined for negative values, and
// the multiplication is meant to wrap.
static unsigned UI_AnimHash(const char *name) {
    unsigned hash = 2166136261u;
    for (const char *c = name; *c; c++)
        hash = (hash ^ static_cast<unsigned char>(toupper(static_cast<unsigned char>(*c)))) * 16777619u;
    return hash;
}

// The capacity is tested before anything is written, so one name too many ends in an error and not
// in a write past the arrays. The id equals the index, which makes a name's number usable directly
// as an index into an animation set.
static void UI_AddAnimName(const char *name) {
    if (animNameCount >= MAX_ANIMATIONS)
        Com_Error(ERR_FATAL, "UI_InitAnimTable: more than %d animation names", MAX_ANIMATIONS);
    Y_strncpyz(animNames[animNameCount], name, sizeof(animNames[0]));
    animTable[animNameCount].name = animNames[animNameCount];
    animTable[animNameCount].id = animNameCount;
    animNameCount++;
}

// Writes out the shorthand of the name lists. "BOTH_DEATH1..25" yields 25 names, from BOTH_DEATH1
// to BOTH_DEATH25, and an entry without dots is added as it stands.
static void UI_AddAnimNameRuns(const char *const *runs, int count) {
    for (int i = 0; i < count; i++) {
        const char *dots = strstr(runs[i], "..");
        if (!dots) {
            UI_AddAnimName(runs[i]);
            continue;
        }
        const char *digits = dots;
        // Walks back over the digits just before the dots and no further. In "LEGS_S1_LUP1..5" it
        // stops at the last 1, so the 1 after the S stays part of the prefix.
        while (digits > runs[i] && digits[-1] >= '0' && digits[-1] <= '9')
            digits--;
        const int prefix = static_cast<int>(digits - runs[i]);
        // atoi stops at the first character that is no digit, so "1..25" reads as 1, and the text
        // after the dots gives 25. Both ends are included.
        for (int n = atoi(digits), last = atoi(dots + 2); n <= last; n++) {
            char name[40];
            // The precision argument copies only the prefix: for "BOTH_DEATH1..25" that is the
            // first 10 characters, followed by the running number.
            Com_sprintf(name, sizeof(name), "%.*s%d", prefix, runs[i], n);
            UI_AddAnimName(name);
        }
    }
}

// Safe to call repeatedly: the first call builds the table and later ones return at once, so each
// user can call it without knowing who came first.
void UI_InitAnimTable() {
    if (animNameCount)
        return;
    // The three steps fix the numbering: the death list first, then the saber levels, then the
    // rest. Swapping them would give nearly every name another number.
    UI_AddAnimNameRuns(animNamesDeath, static_cast<int>(sizeof(animNamesDeath) / sizeof(animNamesDeath[0])));
    // Seven passes over the 77 base names give 539 names, level by level. At level 3,
    // "BOTH_A1_T__B_" becomes "BOTH_A3_T__B_".
    for (int level = 1; level <= 7; level++) {
        for (const char *base : animNamesSaberLevel1) {
            char name[40];
            Y_strncpyz(name, base, sizeof(name));
            name[6] = static_cast<char>('0' + level);  // BOTH_A1, BOTH_T1, ...: the level after the letter
            // From level 6 on the stance the attack starts or returns to is the level's own.
            if (level >= 6 && (name[5] == 'S' || name[5] == 'R')) {
                // The search starts behind the level digit just written. At level 6
                // "BOTH_S1_S1_T_" has become "BOTH_S6_S1_T_", and the last 1 turns it into
                // "BOTH_S6_S6_T_"; "BOTH_R1_B__S1" ends as "BOTH_R6_B__S6". At level 3 the stance
                // keeps its 1: "BOTH_S3_S1_T_".
                char *stance = strrchr(name + 7, '1');
                if (stance)
                    *stance = static_cast<char>('0' + level);
            }
            UI_AddAnimName(name);
        }
    }
    UI_AddAnimNameRuns(animNamesRest, static_cast<int>(sizeof(animNamesRest) / sizeof(animNamesRest[0])));
    // UI_AddAnimName catches too many names; this also catches too few. Either would mean that
    // numbers no longer match the lists they were made for.
    if (animNameCount != MAX_ANIMATIONS)
        Com_Error(ERR_FATAL, "UI_InitAnimTable: %d animation names, not %d", animNameCount, MAX_ANIMATIONS);
    // The extra last entry, with a null name and the id -1, ends the table for code that walks it
    // without knowing its length.
    animTable[MAX_ANIMATIONS].name = nullptr;
    animTable[MAX_ANIMATIONS].id = -1;
    // The hash is filled only after the count has been checked. Names go in by rising number, so
    // if a name occurred twice, a search would meet the lower number first.
    for (int i = 0; i < MAX_ANIMATIONS; i++) {
        unsigned slot = UI_AnimHash(animNames[i]) % ANIM_HASH_SIZE;
        // A taken slot sends the name on to the next one, and from the last slot back to 0.
        // UI_AnimNumberForName has to step in exactly the same way.
        while (animHash[slot])
            slot = (slot + 1) % ANIM_HASH_SIZE;
        // Stored one higher than the number, because 0 marks an empty slot: animation 0 is kept as
        // 1.
        animHash[slot] = static_cast<short>(i + 1);
    }
}

// What GetIDForString answers for animTable, by the hash.
int UI_AnimNumberForName(const char *name) {
    // Building the table here means a lookup works even if nobody has prepared it.
    UI_InitAnimTable();
    if (!name)
        return -1;
    // The search follows the chain from the name's own slot until it meets an empty one, which
    // proves the name absent. The text is compared at each step, because different names can share
    // a chain.
    for (unsigned slot = UI_AnimHash(name) % ANIM_HASH_SIZE; animHash[slot]; slot = (slot + 1) % ANIM_HASH_SIZE)
        if (!Y_stricmp(animNames[animHash[slot] - 1], name))
            return animHash[slot] - 1;
    return -1;
}

// --- Animation sets ---------------------------------------------------------------------
animFileSet_t ui_knownAnimFileSets[MAX_ANIM_FILES];
// Records below this index are complete. The one at the index is working space, which
// UI_ParseAnimationFile fills before UI_ParseAnimFileSet decides whether to count it.
int ui_numKnownAnimFileSets;

// Turns frames per second into milliseconds per frame, rounded away from zero: 20 gives 50, 30
// gives 34 and -20 gives -50. The sign of the rate is kept.
int16_t UI_FrameLerpForRate(float framesPerSecond) {
    // A NaN is the only value that differs from itself. It is treated like a rate of 0, which
    // cannot be divided by, and gives one second per frame.
    if (framesPerSecond == 0 || framesPerSecond != framesPerSecond)
        return 1000;
    // Kept within the record's 16 bits and off 0, which would stop the animation
    // (and divide by zero in its speed): very high rates give 1 ms, tiny ones 32767.
    const double lerp = 1000.0 / framesPerSecond;
    // At 2000 frames per second the quotient 0.5 is rounded up to 1. At 0.01 it is 100000, which
    // would not fit and is held at 32767.
    if (lerp > 0)
        return static_cast<int16_t>(lerp >= 32767 ? 32767 : std::fmax(1.0, std::ceil(lerp)));
    // The negative side mirrors this: -2000 gives -1, and -0.01 is held at -32768.
    return static_cast<int16_t>(lerp <= -32768 ? -32768 : std::fmin(-1.0, std::floor(lerp)));
}

// Fills the record at ui_numKnownAnimFileSets without counting it, so the caller must make sure
// that a record is free and raise the count on success. It returns 0 when the file gives no text
// or is too long. A text that breaks off early still counts as read, with the entries found up to
// there.
int UI_ParseAnimationFile(const char *path) {
    // Static because of its size, so the function must not be entered again while a file is being
    // read.
    static char text[MAX_ANIM_CFG];
    const int length = re.GetAnimationCFG ? re.GetAnimationCFG(path, text, sizeof(text)) : 0;
    if (length <= 0)
        return 0;
    // A file too big for the buffer is refused as a whole, since part of one would leave
    // animations missing without notice.
    if (length > MAX_ANIM_CFG - 2) {
        Com_Printf("^3WARNING: UI_ParseAnimationFile: File %s too long\n (%d > %d)\n", path, length, MAX_ANIM_CFG - 1);
        return 0;
    }
    animation_t *animations = ui_knownAnimFileSets[ui_numKnownAnimFileSets].animations;
    // The record may hold remains of an earlier failed attempt, so each entry is reset first.
    // Animations the file does not mention stay without frames, and UI_K2SetAnim turns those down.
    for (int i = 0; i < MAX_ANIMATIONS; i++)
        animations[i] = {0, 0, 100, -1};
    UI_InitAnimTable();

    parseSessionScope_t session;
    const char *cursor = text;
    for (;;) {
        // Each round reads one entry: a name, then the first frame, the frame count, the loop
        // value and the rate. An empty token means the end of the text.
        const char *token = COM_Parse(&cursor);
        if (!token[0])
            break;
        const int anim = UI_AnimNumberForName(token);
        if (anim < 0) {
            // An unknown name costs only its own line. The 0 forbids crossing a line end, so the
            // loop eats the numbers behind the name, and the next COM_Parse starts at the next
            // entry.
            while (COM_ParseExt(&cursor, 0)[0]) {
            }
            continue;
        }
        int values[3];
        int i = 0;
        for (; i < 3; i++) {
            token = COM_Parse(&cursor);
            if (!token[0])
                break;
            values[i] = atoi(token);
        }
        // The text ended inside an entry. Nothing of it has been stored yet, so that animation
        // keeps its empty default.
        if (i < 3)
            break;
        token = COM_Parse(&cursor);
        if (!token[0])
            break;
        // The record is written only once all four values are there. An entry with 100, 32, -1 and
        // 20 starts at frame 100, has 32 frames, does not loop and takes 50 ms for each frame. The
        // loop value keeps its sign in 8 bits, since -1 has a meaning of its own in UI_K2SetAnim.
        animations[anim].firstFrame = static_cast<uint16_t>(values[0]);
        animations[anim].numFrames = static_cast<uint16_t>(values[1]);
        animations[anim].loopFrames = static_cast<int8_t>(values[2]);
        animations[anim].frameLerp = UI_FrameLerpForRate(static_cast<float>(atof(token)));
    }
    return 1;
}

// Finds the animation set for a model's file, reading it at the first request. Sets are known by
// folder, so all files of one folder share a set. The result is 1 with the set's index, or 0 with
// the index -1.
int UI_ParseAnimFileSet(const char *animFileName, int *animFileIndex) {
    char folder[64];
    Y_strncpyz(folder, animFileName, sizeof(folder));
    // Cuts the file name off at the last slash; the folder without a closing slash is the key that
    // is stored and compared.
    if (char *slash = strrchr(folder, '/'))
        *slash = '\0';
    // A folder read once is answered from memory, whatever the case of its letters.
    for (int i = 0; i < ui_numKnownAnimFileSets; i++) {
        if (!Y_stricmp(ui_knownAnimFileSets[i].filename, folder)) {
            *animFileIndex = i;
            return 1;
        }
    }
    *animFileIndex = -1;
    // Sets are not given back here, so once the table is full new folders fail while known ones
    // still work. The list is printed to show which folders hold the places.
    if (ui_numKnownAnimFileSets >= MAX_ANIM_FILES) {
        // A menu asking for one model too many goes without its animation.
        for (int i = 0; i < MAX_ANIM_FILES; i++)
            Com_Printf("animfile[%d]: %s\n", i, ui_knownAnimFileSets[i].filename);
        Com_Printf("^3WARNING: UI_ParseAnimFileSet: %d == MAX_ANIM_FILES == %d\n", ui_numKnownAnimFileSets,
                   MAX_ANIM_FILES);
        return 0;
    }
    // The folder is written before the file is read, but the search above stops short of this
    // record until the count goes up.
    Y_strncpyz(ui_knownAnimFileSets[ui_numKnownAnimFileSets].filename, folder, sizeof(folder));
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "%s/animation.cfg", folder);
    // On failure the count stays as it is: the next folder reuses the record, and the same folder
    // is tried again at the next request. Only success makes the set findable.
    if (!UI_ParseAnimationFile(path))
        return 0;
    *animFileIndex = ui_numKnownAnimFileSets++;
    return 1;
}

// Gives null for an item without an instance, for a handle the store no longer accepts and for an
// index outside the list. The pointer leads into a vector, so it must not be kept across a call
// that adds or removes models.
CKrael2Info *UI_ItemModel(itemDef_s *item, int index) {
    if (!item || !item->modelInstance || !_TheKrael2InfoArray().IsValid(item->modelInstance))
        return nullptr;
    std::vector<CKrael2Info> &models = _TheKrael2InfoArray().Get(item->modelInstance);
    return index >= 0 && index < static_cast<int>(models.size()) ? &models[index] : nullptr;
}

// Starts an animation on the item's first model and returns how long it runs in milliseconds. Each
// failure on the way gives 0 and leaves the model as it was.
int UI_K2SetAnim(itemDef_s *item, const char *boneName, int animIndex, int repeat) {
    // The index is checked against both ends because it is used directly on the set's array, and
    // callers may pass the -1 of an unknown name. The renderer's two functions are optional and so
    // tested before use.
    if (animIndex < 0 || animIndex >= MAX_ANIMATIONS || !re.K2API_GetKRAName || !re.K2API_SetBoneAnim)
        return 0;
    CKrael2Info *model = UI_ItemModel(item, 0);
    if (!model)
        return 0;
    // The model itself names its animation file, and the folder of that file selects the set.
    // Models that share a skeleton therefore share one set.
    const char *animFile = re.K2API_GetKRAName(model);
    if (!animFile || !animFile[0])
        return 0;
    int set;
    if (!UI_ParseAnimFileSet(animFile, &set))
        return 0;
    const animation_t &anim = ui_knownAnimFileSets[set].animations[animIndex];
    // No frames means that the model's file has no entry for this animation.
    if (!anim.numFrames)
        return 0;
    // Looping is the rule, and a loop value of -1 is the exception: such an animation plays once.
    // In that case `repeat` adds the hold flag and does not make it loop; for looping animations
    // it has no effect.
    unsigned flags = BONEFLAG_ANIM_LOOP | BONEFLAG_ANIM_BLEND;
    if (anim.loopFrames == -1)
        flags = BONEFLAG_ANIM | BONEFLAG_ANIM_BLEND | (repeat ? BONEFLAG_ANIM_HOLD : 0);
    // The speed is relative to 50 ms per frame: a frame time of 50 gives 1, 100 gives 0.5 and 25
    // gives 2. The division works because UI_FrameLerpForRate never returns 0. The end passed is
    // the first frame plus the count, so 32 frames from 100 give 100 and 132.
    re.K2API_SetBoneAnim(model, boneName, anim.firstFrame, anim.firstFrame + anim.numFrames, static_cast<int>(flags),
                         50.0f / anim.frameLerp, DC ? DC->realTime : 0, -1.0f, 150);
    // Counts two frames fewer than the animation has: 32 frames of 50 ms are reported as 1500 ms,
    // not 1600.
    return anim.frameLerp * (anim.numFrames - 2);
}

// Text that does not begin with a number reads as 0, so switches tested through this are off
// unless set to a number.
static int UI_CvarInt(const char *name) {
    char value[MAX_CVAR_VALUE_STRING];
    DC->getCVarString(name, value, sizeof(value));
    return atoi(value);
}

// The value travels as text, so the same helper serves numbers and skin names without changing
// their form.
static void UI_CopyCvar(const char *from, const char *to) {
    char value[MAX_CVAR_VALUE_STRING];
    DC->getCVarString(from, value, sizeof(value));
    DC->setCVar(to, value);
}

// --- The player-model list --------------------------------------------------------------
int UI_SpeciesCount() { return uiInfo.playerSpeciesCount; }

// An index outside the list gives an empty string and not null, so the result can be printed or
// compared without a test.
const char *UI_SpeciesName(int index) {
    return index >= 0 && index < uiInfo.playerSpeciesCount ? uiInfo.playerSpecies[index].name : "";
}

// Appends a token and a space to a colour's action text, cut at its size.
static void UI_AppendAction(char *action, int size, const char *token) {
    // Writes over the old terminator and passes the room that is left, terminator included. Each
    // token is followed by a space, so "a" and "b" make "a b " and stay apart when the script is
    // read again.
    const int length = static_cast<int>(strlen(action));
    Com_sprintf(action + length, size - length, "%s ", token);
}

// The colour choices of a PlayerChoice.txt text: a picture name, then the
// block of its action.
static void UI_ParseColorChoices(playerModelChoice_t *species, const char *text, const char *path) {
    parseSessionScope_t session;
    const char *cursor = text;
    // Choices beyond MAX_PLAYER_COLORS are left unread, without a message.
    while (species->colorCount < MAX_PLAYER_COLORS) {
        const char *token = COM_ParseExt(&cursor, 1);
        // The text ending between two choices is the normal way out. It is an error only when no
        // choice has been read at all.
        if (!token[0]) {
            if (!species->colorCount)
                Com_Printf("UI_BuildPlayerModel_List: Errors parsing '%s'\n", path);
            return;
        }
        // The slot is filled while the count still excludes it. Every early return below therefore
        // leaves a half-read choice uncounted, while the choices before it remain usable.
        const int color = species->colorCount;
        Y_strncpyz(species->colorShader[color], token, sizeof(species->colorShader[color]));
        token = COM_ParseExt(&cursor, 1);
        if (strcmp(token, "{")) {
            Com_Printf("UI_BuildPlayerModel_List: Errors parsing '%s'\n", path);
            return;
        }
        char *action = species->colorActionText[color];
        // Must be emptied first, because UI_AppendAction looks for the end of the existing text.
        action[0] = '\0';
        for (;;) {
            token = COM_ParseExt(&cursor, 1);
            // The text ended before the closing brace. Without this test the loop would go on
            // forever, as the parser would keep returning empty tokens.
            if (!token[0]) {
                Com_Printf("UI_BuildPlayerModel_List: Errors parsing '%s'\n", path);
                return;
            }
            if (!strcmp(token, "}"))
                break;
            UI_AppendAction(action, sizeof(species->colorActionText[color]), token);
        }
        // Only a block with its closing brace makes the choice count.
        species->colorCount++;
    }
}

// Reads at most size - 1 bytes of a file into text, terminated; the bytes
// read, or -1 when the file does not open.
static int UI_ReadTextFile(const char *path, char *text, int size) {
    fileHandle_t f = 0;
    const int length = ui.FS_FOpenFile(path, &f, FS_READ);
    // Success is judged by the handle and not by the length, so an empty file counts as opened.
    // Callers rely on the difference between -1 for a missing file and 0 for an empty one.
    if (!f)
        return -1;
    // One byte is kept back for the terminator: a file of 5000 bytes read into 2048 gives the
    // first 2047. A negative length is taken as nothing to read.
    const int wanted = length < 0 ? 0 : (length < size - 1 ? length : size - 1);
    const int read = ui.FS_Read(text, wanted, f);
    // The count returned by the read is used as an index, so anything outside 1 to `wanted` is
    // treated as no text at all.
    const int kept = read > 0 && read <= wanted ? read : 0;
    text[kept] = '\0';
    ui.FS_FCloseFile(f);
    return kept;
}

// Answers whether a file can be opened and closes it again. Build scripts also call it for the
// opening alone and ignore the answer.
static int UI_FileOpens(const char *path) {
    fileHandle_t f = 0;
    ui.FS_FOpenFile(path, &f, FS_READ);
    if (!f)
        return 0;
    ui.FS_FCloseFile(f);
    return 1;
}

// Adds a skin to its kind's list when it has an icon; build scripts also
// touch the files the model needs so that they are recorded.
static void UI_AddPlayerSkin(playerModelChoice_t *species, const char *skinFile, int buildScript) {
    char skin[64];
    // "head_a1.skin" becomes "head_a1", the form used both in the icon's name and in the lists.
    COM_StripExtension(skinFile, skin, sizeof(skin));
    const char *folder = species->name;
    if (buildScript) {
        UI_FileOpens(va("models/players/%s/%s", folder, skinFile));
        UI_FileOpens(va("models/players/%s/sounds.cfg", folder));
        UI_FileOpens(va("models/players/%s/animevents.cfg", folder));
    }
    char icon[MAX_QPATH];
    int found = 0;
    // The first format that opens wins, and the loop leaves `icon` holding that very path, which
    // is needed for the registration below.
    for (const char *extension : {"jpg", "png", "tga"}) {
        Com_sprintf(icon, sizeof(icon), "models/players/%s/icon_%s.%s", folder, skin, extension);
        if ((found = UI_FileOpens(icon)) != 0)
            break;
    }
    // A skin without an icon has nothing to show in the menu and is not listed.
    if (!found)
        return;
    if (buildScript && ui.R_RegisterShaderNoMip)
        ui.R_RegisterShaderNoMip(icon);
    // The prefix picks a counter and its matching list, so the append at the end is written once
    // for all three kinds.
    int *count;
    char(*names)[MAX_QPATH];
    // The prefix is compared in any case and stays part of the stored name, since
    // UI_UpdateCharacterSkin uses these names as file names. The lengths 5 and 6 are those of the
    // prefixes with their underscore.
    if (!Y_stricmpn(skin, "head_", 5)) {
        count = &species->headCount;
        names = species->headNames;
    } else if (!Y_stricmpn(skin, "torso_", 6)) {
        count = &species->torsoCount;
        names = species->torsoNames;
    } else if (!Y_stricmpn(skin, "lower_", 6)) {
        count = &species->lowerCount;
        names = species->lowerNames;
    } else {
        // A skin with another prefix is a file for the whole model or for something else, and
        // belongs to no list.
        return;
    }
    // Once a list is full, further skins of its kind are dropped silently.
    if (*count < MAX_PLAYER_SKINS)
        Y_strncpyz(names[(*count)++], skin, MAX_QPATH);
}

// The next name of a file list of `count` names in a buffer of `size` bytes,
// or null when the list or the buffer ends.
static const char *UI_NextListName(const char *list, int size, int *offset, int *count) {
    // Two limits apply, since the count comes from the file system and the buffer may have been
    // too small for it.
    if (*count <= 0 || *offset >= size)
        return nullptr;
    // The names lie one behind the other, each with its terminator. For "a", "bc" the first call
    // returns "a" and moves the offset to 2, the second returns "bc" and moves it to 5. The result
    // points into the list and lives as long as the buffer.
    const char *name = list + *offset;
    // The search for the terminator never leaves the buffer. A last name that was cut off has none
    // and ends the list.
    const void *end = memchr(name, '\0', size - *offset);
    if (!end)
        return nullptr;
    *offset += static_cast<int>(static_cast<const char *>(end) - name) + 1;
    (*count)--;
    return name;
}

// Builds the list anew from the folders. A folder is taken when it has a PlayerChoice.txt and at
// least one listed skin for each of head, torso and lower body. A nonzero `inGameLoad` leaves out
// the preloading of models.
void UI_BuildPlayerModel_List(int inGameLoad) {
    const int buildScript = UI_CvarInt("com_buildscript");
    uiInfo.playerSpeciesCount = 0;
    uiInfo.playerSpeciesIndex = 0;
    memset(uiInfo.playerSpecies, 0, sizeof(uiInfo.playerSpecies));
    // Comes after the reset, so without file functions the list is empty and does not keep old
    // entries.
    if (!ui.FS_GetFileList || !ui.FS_FOpenFile)
        return;

    static char folders[2048];
    // The buffer is static and still holds the names from the last call, so it is cleared before
    // the new ones arrive.
    memset(folders, 0, sizeof(folders));
    int folderCount = ui.FS_GetFileList("models/players", "/", folders, sizeof(folders));
    int folderOffset = 0;
    while (const char *entry = UI_NextListName(folders, sizeof(folders), &folderOffset, &folderCount)) {
        char folder[64];
        if (strlen(entry) >= sizeof(folder))
            continue;  // cut, it would name another folder
        Y_strncpyz(folder, entry, sizeof(folder));
        const int length = static_cast<int>(strlen(folder));
        // Folder names may come with a closing slash, which would double the one in the paths
        // built below.
        if (length && folder[length - 1] == '/')
            folder[length - 1] = '\0';
        // The entries for the folder itself and its parent are not models, and an empty name would
        // lead to models/players itself.
        if (!folder[0] || !strcmp(folder, ".") || !strcmp(folder, ".."))
            continue;

        char path[MAX_QPATH];
        Com_sprintf(path, sizeof(path), "models/players/%s/PlayerChoice.txt", folder);
        char text[2048];
        // Any result from 0 up goes on, so an empty file still marks a player model. Only a file
        // that does not open drops the folder.
        if (UI_ReadTextFile(path, text, sizeof(text)) < 0)
            continue;

        // The entry is filled in place while the count still excludes it. The index is within the
        // array because the loop stops as soon as the list is full.
        playerModelChoice_t *species = &uiInfo.playerSpecies[uiInfo.playerSpeciesCount];
        memset(species, 0, sizeof(*species));
        Y_strncpyz(species->name, folder, sizeof(species->name));
        // Errors in the colour choices are reported but do not drop the folder. A model may end up
        // with no colours, which is why UI_UpdateCharacter tests the count.
        UI_ParseColorChoices(species, text, path);

        char skins[2048];
        memset(skins, 0, sizeof(skins));
        int skinCount = ui.FS_GetFileList(va("models/players/%s", folder), ".skin", skins, sizeof(skins));
        int skinOffset = 0;
        while (const char *skin = UI_NextListName(skins, sizeof(skins), &skinOffset, &skinCount))
            UI_AddPlayerSkin(species, skin, buildScript);

        // A character is put together from three parts, so a model lacking one cannot be shown.
        // The entry is cleared, and the next folder uses it.
        if (!species->headCount || !species->torsoCount || !species->lowerCount) {
            memset(species, 0, sizeof(*species));
            continue;
        }
        uiInfo.playerSpeciesCount++;
        // The model is loaded and taken away again at once, so that the cost of loading falls here
        // and not on the first time it is shown.
        if (!inGameLoad && UI_CvarInt("ui_PrecacheModels") && DC->k2InitModel) {
            // Starting from 0 asks for a new list. The handle comes back through the pointer.
            int instance = 0;
            if (DC->k2InitModel(&instance, va("models/players/%s/model.krm", folder), 0, 0, 0, 0, 0) >= 0 &&
                DC->k2RemoveModel)
                DC->k2RemoveModel(&instance, 0);
            // Removing the model leaves the list's handle in use. Without this call each folder
            // would hold on to one.
            if (instance)
                _TheKrael2InfoArray().Delete(instance);
        }
        // Stops before the next round would take an entry past the end of the array.
        if (uiInfo.playerSpeciesCount >= MAX_PLAYER_MODELS)
            break;
    }
}

// --- Moving the choices between the UI's and the game's cvars ---------------------------
static const playerModelChoice_t *UI_CurrentSpecies() {
    // After a rebuild the index is 0 even if the list is empty, so the count has to be tested as
    // well. Null then means that no model can be chosen.
    const int index = uiInfo.playerSpeciesIndex;
    return index >= 0 && index < uiInfo.playerSpeciesCount ? &uiInfo.playerSpecies[index] : nullptr;
}

// Loads the menu's working copies from the game's cvars, the opposite direction of
// UI_UpdateCharacterCvars. The list of models should be built before, since the chosen model is
// looked up in it at the end.
void UI_GetCharacterCvars() {
    // Both names are made by `va` for one call, so it has to keep at least two results alive at a
    // time.
    for (const char *name : {"skin_head", "skin_torso", "skin_legs", "color_red", "color_green", "color_blue", "model"})
        UI_CopyCvar(va("g_char_%s", name), va("ui_char_%s", name));
    char model[MAX_QPATH];
    DC->getCVarString("g_char_model", model, sizeof(model));
    // The menu tracks the model by index as well as by name, so the two are brought into line
    // here. A name that is not in the list leaves the index as it was.
    for (int i = 0; i < uiInfo.playerSpeciesCount; i++)
        if (!Y_stricmp(model, uiInfo.playerSpecies[i].name))
            uiInfo.playerSpeciesIndex = i;
}

void UI_GetSaberCvars() {
    for (const char *name : {"saber_type", "saber", "saber2", "saber_color", "saber2_color"})
        UI_CopyCvar(va("g_%s", name), va("ui_%s", name));
    // This one has no counterpart among the game's cvars. It is set back so that a choice from an
    // earlier visit does not carry over.
    DC->setCVar("ui_newfightingstyle", "0");
}

// Reduces the text of a sounds.cfg in place to its first line and returns whether the last line
// contains an f. For "anna", a line end and "f" the text becomes "anna" and the result is 1.
// `text` must be writable and terminated, with `length` its length.
int UI_ParseCharacterSounds(char *text, int length) {
    int female = 0;
    // The last line, from the end back to its line end; an empty file has none.
    for (int i = length - 1; i >= 0 && text[i] != '\n'; i--) {
        // Each f found becomes a terminator. In a file of one line, where name and mark share the
        // line, this cuts the name off before its first f. If the text closes with a line end, the
        // last line is empty and the result is 0.
        if (text[i] == 'f') {
            text[i] = '\0';
            female = 1;
        }
    }
    // Keeps the first line only. The carriage return is listed too, so files with Windows line
    // ends leave nothing behind the name.
    text[strcspn(text, "\n\r")] = '\0';
    return female;
}

// Hands the menu's choices to the game. The sound folder and the sex are not chosen in the menu
// but follow from the model's sounds.cfg.
void UI_UpdateCharacterCvars() {
    char model[MAX_QPATH];
    DC->getCVarString("ui_char_model", model, sizeof(model));
    char text[2048];
    const int length = UI_ReadTextFile(va("models/players/%s/sounds.cfg", model), text, sizeof(text));
    if (length >= 0) {
        // Has to run before `snd` is set, because it cuts the text down to the value that is
        // stored there.
        const int female = UI_ParseCharacterSounds(text, length);
        DC->setCVar("snd", text);
        DC->setCVar("sex", female ? "f" : "m");
    } else if (ui.Cvar_Reset) {
        // Without the file both cvars go back to their defaults, so the voice of the model chosen
        // before does not stay.
        ui.Cvar_Reset("snd");
        ui.Cvar_Reset("sex");
    }
    for (const char *name : {"model", "skin_head", "skin_torso", "skin_legs", "color_red", "color_green", "color_blue"})
        UI_CopyCvar(va("ui_char_%s", name), va("g_char_%s", name));
}

// --- Refreshing the preview -------------------------------------------------------------
// The named item of the focused menu; a menu without it is a menu-file fault,
// warned of and left as it is.
static itemDef_s *UI_PreviewItem(const char *caller, const char *name) {
    menuDef_t *menu = Menu_GetFocused();
    // With no menu in focus there is nothing to refresh, and that is no cause for a warning.
    if (!menu)
        return nullptr;
    itemDef_s *item = Menu_FindItemByName(menu, name);
    if (!item)
        Com_Printf("^3WARNING: %s: Could not find item (%s) in menu (%s)\n", caller, name,
                   menu->window.name ? menu->window.name : "");
    return item;
}

// Joins the skin choices into one name and gives it to the preview. The choices are read from the
// cvars, so callers must have set these first.
void UI_UpdateCharacterSkin() {
    itemDef_s *item = UI_PreviewItem("UI_UpdateCharacterSkin", "character");
    if (!item)
        return;
    char model[MAX_QPATH], head[MAX_QPATH], torso[MAX_QPATH], legs[MAX_QPATH];
    DC->getCVarString("ui_char_model", model, sizeof(model));
    DC->getCVarString("ui_char_skin_head", head, sizeof(head));
    DC->getCVarString("ui_char_skin_torso", torso, sizeof(torso));
    DC->getCVarString("ui_char_skin_legs", legs, sizeof(legs));
    // The renderer takes a three-part name as one skin file for each part.
    char skin[256];
    // With the model "m1" and the parts "head_a1", "torso_b1" and "lower_c1" the name is
    // "models/players/m1/|head_a1|torso_b1|lower_c1.skin". The parts go in the order head, torso,
    // legs.
    Com_sprintf(skin, sizeof(skin), "models/players/%s/|%s|%s|%s.skin", model, head, torso, legs);
    ItemParse_model_k2skin_go(item, skin);
}

// Sets the preview's animation, then its model, then its skins. A nonzero `changedModel` says that
// the player has picked another model, so skins and colour start again from its first choices.
void UI_UpdateCharacter(int changedModel) {
    itemDef_s *item = UI_PreviewItem("UI_UpdateCharacter", "character");
    if (!item)
        return;
    char anim[MAX_QPATH], model[MAX_QPATH];
    DC->getCVarString("ui_char_anim", anim, sizeof(anim));
    ItemParse_model_k2anim_go(item, anim);
    DC->getCVarString("ui_char_model", model, sizeof(model));
    ItemParse_asset_model_go(item, va("models/players/%s/model.krm", model));
    // The model shown comes from the cvar, while the skins below come from the entry at
    // playerSpeciesIndex. Callers have to keep the two in step.
    const playerModelChoice_t *species = UI_CurrentSpecies();
    if (changedModel && species) {
        // The skin names of the previous model may not exist for this one, so the first of each
        // list takes their place. The counts are tested before the first entries are used.
        if (species->headCount && species->torsoCount && species->lowerCount) {
            DC->setCVar("ui_char_skin_head", species->headNames[0]);
            DC->setCVar("ui_char_skin_torso", species->torsoNames[0]);
            DC->setCVar("ui_char_skin_legs", species->lowerNames[0]);
        }
        // A colour is stored as a script, so choosing the first one means running it.
        if (species->colorCount)
            Item_RunScript(item, species->colorActionText[0]);
    }
    // Comes last because it reads the skin cvars that may have been changed just above.
    UI_UpdateCharacterSkin();
}

// Shows the hilt of the first or second saber. The item is called "saber" or "saber2", and the
// cvar that holds the choice has the same name with "ui_" in front.
void UI_UpdateSaberHilt(int secondSaber) {
    const char *name = secondSaber ? "saber2" : "saber";
    itemDef_s *item = UI_PreviewItem("UI_UpdateSaberHilt", name);
    if (!item)
        return;
    char saber[MAX_QPATH], model[MAX_QPATH], skin[MAX_QPATH];
    DC->getCVarString(secondSaber ? "ui_saber2" : "ui_saber", saber, sizeof(saber));
    // A saber for which no model is found leaves the preview as it is.
    if (!UI_SaberModelForSaber(saber, model, sizeof(model)))
        return;
    ItemParse_asset_model_go(item, model);
    // The skin is applied after the model and in every case, so the call is also made for a saber
    // without a skin of its own.
    ItemParse_model_k2skin_go(item, UI_SaberSkinForSaber(saber, skin, sizeof(skin)) ? skin : "");
}

// --- The character feeders --------------------------------------------------------------
int UI_CharacterFeederIndex(itemDef_s *item, int feeder) {
    // Tells a list in the menu which row is selected: 16 is the models, 17 to 19 the head, torso
    // and leg skins, and 20 the colours. The models are answered first, since they need no current
    // entry. Elsewhere -1 means that no row matches.
    if (feeder == 16)
        return uiInfo.playerSpeciesIndex;
    const playerModelChoice_t *species = UI_CurrentSpecies();
    if (!species)
        return -1;
    if (feeder >= 17 && feeder <= 19) {
        // The cvars, counts and lists below share one order and are picked by the feeder minus 17:
        // feeder 18 takes entry 1, the torso. A new kind would have to be added to all three at
        // the same place.
        static const char *const cvars[] = {"ui_char_skin_head", "ui_char_skin_torso", "ui_char_skin_legs"};
        const int counts[] = {species->headCount, species->torsoCount, species->lowerCount};
        const char(*names[])[MAX_QPATH] = {species->headNames, species->torsoNames, species->lowerNames};
        char value[MAX_QPATH];
        DC->getCVarString(cvars[feeder - 17], value, sizeof(value));
        // The selection is stored as a name, so the row is found by comparing it with the list, in
        // any case.
        for (int i = 0; i < counts[feeder - 17]; i++)
            if (!Y_stricmp(value, names[feeder - 17][i]))
                return i;
        return -1;
    }
    if (feeder != 20)
        return -1;
    // A colour is known only by what its script sets: run each and compare.
    const int red = UI_CvarInt("ui_char_color_red");
    const int green = UI_CvarInt("ui_char_color_green");
    const int blue = UI_CvarInt("ui_char_color_blue");
    // The three values were read beforehand because each script run here overwrites the cvars.
    // When a script matches, they hold the same values as before the search.
    for (int i = 0; i < species->colorCount; i++) {
        Item_RunScript(item, species->colorActionText[i]);
        if (UI_CvarInt("ui_char_color_red") == red && UI_CvarInt("ui_char_color_green") == green &&
            UI_CvarInt("ui_char_color_blue") == blue)
            return i;
    }
    return -1;
}
