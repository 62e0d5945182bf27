// Cinematic playback: the 16 slots of cinTable that the client game, the menu
// UI and the renderer's video maps open by name, run, draw and stop; and the
// command cinematic ("cinematic", "ingamecinematic") that the screen draws and
// the client frame runs, with its pending start, stand-by names and text crawl.
#include <cstring>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "sound/sound.h"

// Opens, decodes, shows and closes videos, several at once by name but with one set of decoding
// buffers. CIN_PlayCinematic claims a slot, CIN_RunCinematic decodes until the frame count meets
// the clock, and the draw and upload functions send slot.buf to the renderer. The buffers in cin
// belong to the slot in cin.owner; another slot that is run takes them over and starts again. A
// slot is free when its fileName is empty. On top of this, CL_handle names the one video that
// console commands start, and SCR_StopCinematic moves that one through its stand-by states.
cinSlot_t cinTable[MAX_VIDEO_HANDLES];
// The slot being worked on. RoQShutdown takes no handle and closes this one, so it has to be set
// before such a call; -1 means none.
int currentHandle = -1;

static int CL_handle = -1;  // the slot of the command cinematic
// In cls.realTime milliseconds. The text crawl and the short time in which SCR_StopCinematic may
// refuse are both measured from it.
static int CL_iPlaybackStartTime;
static int qbPlayingInGameCinematic;
// Counts stops while a second in-game video waits behind the first: at 1 the first is playing, at
// 2 it is over and the second may start. It is 0 otherwise.
static int stopCinematicCallCount;
// Up to two in-game videos can be asked for before the game is active. This name plays first;
// sTextCrawlFixedCinematic holds the second, with qbTextCrawlFixed as its flag.
static char sInGameCinematicStandingBy[64];
static int qbInGameCinematicOnStandBy;
static char sTextCrawlFixedCinematic[64];
static int qbTextCrawlFixed;
// A video asked for before the renderer and sound are up. Name and option wait here until
// CL_PendingCinematicReady says yes; a later request replaces an earlier one.
static char sPendingCinematic_Arg[256];
static char sPendingCinematic_s[256];
static int gbPendingCinematic;

static bool ValidHandle(int handle) { return handle >= 0 && handle < MAX_VIDEO_HANDLES; }

static float Timescale() { return Cvar_VariableValue("timescale"); }

// "intro" is "video/intro.roq"; a name with a path keeps it. False when the
// full name would not fit.
static bool CIN_FullName(const char *name, char *out, int size) {
    bool path = strchr(name, '/') || strchr(name, '\\');
    // The 6 is "video/". For "intro" this gives 11, and 4 more for ".roq" make 15 characters, so a
    // buffer of 16 is just enough and one of 15 is refused.
    int length = static_cast<int>(strlen(name)) + (path ? 0 : 6);
    if (length + 4 >= size)  // room for ".roq" and the terminator
        return false;
    Com_sprintf(out, size, path ? "%s" : "video/%s", name);
    COM_DefaultExtension(out, size, ".roq");
    return true;
}

// --- Slots ---------------------------------------------------------------------------

void CIN_CloseSlotFile(int handle) {
    cinSlot_t &slot = cinTable[handle];
    if (slot.iFile)
        FS_FCloseFile(slot.iFile);
    // Zeroed so that closing the slot a second time does not close a handle that may by then
    // belong to another file.
    slot.iFile = 0;
    if (slot.hSFX)
        S_CIN_StopSound(slot.hSFX);
}

// The client leaves a full-screen video that is over for the idle client and
// whatever "nextmap" says comes next.
static void CIN_EndTakeover() {
    cls.state = CONN_DISCONNECTED;
    const char *next = Cvar_VariableString("nextmap");
    if (next[0]) {
        // The command text is built before "nextmap" is emptied, as the string behind next belongs
        // to that cvar. Emptying it keeps the same command from running again after the next
        // video.
        Cbuf_ExecuteText(EXEC_APPEND, va("%s\n", next));
        Cvar_Set("nextmap", "");
    }
    CL_handle = -1;
}

