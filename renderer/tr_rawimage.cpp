// Pixels that bypass the shaders: cinematic frames drawn or uploaded through
// the scratch images, the client's temporary raw picture (pbLoadedPic), and
// the screen dissolve (the one record Dissolve) that wipes a captured picture
// away; all share the box-filter resampler RE_ReSample.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

// Three services share this code. Cinematic frames go into a scratch texture, which is reallocated
// only when the frame size changes, and RE_StretchRaw also draws them at once. The temporary
// picture stays owned here until the next read or clean-up. For the dissolve, RE_InitDissolve
// reads back the window, builds the images and picks a kind; RE_ProcessDissolve then has to run
// once per drawn frame, after the rest of the frame, until the time is up and it deletes the
// capture.
static byte *pbLoadedPic;

// State handed from RE_InitDissolve to RE_ProcessDissolve. A non-zero startTime implies that
// wipeImage and captureImage are set, since the start is refused without them.
static struct {
    int screenWidth, screenHeight;    // window size at the capture
    int uploadWidth, uploadHeight;    // size of the capture image as created
    int captureWidth, captureHeight;  // the captured picture: the window rounded up to powers of two
    image_t *captureImage;            // "*DissolveImage"; null when none
    // The mask drawn at the moving edge; its width also sets how far the edge travels in kinds 0
    // to 3.
    image_t *wipeImage;
    image_t *blackImage;  // "*DissolveBlack"
    int startTime;        // 0: no dissolve runs
    // 0 moves the edge left, 1 right, 2 down and 3 up; 4 is a growing iris and 6 a shrinking one.
    // 5 is not produced.
    int kind;
    int startPending;  // the first drawn frame takes the start time again
} Dissolve;

static byte bBlack[8 * 8 * 4];

constexpr int DISSOLVE_MSEC = 750;

