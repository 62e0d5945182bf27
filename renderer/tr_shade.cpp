// The back end's batch `tess`: opening and closing it, the generic stage
// iterator that draws it stage by stage, animated-texture binding and the
// element drawing by primitive mode.
#include <cstdlib>
#include <cstring>

#include "renderer/tr_local.h"

// Draws the triangles that surfaces gather in `tess`. RB_BeginSurface notes the shader and picks
// an iterator, surfaces ask RB_CheckOverflow for room and append their vertices and indexes, and
// RB_EndSurface checks the batch, runs the iterator and sets the index count back to 0. The
// generic iterator deforms the geometry first, then fills the colour and coordinate arrays stage
// by stage and passes the indexes to R_DrawElements, with light and fog passes after the stages.
// Colour filling carries over from batch to batch through uniformWord and uniformCount, so code
// that writes svarsColors by another route has to set uniformCount to 0.
shaderCommands_t tess;
// Set when a distortion stage has written to the stencil buffer. The stage loop sets it and does
// not clear it again, unlike lStencilled, which lasts for one draw.
bool tr_stencilled;

// True for a batch of one pass without a multitexture environment: the colour and coordinate
// arrays are then set before the stage loop, and the loop leaves them alone.
static bool setArraysOnce;
static bool lStencilled;  // the current stage wrote stencil bits
// Counts the strips begun by R_DrawStripElements; c_vertexes counts the vertices sent through
// them. DrawElements adds to neither.
static int c_begins;
static int c_vertexes;

// Bit of refdef.rdflags that marks the view in which the portal sky is drawn; RB_EndSurface uses
// it to sort out which batches belong to the view.
constexpr int VIEWFLAG_PORTAL_SKY = 8;
constexpr int GL_ADD_ = 0x104;

// --- Opening, closing and overflow --------------------------------------------------------
// The colour array's run of one colour: svarsColors[0 .. uniformCount) all
// hold uniformWord. A stage of one colour for every vertex writes only the
// part of its batch that the run does not already cover; whatever writes the
// array otherwise ends the run.
static unsigned uniformWord;
// Length of the run, which may be longer than the present batch: a short batch of the same colour
// leaves it as it is, so a later long one still profits.
static int uniformCount;

// Starts an empty batch by resetting the counts; the vertex arrays keep their old contents, so a
// surface has to write each value that its shader reads. A null shader is accepted and gives no
// stages and no passes.
void RB_BeginSurface(shader_t *shader, int fogNum) {
    // The previous batch's surfaces wrote their own colours.
    if (tess.presetColors)
        uniformCount = 0;
    tess.shader = shader;
    tess.fogNum = fogNum;
    tess.dlightBits = 0;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.SSInitializedWind = 0;
    tess.xstages = shader ? shader->stages : nullptr;
    tess.numPasses = shader ? shader->numStages : 0;
    // The choice is made once here and also serves as a mark: RB_EndSurface compares this pointer
    // to tell sky batches from others.
    tess.currentStageIteratorFunc = shader && shader->sky ? RB_StageIteratorSky : RB_StageIteratorGeneric;
    tess.presetColors = false;
}

// Surfaces call this before they write: a batch that would reach the limits
// is drawn and a new one begun, so the last index and position slots stay 0.
void RB_CheckOverflow(int verts, int indexes) {
    // A negative count would pass the test below and then shrink the batch's
    // counts under what its arrays hold.
    if (verts < 0 || indexes < 0)
        Com_Error(ERR_DROP, "RB_CheckOverflow: negative counts (%d verts, %d indices)", verts, indexes);
    // Both tests are strict, which keeps one slot free. With numVertexes at SHADER_MAX_VERTEXES -
    // 10, a surface of 9 vertices still fits and one of 10 causes a flush.
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES)
        return;
    // Flushing comes before the size checks below, so what was gathered so far is still drawn when
    // the new surface proves too big for even an empty batch.
    RB_EndSurface();
    if (verts >= SHADER_MAX_VERTEXES)
        Com_Error(ERR_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES)
        Com_Error(ERR_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    // RB_EndSurface leaves the shader and fog number in `tess`, so the new batch can go on with
    // the same ones. Callers must reread numVertexes and numIndexes afterwards, because both may
    // have dropped to 0.
    RB_BeginSurface(tess.shader, tess.fogNum);
}