// Closes the current slot and frees it by emptying its name. slot.buf is left alone on purpose: an
// idle slot with a frame can still be drawn, which is how a last picture stays on the screen. Does
// nothing when there is no current slot.
void RoQShutdown() {
    if (currentHandle < 0)
        return;
    cinSlot_t &slot = cinTable[currentHandle];
    Com_DPrintf("finished cinematic\n");
    slot.status = CIN_IDLE;
    CIN_CloseSlotFile(currentHandle);
    if (slot.takeover)
        CIN_EndTakeover();
    slot.fileName[0] = 0;
    currentHandle = -1;
}

// Returns the slot's handle, or -1 when the name is too long, the file is missing or it is no RoQ.
// With all slots taken it drops the game. Without CIN_TAKEOVER, a video that is already open is
// shared: its handle comes back, and the rectangle, flags and sound given here are ignored.
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags, const char *audioFile) {
    char fullName[CIN_NAME_SIZE];
    if (!CIN_FullName(name, fullName, sizeof(fullName))) {
        Com_Printf("^1ERROR: playCinematic: %s not found!\n", name);
        return -1;
    }
    if (!(flags & CIN_TAKEOVER))
        for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
            if (!strcmp(cinTable[i].fileName, fullName))
                return i;

    Com_DPrintf("CIN_PlayCinematic( %s )\n", name);
    // Wipes the buffers every slot shares. A video that was playing in another slot has lost its
    // decoding state and starts again when CIN_RunCinematic next sees that it is not the owner.
    memset(&cin, 0, sizeof(cin));
    int handle = 0;
    while (handle < MAX_VIDEO_HANDLES && cinTable[handle].fileName[0])
        handle++;
    if (handle == MAX_VIDEO_HANDLES)
        Com_Error(ERR_DROP, "CIN_HandleForVideo: none free");
    cin.owner = currentHandle = handle;
    cinSlot_t &slot = cinTable[handle];
    Y_strncpyz(slot.fileName, fullName, sizeof(slot.fileName));
    // A freed slot keeps its last video's frame pointer: this video has none yet.
    slot.buf = nullptr;

    slot.ROQSize = 0;
    slot.ROQSize = FS_FOpenFileRead(slot.fileName, &slot.iFile, 1);
    if (slot.ROQSize <= 0) {
        Com_Printf("^1ERROR: playCinematic: %s not found!\n", name);
        if (slot.iFile)
            FS_FCloseFile(slot.iFile);
        slot.iFile = 0;
        slot.fileName[0] = 0;
        return -1;
    }

    if (slot.status != CIN_ENDED) {
        slot.xpos = x;
        slot.ypos = y;
        slot.width = w;
        slot.height = h;
        slot.dirty = 1;
        slot.looping = (flags & CIN_REPEAT) != 0;
    }
    slot.takeover = (flags & CIN_TAKEOVER) != 0;
    slot.holdAtEnd = (flags & CIN_HOLDLAST) != 0;
    slot.playonwalls = 1;
    slot.silent = (flags & CIN_MUTE) != 0;
    slot.shader = (flags & CIN_TEXTURE) != 0;
    slot.CIN_WIDTH = slot.CIN_HEIGHT = 512;
    slot.hSFX = audioFile ? S_RegisterSound(audioFile) : 0;
    slot.hCRAWLTEXT = 0;

    if (slot.takeover) {
        Con_Close();
        if (cls.uiStarted) {
            UI_Cursor_Show(0);
            Menus_CloseAll();
        }
    } else {
        // For a video on a surface this holds more than on and off: 1 plays, and 0 or less counts
        // down to a still picture in CIN_UploadCinematic.
        slot.playonwalls = cl_inGameVideo->integer;
    }

    RoQ_SetupTables();
    // Short of its 16 bytes, a file is no RoQ either.
    int got = FS_Read(cin.file, 16, slot.iFile);
    // The file's number is stored low byte first, so the bytes 0x34 0x12 would read as 0x1234 on
    // any machine.
    if (got < 16 || (cin.file[0] | cin.file[1] << 8) != ROQ_FILE) {
        Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
        CIN_CloseSlotFile(handle);
        slot.fileName[0] = 0;
        return -1;
    }

    RoQ_init();  // a first chunk too large for the chunk buffer ends the first decoding step
    slot.status = CIN_PLAYING;
    Com_DPrintf("trFMV::play(), playing %s\n", name);
    // Needed for the video to move at all: CIN_RunCinematic leaves a full-screen slot alone in any
    // other state.
    if (slot.takeover)
        cls.state = CONN_CINEMATIC;
    Con_Close();
    // Puts the end of the streamed samples at the present sound time, so the video's sound starts
    // now and not after what was still queued. A muted video leaves the queue as it is.
    if (!slot.silent)
        s_rawend = s_soundtime;
    return handle;
}

