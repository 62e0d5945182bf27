// Wildcard filters of the name listings: "*" finds the next literal run
// without backtracking, "?" skips one character, "[...]" matches a set of
// characters and ranges; a filter that is used up matches what is left.
#include "common/com_filter.h"

#include <cstring>

#include "common/y_shared.h"

static int FilterChar(char c, int caseSensitive) {
    int b = Y_Byte(c);
    return !caseSensitive && b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b;
}

const char *Com_StringContains(const char *text, const char *part, int caseSensitive) {
    size_t textLength = strlen(text);
    size_t partLength = strlen(part);
    if (partLength > textLength)
        return nullptr;
    for (size_t p = 0; p <= textLength - partLength; p++) {
        size_t i = 0;
        while (i < partLength && FilterChar(text[p + i], caseSensitive) == FilterChar(part[i], caseSensitive))
            i++;
        if (i == partLength)
            return text + p;
    }
    return nullptr;
}

// A set after its opening "[": members, ranges "a-z" and "]]" for "]", up to
// a single closing "]". Moves *filter past the whole set; true on a match.
static bool FilterSet(const char **filter, char c, int caseSensitive) {
    const char *f = *filter;
    int wanted = FilterChar(c, caseSensitive);
    bool found = false;
    while (*f && !found) {
        if (f[0] == ']' && f[1] != ']')
            break;
        if (f[0] == ']') {
            found = wanted == ']';
            f += 2;
        } else if (f[1] == '-' && f[2] && (f[2] != ']' || f[3] == ']')) {
            found = wanted >= FilterChar(f[0], caseSensitive) && wanted <= FilterChar(f[2], caseSensitive);
            f += f[2] == ']' ? 4 : 3;
        } else {
            found = wanted == FilterChar(f[0], caseSensitive);
            f++;
        }
    }
    // Skip the rest of the set, doubled "]]" included, and its closing "]".
    while (*f && !(f[0] == ']' && f[1] != ']'))
        f += f[0] == ']' ? 2 : 1;
    if (*f)
        f++;
    *filter = f;
    return found;
}

int Com_Filter(const char *filter, const char *name, int caseSensitive) {
    char run[MAX_TOKEN_CHARS];
    while (*filter) {
        if (*filter == '*') {
            filter++;
            if (!*filter)
                return 1;
            if (*filter == '*' || *filter == '?')
                continue;
            int length = 0;
            while (*filter && *filter != '*' && *filter != '?' && length < MAX_TOKEN_CHARS - 1)
                run[length++] = *filter++;
            run[length] = '\0';
            const char *found = Com_StringContains(name, run, caseSensitive);
            if (!found)
                return 0;
            name = found + length;
        } else if (*filter == '?') {
            filter++;
            if (*name)
                name++;
        } else if (*filter == '[') {
            while (*filter == '[')
                filter++;
            if (!FilterSet(&filter, *name, caseSensitive))
                return 0;
            name++;
        } else {
            if (FilterChar(*filter, caseSensitive) != FilterChar(*name, caseSensitive))
                return 0;
            filter++;
            name++;
        }
    }
    return 1;
}

int Com_FilterPath(const char *filter, const char *name, int caseSensitive) {
    char paths[2][MAX_QPATH];
    const char *sources[2] = {filter, name};
    for (int which = 0; which < 2; which++) {
        int i = 0;
        for (const char *s = sources[which]; *s && i < MAX_QPATH - 1; s++)
            paths[which][i++] = *s == ':' || *s == '\\' ? '/' : *s;
        paths[which][i] = '\0';
    }
    return Com_Filter(paths[0], paths[1], caseSensitive);
}
