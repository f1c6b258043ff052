// The track's lighting: sun, ambient light, near and far planes and the
// dynamic-lighting switch (the "lighting" file's reader completes this module
// with the sky, fog, lens flares and track cameras).
#pragma once

// How the loaded track is lit.
struct track_lighting {
    float sun_vector[3];      // the sun's direction; normalised after a read
    float sun_colour[3];      // diffuse and specular colour of the sun light
    float ambient[3];         // ambient colour of the sun light
    float global_ambient[3];  // the scene's global ambient light
    float near_plane;         // feet
    float far_plane;          // feet
    int dynamic_lighting;     // 1: the ground is lit dynamically (normal maps)
};

// The defaults every read starts from.
constexpr track_lighting track_lighting_defaults = {
    {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000.0f, 0};

// The lighting of the loaded track (the defaults until a "lighting" file is read).
extern track_lighting track_light;
