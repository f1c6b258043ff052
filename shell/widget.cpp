// The widget layout and hit tests. Until the menu widgets land they set up
// nothing and never report a hit.
#include "shell/widget.h"

void widget_begin_text(int) {}
void widget_end() {}
int widget_hit_test(widget_rect* const*) { return -1; }
