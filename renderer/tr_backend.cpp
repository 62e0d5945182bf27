// The back end: the cache of the GL state it last set (`glState`), its own
// record (`backEnd`), the drawing of a view's sorted draw surfaces with the
// dynamic glow pass and its programs, the 2-D drawing commands, the buffer and
// swap commands and the loop that executes the render command queue.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/zone.h"
#include "renderer/tr_local.h"

// Mirrors GL's state so that a call is made only when a value changes. Two styles meet here:
// binds, texture environments, culling and state bits reach GL at once, while arrays and texture
// units are only noted as wanted until GL_ApplyArrays compares them with what is set. Code that
// calls `ygl` directly on a cached value must put it back or correct the cache, or a later cached
// call will be skipped.
glstate_t glState;
backEndState_t backEnd;

// --- The GL state cache -----------------------------------------------------------------
static void SelectActiveUnit(int unit) {
    // The active unit decides which unit later texture calls act on; it is separate from the
    // client unit, which governs texture coordinate arrays. The cache is written after the GL
    // call, so both hold the same unit on return.
    if (glState.currenttmu == unit)
        return;
    static const char *const comments[MAX_TEXTURE_UNITS] = {
        "glActiveTextureARB( GL_TEXTURE0_ARB )\n",
        "glActiveTextureARB( GL_TEXTURE1_ARB )\n",
        "glActiveTextureARB( GL_TEXTURE2_ARB )\n",
        "glActiveTextureARB( GL_TEXTURE3_ARB )\n",
    };
    ygl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLimp_LogComment(comments[unit]);
    glState.currenttmu = unit;
}

// Client-side twin of SelectActiveUnit. The two are apart because GL_ApplyArrays may move the
// client unit alone while it sets coordinate pointers, without disturbing the unit that binds go
// to.
static void SelectClientUnit(int unit) {
    if (glState.clientTmu == unit)
        return;
    static const char *const comments[MAX_TEXTURE_UNITS] = {
        "glClientActiveTextureARB( GL_TEXTURE0_ARB )\n",
        "glClientActiveTextureARB( GL_TEXTURE1_ARB )\n",
        "glClientActiveTextureARB( GL_TEXTURE2_ARB )\n",
        "glClientActiveTextureARB( GL_TEXTURE3_ARB )\n",
    };
    ygl.ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLimp_LogComment(comments[unit]);
    glState.clientTmu = unit;
}

// Binds a 2-D texture on a unit, falling back to the default image for null and to texture 0 when
// that is null too. The unit becomes active only if its texture really changes, so a caller that
// needs the unit active must select it itself.
void GL_BindUnit(int unit, image_t *image) {
    if (!image) {
        ri.Printf(PRINT_WARNING, "GL_Bind: NULL image\n");
        image = tr.defaultImage;
    }
    int texnum = image ? static_cast<int>(image->textureNumber) : 0;
    // With r_nobind set, the one dynamic light texture replaces the wanted number, while `image`
    // still names the requested image and still gets its frame mark below.
    if (r_nobind->integer && tr.dlightImage)
        texnum = static_cast<int>(tr.dlightImage->textureNumber);
    if (glState.currenttextures[unit] != texnum) {
        SelectActiveUnit(unit);
        glState.currenttextures[unit] = texnum;
        // The frame mark is written only when the bind reaches GL; an image that stays bound on
        // its unit keeps the older number.
        if (image)
            image->lastBoundFrame = tr.frameCount;
        ygl.BindTexture(GL_TEXTURE_2D, texnum);
    }
}

void GL_Bind(image_t *image) { GL_BindUnit(glState.currenttmu, image); }

// Brings both the server and the client unit to the same number. The early return needs both to
// match, because GL_ApplyArrays can leave the client unit somewhere else.
void GL_SelectTexture(int unit) {
    if (glState.currenttmu == unit && glState.clientTmu == unit)
        return;
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS)
        Com_Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
    SelectActiveUnit(unit);
    SelectClientUnit(unit);
}

// --- Client arrays ------------------------------------------------------------------------
constexpr unsigned ARRAY_COLORS = 1;
// Bit 0 is the colour array, so the coordinate arrays start at bit 1: unit 0 gives 2, unit 1 gives
// 4 and unit 3 gives 16.
constexpr unsigned ArrayTexCoords(int unit) { return 2u << unit; }

// Only notes the wish; GL hears of it in GL_ApplyArrays. Null turns the array off but leaves the
// remembered pointer, which goes unread while the bit is clear.
void GL_ColorArray(const void *colors) {
    if (colors) {
        glState.arraysWanted |= ARRAY_COLORS;
        glState.colorsWanted = colors;
    } else {
        glState.arraysWanted &= ~ARRAY_COLORS;
    }
}

void GL_TexCoordArray(int unit, const void *st) {
    if (st) {
        glState.arraysWanted |= ArrayTexCoords(unit);
        glState.texCoordsWanted[unit] = st;
    } else {
        glState.arraysWanted &= ~ArrayTexCoords(unit);
    }
}

// Notes whether 2-D texturing is wanted on a unit. GL_ApplyArrays acts on units 1 and up, so a
// wish for unit 0 changes nothing in GL.
void GL_TextureUnit(int unit, bool enabled) {
    if (enabled)
        glState.unitsWanted |= 1u << unit;
    else
        glState.unitsWanted &= ~(1u << unit);
}

// Unlike the colour and coordinate arrays, the position pointer is sent at once. The stride of 16
// bytes means each position takes four floats, of which GL reads three.
void GL_VertexArray(const void *xyz) {
    if (glState.vertexes == xyz)
        return;
    glState.vertexes = xyz;
    ygl.VertexPointer(3, GL_FLOAT, 16, xyz);
}

// Brings GL's client arrays and texture units into line with what the setters noted, and must run
// before anything that draws. For example, wanted 3 (colours, unit 0) against set 5 (colours, unit
// 1) gives a difference of 6: unit 0 is enabled, unit 1 disabled and the colours are left alone.
void GL_ApplyArrays() {
    const unsigned wanted = glState.arraysWanted;
    const unsigned changed = wanted ^ glState.arraysSet;
    // The pointer is compared apart from the enable bit, since a wanted array may move while it
    // stays enabled. New contents at the same address need no call, as GL reads client arrays when
    // it draws.
    if ((wanted & ARRAY_COLORS) && glState.colorsSet != glState.colorsWanted) {
        glState.colorsSet = glState.colorsWanted;
        ygl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, glState.colorsSet);
    }
    if (changed & ARRAY_COLORS)
        (wanted & ARRAY_COLORS ? ygl.EnableClientState : ygl.DisableClientState)(GL_COLOR_ARRAY);
    for (int unit = 0; unit < MAX_TEXTURE_UNITS; unit++) {
        const unsigned bit = ArrayTexCoords(unit);
        if ((wanted & bit) && glState.texCoordsSet[unit] != glState.texCoordsWanted[unit]) {
            SelectClientUnit(unit);
            glState.texCoordsSet[unit] = glState.texCoordsWanted[unit];
            ygl.TexCoordPointer(2, GL_FLOAT, 0, glState.texCoordsSet[unit]);
        }
        if (changed & bit) {
            // Both the pointer and the enable act on the client unit, so it is chosen again here;
            // the call costs nothing when the pointer step above already chose it.
            SelectClientUnit(unit);
            (wanted & bit ? ygl.EnableClientState : ygl.DisableClientState)(GL_TEXTURE_COORD_ARRAY);
        }
    }
    glState.arraysSet = wanted;

    const unsigned units = glState.unitsWanted ^ glState.unitsSet;
    if (!units)
        return;
    // Switching units moves the active one, so it is remembered and selected again at the end;
    // callers may count on their active unit surviving this call.
    const int current = glState.currenttmu;
    for (int unit = 1; unit < MAX_TEXTURE_UNITS; unit++) {
        if (!(units & (1u << unit)))
            continue;
        SelectActiveUnit(unit);
        (glState.unitsWanted & (1u << unit) ? ygl.Enable : ygl.Disable)(GL_TEXTURE_2D);
    }
    glState.unitsSet = glState.unitsWanted;
    SelectActiveUnit(current);
}

