// The scrambled layer (the cipher and header arithmetic fill this in).
#include "resources/scram.h"

// Until the cipher lands no scrambled file opens.
scram_stream* scram_open(FILE*) { return nullptr; }
int scram_read(scram_stream*, void*, int) { return 0; }
void scram_close(scram_stream*) {}
