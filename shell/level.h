// The level load: loading and unloading a whole track in its fixed order
// (terrain, lighting, gates and the robots' line library, particles, flaggers,
// billboards, statues, map, object grid, the editor, cameras, the track hash),
// and the loading screen drawn between the steps.
#pragma once

// Draws one frame of the loading screen with the text, when the program has a
// window that gives a frame; nothing otherwise (headless runs).
void level_loading_screen(const char* text);

// Loads the track of track_folder (any loaded track must be unloaded first); 1,
// or 0 when the folder name is refused or its terrain does not load, with
// track_folder and track_title null and nothing of the track held.
int level_load();
// Frees everything level_load built; safe when nothing is loaded.
void level_unload();
// Reads a "timing_gates" file (data path) and sizes the robots' line library by
// it, first freeing the library the timing it replaces had sized.
void level_read_timing(const char* path);
// Points the lower parts' services that a level needs at their providers: the
// line library's loading screen, the statues' models and the ground drawing's
// program switch.
// The program calls it once at start-up; tools and tests that load a track too.
void level_connect();
