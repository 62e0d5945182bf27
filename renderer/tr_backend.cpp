// The back end: the cache of the GL state it last set (`glState`), its own
// record (`backEnd`), the 2-D drawing commands, the buffer and swap commands
// and the loop that executes the render command queue.
#include <cstdlib>
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_local.h"

glstate_t glState;
backEndState_t backEnd;

// --- The GL state cache -----------------------------------------------------------------
void GL_Bind(image_t *image) {
    if (!image) {
        ri.Printf(PRINT_WARNING, "GL_Bind: NULL image\n");
        image = tr.defaultImage;
    }
    int texnum = image ? static_cast<int>(image->textureNumber) : 0;
    if (r_nobind->integer && tr.dlightImage)
        texnum = static_cast<int>(tr.dlightImage->textureNumber);
    if (glState.currenttextures[glState.currenttmu] != texnum) {
        glState.currenttextures[glState.currenttmu] = texnum;
        if (image)
            image->lastBoundFrame = tr.frameCount;
        ygl.BindTexture(GL_TEXTURE_2D, texnum);
    }
}

void GL_SelectTexture(int unit) {
    if (glState.currenttmu == unit)
        return;
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS)
        Com_Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
    static const char *const comments[MAX_TEXTURE_UNITS][2] = {
        {"glActiveTextureARB( GL_TEXTURE0_ARB )\n", "glClientActiveTextureARB( GL_TEXTURE0_ARB )\n"},
        {"glActiveTextureARB( GL_TEXTURE1_ARB )\n", "glClientActiveTextureARB( GL_TEXTURE1_ARB )\n"},
        {"glActiveTextureARB( GL_TEXTURE2_ARB )\n", "glClientActiveTextureARB( GL_TEXTURE2_ARB )\n"},
        {"glActiveTextureARB( GL_TEXTURE3_ARB )\n", "glClientActiveTextureARB( GL_TEXTURE3_ARB )\n"},
    };
    ygl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLimp_LogComment(comments[unit][0]);
    ygl.ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLimp_LogComment(comments[unit][1]);
    glState.currenttmu = unit;
}

void GL_Cull(int cullType) {
    if (glState.faceCulling == cullType)
        return;
    glState.faceCulling = cullType;
    if (backEnd.projection2D)
        return;
    if (cullType == CT_TWO_SIDED) {
        ygl.Disable(GL_CULL_FACE);
        return;
    }
    ygl.Enable(GL_CULL_FACE);
    const bool front = (cullType == CT_FRONT_SIDED) != (backEnd.viewParms.isMirror != 0);
    ygl.CullFace(front ? GL_FRONT : GL_BACK);
}

void GL_TexEnv(int env) {
    if (env == glState.texEnv[glState.currenttmu])
        return;
    switch (env) {
    case GL_MODULATE:
    case GL_REPLACE:
    case GL_DECAL:
    case GL_ADD:
        break;
    default:
        Com_Error(ERR_DROP, "GL_TexEnv: invalid env '%d' passed\n", env);
    }
    glState.texEnv[glState.currenttmu] = env;
    ygl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(env));
}

static GLenum SrcBlendFactor(unsigned bits) {
    switch (bits & GLS_SRCBLEND_BITS) {
    case GLS_SRCBLEND_ZERO:
        return GL_ZERO;
    case GLS_SRCBLEND_ONE:
        return GL_ONE;
    case GLS_SRCBLEND_DST_COLOR:
        return GL_DST_COLOR;
    case GLS_SRCBLEND_ONE_MINUS_DST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case GLS_SRCBLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GLS_SRCBLEND_DST_ALPHA:
        return GL_DST_ALPHA;
    case GLS_SRCBLEND_ONE_MINUS_DST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case GLS_SRCBLEND_ALPHA_SATURATE:
        return GL_SRC_ALPHA_SATURATE;
    default:
        Com_Error(ERR_DROP, "GL_State: invalid src blend state bits\n");
    }
}

static GLenum DstBlendFactor(unsigned bits) {
    switch (bits & GLS_DSTBLEND_BITS) {
    case GLS_DSTBLEND_ZERO:
        return GL_ZERO;
    case GLS_DSTBLEND_ONE:
        return GL_ONE;
    case GLS_DSTBLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case GLS_DSTBLEND_ONE_MINUS_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case GLS_DSTBLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GLS_DSTBLEND_DST_ALPHA:
        return GL_DST_ALPHA;
    case GLS_DSTBLEND_ONE_MINUS_DST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    default:
        Com_Error(ERR_DROP, "GL_State: invalid dst blend state bits\n");
    }
}

