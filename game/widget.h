// The plain records the menu widgets keep their values in: a button, a
// choice, a slider, a text field and a control binding, each with the pixel
// rectangle where it was last drawn; the pen and pixel scale a page is laid
// out with, and the colours of the widgets by role. The drawing and the keys
// that change them are the shell's (shell/widget.h).
#pragma once

struct vorl_axis;

// A widget's place on the screen, pixels.
struct widget_rect {
    int left, top, right, bottom;
};

// A button: a label and where it was drawn.
struct widget_button {
    const char* label;  // not owned
    widget_rect rect;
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

// An edited text.
struct widget_text {
    const char* label;
    int max_length;
    char* buffer;        // max_length + 1 bytes, NUL from the text's end on
    int cursor;          // character index 0..strlen(buffer)
    int insert_mode;     // 1 insert, anything else overwrite
    widget_rect rect;
};

// A control bound to a key or to a joystick axis (never both; neither = unbound).
struct key_binding {
    const char* label;
    const char* key_name;   // interned; null when on an axis or unbound
    int key_code;           // resolved from key_name at start-up
    const char* axis_name;  // interned; null when none
    vorl_axis* axis;        // opened from axis_name at start-up
    float min;              // the axis range; max's sign tells the direction
    float max;
    widget_rect rect;
};

// Where the next widget goes, layout units from the window's top-left corner
// (y upward: the first row below the top edge is y = -1).
struct widget_pen {
    float x, y;
};
// Window pixels per layout unit in x, and the same negated in y.
struct widget_pixel_scale {
    float sx, sy;
};

// The colour roles of widget_colours.
enum {
    widget_colour_label, widget_colour_button, widget_colour_highlight, widget_colour_row_even,
    widget_colour_row_odd, widget_colour_start, widget_colour_start_highlight, widget_colour_available,
    widget_colour_not_available, widget_colour_backdrop, widget_colour_count
};
// Per role: the text colour, then the background colour (RGBA).
extern const float widget_colours[widget_colour_count][2][4];