// Draws the batch's triangles again as outlines over the finished surface. It turns off the colour
// and coordinate arrays, so one current colour applies to the whole batch.
static void DrawTris() {
    GL_Bind(tr.whiteImage);
    static const float colors[9][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0},          {1, 1, 0}, {0, 0, 1},
                                       {0, 1, 1}, {1, 0, 1}, {0.8f, 0.8f, 0.8f}, {0, 0, 0}};
    int color = r_showtriscolor ? r_showtriscolor->integer : 0;
    // rand() % 32767 is at most 32766, and 32766 * 9 = 294894 shifted right by 15 is 8, so the
    // result stays within the nine rows of the table.
    if (color == 42)
        color = ((rand() % 32767) * 9) >> 15;
    // A number outside the table sets no colour, and neither does a random pick of 0; the lines
    // then take whatever colour is current.
    if (color >= 0 && color <= 8 && !(r_showtriscolor && r_showtriscolor->integer == 42 && color == 0))
        ygl.Color3f(colors[color][0], colors[color][1], colors[color][2]);
    GL_ColorArray(nullptr);
    GL_TexCoordArray(0, nullptr);
    GL_VertexArray(tess.xyz);
    if (ygl.LockArraysEXT)
        ygl.LockArraysEXT(0, tess.numVertexes);
    // Mode 2 keeps the normal depth range and pulls the lines slightly towards the viewer, so
    // hidden triangles stay hidden. Other nonzero values squeeze the depth range to 0, which puts
    // the lines in front of the whole scene.
    if (r_showtris->integer == 2) {
        GL_State(GLS_POLYMODE_LINE);
        ygl.Enable(GL_POLYGON_OFFSET_LINE);
        ygl.PolygonOffset(-1, -2);
        R_DrawElements(tess.numIndexes, tess.indexes);
        ygl.Disable(GL_POLYGON_OFFSET_LINE);
    } else {
        GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
        ygl.DepthRange(0, 0);
        R_DrawElements(tess.numIndexes, tess.indexes);
    }
    if (ygl.UnlockArraysEXT)
        ygl.UnlockArraysEXT();
    // Needed after the 0 to 0 range above, or all later drawing would land at the near plane;
    // after mode 2 it changes nothing.
    ygl.DepthRange(0, 1);
}

// Draws a line of 2 units along each vertex normal, for a look at the normals after deformation.
// It uses immediate mode and so needs no indexes.
static void DrawNormals() {
    // Pending array changes are applied first, as R_DrawElements does, since this function draws
    // without going through it.
    GL_ApplyArrays();
    GL_Bind(tr.whiteImage);
    ygl.Color3f(1, 1, 1);
    ygl.DepthRange(0, 0);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    ygl.Begin(GL_LINES);
    for (int i = 0; i < tess.numVertexes; i++) {
        vec3_t end;
        ygl.Vertex3fv(tess.xyz[i]);
        VectorMA(tess.xyz[i], 2, tess.normal[i], end);
        ygl.Vertex3fv(end);
    }
    ygl.End();
    ygl.DepthRange(0, 1);
}

// Draws the batch and empties it. Each early return past the first one sets numIndexes to 0 as
// well, because a batch left full would be drawn by the next call.
void RB_EndSurface() {
    shaderCommands_t *input = &tess;
    if (!input->numIndexes)
        return;
    // The last slot of each array works as a guard: RB_CheckOverflow keeps batches below it, so a
    // nonzero value there means that a surface wrote without asking for room. The check sees a
    // full array only when the value written is not 0.
    if (input->indexes[SHADER_MAX_INDEXES - 1] != 0)
        Com_Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (input->xyz[SHADER_MAX_VERTEXES - 1][0] != 0)
        Com_Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");

    // Shadow volumes have their own drawing routine and skip the stage iterator, the counters and
    // the debug drawing.
    if (input->shader == tr.shadowShader) {
        RB_ShadowTessEnd();
        input->numIndexes = 0;
        return;
    }
    // Drops batches that sort after the chosen value: with r_debugSort at 2, a shader of sort 3 is
    // left out and one of sort 2 is drawn.
    if (r_debugSort && r_debugSort->integer && r_debugSort->integer < input->shader->sort) {
        input->numIndexes = 0;
        return;
    }
    // With a portal sky the sky is drawn in its own view. The main view therefore drops sky
    // batches, and the portal view drops the others unless drawskyboxportal lets them through.
    if (skyboxportal) {
        const bool sky = input->currentStageIteratorFunc == RB_StageIteratorSky;
        const bool portalView = (backEnd.refdef.rdflags & VIEWFLAG_PORTAL_SKY) != 0;
        if ((!portalView && sky) || (portalView && !sky && !drawskyboxportal)) {
            input->numIndexes = 0;
            return;
        }
    }
    if (!backEnd.projection2D) {
        backEnd.pc.c_shaders++;
        backEnd.pc.c_vertexes += input->numVertexes;
        backEnd.pc.c_indexes += input->numIndexes;
        // Each pass sends the indexes again, and a fog pass sends them once more: 300 indexes with
        // 2 passes and fog count as 900.
        backEnd.pc.c_totalIndexes += input->numIndexes * input->numPasses;
        if (input->fogNum && input->shader->fogPass && r_drawfog->integer)
            backEnd.pc.c_totalIndexes += input->numIndexes;
    }

    // The generic iterator draws through R_DrawElements, which applies the arrays itself; another
    // iterator may draw directly, so pending changes are applied for it here.
    if (input->currentStageIteratorFunc != RB_StageIteratorGeneric)
        GL_ApplyArrays();
    input->currentStageIteratorFunc();

    if (r_showtris && r_showtris->integer)
        DrawTris();
    if (r_shownormals && r_shownormals->integer)
        DrawNormals();
    // numVertexes is not reset here. The next RB_BeginSurface does that, and a second
    // RB_EndSurface in between returns at once because there are no indexes.
    input->numIndexes = 0;
    GLimp_LogComment("----------\n");
}

