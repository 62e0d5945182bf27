// The client's way to the skeletal instance registry: every registry access
// of the engine, the renderer's own included, goes through the client's copy
// of export slot 73, so that copy must be filled before the first skeletal call.
#include "client/client.h"

IKrael2InfoArray &_TheKrael2InfoArray() { return re.TheKrael2InfoArray(); }