// Advances one slot to where the clock says it should be, which may take no decoding step or many.
// CIN_IDLE after a run means it finished with a frame to show; CIN_ENDED means there is nothing to
// draw, which is also the answer for a bad handle.
int CIN_RunCinematic(int handle) {
    if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED)
        return CIN_ENDED;
    cinSlot_t &slot = cinTable[handle];
    if (!slot.fileName[0])  // shut down: nothing to decode or restart
        return slot.status;

    if (cin.owner != handle) {
        // The shared buffers hold another slot's video: this one starts again.
        slot.status = CIN_ENDED;
        // Both are set before RoQReset, which is given no handle and so has to find the slot
        // through them.
        cin.owner = currentHandle = handle;
        RoQReset();
    }
    // At -2 the video stands still: CIN_UploadCinematic has sent its last pictures, so decoding
    // more would be wasted work.
    if (slot.playonwalls < -1)
        return slot.status;
    currentHandle = handle;
    if ((slot.takeover && cls.state != CONN_CINEMATIC) || slot.status == CIN_IDLE)
        return slot.status;

    unsigned now = static_cast<unsigned>(static_cast<float>(Sys_Milliseconds()) * Timescale());
    if (slot.shader) {
        // A surface out of sight is not run, and the clock goes on without it. A gap of more than
        // 100 ms is therefore added to the start time. With a start of 2000, a last run at 5000
        // and now 8000, the start becomes 5000 and the played time is still 3000 ms.
        int gap = static_cast<int>(now - slot.lastTime);
        if (gap > 100 || gap < -100)
            slot.startTime += now - slot.lastTime;
    }
    // Frames due by now: at 30 frames a second, 500 ms after the start gives 15. The start time is
    // read through the slot at each call, so a change to it is seen.
    auto target = [&slot]() {
        float scaled = static_cast<float>(Sys_Milliseconds()) * Timescale();
        return static_cast<int>((scaled - static_cast<float>(slot.startTime)) * static_cast<float>(slot.roqFPS) /
                                1000.0f);
    };
    slot.tfps = target();
    // Below the target only: a target that falls behind (a lower "timescale")
    // waits for the clock instead of decoding the rest of the video.
    while (slot.numQuads < slot.tfps && slot.status == CIN_PLAYING) {
        // A decoding step can move the start time. The old target would then belong to another
        // clock and the loop would run too long or stop short, so it is worked out again.
        unsigned start = slot.startTime;
        RoQInterrupt();
        if (slot.startTime != start)
            slot.tfps = target();
    }
    slot.lastTime = now;

    // The loop above decodes nothing in this state. A looping video reports CIN_LOOPED from the
    // call in which it began again, and this later call puts it back to playing.
    if (slot.status == CIN_LOOPED) {
        slot.status = CIN_PLAYING;
        return CIN_PLAYING;
    }
    if (slot.status == CIN_ENDED && slot.looping) {
        RoQLoop();
        if (slot.status == CIN_LOOPED)
            return CIN_LOOPED;
    }
    if (slot.status == CIN_ENDED) {
        // Whether a frame was ever decoded separates a normal end from a failed one. RoQShutdown
        // also ends the take-over of a full-screen video, which the other path below has to do
        // itself.
        if (slot.buf) {
            if (slot.stopReason)
                Com_Printf("^3Cinematic %s stopped: %s\n", slot.fileName, slot.stopReason);
            RoQShutdown();
            return CIN_IDLE;
        }
        // Ended before its first frame: nothing was shown, the slot is free
        // again, and a full-screen video ends as a finished one does.
        Com_Printf("^3Cinematic %s stopped before its first frame: %s\n", slot.fileName,
                   slot.stopReason ? slot.stopReason : "the file holds no frame");
        CIN_CloseSlotFile(handle);
        slot.fileName[0] = 0;
        slot.status = CIN_IDLE;
        if (slot.takeover)
            CIN_EndTakeover();
        return CIN_ENDED;
    }
    return slot.status;
}

