// Placeholder until the server's level and spawn code lands: the static
// record, empty until a map spawns.
#include "server/server.h"

serverStatic_t svs;
