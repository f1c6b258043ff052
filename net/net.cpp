// The multiplayer client's connection state; the client's own code fills it.
#include "net/net.h"

int32_t net_socket = -1;
int32_t net_own_start_gate = net_spectator_gate;
net_slot_table net_slot_tables[rider_slot_count];
