// Item effects and placement: showing, fading and texts of named items,
// transitions, orbits and model transitions with their steps, the items'
// screen positions, scrolling text's lines, multi settings, model painting
// and sliders.
#include "ui/ui_shared.h"

#include <cmath>
#include <cstring>

#include "common/common.h"
#include "common/phrasel_interface.h"
#include "common/y_math.h"
#include "common/y_shared.h"
#include "ui/ui_local.h"
#include "ui/ui_shared_local.h"

// --- Item effects --------------------------------------------------------------------

// Calls body for every item of the menu named by the name or the group.
template <typename Body>
static int Menu_ForNamedItems(menuDef_t *menu, const char *name, Body body) {
    // The number of matches is taken once, before body runs on the first of them. A number that
    // yields no item is skipped but still counted, so the result says how many names matched and
    // not how often body ran.
    const int count = Menu_ItemsMatchingGroup(menu, name);
    for (int i = 0; i < count; i++)
        if (itemDef_s *item = Menu_GetMatchingItemByNumber(menu, i, name))
            body(item);
    return count;
}

// Showing sets the one flag. Hiding also takes the focus away and ends a playing cinematic, which
// UI_SetItemVisible leaves alone.
void Menu_ShowItemByName(menuDef_t *menu, const char *name, int show) {
    const int count = Menu_ForNamedItems(menu, name, [show](itemDef_s *item) {
        if (show) {
            item->window.flags |= WINDOW_VISIBLE;
            return;
        }
        item->window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
        // A negative handle means that no cinematic is playing. Setting -1 afterwards keeps a
        // second hide from stopping a handle that may by then belong to something else.
        if (item->window.cinematicHandle >= 0) {
            if (DC->stopCinematic)
                DC->stopCinematic(item->window.cinematicHandle);
            item->window.cinematicHandle = -1;
        }
    });
    if (!count)
        Com_Printf("^3WARNING: Menu_ShowItemByName - unable to locate any items named: \"%s\"\n", name);
}

// A value of exactly 1 shows the items and every other value hides them, so 2 hides here although
// Menu_ShowItemByName would show for it. Focus and cinematics stay as they are, and a name without
// matches gives no warning.
void UI_SetItemVisible(menuDef_t *menu, const char *name, int visible) {
    Menu_ForNamedItems(menu, name, [visible](itemDef_s *item) {
        if (visible == 1)
            item->window.flags |= WINDOW_VISIBLE;
        else
            item->window.flags &= ~WINDOW_VISIBLE;
    });
}

void Menu_FadeItemByName(menuDef_t *menu, const char *name, int fadeOut) {
    Menu_ForNamedItems(menu, name, [fadeOut](itemDef_s *item) {
        // The opposite fade is cleared first, so that an item does not fade both ways at once when
        // a fade is reversed half way. The visible flag is set for a fade out too, because the
        // item has to be drawn while it fades.
        item->window.flags &= ~(fadeOut ? WINDOW_FADINGIN : WINDOW_FADINGOUT);
        item->window.flags |= (fadeOut ? WINDOW_FADINGOUT : WINDOW_FADINGIN) | WINDOW_VISIBLE;
    });
}

// The item keeps the passed pointer itself, for a text as for a cvar name, so the string must live
// at least as long as the item uses it.
void Menu_SetItemText(menuDef_t *menu, const char *name, const char *text) {
    if (!menu || !text)
        return;
    Menu_ForNamedItems(menu, name, [text](itemDef_s *item) {
        // A leading star turns the rest into the item's cvar: "*volume" binds the item to "volume"
        // and leaves its text alone. The old range of an edit record does not carry over to the
        // new cvar.
        if (text[0] == '*') {
            item->cvar = text + 1;
            if (editFieldData_t *edit = Item_EditData(item))
                edit->minValue = edit->maxValue = edit->defaultValue = -1;
            return;
        }
        if (item->type != ITEM_TYPE_TEXTSCROLL) {
            item->text = text;
            return;
        }
        // The new text may have fewer lines than the old one, so an old scroll position could lie
        // past its end.
        if (textScrollData_t *scroll = Item_TextScrollData(item))
            scroll->startPos = scroll->endPos = 0;
        // A scrolling item with a cvar shows that cvar's value and ignores the passed text. The
        // value sits in a local buffer, so it has to go to the string pool before the item may
        // point at it.
        if (item->cvar && DC->getCVarString) {
            char value[1024] = "";
            DC->getCVarString(item->cvar, value, sizeof(value));
            item->text = String_Alloc(value);
        } else {
            item->text = text;
        }
        // The lines are cut from item->text, so this has to come after the text was replaced.
        Item_TextScroll_BuildLines(item);
    });
}