// Closes a slot early. A full-screen video with a frame is refused when the client is no longer in
// CONN_CINEMATIC, and its own status comes back; otherwise the answer is CIN_ENDED, also for a
// handle that had nothing open.
int CIN_StopCinematic(int handle) {
    if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED || !cinTable[handle].fileName[0])
        return CIN_ENDED;
    cinSlot_t &slot = cinTable[handle];
    currentHandle = handle;
    Com_DPrintf("trFMV::stop(), closing %s\n", slot.fileName);
    if (slot.buf) {
        if (slot.takeover && cls.state != CONN_CINEMATIC)
            return slot.status;
        slot.status = CIN_ENDED;
        // Goes through the same end as a finished video, so for a full-screen one "nextmap" is run
        // here as well. A slot without a frame is merely closed and freed.
        RoQShutdown();
    } else if (slot.iFile) {
        CIN_CloseSlotFile(handle);
        slot.fileName[0] = 0;
    }
    return CIN_ENDED;
}

void CIN_CloseAllVideos() {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
        if (cinTable[i].fileName[0] && cinTable[i].status != CIN_ENDED)
            CIN_StopCinematic(i);
}

// Moves or resizes the picture. Marking it dirty makes the next draw send the image again, even if
// no new frame has been decoded.
void CIN_SetExtents(int handle, int x, int y, int w, int h) {
    if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED)
        return;
    cinSlot_t &slot = cinTable[handle];
    slot.xpos = x;
    slot.ypos = y;
    slot.width = w;
    slot.height = h;
    slot.dirty = 1;
}

void CIN_SetLooping(int handle, int loop) {
    if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED)
        return;
    cinTable[handle].looping = loop;
}

