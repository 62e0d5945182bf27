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

// With w, x, y, z = value / 16383 - 2 the rows are (1 - 2yy - 2zz, 2xy - 2wz,
// 2xz + 2wy), (2xy + 2wz, 1 - 2xx - 2zz, 2yz - 2wx) and (2xz - 2wy, 2yz + 2wx,
// 1 - 2xx - 2yy); the translation is value / 64 - 512. The quaternion is used
// as stored, without normalising.
void MC_UnCompressQuat(float mat[3][4], const unsigned char *comp) {
    const k2Rows rows = MC_UnCompressQuatRows(comp);
    for (int row = 0; row < 3; row++)
        K2_Store4(mat[row], rows.r[row]);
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
