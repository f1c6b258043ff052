// A window record without a window-system window, for tests of the event ring,
// key names and devices that need no display.
#pragma once

#include <cstdlib>

#include "platform/devices.h"
#include "platform/log.h"
#include "platform/window.h"

struct fake_window {
    vorl_window* w;
    fake_window()
    {
        w = static_cast<vorl_window*>(calloc(1, sizeof(vorl_window)));
        w->event_lock = vorl_mutex_create();
    }
    ~fake_window()
    {
        vorl_devices_close(w);
        free(w->axis_names);
        vorl_mutex_destroy(w->event_lock);
        free(w);
    }
    fake_window(const fake_window&) = delete;
    fake_window& operator=(const fake_window&) = delete;
};
