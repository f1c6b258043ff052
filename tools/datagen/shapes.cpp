// The collision shapes every bike uses: frame, upper and lower fork, swingarm,
// both wheels and the rider, each in its own body's frame. The bike stands at
// the origin facing -z (frame body at (0, 1.98, 3.6), upper fork at
// (0, 2.9, 2.16), lower fork at (0, 1.77, 1.59), swingarm at (0, 1.34, 4.99),
// rider at (0, 4.5, 4.12); the tyres touch the ground at about y = -0.05), so
// the frame's lowest sphere clears the ground by about a foot and the seated
// rider's spheres stay above the seat and tank.
#include <cmath>
#include <cstdio>
#include <string>

#include "datagen.h"
#include "resources/mathlib.h"

std::vector<uint8_t> datagen_shape(const std::vector<datagen_sphere>& spheres, float friction, float spring,
                                   float damping)
{
    std::string text = std::to_string(spheres.size()) + "\n";
    char line[256];
    for (const datagen_sphere& s : spheres) {
        snprintf(line, sizeof line, "%g %g %g %g %g %g %g\n", s.x, s.y, s.z, s.radius, friction, spring, damping);
        text += line;
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

void datagen_shapes()
{
    // Frame (body at y 1.98, z 3.6): skid plate under the engine, the engine's
    // front, tank, seat and rear fender.
    datagen_add("generic_frame.shp", datagen_shape({{0, -0.73f, -0.35f, 0.3f},
                                                     {0, -0.45f, -0.95f, 0.3f},
                                                     {0, 0.45f, -0.55f, 0.35f},
                                                     {0, 0.62f, 0.6f, 0.3f},
                                                     {0, 0.55f, 1.6f, 0.25f},
                                                     {0, 0.45f, 2.3f, 0.2f}},
                                                    0.6f, 20000, 1000));
    // Upper fork (body at the steering head): the triple clamp and the bar ends.
    datagen_add("generic_fork_upper.shp", datagen_shape({{0, 0, 0, 0.25f},
                                                          {-0.95f, 0.55f, 0.25f, 0.12f},
                                                          {0.95f, 0.55f, 0.25f, 0.12f}},
                                                         0.6f, 20000, 1000));
    // Lower fork (body at (0, 1.77, 1.59)): the legs' feet beside the axle and
    // the front fender over the tyre.
    datagen_add("generic_fork_lower.shp", datagen_shape({{-0.42f, -0.62f, -0.44f, 0.12f},
                                                          {0.42f, -0.62f, -0.44f, 0.12f},
                                                          {0, 0.62f, -0.45f, 0.15f}},
                                                         0.6f, 20000, 1000));
    // Swingarm (body at (0, 1.34, 4.99)): both arms and the chain guide.
    datagen_add("generic_swingarm.shp", datagen_shape({{-0.42f, 0.0f, 0.1f, 0.12f},
                                                        {0.42f, 0.0f, 0.1f, 0.12f},
                                                        {0, -0.16f, -0.4f, 0.15f}},
                                                       0.6f, 20000, 1000));
    // Wheels, for contacts between riders: a ring of eight spheres round the tyre.
    auto wheel = [](float major) {
        std::vector<datagen_sphere> ring;
        for (int k = 0; k < 8; k++) {
            const float a = (float)k * pi_f / 4.0f;
            ring.push_back({0, major * std::cos(a), major * std::sin(a), 0.33f});
        }
        return ring;
    };
    datagen_add("front_wheel.shp", datagen_shape(wheel(10.0f / 12.0f), 0.8f, 15000, 800));
    datagen_add("rear_wheel.shp", datagen_shape(wheel(0.75f), 0.8f, 15000, 800));
    // Rider (body at (0, 4.5, 4.12), seated): head, chest, hips, knees and
    // elbows; the lowest points sit above the seat (y 2.9) and tank (y 2.8).
    datagen_add("generic_rider.shp", datagen_shape({{0, 1.35f, -0.35f, 0.45f},
                                                     {0, 0.35f, -0.05f, 0.6f},
                                                     {0, -0.85f, 0.15f, 0.5f},
                                                     {-0.55f, -1.15f, -0.75f, 0.3f},
                                                     {0.55f, -1.15f, -0.75f, 0.3f},
                                                     {-0.8f, 0.2f, -0.9f, 0.25f},
                                                     {0.8f, 0.2f, -0.9f, 0.25f}},
                                                    0.7f, 5000, 500));
}
