// Painting: colours, fades and windows, the cvar tests that enable and show
// items, texts and their wrapping, each item type's painter, and the painting
// of items and menus.
#include "ui/ui_shared.h"

#include <cmath>
#include <cstring>

#include "common/common.h"
#include "common/phrasel_interface.h"
#include "common/strip.h"
#include "common/y_math.h"
#include "common/y_shared.h"
#include "ui/ui_local.h"
#include "ui/ui_shared_local.h"

// --- Painting: colours and windows ---------------------------------------------------

// The smallest scale the binding and description texts shrink to.
constexpr float MIN_TEXT_SCALE = 0.05f;

// BindingFromName builds its text here and returns a pointer to it, so a result holds until the
// next call. The size fits the longest result: three words of up to 31 characters, two spaces and
// the ending null make 96.
char g_nameBind[96];

static const float colorWhite[4] = {1, 1, 1, 1};

// Moves from a towards b by t: 1 and 0.8 with t 0.5 give 0.9. t itself is not limited, but each
// result is held within 0 ... 1. Each component is read before it is written, so c may be the same
// array as a or b.
void LerpColor(const float *a, const float *b, float *c, float t) {
    for (int i = 0; i < 4; i++) {
        c[i] = a[i] + t * (b[i] - a[i]);
        c[i] = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
    }
}

// The focus pulse between the menu's focus colour and a low colour (0.8
// times it unless given).
static void Item_Pulse(const itemDef_s *item, const float *low, float *color) {
    static const float noFocus[4] = {1, 1, 1, 1};
    // An item without a menu has no focus colour to take, so it pulses from white.
    const float *focus = item->parent ? item->parent->focusColor : noFocus;
    float lowColor[4];
    for (int i = 0; i < 4; i++)
        lowColor[i] = low ? low[i] : 0.8f * focus[i];
    // The sine is shifted into 0 ... 1. The time is divided as a whole number, so the phase moves
    // on by one radian every 75 ms and a full pulse lasts about 470 ms.
    const float t = 0.5f + 0.5f * sinf(static_cast<float>(DC->realTime / 75));
    LerpColor(focus, lowColor, color, t);
}

static void Fade(int *flags, float *alpha, float clamp, int *nextTime, int cycle, int clearFlags, float amount) {
    if (!(*flags & (WINDOW_FADINGOUT | WINDOW_FADINGIN)) || DC->realTime <= *nextTime)
        return;
    *nextTime = TimeAfter(cycle);
    if (*flags & WINDOW_FADINGOUT) {
        *alpha -= amount;
        // The end of a fade-out also takes away the visible flag, so Item_Paint and Menu_Paint
        // stop at their visibility tests from then on, unless something shows the window again.
        if (clearFlags && *alpha <= 0)
            *flags &= ~(WINDOW_FADINGOUT | WINDOW_VISIBLE);
    } else if (*alpha + amount < clamp) {
        *alpha += amount;
    } else {
        *alpha = clamp;
        if (clearFlags)
            *flags &= ~WINDOW_FADINGIN;
    }
}

// Fades the alpha of the item's own foreground colour at the speed and up to the clamp that its
// menu sets. It changes foreColor in place, so callers run it before they copy that colour.
static void Item_FadeStep(itemDef_s *item) {
    if (item->parent)
        Fade(&item->window.flags, &item->window.foreColor[3], item->parent->fadeClamp, &item->window.nextEffectTime,
             item->parent->fadeCycle, 1, item->parent->fadeAmount);
}

// True only for an item that has a cvar test of the enable or disable kind and fails it. With the
// enable flag the cvar's value must be in the item's list; with only the disable flag it must not
// be.
static int Item_IsDisabled(itemDef_s *item) {
    return item->enableCvar && item->enableCvar[0] && item->cvarTest && item->cvarTest[0] &&
           (item->cvarFlags & (ITEM_CVAR_ENABLE | ITEM_CVAR_DISABLE)) &&
           !Item_EnableShowViaCvar(item, ITEM_CVAR_ENABLE);
}

// Chooses the colour in layers, where a later one replaces an earlier one: the foreground colour
// or the focus pulse, then the menu's disabled colour, then grey for an inactive item. The fade
// step comes first because it changes the foreground alpha copied here. An autowrapped text item
// does not pulse when it has the focus.
void Item_TextColor(itemDef_s *item, float *color) {
    Item_FadeStep(item);
    if (!(item->window.flags & WINDOW_HASFOCUS) ||
        (item->type == ITEM_TYPE_TEXT && (item->window.flags & WINDOW_AUTOWRAPPED)))
        memcpy(color, item->window.foreColor, 4 * sizeof(float));
    else
        Item_Pulse(item, nullptr, color);
    if (item->parent && Item_IsDisabled(item))
        memcpy(color, item->parent->disableColor, 4 * sizeof(float));
    if (item->window.flags & WINDOW_INACTIVE) {
        color[0] = color[1] = color[2] = 0.5f;
        color[3] = 1;
    }
}

// Looks for target as a whole token of the list, ignoring case. Semicolons only separate, so a
// target of ";" is not found, and neither is an empty one, since empty tokens are passed over. It
// needs an open parse session, which Item_EnableShowViaCvar provides.
static int ListContains(const char *list, const char *target) {
    const char *cursor = list;
    for (;;) {
        const char *token = COM_ParseExt(&cursor, 1);
        // An empty token alone does not mean the end, because a quoted empty string gives one too.
        // The list has ended only when the parser has also set the cursor to null.
        if (!token[0]) {
            if (!cursor)
                return 0;
            continue;
        }
        if (strcmp(token, ";") && !Y_stricmp(token, target))
            return 1;
    }
}

// Tells whether the item passes its cvar test; test names the flag that means "pass when found".
// With the list "1 ; 3" and the value "3", an item with the show flag passes a show test, while
// one with only the hide flag fails it. An item without a complete test passes.
int Item_EnableShowViaCvar(itemDef_s *item, int test) {
    if (!item || !item->enableCvar || !item->enableCvar[0] || !item->cvarTest || !item->cvarTest[0] ||
        !DC->getCVarString)
        return 1;
    char value[1024] = "";
    DC->getCVarString(item->cvarTest, value, sizeof(value));
    // The readers need a session; at the depth limit the innermost one serves.
    const int ownSession = parseDataCount < MAX_PARSE_SESSIONS - 1;
    if (ownSession)
        COM_BeginParseSession();
    int found;
    // Here the roles are swapped: the first token of the item's list is looked up among the tokens
    // of the cvar's value. It still has to match a whole token, not just a part of one.
    if (item->cvarFlags & ITEM_CVAR_SUBSTRING) {
        const char *cursor = item->enableCvar;
        char target[MAX_TOKEN_CHARS];
        // The token is copied out because ListContains calls the parser again, which may reuse the
        // memory of the token it returned.
        Y_strncpyz(target, COM_ParseExt(&cursor, 1), sizeof(target));
        found = target[0] && ListContains(value, target);
    } else {
        found = ListContains(item->enableCvar, value);
    }
    // The session is closed under the same condition that opened it, and no path returns in
    // between, so the begin and end calls stay paired.
    if (ownSession)
        COM_EndParseSession();
    return (test & item->cvarFlags) ? found : !found;
}