// --- Elements --------------------------------------------------------------------------------
static void R_ArrayElementDiscrete(GLint index) {
    // In immediate mode glVertex completes the vertex with the attributes current at that moment,
    // so colour and coordinates must come before it.
    ygl.Color4ubv(tess.svarsColors[index]);
    // Bit 1 of unitsSet stands for texture unit 1. When it is in use, both units need a coordinate
    // for each vertex.
    if (glState.unitsSet & 2) {
        ygl.MultiTexCoord2fARB(GL_TEXTURE0_ARB, tess.svarsTexcoords[0][index][0], tess.svarsTexcoords[0][index][1]);
        ygl.MultiTexCoord2fARB(GL_TEXTURE1_ARB, tess.svarsTexcoords[1][index][0], tess.svarsTexcoords[1][index][1]);
    } else {
        ygl.TexCoord2fv(tess.svarsTexcoords[0][index]);
    }
    ygl.Vertex3fv(tess.xyz[index]);
}

// Turns a triangle list into strips by joining a triangle to the one before when they share the
// right edge in the right order. The list 0 1 2, 2 1 3, 2 3 4 goes out as one strip of 5 vertices,
// 0 1 2 3 4, instead of 9. A list that is not empty must hold at least 3 indexes, as those are
// read without a further test.
static void R_DrawStripElements(int numIndexes, const unsigned *indexes, void (*element)(GLint)) {
    if (numIndexes <= 0)
        return;
    ygl.Begin(GL_TRIANGLE_STRIP);
    c_begins++;
    element(indexes[0]);
    element(indexes[1]);
    element(indexes[2]);
    c_vertexes += 3;
    unsigned last[3] = {indexes[0], indexes[1], indexes[2]};
    // A strip flips its winding at each triangle, so the edge that the next triangle must begin
    // with alternates. `even` tells which of the two patterns applies.
    bool even = false;
    for (int i = 3; i + 2 < numIndexes; i += 3) {
        // After 0 1 2 a follower must begin 2 1, and after that one, 2 1 3, the next must begin 2
        // 3. Accepting the edge in another order would turn the triangle's face round and culling
        // could remove it.
        if ((!even && indexes[i] == last[2] && indexes[i + 1] == last[1]) ||
            (even && indexes[i] == last[0] && indexes[i + 1] == last[2])) {
            element(indexes[i + 2]);
            c_vertexes++;
            even = !even;
        } else {
            ygl.End();
            ygl.Begin(GL_TRIANGLE_STRIP);
            c_begins++;
            element(indexes[i]);
            element(indexes[i + 1]);
            element(indexes[i + 2]);
            c_vertexes += 3;
            // A new strip starts with the first winding again, so the pattern goes back to its
            // start too.
            even = false;
        }
        last[0] = indexes[i];
        last[1] = indexes[i + 1];
        last[2] = indexes[i + 2];
    }
    ygl.End();
}

// Single exit for indexed drawing: the stage loop, the fog pass and the outline drawing all come
// through here. It applies the pending arrays first, so callers may set them in any order before
// the call.
void R_DrawElements(int numIndexes, const unsigned *indexes) {
    GL_ApplyArrays();
    int primitives = r_primitives ? r_primitives->integer : 0;
    // 0 means automatic: DrawElements when compiled vertex arrays are present, strips of
    // ArrayElement otherwise.
    if (primitives == 0)
        primitives = ygl.LockArraysEXT ? 2 : 1;
    switch (primitives) {
    case 1:
        R_DrawStripElements(numIndexes, indexes, ygl.ArrayElement);
        break;
    case 2:
        ygl.DrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
        break;
    case 3:
        R_DrawStripElements(numIndexes, indexes, R_ArrayElementDiscrete);
        break;
    // Values outside 1 to 3 draw nothing, which leaves out the triangles while the rest of the
    // work still runs.
    default:
        break;
    }
}

// --- Binding ---------------------------------------------------------------------------------
// The picture a bundle shows now (not a video map's).
static image_t *AnimatedImage(const textureBundle_t *bundle) {
    // With full brightness the lightmap is replaced by white, so multiplying by it leaves the
    // other texture unchanged.
    if (bundle->isLightmap && ((r_fullbright && r_fullbright->integer) || (backEnd.refdef.rdflags & RDF_doFullbright)))
        return tr.whiteImage;
    if (bundle->numImageAnimations <= 1)
        return bundle->image;
    int index;
    // The entity chooses the picture through skinNum here, and time plays no part.
    if (backEnd.currentEntity && (backEnd.currentEntity->e.renderfx & RF_SETANIMINDEX)) {
        index = backEnd.currentEntity->e.skinNum;
    } else {
        // Frames counted in 1024ths so that the speed may be a fraction.
        const double frames =
            static_cast<double>(backEnd.refdef.floatTime) * bundle->imageAnimationSpeed * FUNCTABLE_SIZE;
        // The range is tested before the cast because converting a too large double to int is
        // undefined. At 2.5 seconds and speed 3, frames is 7680, and 7680 >> 10 gives picture 7.
        // NaN fails both tests and gives 0.
        index = frames > 0 && frames < 2147483647.0 ? static_cast<int>(frames) >> 10
                : frames >= 2147483647.0            ? 0x7FFFFFFF >> 10
                                                    : 0;
    }
    // The entity's own number may be negative, and a negative remainder below would index in front
    // of the array.
    if (index < 0)
        index = 0;
    // A one-shot animation stops at its last picture and others loop: with 5 pictures, index 7
    // becomes 4 in the first case and 2 in the second.
    if (bundle->oneShotAnimMap)
        index = index >= bundle->numImageAnimations ? bundle->numImageAnimations - 1 : index;
    else
        index %= bundle->numImageAnimations;
    return bundle->images[index];
}

