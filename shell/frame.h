// The frame record the scene draws, filled from the race as it stands: which
// riders are seen and how (the ghosts' fade offline, online the spectator's
// and the racer's rules), the views that draw it, and the scene's services
// (the robots' debug lines and path points, the keyframe camera, who counts
// for the gate marks) and the views' (the loading screen's 2D drawing).
#pragma once

#include <ode/ode.h>

#include "shell/race.h"

struct scene_frame_record;

// The fade alpha of every rider slot: ghosts near the local rider fade out
// offline; online, a spectator sees only the watched local slot, and a racer
// does not see remote riders that are off the course.
void frame_fade_alphas(float alpha[rider_slot_count]);
// Fills a frame's window size and rider slots (each slot's rider, fade alpha
// and drawing mode; first_person_slot is seen from its own eyes, -1 for none).
// The camera and fov are left to the view.
void frame_fill(scene_frame_record* frame, int first_person_slot);
// The scene from a camera (position in feet, rotation row by row with the
// camera's right, up and back axes as columns), fov in degrees, with the riders
// as frame_fill gives them.
void frame_render(const float position[3], const float rotation[9], float fov, int first_person_slot);
// The ride view from a rider body's eyes (nothing without a body).
void frame_ride_view(dBodyID body, int first_person_slot);
// The track-camera view: the keyframe camera while it flies, else the selected
// track camera (the free camera without one) with the HUD's overlays.
void frame_track_camera_view();
// Points the scene's and the views' services at the shell's; the program calls
// it once at start-up.
void frame_connect();
