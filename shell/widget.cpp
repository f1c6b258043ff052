// The widget records' value setters, the page frame and the plain text
// overlay, the drawing of every widget, the hit tests and the widget keys.
#include "shell/widget.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/widgets.h"
#include "render/font.h"
#include "render/gfx.h"
#include "shell/bindings.h"
#include "shell/main_loop.h"
#include "shell/menu.h"

// A slot of 0 in menu_keys marks an unresolved key, so the first test keeps a key code of 0 from
// matching it. The index is not range-checked.
int widget_is_menu_key(int key, int index)
{
    return window_state.menu_keys[index] != 0 && key == window_state.menu_keys[index];
}

// The comparison is case-sensitive, and the earliest of duplicate names wins. An empty list
// returns 0.
int widget_choice_select(widget_choice* choice, const char* text)
{
    for (int i = 0; i < choice->count; i++)
        if (strcmp(choice->names[i], text) == 0) {
            choice->index = i;
            return 1;
        }
    return 0;
}

// Whether text starts (after blanks) with a decimal number: digits, or a
// point followed by a digit, after an optional sign. strtof alone would also
// take "nan", "inf" and hexadecimal forms.
static bool starts_with_decimal(const char* text)
{
    // Skips the same blanks strtof skips in the C locale, so both judge the same first character.
    // "-.5" passes (sign, point, digit), while "", "-" and "." fail.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p == '+' || *p == '-') p++;
    // Without this test "0x10" would pass on its leading 0, and strtof would then read it as 16.
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
    if (*p >= '0' && *p <= '9') return true;
    return *p == '.' && p[1] >= '0' && p[1] <= '9';
}

int widget_slider_parse(widget_slider* slider, const char* text)
{
    // Text after the number is ignored, so "12abc" sets 12. Refusing "nan" here also keeps NaN
    // away from the clamp below, whose comparisons would let it through.
    if (!starts_with_decimal(text)) return 0;
    // Single precision, as the record's bounds are compared; a number beyond
    // float's range reads as infinity and clamps.
    const float v = strtof(text, nullptr);
    const float lo = (float)slider->min, hi = (float)slider->max;
    // With a range of 0 to 10, "12.5" stores 10 and "-3" stores 0. The value is not rounded to a
    // whole step.
    slider->value = v < lo ? lo : v > hi ? hi : v;
    return 1;
}

int widget_text_set(widget_text* text, const char* source)
{
    // Reading stops at max_length, so a longer source is cut.
    const int n = (int)strnlen(source, (size_t)text->max_length);
    memcpy(text->buffer, source, (size_t)n);
    // The buffer must hold max_length + 1 bytes. With max_length 8 and "abc", bytes 3 to 8 become
    // zero; widget_text_key relies on this padding when it types at the end.
    memset(text->buffer + n, 0, (size_t)(text->max_length - n + 1));
    return 1;
}

int widget_text_set_line(widget_text* text, const char* source)
{
    // Trimming works on the copy, so a line break that becomes last through cutting goes too: with
    // max_length 4, "abc\ndef" is kept as "abc\n" and ends as "abc". Breaks inside the text stay.
    widget_text_set(text, source);
    size_t n = strlen(text->buffer);
    while (n > 0 && (text->buffer[n - 1] == '\r' || text->buffer[n - 1] == '\n')) text->buffer[--n] = '\0';
    return 1;
}

void widget_begin_text(int rows)
{
    const float w = view_half_extents[0], h = view_half_extents[1];
    const float unit = 2.0f * h / (float)rows;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The origin is the bottom of the first row, because a row is drawn from y 0 up to 1. With h
    // 0.75 and 30 rows, unit is 0.05 and the origin lies at y 0.70.
    glTranslatef(-w, h - unit, -1.0f);
    glScalef(unit, unit, unit);
}

