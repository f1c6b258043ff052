// The HUD pictures; the layers draw nothing until they land.
#include "shell/hud.h"

unsigned hud_tach_texture;
unsigned hud_shifter_texture;
unsigned hud_pitboard_texture;
int render_stat_maxima[hud_stat_count];

void draw_hud(int) {}
void draw_overlay(int) {}
