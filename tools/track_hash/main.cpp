// track_hash: loads a track folder of the game data the way the game does and
// prints the track hash a race server compares with its own (40 lowercase hex
// digits and a newline), for setting up a server's race. Loading a track makes
// textures, so it needs a display with GL (under Xvfb: xvfb-run -a).
#include <cstdio>
#include <cstring>

#include "platform/window.h"
#include "shell/level.h"
#include "track/track.h"

static const char usage_text[] =
    "usage: track_hash FOLDER\n"
    "Loads the track folder FOLDER of the game data (found as the game finds it,\n"
    "KV_HOME first) and prints its track hash in hex. Needs a display with GL.\n"
    "Exit status 0 when printed, 1 when the window or the track fails, 2 for a\n"
    "wrong command line.\n";

int main(int argc, char** argv)
{
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(usage_text, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        fputs(usage_text, stderr);
        return 2;
    }
    vorl_window* window = vorl_gl_open("track_hash", 64, 64, 0, 8, 24, 8, 0);
    if (!window) {
        fprintf(stderr, "track_hash: loading a track needs a GL context, and none could be opened\n");
        return 1;
    }
    level_connect();
    track_folder = argv[1];
    const int loaded = level_load();
    if (loaded) {
        for (uint8_t byte : track_hash) printf("%02x", byte);
        printf("\n");
        level_unload();
    } else {
        fprintf(stderr, "track_hash: can't load the track '%s'\n", argv[1]);
    }
    vorl_gl_close(window);
    return loaded && fflush(stdout) == 0 ? 0 : 1;
}
