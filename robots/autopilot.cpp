// The robot personality table and the target point of the fall assist. The
// auto pilot that reads the driving values fills them in with the robot
// riders; until then only the names are known.
#include "robots/autopilot.h"

#include <ode/ode.h>

#include "sim/rider.h"
#include "track/gates.h"

const autopilot_personality autopilot_personalities[autopilot_personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"vosk", 0, 0, 0.0f, 0.0f, 0.0f},
    {"quenol", 0, 0, 0.0f, 0.0f, 0.0f},
    {"pell", 0, 0, 0.0f, 0.0f, 0.0f},
    {"tester", 0, 0, 0.0f, 0.0f, 0.0f},
};

// The checkpoint of the gate a rider with this many gates passed must pass
// next: gate i of the race is lap-sequence entry i on the first lap, then the
// later lap repeats. Null when the track has no such checkpoint.
static const track_checkpoint* next_checkpoint(int gates_passed)
{
    if (gates_passed < 0) return nullptr;
    const int first = track_first_lap_length, lap = track_lap_length;
    int entry;
    if (gates_passed < first) entry = gates_passed;
    else if (lap > 0) entry = first + (gates_passed - first) % lap;
    else return nullptr;
    if (entry < 0 || entry >= track_lap_sequence.count) return nullptr;
    int gate = static_cast<const int*>(track_lap_sequence.items)[entry];
    if (gate >= track_uncounted_gate) gate -= track_uncounted_gate;
    if (gate < 0 || gate >= track_checkpoint_list.count) return nullptr;
    return static_cast<const track_checkpoint*>(track_checkpoint_list.items) + gate;
}

void autopilot_target_point(rider* r, float out[3], int)
{
    if (const track_checkpoint* c = next_checkpoint(r->gates_passed)) {
        for (int i = 0; i < 3; i++) out[i] = c->centre[i];
        return;
    }
    const dReal* p = dBodyGetPosition(r->frame_body);
    for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}

void autopilot_tick(rider*) {}