// The caller must use the returned pointer: it is pic itself when there is no buffer or the size
// already matches, and buffer otherwise. The out sizes are the wanted size on entry, and are
// overwritten with the input size when pic is returned.
byte *RE_ReSample(byte *pic, int inWidth, int inHeight, byte *buffer, int *outWidth, int *outHeight) {
    if (!buffer || (*outWidth == inWidth && *outHeight == inHeight)) {
        *outWidth = inWidth;
        *outHeight = inHeight;
        return pic;
    }
    const float rx = static_cast<float>(inWidth) / static_cast<float>(*outWidth);
    const float ry = static_cast<float>(inHeight) / static_cast<float>(*outHeight);
    // Each output pixel steps through its box one source pixel at a time, taking ceil(rx) by
    // ceil(ry) samples. Going from 5 to 4 wide, rx is 1.25, so pixel 1 samples u = 1.25 and 2.25,
    // two columns. When enlarging, the divisor is 1 and pixels are simply repeated.
    const int divisor = static_cast<int>(ceilf(rx)) * static_cast<int>(ceilf(ry));
    byte *out = buffer;
    for (int i = 0; i < *outHeight; i++)
        for (int j = 0; j < *outWidth; j++) {
            int sum[3] = {};
            for (float t = i * ry; t < (i + 1) * ry; t++)
                for (float u = j * rx; u < (j + 1) * rx; u++) {
                    const byte *p = pic + (static_cast<int>(t) * inWidth + static_cast<int>(u)) * 4;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            out[0] = static_cast<byte>(sum[0] / divisor);
            out[1] = static_cast<byte>(sum[1] / divisor);
            out[2] = static_cast<byte>(sum[2] / divisor);
            // Source alpha is lost here, whereas a picture returned unresampled keeps its own.
            out[3] = 255;
            out += 4;
        }
    return buffer;
}

// --- Cinematic frames ----------------------------------------------------------------

static void R_UploadRawFrame(int cols, int rows, const byte *data, int client, int dirty) {
    image_t *image = tr.scratchImage[client];
    GL_Bind(image);
    // The image record remembers the size last uploaded. A new size needs fresh storage and is
    // uploaded whatever dirty says; at the same size, a clean frame costs no upload.
    if (cols != image->width || rows != image->height) {
        image->width = static_cast<uint16_t>(cols);
        image->height = static_cast<uint16_t>(rows);
        ygl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const float wrap = glConfig.clampToEdgeAvailable ? GL_CLAMP_TO_EDGE : GL_CLAMP;
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    } else if (dirty) {
        ygl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
}

// n & (n - 1) clears the lowest set bit: 256 & 255 is 0, but 320 & 319 leaves 256. Zero would pass
// that test, hence n > 0.
static bool IsPowerOfTwo(int n) { return n > 0 && !(n & (n - 1)); }

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty) {
    if (!tr.registered)
        return;
    // Queued commands and the open batch go out first, so that earlier drawing lands beneath the
    // frame and is not drawn with the state set here.
    R_IssuePendingRenderCommands();
    if (tess.numIndexes)
        RB_EndSurface();
    GL_ApplyArrays();  // the frame is drawn one vertex at a time, on unit 0 alone
    ygl.Finish();
    if (!IsPowerOfTwo(cols) || !IsPowerOfTwo(rows))
        Com_Error(ERR_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
    R_UploadRawFrame(cols, rows, data, client, dirty);
    if (!backEnd.projection2D)
        RB_SetGL2D();
    ygl.Color3f(tr.identityLight, tr.identityLight, tr.identityLight);
    // Half a texel is cut from each side so that linear filtering samples from texel centres and
    // does not reach past the edge. For 256 columns, s runs from 0.5/256 to 255.5/256.
    const float s0 = 0.5f / cols, t0 = 0.5f / rows;
    const float s1 = (cols - 0.5f) / cols, t1 = (rows - 0.5f) / rows;
    ygl.Begin(GL_QUADS);
    ygl.TexCoord2f(s0, t0);
    ygl.Vertex2f(x, y);
    ygl.TexCoord2f(s1, t0);
    ygl.Vertex2f(x + w, y);
    ygl.TexCoord2f(s1, t1);
    ygl.Vertex2f(x + w, y + h);
    ygl.TexCoord2f(s0, t1);
    ygl.Vertex2f(x, y + h);
    ygl.End();
}

void RE_UploadCinematic(int cols, int rows, const byte *data, int client, int dirty) {
    R_UploadRawFrame(cols, rows, data, client, dirty);
}

// --- The temporary raw picture -------------------------------------------------------

byte *RE_TempRawImage_ReadFromFile(const char *fileName, int *width, int *height, byte *buffer, int flipVertical) {
    // Frees the previous picture even if the arguments are then refused, so a pointer from an
    // earlier call may no longer be used. It also leaves pbLoadedPic null, which the test after
    // the load relies on.
    RE_TempRawImage_CleanUp();
    if (!fileName || !width || !height)
        return nullptr;
    int loadedWidth = 0, loadedHeight = 0;
    R_LoadImage(fileName, &pbLoadedPic, &loadedWidth, &loadedHeight);
    if (!pbLoadedPic)
        return nullptr;
    // The result may be pbLoadedPic rather than the caller's buffer, in which case it lasts only
    // until the next read or clean-up.
    byte *result = RE_ReSample(pbLoadedPic, loadedWidth, loadedHeight, buffer, width, height);
    if (flipVertical) {
        const int rowBytes = *width * 4;
        // Swaps rows in place from the outside in. With 5 rows, 0 and 4 then 1 and 3 change
        // places, and row 2 stays.
        for (int r = 0; r < *height / 2; r++) {
            byte *a = result + r * rowBytes;
            byte *b = result + (*height - 1 - r) * rowBytes;
            for (int i = 0; i < rowBytes; i++) {
                byte keep = a[i];
                a[i] = b[i];
                b[i] = keep;
            }
        }
    }
    return result;
}

void RE_TempRawImage_CleanUp() {
    if (pbLoadedPic)
        Z_Free(pbLoadedPic);
    // The null makes a second clean-up harmless.
    pbLoadedPic = nullptr;
}

// --- The screen dissolve -------------------------------------------------------------

static void R_DropCapture() {
    if (Dissolve.captureImage)
        R_Images_DeleteImage(Dissolve.captureImage);
    Dissolve.captureImage = nullptr;
}

// Deletes nothing, unlike R_DropCapture. With startTime at zero, RE_ProcessDissolve returns before
// it would use the null images.
void R_Dissolve_ForgetImages() {
    Dissolve.startTime = 0;
    Dissolve.captureImage = Dissolve.wipeImage = Dissolve.blackImage = nullptr;
}

// An exact power is kept: 640 gives 1024, 512 gives 512. Anything below 2 gives 1.
static int PowerOfTwoAbove(int n) {
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Returns 1 when a dissolve has been started and 0 otherwise. A dissolve already running is ended
// first.
int RE_InitDissolve(int forceIris) {
    R_IssuePendingRenderCommands();
    if (!tr.registered)
        return 0;
    Dissolve.startTime = 0;
    R_DropCapture();

    const int vidWidth = glConfig.vidWidth, vidHeight = glConfig.vidHeight;
    int pw = PowerOfTwoAbove(vidWidth), ph = PowerOfTwoAbove(vidHeight);
    byte *pixels = static_cast<byte *>(Z_Malloc(pw * ph * 4, TAG_TEMP_WORKSPACE, 0, 4));
    if (!pixels)
        return 0;
    // The rows arrive tightly packed and bottom row first; the buffer is already large enough for
    // the padded picture.
    ygl.ReadPixels(0, 0, vidWidth, vidHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

    // Rows of vidWidth pixels spread to the stride pw, from the last back.
    const int stride = pw * 4, readRow = vidWidth * 4;
    memset(pixels + vidHeight * stride, 0, (ph - vidHeight) * stride);
    // Going backwards matters because each row moves to a higher address. At 640 wide, row 1 goes
    // from byte 2560 to 4096 and ends at 6656, over the start of packed row 2 at 5120, which must
    // have moved by then. Row 1 also overlaps its own old place, hence memmove.
    for (int r = vidHeight - 1; r >= 0; r--) {
        memmove(pixels + r * stride, pixels + r * readRow, readRow);
        memset(pixels + r * stride + readRow, 0, stride - readRow);
    }
    // Row 0 becomes the top of the screen.
    byte *temp = static_cast<byte *>(Z_Malloc(readRow ? readRow : 4, TAG_TEMP_WORKSPACE, 0, 4));
    // Only the window's rows are swapped, so the black padding stays on the right and at the
    // bottom.
    for (int r = 0; r < vidHeight / 2; r++) {
        byte *a = pixels + r * stride, *b = pixels + (vidHeight - 1 - r) * stride;
        memcpy(temp, a, readRow);
        memcpy(a, b, readRow);
        memcpy(b, temp, readRow);
    }
    Z_Free(temp);
    for (int i = 0; i < pw * ph; i++)
        pixels[i * 4 + 3] = 255;

    Dissolve.uploadWidth = Dissolve.captureWidth = pw;
    Dissolve.uploadHeight = Dissolve.captureHeight = ph;
    Dissolve.screenWidth = vidWidth;
    Dissolve.screenHeight = vidHeight;
    int limit = glConfig.maxTextureSize < 256 ? 256 : glConfig.maxTextureSize;
    byte *upload = pixels, *resampled = nullptr;
    // Each side is limited separately: 2048 by 1024 under a limit of 1024 uploads as 1024 by 1024.
    // captureWidth and captureHeight keep the unreduced size, which the final quad is drawn with.
    if (pw > limit || ph > limit) {
        Dissolve.uploadWidth = pw > limit ? limit : pw;
        Dissolve.uploadHeight = ph > limit ? limit : ph;
        resampled = static_cast<byte *>(Z_Malloc(pw * ph * 4, TAG_TEMP_WORKSPACE, 0, 4));
        upload = RE_ReSample(pixels, pw, ph, resampled, &Dissolve.uploadWidth, &Dissolve.uploadHeight);
    }
    Dissolve.captureImage = R_CreateImage("*DissolveImage", upload, Dissolve.uploadWidth, Dissolve.uploadHeight,
                                          GL_RGBA, 0, 0, 0, GL_CLAMP);
    // The array is static and so starts as zeros; setting alpha makes it opaque black.
    for (int i = 0; i < 8 * 8; i++)
        bBlack[i * 4 + 3] = 255;
    Dissolve.blackImage = R_CreateImage("*DissolveBlack", bBlack, 8, 8, GL_RGBA, 0, 0, 0, GL_CLAMP);
    // upload may point at either buffer, so both are kept until the capture image has been
    // created.
    Z_Free(pixels);
    if (resampled)
        Z_Free(resampled);

    // The remainder is at most 32766, and 32766 * 5 / 32768 is 4, so the result is 0 to 4; kind 6
    // comes only from forceIris.
    const int chosen = (rand() % 32767) * 5 / 32768;
    Dissolve.kind = forceIris ? 6 : chosen;
    image_t *irisRev = R_FindImageFile("gfx/2d/iris_mono_rev", 0, 0, 0, GL_CLAMP);
    image_t *iris = nullptr, *dissolve = nullptr;
    // With com_buildScript set, all the wipe pictures are loaded, whichever kind was chosen.
    if (Cvar_VariableIntegerValue("com_buildScript")) {
        iris = R_FindImageFile("gfx/2d/iris_mono", 0, 0, 0, GL_CLAMP);
        dissolve = R_FindImageFile("textures/common/dissolve", 0, 0, 0, GL_REPEAT);
    }
    if (Dissolve.kind == 6)
        Dissolve.wipeImage = irisRev;
    else if (Dissolve.kind == 4)
        Dissolve.wipeImage = iris ? iris : R_FindImageFile("gfx/2d/iris_mono", 0, 0, 0, GL_CLAMP);
    else
        Dissolve.wipeImage = dissolve ? dissolve : R_FindImageFile("textures/common/dissolve", 0, 0, 0, GL_REPEAT);

    if (!Dissolve.wipeImage || !Dissolve.captureImage) {
        Dissolve.startTime = 0;
        R_DropCapture();
        return 0;
    }
    Dissolve.startTime = ri.Milliseconds();
    Dissolve.startPending = 1;
    return 1;
}

// The corners may be given in reverse: x0 greater than x1 mirrors the image, as kind 1 does, and
// two-sided culling keeps such a quad visible.
static void DrawDissolveQuad(image_t *image, unsigned state, float x0, float y0, float x1, float y1) {
    R_IssuePendingRenderCommands();
    GL_Bind(image);
    GL_State(state);
    GL_Cull(CT_TWO_SIDED);
    ygl.Color4f(1, 1, 1, 1);
    ygl.Begin(GL_QUADS);
    ygl.TexCoord2f(0, 0);
    ygl.Vertex2f(x0, y0);
    ygl.TexCoord2f(1, 0);
    ygl.Vertex2f(x1, y0);
    ygl.TexCoord2f(1, 1);
    ygl.Vertex2f(x1, y1);
    ygl.TexCoord2f(0, 1);
    ygl.Vertex2f(x0, y1);
    ygl.End();
}

// The masks of kinds 2 and 3 lie on their side: corners in their own order.
static void DrawDissolveCorners(image_t *image, unsigned state, const float corners[4][2]) {
    R_IssuePendingRenderCommands();
    GL_Bind(image);
    GL_State(state);
    GL_Cull(CT_TWO_SIDED);
    ygl.Color4f(1, 1, 1, 1);
    // s runs from corner 0 to corner 1, so the caller turns the mask by the order of its corners.
    static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ygl.Begin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        ygl.TexCoord2f(st[i][0], st[i][1]);
        ygl.Vertex2f(corners[i][0], corners[i][1]);
    }
    ygl.End();
}

constexpr unsigned DISSOLVE_WIPE_STATE = 0x20000121;
constexpr unsigned DISSOLVE_BLACK_STATE = 0x121;
constexpr unsigned DISSOLVE_CAPTURE_STATE = 0x20000;

int RE_ProcessDissolve() {
    if (!Dissolve.startTime)
        return 0;
    // Restarting the clock at the first drawn frame keeps time spent between set-up and that frame
    // from using up the wipe.
    if (Dissolve.startPending) {
        Dissolve.startPending = 0;
        Dissolve.startTime = ri.Milliseconds();
    }
    // Percentage of the duration, truncated: 375 ms gives 50. The value 100 is still drawn, and
    // the end comes at 101, from 758 ms on.
    const int p = static_cast<int>(static_cast<float>((ri.Milliseconds() - Dissolve.startTime) * 100) / DISSOLVE_MSEC);
    if (p > 100) {
        Dissolve.startTime = 0;
        R_DropCapture();
        return 0;
    }
    // What the frame has queued is drawn first, its last batch included, so
    // that the 2-D set-up below is what the dissolve's quads are drawn in,
    // over everything else.
    R_IssuePendingRenderCommands();
    if (tess.numIndexes)
        RB_EndSurface();
    RB_SetGL2D();
    ygl.ClearDepth(1.0f);
    ygl.Clear(GL_DEPTH_BUFFER_BIT);

    const float W = static_cast<float>(Dissolve.screenWidth), H = static_cast<float>(Dissolve.screenHeight);
    // Positions are worked out in window pixels and scaled to the 640 by 480 space of the 2-D
    // set-up; at 1280 wide, sx is 0.5.
    const float sx = 640.0f / W, sy = 480.0f / H;
    const float w = Dissolve.wipeImage->width;
    const float pf = static_cast<float>(p);
    image_t *wipe = Dissolve.wipeImage, *black = Dissolve.blackImage;
    switch (Dissolve.kind) {
    case 0: {
        // e is the mask's left edge, going from W to -w. With W 640, w 256 and p 50, e is 192: the
        // mask covers 192 to 448 and black 0 to 194. The 2 pixels of overlap close the seam
        // between them.
        float e = W - (W + w) * pf / 100;
        DrawDissolveQuad(wipe, DISSOLVE_WIPE_STATE, e * sx, 0, (w + e) * sx, H * sy);
        DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, 0, 0, (e + 2) * sx, H * sy);
        break;
    }
    case 1: {
        // The mask starts just outside the left edge and is mirrored. With W 640, w 256 and p 50,
        // t is 320, so it spans 320 to 576 and black runs from 574 to the right edge.
        float t = (W + 2 * w) * pf / 100 - w;
        DrawDissolveQuad(wipe, DISSOLVE_WIPE_STATE, (w + t) * sx, 0, t * sx, H * sy);
        DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, (w + t - 2) * sx, 0, W * sx, H * sy);
        break;
    }
    case 2: {
        // As kind 1 but downwards, with s running from the mask's lower edge to its upper one.
        float t = (H + 2 * w) * pf / 100 - w;
        const float corners[4][2] = {{0, (w + t) * sy}, {0, t * sy}, {W * sx, t * sy}, {W * sx, (w + t) * sy}};
        DrawDissolveCorners(wipe, DISSOLVE_WIPE_STATE, corners);
        DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, 0, (w + t - 2) * sy, W * sx, H * sy);
        break;
    }
    case 3: {
        // As kind 0 but upwards. With H 480, w 256 and p 50, l is 112: the mask covers 112 to 368
        // and black 0 to 114.
        float l = H - (H + w) * pf / 100;
        const float corners[4][2] = {{0, l * sy}, {0, (w + l) * sy}, {W * sx, (w + l) * sy}, {W * sx, l * sy}};
        DrawDissolveCorners(wipe, DISSOLVE_WIPE_STATE, corners);
        DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, 0, 0, W * sx, (l + 2) * sy);
        break;
    }
    case 4:
    case 6: {
        // r is half the side of the mask's square. At W 640 it grows from 0 to 512 for kind 4 and
        // shrinks from 512 to 0 for kind 6; 512 exceeds the 400 from centre to corner of a 640 by
        // 480 window.
        float r = Dissolve.kind == 4 ? W * 0.8f * pf / 100 : (100 - pf) * W * 0.8f / 100;
        float cx = static_cast<float>(Dissolve.screenWidth / 2), cy = static_cast<float>(Dissolve.screenHeight / 2);
        float X0 = (cx - r) * sx, X1 = (cx + r) * sx, Y0 = (cy - r) * sy, Y1 = (cy + r) * sy;
        DrawDissolveQuad(wipe, DISSOLVE_WIPE_STATE, X0, Y0, X1, Y1);
        // The growing iris needs black around its square: full-height strips left and right, then
        // pieces above and below, each overlapping the mask by 2 units.
        if (Dissolve.kind == 4) {
            DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, 0, 0, X0 + 2, H * sy);
            DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, X1 - 2, 0, W * sx, H * sy);
            DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, X0 - 2, 0, X1 + 2, Y0 + 2);
            DrawDissolveQuad(black, DISSOLVE_BLACK_STATE, X0 - 2, Y1 - 2, X1 + 2, H * sy);
        }
        break;
    }
    default:
        break;
    }
    // The capture spans the whole captured picture, whatever size its image
    // was reduced to, so that the window's part of it fills the screen.
    DrawDissolveQuad(Dissolve.captureImage, DISSOLVE_CAPTURE_STATE, 0, 0, Dissolve.captureWidth * sx,
                     Dissolve.captureHeight * sy);
    return 0;
}
