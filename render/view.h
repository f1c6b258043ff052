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

struct track_camera;
// Aims a camera (the free camera or a track camera) at the watched bike once
// per fixed step in the track-camera view: axes are the step's control axes,
// snap turns it straight at the target. The camera views complete it; until
// then the camera keeps its aim.
void view_aim_track_camera(track_camera* camera, const float axes[9], const float target_position[3],
                           const float target_velocity[3], int snap);
// Saves the current frame as the next screenshot file and reports it (the
// camera views complete it; until then nothing is saved).
void gfx_save_screenshot();
