// Bounded strings, the rotating formatter and byte order.
#include "common/y_shared.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/common.h"

void Y_strncpyz(char *dest, const char *src, int destsize, int barfIfTooLong) {
    if (!dest)
        Com_Error(ERR_FATAL, "Y_strncpyz: NULL dest");
    if (!src)
        Com_Error(ERR_FATAL, "Y_strncpyz: NULL src");
    if (destsize < 1)
        Com_Error(ERR_FATAL, "Y_strncpyz: destsize < 1");
    size_t length = strlen(src);
    if (barfIfTooLong && length + 1 > static_cast<size_t>(destsize))
        Com_Error(ERR_FATAL, "String dest buffer too small to hold string \"%s\" %d > %d\n(source addr = %p, dest addr = %p",
                  src, static_cast<int>(length + 1), destsize, static_cast<const void *>(src), static_cast<void *>(dest));
    size_t n = length < static_cast<size_t>(destsize - 1) ? length : static_cast<size_t>(destsize - 1);
    memmove(dest, src, n);
    dest[n] = '\0';
}

void Y_strcat(char *dest, int size, const char *src) {
    int length = static_cast<int>(strlen(dest));
    if (length >= size)
        Com_Error(ERR_FATAL, "Y_strcat: already overflowed");
    if (size - length < static_cast<int>(strlen(src)) + 1)
        Com_Error(ERR_FATAL, "Y_strcat: cannot append \"%s\" to \"%s\"", src, dest);
    Y_strncpyz(dest + length, src, size - length);
}

static int FoldUpper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

int Y_stricmpn(const char *s1, const char *s2, int n) {
    if (!s1)
        return s2 ? -1 : 0;
    if (!s2)
        return 1;
    while (n-- > 0) {
        int c1 = FoldUpper(static_cast<signed char>(*s1++));
        int c2 = FoldUpper(static_cast<signed char>(*s2++));
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            break;
    }
    return 0;
}

int Y_stricmp(const char *s1, const char *s2) { return Y_stricmpn(s1, s2, 99999); }

int Y_strncmp(const char *s1, const char *s2, int n) {
    while (n-- > 0) {
        int c1 = static_cast<signed char>(*s1++);
        int c2 = static_cast<signed char>(*s2++);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            break;
    }
    return 0;
}

char *Y_StripColor(char *s) {
    bool removed = true;
    while (removed) {
        removed = false;
        char *out = s;
        for (const char *in = s; *in;) {
            if (Y_IsColorString(in)) {
                in += 2;
                removed = true;
            } else {
                *out++ = *in++;
            }
        }
        *out = '\0';
    }
    return s;
}

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int length = vsnprintf(dest, size, fmt, args);
    va_end(args);
    if (length >= size)
        Com_Printf("Com_sprintf: Output length %d too short, require %d bytes.\n", size, length + 1);
    return length;
}

char *va(const char *fmt, ...) {
    static char buffers[4][32000];
    static int index;
    char *buf = buffers[index++ & 3];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buffers[0]), fmt, args);
    va_end(args);
    return buf;
}

short ShortSwap(short l) {
    auto u = static_cast<uint16_t>(l);
    return static_cast<short>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

int LongSwap(int l) { return static_cast<int>(__builtin_bswap32(static_cast<uint32_t>(l))); }

float FloatSwap(const float *f) {
    uint32_t bits;
    memcpy(&bits, f, 4);
    bits = __builtin_bswap32(bits);
    float out;
    memcpy(&out, &bits, 4);
    return out;
}
