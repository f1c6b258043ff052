// The track editor. Only its start and stop, which the track loader calls, and
// its drawing, which the main loop calls, are declared so far; they do nothing
// until the editor lands.
#pragma once

#include <cstdint>

struct terrain;
struct vorl_window;

// Starts the editor for the loaded track (state, undo ring, first snapshot,
// the track's "edinfo").
void editor_init(vorl_window* window, terrain* t);
// Frees the editor's gradients, undo ring and snapshot; safe when nothing was started.
void editor_free();
// Draws the whole editor screen (the main loop's editor view).
void editor_draw();
// Hands the editor view one input event before the main loop's own keys; 1
// when the editor consumed it (the editor's keys complete it; until then 0).
int editor_key(uint32_t code, int down);
// The editor's work of one fixed step in the editor view (brushes, panning,
// held widgets; the editor step completes it, until then nothing).
void editor_step();
