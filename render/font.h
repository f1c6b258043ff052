// Fonts and text: the bitmap fonts loaded at start-up and text drawn in font
// units with colour escapes. Only what the start-up and the main loop call is
// here yet: no font is loaded and no text is drawn until the fonts land.
#pragma once

// Start-up: loads the main font and the two digit fonts.
void font_load_all();
// Text centred between x0 and x1 (font units) with a drop shadow, in the colour
// (r, g, b, a), at the pen origin of the current modelview.
void text_draw_centred_shadowed(float r, float g, float b, float a, float x0, float x1, const char* text);
