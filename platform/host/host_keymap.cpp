// Replaces the keymap library with the default map of a US keyboard. Kept:
// the characters of every key with and without shift, caps lock on letters,
// control on letters, and the control sequences of the cursor, function and
// help keys (the control sequence introducer 0x9B and what follows it).
// Left out: the alt layer's accented characters, dead keys, other keymaps.
#include "platform/host/host_keymap.h"

#include <cstring>

static const char *const plainKeys = "`1234567890-=\\\0"
                                     "0qwertyuiop[]\0"
                                     "123asdfghjkl;'\0\0"
                                     "456\0zxcvbnm,./\0"
                                     ".789 ";
static const char *const shiftedKeys = "~!@#$%^&*()_+|\0"
                                       "0QWERTYUIOP{}\0"
                                       "123ASDFGHJKL:\"\0\0"
                                       "456\0ZXCVBNM<>?\0"
                                       ".789 ";
constexpr int PRINTABLE_KEYS = 0x41;  // raw codes 0x00 to 0x40 come from the two rows above

static int MapRawKey_Put(char *buffer, int length, const char *text, int count) {
    if (count > length)
        return -1;
    memcpy(buffer, text, count);
    return count;
}

int MapRawKey(const InputEvent *event, char *buffer, int length, const void *keymap) {
    if (event->ie_Class != IECLASS_RAWKEY || (event->ie_Code & IECODE_UP_PREFIX))
        return 0;
    const int code = event->ie_Code & ~IECODE_UP_PREFIX;
    const uint16_t q = event->ie_Qualifier;
    const bool shift = q & (IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT);
    if (code < PRINTABLE_KEYS) {
        char c = (shift ? shiftedKeys : plainKeys)[code];
        if (!c)
            return 0;
        if (c >= 'a' && c <= 'z' && (q & IEQUALIFIER_CAPSLOCK))
            c = c - 'a' + 'A';
        if ((q & IEQUALIFIER_CONTROL) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            c &= 0x1F;
        return MapRawKey_Put(buffer, length, &c, 1);
    }
    static const char single[] = {
        0x08, 0x09, 0x0D, 0x0D, 0x1B, 0x7F,  // 0x41 backspace to 0x46 delete
    };
    if (code <= 0x46)
        return MapRawKey_Put(buffer, length, &single[code - 0x41], 1);
    if (code == 0x4A)
        return MapRawKey_Put(buffer, length, "-", 1);
    if (code >= 0x4C && code <= 0x4F) {  // up, down, right, left
        const char sequence[2] = {static_cast<char>(0x9B), static_cast<char>("ABCD"[code - 0x4C])};
        return MapRawKey_Put(buffer, length, sequence, 2);
    }
    if (code >= 0x50 && code <= 0x59) {  // F1 to F10
        const char sequence[3] = {static_cast<char>(0x9B), static_cast<char>('0' + code - 0x50), '~'};
        return MapRawKey_Put(buffer, length, sequence, 3);
    }
    if (code >= 0x5A && code <= 0x5E)
        return MapRawKey_Put(buffer, length, &"()/*+"[code - 0x5A], 1);
    if (code == 0x5F)
        return MapRawKey_Put(buffer, length, "\x9b?~", 3);
    return 0;
}
