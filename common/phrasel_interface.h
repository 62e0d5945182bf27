// Localised texts of the string packages as the console, the save-game code,
// the menus, key names and the mod list look them up (phrasel_interface.cpp).
#pragma once

const char *PX_GetString(const char *key);
