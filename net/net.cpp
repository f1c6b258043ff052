// The multiplayer client's connection state; the client's own code fills it.
// Offline, leaving does nothing and the fixed files count as good.
#include "net/net.h"

int32_t net_socket = -1;
int32_t net_own_start_gate = net_spectator_gate;
net_slot_table net_slot_tables[rider_slot_count];
const char* net_connect_address;
int32_t net_own_slot = rider_slot_count;
int32_t net_server_tick;
int net_fixed_files_ok = 1;
const char* net_password;
float net_fake_lag;
int net_fake_loss;
int net_no_arcade;

void net_leave() {}
void net_check_fixed_files() { net_fixed_files_ok = 1; }