// Binds to the texture unit that is selected at the time, so DrawMultitextured selects the unit
// before it calls this.
void R_BindAnimatedImage(textureBundle_t *bundle) {
    if (bundle->isVideoMap) {
        // A video map has its frame advanced before it is uploaded, and the animation list is not
        // looked at.
        if (ri.CIN_RunCinematic)
            ri.CIN_RunCinematic(bundle->videoMapHandle);
        if (ri.CIN_UploadCinematic)
            ri.CIN_UploadCinematic(bundle->videoMapHandle);
        return;
    }
    GL_Bind(AnimatedImage(bundle));
}

// --- Colours and coordinates ---------------------------------------------------------------
// Inside fog a blended stage's colours fade by its fog adjustment, whatever made them.
static void FadeColorsByFog(const shaderStage_t *pStage) {
    // Fog number 0 means that the batch lies in no fog.
    if (!tess.fogNum)
        return;
    // The part faded follows the stage's blending: colour, alpha or both are scaled down so that
    // the stage adds less as the fog grows thicker.
    switch (pStage->fogAdjust) {
    case FOGADJUST_RGB:
        RB_CalcModulateColorsByFog(tess.svarsColors[0]);
        break;
    case FOGADJUST_RGBA:
        RB_CalcModulateRGBAsByFog(tess.svarsColors[0]);
        break;
    case FOGADJUST_ALPHA:
        RB_CalcModulateAlphasByFog(tess.svarsColors[0]);
        break;
    default:
        break;
    }
}

// Every vertex of the batch gets `rgba`; the run already there is kept.
static void FillUniformColors(const byte rgba[4]) {
    unsigned word;
    memcpy(&word, rgba, 4);
    byte(*colors)[4] = tess.svarsColors;
    // The run's first colour is checked too: the array is cleared when the renderer starts again.
    if (word != uniformWord || (uniformCount > 0 && memcmp(colors[0], &word, 4) != 0))
        uniformCount = 0;
    const int n = tess.numVertexes;
    // With a run of 100 and a batch of 140 in the same colour, 40 entries are written and the run
    // grows to 140. A batch of 60 writes nothing and the run stays at 100.
    for (int i = uniformCount; i < n; i++)
        memcpy(colors[i], &word, 4);
    uniformWord = word;
    if (n > uniformCount)
        uniformCount = n;
}

// The one colour a stage gives every vertex of the batch, when it does: an rgbGen
// and alphaGen of fixed values (the light's identity, a constant, a fog or light
// style colour) and no fog fade. Entity effects are left to ComputeColors.
static bool UniformStageColor(const shaderStage_t *pStage, colorGen_t rgbGen, alphaGen_t alphaGen, byte rgba[4]) {
    // The fade depends on each vertex's place in the fog, so one colour no longer fits the batch.
    if (tess.fogNum && pStage->fogAdjust != FOGADJUST_NONE)
        return false;
    // The values must match those that ComputeColors gives for the same generators; a change to
    // one of them belongs in both places. rgba may be partly filled when the result is false, so
    // the caller must not use it then.
    switch (rgbGen) {
    case COLORGEN_IDENTITY:
        memset(rgba, 0xFF, 4);
        break;
    case COLORGEN_FOG:
        memcpy(rgba, &tr.world->fogs[tess.fogNum].colorInt, 4);
        break;
    case COLORGEN_CONST:
        memcpy(rgba, pStage->constantColor, 4);
        break;
    case COLORGEN_LIGHTMAP_STYLE:
        memcpy(rgba, &styleColors[pStage->lightmapStyle % MAX_LIGHT_STYLES], 4);
        break;
    case COLORGEN_NONE:
    case COLORGEN_IDENTITY_LIGHTING:
        memset(rgba, tr.identityLightByte, 4);
        break;
    default:
        return false;
    }
    switch (alphaGen) {
    case ALPHAGEN_IDENTITY:
        rgba[3] = 255;
        return true;
    case ALPHAGEN_CONST:
        rgba[3] = pStage->constantColor[3];
        return true;
    default:
        return false;
    }
}

