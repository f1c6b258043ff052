// The bike setup: the setup keys shared by the settings file and the setup
// files, the Stability preset and the push of the setup into a rider.
#pragma once

#include "resources/vfs.h"

struct rider;

// Applies one setup key's value: 1 when key is a setup key, else 0.
int set_setup_value(const char* key, const char* value);
// Writes every setup key as "key=value\n" in the setup's order; 1 when every
// write succeeded.
int write_setup(vfs_file* file);
// Stop Wheelies "No", "Yes", "Front Only" (the choice index) as the rider's
// stop-wheelies setting.
extern const int stop_wheelies_values[3];
// Sets the fifteen handling sliders from the Stability preset table for a
// Stability of 0-100 (between the table's columns by straight lines).
void apply_stability_preset(int stability);
// Pushes the setup records into the rider through its setters.
void apply_bike_setup(rider* r);
