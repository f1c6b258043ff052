// The network facts' storage and initial values.
#include "game/connection.h"

net_connection_t net_connection;
net_slot_table net_slot_tables[rider_slot_count];

// The connection record is filled before any code runs (constant
// initialization), as its separate globals were.
static_assert(net_connection_t{}.socket == -1, "net_connection_t must be constexpr-constructible");
