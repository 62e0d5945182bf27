// The MD4 message digest of RFC 1320 over byte blocks, and Com_BlockChecksum,
// which folds a digest into one 32-bit word.
#include "common/md4.h"

#include <cstring>

#include "common/common.h"

// Input words, the bit count and the digest are little-endian whatever the host.
static uint32_t ReadLittle32(const unsigned char *p) {
    // Each byte is widened to 32 bits before its shift, since a byte of 128 or more moved up 24
    // places would not fit a plain int. The bytes 01 02 00 00 read as 0x0201.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

static void WriteLittle32(unsigned char *p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// n must lie between 1 and 31, since a shift by 32 is undefined; the tables in MD4Transform hold 3
// to 19.
static uint32_t RotateLeft(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Bit by bit, x chooses: y where x is set, z where it is clear.
static uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
static uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
static uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

void MD4Init(MD4_CTX *ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD4Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = ReadLittle32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Each round applies its step to the words in its own order, with the
    // shifts rotating through four values; the four registers rotate too.
    static const int round1Shifts[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; i++) {
        uint32_t t = RotateLeft(a + F(b, c, d) + x[i], round1Shifts[i % 4]);
        // The new word lands in b and the others move one place. After 16 steps the registers are
        // back in their own places, which the sums into state below rely on.
        a = d, d = c, c = b, b = t;
    }
    static const int round2Order[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static const int round2Shifts[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; i++) {
        uint32_t t = RotateLeft(a + G(b, c, d) + x[round2Order[i]] + 0x5a827999, round2Shifts[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    static const int round3Order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static const int round3Shifts[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; i++) {
        uint32_t t = RotateLeft(a + H(b, c, d) + x[round3Order[i]] + 0x6ed9eba1, round3Shifts[i % 4]);
        a = d, d = c, c = b, b = t;
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    memset(x, 0, sizeof(x));
}

void MD4Update(MD4_CTX *ctx, const unsigned char *input, unsigned int length) {
    unsigned int index = (ctx->count[0] >> 3) & 0x3f;
    uint32_t bits = static_cast<uint32_t>(length) << 3;
    ctx->count[0] += bits;
    // An unsigned sum smaller than its addend has wrapped, so a carry goes to the high word. The
    // line after adds the three length bits that the shift by 3 pushed out.
    if (ctx->count[0] < bits)
        ctx->count[1]++;
    ctx->count[1] += static_cast<uint32_t>(length) >> 29;

    unsigned int partLength = 64 - index;
    unsigned int i = 0;
    // With index 10 and length 150, 54 bytes complete the buffered block, one block is hashed
    // straight from the input at 54, and the 32 bytes from 118 on wait in the buffer. An input too
    // short to fill the block is just appended at index.
    if (length >= partLength) {
        memcpy(ctx->buffer + index, input, partLength);
        MD4Transform(ctx->state, ctx->buffer);
        for (i = partLength; i + 63 < length; i += 64)
            MD4Transform(ctx->state, input + i);
        index = 0;
    }
    if (length > i)  // an empty block may come with a null pointer
        memcpy(ctx->buffer + index, input + i, length - i);
}

void MD4Final(unsigned char digest[16], MD4_CTX *ctx) {
    static const unsigned char padding[64] = {0x80};
    unsigned char bits[8];
    // The count is saved before padding, because MD4Update adds the padding to it as well.
    WriteLittle32(bits, ctx->count[0]);
    WriteLittle32(bits + 4, ctx->count[1]);

    // Pad to 56 bytes modulo 64, then append the bit count.
    unsigned int index = (ctx->count[0] >> 3) & 0x3f;
    // Three buffered bytes get 53 of padding; 60 get 60, running into a second block because the 8
    // count bytes no longer fit in the first. At exactly 56 a whole 64 are added.
    unsigned int padLength = index < 56 ? 56 - index : 120 - index;
    MD4Update(ctx, padding, padLength);
    MD4Update(ctx, bits, 8);

    for (int i = 0; i < 4; i++)
        WriteLittle32(digest + 4 * i, ctx->state[i]);
    memset(ctx, 0, sizeof(*ctx));
}

unsigned int Com_BlockChecksum(const void *buffer, int length) {
    // Checked before the cast to unsigned, which would turn -1 into 4294967295 bytes.
    if (length < 0)
        Com_Error(ERR_FATAL, "Com_BlockChecksum(): negative length %d", length);
    MD4_CTX ctx;
    unsigned char digest[16];
    MD4Init(&ctx);
    MD4Update(&ctx, static_cast<const unsigned char *>(buffer), static_cast<unsigned int>(length));
    MD4Final(digest, &ctx);

    unsigned int checksum = 0;
    for (int k = 0; k < 4; k++) {
        const unsigned char *d = digest + 4 * k;
        checksum ^= static_cast<unsigned int>(d[0]) << 24 | static_cast<unsigned int>(d[1]) << 16 |
                    static_cast<unsigned int>(d[2]) << 8 | d[3];
    }
    return checksum;
}