// In 2-D mode the wish is cached but GL is left as it is, with culling off from RB_SetGL2D.
// RB_BeginDrawingView resets the cache to -1 outside hyperspace, so that a type cached this way is
// not mistaken for one GL has.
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
    // A mirror reverses the winding, so the culled side is swapped. Front-sided without a mirror
    // gives true != false, and GL_FRONT is culled; in a mirror it gives true != true, and GL_BACK
    // is culled.
    const bool front = (cullType == CT_FRONT_SIDED) != (backEnd.viewParms.isMirror != 0);
    ygl.CullFace(front ? GL_FRONT : GL_BACK);
}

void GL_TexEnvUnit(int unit, int env) {
    if (env == glState.texEnv[unit])
        return;
    // The mode is checked before the cache and GL take it, so that an unknown value is not
    // remembered as the unit's current environment.
    switch (env) {
    case GL_MODULATE:
    case GL_REPLACE:
    case GL_DECAL:
    case GL_ADD:
        break;
    default:
        Com_Error(ERR_DROP, "GL_TexEnv: invalid env '%d' passed\n", env);
    }
    SelectActiveUnit(unit);
    glState.texEnv[unit] = env;
    ygl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(env));
}

void GL_TexEnv(int env) { GL_TexEnvUnit(glState.currenttmu, env); }

// Maps the source field of the state bits to GL's factor. No value follows the switch, so the
// default case depends on Com_Error not returning.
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

// Destination counterpart of SrcBlendFactor, with the source colour taking the place of the
// destination colour among the choices. It too depends on Com_Error not returning for bits that
// name no factor.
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

// Applies a whole set of state bits, touching GL only for the groups that differ from the last
// set. The argument is complete, not an addition: a bit left out is switched back, so 0 means
// depth test on, depth writes off, filled polygons, no blending and no alpha test.
void GL_State(unsigned long stateBits) {
    const unsigned bits = static_cast<unsigned>(stateBits);
    const unsigned diff = bits ^ glState.glStateBits;
    if (!diff)
        return;

    if (diff & GLS_DEPTHFUNC_EQUAL)
        ygl.DepthFunc(bits & GLS_DEPTHFUNC_EQUAL ? GL_EQUAL : GL_LEQUAL);

    // Blending is off only when both fields are empty. If either is set, both are looked up, and
    // this happens before GL_BLEND is enabled so that invalid bits raise the error with GL's
    // blending still untouched.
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
        // The thresholds fall between 8-bit alpha values: at 0.5, 128 (0.502) passes GL_GEQUAL and
        // 127 (0.498) fails; at 0.75, 192 passes and 191 fails.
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
    // The bits are recorded even where the alpha test was left alone, so the next call compares
    // against these and not against what GL holds for that test.
    glState.glStateBits = bits;
}

// --- 2-D -------------------------------------------------------------------------------
void RB_SetGL2D() {
    GL_Cull(CT_TWO_SIDED);  // before the 2-D flag, which keeps the cache from GL
    backEnd.projection2D = 1;
    ygl.Viewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    ygl.Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    ygl.MatrixMode(GL_PROJECTION);
    ygl.LoadIdentity();
    // 2-D drawing uses a 640 by 480 space with y running down, whatever the window's size; the
    // viewport stretches it over the window.
    ygl.Ortho(0, 640, 480, 0, 0, 1);
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.LoadIdentity();
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    ygl.Disable(GL_CLIP_PLANE0);
    // This overwrites the view's clock with the current time, so 2-D shaders animate in real time.
    // A later view brings its own times when RB_DrawSurfs copies its refdef.
    backEnd.refdef.time = ri.Milliseconds();
    backEnd.refdef.floatTime = backEnd.refdef.time * 0.001f;
}

// Loads the projection and limits drawing to the view's rectangle. The scissor matters beside the
// viewport because a clear obeys only the scissor. It leaves the model-view matrix current, which
// the later matrix loads of the view rely on.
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
        // Images fill a grid of 20 columns and 15 rows, left to right and then down. In a 640 by
        // 480 window a cell is 32 by 32, so image 45 lands in column 5 of row 2, at (160, 64).
        float w = static_cast<float>(cellW);
        float h = static_cast<float>(cellH);
        const float x = static_cast<float>(i % 20 * cellW);
        const float y = static_cast<float>(i / 20 * cellH);
        // Mode 2 shows relative sizes: an image 256 wide takes half a cell's width and one 1024
        // wide covers two, running into its neighbour.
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

// Target last given to BeginPixelShader, which EndPixelShader disables. Zero means none was ever
// given, and then nothing is disabled.
static unsigned g_uiCurrentPixelShaderType;

// Enables and binds only for ARB fragment programs whose entry point exists, yet records the type
// in every case. Each call is meant to be followed by EndPixelShader once the drawing is done.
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

// --- Draw surfaces --------------------------------------------------------------------------
bool g_bRenderGlowingObjects;

// GL's eye space looks down -z; the renderer's looks down +x with z up.
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Depth-range kinds of an entity: the whole range, the weapon's near slice,
// or always in front.
enum { DEPTH_NORMAL = 0, DEPTH_WEAPON = 1, DEPTH_NEAREST = 2 };

// Surfaces of screen-distorting entities, drawn after the rest of the view.
struct postRender_t {
    int fogNum;
    int entNum;
    int dlighted;
    // One of the DEPTH_ kinds, worked out when the surface is put aside so that the later drawing
    // need not look at the entity's flags again.
    int depthRange;
    // Points into the view's own draw list, so the entry is good only while that list is being
    // drawn.
    drawSurf_t *drawSurf;
    shader_t *shader;
};
constexpr int MAX_POST_RENDERS = 128;
// Once all 128 places are taken, StartSurfaceRun stops putting surfaces aside and draws further
// distorting ones in their sorted place.
static postRender_t g_postRenders[MAX_POST_RENDERS];
static int g_numPostRenders;

static void RB_DrawSurface(drawSurf_t *drawSurf) { RB_TessellateSurface(drawSurf->surface); }

