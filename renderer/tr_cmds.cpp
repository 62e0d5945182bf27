// The render command queue and the frame: the writers of the 2-D commands,
// the frame's begin and end, and the performance counters "r_speeds" prints.
// The queue lives in the per-registration block `backEndData`.
#include <cmath>
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_local.h"

// Four bytes always stay free for the end-of-list word.
constexpr int MAX_QUEUED_COMMAND_BYTES = MAX_RENDER_COMMANDS - 4;

// Reserves room for one command and returns its start, or null when the queue is too full. A null
// leaves the queue unchanged, and the writers then drop their command silently.
void *R_GetCommandBuffer(int bytes) {
    renderCommandList_t *cmdList = &backEndData->commands;
    // Rounding up to a multiple of 4 keeps the next command's position 4-byte aligned: 13 becomes
    // 16, while 16 stays 16.
    bytes = (bytes + 3) & ~3;
    // A command this large would not fit even an empty queue, so it is a fatal error rather than a
    // dropped command.
    if (bytes > MAX_QUEUED_COMMAND_BYTES)
        Com_Error(ERR_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
    if (cmdList->used + bytes > MAX_QUEUED_COMMAND_BYTES)
        return nullptr;
    cmdList->used += bytes;
    // `used` has already moved past the new command, so its size is taken off again: with 100
    // bytes used and 16 asked for, `used` becomes 116 and the caller gets offset 100.
    return cmdList->cmds + cmdList->used - bytes;
}

// Closes the queue and hands it to the back end.
static void R_ExecuteQueue() {
    renderCommandList_t *cmdList = &backEndData->commands;
    *reinterpret_cast<int *>(cmdList->cmds + cmdList->used) = RC_END_OF_LIST;
    // Only the fill mark is reset; the bytes stay in place for the back end, which is passed no
    // length and has just the end-of-list word to stop at. New commands overwrite them from the
    // start.
    cmdList->used = 0;
}

// Closes the queue, then prints the counters if asked, then runs the commands. The counters come
// before the back end, so the back-end figures printed exclude the queue being issued now. With
// r_skipBackEnd set the commands are discarded, since the queue has already been reset.
void R_IssueRenderCommands(int runPerformanceCounters) {
    R_ExecuteQueue();
    if (runPerformanceCounters)
        R_PerformanceCounters();
    if (!r_skipBackEnd->integer)
        RB_ExecuteRenderCommands(backEndData->commands.cmds);
}

// Flushes the queue in mid-frame. Passing 0 keeps the counters from being printed and cleared
// before the frame ends.
void R_IssuePendingRenderCommands() {
    if (!tr.registered)
        return;
    R_IssueRenderCommands(0);
}

// Queue positions are only 4-byte aligned and this record holds pointers, so
// it is copied in whole rather than written in place.
void R_AddDrawSurfCmd(drawSurf_t *drawSurfs, int numDrawSurfs) {
    void *space = R_GetCommandBuffer(sizeof(drawSurfsCommand_t));
    if (!space)
        return;
    static drawSurfsCommand_t cmd;
    cmd.commandId = RC_DRAW_SURFS;
    cmd.drawSurfs = drawSurfs;
    cmd.numDrawSurfs = numDrawSurfs;
    // The scene and view settings are copied by value, so later changes to `tr` do not alter a
    // queued view. The surface list is kept only as a pointer and must stay valid until the back
    // end has run.
    cmd.refdef = tr.refdef;
    cmd.viewParms = tr.viewParms;
    memcpy(space, &cmd, sizeof(cmd));
}

// --- 2-D commands ----------------------------------------------------------------------
// The writers do nothing while the renderer is not registered: the queue
// exists only from registration to shutdown.

void RE_SetColor(const float *rgba) {
    static const float white[4] = {1, 1, 1, 1};
    if (!tr.registered)
        return;
    auto *cmd = static_cast<setColorCommand_t *>(R_GetCommandBuffer(sizeof(setColorCommand_t)));
    if (!cmd)
        return;
    cmd->commandId = RC_SET_COLOR;
    // A null colour means opaque white; any other pointer must lead to four floats, which are
    // copied here, so the caller may reuse its array.
    memcpy(cmd->color, rgba ? rgba : white, sizeof(cmd->color));
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader) {
    if (!tr.registered)
        return;
    auto *cmd = static_cast<stretchPicCommand_t *>(R_GetCommandBuffer(sizeof(stretchPicCommand_t)));
    if (!cmd)
        return;
    cmd->commandId = RC_STRETCH_PIC;
    cmd->shader = hShader;
    cmd->x = x;
    cmd->y = y;
    cmd->w = w;
    cmd->h = h;
    cmd->s1 = s1;
    cmd->t1 = t1;
    cmd->s2 = s2;
    cmd->t2 = t2;
}

// Shared writer for both rotated pictures: they use the same record and differ only in the command
// id, which leaves the interpretation of the angle and position to the back end.
static void R_QueueRotatePic(int id, float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                             float a, qhandle_t hShader) {
    if (!tr.registered)
        return;
    auto *cmd = static_cast<rotatePicCommand_t *>(R_GetCommandBuffer(sizeof(rotatePicCommand_t)));
    if (!cmd)
        return;
    cmd->commandId = id;
    cmd->shader = hShader;
    cmd->x = x;
    cmd->y = y;
    cmd->w = w;
    cmd->h = h;
    cmd->s1 = s1;
    cmd->t1 = t1;
    cmd->s2 = s2;
    cmd->t2 = t2;
    cmd->a = a;
}

void RE_RotatePic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, float a,
                  qhandle_t hShader) {
    R_QueueRotatePic(RC_ROTATE_PIC, x, y, w, h, s1, t1, s2, t2, a, hShader);
}

