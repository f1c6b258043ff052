// No series are loaded until the series code lands.
#include "shell/series.h"

int load_points_series() { return 1; }
void update_series_standings() {}