void Menu_SetItemBackground(menuDef_t *menu, const char *name, const char *picture) {
    if (!menu)
        return;
    Menu_ForNamedItems(menu, name, [picture](itemDef_s *item) {
        // Without a registering function the items end up with background 0, and an earlier
        // picture is dropped.
        item->window.background = ui.R_RegisterShaderNoMip ? ui.R_RegisterShaderNoMip(picture) : 0;
    });
}

// The result points into the window itself, so the caller changes the colour by writing through
// it. An unknown name gives null. Asking for the fore colour already marks it as set, so call this
// when a colour is really about to be written.
float *Window_ScriptColor(windowDef_t *window, const char *which) {
    if (!Y_stricmp(which, "backcolor"))
        return window->backColor;
    if (!Y_stricmp(which, "forecolor")) {
        window->flags |= WINDOW_FORECOLORSET;
        return window->foreColor;
    }
    // Y_stricmp gives 0 for equal names, so the null branch is the one for a name that does not
    // match.
    return Y_stricmp(which, "bordercolor") ? nullptr : window->borderColor;
}

void UI_SetItemColor(itemDef_s *item, const char *name, const char *which, const float *color) {
    // The item serves to find the menu; the items changed are those that match the name, and the
    // item itself is among them only if it matches too. Color must point at four floats.
    Menu_ForNamedItems(item->parent, name, [which, color](itemDef_s *target) {
        float *field = Window_ScriptColor(&target->window, which);
        if (field)
            memcpy(field, color, 4 * sizeof(float));
    });
}

// A transition or model transition of amount 0 or less has no steps: the
// item jumps to the target.
void Menu_TransitionItemByName(menuDef_t *menu, const char *name, const rectDef_t *from, const rectDef_t *to, int time,
                               float amount) {
    // All matching items share one starting rectangle. It is copied before the loop, because the
    // loop moves the first match as well and later items would otherwise start from its new place.
    rectDef_t start = {};
    if (from)
        start = *from;
    else if (itemDef_s *first = Menu_GetMatchingItemByNumber(menu, 0, name))
        start = first->window.rect;
    Menu_ForNamedItems(menu, name, [&](itemDef_s *item) {
        windowDef_t *w = &item->window;
        w->effectTime = time;
        w->flags |= WINDOW_VISIBLE;
        if (amount > 0) {
            w->flags |= WINDOW_INTRANSITION;
            w->localRect = start;
            w->effectRect = *to;
            // Each side gets its own rate, so that all four arrive after about the same number of
            // steps: x from 0 to 100 and w from 40 to 80 with amount 20 give 5 and 2 a step, both
            // done in 20. Rates carry no sign, as StepTowards finds the direction itself.
            w->effectRate = {fabsf(to->x - start.x) / amount, fabsf(to->y - start.y) / amount,
                             fabsf(to->w - start.w) / amount, fabsf(to->h - start.h) / amount};
        } else {
            w->flags &= ~WINDOW_INTRANSITION;
            w->localRect = *to;
        }
        // Drawing and hit tests use the screen rectangle, which has to follow each change of
        // localRect.
        Item_UpdatePosition(item);
    });
}