// The surface records of a sorted list lie scattered over the world's memory,
// and a face's is hundreds of bytes long: the list asks for the records a few
// surfaces ahead of the one it draws, so that their reads do not stall.
constexpr int SURFACE_PREFETCH_AHEAD = 4;
constexpr int SURFACE_PREFETCH_BYTES = 256;

static void PrefetchSurface(const surfaceType_t *surface) {
    const char *bytes = reinterpret_cast<const char *>(surface);
    // 256 bytes in steps of 64 make four requests, one for each cache line of the common 64-byte
    // size. A prefetch does not fault, so it may reach past the end of a shorter record.
    for (int offset = 0; offset < SURFACE_PREFETCH_BYTES; offset += 64)
        __builtin_prefetch(bytes + offset);
}

// RF_NODEPTH is tested first and so wins when an entity carries RF_DEPTHHACK as well.
static int DepthKindOf(const trRefEntity_t *ent) {
    if (ent->e.renderfx & RF_NODEPTH)
        return DEPTH_NEAREST;
    return ent->e.renderfx & RF_DEPTHHACK ? DEPTH_WEAPON : DEPTH_NORMAL;
}

static void SetDepthRange(int kind) {
    if (kind == DEPTH_NEAREST)
        ygl.DepthRange(0, 0);
    else if (kind == DEPTH_WEAPON)
        ygl.DepthRange(0, 0.3);
    else
        ygl.DepthRange(0, 1);
}

// Makes a scene entity current for drawing: its shader clock, its placement
// and the dynamic lights moved into its space; loads its model matrix.
static void MakeEntityCurrent(int entityNum, float sceneTime) {
    trRefEntity_t *ent = &backEnd.refdef.entities[entityNum];
    backEnd.currentEntity = ent;
    // Taken from the scene's clock and not from the current `floatTime`, which holds the previous
    // entity's. With a scene time of 12.5 and a shader time of 10 the entity's shaders run at 2.5.
    backEnd.refdef.floatTime = sceneTime - ent->e.shaderTime;
    R_RotateForEntity(ent, &backEnd.viewParms, &backEnd.ori);
    if (ent->needDlights)
        R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.ori);
    ygl.LoadMatrixf(backEnd.ori.modelMatrix);
}

// Prepares GL for one view: the finish policy, the projection, the state needed for clearing, the
// clears themselves and the portal's clip plane. It runs once for the normal drawing and again for
// the glow pass, which must keep the depth already there.
static void RB_BeginDrawingView() {
    if (r_finish->integer == 1 && !glState.finishCalled) {
        ygl.Finish();
        glState.finishCalled = 1;
    }
    // With r_finish at 0 the flag is set without a finish having been made, which also keeps
    // RB_SwapBuffers from making one.
    if (r_finish->integer == 0)
        glState.finishCalled = 1;

    backEnd.projection2D = 0;
    SetViewportAndScissor();
    // A depth clear obeys the depth mask, so depth writes must be on before ygl.Clear below. The
    // same call also turns blending and the alpha test off and the depth test on.
    GL_State(GLS_DEPTHMASK_TRUE);

    GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
    // The flag is taken back as the stencil clear is requested. RB_RenderDrawSurfList tests it
    // again after the surfaces, so a true value there was set during this drawing.
    if (r_measureOverdraw->integer || (cg_shadows && cg_shadows->integer == 2) || tr_stencilled) {
        clearBits |= GL_STENCIL_BUFFER_BIT;
        tr_stencilled = false;
    }
    const int flags = backEnd.refdef.rdflags;
    const bool noWorld = (flags & RDF_NOWORLDMODEL) != 0;
    const bool fastSky = r_fastsky->integer != 0;
    // Null without a world or when the world's global fog index is -1; the clears below then use
    // grey or are left out.
    const fog_t *globalFog = tr.world && tr.world->globalFog != -1 ? &tr.world->fogs[tr.world->globalFog] : nullptr;
    const float grey[3] = {0.3f, 0.3f, 0.3f};
    const float *fogColor = globalFog ? globalFog->parms.color : grey;
    // Without a sky portal, colour is cleared here only for a fast sky in a world view. With one,
    // only the view that carries RDF_SKYBOXPORTAL may clear here, so that the view drawn over it
    // does not wipe it.
    if (!skyboxportal) {
        if (fastSky && !noWorld && !g_bRenderGlowingObjects) {
            clearBits |= GL_COLOR_BUFFER_BIT;
            ygl.ClearColor(fogColor[0], fogColor[1], fogColor[2], 1);
        }
    } else if (flags & RDF_SKYBOXPORTAL) {
        if (noWorld || fastSky) {
            clearBits |= GL_COLOR_BUFFER_BIT;
            ygl.ClearColor(fogColor[0], fogColor[1], fogColor[2], 1);
        }
    }
    // Global fog together with dynamic glow clears to the fog's colour whichever branch ran above.
    // The glow pass is left out, since it gathers its light over the black that RB_GlowPass has
    // laid down.
    if (!noWorld && r_DynamicGlow->integer && !g_bRenderGlowingObjects && globalFog) {
        clearBits |= GL_COLOR_BUFFER_BIT;
        ygl.ClearColor(globalFog->parms.color[0], globalFog->parms.color[1], globalFog->parms.color[2], 1);
    }
    if (g_bRenderGlowingObjects)
        clearBits &= ~GL_DEPTH_BUFFER_BIT;  // the glowing stages test against the scene's depth
    if (clearBits)
        ygl.Clear(clearBits);

    if (flags & RDF_HYPERSPACE) {
        // The low eight bits of the millisecond clock give a grey ramp that repeats every 256 ms:
        // a time of 1151 leaves 127, a grey of about 0.498.
        const float c = (backEnd.refdef.time & 255) / 255.0f;
        ygl.ClearColor(c, c, c, 1);
        ygl.Clear(GL_COLOR_BUFFER_BIT);
        backEnd.isHyperspace = 1;
    } else {
        backEnd.isHyperspace = 0;
        backEnd.skyRenderedThisView = 0;
        // No cull type equals -1, so the next GL_Cull reaches GL. This is needed because 2-D mode
        // caches types without setting them and because the culled side may change with a mirrored
        // view.
        glState.faceCulling = -1;
        if (backEnd.viewParms.isPortal) {
            // The portal's plane in eye space clips what lies behind it.
            const viewParms_t &view = backEnd.viewParms;
            const cplane_s &plane = view.portalPlane;
            // The plane written in the viewer's own axes: its normal along forward, left and up,
            // then the viewer's distance in front of it. With normal (1, 0, 0), dist 100 and a
            // viewer at x = 150 looking along +x it is (1, 0, 0, 50), which is zero 50 units
            // behind the eye.
            const GLdouble eyePlane[4] = {
                DotProduct(view.ori.axis[0], plane.normal), DotProduct(view.ori.axis[1], plane.normal),
                DotProduct(view.ori.axis[2], plane.normal), DotProduct(plane.normal, view.ori.origin) - plane.dist};
            // GL transforms a clip plane by the model-view matrix current at the call, so the axis
            // change must be loaded first. The flip sends a point 10 units ahead, (10, 0, 0), to
            // (0, 0, -10).
            ygl.LoadMatrixf(s_flipMatrix);
            ygl.ClipPlane(GL_CLIP_PLANE0, eyePlane);
            ygl.Enable(GL_CLIP_PLANE0);
        } else {
            ygl.Disable(GL_CLIP_PLANE0);
        }
    }
}

