// The loaded track: its folder and what loading and unloading build. Only the
// folder is declared so far, for the terrain's loader and saver; the track
// loader completes this module.
#pragma once

// Folder name of the track (files are "@" + track_folder + "/" + name); set by
// the session start before the track loads; null when no track is loaded.
extern const char* track_folder;
