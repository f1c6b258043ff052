// The fixed step as it stands until the bindings and the riding controls land:
// the events up to the step's deadline are taken and dropped, so the window
// stays responsive and no event waits for a later step.
#include "shell/step.h"

#include <cmath>
#include <cstdint>

#include "platform/input.h"
#include "shell/app.h"

key_binding* rebind_target;

void fixed_step(double deadline, double frame_time)
{
    if (!app_window) return;
    uint32_t code;
    int down;
    if (deadline >= frame_time) {
        while (vorl_event_poll(app_window, &code, &down)) {}
        return;
    }
    double whole = std::floor(deadline);
    const int seconds = (int)whole;
    const int microseconds = (int)((deadline - whole) * 1e6);
    while (vorl_event_poll_before(app_window, &code, &down, seconds, microseconds)) {}
}
