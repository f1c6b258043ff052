// The setup pages: Bike Setup with Suspension and Gearing and Advanced
// Stability Setup, Customize Controls, Graphics/Sound Setup and Advanced
// Graphics Setup. Changes on the bike pages reach the watched rider at once
// when the local controls drive it; otherwise only the records change.
#pragma once

#include "game/menu_ids.h"
#include "shell/widget.h"

struct rider;

void draw_page_bike_setup();
void draw_page_suspension();
void draw_page_stability();
void draw_page_controls();
void draw_page_graphics_sound();
void draw_page_advanced_graphics();
void key_page_bike_setup(int key);
void key_page_suspension(int key);
void key_page_stability(int key);
void key_page_controls(int key);
void key_page_graphics_sound(int key);
void key_page_advanced_graphics(int key);

// The pages' hover lists, row order, null-terminated.
extern widget_rect* bike_setup_hover[];
extern widget_rect* suspension_hover[];
extern widget_rect* stability_hover[];
extern widget_rect* controls_hover[];
extern widget_rect* graphics_sound_hover[];
extern widget_rect* advanced_graphics_hover[];

// The rider the bike pages change: the watched one when the local controls
// drive it, else null.
rider* setup_menus_local_rider();

// A binding row: its label box and the bound key, axis, "None", or
// "<<PRESS A KEY>>" while it is being bound; stores its rectangle.
void draw_binding_row(key_binding* binding, int highlighted, const widget_pen* pen, const widget_pixel_scale* scale,
                      float width, float align, float label_fraction);
// The value a binding row shows (into out, at most size bytes).
void setup_menus_binding_row_text(const key_binding* binding, char* out, int size);

// The text of the box over the preset buttons: "Current Settings: " and the
// last preset whose twelve values all equal the records, else "Custom".
const char* setup_menus_detected_preset_text();
// The notes beside Terrain Rendering Method and Use Shader Programs.
const char* setup_menus_render_method_note();
const char* setup_menus_shader_note();