// A safe integer of a float that may be huge or not a number.
static int ClampToInt(float v, int lo, int hi) {
    // Written as a negated comparison so that a NaN, for which every ordering is false, also comes
    // out as `lo`.
    if (!(v > static_cast<float>(lo)))
        return lo;
    // The upper bound is tested before the cast, because converting a float outside int's range is
    // undefined. A value of 1e20 therefore gives `hi`.
    return v >= static_cast<float>(hi) ? hi : static_cast<int>(v);
}

// One axis of the distortion square's start: the entity's projected centre
// less half the size, kept inside the window.
static int DistortionStart(float offset, float fov, float distance, int windowSize, int size) {
    const float half = windowSize * 0.5f;
    // Perspective projection around the window's middle. The factor 90 / fov is 1 at 90 degrees
    // and grows as the view narrows, moving the entity further from the middle.
    const float centre = offset * (90.0f / fov) * (half / distance) + half;
    // Subtracting from the window's size flips the axis, as the offset is positive to the left. In
    // a 640 window at offset 0 with size 100, the centre is 320 and the start 640 - 50 - 320 =
    // 270, so the square spans 270 to 370. The clamp keeps a huge projection from overflowing the
    // integers.
    int start = windowSize - size / 2 - ClampToInt(centre, -2 * windowSize, 2 * windowSize);
    // Moving the start back keeps the whole square inside the window at full size. It needs a size
    // no larger than the window, which the caller's limit provides.
    if (start + size > windowSize)
        start = windowSize - size;
    return start < 0 ? 0 : start;
}

// Copies the window around a distorting entity into the screen image that
// its surface samples. The side comes from the game's radius: it is kept
// within the window and the largest texture, and nothing is copied when it is
// not positive, since a failed copy would surface as the next frame's GL error.
static void CaptureDistortionSquare(const trRefEntity_t *ent) {
    // Bound before the early returns, so the copy goes to this image; when nothing is copied it
    // keeps its former contents.
    GL_Bind(tr.screenImage);
    const viewParms_t &view = backEnd.viewParms;
    vec3_t delta;
    VectorSubtract(ent->e.origin, view.ori.origin, delta);
    const float distance = DotProduct(delta, view.ori.axis[0]);
    // Entities behind the eye or almost at it are refused, since the projection divides by this
    // distance. The negated test refuses a NaN as well.
    if (!(distance >= 0.01f))
        return;
    int limit = glConfig.vidWidth < glConfig.vidHeight ? glConfig.vidWidth : glConfig.vidHeight;
    if (glConfig.maxTextureSize > 0 && glConfig.maxTextureSize < limit)
        limit = glConfig.maxTextureSize;
    const int size = ClampToInt(ent->e.radius, 0, limit);
    if (size <= 0)
        return;
    const int x =
        DistortionStart(DotProduct(delta, view.ori.axis[1]), backEnd.refdef.fov_x, distance, glConfig.vidWidth, size);
    // The up offset is negated because the window's rows count from the bottom: an entity above
    // the middle gets a smaller centre and thus, after the flip in DistortionStart, a larger y.
    const int y =
        DistortionStart(-DotProduct(delta, view.ori.axis[2]), backEnd.refdef.fov_y, distance, glConfig.vidHeight, size);
    ygl.CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, x, y, size, size, 0);
}

// Draws the surfaces put aside, from the last to the first, each as its own batch. It writes the
// last depth kind it set to the caller's variable, so that the caller knows whether the full range
// must be restored.
static void RB_DrawPostRenders(float sceneTime, int *depthKind) {
    int lastCaptured = -1;
    for (int i = g_numPostRenders - 1; i >= 0; i--) {
        const postRender_t &post = g_postRenders[i];
        RB_BeginSurface(post.shader, post.fogNum);
        MakeEntityCurrent(post.entNum, sceneTime);
        SetDepthRange(post.depthRange);
        *depthKind = post.depthRange;
        const trRefEntity_t *ent = backEnd.currentEntity;
        // Neighbouring surfaces of one entity share a single copy of the screen. Since the batch
        // of the entity before has already ended, a new copy includes that entity's distortion.
        if ((ent->e.renderfx & RF_DISTORTION) && post.entNum != lastCaptured) {
            CaptureDistortionSquare(ent);
            lastCaptured = post.entNum;
        }
        RB_DrawSurface(post.drawSurf);
        RB_EndSurface();
    }
    g_numPostRenders = 0;
}

// What the draw list has set up so far: the batch's shader, fog and lights,
// the entity and its depth range.
struct drawListState_t {
    // The view's clock as it was before any entity changed `floatTime`; the entities' times are
    // all measured from it.
    float sceneTime;
    // Null until the first batch is begun, which also tells the end of the list whether a batch is
    // open.
    shader_t *oldShader;
    int oldFogNum, oldDlighted, oldEntityNum;
    int depthKind;
    bool shadowsFinished;
};

// A surface whose key differs from the last drawn one's: the batch, entity
// and depth range it needs are set up. Returns the key of the surfaces drawn
// from now on: the surface's own when it is to be drawn now, another when it
// is skipped (the glow pass's surfaces without glow, or kept for after the
// view: a distorting entity's).
static int64_t StartSurfaceRun(drawListState_t &list, const drawSurf_t *drawSurf, int64_t oldSort) {
    int entityNum, fogNum, dlighted;
    shader_t *shader;
    // The key packs entity, shader, fog and light flag, so equal keys mean that nothing needs
    // changing; this function is reached only when the key differs.
    R_DecomposeSort(drawSurf->sort, &entityNum, &shader, &fogNum, &dlighted);
    // Returning the old key makes the caller skip this surface, and later ones with the same key
    // come here and are skipped too. The open batch is left as it was, so a surface with the old
    // key can still join it.
    if (g_bRenderGlowingObjects && !shader->hasGlow)
        return oldSort;

    if (entityNum != REFENTITYNUM_WORLD && g_numPostRenders < MAX_POST_RENDERS &&
        (backEnd.refdef.entities[entityNum].e.renderfx & RF_DISTORTION)) {
        postRender_t &post = g_postRenders[g_numPostRenders++];
        post.fogNum = fogNum;
        post.entNum = entityNum;
        post.dlighted = dlighted;
        post.depthRange = DepthKindOf(&backEnd.refdef.entities[entityNum]);
        post.drawSurf = const_cast<drawSurf_t *>(drawSurf);
        post.shader = shader;
        // No key equals -1, so the caller skips this surface and the next one comes here again,
        // even with the same key. That is how each surface of a distorting entity gets its own
        // entry.
        return -1;
    }

    // A change of entity alone does not break the batch when the shader allows merging; a change
    // of shader, fog or light flag does.
    if (shader != list.oldShader || fogNum != list.oldFogNum || dlighted != list.oldDlighted ||
        (entityNum != list.oldEntityNum && !shader->entityMergable)) {
        if (list.oldShader) {
            // The open batch has to be closed before the code below changes the entity, the matrix
            // and the depth range, because it is drawn with whatever is current at that moment.
            RB_EndSurface();
            // Shadows darken what is opaque, before the first translucent batch.
            if (!g_bRenderGlowingObjects && !list.shadowsFinished && shader->sort > static_cast<float>(SS_BANNER)) {
                GL_ApplyArrays();
                RB_ShadowFinish();
                list.shadowsFinished = true;
            }
        }
        RB_BeginSurface(shader, fogNum);
        list.oldShader = shader;
        list.oldFogNum = fogNum;
        list.oldDlighted = dlighted;
    }

    // Compared apart from the batch, since a new batch may belong to the same entity and a merged
    // batch may span several.
    if (entityNum != list.oldEntityNum) {
        int kind = DEPTH_NORMAL;
        if (entityNum == REFENTITYNUM_WORLD) {
            backEnd.currentEntity = &tr.worldEntity;
            backEnd.refdef.floatTime = list.sceneTime;
            backEnd.ori = backEnd.viewParms.world;
            // The lights were last moved into the space of whichever entity came before, so going
            // back to the world moves them again.
            R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.ori);
            ygl.LoadMatrixf(backEnd.ori.modelMatrix);
        } else {
            MakeEntityCurrent(entityNum, list.sceneTime);
            kind = DepthKindOf(backEnd.currentEntity);
        }
        if (kind != list.depthKind) {
            SetDepthRange(kind);
            list.depthKind = kind;
        }
        list.oldEntityNum = entityNum;
    }
    return drawSurf->sort;
}

