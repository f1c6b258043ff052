// Collision shapes: lists of spheres fixed to one body, read from ".shp" files
// once and cached for the program's life; every user takes a private instance
// whose sphere centres the contact code overwrites with world positions.
#pragma once

// One sphere of a shape, in the owning body's frame (feet).
struct shape_sphere {
    float x, y, z;     // centre
    float radius;
    float friction;    // Coulomb coefficient
    float spring;      // pounds-force per foot
    float damping;     // pounds-force per foot per second
};

// A shape: one block holding this head, the spheres and the name.
struct shape {
    char* name;               // the file name as given to the loader
    int count;                // number of spheres
    shape_sphere* spheres;    // right after the head
    shape* prototype;         // null when cached; in an instance, the cached shape
    float radius;             // bounding radius about the body origin
};

// The cached shape of this file name, loaded on first use; null when the file
// cannot be opened or does not read. Prints nothing: callers decide.
shape* shape_load(const char* name);
// A new private copy of the cached shape (loaded on demand), or null; the caller
// releases it with free.
shape* shape_instance(const char* name);
// The shape's file name.
char* shape_name(shape* s);
// The shape's bounding radius.
float shape_radius(shape* s);
