// The default-data generator: every data part adds its files through this face.
// Output must be the same bytes on every run: no clocks, no random seeds from
// outside, no host-dependent order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Adds one file of the default data under its data name ("colors/white.png");
// giving the same name twice stops the generator with an error.
void datagen_add(const std::string& name, std::vector<uint8_t> bytes);
// Reports data that fails a part's own check ("datagen: " and the text on
// standard error); the generator then writes nothing and fails.
void datagen_error(const std::string& text);

// An 8-bit PNG (channels 1 grey, 3 RGB or 4 RGBA; rows from the top) with only
// the IHDR, IDAT and IEND chunks, so the bytes depend on the pixels alone.
std::vector<uint8_t> datagen_png(int width, int height, int channels, const uint8_t* pixels);

// Smooth value noise in 0 ... 1 on a unit lattice, the same on every run.
float datagen_value_noise(float x, float y);

// One sphere of a collision shape, in its body's frame (feet).
struct datagen_sphere {
    float x, y, z, radius;
};
// A ".shp" file: the count, then per sphere its centre, radius, friction, spring
// and damping (all spheres of a file share the last three).
std::vector<uint8_t> datagen_shape(const std::vector<datagen_sphere>& spheres, float friction, float spring,
                                   float damping);

// The coverage (0 ... 255, rows from the top) of `text` in DejaVu Sans Bold at
// `pixel_height` pixels an em, cut to its ink's height; its size in *width, *height.
std::vector<uint8_t> datagen_text_coverage(const char* text, int pixel_height, int* width, int* height);
