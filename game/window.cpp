// The window's per-frame facts and the menu keys.
#include "game/window.h"

int mouse_pos[2];
int mouse_button_held;
int window_size[2];

int menu_keys[menu_key_count];
