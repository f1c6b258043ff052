// Track-folder fixtures for the terrain file tests: small terrains written as
// their files, and the console lines a reader left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/util.h"
#include "shell/console.h"
#include "support/testutil.h"

namespace fixtures {

// Console lines shown since the process started (fewer than the ring holds).
inline std::vector<std::string> console_lines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < message_ring.write_index; i++) lines.push_back(message_ring.lines[i]);
    return lines;
}

// The console lines shown after the first `from` ones.
inline std::vector<std::string> console_since(size_t from)
{
    std::vector<std::string> lines = console_lines();
    return std::vector<std::string>(lines.begin() + (long)std::min(from, lines.size()), lines.end());
}

// A "terrain.hf" with its samples inline after ':' (little-endian 16-bit).
inline std::string height_file(const std::string& header, const std::vector<uint16_t>& samples)
{
    std::string out = header + ":";
    for (uint16_t v : samples) {
        out += (char)(v & 0xFF);
        out += (char)(v >> 8);
    }
    return out;
}

// A binary netpbm picture ("P5" grey or "P6" RGB) of w x h filled by value(i).
template <typename F>
inline std::string pnm(const char* magic, int w, int h, int channels, F value)
{
    std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h * channels; i++) out += (char)value(i);
    return out;
}

inline std::string pnm_fill(const char* magic, int w, int h, int channels, int v)
{
    return pnm(magic, w, h, channels, [v](int) { return v; });
}

// Writes a complete small track folder: n = 7 (257 x 257 samples), flat inline
// heights, full light in "shadingx2.ppm", tile map of zeros and a "tileinfo" of
// one tile type without a texture.
inline void write_minimal_track(const std::string& dir)
{
    const int S = 257;
    testutil::write_file(dir + "/terrain.hf", height_file("7 2.000000 0.000000 10.000000\n",
                                                          std::vector<uint16_t>((size_t)S * S, 0)));
    testutil::write_file(dir + "/shadingx2.ppm", pnm_fill("P6", S, S, 3, 128));
    testutil::write_file(dir + "/tilemap", std::string(128 * 128, '\0'));
    testutil::write_file(dir + "/tileinfo", "addtile\n");
}

}  // namespace fixtures
