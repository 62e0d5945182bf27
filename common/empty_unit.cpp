// Stands in for the sources of a subsystem folder that holds none yet, so that
// every subsystem library exists from the start.
