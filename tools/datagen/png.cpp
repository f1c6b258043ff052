// Deterministic PNG writing with zlib: filter type 0 on every row, one IDAT.
#include <cstdio>
#include <cstdlib>
#include <zlib.h>

#include "datagen.h"

static void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    // Highest byte first, as PNG stores its numbers: 0x01020304 goes out as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

static void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    put_be32(out, (uint32_t)data.size());
    // The checksum covers the type and the data but not the length, so its start is marked after
    // the length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, (uInt)(out.size() - start));
    put_be32(out, (uint32_t)crc);
}

std::vector<uint8_t> datagen_png(int width, int height, int channels, const uint8_t* pixels)
{
    // Indexed by channel count: 1 gives 0 (grey), 3 gives 2 (RGB), 4 gives 6 (RGBA). Counts 0 and
    // 2 are turned away below.
    static const uint8_t color_type[5] = {0, 0, 0, 2, 6};
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4)) {
        fprintf(stderr, "datagen: bad picture %dx%dx%d\n", width, height, channels);
        exit(1);
    }
    std::vector<uint8_t> raw;
    size_t row = (size_t)width * (size_t)channels;
    for (int y = 0; y < height; y++) {
        // Each row is led by its filter byte, so a 2 x 2 RGB picture packs 2 * (1 + 6) = 14 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), pixels + row * (size_t)y, pixels + row * (size_t)(y + 1));
    }
    // compressBound gives the worst-case size; compress2 then overwrites packed_size with the
    // length it used, and the buffer is cut to that.
    uLongf packed_size = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), 9) != Z_OK) {
        fprintf(stderr, "datagen: zlib failed\n");
        exit(1);
    }
    packed.resize(packed_size);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, (uint32_t)width);
    put_be32(ihdr, (uint32_t)height);
    ihdr.insert(ihdr.end(), {8, color_type[channels], 0, 0, 0});  // depth, type, deflate, filter, no interlace
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}
