// The robot personality table, the target point of the fall assist and a
// robot's progress along its path. The auto pilot that reads the driving
// values fills them in with the robot riders; until then only the names are
// known.
#include "robots/autopilot.h"

#include <ode/ode.h>

#include "robots/lines.h"
#include "sim/rider.h"
#include "track/gates.h"

const autopilot_personality autopilot_personalities[autopilot_personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"vosk", 0, 0, 0.0f, 0.0f, 0.0f},
    {"quenol", 0, 0, 0.0f, 0.0f, 0.0f},
    {"pell", 0, 0, 0.0f, 0.0f, 0.0f},
    {"tester", 0, 0, 0.0f, 0.0f, 0.0f},
};

void autopilot_target_point(rider* r, float out[3], int)
{
    if (const track_checkpoint* c = lines_gate_checkpoint(r->gates_passed)) {
        for (int i = 0; i < 3; i++) out[i] = c->centre[i];
        return;
    }
    const dReal* p = dBodyGetPosition(r->frame_body);
    for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}

float autopilot_path_progress(const rider* r)
{
    const dReal* fp = dBodyGetPosition(r->frame_body);
    const dReal* m = dBodyGetRotation(r->frame_body);
    // The bike points along the frame's -z axis, the rotation's third column.
    const double f[3] = {-m[2], -m[6], -m[10]};
    const grow_array* path = &r->path;
    const line_point* points = static_cast<const line_point*>(path->items);
    int k = (r->path_index < path->count ? r->path_index : path->count) - 1;
    double d_after = 0;  // distance ahead of the point after k, once walked
    bool walked = false;
    for (; k >= 0; k--) {
        const line_point& p = points[k];
        const double d = (p.x - fp[0]) * f[0] + (p.y - fp[1]) * f[1] + (p.z - fp[2]) * f[2];
        if (d < 0) {
            if (walked && d_after > 0) {
                double t = -d / (d_after - d);
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                return (float)(k + 1 + t);
            }
            break;
        }
        d_after = d;
        walked = true;
    }
    return (float)(k + 1);
}

void autopilot_tick(rider*) {}