// Sets the colour back to null after drawing, so that the bar's colour does not tint the pictures
// drawn next.
static void GradientBar_Paint(const rectDef_t &rect, const float *color) {
    DC->setColor(color);
    DC->drawHandlePic(rect.x, rect.y, rect.w, rect.h, DC->Assets.gradientBar);
    DC->setColor(nullptr);
}

// Paints a window's background by its style and then its border on top. Menus and items both come
// through here; an item passes the fade values of its menu.
static void Window_Paint(windowDef_t *w, float fadeAmount, float fadeClamp, int fadeCycle) {
    if (!w)
        return;
    if (uis.debugMode)
        DC->drawRect(w->rect.x, w->rect.y, w->rect.w, w->rect.h, 1, colorWhite);
    if (w->style == WINDOW_STYLE_EMPTY && !w->border)
        return;
    // The background is drawn inside the border: with a border size of 1 a window 100 wide gets a
    // fill 98 wide that starts 1 further right. The border itself uses the full rectangle below.
    rectDef_t fill = w->rect;
    if (w->border) {
        fill.x += w->borderSize;
        fill.y += w->borderSize;
        fill.w -= w->borderSize + 1;
        fill.h -= w->borderSize + 1;
    }
    if (w->style == WINDOW_STYLE_FILLED) {
        if (w->background) {
            // This fade shares its flags and its next-step time with the fade of the item's
            // foreground colour, so a step taken here also sets when that one may move again.
            Fade(&w->flags, &w->backColor[3], fadeClamp, &w->nextEffectTime, fadeCycle, 1, fadeAmount);
            DC->setColor(w->backColor);
            DC->drawHandlePic(fill.x, fill.y, fill.w, fill.h, w->background);
            DC->setColor(nullptr);
        } else {
            DC->fillRect(fill.x, fill.y, fill.w, fill.h, w->backColor);
        }
    } else if (w->style == WINDOW_STYLE_GRADIENT) {
        GradientBar_Paint(fill, w->backColor);
    } else if (w->style == WINDOW_STYLE_SHADER) {
        if (w->flags & WINDOW_CHARACTER_COLOR) {
            // The cvars hold components of 0 ... 255, which are scaled to 0 ... 1; alpha is fixed
            // at 1. This colour goes straight to the renderer and takes precedence over the
            // window's foreground colour.
            const float color[4] = {DC->getCVarValue("ui_char_color_red") / 255.0f,
                                    DC->getCVarValue("ui_char_color_green") / 255.0f,
                                    DC->getCVarValue("ui_char_color_blue") / 255.0f, 1};
            if (ui.R_SetColor)
                ui.R_SetColor(color);
        } else if (w->flags & WINDOW_FORECOLORSET) {
            DC->setColor(w->foreColor);
        }
        DC->drawHandlePic(fill.x, fill.y, fill.w, fill.h, w->background);
        DC->setColor(nullptr);
    }
    const rectDef_t &r = w->rect;
    // Border kinds: 1 is a full frame, 2 the top and bottom edges, 3 the left and right sides, 4
    // gradient bars at the top and bottom. Another non-zero value still shrinks the fill but draws
    // nothing.
    if (w->border == 1) {
        static const float teamRed[4] = {1, 0.5f, 0.5f, 1};
        DC->drawRect(r.x, r.y, r.w, r.h, w->borderSize, w->style == WINDOW_STYLE_TEAMCOLOR ? teamRed : w->borderColor);
    } else if (w->border == 2) {
        DC->setColor(w->borderColor);
        DC->drawTopBottom(r.x, r.y, r.w, r.h, w->borderSize);
    } else if (w->border == 3) {
        DC->setColor(w->borderColor);
        DC->drawSides(r.x, r.y, r.w, r.h, w->borderSize);
    } else if (w->border == 4) {
        GradientBar_Paint({r.x, r.y, r.w, w->borderSize}, w->borderColor);
        GradientBar_Paint({r.x, r.y + r.h - 1, r.w, w->borderSize}, w->borderColor);
    }
}

// --- Painting: texts -----------------------------------------------------------------

static int LanguageStamp() {
    const cvar_t *language = Cvar_FindVar("sp_language");
    return language ? language->modificationCount : 0;
}

// Measures and places the text and keeps the result in item->textRect. The painters depend on it:
// they draw the text at this rectangle's corner and put values to the right of it. The kept
// rectangle is reused unless its width is 0, the item is a centred owner-draw, or the item's own
// text has a language stamp that differs from the current one.
static void Item_SetTextExtents(itemDef_s *item, int *width, int *height, const char *text) {
    const char *textPtr = text ? text : item->text;
    if (!textPtr)
        return;
    *width = FloatToInt(item->textRect.w);
    *height = FloatToInt(item->textRect.h);
    const int stamp = LanguageStamp();
    if (item->textRect.w && !(item->type == ITEM_TYPE_OWNERDRAW && item->textAlign == ITEM_ALIGN_CENTER) &&
        !(item->text && item->text[0] && item->asset != stamp))
        return;
    // The alignment width covers the label plus what is drawn after it, so that both are aligned
    // as one piece. A label 40 wide with a value 20 wide, centred on 100, starts at 100 - 30 = 70.
    int alignWidth = TextWidth(textPtr, item->textScale, item->font);
    if (item->type == ITEM_TYPE_OWNERDRAW &&
        (item->textAlign == ITEM_ALIGN_CENTER || item->textAlign == ITEM_ALIGN_RIGHT)) {
        if (DC->ownerDrawWidth)
            alignWidth += DC->ownerDrawWidth(item->window.ownerDraw, item->textScale);
    } else if (item->type == ITEM_TYPE_EDITFIELD && item->textAlign == ITEM_ALIGN_CENTER && item->cvar) {
        char value[256] = "";
        DC->getCVarString(item->cvar, value, sizeof(value));
        alignWidth += TextWidth(value, item->textScale, item->font);
    }
    *width = TextWidth(textPtr, item->textScale, item->font);
    *height = TextHeight(textPtr, item->textScale, item->font);
    // Only the label's own width is kept here, without the value's, because the painters find the
    // value's place by adding this width and a gap of 8 to textRect.x.
    item->textRect.w = static_cast<float>(*width);
    item->textRect.h = static_cast<float>(*height);
    float x = item->textAlignX, y = item->textAlignY;
    if (item->textAlign == ITEM_ALIGN_RIGHT)
        x -= alignWidth;
    else if (item->textAlign == ITEM_ALIGN_CENTER)
        x -= alignWidth / 2;
    if (item->window.border) {
        x += item->window.borderSize;
        y += item->window.borderSize;
    }
    item->textRect.x = item->window.rect.x + x;
    item->textRect.y = item->window.rect.y + y;
    if (textPtr[0] == '@')
        item->asset = stamp;
}

// The item's text, or its cvar's value copied into buffer; null for neither.
static const char *Item_DisplayText(itemDef_s *item, char *buffer, int size) {
    if (item->text)
        return item->text;
    if (!item->cvar)
        return nullptr;
    buffer[0] = 0;
    DC->getCVarString(item->cvar, buffer, size);
    return buffer;
}