// Draws one view's sorted list. Runs of equal keys go into a shared batch, StartSurfaceRun makes
// the changes between runs, then come the distortion, the surfaces put aside and any shadows still
// owed. RB_GlowPass calls it a second time for the same list, so it has to leave the clock and the
// matrix as the world's.
void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs) {
    RB_BeginDrawingView();
    backEnd.pc.c_surfaces += numDrawSurfs;
    backEnd.currentEntity = &tr.worldEntity;

    drawListState_t list;
    // Must be read before the first entity is set up, as that overwrites `floatTime`.
    list.sceneTime = backEnd.refdef.floatTime;
    list.oldShader = nullptr;
    // -1 matches no entity number, so the first surface drawn sets up its entity, the world
    // included, and loads its matrix.
    list.oldFogNum = list.oldDlighted = list.oldEntityNum = -1;
    list.depthKind = DEPTH_NORMAL;
    list.shadowsFinished = false;
    g_numPostRenders = 0;

    // Most surfaces share the key of the one before and go straight into the
    // batch. The surfaces far enough from the end have their records fetched
    // ahead, the last few not.
    int64_t oldSort = -1;  // no key yet: every real key is 32 bits
    drawSurf_t *drawSurf = drawSurfs;
    drawSurf_t *const end = drawSurfs + (numDrawSurfs > 0 ? numDrawSurfs : 0);
    // With 10 surfaces the first loop draws 0 to 5 while asking for 4 to 9, and the second draws 6
    // to 9. With four or fewer the first loop does not run, so no element past the end is read.
    drawSurf_t *const prefetchEnd = numDrawSurfs > SURFACE_PREFETCH_AHEAD ? end - SURFACE_PREFETCH_AHEAD : drawSurfs;
    for (; drawSurf < prefetchEnd; drawSurf++) {
        PrefetchSurface(drawSurf[SURFACE_PREFETCH_AHEAD].surface);
        // The assignment is part of the test: a new key calls StartSurfaceRun, and the surface is
        // drawn only if its own key comes back. An unchanged key skips the call altogether.
        if (drawSurf->sort != oldSort && (oldSort = StartSurfaceRun(list, drawSurf, oldSort)) != drawSurf->sort)
            continue;
        RB_TessellateSurface(drawSurf->surface);
    }
    for (; drawSurf < end; drawSurf++) {
        if (drawSurf->sort != oldSort && (oldSort = StartSurfaceRun(list, drawSurf, oldSort)) != drawSurf->sort)
            continue;
        RB_TessellateSurface(drawSurf->surface);
    }
    shader_t *const oldShader = list.oldShader;
    int depthKind = list.depthKind;
    const bool shadowsFinished = list.shadowsFinished;
    const float sceneTime = list.sceneTime;
    // The last batch has no following key to close it. No batch is open when the list was empty or
    // every surface was skipped or put aside.
    if (oldShader)
        RB_EndSurface();
    GL_ApplyArrays();  // what follows draws on its own
    // `tr_distortionPrePost` decides whether the fill comes before the surfaces put aside or after
    // them, at the second test below; only one of the two can run.
    if (tr_stencilled && tr_distortionPrePost) {
        RB_CaptureScreenImage();
        RB_DistortionFill();
    }

    RB_DrawPostRenders(sceneTime, &depthKind);
    GL_ApplyArrays();

    // The glow pass walks the same list again from the same clock.
    backEnd.refdef.floatTime = sceneTime;
    backEnd.currentEntity = &tr.worldEntity;
    // The matrix of the last entity is still loaded here, so the world's is put back before the
    // fill and the shadows.
    ygl.LoadMatrixf(backEnd.viewParms.world.modelMatrix);
    if (depthKind != DEPTH_NORMAL)
        ygl.DepthRange(0, 1);
    if (tr_stencilled && !tr_distortionPrePost)
        RB_DistortionFill();
    // Reached when no translucent batch followed an earlier one, so that the loop never came to
    // finishing the shadows.
    if (!shadowsFinished && !g_bRenderGlowingObjects)
        RB_ShadowFinish();
}

// --- The dynamic glow pass ------------------------------------------------------------------
// Four taps of the blur: the quad's texture coordinate moved by the four
// offsets in environment parameters 0 to 3, one for each texture unit.
static const char g_glowVertexProgram[] = "!!ARBvp1.0\n"
                                          "ATTRIB iPos = vertex.position;\n"
                                          "ATTRIB iColor = vertex.color;\n"
                                          "ATTRIB iTex = vertex.texcoord[0];\n"
                                          "PARAM mvp[4] = { state.matrix.mvp };\n"
                                          "DP4 result.position.x, mvp[0], iPos;\n"
                                          "DP4 result.position.y, mvp[1], iPos;\n"
                                          "DP4 result.position.z, mvp[2], iPos;\n"
                                          "DP4 result.position.w, mvp[3], iPos;\n"
                                          "MOV result.color, iColor;\n"
                                          "ADD result.texcoord[0], iTex, program.env[0];\n"
                                          "ADD result.texcoord[1], iTex, program.env[1];\n"
                                          "ADD result.texcoord[2], iTex, program.env[2];\n"
                                          "ADD result.texcoord[3], iTex, program.env[3];\n"
                                          "END\n";