void widget_begin_page(int rows, float x, float y, widget_pen* pen, widget_pixel_scale* scale)
{
    const float w = view_half_extents[0], h = view_half_extents[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    float unit;
    if (w / h > 4.0f / 3.0f) {  // wider than 4:3: the area takes the full height
        unit = 2.0f * h / (float)rows;
        glTranslatef(-4.0f * h / 3.0f, h, -1.0f);
        // The pen counts rows from the window's left edge, so the side margin is added. With w
        // 1.5, h 0.75 and 30 rows, unit is 0.05 and the margin (1.5 - 1) / 0.05 = 10 rows; in a
        // 1200 x 600 window sx is 20, which makes 200 pixels.
        pen->x = x + (w - 4.0f * h / 3.0f) / unit;
        pen->y = y;
        scale->sx = (float)window_state.size[1] / (float)rows;
    } else {  // the full width
        unit = 1.5f * w / (float)rows;
        glTranslatef(-w, 0.75f * w, -1.0f);
        pen->x = x;
        // Here the margin is above the area, and y falls downwards. With w and h both 1 and 30
        // rows it is 0.25 / 0.05 = 5 rows, or 100 pixels in an 800 x 800 window.
        pen->y = y - (h - 0.75f * w) / unit;
        scale->sx = 0.75f * (float)window_state.size[0] / (float)rows;
    }
    // Layout y grows upwards and pixel y downwards, hence the opposite sign.
    scale->sy = -scale->sx;
    glScalef(unit, unit, unit);
    // Must follow the scaling, since x and y are in rows. The pen already includes them, so both
    // start at the same place.
    glTranslatef(x, y, 0.0f);
}

void widget_pen_move(widget_pen* pen, float dx, float dy)
{
    // The matrix and the pen must move together: drawing follows the matrix, the stored rectangles
    // follow the pen. A bare glTranslatef between widgets would part the picture from its
    // clickable area.
    glTranslatef(dx, dy, 0.0f);
    pen->x += dx;
    pen->y += dy;
}

// No coordinate is both above and below -1, so the strict test in widget_mouse_inside fails for
// such a rectangle.
void widget_rect_reset(widget_rect* rect) { rect->left = rect->top = rect->right = rect->bottom = -1; }

void widget_end()
{
    // The matrix mode is set again so that the pop takes from the model-view stack even if drawing
    // in between selected another. Each begin call needs one matching end.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void widget_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    // Texturing stays off and the colour stays changed afterwards; a caller that draws textured
    // shapes next must set both.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    // These corners run clockwise: with the game's back-face culling on, the
    // quad would not be drawn at all.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0.0f);
    glVertex3f(x0, y1, 0.0f);
    glVertex3f(x1, y1, 0.0f);
    glVertex3f(x1, y0, 0.0f);
    glEnd();
    if (culling) glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
}

// The rectangle of a widget `width` wide drawn at the pen.
void widget_store_rect(widget_rect* rect, const widget_pen* pen, const widget_pixel_scale* scale, float width)
{
    rect->left = (int)(pen->x * scale->sx);
    // The top edge comes from pen y + 1, since the row extends upwards from the pen. With the pen
    // at (2, -3), scales 20 and -20 and width 15, the rectangle is left 40, top 40, right 340,
    // bottom 60.
    rect->top = (int)((pen->y + 1.0f) * scale->sy);
    rect->right = (int)((pen->x + width) * scale->sx);
    rect->bottom = (int)(pen->y * scale->sy);
}

static void fill(const float* c, float x0, float y0, float x1, float y1)
{
    widget_fill_rect(c[0], c[1], c[2], c[3], x0, y0, x1, y1);
}

// A box's background: the four border strips, then the whole box, so the
// border comes out denser with the translucent colours.
static void box_quads(const float* c, float x, float w)
{
    // The top and bottom strips own the corners, so the strips do not overlap each other. At alpha
    // 0.5 the border is blended twice and covers 0.75, the inside 0.5.
    const float B = widget_border;
    fill(c, x - B, 1, x + w + B, 1 + B);
    fill(c, x - B, -B, x + w + B, 0);
    fill(c, x - B, 0, x, 1);
    fill(c, x + w, 0, x + w + B, 1);
    fill(c, x - B, -B, x + w + B, 1 + B);
}

void widget_draw_box(const char* text, const float* text_colour, const float* background, float width, float align)
{
    const float tw = text_width(text);
    const float w = width > tw ? width : tw;
    box_quads(background, 0, w);
    glPushMatrix();
    // Shares out the spare width: for a box of 15, text of 5 and align 0.5, the text starts at 5.
    // The surrounding push and pop keep this shift from moving what is drawn next.
    glTranslatef((w - tw) * align, 0, 0);
    text_draw_rgba(text_colour[0], text_colour[1], text_colour[2], text_colour[3], text);
    glPopMatrix();
}

// widget_draw_box shifted right by dx.
static void box_at(float dx, const char* text, const float* text_colour, const float* background, float width,
                   float align)
{
    glPushMatrix();
    glTranslatef(dx, 0, 0);
    widget_draw_box(text, text_colour, background, width, align);
    glPopMatrix();
}

// Each role has two colours of four floats, text first and background second; these return
// pointers into the table.
static const float* text_of(int role) { return widget_colours[role][0]; }
static const float* back_of(int role) { return widget_colours[role][1]; }
static int state_role(int highlighted) { return highlighted ? widget_colour_highlight : widget_colour_button; }

void widget_draw_button(widget_button* button, int highlighted, const widget_pen* pen,
                        const widget_pixel_scale* scale, float width, float align)
{
    const int role = state_role(highlighted);
    widget_draw_item(button, pen, scale, width, align, text_of(role), back_of(role));
}

void widget_draw_item(widget_button* button, const widget_pen* pen, const widget_pixel_scale* scale, float width,
                      float align, const float* text_colour, const float* background)
{
    // The rectangle comes from the pen alone, so the pen must agree with the current matrix. Hit
    // tests use this stored copy until the next draw.
    widget_store_rect(&button->rect, pen, scale, width);
    widget_draw_box(button->label, text_colour, background, width, align);
}

void widget_draw_row(widget_button* button, int highlighted, const widget_pen* pen, const widget_pixel_scale* scale,
                     float width, float align, int row)
{
    const int role = highlighted ? widget_colour_highlight : (row & 1) ? widget_colour_row_odd : widget_colour_row_even;
    widget_draw_item(button, pen, scale, width, align, text_of(role), back_of(role));
}

void widget_draw_choice(widget_choice* choice, int highlighted, const widget_pen* pen,
                        const widget_pixel_scale* scale, float width, float align, float label_fraction)
{
    // Label and value boxes stop one border short of L on either side, so their borders meet
    // there. With width 15 and fraction 0.5 the label spans 0 to 7.375 and the value 7.625 to 15.
    const float B = widget_border, L = width * label_fraction;
    widget_store_rect(&choice->rect, pen, scale, width);
    widget_draw_box(choice->label, text_of(widget_colour_label), back_of(widget_colour_label), L - B, align);
    // An empty name list shows an empty value box.
    const char* name = choice->index >= 0 && choice->index < choice->count ? choice->names[choice->index] : "";
    const int role = state_role(highlighted);
    box_at(L + B, name, text_of(role), back_of(role), width * (1 - label_fraction) - B, align);
}

void widget_draw_slider(widget_slider* slider, int highlighted, const widget_pen* pen,
                        const widget_pixel_scale* scale, float width, float align, float label_fraction)
{
    const float B = widget_border, L = width * label_fraction;
    char printed[64];
    // The value box is as wide as the largest of max and 1000, so it never jumps.
    snprintf(printed, sizeof printed, "%.2f", slider->max > 1000.0 ? slider->max : 1000.0);
    // Measured before the buffer is reused for the actual value.
    const float tw = text_width(printed);
    snprintf(printed, sizeof printed, "%.2f", slider->value);
    // A value of 20 in a range of 0 to 50 gives 0.4.
    float f = ((float)slider->value - (float)slider->min) / ((float)slider->max - (float)slider->min);
    f = f > 0 ? (f < 1 ? f : 1) : 0;  // NaN (an empty range) gives 0 too
    widget_store_rect(&slider->rect, pen, scale, width);
    // Same edges as the fill drawn below at full length, in pixels. widget_slider_key turns a
    // mouse position into a value with them.
    slider->bar_x0 = (int)((pen->x + L + B) * scale->sx);
    slider->bar_x1 = (int)((pen->x + width) * scale->sx);
    widget_draw_box(slider->label, text_of(widget_colour_label), back_of(widget_colour_label), L - tw - 3 * B, align);
    // Aligned right, so the decimals stay in place while the number changes.
    box_at(L - tw - B, printed, text_of(widget_colour_label), back_of(widget_colour_label), tw, 1);
    const int role = state_role(highlighted);
    box_quads(back_of(role), L, width - L);
    // Drawn over the frame. With width 15, fraction 0.5 and f 0.4 it runs from 7.625 to 10.575.
    fill(text_of(role), L + B, 0, L + B + (width - L - B) * f, 1);
}

void widget_draw_text_field(widget_text* text, int focused, const widget_pen* pen, const widget_pixel_scale* scale,
                            float width, float align, float label_fraction)
{
    const float B = widget_border, L = width * label_fraction;
    widget_store_rect(&text->rect, pen, scale, width);
    widget_draw_box(text->label, text_of(widget_colour_label), back_of(widget_colour_label), L - B, align);
    const int role = state_role(focused);
    glPushMatrix();
    glTranslatef(L + B, 0, 0);
    box_quads(back_of(role), 0, width * (1 - label_fraction) - B);
    // Drawn before the text, because the block is opaque and would cover the character.
    if (focused) widget_draw_cursor(text, 0.5f, 0.5f, 0.5f, text->cursor);
    const float* c = text_of(role);
    text_draw_rgba(c[0], c[1], c[2], c[3], text->buffer);
    glPopMatrix();
}

void widget_draw_cursor(const widget_text* text, float r, float g, float b, int position)
{
    const int length = (int)strlen(text->buffer);
    // widget_text_set leaves the cursor alone, so it can lie beyond a shorter new text; no block
    // is drawn then.
    if (position < 0 || position > length) return;
    const float x0 = text_width(std::string(text->buffer, (size_t)position).c_str());
    const char here[2] = {position < length ? text->buffer[position] : ' ', 0};
    const float cw = text_width(here);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(r, g, b, 1.0f);
    glBegin(GL_QUADS);  // counter-clockwise, so back-face culling keeps it
    glVertex3f(x0, 0, 0);
    glVertex3f(x0 + cw, 0, 0);
    glVertex3f(x0 + cw, 1, 0);
    glVertex3f(x0, 1, 0);
    glEnd();
}

// ---- hit tests and keys -------------------------------------------------------

int widget_mouse_inside(const widget_rect* rect)
{
    // Mouse position and rectangles are both in window pixels from the top left.
    const int x = window_state.mouse_pos[0], y = window_state.mouse_pos[1];
    return rect->left < x && x < rect->right && rect->top < y && y < rect->bottom;
}

int widget_hit_test(widget_rect* const* list)
{
    if (!list) return -1;
    // Where rectangles overlap, the earlier entry wins.
    for (int i = 0; list[i]; i++)
        if (widget_mouse_inside(list[i])) return i;
    return -1;
}

static bool is_enter(int key)
{
    // Space is compared directly and needs no resolved menu key.
    return key == ' ' || widget_is_menu_key(key, menu_key_enter) || widget_is_menu_key(key, menu_key_keypad_enter);
}

static bool is_click(int key, const widget_rect* rect)
{
    return widget_is_menu_key(key, menu_key_mouse) && widget_mouse_inside(rect);
}

int widget_activated(const widget_button* button, int key) { return is_enter(key) || is_click(key, &button->rect); }

void widget_choice_key(widget_choice* choice, int key)
{
    if (is_enter(key) || widget_is_menu_key(key, menu_key_right) || is_click(key, &choice->rect))
        choice->index++;
    else if (widget_is_menu_key(key, menu_key_left))
        choice->index--;
    else
        return;
    // Wraps after the step: with three names, 2 goes on to 0 and 0 back to 2. With no names the
    // index ends at 0 or -1, and widget_draw_choice shows an empty box for both.
    if (choice->index < 0) choice->index = choice->count - 1;
    if (choice->index >= choice->count) choice->index = 0;
}

void widget_slider_key(widget_slider* slider, int key)
{
    double v;
    if (widget_is_menu_key(key, menu_key_left)) {
        v = slider->value - slider->step;
    } else if (widget_is_menu_key(key, menu_key_right)) {
        v = slider->value + slider->step;
    } else if (widget_is_menu_key(key, menu_key_mouse) || key == menu_drag_code) {
        const int x = window_state.mouse_pos[0];
        constexpr int margin = 15;
        // A press up to 15 pixels left of the bar still counts and clamps to the minimum. The last
        // test prevents a division by zero for a bar without width.
        if (!widget_mouse_inside(&slider->rect) || x < slider->bar_x0 - margin || x > slider->bar_x1 + margin ||
            slider->bar_x1 <= slider->bar_x0)
            return;
        const double along = (double)(x - slider->bar_x0) / (double)(slider->bar_x1 - slider->bar_x0);
        // Rounds to the nearest whole step counted from min. With range 0 to 1, step 0.1 and a bar
        // from 100 to 300, x 175 gives 0.375, then 4 steps, so 0.4. The step is a divisor and must
        // not be 0.
        v = slider->min + slider->step * std::floor(along * (slider->max - slider->min) / slider->step + 0.5);
    } else {
        return;
    }
    const float f = (float)v, lo = (float)slider->min, hi = (float)slider->max;
    // Also needed after rounding: in a range of 0 to 1 with step 0.4, the bar's end rounds to 1.2
    // and is brought back to 1.
    slider->value = f < lo ? lo : f > hi ? hi : f;
}

void widget_text_key(widget_text* text, int key)
{
    char* buf = text->buffer;
    const int length = (int)strlen(buf);
    const int max = text->max_length;
    int& c = text->cursor;
    if (widget_is_menu_key(key, menu_key_left)) {
        // Clamping to the length also recovers a stale cursor: at 9 in a text of 3, left puts it
        // at 3.
        c = c - 1 < 0 ? 0 : c - 1 > length ? length : c - 1;
    } else if (widget_is_menu_key(key, menu_key_right)) {
        c = c + 1 < 0 ? 0 : c + 1 > length ? length : c + 1;
    } else if (key == 8) {
        if (c > 0 && c <= length) {
            // The count includes the terminator. In "abcd" with the cursor at 2, three bytes move
            // down and leave "acd" with the cursor at 1.
            memmove(buf + c - 1, buf + c, (size_t)(length - c + 1));
            c--;
        }
    } else if (key == 127) {
        if (c >= 0 && c < length) memmove(buf + c, buf + c + 1, (size_t)(length - c));
    } else if (key >= 32 && key <= 126) {
        // A cursor at max means no room, and one beyond the length would leave a terminator in the
        // middle.
        if (c < 0 || c >= max || c > length) return;
        if (text->insert_mode == 1) {
            // In a full field the last character drops off: with max 5, typing X at 1 in "abcde"
            // gives "aXbcd".
            if (max - 1 - c > 0) memmove(buf + c + 1, buf + c, (size_t)(max - 1 - c));
            buf[max] = 0;
        }
        // In overwrite mode at the end this replaces the terminator; the zero bytes behind it then
        // end the text.
        buf[c] = (char)key;
        c++;
    }
}

void widget_connect_editor()
{
    // An entry added to this record needs its assignment here before the editor calls it.
    editor_widgets.is_menu_key = widget_is_menu_key;
    editor_widgets.hit_test = widget_hit_test;
    editor_widgets.activated = widget_activated;
    editor_widgets.choice_key = widget_choice_key;
    editor_widgets.slider_key = widget_slider_key;
    editor_widgets.pen_move = widget_pen_move;
    editor_widgets.rect_reset = widget_rect_reset;
    editor_widgets.draw_box = widget_draw_box;
    editor_widgets.draw_button = widget_draw_button;
    editor_widgets.draw_choice = widget_draw_choice;
    editor_widgets.draw_slider = widget_draw_slider;
    editor_widgets.fill_rect = widget_fill_rect;
}
