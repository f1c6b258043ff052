// The views. Until they land the loading screen only clears the frame and logs
// its message, and the other views draw nothing.
#include "render/view.h"

#include <GL/gl.h>

#include "platform/log.h"

unsigned title_texture;
int print_orientation;

void view_loading_screen(const char* message)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (message && message[0]) vorl_log("%s\n", message);
}

void view_ride(dBodyID, int) {}
void view_track_camera() {}
void view_aim_track_camera(track_camera*, const float*, const float*, const float*, int) {}
void gfx_save_screenshot() {}