// The four rectangle samples, each weighted by environment parameter 0.
static const char g_glowFragmentProgram[] = "!!ARBfp1.0\n"
                                            "TEMP t0, t1, t2, t3, sum;\n"
                                            "TEX t0, fragment.texcoord[0], texture[0], RECT;\n"
                                            "TEX t1, fragment.texcoord[1], texture[1], RECT;\n"
                                            "TEX t2, fragment.texcoord[2], texture[2], RECT;\n"
                                            "TEX t3, fragment.texcoord[3], texture[3], RECT;\n"
                                            "MUL sum, t0, program.env[0];\n"
                                            "MAD sum, t1, program.env[0], sum;\n"
                                            "MAD sum, t2, program.env[0], sum;\n"
                                            "MAD result.color, t3, program.env[0], sum;\n"
                                            "END\n";

// Loads one program; false, with the GL's own message printed, when it does
// not compile. The GL's error flag is taken back so that the frame's error
// check does not turn the refusal into a fatal error later.
static bool LoadGlowProgram(GLenum target, unsigned *id, const char *text, const char *what) {
    ygl.GenProgramsARB(1, id);
    ygl.BindProgramARB(target, *id);
    ygl.ProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(strlen(text)), text);
    GLint errorPosition = -1;
    // The position is -1 when the program text was accepted; otherwise it is the place in the text
    // where loading stopped.
    ygl.GetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition == -1)
        return true;
    const GLubyte *message = ygl.GetString(GL_PROGRAM_ERROR_STRING_ARB);
    ri.Printf(PRINT_WARNING, "ARB_InitGlowShaders: the glow %s program does not compile at %d: %s\n", what,
              errorPosition, message ? reinterpret_cast<const char *>(message) : "");
    // A GL keeps one flag per kind of error: a few reads empty them all.
    int reads = 0;
    // The count ends the loop after eight reads, in case the GL never reports that it has no
    // error.
    while (ygl.GetError() != GL_NO_ERROR && ++reads < 8)
        continue;
    // The program's name stays in `*id` although its text was refused; ARB_InitGlowShaders then
    // releases it through ARB_DeleteGlowShaders.
    return false;
}

void ARB_DeleteGlowShaders() {
    // Zeroing each name makes a second call harmless and marks the programs as absent even when
    // the delete entry point is missing.
    for (unsigned *program : {&tr.glowVShader, &tr.glowPShader}) {
        if (*program && ygl.DeleteProgramsARB)
            ygl.DeleteProgramsARB(1, program);
        *program = 0;
    }
}

void ARB_InitGlowShaders() {
    // Every registration loads them again: the ones a registration before
    // made go first.
    ARB_DeleteGlowShaders();
    // Without these entry points no program is made, and both names stay zero from the deletion
    // above.
    if (!ygl.GenProgramsARB || !ygl.BindProgramARB || !ygl.ProgramStringARB)
        return;
    // A refused vertex program keeps the fragment one from being tried. Either failure falls
    // through to the clean-up, which frees what was made and turns the effect off.
    if (LoadGlowProgram(GL_VERTEX_PROGRAM_ARB, &tr.glowVShader, g_glowVertexProgram, "vertex") &&
        LoadGlowProgram(GL_FRAGMENT_PROGRAM_ARB, &tr.glowPShader, g_glowFragmentProgram, "fragment"))
        return;
    ARB_DeleteGlowShaders();
    ri.Printf(PRINT_WARNING, "Dynamic Glow disabled\n");
    g_bDynamicGlowSupported = false;
    ri.Cvar_Set("r_DynamicGlow", "0");
}

// Copies the view's viewport into a window-sized rectangle texture.
static void CopyViewportInto(unsigned texture) {
    ygl.Disable(GL_TEXTURE_2D);
    ygl.Enable(GL_TEXTURE_RECTANGLE_ARB);
    // Rectangle textures have a binding of their own beside the 2-D one, so binding directly here
    // leaves the cached 2-D texture numbers true.
    ygl.BindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    // Copies into storage the texture already has, starting at its (0, 0) wherever the viewport
    // lies in the window.
    ygl.CopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, backEnd.viewParms.viewportX, backEnd.viewParms.viewportY,
                          backEnd.viewParms.viewportWidth, backEnd.viewParms.viewportHeight);
    ygl.Disable(GL_TEXTURE_RECTANGLE_ARB);
    ygl.Enable(GL_TEXTURE_2D);
}

// The blur's result, glow-sized at the viewport's corner, into the blur image.
static void CopyGlowRegionToBlur(int glowWidth, int glowHeight) {
    // Acts on the active unit, which BindRectangleOnUnits leaves at 0. The source corner is the
    // viewport's own, because the blur changes the view's width and height but not its position.
    ygl.BindTexture(GL_TEXTURE_RECTANGLE_ARB, tr.blurImage);
    ygl.CopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, backEnd.viewParms.viewportX, backEnd.viewParms.viewportY,
                          glowWidth, glowHeight);
}

static void BindRectangleOnUnits(unsigned texture) {
    // Counting down leaves unit 0 active at the end, for the copies that bind on the active unit.
    // All four units get the same texture, as the fragment program reads one tap from each.
    for (int unit = 3; unit >= 0; unit--) {
        GL_SelectTexture(unit);
        ygl.BindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        ygl.Enable(GL_TEXTURE_RECTANGLE_ARB);
        if (unit == 0)
            ygl.Disable(GL_TEXTURE_2D);
    }
}

static void SetBlurTaps(float offset) {
    // The taps lie on the corners of a square around each sample. Rectangle textures are addressed
    // in texels, so an offset of 0.1 is a tenth of a texel whatever the texture's size.
    const float taps[4][2] = {{-offset, -offset}, {-offset, offset}, {offset, -offset}, {offset, offset}};
    for (unsigned i = 0; i < 4; i++)
        ygl.ProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, i, taps[i][0], taps[i][1], 0, 0);
}

// A quad over (0, 0)-(w, h) of a top-down orthographic space, showing the
// rectangle texture's (0, 0)-(s, t), whose rows run bottom-up.
static void DrawRectangleQuad(float w, float h, float s, float t) {
    ygl.Begin(GL_QUADS);
    ygl.TexCoord2f(0, t);
    ygl.Vertex2f(0, 0);
    ygl.TexCoord2f(0, 0);
    ygl.Vertex2f(0, h);
    ygl.TexCoord2f(s, 0);
    ygl.Vertex2f(w, h);
    ygl.TexCoord2f(s, t);
    ygl.Vertex2f(w, 0);
    ygl.End();
}

// Saves both matrices and sets up a space with y running down. PopOrtho must follow, as the view's
// matrices lie on the stacks until then.
static void PushOrtho(float w, float h) {
    ygl.MatrixMode(GL_PROJECTION);
    ygl.PushMatrix();
    ygl.LoadIdentity();
    ygl.Ortho(0, w, h, 0, -1, 1);
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.PushMatrix();
    ygl.LoadIdentity();
}

static void PopOrtho() {
    ygl.MatrixMode(GL_PROJECTION);
    ygl.PopMatrix();
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.PopMatrix();
}

