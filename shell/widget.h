// The menu widget records that settings are kept in, and the overlay and hit
// test calls the main loop makes; drawing and keys come with the menu widgets.
#pragma once

// A widget's place on the screen, pixels.
struct widget_rect {
    int left, top, right, bottom;
};

// A choice among named entries.
struct widget_choice {
    const char* label;
    const char** names;  // the choice texts, not owned
    int count;           // number of names
    int index;           // current choice, 0 <= index < count (while count >= 1)
    widget_rect rect;
};

// A number on a bar.
struct widget_slider {
    const char* label;
    double value;
    double step;         // > 0
    double min;
    double max;
    widget_rect rect;
    int bar_x0, bar_x1;  // pixel extent of the bar's inner area, set when drawn
};

// Saves the model-view matrix and sets up a text overlay of `rows` rows over
// the whole window (one row = 2H / rows, origin at the left edge one row below
// the top). The widget layout completes it; until then it changes nothing.
void widget_begin_text(int rows);
// Restores the model-view matrix saved by widget_begin_text.
void widget_end();
// Index of the first rectangle of a null-terminated list that holds the mouse;
// -1 when none does (the menu widgets complete it: until then never a hit).
int widget_hit_test(widget_rect* const* list);