void Menu_Transition3ItemByName(menuDef_t *menu, const char *name, float minX, float minY, float minZ, float maxX,
                                float maxY, float maxZ, float fovX, float fovY, int time, float amount) {
    Menu_ForNamedItems(menu, name, [&](itemDef_s *item) {
        modelData_t *model = Item_ModelData(item);
        // A name or group can also match items of other types; those are passed over without any
        // change.
        if (item->type != ITEM_TYPE_MODEL || !model)
            return;
        item->window.effectTime = time;
        item->window.flags |= WINDOW_VISIBLE;
        const float mins[3] = {minX, minY, minZ}, maxs[3] = {maxX, maxY, maxZ};
        for (int i = 0; i < 3; i++) {
            model->targetMins[i] = mins[i];
            model->targetMaxs[i] = maxs[i];
        }
        model->targetFovX = fovX;
        model->targetFovY = fovY;
        // The jump also clears the transition flag, so that steps of an earlier transition do not
        // go on with their old rates.
        if (amount <= 0) {
            item->window.flags &= ~WINDOW_MODEL_TRANSITION;
            VectorCopy(model->targetMins, model->mins);
            VectorCopy(model->targetMaxs, model->maxs);
            model->fovX = fovX;
            model->fovY = fovY;
            return;
        }
        item->window.flags |= WINDOW_MODEL_TRANSITION;
        for (int i = 0; i < 3; i++) {
            // Rates are measured from the current bounds, so a transition started in the middle of
            // another goes on from where the model is. A bound that moves from -10 to -30 with
            // amount 10 gets a rate of 2.
            model->minsRate[i] = fabsf(model->targetMins[i] - model->mins[i]) / amount;
            model->maxsRate[i] = fabsf(model->targetMaxs[i] - model->maxs[i]) / amount;
        }
        model->fovRateX = fabsf(fovX - model->fovX) / amount;
        model->fovRateY = fabsf(fovY - model->fovY) / amount;
    });
}

void Menu_OrbitItemByName(menuDef_t *menu, const char *name, float x, float y, float cx, float cy, int time) {
    Menu_ForNamedItems(menu, name, [&](itemDef_s *item) {
        item->window.effectTime = time;
        // The orbit's centre is kept in the x and y of effectRect, the same fields that hold a
        // transition's target. An item can therefore not keep both at the same time.
        item->window.effectRect.x = cx;
        item->window.effectRect.y = cy;
        // No radius or angle is stored. Both follow from where the item's middle lies relative to
        // the centre when Item_OrbitStep runs.
        item->window.localRect.x = x;
        item->window.localRect.y = y;
        item->window.flags |= WINDOW_ORBITING | WINDOW_VISIBLE;
        Item_UpdatePosition(item);
    });
}

// Moves value towards target by rate without passing it; true once there.
static int StepTowards(float *value, float target, float rate) {
    // The last step lands on the target exactly, which is what makes the equality test below
    // reliable with floats: 9 towards 10 by 3 gives 10, not 12. With a rate of 0 a value away from
    // its target stays where it is and the result stays 0.
    if (*value < target)
        *value = *value + rate < target ? *value + rate : target;
    else if (*value > target)
        *value = *value - rate > target ? *value - rate : target;
    return *value == target;
}

void Item_TransitionStep(itemDef_s *item) {
    windowDef_t *w = &item->window;
    int done = StepTowards(&w->localRect.x, w->effectRect.x, w->effectRate.x);
    // The results are joined with &= and not with &&, because every side must take its step even
    // when an earlier one has not arrived.
    done &= StepTowards(&w->localRect.y, w->effectRect.y, w->effectRate.y);
    done &= StepTowards(&w->localRect.w, w->effectRect.w, w->effectRate.w);
    done &= StepTowards(&w->localRect.h, w->effectRect.h, w->effectRate.h);
    if (done)
        w->flags &= ~WINDOW_INTRANSITION;
    Item_UpdatePosition(item);
}

