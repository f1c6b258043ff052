// Pictures read by their magic ("P2"/"P3"/"P5"/"P6" netpbm, "Q6"/"Q7", and the
// texture manager's "ANIM1" and "LINK" files, falling back to PNG): the input
// goes through tex_load and tex_load_image as a texture would (no GL context
// here, so nothing is uploaded), through img_load_rgba as the fonts read their
// pictures, and through the PGM and RGB readers on an open file as the terrain
// does.
#include <cstdlib>

#include "fuzz/fuzz.h"
#include "resources/image.h"
#include "resources/tex.h"
#include "resources/vfs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The texture manager keeps names ("LINK" aliases stay): a fresh one each time.
    const std::string name = fuzz::fresh_name("pictures", ".pic");
    fuzz::write(name, data, size);
    const std::string path = "@" + name;
    tex_load(path.c_str());
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    tex_load_image(path.c_str(), &pixels, &w, &h);
    if (img_load_rgba(path.c_str(), &pixels, &w, &h)) free(pixels);
    for (int reader = 0; reader < 2; reader++) {
        vfs_file* f = vfs_open(path.c_str(), "rb");
        if (!f) fuzz::fail("cannot open the input");
        const int ok = reader == 0 ? img_read_pgm(f, &pixels, &w, &h) : img_read_rgb_by_magic(f, &pixels, &w, &h);
        vfs_close(f);
        if (ok) free(pixels);
    }
    fuzz::end_input();
    return 0;
}