// Fills svarsColors for one stage: a uniform colour by the short way, else entity effects, else
// rgbGen followed by alphaGen. A nonzero forced generator takes the place of the stage's own.
static void ComputeColors(shaderStage_t *pStage, int forceAlphaGen, int forceRGBGen) {
    byte(*colors)[4] = tess.svarsColors;
    const int n = tess.numVertexes;
    const trRefEntity_t *ent = backEnd.currentEntity;
    const colorGen_t rgbGen = forceRGBGen ? static_cast<colorGen_t>(forceRGBGen) : pStage->rgbGen;
    const alphaGen_t alphaGen = forceAlphaGen ? static_cast<alphaGen_t>(forceAlphaGen) : pStage->alphaGen;

    const bool entityColors = ent && (ent->e.renderfx & (RF_DISINTEGRATE1 | RF_DISINTEGRATE2 | RF_RGB_TINT));
    byte rgba[4];
    if (!entityColors && UniformStageColor(pStage, rgbGen, alphaGen, rgba)) {
        FillUniformColors(rgba);
        return;
    }
    // From here on the array is written vertex by vertex, so the run must end before the first
    // write and on each of the paths below.
    uniformCount = 0;

    // Colours come before the vertex movement because both measure a vertex's distance from the
    // same centre; moving first would shift the colour bands within this stage. The two shadow
    // shaders are left out so that shadows keep their own colour.
    if (ent && (ent->e.renderfx & (RF_DISINTEGRATE1 | RF_DISINTEGRATE2)) && tess.shader != tr.shadowShader &&
        tess.shader != tr.projectionShadowShader) {
        RB_CalcDisintegrateColors(colors[0], pStage->rgbGen);
        RB_CalcDisintegrateVertDeform();
    }
    if (ent && (ent->e.renderfx & RF_RGB_TINT)) {
        for (int i = 0; i < n; i++) {
            // The shade depends on the angle between normal and view axis: with a red value of
            // 200, d = 0.5 gives p = 0.0625 and the full 200, while d = 0.9 gives p = 0.6561 and
            // 68.
            const float d = DotProduct(tess.normal[i], backEnd.viewParms.ori.axis[0]);
            const float p = d * d * d * d;
            const byte v = static_cast<byte>(p < 0.2f ? ent->e.shaderRGBA[0] : ent->e.shaderRGBA[0] * (1 - p));
            // All four bytes get the same value, so alpha fades along with the colour. This also
            // replaces any disintegration colours written just before.
            memset(colors[i], v, 4);
        }
        FadeColorsByFog(pStage);
        return;
    }
    if (ent && (ent->e.renderfx & (RF_DISINTEGRATE1 | RF_DISINTEGRATE2)) && tess.shader != tr.shadowShader &&
        tess.shader != tr.projectionShadowShader) {
        // The disintegration colours are final; running the generators below would overwrite them.
        FadeColorsByFog(pStage);
        return;
    }

    switch (rgbGen) {
    case COLORGEN_IDENTITY:
        memset(colors, 0xFF, n * 4);
        break;
    // Leaves the colours as they are in the array, so the result depends on what was written there
    // before.
    case COLORGEN_SKIP:
        break;
    case COLORGEN_ENTITY:
        RB_CalcColorFromEntity(colors[0]);
        break;
    case COLORGEN_ONE_MINUS_ENTITY:
        RB_CalcColorFromOneMinusEntity(colors[0]);
        break;
    case COLORGEN_EXACT_VERTEX:
        memcpy(colors, tess.vertexColors, n * 4);
        break;
    case COLORGEN_VERTEX:
    case COLORGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < 3; k++) {
                // The colour is scaled by identityLight, so a vertex value of 200 at 0.5 becomes
                // 100. Alpha is not scaled, and the inverted form leaves it for the alpha
                // generator to set.
                const int c = rgbGen == COLORGEN_VERTEX ? tess.vertexColors[i][k] : 255 - tess.vertexColors[i][k];
                colors[i][k] = tr.identityLight == 1 ? static_cast<byte>(c) : static_cast<byte>(c * tr.identityLight);
            }
            if (rgbGen == COLORGEN_VERTEX)
                colors[i][3] = tess.vertexColors[i][3];
        }
        break;
    case COLORGEN_WAVE:
        RB_CalcWaveColor(&pStage->rgbWave, colors[0]);
        break;
    case COLORGEN_LIGHTING_DIFFUSE:
        RB_CalcDiffuseColor(colors[0]);
        break;
    case COLORGEN_LIGHTING_DIFFUSE_ENTITY:
        RB_CalcDiffuseEntityColor(colors[0]);
        break;
    case COLORGEN_FOG: {
        const unsigned colorInt = tr.world->fogs[tess.fogNum].colorInt;
        for (int i = 0; i < n; i++)
            memcpy(colors[i], &colorInt, 4);
        break;
    }
    case COLORGEN_CONST:
        for (int i = 0; i < n; i++)
            memcpy(colors[i], pStage->constantColor, 4);
        break;
    case COLORGEN_LIGHTMAP_STYLE:
        for (int i = 0; i < n; i++)
            memcpy(colors[i], &styleColors[pStage->lightmapStyle % MAX_LIGHT_STYLES], 4);
        break;
    default:
        memset(colors, tr.identityLightByte, n * 4);
        break;
    }

    // Runs after the colour switch because several colour generators write all four bytes; in the
    // other order they would wipe out the alpha set here.
    switch (alphaGen) {
    case ALPHAGEN_IDENTITY:
        // The loop is skipped where alpha is already 255 from the identity colour, and also for
        // vertex colours at identityLight 1, which therefore keep the vertex's own alpha.
        if (rgbGen != COLORGEN_IDENTITY && !(rgbGen == COLORGEN_VERTEX && tr.identityLight == 1))
            for (int i = 0; i < n; i++)
                colors[i][3] = 255;
        break;
    case ALPHAGEN_ENTITY:
        RB_CalcAlphaFromEntity(colors[0]);
        break;
    case ALPHAGEN_ONE_MINUS_ENTITY:
        RB_CalcAlphaFromOneMinusEntity(colors[0]);
        break;
    case ALPHAGEN_VERTEX:
        for (int i = 0; i < n; i++)
            colors[i][3] = tess.vertexColors[i][3];
        break;
    case ALPHAGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++)
            colors[i][3] = static_cast<byte>(255 - tess.vertexColors[i][3]);
        break;
    case ALPHAGEN_LIGHTING_SPECULAR:
        RB_CalcSpecularAlpha(colors[0]);
        break;
    case ALPHAGEN_WAVE:
        RB_CalcWaveAlpha(&pStage->alphaWave, colors[0]);
        break;
    case ALPHAGEN_PORTAL:
        for (int i = 0; i < n; i++) {
            vec3_t v;
            VectorSubtract(tess.xyz[i], backEnd.viewParms.ori.origin, v);
            // Alpha grows with the distance from the view: at range 256, a vertex 64 units away
            // gets 0.25 and so 63, and from 256 units on it gets 255.
            float alpha = VectorLength(v) / tess.shader->portalRange;
            // The self-comparison catches NaN, for instance from 0 / 0 when both distance and
            // range are 0, before the cast to a byte.
            alpha = alpha < 0 || !(alpha == alpha) ? 0 : alpha > 1 ? 1 : alpha;
            colors[i][3] = static_cast<byte>(alpha * 255);
        }
        break;
    case ALPHAGEN_VERTEX_STAGE:
        for (int i = 0; i < n; i++)
            colors[i][3] = tess.vertexAlphas[i][pStage->index & 3];
        break;
    case ALPHAGEN_CONST:
        for (int i = 0; i < n; i++)
            colors[i][3] = pStage->constantColor[3];
        break;
    default:
        break;
    }

    // Comes last so that it scales the finished colour and alpha, not values that a generator
    // would replace.
    FadeColorsByFog(pStage);
}

