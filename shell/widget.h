// The menu widget records that settings are kept in. Only the records are
// declared so far; drawing, keys and hit tests come with the menu widgets.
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