void GL_State(unsigned long stateBits) {
    const unsigned bits = static_cast<unsigned>(stateBits);
    const unsigned diff = bits ^ glState.glStateBits;
    if (!diff)
        return;

    if (diff & GLS_DEPTHFUNC_EQUAL)
        ygl.DepthFunc(bits & GLS_DEPTHFUNC_EQUAL ? GL_EQUAL : GL_LEQUAL);

    if (diff & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
        if (bits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
            const GLenum src = SrcBlendFactor(bits);
            const GLenum dst = DstBlendFactor(bits);
            ygl.Enable(GL_BLEND);
            ygl.BlendFunc(src, dst);
        } else {
            ygl.Disable(GL_BLEND);
        }
    }

    if (diff & GLS_DEPTHMASK_TRUE)
        ygl.DepthMask(bits & GLS_DEPTHMASK_TRUE ? GL_TRUE : GL_FALSE);

    if (diff & GLS_POLYMODE_LINE)
        ygl.PolygonMode(GL_FRONT_AND_BACK, bits & GLS_POLYMODE_LINE ? GL_LINE : GL_FILL);

    if (diff & GLS_DEPTHTEST_DISABLE) {
        if (bits & GLS_DEPTHTEST_DISABLE)
            ygl.Disable(GL_DEPTH_TEST);
        else
            ygl.Enable(GL_DEPTH_TEST);
    }

    if (diff & GLS_ATEST_BITS) {
        switch (bits & GLS_ATEST_BITS) {
        case 0:
            ygl.Disable(GL_ALPHA_TEST);
            break;
        case GLS_ATEST_GT_0:
            ygl.Enable(GL_ALPHA_TEST);
            ygl.AlphaFunc(GL_GREATER, 0.0f);
            break;
        case GLS_ATEST_LT_80:
            ygl.Enable(GL_ALPHA_TEST);
            ygl.AlphaFunc(GL_LESS, 0.5f);
            break;
        case GLS_ATEST_GE_80:
            ygl.Enable(GL_ALPHA_TEST);
            ygl.AlphaFunc(GL_GEQUAL, 0.5f);
            break;
        case GLS_ATEST_GE_C0:
            ygl.Enable(GL_ALPHA_TEST);
            ygl.AlphaFunc(GL_GEQUAL, 0.75f);
            break;
        default:
            // Combinations of the test bits name no test: the alpha test stays as it is.
            break;
        }
    }
    glState.glStateBits = bits;
}

// --- 2-D -------------------------------------------------------------------------------
void RB_SetGL2D() {
    backEnd.projection2D = 1;
    ygl.Viewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    ygl.Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    ygl.MatrixMode(GL_PROJECTION);
    ygl.LoadIdentity();
    ygl.Ortho(0, 640, 480, 0, 0, 1);
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.LoadIdentity();
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    ygl.Disable(GL_CULL_FACE);
    ygl.Disable(GL_CLIP_PLANE0);
    backEnd.refdef.time = ri.Milliseconds();
    backEnd.refdef.floatTime = backEnd.refdef.time * 0.001f;
}

void SetViewportAndScissor() {
    ygl.MatrixMode(GL_PROJECTION);
    ygl.LoadMatrixf(backEnd.viewParms.projectionMatrix);
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.Viewport(backEnd.viewParms.viewportX, backEnd.viewParms.viewportY, backEnd.viewParms.viewportWidth,
                 backEnd.viewParms.viewportHeight);
    ygl.Scissor(backEnd.viewParms.viewportX, backEnd.viewParms.viewportY, backEnd.viewParms.viewportWidth,
                backEnd.viewParms.viewportHeight);
}

void RB_ShowImages() {
    if (!backEnd.projection2D)
        RB_SetGL2D();
    ygl.Finish();
    const int cellW = glConfig.vidWidth / 20;
    const int cellH = glConfig.vidHeight / 15;
    R_Images_StartIteration();
    int i = 0;
    for (image_t *image = R_Images_GetNextIteration(); image; image = R_Images_GetNextIteration(), i++) {
        float w = static_cast<float>(cellW);
        float h = static_cast<float>(cellH);
        const float x = static_cast<float>(i % 20 * cellW);
        const float y = static_cast<float>(i / 20 * cellH);
        if (r_showImages->integer == 2) {
            w *= image->width / 512.0f;
            h *= image->height / 512.0f;
        }
        GL_Bind(image);
        ygl.Begin(GL_QUADS);
        ygl.TexCoord2f(0, 0);
        ygl.Vertex2f(x, y);
        ygl.TexCoord2f(1, 0);
        ygl.Vertex2f(x + w, y);
        ygl.TexCoord2f(1, 1);
        ygl.Vertex2f(x + w, y + h);
        ygl.TexCoord2f(0, 1);
        ygl.Vertex2f(x, y + h);
        ygl.End();
    }
    ygl.Finish();
}

static unsigned g_uiCurrentPixelShaderType;

