// The track editor. Only its start and stop, which the track loader calls, and
// its drawing, which the main loop calls, are declared so far; they do nothing
// until the editor lands.
#pragma once

struct terrain;
struct vorl_window;

// Starts the editor for the loaded track (state, undo ring, first snapshot,
// the track's "edinfo").
void editor_init(vorl_window* window, terrain* t);
// Frees the editor's gradients, undo ring and snapshot; safe when nothing was started.
void editor_free();
// Draws the whole editor screen (the main loop's editor view).
void editor_draw();
