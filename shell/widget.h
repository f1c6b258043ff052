// The menu widget records that settings are kept in, their value setters, and
// the overlay, fill and hit test calls the main loop makes; page layout,
// drawing of the widgets and their keys come with the menu pages.
#pragma once

// A widget's place on the screen, pixels.
struct widget_rect {
    int left, top, right, bottom;
};

struct vorl_axis;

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

// Selects the first entry named exactly `text`: 1, or 0 with the index unchanged.
int widget_choice_select(widget_choice* choice, const char* text);
// Sets the slider from a text that starts with a decimal number, clamped to
// the slider's range: 1, or 0 with the value unchanged.
int widget_slider_parse(widget_slider* slider, const char* text);
// Copies at most max_length characters of source into the text's buffer,
// NUL-padded; the cursor is left alone. Returns 1.
int widget_text_set(widget_text* text, const char* source);

// Saves the model-view matrix and sets up a text overlay of `rows` rows over
// the whole window (one row = 2H / rows, origin at the left edge one row below
// the top), at depth -1 under the scene's projection.
void widget_begin_text(int rows);
// Restores the model-view matrix saved by widget_begin_text or a page start.
void widget_end();
// One quad (x0, y0)-(x1, y1) at the drawing origin's depth, untextured and
// alpha-blended; blending is off again afterwards.
void widget_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// Index of the first rectangle of a null-terminated list that holds the mouse;
// -1 when none does (the menu widgets complete it: until then never a hit).
int widget_hit_test(widget_rect* const* list);