// Shrinks the slot's frame to a square of CIN_RESAMPLE_SIZE, 4 bytes a pixel. The slot must have a
// frame, and out must hold the whole square. Sizes met most easily are averaged; for others one
// pixel is picked from each block.
void CIN_ResampleCinematic(int handle, int *out) {
    const cinSlot_t &slot = cinTable[handle];
    const byte *frame = slot.buf;
    byte *to = reinterpret_cast<byte *>(out);
    const int kx = slot.CIN_WIDTH / CIN_RESAMPLE_SIZE;
    const int ky = slot.CIN_HEIGHT / CIN_RESAMPLE_SIZE;
    const int rowBytes = slot.CIN_WIDTH * 4;  // the frame's own stride
    // A frame 512 x 512 gives kx and ky of 2 and takes the 2 x 2 mean; 512 x 256 gives a ky of 1
    // and takes the mean across. One of 1024 x 1024 has 4 for both and falls to the last branch,
    // which takes every fourth pixel of every fourth row. Means are cut down: 10, 11, 12 and 14
    // add to 47 and give 11.
    const bool halfWidth = slot.CIN_WIDTH == 512 || kx == 2;
    for (int y = 0; y < CIN_RESAMPLE_SIZE; y++) {
        if (halfWidth && ky == 2) {
            // The mean of each 2 x 2 square.
            const byte *a = frame + 2 * y * rowBytes;
            const byte *b = a + rowBytes;
            for (int x = 0; x < CIN_RESAMPLE_SIZE; x++, a += 8, b += 8, to += 4)
                for (int c = 0; c < 4; c++)
                    to[c] = static_cast<byte>((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
        } else if (halfWidth && ky == 1) {
            // The mean of two neighbours across.
            const byte *a = frame + y * rowBytes;
            for (int x = 0; x < CIN_RESAMPLE_SIZE; x++, a += 8, to += 4)
                for (int c = 0; c < 4; c++)
                    to[c] = static_cast<byte>((a[c] + a[c + 4]) >> 1);
        } else {
            const byte *row = frame + y * ky * rowBytes;
            for (int x = 0; x < CIN_RESAMPLE_SIZE; x++, to += 4)
                memcpy(to, row + x * kx * 4, 4);
        }
    }
}

// The frame as the renderer takes it: resampled to 256 x 256 when its size
// changed and the renderer's size differs.
template <typename Send>
static void CIN_SendFrame(int handle, Send send) {
    cinSlot_t &slot = cinTable[handle];
    if (slot.dirty && (slot.CIN_WIDTH != slot.drawX || slot.CIN_HEIGHT != slot.drawY)) {
        // 262144 bytes, held just for the call to send and freed right after it, so send must be
        // done with the data when it returns.
        int *buffer = static_cast<int *>(Z_Malloc(CIN_RESAMPLE_SIZE * CIN_RESAMPLE_SIZE * 4, TAG_TEMP_WORKSPACE, 0, 4));
        CIN_ResampleCinematic(handle, buffer);
        send(CIN_RESAMPLE_SIZE, CIN_RESAMPLE_SIZE, reinterpret_cast<const byte *>(buffer), 1);
        Z_Free(buffer);
    } else {
        send(slot.drawX, slot.drawY, slot.buf, slot.dirty);
    }
    // Cleared after sending in either case, so an unchanged frame is not marked as new at the next
    // draw.
    slot.dirty = 0;
}

void CIN_DrawCinematic(int handle) {
    if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED || !cinTable[handle].buf)
        return;
    const cinSlot_t &slot = cinTable[handle];
    CIN_SendFrame(handle, [&](int cols, int rows, const byte *data, int dirty) {
        re.DrawStretchRaw(slot.xpos, slot.ypos, slot.width, slot.height, cols, rows, data, handle, dirty);
    });
}

// Gives the frame to the renderer as a texture, and turns the video into a still when
// cl_inGameVideo is off. From 0, a first new frame sets playonwalls to -1 and a second to -2; both
// are sent, and then CIN_RunCinematic stops decoding. Switching the cvar on sets it to 1 and the
// video moves again.
void CIN_UploadCinematic(int handle) {
    if (!ValidHandle(handle) || !cinTable[handle].buf)
        return;
    cinSlot_t &slot = cinTable[handle];
    if (slot.playonwalls <= 0 && slot.dirty) {
        if (slot.playonwalls == 0)
            slot.playonwalls = -1;
        else if (slot.playonwalls == -1)
            slot.playonwalls = -2;
        else
            slot.dirty = 0;
    }
    CIN_SendFrame(handle, [handle](int cols, int rows, const byte *data, int dirty) {
        re.UploadCinematic(cols, rows, data, handle, dirty);
    });
    if (!cl_inGameVideo->integer) {
        if (slot.playonwalls == 1)
            slot.playonwalls = 0;
    } else {
        slot.playonwalls = 1;
    }
}

// --- The command cinematic -----------------------------------------------------------

static void PlayCinematic(const char *name, const char *option, int inGame) {
    // Starts the command cinematic, full-screen or in the game. Whatever was playing is stopped
    // first. If the renderer or sound is not ready, the request is stored and nothing plays yet.
    // An option beginning with 1 holds the last frame, one beginning with 2 repeats.
    Cvar_Set("timescale", "1");
    Cvar_Set("skippingCinematic", "0");
    // A start from stand-by keeps the second name waiting; a start from anywhere else cancels it.
    if (qbInGameCinematicOnStandBy)
        qbInGameCinematicOnStandBy = 0;
    else
        qbTextCrawlFixed = 0;

    Com_DPrintf("CL_PlayCinematic_f\n");
    char fullName[CIN_NAME_SIZE];
    bool fits = CIN_FullName(name, fullName, sizeof(sPendingCinematic_Arg));
    if (!fits || !S_FileExists(fullName)) {
        Com_Printf("^1PlayCinematic(): Failed to open \"%s\"\n", fits ? fullName : name);
        SCR_StopCinematic(0);
        return;
    }
    SCR_StopCinematic(0);

    if (!com_fullyInitialized || !cls.rendererStarted || !cls.soundStarted || !cls.soundRegistered) {
        Y_strncpyz(sPendingCinematic_Arg, fullName, sizeof(sPendingCinematic_Arg));
        Y_strncpyz(sPendingCinematic_s, option ? option : "", sizeof(sPendingCinematic_s));
        gbPendingCinematic = 1;
        return;
    }

    // Set after SCR_StopCinematic, which can clear this flag on behalf of the video before.
    qbPlayingInGameCinematic = inGame;
    int flags = inGame ? 0 : CIN_TAKEOVER;
    if (option && option[0] == '1') {
        flags |= CIN_HOLDLAST;
    } else {
        if (!Y_stricmp(fullName, "video/end.roq"))
            flags |= CIN_HOLDLAST;
        if (option && option[0] == '2')
            flags |= CIN_REPEAT;
    }
    S_StopAllSounds();

    const char *audioFile = nullptr;
    int crawl = 0;
    const cvar_t *language = Cvar_FindVar("s_language");
    bool foreign = language && language->string[0] && Y_stricmp(language->string, "english");
    if (!Y_stricmp(fullName, "video/vt0101_lx.roq")) {
        // The crawl's shader is chosen by language number, as "tc_3" for 3; a language without one
        // falls back to "tc_0".
        crawl = re.RegisterShaderNoMip(va("menu/video/tc_%d", Cvar_VariableIntegerValue("sp_language")));
        if (!crawl)
            crawl = re.RegisterShaderNoMip("menu/video/tc_0");
        audioFile = "music/cinematic_1";
        flags |= CIN_HOLDLAST;
    } else if (foreign && !Y_stricmp(fullName, "video/vt05.roq")) {
        // In another language the film's own sound is silenced and a separate sound file plays
        // beside the picture.
        flags |= CIN_MUTE;
        audioFile = "sound/chars/video/cinematic_5";
    } else if (foreign && !Y_stricmp(fullName, "video/vt06.roq")) {
        flags |= CIN_MUTE;
        audioFile = "sound/chars/video/cinematic_6";
    }

    CL_handle = CIN_PlayCinematic(fullName, 0, 0, 640, 480, flags, audioFile);
    if (CL_handle < 0) {
        Com_Printf("^1PlayCinematic(): Failed to open \"%s\"\n", fullName);
        SCR_StopCinematic(0);
        return;
    }
    // Has to follow CIN_PlayCinematic, which sets the slot's crawl to 0.
    cinTable[CL_handle].hCRAWLTEXT = crawl;
    SCR_RunCinematic();
    // Runs on until there is a picture, so the first draw is not empty. The handle is tested on
    // each round because a video that ends in here resets CL_handle to -1.
    while (ValidHandle(CL_handle) && !cinTable[CL_handle].buf && cinTable[CL_handle].status == CIN_PLAYING)
        SCR_RunCinematic();
    if (inGame && ValidHandle(CL_handle))  // not when it has ended already
        Cvar_SetValue("cl_paused", 1);
    CL_iPlaybackStartTime = cls.realTime;
}

void CL_PlayCinematic_f() { PlayCinematic(Cmd_Argv(1), Cmd_Argv(2), 0); }

// Plays at once in an active game. Before that the name is put on stand-by for SCR_DrawCinematic:
// the first request in one place, a second behind it, and a third replaces the second. Names of 64
// characters or more are refused, not cut.
void CL_PlayInGameCinematic_f() {
    const char *name = Cmd_Argv(1);
    if (cls.state == CONN_ACTIVE) {
        PlayCinematic(name, nullptr, 1);
        return;
    }
    if (strlen(name) >= sizeof(sInGameCinematicStandingBy)) {
        Com_Printf("^1PlayCinematic(): Failed to open \"%s\"\n", name);
        return;
    }
    if (qbInGameCinematicOnStandBy) {
        Y_strncpyz(sTextCrawlFixedCinematic, name, sizeof(sTextCrawlFixedCinematic));
        qbTextCrawlFixed = 1;
    } else {
        Y_strncpyz(sInGameCinematicStandingBy, name, sizeof(sInGameCinematicStandingBy));
        qbInGameCinematicOnStandBy = 1;
    }
}

void CL_CompleteCinematic(char *, int argNum) {
    if (argNum == 2)
        Field_CompleteFilename("video", "roq", 1, 0);
}

static bool CL_PendingCinematicReady() {
    return gbPendingCinematic && com_fullyInitialized && cls.rendererStarted && cls.soundStarted && cls.soundRegistered;
}

static void CL_StartPendingCinematic() {
    // Lowered before anything else: PlayCinematic calls SCR_RunCinematic, which would find the
    // request still pending and start it again without end. The copies are there because
    // PlayCinematic can write to the two pending buffers itself.
    gbPendingCinematic = 0;
    char name[sizeof(sPendingCinematic_Arg)], option[sizeof(sPendingCinematic_s)];
    Y_strncpyz(name, sPendingCinematic_Arg, sizeof(name));
    Y_strncpyz(option, sPendingCinematic_s, sizeof(option));
    PlayCinematic(name, option[0] ? option : nullptr, 0);
}

int CL_CheckPendingCinematic() {
    if (!CL_PendingCinematicReady())
        return 0;
    CL_StartPendingCinematic();
    return 1;
}

int CL_IsRunningInGameCinematic() { return qbPlayingInGameCinematic; }
int CL_InGameCinematicOnStandBy() { return qbInGameCinematicOnStandBy; }

void SCR_RunCinematic() {
    if (CL_PendingCinematicReady())
        CL_StartPendingCinematic();
    if (!ValidHandle(CL_handle))
        return;
    // A full-screen video that ends in this call has already set CL_handle to -1, so the handle is
    // tested again below. A finished in-game video that holds its last frame is not stopped; it
    // stays until someone asks.
    int status = CIN_RunCinematic(CL_handle);
    // An in-game video that ended before its first frame ends as a finished one.
    if (qbPlayingInGameCinematic && ValidHandle(CL_handle) &&
        (status == CIN_ENDED || (status == CIN_IDLE && !cinTable[CL_handle].holdAtEnd)))
        SCR_StopCinematic(0);
}

// The scrolling text over the full-screen video: from 9 s after its start,
// faded out up to 81 s, when it ends the cinematic.
static void SCR_DrawCrawl(int crawl) {
    int elapsed = cls.realTime - CL_iPlaybackStartTime;
    byte color[4] = {255, 235, 127, 255};
    if (elapsed >= 78500) {
        // The fade runs over 2480 ms. At 78500 f is a little over 1 and the colour stays; at 79760
        // it is 0.5 and gives 127, 117, 63, 127. Past 81000 it is negative, and is caught first
        // because a negative float has no defined value as a byte.
        float f = static_cast<float>(81000 - elapsed) / 2480.0f;
        if (f < 0) {
            color[0] = color[1] = color[2] = color[3] = 0;
        } else if (f <= 1) {
            color[0] = static_cast<byte>(255 * f);
            color[1] = static_cast<byte>(235 * f);
            color[2] = static_cast<byte>(127 * f);
            color[3] = static_cast<byte>(255 * f);
        }
    }
    // The far edge has a tenth of the brightness but the same alpha, so the text darkens with
    // distance instead of turning transparent.
    byte far[4] = {static_cast<byte>(color[0] * 0.1f), static_cast<byte>(color[1] * 0.1f),
                   static_cast<byte>(color[2] * 0.1f), color[3]};
    // The scroll position in texture heights: 0 at 9 s and 1.08 at 81 s. The far edge is always
    // one height behind, so the polygon shows exactly one height of the text.
    float t = static_cast<float>(elapsed - 9000) * 0.000015f;
    polyVert_t verts[4] = {
        {{90, -250, 0}, {1, t}, {color[0], color[1], color[2], color[3]}},
        {{90, 250, 0}, {0, t}, {color[0], color[1], color[2], color[3]}},
        {{715, 250, 1100}, {0, t - 1}, {far[0], far[1], far[2], far[3]}},
        {{715, -250, 1100}, {1, t - 1}, {far[0], far[1], far[2], far[3]}},
    };
    re.ClearScene();
    re.AddPolyToScene(crawl, 4, verts);
    refdef_t view{};
    view.x = 0;
    // The view starts 50 above the screen and is twice as high. On a screen 480 high it runs from
    // -50 to 910 with its middle at 430, which puts the vanishing geometry's centre near the
    // bottom edge.
    view.y = -50;
    view.width = cls.glconfig.vidWidth;
    view.height = cls.glconfig.vidHeight * 2;
    view.fov_x = view.fov_y = 130;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    view.rdflags = 1;
    re.RenderScene(&view);
}

// Starts a stand-by video if one is due, then draws the current one and its crawl. The names are
// copied first because PlayCinematic calls SCR_StopCinematic, which empties the static buffers.
void SCR_DrawCinematic() {
    if (qbInGameCinematicOnStandBy) {
        char name[sizeof(sInGameCinematicStandingBy)];
        Y_strncpyz(name, sInGameCinematicStandingBy, sizeof(name));
        PlayCinematic(name, nullptr, 1);
    } else if (qbTextCrawlFixed && stopCinematicCallCount > 1) {
        char name[sizeof(sTextCrawlFixedCinematic)];
        Y_strncpyz(name, sTextCrawlFixedCinematic, sizeof(name));
        PlayCinematic(name, nullptr, 1);
    }
    if (!ValidHandle(CL_handle))
        return;
    CIN_DrawCinematic(CL_handle);
    int crawl = cinTable[CL_handle].hCRAWLTEXT;
    // No crawl, or less than 9 s played: the picture alone is enough.
    if (!crawl || cls.realTime - CL_iPlaybackStartTime < 9000)
        return;
    SCR_DrawCrawl(crawl);
    if (cls.realTime - CL_iPlaybackStartTime >= 81000) {
        // The crawl's end is the video's end, even if frames are left. RoQShutdown is skipped for
        // a slot that is already idle, as it would close it twice.
        cinTable[CL_handle].status = CIN_ENDED;
        if (currentHandle >= 0) {
            if (cinTable[currentHandle].buf && cinTable[currentHandle].status != CIN_IDLE)
                RoQShutdown();
            else if (!cinTable[currentHandle].buf)
                CIN_CloseSlotFile(currentHandle);
        }
        SCR_StopCinematic(0);
    }
}

// Ends the command cinematic and decides what happens to the names on stand-by. With allowRefusal
// set, a request in the first 1200 ms is ignored: for a start at 5000 it is refused up to 6199 and
// taken from 6200, so a key press meant for the scene before does not skip the video.
void SCR_StopCinematic(int allowRefusal) {
    if (allowRefusal && ValidHandle(CL_handle) && cls.realTime <= CL_iPlaybackStartTime + 1199)
        return;
    if (qbPlayingInGameCinematic)
        Com_DPrintf("In-game Cinematic Stopped\n");
    // At a count of 1 the first of two videos is left in its slot; it is closed when the second
    // one starts and calls this function again.
    if (ValidHandle(CL_handle) && stopCinematicCallCount != 1) {
        CIN_StopCinematic(CL_handle);
        S_StopAllSounds();
        CL_handle = -1;
        if (qbPlayingInGameCinematic)
            re.InitDissolve(0);
    }
    if (cls.state == CONN_CINEMATIC) {
        Com_DPrintf("Cinematic Stopped\n");
        cls.state = CONN_DISCONNECTED;
    }
    bool clearStandBy;
    // With A and B on stand-by, starting A comes through here and makes the count 1. When A ends,
    // the next branch makes it 2 and keeps the game paused; SCR_DrawCinematic then starts B, whose
    // own call lands in the last branch and resets everything.
    if (sInGameCinematicStandingBy[0] && qbTextCrawlFixed) {
        stopCinematicCallCount++;
        clearStandBy = stopCinematicCallCount != 2;
    } else if (stopCinematicCallCount == 1) {
        stopCinematicCallCount = 2;
        clearStandBy = false;
    } else {
        qbTextCrawlFixed = 0;
        sTextCrawlFixedCinematic[0] = 0;
        stopCinematicCallCount = 0;
        clearStandBy = true;
    }
    if (clearStandBy) {
        // Undoes the pause PlayCinematic set for an in-game video. Between two videos this is
        // skipped, so the game does not run on for a moment.
        Cvar_SetValue("cl_paused", 0);
        qbPlayingInGameCinematic = 0;
        qbInGameCinematicOnStandBy = 0;
        sInGameCinematicStandingBy[0] = 0;
    }
    // The music was silenced with the other sounds when the video began; without a game to return
    // to there is none to bring back.
    if (cls.state != CONN_DISCONNECTED)
        S_RestartMusic();
}
