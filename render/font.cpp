// Fonts and text: nothing is loaded or drawn until the fonts land.
#include "render/font.h"

void font_load_all() {}
void text_draw_centred_shadowed(float, float, float, float, float, float, const char*) {}
