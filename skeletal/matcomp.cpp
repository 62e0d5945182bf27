// Bone compression: the 14-byte quaternion-and-translation form of the
// animation file's bone pool, and the 24-byte packing of a whole 3 x 4 matrix
// (which no file uses).
#include <cstring>

#include "skeletal/K2_local.h"

namespace {

unsigned short Comp(const unsigned char *comp, int i) {
    unsigned short v;
    memcpy(&v, comp + 2 * i, 2);
    return v;  // the pool is in host order once loaded
}

// 16385 x 2^-29: the step of a packed rotation entry.
constexpr double MC_ROTATION_STEP = 16385.0 / 536870912.0;

}  // namespace

void MC_UnCompressQuat(float mat[3][4], const unsigned char *comp) {
    // The quaternion is used as stored, without normalising.
    const float w = Comp(comp, 0) / 16383.0f - 2.0f;
    const float x = Comp(comp, 1) / 16383.0f - 2.0f;
    const float y = Comp(comp, 2) / 16383.0f - 2.0f;
    const float z = Comp(comp, 3) / 16383.0f - 2.0f;
    mat[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    mat[0][1] = 2.0f * x * y - 2.0f * w * z;
    mat[0][2] = 2.0f * x * z + 2.0f * w * y;
    mat[1][0] = 2.0f * x * y + 2.0f * w * z;
    mat[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    mat[1][2] = 2.0f * y * z - 2.0f * w * x;
    mat[2][0] = 2.0f * x * z - 2.0f * w * y;
    mat[2][1] = 2.0f * y * z + 2.0f * w * x;
    mat[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    for (int row = 0; row < 3; row++)
        mat[row][3] = Comp(comp, 4 + row) / 64.0f - 512.0f;
}

void MC_Compress(const float mat[3][4], unsigned char *comp) {
    auto put = [&](int i, double v) {
        if (v < 0)
            v = 0;
        if (v > 65535)
            v = 65535;
        const unsigned short s = static_cast<unsigned short>(v);
        memcpy(comp + 2 * i, &s, 2);
    };
    for (int row = 0; row < 3; row++)
        put(row, mat[row][3] * 64.0 + 32768.0);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            put(3 + row * 3 + col, mat[row][col] / MC_ROTATION_STEP + 32768.0);
}

void MC_UnCompress(float mat[3][4], const unsigned char *comp) {
    for (int row = 0; row < 3; row++)
        mat[row][3] = static_cast<float>((Comp(comp, row) - 32768.0) / 64.0);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            mat[row][col] = static_cast<float>((Comp(comp, 3 + row * 3 + col) - 32768.0) * MC_ROTATION_STEP);
}
