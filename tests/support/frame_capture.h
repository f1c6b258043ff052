// Frames of the GL tests: the back buffer read whole, and a frame kept as a PNG
// in the build's "ride_views/" for a person to look at.
#pragma once

#include <GL/gl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/image.h"

namespace testutil {

// RGB rows from the bottom, as GL reads them.
using frame = std::vector<uint8_t>;

inline frame read_back_buffer(int w, int h)
{
    frame f((size_t)w * h * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, f.data());
    return f;
}

inline void keep_frame(const frame& f, int w, int h, const std::string& name)
{
    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/ride_views/";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + name + ".png";
    img_png_write_rgb(path.c_str(), f.data(), w, h);
    printf("frame: %s\n", path.c_str());
}

}  // namespace testutil