// Runs after the view has been drawn: saves the picture, draws the glowing stages alone against
// the depth left behind, blurs them at a small size in the viewport's corner and lays the result
// over the saved picture. It depends on the view's depth still being in the buffer.
static void RB_GlowPass(const drawSurfsCommand_t *cmd) {
    CopyViewportInto(tr.sceneImage);
    // Black leaves nothing but the glowing stages in the colour buffer for the copy into
    // `tr.screenGlow`.
    ygl.ClearColor(0, 0, 0, 0);
    ygl.Clear(GL_COLOR_BUFFER_BIT);

    // While set, the list skips shaders without glow, keeps the depth buffer and leaves the
    // shadows out. It must be cleared again before the next view is drawn.
    g_bRenderGlowingObjects = true;
    RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
    g_bRenderGlowingObjects = false;
    ygl.Finish();
    CopyViewportInto(tr.screenGlow);

    // The blur runs at the glow size in the viewport's corner.
    const int viewWidth = backEnd.viewParms.viewportWidth;
    const int viewHeight = backEnd.viewParms.viewportHeight;
    const int glowWidth = r_DynamicGlowWidth->integer;
    const int glowHeight = r_DynamicGlowHeight->integer;
    // The view's own size is lent to the blur so that SetViewportAndScissor and the copies work on
    // the small corner; the saved values go back before the composite.
    backEnd.viewParms.viewportWidth = glowWidth;
    backEnd.viewParms.viewportHeight = glowHeight;
    SetViewportAndScissor();
    ygl.Disable(GL_CLIP_PLANE0);
    GL_Cull(CT_TWO_SIDED);
    PushOrtho(static_cast<float>(glowWidth), static_cast<float>(glowHeight));
    // With blending off, each blur pass replaces what the pass before left in the corner instead
    // of adding to it.
    GL_State(GLS_DEPTHTEST_DISABLE);

    // A quarter for each of the four taps keeps the brightness at intensity 1. At 1.2 each tap
    // weighs 0.3, so a pass brightens by 1.2 and two passes by 1.44, until the colour buffer
    // clamps.
    const float weight = 0.25f * r_DynamicGlowIntensity->value;
    ygl.Enable(GL_VERTEX_PROGRAM_ARB);
    ygl.BindProgramARB(GL_VERTEX_PROGRAM_ARB, tr.glowVShader);
    BeginPixelShader(GL_FRAGMENT_PROGRAM_ARB, tr.glowPShader);
    ygl.ProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, weight, weight, weight, 1);

    BindRectangleOnUnits(tr.screenGlow);
    float extentWidth = static_cast<float>(glConfig.vidWidth);
    float extentHeight = static_cast<float>(glConfig.vidHeight);
    const int passes = r_DynamicGlowPasses->integer;
    if (passes > 0) {
        float offset = 0.1f;
        SetBlurTaps(offset);
        // With 3 passes, the first shrinks the window-sized glow image into the corner, and the
        // second and third blur the blur image into it again, with taps at 0.1, 0.1 + delta and
        // 0.1 + 2 * delta. Each result is copied back before the next pass reads it.
        for (int pass = 1;; pass++) {
            DrawRectangleQuad(static_cast<float>(glowWidth), static_cast<float>(glowHeight), extentWidth, extentHeight);
            CopyGlowRegionToBlur(glowWidth, glowHeight);
            offset += r_DynamicGlowDelta->value;
            if (pass >= passes)
                break;
            SetBlurTaps(offset);
            // From here on the passes read their own result. It fills only the glow-sized part of
            // the blur image, so the extents shrink to match, unless `g_bTextureRectangleHack`
            // keeps them at the window's size.
            if (pass == 1) {
                if (!g_bTextureRectangleHack) {
                    extentWidth = static_cast<float>(glowWidth);
                    extentHeight = static_cast<float>(glowHeight);
                }
                BindRectangleOnUnits(tr.blurImage);
                CopyGlowRegionToBlur(glowWidth, glowHeight);
            }
        }
    }

    // Counts down for the same reason as BindRectangleOnUnits: unit 0 ends up active, and 2-D
    // texturing is switched on again for it just below.
    for (int unit = 3; unit >= 0; unit--) {
        GL_SelectTexture(unit);
        ygl.Disable(GL_TEXTURE_RECTANGLE_ARB);
    }
    ygl.Enable(GL_TEXTURE_2D);
    ygl.Disable(GL_VERTEX_PROGRAM_ARB);
    EndPixelShader();
    PopOrtho();
    glState.currenttmu = 0;

    // Composite at the window's size: the scene (unless only the glow is
    // wanted), then the blurred glow added over it.
    CopyGlowRegionToBlur(glowWidth, glowHeight);
    backEnd.viewParms.viewportWidth = viewWidth;
    backEnd.viewParms.viewportHeight = viewHeight;
    SetViewportAndScissor();
    ygl.Clear(GL_COLOR_BUFFER_BIT);
    ygl.Disable(GL_CLIP_PLANE0);
    GL_Cull(CT_TWO_SIDED);
    const float windowWidth = static_cast<float>(glConfig.vidWidth);
    const float windowHeight = static_cast<float>(glConfig.vidHeight);
    PushOrtho(windowWidth, windowHeight);
    GL_State(GLS_DEPTHTEST_DISABLE);
    ygl.Enable(GL_TEXTURE_RECTANGLE_ARB);
    ygl.Color4f(1, 1, 1, 1);
    // Mode 2 leaves the scene out and shows the glow over the cleared view.
    if (r_DynamicGlow->integer != 2) {
        ygl.BindTexture(GL_TEXTURE_RECTANGLE_ARB, tr.sceneImage);
        DrawRectangleQuad(windowWidth, windowHeight, windowWidth, windowHeight);
    }
    // The soft blend gives glow + scene * (1 - glow), which does not pass 1: a glow of 0.6 over a
    // scene of 0.5 gives 0.8. The plain sum would be 1.1 and be clamped.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE |
             (r_DynamicGlowSoft->integer ? GLS_DSTBLEND_ONE_MINUS_SRC_COLOR : GLS_DSTBLEND_ONE));
    ygl.BindTexture(GL_TEXTURE_RECTANGLE_ARB, tr.blurImage);
    DrawRectangleQuad(windowWidth, windowHeight, static_cast<float>(glowWidth), static_cast<float>(glowHeight));
    ygl.Disable(GL_TEXTURE_RECTANGLE_ARB);
    ygl.Enable(GL_TEXTURE_2D);
    PopOrtho();
}

void RB_DrawSurfs(const drawSurfsCommand_t *cmd) {
    // A batch from earlier commands is still waiting and belongs to the state before this view, so
    // it is drawn before the refdef and view are replaced.
    if (tess.numIndexes)
        RB_EndSurface();
    backEnd.refdef = cmd->refdef;
    backEnd.viewParms = cmd->viewParms;
    RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
    if (!(backEnd.refdef.rdflags & RDF_NOWORLDMODEL) && g_bDynamicGlowSupported && r_DynamicGlow->integer)
        RB_GlowPass(cmd);
}

