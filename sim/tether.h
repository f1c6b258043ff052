// Tethers and soft springs of the crash model: the rider's two feet as free
// point masses while crashed, and springs that only pull.
#pragma once

struct rider;

// One tick of the feet (stage 15 of the physics step). Does nothing until the
// tethers come with their module.
void tether_update(rider* r);