// One pair of the batch's coordinates (slot 0 the texture's, 1 to 4 the
// lightmaps') for every vertex. A world batch copies about a thousand pairs a
// stage: unrolled, the vectorised copy spends some 2 instructions a pair
// instead of 3.5.
static inline void CopyBatchTexCoords(float (*st)[2], int slot, int n) {
#pragma GCC unroll 4
    for (int i = 0; i < n; i++) {
        st[i][0] = tess.texCoords[i][slot][0];
        st[i][1] = tess.texCoords[i][slot][1];
    }
}

// Builds the coordinates of both bundles from the batch's originals for each stage, so modifiers
// of one stage do not pile up on those of the one before.
static void ComputeTexCoords(shaderStage_t *pStage) {
    for (int b = 0; b < 2; b++) {
        textureBundle_t &bundle = pStage->bundle[b];
        float(*st)[2] = tess.svarsTexcoords[b];
        const int n = tess.numVertexes;
        switch (bundle.tcGen) {
        case TEXGEN_NONE:
            // Returns instead of going on, so a first bundle without coordinates also means that
            // the second is not computed.
            return;
        case TEXGEN_IDENTITY:
            memset(st, 0, n * sizeof(st[0]));
            break;
        case TEXGEN_LIGHTMAP:
        case TEXGEN_LIGHTMAP1:
        case TEXGEN_LIGHTMAP2:
        case TEXGEN_LIGHTMAP3: {
            // The lightmap generators follow each other in number: TEXGEN_LIGHTMAP2 is 2 past the
            // first and so reads slot 3.
            CopyBatchTexCoords(st, 1 + bundle.tcGen - TEXGEN_LIGHTMAP, n);
            break;
        }
        case TEXGEN_TEXTURE:
            CopyBatchTexCoords(st, 0, n);
            break;
        case TEXGEN_ENVIRONMENT:
            if (r_environmentMapping && r_environmentMapping->integer)
                RB_CalcEnvironmentTexCoords(st[0]);
            else
                memset(st, 0, n * sizeof(st[0]));
            break;
        case TEXGEN_FOG:
            RB_CalcFogTexCoords(st[0]);
            break;
        // Projects the vertex position on two vectors, so the texture lies fixed in the space of
        // the vertices and ignores their stored coordinates.
        case TEXGEN_VECTOR:
            for (int i = 0; i < n; i++) {
                st[i][0] = DotProduct(tess.xyz[i], bundle.tcGenVectors[0]);
                st[i][1] = DotProduct(tess.xyz[i], bundle.tcGenVectors[1]);
            }
            break;
        default:
            break;
        }
        // Modifiers run in the shader's order and each works on the result of the last: scaling
        // and then scrolling differs from scrolling and then scaling.
        for (int tm = 0; tm < bundle.numTexMods; tm++) {
            const texModInfo_t &mod = bundle.texMods[tm];
            switch (mod.type) {
            case TCMOD_NONE:
                // Pushes the counter to the limit so that the loop ends at the first empty
                // modifier.
                tm = TR_MAX_TEXMODS;
                break;
            case TCMOD_TRANSFORM:
                RB_CalcTransformTexCoords(&mod, st[0]);
                break;
            case TCMOD_TURB:
                RB_CalcTurbulentTexCoords(&mod.wave, st[0]);
                break;
            case TCMOD_SCROLL:
                RB_CalcScrollTexCoords(mod.translate, st[0]);
                break;
            case TCMOD_SCALE:
                RB_CalcScaleTexCoords(mod.translate, st[0]);
                break;
            case TCMOD_STRETCH:
                RB_CalcStretchTexCoords(&mod.wave, st[0]);
                break;
            case TCMOD_ROTATE:
                RB_CalcRotateTexCoords(mod.translate[0], st[0]);
                break;
            case TCMOD_ENTITY_TRANSLATE:
                // The entity's pair is used as a scroll speed, so it is multiplied by time like
                // that of an ordinary scroll.
                if (backEnd.currentEntity)
                    RB_CalcScrollTexCoords(backEnd.currentEntity->e.shaderTexCoord, st[0]);
                break;
            default:
                Com_Error(ERR_DROP, "ERROR: unknown texmod '%d' in shader '%s'\n", mod.type, tess.shader->name);
            }
        }
    }
}

