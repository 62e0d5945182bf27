// Layer III Huffman data: the big-value pairs through the generated lookup
// tables and the count-1 quadruples. Keeps the main-data bit reader bitdat.
// Both readers stop once the reader passes its limit; the caller then
// silences the channel.
#include "mp3/mp3_layer3.h"

l3BitReader_t bitdat;

// A value and its sign bit; 15 with linbits first takes its extra bits.
static inline float huff_value(l3BitReader_t &b, int v, int linbits) {
    if (v == 0) {
        return 0.0f;
    }
    if (v == 15 && linbits) {
        bitget_fill(b);
        b.bits -= linbits;
        v += (b.bitbuf >> b.bits) & ((1u << linbits) - 1);
    }
    if (b.bits < 1) {
        bitget_fill(b);
    }
    b.bits--;
    return (b.bitbuf >> b.bits) & 1 ? -static_cast<float>(v) : static_cast<float>(v);
}

void unpack_huff(float *x, int n, int table) {
    const l3HuffSelect_t select = table_look[table & 31];
    if (select.offset < 0) {
        for (int i = 0; i < n; i++) {
            x[i] = 0.0f;
        }
        return;
    }
    l3BitReader_t b = bitdat;
    const uint32_t *root = huff_words + select.offset;
    for (int i = 0; i < n; i += 2) {
        if (bitget_position(b) > b.limit) {
            break;
        }
        const uint32_t *level = root;
        uint32_t e;
        for (;;) {
            const int k = static_cast<int>(level[0]);
            if (b.bits < k) {
                bitget_fill(b);
            }
            e = level[1 + ((b.bitbuf >> (b.bits - k)) & ((1u << k) - 1))];
            if (e >> 16) {
                b.bits -= static_cast<int>(e >> 16);
                break;
            }
            b.bits -= k;
            level = huff_words + e;
        }
        x[i] = huff_value(b, (e >> 4) & 15, select.linbits);
        x[i + 1] = huff_value(b, e & 15, select.linbits);
    }
    bitdat = b;
}

int unpack_huff_quad(float *x, int n, int bits, int table_b) {
    l3BitReader_t b = bitdat;
    const int quads = n / 4;
    const int start = bitget_position(b);
    int last = -1;  // last quadruple holding a non-zero value
    int q = 0;
    if (quads < 1 || bits < (table_b ? 4 : 1)) {
        return 0;
    }
    int left = bits;
    for (; q < quads; q++) {
        if (table_b ? left <= 3 : left <= 0) {
            break;
        }
        if (bitget_position(b) > b.limit) {
            bitdat = b;
            return last < 0 ? 0 : 4 * (last + 1);
        }
        bitget_fill(b);
        int flags;
        if (table_b) {
            b.bits -= 4;
            flags = static_cast<int>(~(b.bitbuf >> b.bits)) & 15;
        } else {
            const byte *entry = quad_table_a[(b.bitbuf >> (b.bits - 6)) & 63];
            b.bits -= entry[0];
            flags = entry[1];
        }
        float *v = x + 4 * q;
        for (int i = 0; i < 4; i++) {
            v[i] = 0.0f;
            if (flags & (8 >> i)) {
                b.bits--;
                v[i] = (b.bitbuf >> b.bits) & 1 ? -1.0f : 1.0f;
            }
        }
        if (flags) {
            last = q;
        }
        left = bits - (bitget_position(b) - start);
    }
    if (left < 0 && q > 0) {
        // The last quadruple ran past the channel's bits: it is not data.
        float *v = x + 4 * (q - 1);
        v[0] = v[1] = v[2] = v[3] = 0.0f;
        if (last == q - 1) {
            last = -1;
            for (int i = q - 2; i >= 0 && last < 0; i--) {
                if (x[4 * i] != 0.0f || x[4 * i + 1] != 0.0f || x[4 * i + 2] != 0.0f || x[4 * i + 3] != 0.0f) {
                    last = i;
                }
            }
        }
    }
    bitdat = b;
    if (last < 0) {
        return 0;
    }
    const float *v = x + 4 * last;
    return v[2] != 0.0f || v[3] != 0.0f ? 4 * (last + 1) : 4 * last + 2;
}
