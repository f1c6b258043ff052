// Collision shapes (".shp"): the input is loaded under a fresh name (the shape
// cache keeps every shape for the program's life) and instanced, and every
// sphere of a shape that loads must be finite.
#include <cmath>
#include <cstdlib>

#include "fuzz/fuzz.h"
#include "track/shape.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = "@" + fuzz::fresh_name("shapes", ".shp");
    fuzz::write(name.substr(1), data, size);
    shape* s = shape_instance(name.c_str());
    if (!s) return 0;
    for (int i = 0; i < s->count; i++) {
        const shape_sphere& sp = s->spheres[i];
        const float v[7] = {sp.x, sp.y, sp.z, sp.radius, sp.friction, sp.spring, sp.damping};
        for (float x : v)
            if (!std::isfinite(x)) fuzz::fail("sphere %d of a shape is not finite", i);
    }
    free(s);
    return 0;
}
