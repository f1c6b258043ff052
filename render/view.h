// The views: what fills a frame. The views land later: until then the ride and
// track-camera views draw nothing, and the loading screen clears the frame and
// logs its message.
#pragma once

#include <ode/ode.h>

// "--print-orientation": the ride view prints the camera's time, position and
// axes to standard output every frame.
extern int print_orientation;
// The title picture ("!@title.png"), loaded at start-up; 0 while it is missing.
extern unsigned title_texture;

// Draws the loading screen with a message line (written to the log too when
// not empty); the caller begins and ends the frame.
void view_loading_screen(const char* message);
// The scene from the eyes of the rider whose rider body is given; the slot is
// the one seen in first person.
void view_ride(dBodyID body, int first_person_slot);
// The track-camera view and its overlays.
void view_track_camera();