// --- Commands ------------------------------------------------------------------------------
static byte ColorByte2D(float c) {
    const float scaled = c * 255.0f;
    // The negated test sends negative values and NaN to 0, and values of 1 or more give 255 below.
    // Between them the fraction is cut off: 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<byte>(scaled);
}

// Sets the colour that later 2-D pictures take. Like the other handlers it returns the address
// just behind its command, which the loop then aligns.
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
    // Pictures with the same shader gather in one batch; a new shader draws what has gathered and
    // starts afresh with the 2-D entity.
    if (shader != tess.shader) {
        if (tess.numIndexes)
            RB_EndSurface();
        backEnd.currentEntity = &backEnd.entity2D;
        RB_BeginSurface(shader, 0);
    }
    // Makes room before the counts are read, since drawing a full batch starts the counts again.
    RB_CheckOverflow(4, 6);
    const int v = tess.numVertexes;
    const int n = tess.numIndexes;
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    // Two triangles over corners numbered clockwise from the top left. With 8 vertices already in
    // the batch the indexes are 11, 8, 10 and 10, 8, 9.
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
        // The colour is copied into each vertex, so a later colour command does not change
        // pictures already in the batch.
        memcpy(tess.vertexColors[v + i], backEnd.color2D, 4);
    }
    return cmd + 1;
}

static const void *RB_Scissor(const void *data) {
    const auto *cmd = static_cast<const scissorCommand_t *>(data);
    if (!backEnd.projection2D)
        RB_SetGL2D();
    // The command counts y from the top and GL from the bottom: in a window 480 high, y = 100 with
    // h = 50 becomes 330. A negative x asks for the whole window again.
    if (cmd->x >= 0)
        ygl.Scissor(static_cast<GLint>(cmd->x), static_cast<GLint>(glConfig.vidHeight - cmd->y - cmd->h),
                    static_cast<GLsizei>(cmd->w), static_cast<GLsizei>(cmd->h));
    else
        ygl.Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    return cmd + 1;
}

// Gives null for a null shader or one without stages, and the callers then draw nothing.
static image_t *FirstStageImage(const shader_t *shader) {
    return shader && shader->stages ? shader->stages[0].bundle[0].image : nullptr;
}

static void RB_DrawRotatedQuad(const rotatePicCommand_t *cmd, image_t *image, const float corners[4][2], float tx,
                               float ty) {
    ygl.Color4ubv(backEnd.color2D);
    ygl.PushMatrix();
    // The corners are relative to the pivot: the later rotation applies to them first, and the
    // translation then carries the pivot to (tx, ty). The angle is in degrees.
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
        // Turns about the picture's top right corner. With x = 100 and w = 40 the pivot is at 140
        // and the corners run from -40 to 0, so at angle 0 the picture covers 100 to 140.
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
            // Here the command's x and y are the centre: x = 100 and w = 40 cover 80 to 120 at
            // angle 0.
            const float hw = cmd->w / 2, hh = cmd->h / 2;
            const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
            RB_DrawRotatedQuad(cmd, image, corners, cmd->x, cmd->y);
            // The stage's own state was used for the quad, so the usual 2-D state is put back;
            // RB_RotatePic sets none and relies on finding it.
            GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
        }
    }
    return cmd + 1;
}

static void RB_ClearWith(float r, float g, float b) {
    ygl.ClearColor(r, g, b, 1.0f);
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Chooses the buffer and clears colour and depth with it where a reason is found, in this order:
// the goggles' fog, the global fog, then r_clear. The first two return at once, so r_clear has no
// say under them.
static const void *RB_DrawBuffer(const void *data) {
    const auto *cmd = static_cast<const drawBufferCommand_t *>(data);
    ygl.DrawBuffer(cmd->buffer);

    if (!(backEnd.refdef.rdflags & RDF_NOWORLDMODEL) && tr.world) {
        if (tr.refdef.rdflags & RDF_doLAGoggles) {
            // The entry just behind the `numfogs` counted ones, so the fog array has to hold one
            // more than the count.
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
        // Values 1 to 8 pick from the table in order; 9 and every other value, negative ones
        // included, take the last colour.
        const float *color = choice >= 1 && choice <= 8 ? colors[choice - 1] : colors[8];
        RB_ClearWith(color[0], color[1], color[2]);
    }
    return cmd + 1;
}

static const void *RB_SwapBuffers(const void *data) {
    const auto *cmd = static_cast<const swapBuffersCommand_t *>(data);
    // Whatever 2-D batch is still open belongs to this frame and has to be drawn before the
    // buffers are swapped.
    if (tess.numIndexes)
        RB_EndSurface();
    if (r_showImages->integer)
        RB_ShowImages();
    if (r_measureOverdraw->integer) {
        const int pixels = glConfig.vidWidth * glConfig.vidHeight;
        byte *stencil = static_cast<byte *>(Z_Malloc(pixels, TAG_TEMP_WORKSPACE, 0));
        // One byte is read for each pixel, and their sum is the frame's overdraw figure;
        // RB_BeginDrawingView clears the stencil for each view while this is measured.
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
    // The next frame's first 2-D command finds the flag clear and sets the 2-D projection up
    // again.
    backEnd.projection2D = 0;
    return cmd + 1;
}

static const void *RB_WorldEffects(const void *data) {
    const auto *cmd = static_cast<const worldEffectsCommand_t *>(data);
    // The effects draw on their own, so the waiting batch is drawn first to keep the order of the
    // commands.
    if (tess.shader && tess.numIndexes)
        RB_EndSurface();
    RB_RenderWorldEffects();
    // Opens the batch again with the same shader and fog, so that a following picture with this
    // shader can simply add to it.
    if (tess.shader)
        RB_BeginSurface(tess.shader, tess.fogNum);
    return cmd + 1;
}

// Copied out of the queue, whose positions are only 4-byte aligned.
static const void *RB_DrawSurfsCommand(const void *data) {
    // One copy serves all calls, so its contents last only until the next such command.
    static drawSurfsCommand_t cmd;
    memcpy(&cmd, data, sizeof(cmd));
    RB_DrawSurfs(&cmd);
    return static_cast<const byte *>(data) + sizeof(cmd);
}

// Walks the queue, in which every command starts with an int that names its kind and each handler
// returns where its command ends. The time taken is recorded when the walk stops.
void RB_ExecuteRenderCommands(const void *data) {
    const int start = ri.Milliseconds();
    const byte *p = static_cast<const byte *>(data);
    for (;;) {
        // Rounds up to a multiple of 4: an address ending in 5 goes to 8 and one already aligned
        // stays. It must match the padding used when the queue is filled.
        p = reinterpret_cast<const byte *>((reinterpret_cast<uintptr_t>(p) + 3) & ~static_cast<uintptr_t>(3));
        int id;
        memcpy(&id, p, sizeof(id));
        GL_ApplyArrays();  // no command draws with arrays or units a batch left behind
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
            // An id that matches no command ends the list, so the end marker needs no case of its
            // own.
            backEnd.pc.msec = ri.Milliseconds() - start;
            return;
        }
        p = static_cast<const byte *>(next);
    }
}
