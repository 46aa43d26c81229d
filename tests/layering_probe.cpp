// Built only by the layering tests: includes one header, PROBE_HEADER, from a target that
// links PROBE_LIBRARY alone.
#include PROBE_HEADER

int layeringProbe() { return 0; }
