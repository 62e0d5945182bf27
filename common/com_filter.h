// Wildcard filters for the name listings ("cmdlist", "cvarlist", file
// listings): "*", "?" and "[...]" sets, matched against a name's beginning
// (com_filter.cpp).
#pragma once

// True when name begins with a match of filter.
int Com_Filter(const char *filter, const char *name, int caseSensitive);
// Com_Filter with "\" and ":" counted as "/" in both texts (63 characters of each).
int Com_FilterPath(const char *filter, const char *name, int caseSensitive);
// The first place in text where part occurs, or null; an empty part is found at text.
const char *Com_StringContains(const char *text, const char *part, int caseSensitive);
