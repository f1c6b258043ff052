// The HUD and the overlay drawn over the views, and the HUD pictures the
// start-up loads. The HUD layers complete this module; until then they draw
// nothing.
#pragma once

// The dial ("!@tach.png"), the shifter ("!@shifter.png") and the pit board
// ("!@pitboard.png"); 0 while a picture is missing.
extern unsigned hud_tach_texture;
extern unsigned hud_shifter_texture;
extern unsigned hud_pitboard_texture;

// Render statistics shown by the overlay, and their running maxima (the
// console's renderstats zeroes them).
constexpr int hud_stat_count = 6;
extern int render_stat_maxima[hud_stat_count];

// The HUD of a slot's rider (dial, gear, pit board, map).
void draw_hud(int slot);
// The overlay (console lines, timing, statistics) for the watched slot.
void draw_overlay(int slot);