// --- The generic iterator ----------------------------------------------------------------
static void RB_FogPass() {
    const fog_t *fog = tr.world->fogs + tess.fogNum;
    GL_ColorArray(tess.svarsColors);
    GL_TexCoordArray(0, tess.svarsTexcoords[0]);
    byte rgba[4];
    memcpy(rgba, &fog->colorInt, 4);
    // The arrays were given to GL as pointers above, so filling them afterwards is enough as long
    // as it happens before the draw.
    FillUniformColors(rgba);
    RB_CalcFogTexCoords(tess.svarsTexcoords[0][0]);
    GL_Bind(tr.fogImage);
    // The equal depth test limits fog to pixels that the surface itself wrote, so the holes of an
    // alpha-tested surface stay free of it.
    GL_State(tess.shader->fogPass == FOGPASS_EQUAL
                 ? GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHFUNC_EQUAL
                 : GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    R_DrawElements(tess.numIndexes, tess.indexes);
}

// Draws a stage's two textures in a single pass, with bundle 0 on unit 0 and bundle 1 on unit 1.
// Unit 0 is selected again and unit 1 switched off at the end, as single-texture stages expect.
static void DrawMultitextured(shaderStage_t *pStage) {
    GL_State(pStage->stateBits);
    GL_SelectTexture(0);
    // The batch of a multitexture shader leaves unit 0's coordinate array off.
    GL_TexCoordArray(0, tess.svarsTexcoords[0]);
    R_BindAnimatedImage(&pStage->bundle[0]);
    // Unit 1 is selected only for what changes there.
    GL_TextureUnit(1, true);
    GL_TexCoordArray(1, tess.svarsTexcoords[1]);
    // GL_REPLACE makes the second texture hide the first, so the lightmap view shows the light
    // alone when the lightmap is in bundle 1.
    const int env = r_lightmap && r_lightmap->integer ? GL_REPLACE : tess.shader->multitextureEnv;
    textureBundle_t *second = &pStage->bundle[1];
    if (second->isVideoMap) {
        // Uploading a video frame works on the selected unit, so here the unit has to be switched
        // for real, unlike in the other branch.
        GL_SelectTexture(1);
        GL_TexEnv(env);
        R_BindAnimatedImage(second);
    } else {
        GL_TexEnvUnit(1, env);
        GL_BindUnit(1, AnimatedImage(second));
    }
    // The video branch may have left unit 1 selected, and code after this stage counts on unit 0.
    GL_SelectTexture(0);
    R_DrawElements(tess.numIndexes, tess.indexes);
    GL_TexCoordArray(1, nullptr);
    GL_TextureUnit(1, false);
}

static void IterateStagesGeneric() {
    const trRefEntity_t *ent = backEnd.currentEntity;
    for (int stage = 0; stage < tess.numPasses; stage++) {
        shaderStage_t *pStage = &tess.xstages[stage];
        // Active stages stand in one block at the front, so the first inactive one ends the list.
        if (!pStage->active)
            break;
        if (g_bRenderGlowingObjects && !pStage->glow)
            continue;
        unsigned stateBits = pStage->stateBits;
        // The lightmap view draws stage 0 as usual, skips later stages that have no lightmap and
        // lets a lightmap stage replace what lies beneath it.
        if (stage && r_lightmap && r_lightmap->integer) {
            if (!pStage->bundle[0].isLightmap)
                continue;
            stateBits = GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO;
        }
        int forceAlphaGen = 0, forceRGBGen = 0;
        if (ent) {
            if (ent->e.renderfx & RF_DISINTEGRATE1) {
                // Vertices that the disintegration has reached get alpha 0, and this alpha test
                // drops their pixels; depth is written so that the rest still hides what is behind
                // it.
                stateBits =
                    GLS_ATEST_GE_C0 | GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            } else if ((ent->e.renderfx & RF_ALPHA_FADE) && ent->e.shaderRGBA[3] != 255) {
                forceAlphaGen = ALPHAGEN_ENTITY;
                // An entity that is not fully opaque is blended by its own alpha, whatever
                // blending the stage asks for.
                stateBits = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            }
            if (ent->e.renderfx & RF_RGB_FORCE)
                forceRGBGen = COLORGEN_ENTITY;
        }
        // Stages of surface sprites have no triangles of their own in this loop;
        // RB_StageIteratorGeneric draws them after it.
        if (pStage->ss && pStage->ss->type)
            continue;
        if (!tess.presetColors)
            ComputeColors(pStage, forceAlphaGen, forceRGBGen);
        else
            uniformCount = 0;
        ComputeTexCoords(pStage);
        if (!setArraysOnce)
            GL_ColorArray(tess.svarsColors);
        if (pStage->bundle[0].isLightmap && r_debugStyle && r_debugStyle->integer >= 0 &&
            r_debugStyle->integer != pStage->lightmapStyle) {
            // Style 0 is drawn black, as zero blend factors on both sides give 0, so the chosen
            // style adds to a dark surface. Other styles that were not chosen are skipped.
            if (pStage->lightmapStyle == 0) {
                GL_State(GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ZERO);
                R_DrawElements(tess.numIndexes, tess.indexes);
            }
            continue;
        }
        if (pStage->bundle[1].image) {
            DrawMultitextured(pStage);
            continue;
        }
        if (!setArraysOnce)
            GL_TexCoordArray(0, tess.svarsTexcoords[0]);
        const bool distortion = tess.shader == tr.distortionShader || (ent && (ent->e.renderfx & RF_DISTORTION));
        if (distortion) {
            // The surface shows the captured screen in place of its own texture. Culling is off
            // for it, so both faces are drawn.
            GL_Bind(tr.screenImage);
            GL_Cull(CT_TWO_SIDED);
        } else {
            R_BindAnimatedImage(&pStage->bundle[0]);
        }
        // Counts the layers in the stencil buffer instead of drawing them: each pixel that passes
        // the depth test raises its value by one, and colour writes are off.
        if (tess.shader == tr.distortionShader && glConfig.stencilBits >= 4) {
            tr_stencilled = lStencilled = true;
            ygl.Enable(GL_STENCIL_TEST);
            ygl.StencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
            ygl.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
            ygl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            GL_State(0);
        } else {
            GL_State(stateBits);
        }
        R_DrawElements(tess.numIndexes, tess.indexes);
        // Undone right after the draw, or the following stages would write no colour.
        if (lStencilled) {
            lStencilled = false;
            ygl.Disable(GL_STENCIL_TEST);
            ygl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
}

void RB_StageIteratorGeneric() {
    shaderCommands_t *input = &tess;
    // Deformation changes positions and sometimes the vertex count, so it must come before the
    // position array is set and locked.
    RB_DeformTessGeometry();
    if (r_logFile && r_logFile->integer)
        GLimp_LogComment(va("--- RB_StageIteratorGeneric( %s ) ---\n", input->shader->name));

    GL_Cull(input->shader->cullType);
    if (input->shader->polygonOffset) {
        ygl.Enable(GL_POLYGON_OFFSET_FILL);
        ygl.PolygonOffset(r_offsetfactor->value, r_offsetunits->value);
    }
    // Arrays that change from stage to stage are switched off before locking, so the lock covers
    // just the positions, which the stages share.
    if (input->numPasses > 1 || input->shader->multitextureEnv) {
        setArraysOnce = false;
        GL_ColorArray(nullptr);
        GL_TexCoordArray(0, nullptr);
    } else {
        setArraysOnce = true;
        GL_ColorArray(tess.svarsColors);
        GL_TexCoordArray(0, tess.svarsTexcoords[0]);
    }
    GL_VertexArray(input->xyz);
    if (ygl.LockArraysEXT) {
        ygl.LockArraysEXT(0, input->numVertexes);
        GLimp_LogComment("glLockArraysEXT\n");
    }

    IterateStagesGeneric();

    // Dynamic lights are added to opaque surfaces; a shader that sorts later or carries one of the
    // two surface flags takes none.
    if (input->dlightBits && input->shader->sort <= static_cast<float>(SS_OPAQUE) &&
        !(input->shader->surfaceFlags & (0x2000 | 0x800000))) {
        if (r_dlightStyle && r_dlightStyle->integer > 0)
            ProjectDlightTexture2();
        else
            ProjectDlightTexture();
    }
    if (input->fogNum && input->shader->fogPass && r_drawfog && r_drawfog->integer)
        RB_FogPass();
    // Unlocking waits until the light and fog passes are through, as they draw from the same
    // locked positions.
    if (ygl.UnlockArraysEXT) {
        ygl.UnlockArraysEXT();
        GLimp_LogComment("glUnlockArraysEXT\n");
    }
    if (input->shader->polygonOffset)
        ygl.Disable(GL_POLYGON_OFFSET_FILL);
    // Sprites come last, over the finished surface and outside the lock, since they do not draw
    // the batch's own triangles.
    if (r_surfaceSprites && r_surfaceSprites->integer)
        for (int stage = 1; stage < input->numPasses; stage++)
            if (input->xstages[stage].ss && input->xstages[stage].ss->type) {
                GL_ApplyArrays();
                RB_DrawSurfaceSprites(&input->xstages[stage], input);
            }
}
