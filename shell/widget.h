// The menu widgets: the value setters of their records (game/widget.h), the
// 4:3 page frame with its moving pen, the drawing of boxes, buttons, choices,
// sliders and text fields (each drawn widget stores its pixel rectangle in its
// record), the hit tests and the keys that change them.
#pragma once

#include "game/widget.h"
#include "game/window.h"

// Border width around boxes; a menu row steps 3 x border + 1.
constexpr float widget_border = 0.125f;
// Width of page titles, Back buttons and most buttons.
constexpr float widget_default_width = 15.0f;

// Whether key is the resolved menu key of that index (never for an
// unresolved one; the keys are game/window.h's window_state.menu_keys).
int widget_is_menu_key(int key, int index);

// Selects the first entry named exactly `text`: 1, or 0 with the index unchanged.
int widget_choice_select(widget_choice* choice, const char* text);
// Sets the slider from a text that starts with a decimal number, clamped to
// the slider's range: 1, or 0 with the value unchanged.
int widget_slider_parse(widget_slider* slider, const char* text);
// Copies at most max_length characters of source into the text's buffer,
// NUL-padded; the cursor is left alone. Returns 1.
int widget_text_set(widget_text* text, const char* source);
// widget_text_set for a value that a "key=value" line will keep: the CR and LF
// at the end of what was kept are dropped, since reading the line back strips
// them, so the text reads back as it is written. Returns 1.
int widget_text_set_line(widget_text* text, const char* source);

// Saves the model-view matrix and starts a page of `rows` rows in the window's
// centred 4:3 area, the drawing origin and the pen at layout position (x, y).
void widget_begin_page(int rows, float x, float y, widget_pen* pen, widget_pixel_scale* scale);
// Moves the drawing origin and the pen by (dx, dy).
void widget_pen_move(widget_pen* pen, float dx, float dy);
// Marks a rectangle as not drawn (all -1).
void widget_rect_reset(widget_rect* rect);

// Stores the pixel rectangle of a widget `width` wide drawn at the pen.
void widget_store_rect(widget_rect* rect, const widget_pen* pen, const widget_pixel_scale* scale, float width);
// The drawing calls draw one row (y 0 to 1) at the drawing origin. A labelled
// box, widened when the text is wider than `width`; align 0 left, 0.5 centred, 1 right.
void widget_draw_box(const char* text, const float* text_colour, const float* background, float width, float align);
// A button in the highlighted or normal colours; stores its rectangle.
void widget_draw_button(widget_button* button, int highlighted, const widget_pen* pen,
                        const widget_pixel_scale* scale, float width, float align);
// A button in colours the caller chooses (the start items).
void widget_draw_item(widget_button* button, const widget_pen* pen, const widget_pixel_scale* scale, float width,
                      float align, const float* text_colour, const float* background);
// A list row: highlighted, else darker on odd row numbers.
void widget_draw_row(widget_button* button, int highlighted, const widget_pen* pen, const widget_pixel_scale* scale,
                     float width, float align, int row);
// A choice: its label box, then the current name in a value box.
void widget_draw_choice(widget_choice* choice, int highlighted, const widget_pen* pen,
                        const widget_pixel_scale* scale, float width, float align, float label_fraction);
// A slider: label, printed value and the bar; stores the bar's pixel extent.
void widget_draw_slider(widget_slider* slider, int highlighted, const widget_pen* pen,
                        const widget_pixel_scale* scale, float width, float align, float label_fraction);
// A text field: label, a frame and the text, with the cursor when focused.
void widget_draw_text_field(widget_text* text, int focused, const widget_pen* pen, const widget_pixel_scale* scale,
                            float width, float align, float label_fraction);
// An opaque block under the character at `position` (a space's width at the end).
void widget_draw_cursor(const widget_text* text, float r, float g, float b, int position);

// Whether the mouse is strictly inside the rectangle.
int widget_mouse_inside(const widget_rect* rect);
// Whether a key press activates a button: Enter, keypad Enter, space, or the
// mouse button inside its rectangle.
int widget_activated(const widget_button* button, int key);
// Steps a choice on Enter, space, right and a click (up) or left (down), wrapping.
void widget_choice_key(widget_choice* choice, int key);
// Moves a slider by a step on left and right, or to the clicked or dragged place on its bar.
void widget_slider_key(widget_slider* slider, int key);
// Edits a text field: cursor keys, backspace, delete and printable characters.
void widget_text_key(widget_text* text, int key);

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
// -1 when none does.
int widget_hit_test(widget_rect* const* list);

// Start-up: the editor's panel reaches the widget calls it makes through its
// services record (editor/widgets.h); this fills every entry.
void widget_connect_editor();
