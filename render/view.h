// The views: what fills a frame. The ride view from the watched rider's eyes;
// the track-camera view from the track's fixed cameras, the free camera or the
// keyframe camera, with its overlays (the watched rider's name, the scrolling
// timing strip and the lap board); the per-step aiming of a track camera; the
// loading and title screen; and the screenshot.
#pragma once

#include <ode/ode.h>

#include <string>
#include <vector>

struct track_camera;

// "--print-orientation": the ride view prints the camera's time, position and
// axes every frame (to standard output, or to standard error while the video
// frames go to standard output).
extern int print_orientation;
// The title picture ("!@title.png"), loaded at start-up; 0 while it is missing.
extern unsigned title_texture;
// The keyframe camera flies the track-camera view along camera_keyframes
// (the console's "togglekeycam" flips it); off at start.
extern int keyframe_camera;
// Number of the last screenshot taken this run; 0 before the first.
extern int screenshot_number;

// Draws the loading screen: the title picture over the whole window, the
// message line (written to the log too when not empty) and the build text; the
// caller begins and ends the frame.
void view_loading_screen(const char* message);
// One textured rectangle (x0, y0)-(x1, y1) in the current 2D plane, the
// texture's top-left corner at (x0, y0); blending and texturing off afterwards.
void gfx_draw_textured_rect(unsigned texture, float x0, float y0, float x1, float y1);

// The scene from the eyes of the rider whose rider body is given; the slot is
// the one seen in first person. Sets app.watched_velocity to the body's velocity.
void view_ride(dBodyID body, int first_person_slot);
// The ride view's camera for a rider body: the eye point and the rotation,
// tilted down by the 1st Person Angle, with the "--print-orientation" line.
void view_ride_camera(dBodyID body, float eye[3], float rotation[9]);

// The track-camera view and its overlays.
void view_track_camera();
// The keyframe camera at a tick: position, rotation and fov between the
// keyframes around it (the first before the first keyframe, the last from the
// last one's tick on); 0 with nothing written when there are no keyframes.
int keyframe_camera_at(int tick, float position[3], float rotation[9], float* fov);

// Aims a camera (the free camera or a track camera) at the watched bike once
// per fixed step in the track-camera view: axes are the step's control axes
// (steer and shift turn it by hand while auto_camera is off), target the bike's
// frame position and velocity; snap (the step after an automatic camera
// switch) turns it straight at the target with the wanted turn rates.
void view_aim_track_camera(track_camera* camera, const float axes[9], const float target_position[3],
                           const float target_velocity[3], int snap);

// One box or text of the track-camera overlays, in the units of a text overlay
// of `rows` rows (widget_begin_text).
struct overlay_item {
    int kind;                // overlay_box or one of the overlay_text kinds
    int rows;                // the text overlay it is drawn in
    float x0, y0, x1, y1;    // box corners; text: the pen at (x0, y0), centred over x0..x1
    float colour[4];
    std::string text;
};
constexpr int overlay_box = 0;
constexpr int overlay_text = 1;                 // from the pen
constexpr int overlay_text_centred = 2;         // centred over x0..x1
constexpr int overlay_text_centred_shadow = 3;  // the same over its shadow

// The overlays of the track-camera view from the race state, in drawing
// order: the watched rider's name (online, automatic camera), then on a track
// camera the timing strip and the lap board.
void view_build_overlays(std::vector<overlay_item>* items);
// Draws overlay items in their order.
void view_draw_overlays(const std::vector<overlay_item>& items);

// The screenshot number a data name stands for: the run of one to six decimal
// digits right after a leading "screenshot" (whatever follows); -1 for none.
int screenshot_name_number(const char* name);
// Saves the frame being drawn (the back buffer, before it is shown) as the
// next "screenshotNNN.png" in the home folder and reports it on the console.
void gfx_save_screenshot();
// Set by the Screenshot key; the main loop saves the frame it draws next,
// complete with HUD and menus, just before showing it.
extern int screenshot_requested;
