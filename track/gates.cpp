// The timing gates of the loaded track. Until the gates reader lands, a track
// has no timing.
#include "track/gates.h"

#include <cstdlib>

#include "robots/lines.h"
#include "track/track.h"

grow_array track_checkpoint_list = {nullptr, 0, 0, sizeof(track_checkpoint)};
grow_array track_lap_sequence = {nullptr, 0, 0, sizeof(int)};
int track_first_lap_length;
int track_lap_length;

void track_gates_read(const char*) {}

void track_gates_free()
{
    grow_array_free(&track_checkpoint_list);
    grow_array_free(&track_lap_sequence);
    free(line_library);
    free(line_plans);
    line_library = nullptr;
    line_plans = nullptr;
    track_first_lap_length = track_lap_length = 0;
}
