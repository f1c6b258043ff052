// Bike and rider drawing (the models' drawing completes it).
#include "render/bike.h"

float draw_alpha = 1.0f;

void bike_draw(rider*, int, const float*) {}