// Turns a text of the form "@KEY" into the string stored under KEY and returns other texts
// unchanged. An unknown key gives an empty string, so the result is not null. The text passed in
// must not be null, since its first character is read.
static const char *Localised(const char *text) {
    if (text[0] != '@')
        return text;
    const char *localised = PX_GetString(text + 1);
    return localised ? localised : "";
}

// Draws a text whose line breaks are already in it as carriage returns. The pieces go below each
// other, the text height plus 5 apart: with a height of 12 the second piece is 17 lower. No piece
// is broken further to fit the window.
static void Item_Text_Wrapped_Paint(itemDef_s *item) {
    char value[1024];
    const char *text = Item_DisplayText(item, value, sizeof(value));
    if (!text)
        return;
    text = Localised(text);
    if (!text[0])
        return;
    float color[4];
    Item_TextColor(item, color);
    int width = 0, height = 0;
    Item_SetTextExtents(item, &width, &height, text);
    float y = item->textRect.y;
    const char *start = text;
    for (const char *p = strchr(start, '\r'); p; p = strchr(start, '\r')) {
        char piece[1024];
        // A piece longer than the buffer is cut at 1023 characters, which leaves room for the
        // ending null; the search still goes on after the carriage return.
        const int length = static_cast<int>(p - start) < 1023 ? static_cast<int>(p - start) : 1023;
        memcpy(piece, start, length);
        piece[length] = 0;
        DC->drawText(item->textRect.x, y, item->textScale, color, piece, 0, item->textStyle, item->font);
        y += height + 5;
        start = p + 1;
    }
    // What follows the last carriage return, or the whole text if it has none.
    DC->drawText(item->textRect.x, y, item->textScale, color, start, 0, item->textStyle, item->font);
}

// Breaks the text to the window's width while painting. Characters collect in line, and the last
// blank is remembered as a break point; once the width is used up, the line is drawn up to that
// point and the next one starts after it. item->cursorPos is the number of lines scrolled away at
// the top, and item->special is left at 1 when text remains below the window.
static void Item_Text_AutoWrapped_Paint(itemDef_s *item) {
    char value[1024];
    const char *text = Item_DisplayText(item, value, sizeof(value));
    if (!text)
        return;
    text = Localised(text);
    if (!text[0])
        return;
    float color[4];
    Item_TextColor(item, color);
    const rectDef_t &rect = item->window.rect;
    // A rough line count from the total width. It is worked out while value is still 0 and then
    // kept; the test of rect.w also avoids a division by zero.
    if (!item->value && rect.w > 0)
        item->value = FloatToInt(TextWidth(text, item->textScale, item->font) / rect.w + 0.5f);
    const float h = static_cast<float>(TextHeight(text, item->textScale, item->font));
    item->special = 0;
    float y = item->textAlignY;
    int n = 1;
    char line[1024];
    int length = 0;
    line[0] = 0;
    int breakLength = -1, breakWidth = 0;
    const char *nextLine = text;
    for (const char *p = text;;) {
        const char c = *p;
        // Measured before c is added, so the width kept at a break point does not include the
        // blank, and alignment uses only the visible part.
        const int width = TextWidth(line, item->textScale, 0);
        if (c == '\t' || c == '\n' || c == ' ' || !c) {
            breakLength = length;
            nextLine = c ? p + 1 : p;
            breakWidth = width;
        }
        // Leaves four bytes free, enough for the three dots that may be appended and the ending
        // null.
        const int full = length >= static_cast<int>(sizeof(line)) - 4;
        // A line ends when it is too wide and has a break point to go back to, or at a newline, at
        // the end of the text, or when the buffer is full. A word wider than the window has no
        // break point of its own, so it runs on past the edge until the next blank.
        if ((breakLength > 0 && width >= rect.w - item->textAlignX) || c == '\n' || !c || full) {
            if (full && breakLength <= 0) {
                // A run without a break point that fills the line is cut here.
                breakLength = length;
                nextLine = p;
                breakWidth = width;
            }
            // Lines above the scroll position still go through the whole breaking process, because
            // where they end decides where the visible ones begin. They just do not draw or move
            // y.
            const int shown = item->cursorPos < n;
            if (shown && length) {
                float x = item->textAlignX;
                if (item->textAlign == ITEM_ALIGN_RIGHT)
                    x -= breakWidth;
                else if (item->textAlign == ITEM_ALIGN_CENTER)
                    x -= breakWidth / 2;
                float drawY = y;
                if (item->window.border) {
                    x += item->window.borderSize;
                    drawY += item->window.borderSize;
                }
                x += rect.x;
                drawY += rect.y;
                line[breakLength] = 0;
                item->textRect.x = x;
                item->textRect.y = drawY;
                // Text remains, and the next line would fail the height test below, so this is the
                // last one drawn and gets dots. With a window height of 50, a text height of 12
                // and y starting at 0, lines go to 0, 16 and 32; at 32 the next would be at 48,
                // past the limit of 38.
                if (*nextLine && rect.h - h < y + h + 4) {
                    item->special = 1;
                    Y_strcat(line, sizeof(line), "...");
                }
                DC->drawText(x, drawY, item->textScale, color, line, 0, item->textStyle, item->font);
            }
            if (shown) {
                y += h + 4;
                if (y > rect.h - h)
                    break;
            }
            // Stops at the end of the text, and also when nothing follows the break point, so a
            // trailing blank does not start another line.
            if (!c || !*nextLine)
                break;
            // A line that follows a hidden one begins with dots, so the first visible line of a
            // scrolled text shows that there is more above it.
            Y_strncpyz(line, shown ? "" : "...", sizeof(line));
            length = static_cast<int>(strlen(line));
            breakLength = -1;
            n++;
            p = nextLine;
            // nextLine was found not to be the end of the text just above, so taking one character
            // at once cannot step past the ending null.
            line[length++] = *p++;
            line[length] = 0;
            continue;
        }
        line[length++] = c;
        line[length] = 0;
        p++;
    }
    // While drawing, textRect held the position of the latest line; it is left covering the whole
    // window instead.
    item->textRect = rect;
}

// Chooses among the three ways to paint a text; the wrapped flag wins over the autowrapped one.
// The other painters also call this for their labels and then read item->textRect, so the label
// has to be painted before the value next to it.
static void Item_Text_Paint(itemDef_s *item) {
    if (item->window.flags & WINDOW_WRAPPED) {
        Item_Text_Wrapped_Paint(item);
        return;
    }
    if (item->window.flags & WINDOW_AUTOWRAPPED) {
        Item_Text_AutoWrapped_Paint(item);
        return;
    }
    char value[1024];
    const char *text = Item_DisplayText(item, value, sizeof(value));
    if (!text)
        return;
    if (text[0] == '@') {
        text = VT2SP_GetStringTextString(text + 1);
        if (!text)
            text = "";
    }
    // Done even for an empty text, because the second text below and the callers' values are
    // placed relative to textRect.
    int width = 0, height = 0;
    Item_SetTextExtents(item, &width, &height, text);
    float color[4];
    Item_TextColor(item, color);
    if (text[0])
        DC->drawText(item->textRect.x, item->textRect.y, item->textScale, color, text, 0, item->textStyle, item->font);
    if (item->text2)
        DC->drawText(item->textRect.x + item->text2AlignX, item->textRect.y + item->text2AlignY, item->textScale, color,
                     Localised(item->text2), 0, item->textStyle, item->font);
}

