// Ruts: the wheel marks a rider leaves, turned into terrain deformations once
// the bike has moved on. Each step the wheels that push hard enough leave a mark
// in their rider's ring; a mark is consumed only when the bike is 10 ft away
// from it, so the ground never changes under the tyres that made it.
#pragma once

struct rider;
struct wheel_contact;

// One pending wheel mark in a rider's ring.
struct rut_mark {
    float x, z;              // world position of the tyre's contact point, feet
    float force_x, force_z;  // the ground's force on the wheel, scaled by speed
};

// Marks in a rider's ring (it holds at most one fewer).
constexpr int rut_ring_size = 1024;
// Marks consumed per rider and step at most.
constexpr int rut_marks_per_step = 4;
// Squared distance (ft^2) the bike must have moved from a mark before it is consumed.
constexpr float rut_pending_distance_sq = 100;

// Appends a mark for this wheel of the rider when its tyre touches the ground
// and pushes hard enough against it; nothing when the ring is full.
void rut_add_mark(rider* r, const wheel_contact* wc);
// Marks the front and the rear wheel, then turns up to 4 pending marks that the
// bike has left behind into dug and heaped ground on terrain_current. While
// the terrain is edit-locked the marks are consumed and nothing changes.
void rut_deform_terrain(rider* r);
