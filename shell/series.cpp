// No series are loaded until the series code lands.
#include "shell/series.h"

series_list_t series_list;
series_pending_t series_pending = {-1, -1};

int load_points_series() { return 1; }
void update_series_standings() {}
