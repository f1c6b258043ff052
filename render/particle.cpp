// The particle node pool.
#include "render/particle.h"

particle particle_nodes[particle_count];
particle* particle_live;
particle* particle_free;

#include "resources/util.h"
#include "track/objects.h"
#include "track/track.h"

void particle_reset()
{
    particle_live = nullptr;
    particle_free = nullptr;
    for (int k = particle_count - 1; k >= 0; k--) {
        particle& p = particle_nodes[k];
        p.next = particle_free;
        particle_free = &p;
        if (p.billboard >= 0 && p.billboard < track_billboard_list.count)
            grow_array_at<track_billboard>(&track_billboard_list, p.billboard)->texture = 0;
    }
}

void roost_emit_rider(rider*, int) {}

void particle_update_all() {}