// The colour for values and controls. Unlike Item_TextColor it takes no fade step and knows no
// disabled or inactive colour, so those show only on the label.
static void Item_FocusOrForeColor(itemDef_s *item, float *color) {
    if (item->window.flags & WINDOW_HASFOCUS)
        Item_Pulse(item, nullptr, color);
    else
        memcpy(color, item->window.foreColor, 4 * sizeof(float));
}

// Keeps an edit field's cursor within its text and the paint offset within
// 0 ... cursor.
void TextField_Clamp(itemDef_s *item, editFieldData_t *edit, int length) {
    // The cursor is limited first because the offset's upper limit is the corrected cursor. With a
    // text of 5 characters, a cursor at 9 and an offset of 7 both become 5. Item_TextField_Paint
    // then gets a cursor of 0 or more when it subtracts the offset.
    item->cursorPos = item->cursorPos < 0 ? 0 : item->cursorPos > length ? length : item->cursorPos;
    if (edit)
        edit->paintOffset = edit->paintOffset < 0                 ? 0
                            : edit->paintOffset > item->cursorPos ? item->cursorPos
                                                                  : edit->paintOffset;
}

// Paints the label and then the cvar's value 8 units to its right, from the paint offset on, so
// that a long value can be scrolled sideways while it is edited.
static void Item_TextField_Paint(itemDef_s *item) {
    Item_Text_Paint(item);
    char buffer[1024] = "";
    if (item->cvar)
        DC->getCVarString(item->cvar, buffer, sizeof(buffer));
    float color[4];
    Item_FocusOrForeColor(item, color);
    editFieldData_t *edit = Item_EditData(item);
    const int length = static_cast<int>(strlen(buffer));
    const int editing = (item->window.flags & WINDOW_HASFOCUS) && g_editingField;
    if (editing)
        TextField_Clamp(item, edit, length);
    const int offset = edit ? edit->paintOffset : 0;
    // Outside editing the offset is not corrected, and it may be left over from a longer value.
    // Without this test the drawing would start beyond the end of the buffer.
    if (offset < 0 || offset > length)
        return;
    const float x = item->textRect.x + item->textRect.w + 8, y = item->textRect.y;
    const int limit = FloatToInt(item->window.rect.w);
    // The cursor position is given relative to the part that is drawn, since the text starts at
    // the offset. The cursor is an underscore in overstrike mode and a bar otherwise.
    if (editing && DC->drawTextWithCursor)
        DC->drawTextWithCursor(x, y, item->textScale, color, buffer + offset, item->cursorPos - offset,
                               DC->getOverstrikeMode && DC->getOverstrikeMode() ? '_' : '|', limit, item->textStyle,
                               item->font);
    else
        DC->drawText(x, y, item->textScale, color, buffer + offset, limit, item->textStyle, item->font);
}

const char *BindingFromName(const char *command) {
    const int id = BindingIDFromName(command);
    if (id < 0 || g_bindKeys[id][0] == -1) {
        Y_strncpyz(g_nameBind, "???", sizeof(g_nameBind));
        return g_nameBind;
    }
    char first[32] = "", second[32] = "", orWord[32] = "";
    DC->keynumToStringBuf(g_bindKeys[id][0], first, sizeof(first));
    if (g_bindKeys[id][1] == -1) {
        Y_strncpyz(g_nameBind, first, sizeof(g_nameBind));
        return g_nameBind;
    }
    DC->keynumToStringBuf(g_bindKeys[id][1], second, sizeof(second));
    const char *word = VT2SP_GetStringTextString("MENUS3_KEYBIND_OR");
    Y_strncpyz(orWord, word ? word : "", sizeof(orWord));
    Com_sprintf(g_nameBind, sizeof(g_nameBind), "%s %s %s", first, orWord, second);
    return g_nameBind;
}

static void Item_Bind_Paint(itemDef_s *item) {
    editFieldData_t *edit = Item_EditData(item);
    const int limit = edit ? edit->maxPaintChars : 0;
    float color[4];
    if (item->window.flags & WINDOW_HASFOCUS) {
        static const float bindLow[4] = {0.8f, 0, 0, 0.8f};
        // The item stored in g_bindItem pulses towards a partly transparent red; another focused
        // binding pulses towards a darker shade of the focus colour.
        Item_Pulse(item, g_bindItem == item ? bindLow : nullptr, color);
    } else {
        Item_TextColor(item, color);
    }
    if (!item->text) {
        const float value = item->cvar ? DC->getCVarValue(item->cvar) : 0;
        DC->drawText(item->textRect.x, item->textRect.y, item->textScale, color, value ? "FIXME 1" : "FIXME 0", limit,
                     item->textStyle, item->font);
        return;
    }
    Item_Text_Paint(item);
    // For a binding item the cvar field holds the command's name. The returned pointer is not
    // needed, because the lines below read the result from g_nameBind.
    BindingFromName(item->cvar);
    const float x = static_cast<float>(FloatToInt(item->textRect.x + item->textRect.w + 8));
    // A binding text that starts beyond the screen's edge is not drawn; one
    // that passes it shrinks, but not below the smallest scale.
    if (x >= SCREEN_WIDTH)
        return;
    float scale = item->textScale;
    while (x + TextWidth(g_nameBind, scale, 0) >= SCREEN_WIDTH && scale - 0.05f >= MIN_TEXT_SCALE)
        scale -= 0.05f;
    // A text that was shrunk is moved down by the height it lost: if it goes from 16 to 12, it is
    // drawn 4 lower.
    const float y = item->textRect.y + TextHeight(g_nameBind, item->textScale, 0) - TextHeight(g_nameBind, scale, 0);
    DC->drawText(x, y, scale, color, g_nameBind, limit, item->textStyle, item->font);
}

