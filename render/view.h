// The views: what fills a frame. The ride view from the watched rider's eyes;
// the track-camera view from a track camera, the free camera or the keyframe
// camera; the per-step aiming of a track camera; the loading and title screen;
// and the screenshot.
#pragma once

#include <ode/ode.h>

struct scene_frame_record;
struct track_camera;

// "--print-orientation": the ride view prints the camera's time, position and
// axes every frame (to standard output, or to standard error while the video
// frames go to standard output).
extern int print_orientation;
// The title picture ("!@title.png"), loaded at start-up; 0 while it is missing.
extern unsigned title_texture;
// Number of the last screenshot taken this run; 0 before the first.
extern int screenshot_number;

// The 2D drawing the loading screen takes from the program's widgets; a null
// entry is an absent service.
struct view_services_t {
    // Saves the model-view matrix and sets up a text overlay of `rows` rows
    // over the whole window.
    void (*begin_text)(int rows);
    // Restores the model-view matrix begin_text saved.
    void (*end_text)();
    // One untextured, alpha-blended quad (x0, y0)-(x1, y1) at the drawing
    // origin's depth.
    void (*fill_rect)(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
};
extern view_services_t view_services;

// Draws the loading screen: the title picture over the whole window, the
// message line (written to the log too when not empty) and the build text; the
// caller begins and ends the frame.
void view_loading_screen(const char* message);
// One textured rectangle (x0, y0)-(x1, y1) in the current 2D plane, the
// texture's top-left corner at (x0, y0); blending and texturing off afterwards.
void gfx_draw_textured_rect(unsigned texture, float x0, float y0, float x1, float y1);

// The scene of a frame from the eyes of the rider whose rider body is given
// (nothing without a body): its camera and fov are set here, the riders are the
// caller's. Sets app.watched_velocity to the body's velocity.
void view_ride(dBodyID body, scene_frame_record* frame);
// The ride view's camera for a rider body: the eye point and the rotation,
// tilted down by the 1st Person Angle, with the "--print-orientation" line.
void view_ride_camera(dBodyID body, float eye[3], float rotation[9]);

// The track-camera view: the scene of a frame from the keyframe camera while
// it flies (the scene services' keyframe camera), else from the camera given;
// the camera and fov are set here, the riders are the caller's. Clears
// app.watched_velocity. Returns 1 when the keyframe camera drew the scene.
int view_track_camera(const track_camera* camera, scene_frame_record* frame);

// Aims a camera (the free camera or a track camera) at the watched bike once
// per fixed step in the track-camera view: axes are the step's control axes
// (steer and shift turn it by hand unless automatic is set), target the bike's
// frame position and velocity; snap (the step after an automatic camera
// switch) turns it straight at the target with the wanted turn rates.
void view_aim_track_camera(track_camera* camera, const float axes[9], const float target_position[3],
                           const float target_velocity[3], int snap, int automatic);

// The screenshot number a data name stands for: the run of one to six decimal
// digits right after a leading "screenshot" (whatever follows); -1 for none.
int screenshot_name_number(const char* name);
// Saves the frame being drawn (the back buffer, before it is shown) as the
// next "screenshotNNN.png" in the home folder and reports it on the console.
void gfx_save_screenshot();
// Set by the Screenshot key; the main loop saves the frame it draws next,
// complete with HUD and menus, just before showing it.
extern int screenshot_requested;
