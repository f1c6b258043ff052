// The main loop: one pass per rendered frame until quit_requested. A pass
// chooses the view, draws it with the HUD, the overlay and the menu, feeds the
// engine sounds, advances the frame clock, reads the cursor, runs the fixed
// steps the clock allows and lets the terrain refine. The view rules, the frame
// clock, the engine gains and the third-person camera are functions of their
// own so that they can be used (and tested) apart from the window.
#pragma once

#include <cstdint>
#include <cstdio>

#include "game/window.h"

struct rider;
struct terrain;
struct vorl_axis;

// view_state values.
constexpr int view_state_ride = 0;           // first person
constexpr int view_state_editor = 2;
constexpr int view_state_orbit = 3;          // orbit or chase camera
constexpr int view_state_track_cameras = 4;
constexpr int view_state_title = 5;

// The camera and view state; changed by the view rules, Tab and the menus.
extern int view_state;
// The simulation is paused (the Pause key, offline only).
extern int paused;
// The HUD and overlay are drawn ("--hidden-hud" clears it).
extern int hud_enabled;
// "Paused" is drawn while paused ("--hidden-pause" clears it).
extern int pause_text_enabled;
// Frame rate the clock locks to offline, frames per second; 0 = off ("--lock-fps").
extern float lock_rate;
// "--warp": offline every frame advances 100 steps and a race restarts when
// its leader reaches the final lap.
extern int warp_enabled;
// "--glfinish": wait for the GL to finish before every buffer swap.
extern int glfinish_enabled;

// Orbit camera (the watched rider not driven locally): yaw (radians), height
// and distance (feet); the fixed step changes them.
extern float orbit_yaw;
extern float orbit_height;
extern float orbit_distance;
// Point in the watched frame body's coordinates that the chase and orbit
// cameras look at ("--chase-center").
extern float chase_center[3];

// The "cursor-x" and "cursor-y" axes of the cursor device, null when missing.
extern vorl_axis* cursor_axes[2];

// Frame statistics, read and reset by the overlay and the console: frames by
// length (bucket k: shorter than sim_dt * 2^k, 7 for the rest), and the
// smallest and largest advance of the clock.
extern int frame_time_histogram[8];
extern double frame_advance_min;
extern double frame_advance_max;

// The frame clock (seconds): the wall time of the previous frame, the target
// simulated time T and the simulated time S the fixed steps have reached.
struct frame_clock_t {
    double previous_wall;
    double target;
    double step_time;
};
extern frame_clock_t frame_clock;

// Where the clock reads the wall time and how it waits.
struct wall_clock_source {
    double (*now)();              // seconds
    void (*sleep)(double seconds);
};
// The platform's millisecond clock (vorl_time) and sleep (vorl_sleep).
extern const wall_clock_source platform_wall_clock;

// The watched slot is driven by the local controls.
bool main_loop_watched_is_local();
// The rider in the watched slot, null when it has none.
rider* main_loop_watched_rider();

// The view state after the view rules, in order: a loaded track leaves the
// title (0); a locally driven watched slot allows only 0, 2 and 3; an empty
// watched slot shows the track cameras (4); no track shows the title (5).
int main_loop_view_rules(int state);

// One frame of the clock: measures the frame, waits as the lock rate or the
// one-step minimum ask, scales the advance online by the lag behind the
// server, and adds it to T and app.total_time. Returns the frame's wall time.
double main_loop_clock_advance(frame_clock_t* clock, const wall_clock_source* wall);
// Runs fixed steps while S < T, each with the deadline now - (T - S) after S
// grew by sim_dt; the last one's deadline is not before now.
void main_loop_run_fixed_steps(frame_clock_t* clock, double now, void (*step)(double deadline, double now));

// The engines' master gain for this frame: 0 while paused or in the editor;
// with a menu open 0 over a locally driven rider and 0.25 otherwise; else 1;
// times Volume / 10.
float main_loop_engine_master_gain();
// 1 when the slot's engine is silenced online: as a spectator every locally
// driven slot but the watched one, and a remote slot that the remote-rider
// filter leaves out. Offline never.
int main_loop_engine_slot_silenced(int slot);
// The engine gain of a slot: the master gain for the watched slot, times
// Competitor Volume / 10 for the others, 0 when silenced.
float main_loop_engine_slot_gain(int slot, float master);

// The chase camera (chase set: the watched rider is driven locally) or the
// orbit camera looking at `target`, from the bike's forward direction and
// linear velocity (world frame; only their horizontal parts count). The eye
// stays 5 ft or more above the ground averaged over 10 ft on terrain t. The
// rotation is row by row with the camera's right, up and back axes as columns.
void main_loop_third_person_camera(const float target[3], const float forward[3], const float velocity[3], int chase,
                         const terrain* t, float eye[3], float rotation[9]);

// Writes one binary PPM ("P6\n%d %d\n255\n", then the rows from the top) from
// an 8-bit RGB buffer whose rows run from the bottom, as GL reads them back.
// Returns 1 when everything was written.
int main_loop_video_frame_write(FILE* out, const uint8_t* bottom_up, int width, int height);

// Console lines on screen expire: once app.total_time has passed the ring's
// show_until, one shown line goes and the next may go 5 s later.
void main_loop_message_expiry_tick();

// The lap of the race leader for "--warp": 0 before the first lap is done (or
// without a later-lap sequence), else the laps completed + 1.
int main_loop_warp_leader_lap();

// Runs the loop until quit_requested is set or a frame cannot be ended.
void main_loop();
