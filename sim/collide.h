// The rider-ground pass: each tick, a locally simulated rider's tyres and part
// shapes are tested against the terrain and their contact joints made; a rider
// body that lands upside down at speed starts a crash, and a touch of any part
// but the frame and the tyres spoils the run.
#pragma once

struct rider;

// Grip of the tyres: 1, or with arcade physics falling linearly from 1 upright
// to 0.625 at a side lean of pi/4 and beyond.
float collide_grip_factor(const rider* r);
// The ground pass of one rider in this tick: 1 when a tyre or any part shape
// touches the terrain (contact joints made in ode_contacts), 0 when nothing does.
int collide_rider_ground(rider* r);
// The collision hook of riders that are not simulated here: nothing, 0.
int collide_remote_noop(rider* r = nullptr);
// Starts a crash: the rider is let go from the bike, the foot tethers start at
// the feet with the rider body's velocity there, and the crash timer is set
// from the knock-out table by the crash count, which then grows by one.
void collide_crash_start(rider* r);

// Bits of a rider's parts in a part mask.
constexpr int part_frame = 1;
constexpr int part_front_wheel = 2;
constexpr int part_rear_wheel = 4;
constexpr int part_fork_upper = 8;
constexpr int part_fork_lower = 0x10;
constexpr int part_swingarm = 0x20;
constexpr int part_rider = 0x40;
// The front parts: front wheel and lower fork.
constexpr int part_front = part_front_wheel | part_fork_lower;

struct shape;
typedef struct dxBody* dBodyID;

// Part mask of r's parts that the placed shape (position, rotation as three
// rows) touches. mode: -1 test only, 0 contact joints, else penalty forces;
// a nonzero flag makes the front tyre and fork tests test-only.
int collide_shape_rider(rider* r, shape* s, dBodyID body, const float position[3], const float rotation[9], int mode,
                        int flag);
// A track object (body may be null) against rider r with contact joints; a rider
// body striking it at more than 20 ft/s relative starts a crash. Returns the
// part mask touched.
int collide_object_rider(rider* r, shape* s, dBodyID body, const float position[3], const float rotation[9]);
// Rider a's part shapes against rider b (online: a is the local rider, b a
// remote one), with the bump-timer rules; returns the mask of b's parts hit.
int collide_rider_pair(rider* a, rider* b, int online);
// 1 when collide_rider_pair(a, b, ...) would find any part of b hit, worked
// out without writing anything, so pairs may be tested side by side; nothing
// that pass makes (joints, forces, timers) moves a body, so the answer holds
// for every pair of the tick.
int collide_riders_touch(const rider* a, const rider* b);
// A sphere about r's frame body (its position written to centre) holding every
// part the pair pass tests where its body is now: each part shape and tyre
// torus around its own body. Riders whose spheres do not meet cannot touch.
double collide_rider_reach(const rider* r, double centre[3]);
// The speed of r's frame (ft/s, single precision) that orders the pair pass.
float collide_rider_speed(const rider* r);
// 1 when two riders' reach spheres (from collide_rider_reach) lie so far apart,
// with room for the pair tests' single-precision rounding, that no part of one
// can touch a part of the other; collide_rider_pair would find nothing.
int collide_riders_apart(const double centre_a[3], double reach_a, const double centre_b[3], double reach_b);
