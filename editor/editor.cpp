// The track editor: nothing is started or held until the editor lands.
#include "editor/editor.h"

void editor_init(vorl_window*, terrain*) {}
void editor_free() {}
void editor_draw() {}
int editor_key(uint32_t, int) { return 0; }
void editor_step() {}
