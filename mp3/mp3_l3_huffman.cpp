// Layer III Huffman data: the big-value pairs through the generated lookup
// tables and the count-1 quadruples. Keeps the main-data bit reader bitdat.
// Both readers stop once the reader passes its limit; the caller then
// silences the channel.
#include <bit>

#include "mp3/mp3_layer3.h"

l3BitReader_t bitdat;

// A value and its sign bit, as sign * |v|^(4/3); 15 with linbits first takes
// its extra bits. The caller has left at least one bit for the sign; the
// extra bits top up first. The sign goes into the float's sign bit: the
// products of dequantisation are then those of a signed table. Zero takes no
// sign bit; that choice is arithmetic, not a branch, as it follows the data.
template <bool has_linbits>
static inline float huff_value(l3BitReader_t &b, int v, int linbits) {
    if (has_linbits && v == 15) {
        bitget_fill(b);
        b.bits -= linbits;
        v += (b.bitbuf >> b.bits) & ((1u << linbits) - 1);
    }
    const uint32_t nonzero = v != 0;
    b.bits -= static_cast<int>(nonzero);
    const uint32_t sign = (static_cast<uint32_t>(b.bitbuf >> b.bits) & nonzero) << 31;
    return std::bit_cast<float>(std::bit_cast<uint32_t>(look_pow43[v]) | sign);
}

// The index mask of a lookup level k bits wide (at most 8): a load, where
// the shift would take three steps.
static constexpr uint32_t level_masks[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

// One top-up a pair: it leaves more than 24 bits, and the longest code is 19
// bits (17 in the tables with linbits), so the code needs no check of its own,
// and without linbits its two sign bits fit too. With linbits a code leaves
// at least 8 bits: the first sign fits, and each run of extra bits tops up
// before it (13 extra bits and a sign at most).
template <bool has_linbits>
static void unpack_pairs(float *x, int n, const uint32_t *root, int linbits) {
    l3BitReader_t b = bitdat;
    for (int i = 0; i < n; i += 2) {
        if (bitget_position(b) > b.limit) {
            break;
        }
        bitget_fill(b);
        const uint32_t *level = root;
        uint32_t e;
        for (;;) {
            const int k = static_cast<int>(level[0]);
            e = level[1 + ((b.bitbuf >> (b.bits - k)) & level_masks[k])];
            if (e >> 16) {
                b.bits -= static_cast<int>(e >> 16);
                break;
            }
            b.bits -= k;
            level = huff_words + e;
        }
        x[i] = huff_value<has_linbits>(b, (e >> 4) & 15, linbits);
        x[i + 1] = huff_value<has_linbits>(b, e & 15, linbits);
    }
    bitdat = b;
}

void unpack_huff(float *x, int n, int table) {
    const l3HuffSelect_t select = table_look[table & 31];
    if (select.offset < 0) {
        for (int i = 0; i < n; i++) {
            x[i] = 0.0f;
        }
        return;
    }
    if (select.linbits) {
        unpack_pairs<true>(x, n, huff_words + select.offset, select.linbits);
    } else {
        unpack_pairs<false>(x, n, huff_words + select.offset, 0);
    }
}

// The four values of a count-1 quadruple by its flags (8 the first value)
// and the next four bits: the set flags take the sign bits in order, 1 for
// negative; `signs` is the number of bits they take. As 1^(4/3) is 1, the
// values are their own powers.
struct quadValues_t {
    float v[16][16][4];
    int signs[16];
};

static constexpr quadValues_t quad_values_make() {
    quadValues_t t = {};
    for (int flags = 0; flags < 16; flags++) {
        for (int bits = 0; bits < 16; bits++) {
            int next = 3;
            for (int i = 0; i < 4; i++) {
                if (flags & (8 >> i)) {
                    t.v[flags][bits][i] = (bits >> next--) & 1 ? -1.0f : 1.0f;
                }
            }
            t.signs[flags] = 3 - next;
        }
    }
    return t;
}

static constexpr quadValues_t quad_values = quad_values_make();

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
        // The fill left more than 24 bits and the flags took at most 6: the
        // next four bits hold every sign this quadruple can have.
        const float *values = quad_values.v[flags][(b.bitbuf >> (b.bits - 4)) & 15];
        b.bits -= quad_values.signs[flags];
        float *v = x + 4 * q;
        for (int i = 0; i < 4; i++) {
            v[i] = values[i];
        }
        last = flags ? q : last;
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