void BeginPixelShader(unsigned type, unsigned id) {
    if (type == GL_FRAGMENT_PROGRAM_ARB && ygl.BindProgramARB) {
        ygl.Enable(GL_FRAGMENT_PROGRAM_ARB);
        ygl.BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, id);
    }
    g_uiCurrentPixelShaderType = type;
}

void EndPixelShader() {
    if (g_uiCurrentPixelShaderType)
        ygl.Disable(g_uiCurrentPixelShaderType);
}

// --- Commands ------------------------------------------------------------------------------
static byte ColorByte2D(float c) {
    const float scaled = c * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<byte>(scaled);
}

static const void *RB_SetColor(const void *data) {
    const auto *cmd = static_cast<const setColorCommand_t *>(data);
    for (int i = 0; i < 4; i++)
        backEnd.color2D[i] = ColorByte2D(cmd->color[i]);
    return cmd + 1;
}

static const void *RB_StretchPic(const void *data) {
    const auto *cmd = static_cast<const stretchPicCommand_t *>(data);
    if (!backEnd.projection2D)
        RB_SetGL2D();
    shader_t *shader = R_GetShaderByHandle(cmd->shader);
    if (shader != tess.shader) {
        if (tess.numIndexes)
            RB_EndSurface();
        backEnd.currentEntity = &backEnd.entity2D;
        RB_BeginSurface(shader, 0);
    }
    RB_CheckOverflow(4, 6);
    const int v = tess.numVertexes;
    const int n = tess.numIndexes;
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    const unsigned quad[6] = {3, 0, 2, 2, 0, 1};
    for (int i = 0; i < 6; i++)
        tess.indexes[n + i] = v + quad[i];
    const float corners[4][2] = {
        {cmd->x, cmd->y}, {cmd->x + cmd->w, cmd->y}, {cmd->x + cmd->w, cmd->y + cmd->h}, {cmd->x, cmd->y + cmd->h}};
    const float st[4][2] = {{cmd->s1, cmd->t1}, {cmd->s2, cmd->t1}, {cmd->s2, cmd->t2}, {cmd->s1, cmd->t2}};
    for (int i = 0; i < 4; i++) {
        tess.xyz[v + i][0] = corners[i][0];
        tess.xyz[v + i][1] = corners[i][1];
        tess.xyz[v + i][2] = 0;
        tess.texCoords[v + i][0][0] = st[i][0];
        tess.texCoords[v + i][0][1] = st[i][1];
        memcpy(tess.vertexColors[v + i], backEnd.color2D, 4);
    }
    return cmd + 1;
}

static const void *RB_Scissor(const void *data) {
    const auto *cmd = static_cast<const scissorCommand_t *>(data);
    if (!backEnd.projection2D)
        RB_SetGL2D();
    if (cmd->x >= 0)
        ygl.Scissor(static_cast<GLint>(cmd->x), static_cast<GLint>(glConfig.vidHeight - cmd->y - cmd->h),
                    static_cast<GLsizei>(cmd->w), static_cast<GLsizei>(cmd->h));
    else
        ygl.Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    return cmd + 1;
}

static image_t *FirstStageImage(const shader_t *shader) {
    return shader && shader->stages ? shader->stages[0].bundle[0].image : nullptr;
}

static void RB_DrawRotatedQuad(const rotatePicCommand_t *cmd, image_t *image, const float corners[4][2], float tx,
                               float ty) {
    ygl.Color4ubv(backEnd.color2D);
    ygl.PushMatrix();
    ygl.Translatef(tx, ty, 0);
    ygl.Rotatef(cmd->a, 0, 0, 1);
    GL_Bind(image);
    const float st[4][2] = {{cmd->s1, cmd->t1}, {cmd->s2, cmd->t1}, {cmd->s2, cmd->t2}, {cmd->s1, cmd->t2}};
    ygl.Begin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        ygl.TexCoord2f(st[i][0], st[i][1]);
        ygl.Vertex2f(corners[i][0], corners[i][1]);
    }
    ygl.End();
    ygl.PopMatrix();
}

static const void *RB_RotatePic(const void *data) {
    const auto *cmd = static_cast<const rotatePicCommand_t *>(data);
    shader_t *shader = R_GetShaderByHandle(cmd->shader);
    image_t *image = FirstStageImage(shader);
    if (image) {
        if (!backEnd.projection2D)
            RB_SetGL2D();
        const float corners[4][2] = {{-cmd->w, 0}, {0, 0}, {0, cmd->h}, {-cmd->w, cmd->h}};
        RB_DrawRotatedQuad(cmd, image, corners, cmd->x + cmd->w, cmd->y);
    }
    return cmd + 1;
}