// Paints the help text of the item under the pointer, at the place and in the colour and style set
// by its menu. Nothing appears while a key is awaited for a binding, or when the item's cvar test
// disables it.
static void Item_Description_Paint(itemDef_s *item) {
    menuDef_t *parent = item->parent;
    if (!parent || !(item->window.flags & WINDOW_MOUSEOVER) || !item->descText || g_waitingForKey)
        return;
    if ((item->cvarFlags & (ITEM_CVAR_ENABLE | ITEM_CVAR_DISABLE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_ENABLE))
        return;
    const char *text = Localised(item->descText);
    // A menu that gives no scale, which reads as 0, gets a scale of 1.
    const float startScale = parent->descScale ? parent->descScale : 1.0f;
    float scale = startScale;
    const int width = TextWidth(text, scale, 4);
    float x = static_cast<float>(parent->descX);
    if (parent->descAlignment == ITEM_ALIGN_RIGHT)
        x -= width;
    else if (parent->descAlignment == ITEM_ALIGN_CENTER) {
        x -= width / 2;
        // Shrinks until the text ends left of the limit, but a text that
        // starts beyond it is not drawn.
        if (x >= 636)
            return;
        // Each round measures again and centres again, so the text shrinks evenly towards descX.
        // With descX 320 the right end is at 320 plus half the width, so a text 700 wide shrinks
        // until it is at most 632 wide. The smallest scale ends the loop for a text that cannot
        // fit.
        for (;;) {
            const int w = TextWidth(text, scale, 4);
            x = static_cast<float>(parent->descX - w / 2);
            if (w + x <= 636 || scale - 0.001f < MIN_TEXT_SCALE)
                break;
            scale -= 0.001f;
        }
    }
    float yShift = 0;
    if (scale != startScale)
        yShift = static_cast<float>(TextHeight(text, startScale, 0) - TextHeight(text, scale, 0));
    DC->drawText(x, parent->descY + yShift, scale, parent->descColor, text, 0, parent->descTextStyle, 4);
    float color[4];
    Item_TextColor(item, color);
}

// --- Painting: controls --------------------------------------------------------------

static void Item_OwnerDraw_Paint(itemDef_s *item) {
    if (!DC->ownerDrawItem)
        return;
    Item_FadeStep(item);
    float color[4];
    memcpy(color, item->window.foreColor, sizeof(color));
    if (item->numColors && DC->getValue) {
        const float value = DC->getValue(item->window.ownerDraw);
        // The first matching range wins and both ends count: with ranges 0 ... 25 and 25 ... 100,
        // a value of 25 takes the first. The second loop limit keeps the index inside the array
        // whatever numColors says.
        for (int i = 0; i < item->numColors && i < MAX_COLOR_RANGES; i++)
            if (value >= item->colorRanges[i].low && value <= item->colorRanges[i].high) {
                memcpy(color, item->colorRanges[i].color, sizeof(color));
                break;
            }
    }
    if (item->window.flags & WINDOW_HASFOCUS) {
        // Text style 1 pulses between the foreground colour and 0.8 times it during one 600 ms
        // interval and holds the colour still during the next.
        Item_Pulse(item, nullptr, color);
    } else if (item->textStyle == 1 && !((DC->realTime / 600) & 1)) {
        float low[4];
        for (int i = 0; i < 4; i++)
            low[i] = 0.8f * item->window.foreColor[i];
        LerpColor(item->window.foreColor, low, color, 0.5f + 0.5f * sinf(static_cast<float>(DC->realTime / 75)));
    }
    if (item->parent && Item_IsDisabled(item))
        memcpy(color, item->parent->disableColor, sizeof(color));
    const rectDef_t &r = item->window.rect;
    if (item->text) {
        // The label goes first because it sets textRect, which places the drawn part 8 units to
        // its right. Its horizontal alignment is already used up by the label, so 0 is passed
        // instead of textAlignX.
        Item_Text_Paint(item);
        DC->ownerDrawItem(item->textRect.x + item->textRect.w + 8, r.y, r.w, r.h, 0, item->textAlignY,
                          item->window.ownerDraw, item->window.ownerDrawFlags, item->align, item->special,
                          item->textScale, color, item->window.background, item->textStyle, item->font);
    } else {
        DC->ownerDrawItem(r.x, r.y, r.w, r.h, item->textAlignX, item->textAlignY, item->window.ownerDraw,
                          item->window.ownerDrawFlags, item->align, item->special, item->textScale, color,
                          item->window.background, item->textStyle, item->font);
    }
}

// Draws an answer after the item's label, or in its place without one.
static void Item_DrawValueText(itemDef_s *item, const char *text, const float *color, float xWithoutLabel) {
    if (item->text) {
        // Painting the label also updates textRect, from which the answer's position is taken, so
        // the two calls cannot be swapped.
        Item_Text_Paint(item);
        DC->drawText(item->textRect.x + item->textRect.w + 8, item->textRect.y, item->textScale, color, text, 0,
                     item->textStyle, item->font);
    } else {
        DC->drawText(xWithoutLabel, item->textRect.y, item->textScale, color, text, 0, item->textStyle, item->font);
    }
}

static void Item_YesNo_Paint(itemDef_s *item) {
    const float value = item->cvar ? DC->getCVarValue(item->cvar) : 0;
    float color[4];
    Item_FocusOrForeColor(item, color);
    // The answer is flipped when invertYesNo is set: a value of 1 then shows "no" and 0 shows
    // "yes". An item without a cvar counts as 0.
    const int yes = (value != 0) != (item->invertYesNo != 0);
    const char *text = VT2SP_GetStringTextString(yes ? "MENUS0_YES" : "MENUS0_NO");
    Item_DrawValueText(item, text ? text : "", color, item->textRect.x);
}

static void Item_Multi_Paint(itemDef_s *item) {
    float color[4];
    Item_FocusOrForeColor(item, color);
    // Localised reads the first character of the setting, so Item_Multi_Setting has to return a
    // text, even if an empty one. The item's xOffset applies only when there is no label.
    Item_DrawValueText(item, Localised(Item_Multi_Setting(item)), color, item->textRect.x + item->xOffset);
}

// Gives the x of the thumb's centre on a bar 128 wide. With a range of 0 ... 10, a value of 5 lies
// 64 from the start, and 12 is held at the end, 128. An item without edit data or a cvar also
// rests at the start.
float Item_Slider_ThumbPosition(itemDef_s *item) {
    const float x0 = Item_Slider_BarStart(item);
    editFieldData_t *edit = Item_EditData(item);
    if (!edit || !item->cvar)
        return x0;
    // An empty range puts the thumb at the start.
    if (edit->maxValue <= edit->minValue)
        return x0;
    float value = DC->getCVarValue(item->cvar);
    value = value < edit->minValue ? edit->minValue : value > edit->maxValue ? edit->maxValue : value;
    return x0 + (value - edit->minValue) / (edit->maxValue - edit->minValue) * 128;
}

static void Item_Slider_Paint(itemDef_s *item) {
    float color[4];
    Item_FocusOrForeColor(item, color);
    if (item->text)
        Item_Text_Paint(item);
    // Set after the label, since drawing that may change the current colour. The bar and the thumb
    // share this one; the thumb is 12 wide, so 6 is taken off to centre it on its position.
    DC->setColor(color);
    const float x0 = Item_Slider_BarStart(item);
    DC->drawHandlePic(x0, item->window.rect.y + 2, 128, 16, DC->Assets.sliderBar);
    DC->drawHandlePic(Item_Slider_ThumbPosition(item) - 6, item->window.rect.y + 2, 12, 16, DC->Assets.sliderThumb);
}

// For a list box, item->special identifies the feeder that supplies the elements. A missing
// callback or a negative count gives 0, so callers can loop up to the result without further
// tests.
int FeederCount(const itemDef_s *item) {
    const int count = DC->feederCount ? DC->feederCount(item->special) : 0;
    return count > 0 ? count : 0;
}

// A list whose elements have no size in the scrolling direction does not scroll.
int Item_ListBox_MaxScroll(itemDef_s *item) {
    listBoxData_t *list = Item_ListData(item);
    if (!list)
        return 0;
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    const float element = horizontal ? list->elementWidth : list->elementHeight;
    if (element <= 0)
        return 0;
    const float size = horizontal ? item->window.rect.w : item->window.rect.h;
    // The highest start position. With 20 elements of size 10 in a list of size 100 it is 20 - 10
    // + 1 = 11. The extra 1 is needed because the painter keeps 2 units for the edges, so only 9
    // whole elements fit and the last 9 begin at index 11.
    const int max = FloatToInt(FeederCount(item) - size / element + 1);
    return max < 0 ? 0 : max;
}

// Maps the start position to the thumb's place on the track. The track loses 16 for each arrow, 2
// for the edges and 16 for the thumb: a list of size 150 with 10 positions has steps of 10, so
// position 3 lies at 17 + 30 = 47 from the start. Without scrolling the step is 0, which also
// avoids a division by zero.
int Item_ListBox_ThumbPosition(itemDef_s *item) {
    listBoxData_t *list = Item_ListData(item);
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    const float size = horizontal ? item->window.rect.w : item->window.rect.h;
    const float start = horizontal ? item->window.rect.x : item->window.rect.y;
    const int max = Item_ListBox_MaxScroll(item);
    const float step = max > 0 ? (size - 32 - 2 - 16) / max : 0;
    return FloatToInt(start + 1 + 16 + (list ? list->startPos : 0) * step);
}

// While the item has the capture, the thumb is centred on the pointer instead of jumping between
// the scroll positions. With the pointer outside the track it falls back to the place that the
// start position gives.
static int Item_ListBox_ThumbDrawPosition(itemDef_s *item) {
    if (itemCapture == item) {
        const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
        const float size = horizontal ? item->window.rect.w : item->window.rect.h;
        const float start = horizontal ? item->window.rect.x : item->window.rect.y;
        const int cursor = horizontal ? DC->cursorX : DC->cursorY;
        if (cursor >= FloatToInt(start + 17) && cursor <= FloatToInt(start + size - 33))
            return cursor - 8;
    }
    return Item_ListBox_ThumbPosition(item);
}

static void ListBox_CursorOutline(const itemDef_s *item, const listBoxData_t *list, float x, float y) {
    DC->drawRect(x, y, list->elementWidth - 1, list->elementHeight - 1, item->window.borderSize,
                 item->window.borderColor);
}

// Paints the scroll bar and then the elements from startPos on, in one of three layouts: images
// side by side, images below each other, or rows of text. On the way it updates endPos, which
// counts up from startPos, and drawPadding, which is worked out from the space left over once no
// further whole element fits.
static void Item_ListBox_Paint(itemDef_s *item) {
    listBoxData_t *list = Item_ListData(item);
    if (!list)
        return;
    const rectDef_t &r = item->window.rect;
    const int count = FeederCount(item);
    // The feeder may have fewer elements than at the last painting, so a start or cursor outside
    // the list goes back to 0. With an empty list both become 0 and the loops draw nothing.
    if (list->startPos > count - 1 || list->startPos < 0)
        list->startPos = 0;
    if (item->cursorPos > count - 1 || item->cursorPos < 0)
        item->cursorPos = 0;
    if (item->window.flags & WINDOW_HORIZONTAL_SCROLL) {
        if (!list->scrollHidden) {
            if (Item_ListBox_MaxScroll(item) < 1) {
                if (list->startPos > 0)
                    list->startPos = 0;
            } else {
                const float y = r.y + r.h - 17;
                DC->drawHandlePic(r.x + 1, y, 16, 16, DC->Assets.scrollBarArrowLeft);
                DC->drawHandlePic(r.x + 16, y, r.w - 31, 16, DC->Assets.scrollBar);
                DC->drawHandlePic(r.x + r.w - 17, y, 16, 16, DC->Assets.scrollBarArrowRight);
                float thumb = static_cast<float>(Item_ListBox_ThumbDrawPosition(item));
                // Keeps the 16-wide thumb clear of the right arrow, which starts 17 before the
                // edge.
                if (thumb > r.x + r.w - 34)
                    thumb = r.x + r.w - 34;
                DC->drawHandlePic(thumb, y, 16, 16, DC->Assets.scrollBarThumb);
            }
        }
        list->endPos = list->startPos;
        // A horizontal list draws images only. An element width of 0 would use up no room, and the
        // elements would all land on one spot.
        if (list->elementType != 1 || list->elementWidth <= 0)
            return;
        float x = r.x + 1;
        const float y = r.y + 1;
        float remaining = r.w - 2;
        for (int i = list->startPos; i < count; i++) {
            if (DC->feederItemImage) {
                const qhandle_t image = DC->feederItemImage(item->special, i);
                if (image) {
                    if (item->window.flags & WINDOW_CHARACTER_COLOR) {
                        const float color[4] = {DC->getCVarValue("ui_char_color_red") / 255.0f,
                                                DC->getCVarValue("ui_char_color_green") / 255.0f,
                                                DC->getCVarValue("ui_char_color_blue") / 255.0f, 1};
                        if (ui.R_SetColor)
                            ui.R_SetColor(color);
                    }
                    DC->drawHandlePic(x + 1, y + 1, list->elementWidth - 2, list->elementHeight - 2, image);
                }
            }
            if (i == item->cursorPos)
                ListBox_CursorOutline(item, list, x, y);
            // Stops when the next element would not fit whole. A list 100 wide with elements of 30
            // starts with 98 and draws three, and the remaining 8 goes into drawPadding.
            remaining -= list->elementWidth;
            if (remaining < list->elementWidth) {
                list->drawPadding = FloatToInt(remaining);
                return;
            }
            x += list->elementWidth;
            list->endPos++;
        }
        return;
    }
    if (!list->scrollHidden) {
        const float x = r.x + r.w - 17;
        DC->drawHandlePic(x, r.y + 1, 16, 16, DC->Assets.scrollBarArrowUp);
        DC->drawHandlePic(x, r.y + 16, 16, r.h - 31, DC->Assets.scrollBar);
        DC->drawHandlePic(x, r.y + r.h - 17, 16, 16, DC->Assets.scrollBarArrowDown);
        float thumb = static_cast<float>(Item_ListBox_ThumbDrawPosition(item));
        if (thumb > r.y + r.h - 34)
            thumb = r.y + r.h - 34;
        DC->drawHandlePic(x, thumb, 16, 16, DC->Assets.scrollBarThumb);
    }
    list->endPos = list->startPos;
    float remaining = r.h - 2;
    const float x = r.x + 1;
    // Without a height, rows would not use up the room and the loop would not stop at the bottom
    // edge.
    if (list->elementHeight <= 0)
        return;
    if (list->elementType == 1) {
        float y = r.y + 1;
        for (int i = list->startPos; i < count; i++) {
            const qhandle_t image = DC->feederItemImage ? DC->feederItemImage(item->special, i) : 0;
            if (image)
                DC->drawHandlePic(x + 1, y + 1, list->elementWidth - 2, list->elementHeight - 2, image);
            if (i == item->cursorPos)
                ListBox_CursorOutline(item, list, x, y);
            remaining -= list->elementHeight;
            list->endPos++;
            if (remaining < list->elementHeight) {
                // Here the padding is what the next element lacks: with 8 left and a height of 30
                // it is 22.
                list->drawPadding = FloatToInt(list->elementHeight - remaining);
                return;
            }
            y += list->elementHeight;
        }
        return;
    }
    for (int i = list->startPos, k = 0; i < count; i++, k++) {
        // y lies one row above the row being drawn, and the drawing below adds the height back.
        // With a height of 20 the first row has y at r.y - 19 and its text at r.y + 1.
        const float y = r.y + 1 + (k - 1) * list->elementHeight;
        const float *rowColor =
            i == item->cursorPos && item->parent ? item->parent->focusColor : item->window.foreColor;
        if (list->numColumns > 0 && DC->feederItemText) {
            for (int j = 0; j < list->numColumns && j < MAX_LB_COLUMNS; j++) {
                const columnInfo_t &column = list->columns[j];
                // The feeder answers with either an image or a text for a column. -1 stands for no
                // image, so it has to be set again before each call; a handle of 0 or more is
                // drawn as a square and the text is then ignored.
                qhandle_t image = -1;
                const char *text = DC->feederItemText(item->special, i, j, &image);
                if (image >= 0) {
                    DC->drawHandlePic(x + 4 + column.pos, y - 1 + list->elementHeight / 2,
                                      static_cast<float>(column.width), static_cast<float>(column.width), image);
                } else if (text) {
                    text = Localised(text);
                    DC->drawText(x + 4 + column.pos, y + list->elementHeight, item->textScale, rowColor, text,
                                 column.maxChars, item->textStyle, item->font);
                }
            }
        } else if (DC->feederItemText) {
            qhandle_t image = -1;
            const char *text = DC->feederItemText(item->special, i, 0, &image);
            if (image < 0 && text)
                DC->drawText(x + 4, y + list->elementHeight, item->textScale, item->window.foreColor, text, 0,
                             item->textStyle, item->font);
        }
        // The bar for the selected row is drawn after the row's text and so lies over it, with the
        // alpha of outlineColor deciding how much shows through. It ends 20 short of the width,
        // which leaves the scroll bar uncovered.
        if (i == item->cursorPos)
            DC->fillRect(x + 2, y + list->elementHeight + 2, r.w - 20, list->elementHeight + 2,
                         item->window.outlineColor);
        remaining -= list->elementHeight;
        if (remaining < list->elementHeight) {
            list->drawPadding = FloatToInt(list->elementHeight - remaining);
            return;
        }
        list->endPos++;
    }
}

// Lines that fit the item's height; 0 for an item without a line height.
int TextScroll_View(const itemDef_s *item, const textScrollData_t *scroll) {
    return scroll->lineHeight > 0 ? FloatToInt(item->window.rect.h / scroll->lineHeight) : 0;
}

// The highest first line. With 25 lines of height 10 in a window of 100 it is 25 - 10 + 1 = 16:
// after the 2 units kept for the edges only 9 whole lines are drawn, and the last 9 begin at index
// 16.
int Item_TextScroll_MaxScroll(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll || scroll->lineHeight <= 0)
        return 0;
    const int max = scroll->lineCount - TextScroll_View(item, scroll) + 1;
    return max < 0 ? 0 : max;
}

