// The multiplayer client's connection state; the client's own code fills it.
// Offline, leaving does nothing (the connection states complete it).
#include "net/net.h"

int32_t net_socket = -1;
int32_t net_own_start_gate = net_spectator_gate;
net_slot_table net_slot_tables[rider_slot_count];
const char* net_connect_address;
int32_t net_own_slot = rider_slot_count;
int32_t net_server_tick;
uint32_t net_session;
const char* net_password;
float net_fake_lag;
int net_fake_loss;
int net_no_arcade;

void net_leave() {}
void net_client_tick() {}

char socket_error_text[32];
vfs_file* net_upload_file;
char net_upload_name[512];
int net_upload_ready;
double net_upload_next_time;
