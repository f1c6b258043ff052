// Linked into every test program: before the first test the lower parts'
// hook records are filled as the program fills them at start-up, so a test of
// the simulation, the robots or the network client sees the same calls upward
// that the program makes.
#include "shell/hooks.h"

namespace {
const bool hooks_ready = (hooks_connect(), true);
}