// Uses the same track as the list box: the height without two arrows, the edges and the thumb,
// divided by the number of scroll steps.
int Item_TextScroll_ThumbPosition(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    const int max = Item_TextScroll_MaxScroll(item);
    const float step = max > 0 ? (item->window.rect.h - 32 - 2 - 16) / max : 0;
    return FloatToInt(item->window.rect.y + 1 + 16 + (scroll ? scroll->startPos : 0) * step);
}

// While the thumb is dragged it follows the pointer, over a range 8 units
// further down than the list box's.
int Item_TextScroll_ThumbDrawPosition(itemDef_s *item) {
    const rectDef_t &r = item->window.rect;
    // The added 8 is half the thumb's size, so once it is subtracted again the thumb's top stays
    // between 17 below the window's top and 33 above its bottom.
    if (itemCapture == item && DC->cursorY >= FloatToInt(r.y + 17) + 8 && DC->cursorY <= FloatToInt(r.y + r.h - 33) + 8)
        return DC->cursorY - 8;
    return Item_TextScroll_ThumbPosition(item);
}

// Decides whether the scroll bar is needed, against the same height less 2 that the painter fills.
// With lines of 10 in a window of 100, nine fit and ten do not.
int TextScroll_AllFit(const itemDef_s *item, const textScrollData_t *scroll) {
    return scroll->lineCount * scroll->lineHeight <= item->window.rect.h - 2;
}

