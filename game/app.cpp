// The program statics' storage and initial values.
#include "game/app.h"

app_statics_t app;

// The record is filled before any code runs (constant initialization), as its
// separate globals were.
static_assert(app_statics_t{}.window == nullptr, "app_statics_t must be constexpr-constructible");
