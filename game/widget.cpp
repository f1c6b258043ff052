// The menu widgets' colours by role.
#include "game/widget.h"

const float widget_colours[widget_colour_count][2][4] = {
    {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 0, 0, 0.25f}},            // label box
    {{0.9f, 0.9f, 0.9f, 0.8f}, {0.5f, 0.5f, 0.5f, 0.25f}},   // button, value box
    {{0, 0, 0, 1.0f}, {0.9f, 0.9f, 0.9f, 0.8f}},             // highlighted
    {{0.9f, 0.9f, 0.9f, 0.8f}, {0.3f, 0.3f, 0.3f, 0.25f}},   // list row, even
    {{0.9f, 0.9f, 0.9f, 0.8f}, {0.2f, 0.2f, 0.2f, 0.25f}},   // list row, odd
    {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 1, 0, 0.3f}},             // start item
    {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 1, 0, 0.8f}},             // start item, highlighted
    {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 1, 0, 0.5f}},             // "Available"
    {{0, 0, 0, 1.0f}, {1, 0, 0, 0.5f}},                      // "Not Available"
    {{0, 0, 0, 0}, {0.2f, 0.2f, 0.2f, 0.5f}},                // page backdrop (no text)
};
