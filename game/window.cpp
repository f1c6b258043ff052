// The window record's storage and initial values.
#include "game/window.h"

window_state_t window_state;

// The record is filled before any code runs (constant initialization), as its
// separate globals were.
static_assert(window_state_t{}.mouse_button_held == 0, "window_state_t must be constexpr-constructible");
