// The particle node pool.
#include "render/particle.h"

particle particle_nodes[particle_count];
particle* particle_live;
particle* particle_free;
