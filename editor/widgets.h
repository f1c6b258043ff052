// The menu widgets as the editor's panel reaches them. Drawing a widget and
// handing it a key are the shell's (shell/widget.h); the shell fills this
// record once at start-up (widget_connect_editor). A null entry is an absent
// service: the call does nothing, a test answers no, a hit test finds nothing.
#pragma once

struct widget_button;
struct widget_choice;
struct widget_pen;
struct widget_pixel_scale;
struct widget_rect;
struct widget_slider;

// The widget calls the panel, its keys and its mouse make, as the shell's
// widget functions of the same names take them.
struct editor_widget_services {
    int (*is_menu_key)(int key, int index);         // key is the resolved menu key of that index
    int (*hit_test)(widget_rect* const* list);      // first rectangle holding the mouse, -1 for none
    int (*activated)(const widget_button* button, int key);
    void (*choice_key)(widget_choice* choice, int key);
    void (*slider_key)(widget_slider* slider, int key);
    void (*pen_move)(widget_pen* pen, float dx, float dy);
    void (*rect_reset)(widget_rect* rect);
    void (*draw_box)(const char* text, const float* text_colour, const float* background, float width, float align);
    void (*draw_button)(widget_button* button, int highlighted, const widget_pen* pen, const widget_pixel_scale* scale,
                        float width, float align);
    void (*draw_choice)(widget_choice* choice, int highlighted, const widget_pen* pen, const widget_pixel_scale* scale,
                        float width, float align, float label_fraction);
    void (*draw_slider)(widget_slider* slider, int highlighted, const widget_pen* pen, const widget_pixel_scale* scale,
                        float width, float align, float label_fraction);
    void (*fill_rect)(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
};
extern editor_widget_services editor_widgets;

// The calls themselves, each doing nothing (or answering no) when its entry is null.
inline int editor_widgets_is_menu_key(int key, int index)
{
    return editor_widgets.is_menu_key ? editor_widgets.is_menu_key(key, index) : 0;
}
inline int editor_widgets_hit_test(widget_rect* const* list)
{
    return editor_widgets.hit_test ? editor_widgets.hit_test(list) : -1;
}
inline int editor_widgets_activated(const widget_button* button, int key)
{
    return editor_widgets.activated ? editor_widgets.activated(button, key) : 0;
}
inline void editor_widgets_choice_key(widget_choice* choice, int key)
{
    if (editor_widgets.choice_key) editor_widgets.choice_key(choice, key);
}
inline void editor_widgets_slider_key(widget_slider* slider, int key)
{
    if (editor_widgets.slider_key) editor_widgets.slider_key(slider, key);
}
inline void editor_widgets_pen_move(widget_pen* pen, float dx, float dy)
{
    if (editor_widgets.pen_move) editor_widgets.pen_move(pen, dx, dy);
}
inline void editor_widgets_rect_reset(widget_rect* rect)
{
    if (editor_widgets.rect_reset) editor_widgets.rect_reset(rect);
}
inline void editor_widgets_draw_box(const char* text, const float* text_colour, const float* background, float width,
                                    float align)
{
    if (editor_widgets.draw_box) editor_widgets.draw_box(text, text_colour, background, width, align);
}
inline void editor_widgets_draw_button(widget_button* button, int highlighted, const widget_pen* pen,
                                       const widget_pixel_scale* scale, float width, float align)
{
    if (editor_widgets.draw_button) editor_widgets.draw_button(button, highlighted, pen, scale, width, align);
}
inline void editor_widgets_draw_choice(widget_choice* choice, int highlighted, const widget_pen* pen,
                                       const widget_pixel_scale* scale, float width, float align, float label_fraction)
{
    if (editor_widgets.draw_choice)
        editor_widgets.draw_choice(choice, highlighted, pen, scale, width, align, label_fraction);
}
inline void editor_widgets_draw_slider(widget_slider* slider, int highlighted, const widget_pen* pen,
                                       const widget_pixel_scale* scale, float width, float align, float label_fraction)
{
    if (editor_widgets.draw_slider)
        editor_widgets.draw_slider(slider, highlighted, pen, scale, width, align, label_fraction);
}
inline void editor_widgets_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    if (editor_widgets.fill_rect) editor_widgets.fill_rect(r, g, b, a, x0, y0, x1, y1);
}
