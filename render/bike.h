// Bike and rider drawing. The drawing itself lands with the bike and rider
// models; until then a bike draws nothing.
#pragma once

struct rider;

// Alpha of the material colour the bike and statue drawing use: 1, except while
// the scene draws a faded rider.
extern float draw_alpha;

// Draws one rider and its bike seen from the camera at `camera` (feet); mode 0
// from outside, 1 first person with the rider hidden, 2 first person with the
// rider's own body. Does nothing until the bike drawing lands.
void bike_draw(rider* r, int mode, const float camera[3]);
