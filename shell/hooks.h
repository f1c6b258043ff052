// Where the program fills the hook records of its lower parts: the calls the
// simulation, the robots and the network client make upward, each into the
// part of the program that answers it.
#pragma once

// Fills the hook records of the race rules, the robots' target point, the
// engine sound's listener and the network client; the program calls it once
// at start-up, before any race, and so do the tools, benchmarks and tests that
// run the race.
void hooks_connect();
// Points the bike graphics services at the texture manager and the model
// cache; the program calls it once its GL context is open.
void hooks_connect_bike_gfx();