static const void *RB_RotatePic2(const void *data) {
    const auto *cmd = static_cast<const rotatePicCommand_t *>(data);
    shader_t *shader = R_GetShaderByHandle(cmd->shader);
    if (shader && shader->numStages) {
        image_t *image = FirstStageImage(shader);
        if (image) {
            if (!backEnd.projection2D)
                RB_SetGL2D();
            GL_State(shader->stages[0].stateBits);
            const float hw = cmd->w / 2, hh = cmd->h / 2;
            const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
            RB_DrawRotatedQuad(cmd, image, corners, cmd->x, cmd->y);
            GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
        }
    }
    return cmd + 1;
}

static void RB_ClearWith(float r, float g, float b) {
    ygl.ClearColor(r, g, b, 1.0f);
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

static const void *RB_DrawBuffer(const void *data) {
    const auto *cmd = static_cast<const drawBufferCommand_t *>(data);
    ygl.DrawBuffer(cmd->buffer);

    if (!(backEnd.refdef.rdflags & RDF_NOWORLDMODEL) && tr.world) {
        if (tr.refdef.rdflags & RDF_doLAGoggles) {
            const fog_t &fog = tr.world->fogs[tr.world->numfogs];
            RB_ClearWith(fog.parms.color[0], fog.parms.color[1], fog.parms.color[2]);
            return cmd + 1;
        }
        if (tr.world->globalFog != -1 && tr.sceneCount > 0) {
            const fog_t &fog = tr.world->fogs[tr.world->globalFog];
            RB_ClearWith(fog.parms.color[0], fog.parms.color[1], fog.parms.color[2]);
            return cmd + 1;
        }
    }

    if (r_clear->integer) {
        static const float colors[9][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1},   {0, 1, 1},
                                           {1, 0, 1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0.5f}};
        int choice = r_clear->integer;
        if (choice == 42)
            choice = ((rand() % 0x7FFF) * 9 >> 15) + 1;
        const float *color = choice >= 1 && choice <= 8 ? colors[choice - 1] : colors[8];
        RB_ClearWith(color[0], color[1], color[2]);
    }
    return cmd + 1;
}

static const void *RB_SwapBuffers(const void *data) {
    const auto *cmd = static_cast<const swapBuffersCommand_t *>(data);
    if (tess.numIndexes)
        RB_EndSurface();
    if (r_showImages->integer)
        RB_ShowImages();
    if (r_measureOverdraw->integer) {
        const int pixels = glConfig.vidWidth * glConfig.vidHeight;
        byte *stencil = static_cast<byte *>(Z_Malloc(pixels, TAG_TEMP_WORKSPACE, 0));
        ygl.ReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
        long sum = 0;
        for (int i = 0; i < pixels; i++)
            sum += stencil[i];
        backEnd.pc.c_overDraw += static_cast<float>(sum);
        Z_Free(stencil);
    }
    if (!glState.finishCalled)
        ygl.Finish();
    GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = 0;
    return cmd + 1;
}

static const void *RB_WorldEffects(const void *data) {
    const auto *cmd = static_cast<const worldEffectsCommand_t *>(data);
    if (tess.shader && tess.numIndexes)
        RB_EndSurface();
    RB_RenderWorldEffects();
    if (tess.shader)
        RB_BeginSurface(tess.shader, tess.fogNum);
    return cmd + 1;
}

// Copied out of the queue, whose positions are only 4-byte aligned.
static const void *RB_DrawSurfsCommand(const void *data) {
    static drawSurfsCommand_t cmd;
    memcpy(&cmd, data, sizeof(cmd));
    RB_DrawSurfs(&cmd);
    return static_cast<const byte *>(data) + sizeof(cmd);
}

void RB_ExecuteRenderCommands(const void *data) {
    const int start = ri.Milliseconds();
    const byte *p = static_cast<const byte *>(data);
    for (;;) {
        p = reinterpret_cast<const byte *>((reinterpret_cast<uintptr_t>(p) + 3) & ~static_cast<uintptr_t>(3));
        int id;
        memcpy(&id, p, sizeof(id));
        const void *next;
        switch (id) {
        case RC_SET_COLOR:
            next = RB_SetColor(p);
            break;
        case RC_STRETCH_PIC:
            next = RB_StretchPic(p);
            break;
        case RC_SCISSOR:
            next = RB_Scissor(p);
            break;
        case RC_ROTATE_PIC:
            next = RB_RotatePic(p);
            break;
        case RC_ROTATE_PIC2:
            next = RB_RotatePic2(p);
            break;
        case RC_DRAW_SURFS:
            next = RB_DrawSurfsCommand(p);
            break;
        case RC_DRAW_BUFFER:
            next = RB_DrawBuffer(p);
            break;
        case RC_SWAP_BUFFERS:
            next = RB_SwapBuffers(p);
            break;
        case RC_WORLD_EFFECTS:
            next = RB_WorldEffects(p);
            break;
        default:
            backEnd.pc.msec = ri.Milliseconds() - start;
            return;
        }
        p = static_cast<const byte *>(next);
    }
}