static void Item_TextScroll_Paint(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll)
        return;
    const rectDef_t &r = item->window.rect;
    if (item->cvar) {
        // The text of a cvar is read and split into lines again at each painting, so a changed
        // value shows at once. item->text then points into the scroll data, so it stays valid only
        // as long as that does. This has to come before the fit test, which uses the line count.
        scroll->cvarText[0] = 0;
        DC->getCVarString(item->cvar, scroll->cvarText, sizeof(scroll->cvarText));
        item->text = scroll->cvarText;
        Item_TextScroll_BuildLines(item);
    }
    if (!TextScroll_AllFit(item, scroll)) {
        const float x = r.x + r.w - 17;
        DC->drawHandlePic(x, r.y + 1, 16, 16, DC->Assets.scrollBarArrowUp);
        DC->drawHandlePic(x, r.y + 16, 16, r.h - 31, DC->Assets.scrollBar);
        DC->drawHandlePic(x, r.y + r.h - 17, 16, 16, DC->Assets.scrollBarArrowDown);
        float thumb = static_cast<float>(Item_TextScroll_ThumbDrawPosition(item));
        if (thumb > r.y + r.h - 34)
            thumb = r.y + r.h - 34;
        DC->drawHandlePic(x, thumb, 16, 16, DC->Assets.scrollBarThumb);
    }
    if (scroll->lineHeight <= 0)
        return;
    const float x = r.x + item->textAlignX + 5;
    float y = r.y + item->textAlignY + 1;
    float remaining = r.h - 2;
    // Starts at the scrolled position and stops when no further whole line fits. A negative start
    // draws nothing, and a null line is passed over without taking up height.
    for (int i = scroll->startPos; i >= 0 && i < scroll->lineCount; i++) {
        const char *line = scroll->lines[i];
        if (!line)
            continue;
        DC->drawText(x, y, item->textScale, item->window.foreColor, line, 0, item->textStyle, item->font);
        remaining -= scroll->lineHeight;
        if (remaining < scroll->lineHeight)
            break;
        y += scroll->lineHeight;
    }
}

// --- Painting: items and menus -------------------------------------------------------

static int EffectDue(const windowDef_t *w) { return w->nextEffectTime < DC->realTime; }

