// The network facts' storage and initial values.
#include "game/connection.h"

int32_t net_socket = -1;
int32_t net_own_start_gate = net_spectator_gate;
net_slot_table net_slot_tables[rider_slot_count];
int32_t net_own_slot = rider_slot_count;
