// Ruts: the wheel marks a rider leaves, turned into terrain deformations once
// the bike has moved on. Only the mark record is declared here; marking and
// deforming come with the ruts.
#pragma once

// One pending wheel mark in a rider's ring.
struct rut_mark {
    float x, z;              // world position of the tyre's contact point, feet
    float force_x, force_z;  // the ground's force on the wheel, scaled by speed
};

// Marks in a rider's ring (it holds at most one fewer).
constexpr int rut_ring_size = 1024;