void RE_RotatePic2(float x, float y, float w, float h, float s1, float t1, float s2, float t2, float a,
                   qhandle_t hShader) {
    R_QueueRotatePic(RC_ROTATE_PIC2, x, y, w, h, s1, t1, s2, t2, a, hShader);
}

void RE_Scissor(float x, float y, float w, float h) {
    if (!tr.registered)
        return;
    auto *cmd = static_cast<scissorCommand_t *>(R_GetCommandBuffer(sizeof(scissorCommand_t)));
    if (!cmd)
        return;
    cmd->commandId = RC_SCISSOR;
    cmd->x = x;
    cmd->y = y;
    cmd->w = w;
    cmd->h = h;
}

void RE_RenderWorldEffects() {
    if (!tr.registered)
        return;
    auto *cmd = static_cast<worldEffectsCommand_t *>(R_GetCommandBuffer(sizeof(worldEffectsCommand_t)));
    if (cmd)
        cmd->commandId = RC_WORLD_EFFECTS;
}

// Sets the goggles flags in `tr.refdef` even without a world. R_AddDrawSurfCmd copies that
// structure, so only views queued afterwards carry them.
void RE_LAGoggles() {
    tr.refdef.rdflags |= RDF_doLAGoggles | RDF_doFullbright;
    tr.refdef.doLAGoggles = 1;
    if (!tr.world)
        return;
    // The world loader keeps a spare fog after the last one for this view.
    fog_t *fog = &tr.world->fogs[tr.world->numfogs];
    fog->parms.color[0] = 0.75f;
    // The random term makes green flicker between 0.42 and 0.445 from call to call.
    fog->parms.color[1] = 0.42f + 0.025f * (static_cast<float>(rand()) / 2147483648.0f);
    fog->parms.color[2] = 0.07f;
    fog->parms.depthForOpaque = 10000;
    // The packed colour is derived from the three components above and must be rebuilt whenever
    // they change.
    fog->colorInt = ColorBytes4(fog->parms.color[0], fog->parms.color[1], fog->parms.color[2], 1.0f);
    // The cosine swings the divisor between 9000 and 11000, so the fog's scale pulses slowly with
    // the scene time; at time 0 it is 2 / 11000.
    fog->tcScale = 2.0f / ((1.0f + 0.1f * cosf(tr.refdef.floatTime)) * 10000.0f);
}

