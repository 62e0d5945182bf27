// Stand-ins for the operating-system services of the target that this host
// lacks. The platform layer calls these in place of the DOS library.
#pragma once

// Fills buffer with the full name of the directory holding the running
// program (the target asks the DOS library for its program directory lock).
// Returns false when the host cannot tell.
bool Host_ProgramDirectory(char *buffer, int size);
