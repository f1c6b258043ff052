// Creating a bike with its rider in the rigid-body world, putting it back in
// its start pose, moving it and releasing it. Every body lives in ode_world
// (which must be open) and every joint is made there without a joint group.
#pragma once

#include <ode/ode.h>

struct bike_wheel;
struct rider;

// Builds a bike with its rider in the design pose at the world origin: the
// bike type of that name (a close one, with a console line, when the table has
// none), its shapes, graphics, bodies, masses and joints, the setup defaults.
// The four skins are "@" texture data paths and may be null; a skin that is not
// a safe data path is refused (logged) and the type's own is used. Never
// returns null.
rider* rider_create(const char* bike_name, int slot_tag, const char* number, const char* rider_skin,
                    const char* head_skin, const char* bike_skin, const char* wheel_skin);
// Back to the design pose and the start state; setup, graphics, number and
// slot tag stay; the robots' record starts over. Also seats a crashed rider again.
void rider_reset(rider* r);
// Moves every body by (dx, dy, dz).
void rider_translate(rider* r, float dx, float dy, float dz);
// Sets every body's rotation to the rotation by angle about (ax, ay, az) and
// turns its position by it: a bike in the design pose turns about the origin.
void rider_rotate(rider* r, float ax, float ay, float az, float angle);
// Switches the seven bodies off (driven from outside) and on again.
void rider_disable_bodies(rider* r);
void rider_enable_bodies(rider* r);
// Destroys the bodies and joints and frees the record with its lists, shapes
// and plate texture (models and other textures stay cached). Null does nothing.
void rider_free(rider* r);

// What a rider's life asks of the robots above it, whose record of the rider
// is kept by its slot tag; filled once at start-up by the program; a null
// entry is an absent service.
struct rider_robot_services {
    // The rider was reset (or made): its robot record starts over.
    void (*reset)(rider* r);
    // Two riders touched: the lines they chose are dropped.
    void (*touched)(rider* a, rider* b);
};
extern rider_robot_services rider_robot_hooks;

// Gives a wheel body its mass: the hub sphere plus 16 tyre spheres round the axle.
void wheel_mass_ring(dBodyID body, const bike_wheel* wheel);
