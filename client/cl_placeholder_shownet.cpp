// Placeholder until the client's start-up lands: its trace variable, never
// created here.
#include "client/client.h"

cvar_s *cl_shownet;