// Three degrees about the orbit's centre.
void Item_OrbitStep(itemDef_s *item) {
    windowDef_t *w = &item->window;
    // The rotation works on the item's middle and not on its corner, so the item keeps its
    // distance from the centre whatever its size.
    const float dx = w->localRect.x + w->localRect.w / 2 - w->effectRect.x;
    const float dy = w->localRect.y + w->localRect.h / 2 - w->effectRect.y;
    // The factors are the cosine and sine of three degrees, so 120 steps make a full turn. A
    // middle 100 to the right of the centre moves to about 99.86 right and 5.23 down.
    const float nx = dx * 0.9986295f - dy * 0.05233596f;
    const float ny = dx * 0.05233596f + dy * 0.9986295f;
    w->localRect.x = w->effectRect.x + nx - w->localRect.w / 2;
    w->localRect.y = w->effectRect.y + ny - w->localRect.h / 2;
    Item_UpdatePosition(item);
}

void Item_ModelTransitionStep(itemDef_s *item) {
    modelData_t *model = Item_ModelData(item);
    if (!model)
        return;
    // Bounds and view angles do not change where the item lies, so unlike the other steps this one
    // leaves the screen position alone. The flag goes once all eight values have arrived.
    int done = 1;
    for (int i = 0; i < 3; i++) {
        done &= StepTowards(&model->maxs[i], model->targetMaxs[i], model->maxsRate[i]);
        done &= StepTowards(&model->mins[i], model->targetMins[i], model->minsRate[i]);
    }
    done &= StepTowards(&model->fovX, model->targetFovX, model->fovRateX);
    done &= StepTowards(&model->fovY, model->targetFovY, model->fovRateY);
    if (done)
        item->window.flags &= ~WINDOW_MODEL_TRANSITION;
}

// --- Placement -----------------------------------------------------------------------

void Item_SetScreenCoords(itemDef_s *item, float x, float y) {
    if (!item)
        return;
    // The x and y passed in are the menu's origin, and the item's own border pushes it further in.
    // An origin of 100, a border of 2 and a local x of 10 give a screen x of 112.
    if (item->window.border) {
        x += item->window.borderSize;
        y += item->window.borderSize;
    }
    item->window.rect = {item->window.localRect.x + x, item->window.localRect.y + y, item->window.localRect.w,
                         item->window.localRect.h};
    // With no width or height the text rectangle contains no point, so the pointer does not count
    // as over the text until it has been measured again.
    item->textRect.w = item->textRect.h = 0;
    if (textScrollData_t *scroll = item->type == ITEM_TYPE_TEXTSCROLL ? Item_TextScrollData(item) : nullptr) {
        // Lines are wrapped to the width of window.rect, so they are rebuilt after it is set. Each
        // placement also sends the scrolling text back to its top.
        scroll->startPos = scroll->endPos = 0;
        Item_TextScroll_BuildLines(item);
    }
}

static void Menu_Origin(const menuDef_t *menu, float *x, float *y) {
    *x = menu->window.rect.x;
    *y = menu->window.rect.y;
    if (menu->window.border) {
        *x += menu->window.borderSize;
        *y += menu->window.borderSize;
    }
}

void Menu_UpdatePosition(menuDef_t *menu) {
    if (!menu)
        return;
    float x, y;
    Menu_Origin(menu, &x, &y);
    for (int i = 0; i < menu->itemCount; i++)
        Item_SetScreenCoords(menu->items[i], x, y);
}

void Menu_PostParse(menuDef_t *menu) {
    if (!menu)
        return;
    // The rectangle has to be replaced first, because the items are placed from the menu's origin.
    if (menu->fullScreen)
        menu->window.rect = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    Menu_UpdatePosition(menu);
}

void Item_UpdatePosition(itemDef_s *item) {
    if (!item || !item->parent)
        return;
    float x, y;
    Menu_Origin(item->parent, &x, &y);
    Item_SetScreenCoords(item, x, y);
}

// --- Scrolling text, multi settings, models and sliders ------------------------------

