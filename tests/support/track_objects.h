// Frees what reading a track's statues and billboards builds: the statues'
// shape instances and the statue and billboard lists.
#pragma once

#include <cstdlib>

#include "resources/util.h"
#include "track/objects.h"
#include "track/track.h"

namespace testutil {

inline void free_statues_and_billboards()
{
    for (int i = 0; i < track_statue_list.count; i++)
        free(grow_array_at<track_statue>(&track_statue_list, i)->collision_shape);
    grow_array_free(&track_statue_list);
    grow_array_free(&track_billboard_list);
    grow_array_free(&track_billboard_order);
}

}  // namespace testutil