// --- The frame ----------------------------------------------------------------------------
void RE_BeginFrame(stereoFrame_t stereoFrame) {
    if (!tr.registered)
        return;
    glState.finishCalled = 0;
    tr.frameSceneNum = 0;
    // Counts calls, so with stereo on the left and right eyes advance it separately.
    tr.frameCount++;

    if (r_measureOverdraw->integer) {
        if (glConfig.stencilBits < 4) {
            ri.Printf(PRINT_ALL, "Warning: not enough stencil bits to measure overdraw: %d\n", glConfig.stencilBits);
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else if (cg_shadows->integer == 2) {
            ri.Printf(PRINT_ALL, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else {
            // GL calls here take effect at once while queued commands run later. Flushing first
            // lets the earlier commands draw under the old state; the other setting changes below
            // flush for the same reason.
            R_IssuePendingRenderCommands();
            ygl.Enable(GL_STENCIL_TEST);
            ygl.StencilMask(~0u);
            ygl.ClearStencil(0);
            ygl.StencilFunc(GL_ALWAYS, 0, ~0u);
            // The stencil value rises whether the depth test passes or fails, so hidden fragments
            // count too. GL_INCR stops at the buffer's maximum, which is 15 with four bits.
            ygl.StencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
    } else if (r_measureOverdraw->modified) {
        R_IssuePendingRenderCommands();
        ygl.Disable(GL_STENCIL_TEST);
    }
    r_measureOverdraw->modified = 0;

    if (r_textureMode->modified || r_ext_texture_filter_anisotropic->modified) {
        R_IssuePendingRenderCommands();
        GL_TextureMode(r_textureMode->string);
        r_textureMode->modified = 0;
        r_ext_texture_filter_anisotropic->modified = 0;
    }

    if (r_gamma->modified) {
        r_gamma->modified = 0;
        R_IssuePendingRenderCommands();
        R_SetColorMappings();
    }

    if (!r_ignoreGLErrors->integer) {
        // Flushing first makes errors raised by the queued commands visible to the check below.
        R_IssuePendingRenderCommands();
        const GLenum err = ygl.GetError();
        if (err != GL_NO_ERROR)
            Com_Error(ERR_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", err);
    }

    int buffer;
    // Without stereo only the centre frame is accepted; with stereo only left or right is, each
    // with its own back buffer.
    if (!glConfig.stereoEnabled) {
        if (stereoFrame != STEREO_CENTER)
            Com_Error(ERR_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
        buffer = GL_BACK;
    } else if (stereoFrame == STEREO_LEFT) {
        buffer = GL_BACK_LEFT;
    } else if (stereoFrame == STEREO_RIGHT) {
        buffer = GL_BACK_RIGHT;
    } else {
        Com_Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    }
    auto *cmd = static_cast<drawBufferCommand_t *>(R_GetCommandBuffer(sizeof(drawBufferCommand_t)));
    if (!cmd)
        return;
    cmd->commandId = RC_DRAW_BUFFER;
    cmd->buffer = buffer;
}

// The swap command always fits: the 2-D writers leave its four bytes free,
// so a full queue still ends its frame.
void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
    // When the renderer is not registered, the caller's two times are left unwritten.
    if (!tr.registered)
        return;
    renderCommandList_t *cmdList = &backEndData->commands;
    *reinterpret_cast<int *>(cmdList->cmds + cmdList->used) = RC_SWAP_BUFFERS;
    cmdList->used += sizeof(swapBuffersCommand_t);
    R_IssueRenderCommands(1);
    R_InitNextFrame();

    if (frontEndMsec)
        *frontEndMsec = tr.frontEndMsec;
    // The times are cleared whether or not the caller asked for them, so each frame starts from
    // zero.
    tr.frontEndMsec = 0;
    if (backEndMsec)
        *backEndMsec = backEnd.pc.msec;
    backEnd.pc.msec = 0;
}

// --- Counters --------------------------------------------------------------------------------
void R_PerformanceCounters() {
    // The setting chooses only what is printed; the clearing after the switch happens for every
    // value, including those that print nothing.
    switch (r_speeds->integer) {
    case 1: {
        // A zero r_texturebits falls back to the display's colour depth. A sum of 1048576 at 32
        // bits then prints as 4.00MB.
        const int texelBits = r_texturebits->integer ? r_texturebits->integer : glConfig.colorBits;
        ri.Printf(PRINT_ALL, "%i/%i shdrs/srfs %i leafs %i vrts %i/%i tris %.2fMB tex %.2f dc\n", backEnd.pc.c_shaders,
                  backEnd.pc.c_surfaces, tr.pc.c_leafs, backEnd.pc.c_vertexes, backEnd.pc.c_indexes / 3,
                  backEnd.pc.c_totalIndexes / 3, R_SumOfUsedImages(0) * texelBits / 8.0f / 1048576.0f,
                  glConfig.vidWidth && glConfig.vidHeight
                      ? backEnd.pc.c_overDraw / static_cast<float>(glConfig.vidWidth * glConfig.vidHeight)
                      : 0.0f);
        break;
    }
    case 2:
        ri.Printf(PRINT_ALL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", tr.pc.c_sphere_cull_patch_in,
                  tr.pc.c_sphere_cull_patch_clip, tr.pc.c_sphere_cull_patch_out, tr.pc.c_box_cull_patch_in,
                  tr.pc.c_box_cull_patch_clip, tr.pc.c_box_cull_patch_out);
        ri.Printf(PRINT_ALL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", tr.pc.c_sphere_cull_md3_in,
                  tr.pc.c_sphere_cull_md3_clip, tr.pc.c_sphere_cull_md3_out, tr.pc.c_box_cull_md3_in,
                  tr.pc.c_box_cull_md3_clip, tr.pc.c_box_cull_md3_out);
        break;
    case 3:
        ri.Printf(PRINT_ALL, "viewcluster: %i\n", tr.viewCluster);
        break;
    case 4:
        // Nothing is printed when no light vertices were counted. Indexes are divided by 3 to give
        // triangles.
        if (backEnd.pc.c_dlightVertexes)
            ri.Printf(PRINT_ALL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", tr.pc.c_dlightSurfaces,
                      tr.pc.c_dlightSurfacesCulled, backEnd.pc.c_dlightVertexes, backEnd.pc.c_dlightIndexes / 3);
        break;
    case 5:
        ri.Printf(PRINT_ALL, "zFar: %.0f\n", tr.viewParms.zFar);
        break;
    case 6:
        ri.Printf(PRINT_ALL, "flare adds:%i tests:%i renders:%i\n", backEnd.pc.c_flareAdds, backEnd.pc.c_flareTests,
                  backEnd.pc.c_flareRenders);
        break;
    case 7: {
        const float textures = R_SumOfUsedImages(1) / 1048576.0f;
        // Two colour buffers plus depth and stencil: 640 x 480 with 32, 24 and 8 bits is 96 bits a
        // pixel, or 3.52 MB. The cast makes the product a float before it can overflow an int.
        const float buffers = static_cast<float>(glConfig.vidWidth) * glConfig.vidHeight *
                              (2 * glConfig.colorBits + glConfig.depthBits + glConfig.stencilBits) / 8.0f / 1048576.0f;
        ri.Printf(PRINT_ALL, "Tex MB %.2f + buffers %.2f MB = Total %.2fMB\n", textures, buffers, textures + buffers);
        break;
    }
    default:
        break;
    }
    const int frontEndMsec = tr.frontEndMsec;
    memset(&tr.pc, 0, sizeof(tr.pc));
    tr.frontEndMsec = frontEndMsec;
    // The back end's time lies inside the block being cleared, and RE_EndFrame reads it only after
    // this function has run, so it is carried across the clear.
    const int backEndMsec = backEnd.pc.msec;
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
    backEnd.pc.msec = backEndMsec;
}