int TextWidth(const char *text, float scale, int font) {
    // Without a measuring function every text is 0 wide, and Item_TextScroll_BuildLines then
    // breaks a line of positive width at newlines and when its buffer is full.
    return DC && DC->textWidth ? DC->textWidth(text, scale, font) : 0;
}
int TextHeight(const char *text, float scale, int font) {
    return DC && DC->textHeight ? DC->textHeight(text, scale, font) : 0;
}

// One character of a localised text: its byte length (1 or 2, never past the
// text's end) and whether a line may break after it.
static unsigned ReadTextChar(const char *p, int *advance, int *canBreak) {
    *advance = 1;
    *canBreak = 0;
    unsigned c = static_cast<unsigned char>(*p);
    if (ui.AnyLanguage_ReadCharFromString)
        c = ui.AnyLanguage_ReadCharFromString(p, advance, canBreak);
    // A two-byte character whose second byte is the terminator would carry the reader past the
    // end, so it is taken as a single byte. Other lengths are replaced by 1 too, which keeps the
    // callers' loops moving forward.
    if (*advance < 1 || *advance > 2 || (*advance == 2 && !p[1])) {
        *advance = 1;
        c = static_cast<unsigned char>(*p);
    }
    return c;
}

// Lines of a fixed text go to the string pool, which keeps each once; those
// of a cvar's text to the item's own record, where they are runs of that text
// and so always fit.
static void TextScroll_AddLine(textScrollData_t *scroll, const char *text, const char *line) {
    // This compares addresses and not contents: the text counts as the cvar's when it is the
    // item's own cvarText buffer.
    if (text != scroll->cvarText) {
        scroll->lines[scroll->lineCount++] = String_Alloc(line);
        return;
    }
    const int size = static_cast<int>(strlen(line)) + 1;
    // The lines lie one after another in cvarLines, each with its terminator.
    // Item_TextScroll_BuildLines sets the used size back to 0, which makes earlier line pointers
    // into the buffer stale.
    char *stored = scroll->cvarLines + scroll->cvarLinesUsed;
    memcpy(stored, line, size);
    scroll->cvarLinesUsed += size;
    scroll->lines[scroll->lineCount++] = stored;
}

void Item_TextScroll_BuildLines(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll || !item->text)
        return;
    // A leading '@' marks a key to look up, so the lines are cut from the localised text and not
    // from the key.
    const char *text = item->text[0] == '@' ? PX_GetString(item->text + 1) : item->text;
    // The old lines are dropped before the text is tested, so a key without a text leaves an empty
    // item instead of the previous lines.
    scroll->lineCount = 0;
    scroll->cvarLinesUsed = 0;
    memset(scroll->lines, 0, sizeof(scroll->lines));
    if (!text)
        return;
    // The scroll bar takes 16 units at the right edge, and 10 more are kept free: an item 300 wide
    // wraps its text at 274.
    const int width = FloatToInt(item->window.rect.w - 16 - 10);
    const int usesSpaces = ui.Language_UsesSpaces ? ui.Language_UsesSpaces() : 1;
    const char *cursor = text;
    while (*cursor && scroll->lineCount < MAX_TEXTSCROLL_LINES) {
        char line[2048];
        int length = 0;
        line[0] = 0;
        // The last place where the line may end: breakAt is where the next line would start
        // reading, breakLength how much of the buffer belongs to this line.
        const char *breakAt = nullptr;
        int breakLength = 0;
        const char *p = cursor;
        for (;;) {
            if (!*p) {
                cursor = p;
                break;
            }
            int advance, canBreak;
            const unsigned c = ReadTextChar(p, &advance, &canBreak);
            // Spaces at the start of a line are dropped, so a line wrapped between words does not
            // begin indented. Moving the cursor along keeps them from being read again.
            if (c == ' ' && !length) {
                p += advance;
                cursor = p;
                continue;
            }
            if (c == '\n') {
                cursor = p + advance;
                break;
            }
            // A run that fills the line buffer is cut there.
            if (length + advance >= static_cast<int>(sizeof(line))) {
                cursor = p;
                break;
            }
            memcpy(line + length, p, advance);
            length += advance;
            line[length] = 0;
            // In a language without spaces, a two-byte character that allows a break after it is
            // kept even when it reaches the width; it then becomes the latest break point.
            const int wideBreak = advance == 2 && canBreak && !usesSpaces;
            if (TextWidth(line, item->textScale, item->font) >= width && !wideBreak) {
                // The line is cut at the last break point, and what came after it is read again
                // for the next line: if "hello wor" is too wide, the line becomes "hello " and the
                // next starts at "wor". Without a break point the character that did not fit
                // starts the next line.
                if (breakAt) {
                    line[breakLength] = 0;
                    cursor = breakAt;
                } else if (length > advance) {
                    line[length - advance] = 0;
                    cursor = p;
                } else {
                    // A character wider than the line still takes a line of its own.
                    cursor = p + advance;
                }
                break;
            }
            p += advance;
            // The break point is noted after the width test, so what lies before it is known to
            // fit or was let through as a wide break.
            if (canBreak || c == ' ' || (advance == 2 && !usesSpaces)) {
                breakAt = p;
                breakLength = length;
            }
        }
        TextScroll_AddLine(scroll, text, line);
    }
}

