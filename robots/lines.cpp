// The line library's storage; the timing-gates reader sizes it and the lines
// files, learning and plans fill it.
#include "robots/lines.h"

line_section* line_library;
int* line_plans;
