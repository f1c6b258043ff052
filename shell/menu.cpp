// The menu globals. The pages land later: until then nothing is drawn and every
// key is ignored.
#include "shell/menu.h"

int menu_page = -1;
int menu_item;
int menu_page_changed;
widget_rect** menu_hover_lists[menu_page_count];
volatile sig_atomic_t quit_requested;

void draw_menu_page() {}
void menu_key(int) {}