// Runs what is due for the item, decides whether it is visible and, with bDraw set, paints it.
// Returns 1 for a visible item and 0 otherwise. With bDraw 0 it still runs delayed scripts and
// movement steps, which is why these come before the tests and are held back by time rather than
// by frame.
int Item_Paint(itemDef_s *item, int bDraw) {
    if (!item)
        return 0;
    windowDef_t *w = &item->window;
    if ((w->flags & WINDOW_SCRIPTWAITING) && w->delayTime < DC->realTime) {
        // Cleared before the script runs, so that if the script sets a new delay, its flag is
        // still there afterwards.
        w->flags &= ~WINDOW_SCRIPTWAITING;
        Item_RunScript(item, w->delayedScript);
    }
    if ((w->flags & WINDOW_ORBITING) && EffectDue(w)) {
        w->nextEffectTime = TimeAfter(w->effectTime);
        Item_OrbitStep(item);
    }
    if ((w->flags & WINDOW_INTRANSITION) && EffectDue(w)) {
        w->nextEffectTime = TimeAfter(w->effectTime);
        Item_TransitionStep(item);
    }
    if (item->type == ITEM_TYPE_MODEL && (w->flags & WINDOW_MODEL_TRANSITION) && EffectDue(w)) {
        w->nextEffectTime = TimeAfter(w->effectTime);
        Item_ModelTransitionStep(item);
    }
    // The game's answer overwrites the visible flag at each painting, so it has to be asked before
    // that flag is tested below.
    if (w->ownerDrawFlags && DC->ownerDrawVisible) {
        if (DC->ownerDrawVisible(w->ownerDrawFlags))
            w->flags |= WINDOW_VISIBLE;
        else
            w->flags &= ~WINDOW_VISIBLE;
    }
    if ((item->cvarFlags & (ITEM_CVAR_SHOW | ITEM_CVAR_HIDE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_SHOW))
        return 0;
    if (!IsVisibleOrForced(w->flags))
        return 0;
    if (!bDraw)
        return 1;
    // The description and the window come before the content, so the item's text or control is
    // drawn over its own background. A type that has no case below gets just these.
    Item_Description_Paint(item);
    if (item->parent)
        Window_Paint(w, item->parent->fadeAmount, item->parent->fadeClamp, item->parent->fadeCycle);
    else
        Window_Paint(w, 0, 0, 0);
    if (uis.debugMode) {
        static const float green[4] = {0, 1, 0, 1};
        DC->drawRect(w->rect.x, w->rect.y, w->rect.w, w->rect.h, 1, green);
    }
    switch (item->type) {
    case ITEM_TYPE_TEXT:
    case ITEM_TYPE_BUTTON:
        Item_Text_Paint(item);
        break;
    case ITEM_TYPE_EDITFIELD:
    case ITEM_TYPE_NUMERICFIELD:
        Item_TextField_Paint(item);
        break;
    case ITEM_TYPE_LISTBOX:
        Item_ListBox_Paint(item);
        break;
    case ITEM_TYPE_MODEL:
        Item_Model_Paint(item);
        break;
    case ITEM_TYPE_OWNERDRAW:
        Item_OwnerDraw_Paint(item);
        break;
    case ITEM_TYPE_SLIDER:
        Item_Slider_Paint(item);
        break;
    case ITEM_TYPE_YESNO:
        Item_YesNo_Paint(item);
        break;
    case ITEM_TYPE_MULTI:
        Item_Multi_Paint(item);
        break;
    case ITEM_TYPE_BIND:
        Item_Bind_Paint(item);
        break;
    case ITEM_TYPE_TEXTSCROLL:
        Item_TextScroll_Paint(item);
        break;
    }
    return 1;
}

// Paints a menu from back to front: the full-screen picture, the window, then the items in their
// order, so later items cover earlier ones. It also paces the step-by-step appearance of items
// that have a slot.
void Menu_Paint(menuDef_t *menu, int forcePaint) {
    if (!menu || !DC)
        return;
    // Runs before the visibility test, so a hidden menu's delayed script still takes place, and if
    // it shows the menu, the menu is painted in the same frame.
    if ((menu->window.flags & WINDOW_SCRIPTWAITING) && menu->window.delayTime < DC->realTime) {
        menu->window.flags &= ~WINDOW_SCRIPTWAITING;
        Menu_RunScriptOnTemporary(menu, menu->window.delayedScript, 1);
    }
    if (!(menu->window.flags & WINDOW_VISIBLE) && !forcePaint)
        return;
    if (forcePaint)
        menu->window.flags |= WINDOW_FORCED;
    if (menu->fullScreen) {
        if (ui.R_SetColor)
            ui.R_SetColor(menu->window.backColor);
        // The standard background is stored in the menu, not just used once, so later paintings
        // find it already set.
        if (!menu->window.background)
            menu->window.background = uis.menuBackShader;
        DC->drawHandlePic(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, menu->window.background);
    }
    Window_Paint(&menu->window, menu->fadeAmount, menu->fadeClamp, menu->fadeCycle);
    int visibleSlotted = 0;
    // A script run by an item may change the menu's items: the count is read again.
    for (int i = 0; i < menu->itemCount; i++) {
        itemDef_s *item = menu->items[i];
        // Items without a slot are painted at once. One with a slot is first only tested, because
        // a visible one counts even while it waits its turn; it is painted once the menu's
        // appearanceCount has reached its slot.
        if (!item->appearanceSlot) {
            Item_Paint(item, 1);
        } else if (Item_Paint(item, 0)) {
            visibleSlotted++;
            if (item->appearanceSlot <= menu->appearanceCount)
                Item_Paint(item, 1);
        }
    }
    // Lets one more slot appear each time the increment has passed, as long as an item with a slot
    // is visible. With a count of 1 and an increment of 200, slot 1 shows now, slot 2 after the
    // next advance and slot 3 at least 200 ms later. The count stops at the number of items.
    if (visibleSlotted && menu->appearanceTime < static_cast<float>(DC->realTime) &&
        menu->appearanceCount < menu->itemCount) {
        menu->appearanceCount++;
        menu->appearanceTime = DC->realTime + menu->appearanceIncrement;
    }
    if (uis.debugMode) {
        static const float magenta[4] = {1, 0, 1, 1};
        DC->drawRect(menu->window.rect.x, menu->window.rect.y, menu->window.rect.w, menu->window.rect.h, 1, magenta);
    }
}

void Menu_PaintAll() {
    if (!DC)
        return;
    // The capture handler runs before the menus, so what it changes, such as a dragged position,
    // already shows in this frame.
    if (captureFunc)
        captureFunc(captureData);
    // Menus are painted in table order, so one with a higher index lies over those before it.
    // Menu_Paint itself leaves out the ones that are not visible.
    for (int i = 0; i < menuCount; i++)
        Menu_Paint(&Menus[i], 0);
    if (uis.debugMode) {
        DC->drawText(5, 25, 0.75f, colorWhite, va("(%d,%d)", DC->cursorX, DC->cursorY), 0, 0, DC->Assets.font);
        DC->drawText(5, 10, 0.75f, colorWhite, va("fps: %f", DC->FPS), 0, 0, DC->Assets.font);
    }
}