const char *Item_Multi_Setting(itemDef_s *item) {
    multiData_t *multi = Item_MultiData(item);
    if (!multi)
        return "";
    if (multi->useStrings) {
        char value[1024] = "";
        if (item->cvar && DC->getCVarString)
            DC->getCVarString(item->cvar, value, sizeof(value));
        // Values are compared without regard to case and the first match wins. A value that is not
        // in the list gives an empty text.
        for (int i = 0; i < multi->count; i++)
            if (multi->stringValue[i] && !Y_stricmp(value, multi->stringValue[i]))
                return multi->displayText[i] ? multi->displayText[i] : "";
        return "";
    }
    const float value = item->cvar && DC->getCVarValue ? DC->getCVarValue(item->cvar) : static_cast<float>(item->value);
    for (int i = 0; i < multi->count; i++)
        if (multi->floatValue[i] == value)
            return multi->displayText[i] ? multi->displayText[i] : "";
    return "";
}

void Item_Model_Paint(itemDef_s *item) {
    if (!Item_ModelData(item) || !DC->renderScene || !DC->clearScene || !DC->addRefEntityToScene)
        return;
    refdef_t view;
    memset(&view, 0, sizeof(view));
    const rectDef_t &r = item->window.rect;
    // The view is one unit smaller than the item on each side and is scaled to real pixels: a
    // width of 100 at a scale of 2 gives 196.
    view.x = FloatToInt((r.x + 1) * DC->xscale);
    view.y = FloatToInt((r.y + 1) * DC->yscale);
    view.width = FloatToInt((r.w - 2) * DC->xscale);
    view.height = FloatToInt((r.h - 2) * DC->yscale);
    view.fov_x = view.fov_y = 45;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    view.time = DC->realTime;
    view.rdflags = RDF_NOWORLDMODEL;

    vec3_t mins = {}, maxs = {};
    refEntity_t entity;
    memset(&entity, 0, sizeof(entity));
    // A skeletal model (a character preview, a saber hilt) draws its instance,
    // framed by the bounds its menu gives it; the instance has none of its own.
    const modelData_t *model = Item_ModelData(item);
    if (item->modelInstance && (item->modelFlags & 1)) {
        VectorCopy(model->mins, mins);
        VectorCopy(model->maxs, maxs);
        // The entity refers to the item's own handle and not to a copy, so the item has to stay in
        // place until the scene is drawn.
        entity.krael2 = reinterpret_cast<CKrael2Info_v *>(&item->modelInstance);
    } else if (DC->modelBounds) {
        DC->modelBounds(item->asset, mins, maxs);
    }
    // The model is moved so that the middle of its bounds lies at the height of the view, and its
    // distance grows with its height. Bounds from -24 to 40 give a height offset of -8 and a
    // distance of 32 / 0.268, about 119.
    entity.origin[2] = -0.5f * (mins[2] + maxs[2]);
    entity.origin[1] = 0.5f * (mins[1] + maxs[1]);
    entity.origin[0] = (0.5f * (maxs[2] - mins[2])) / 0.268f;
    VectorCopy(entity.origin, entity.oldorigin);
    // The model turns with the clock, one degree every 20 ms, so a full turn takes 7.2 seconds.
    const vec3_t angles = {0, DC->realTime / 20.0f, 0};
    vec3_t right;
    AngleVectors(angles, entity.axis[0], right, entity.axis[2]);
    // AngleVectors gives the right-hand direction, while the second axis of an entity points left.
    VectorNegate(right, entity.axis[1]);
    entity.hModel = item->asset;
    entity.renderfx = RF_NOSHADOW | RF_LIGHTING_ORIGIN;
    VectorCopy(view.vieworg, entity.lightingOrigin);
    // The scene is emptied first, so that entities added earlier do not show up in this view.
    DC->clearScene();
    DC->addRefEntityToScene(&entity);
    DC->renderScene(&view);
}

