// What every fuzz target shares: private home and data folders the file layer
// is pointed at before the first input, the writing of an input into them, and
// the check that stops a run when a reader breaks a rule of its own.
//
// Each target defines LLVMFuzzerTestOneInput (and may define
// LLVMFuzzerInitialize). Built with clang and libFuzzer it is a fuzzer; built
// with the normal compiler it links replay_main.cpp and reads every file named
// on its command line (or found in a folder named there) once, which is how the
// tests replay the seeds and the inputs kept under fuzz/regress/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct rider;
struct terrain;

namespace fuzz {

// Makes the private folders once and points the file layer at them: data paths
// find the home folder first, then the data folder, which is a private empty
// one or, with generated_data, the data set the build generated.
void setup(bool generated_data = false);
// The private home folder (a real path ending in "/"); "@" names resolve here
// first, and data-path writes land here.
const std::string& home();
// Writes bytes into the home folder under a data name (its folders are made)
// and returns the real path.
std::string write(const std::string& name, const uint8_t* data, size_t size);
std::string write(const std::string& name, const std::string& text);
// The whole file at a real path ("" when it cannot be read).
std::string read(const std::string& path);
// A name that no earlier input used, for readers that cache by name: the
// number comes first (least significant digit first), so cached names differ
// early and a cache's searches stay short.
std::string fresh_name(const char* folder, const char* suffix);
// Fills terrain_current as level ground of 2^size_log2 tiles, samples 2 ft
// apart, with the tile map given (tiles past it are type 0) and the tile types
// already in the record (one with its defaults when there are none).
void fill_flat_terrain(int size_log2, const uint8_t* tilemap = nullptr, int tilemap_size = 0);
// Opens the simulation world and creates a rider of the first bike, once.
rider* world_rider();
// The start of the targets that ride one rider: the folders with the generated
// data, level ground of 2^7 tiles, and the world's rider.
rider* setup_rider_on_flat_ground();
// Ends the run when a body of the rider has a position, rotation or velocity
// that is not finite; `when` says at which point ("after ...").
void check_finite(const rider* r, const char* when);
// Lets go of what an input loaded, as the start of a new session does: the
// textures, images and models of the generation just ended, and the count of
// texture memory made (which only the session start sets back to 0).
void end_input();
// Frees the decal list, its queries and its bins (read again by the next input).
void free_decals(terrain* t);
// Frees the track's object lists and its timing, and makes the lists afresh,
// as a track unload and the next load do.
void reset_track_objects();
// Ends the run with a report naming the broken rule, as a sanitizer would.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fuzz
