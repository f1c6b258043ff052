// How the loaded track is lit: the sun, the ambient light, the near and far
// planes and the dynamic-lighting switch. The ground's shading and normal maps
// are made from it; the track's "lighting" reader fills it.
#pragma once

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

// Limits a read puts on the clipping planes (feet).
constexpr float track_near_plane_min = 1.0f / 1024.0f;
constexpr float track_near_plane_max = 0.875f;
constexpr float track_far_plane_max = 1048576.0f;

// The lighting of the loaded track (the defaults until a "lighting" file is read).
extern track_lighting track_light;