float Item_Slider_BarStart(const itemDef_s *item) {
    return item->text ? item->textRect.x + item->textRect.w + 8 : item->window.rect.x;
}

static float Slider_ValueAt(const editFieldData_t *edit, float x, float x0) {
    // The bar is 128 units long. With a range of 0 to 10, a point 64 units along it gives 5.
    // Nothing is clamped here, so the callers limit either the position or the result.
    return edit->minValue + (x - x0) / 128 * (edit->maxValue - edit->minValue);
}

void Scroll_Slider_ThumbFunc(scrollInfo_t *data) {
    itemDef_s *item = data->item;
    editFieldData_t *edit = Item_EditData(item);
    if (!edit || !item->cvar || !DC->setCVar)
        return;
    const float x0 = Item_Slider_BarStart(item);
    float x = static_cast<float>(DC->cursorX);
    // A drag may leave the bar, so the position is held to its ends, which keeps the value within
    // the range.
    if (x < x0)
        x = x0;
    if (x > x0 + 128)
        x = x0 + 128;
    DC->setCVar(item->cvar, va("%f", Slider_ValueAt(edit, x, x0)));
}

// The edges themselves do not count as inside, and a rectangle without width or height contains
// nothing.
int PointInRect(float x, float y, const rectDef_t &r) { return x > r.x && x < r.x + r.w && y > r.y && y < r.y + r.h; }

// A click just left of the bar's start sets the value, clamped to the range.
int Item_Slider_HandleKey(itemDef_s *item, int key, int down) {
    if (!(item->window.flags & WINDOW_HASFOCUS) || !item->cvar ||
        !PointInRect(static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY), item->window.rect))
        return 0;
    if (key != MK_ENTER && key != MK_MOUSE1 && key != MK_MOUSE2 && key != MK_MOUSE3)
        return 0;
    editFieldData_t *edit = Item_EditData(item);
    const float x0 = Item_Slider_BarStart(item);
    const float x = static_cast<float>(DC->cursorX);
    // The six units to the left match the half of the thumb that sticks out over the bar's start.
    // A click there maps below the minimum, which is why the value is clamped afterwards.
    if (!edit || !(x > x0 - 6 && x < x0 + 128))
        return 0;
    float value = Slider_ValueAt(edit, x, x0);
    // A range may be given reversed, with its minimum above its maximum, so the two ends are
    // sorted before clamping.
    const float low = edit->minValue < edit->maxValue ? edit->minValue : edit->maxValue;
    const float high = edit->minValue < edit->maxValue ? edit->maxValue : edit->minValue;
    value = value < low ? low : value > high ? high : value;
    if (DC->setCVar)
        DC->setCVar(item->cvar, va("%f", value));
    // The click counts as used, and Menu_HandleKey then runs the item's action.
    return 1;
}
