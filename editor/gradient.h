// Gradients: a straight line on the map from P0 to P1 with a height profile
// over distance (points joined by straight or curved segments), which the
// gradient brushes paint along the line or around P0; and the track's
// "edinfo" file that keeps the gradients between editor runs.
#pragma once

#include "resources/util.h"

struct vfs_file;

// One profile point.
struct gradient_point {
    float distance;  // feet along the profile, ascending
    float height;    // feet
};

// One gradient (element of editor_state.gradients).
struct gradient {
    float x0, z0;       // first end P0, map feet
    float x1, z1;       // second end P1
    grow_array points;  // gradient_point, in ascending distance
    grow_array kinds;   // uint8_t per point: the segment starting there, 0 straight, 1 curve
};

// The selected gradient, or null when none (or the index is out of range).
gradient* gradient_selected();
// Appends a gradient from the middle of the view 50 ft along +x with a flat
// profile, and selects it.
void gradient_new();
// Makes the selected gradient's profile flat: (0, 0) and (length, 0), both straight.
void gradient_reset_profile();
// Selects the gradient with an end under the cursor (the last in the list wins).
void gradient_pick();
// A press in Gradient Edit: picks the profile point under the cursor or
// inserts one into the segment under it, and starts dragging it.
void gradient_edit_points();
// Slope (height per foot) of the selected gradient's profile at point i; 0
// without a selected gradient or with fewer than two points.
float gradient_slope_at(int i);
// Height inside curved segment i at fraction t (a cubic Hermite curve).
float gradient_segment_value(int i, float t);
// Height of the selected gradient's profile at distance d.
float gradient_profile_height(float d);
// Profile height at map point (x, z) with the distance measured along the line.
float gradient_linear_height(float x, float z);
// Profile height at map point (x, z) with the distance measured from P0 (on
// P1's side) or from the line (behind P0).
float gradient_radial_height(float x, float z);
// Whether a profile is flat: at most two points, every height 0.
bool gradient_profile_flat(const gradient* g);
// Frees the gradients' arrays and empties the list (its storage stays).
void gradient_free_all();

// Reads the gradients of an open "edinfo" file into the list (for editor_init).
void edinfo_read(vfs_file* file);
// Writes the track's "edinfo" through a replacing write: 1, or 0 with "Can't
// open 'edinfo'" shown and the old file kept.
int edinfo_save();
