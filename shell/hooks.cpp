// The hook records of the lower parts, filled with the program's own answers.
#include "shell/hooks.h"

#include <GL/gl.h>

#include <cstdint>

#include "game/app.h"
#include "game/menu_ids.h"
#include "net/net.h"
#include "render/font.h"
#include "render/model.h"
#include "render/scene.h"
#include "resources/tex.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/bike_gfx.h"
#include "sim/engine_sound.h"
#include "sim/fall.h"
#include "sim/rider_create.h"

// The fall assist turns a fallen bike toward the robots' target point.
static void fall_target(rider* r, float out[3]) { autopilot_target_point(r, out, 0); }

// The engine sound is heard from the last scene's camera, moving with the
// watched bike.
static void sound_listener(float position[3], float rotation[9], float velocity[3])
{
    for (int i = 0; i < 3; i++) position[i] = scene_camera.position[i];
    for (int i = 0; i < 9; i++) rotation[i] = scene_camera.rotation[i];
    for (int i = 0; i < 3; i++) velocity[i] = app.watched_velocity[i];
}

// The Bike choice's current entry; empty for an index outside the list.
static const char* chosen_bike()
{
    const widget_choice& c = opt_bike;
    if (!c.names || c.index < 0 || c.index >= c.count || !c.names[c.index]) return "";
    return c.names[c.index];
}

// Not while the player is still choosing on the Bike Setup page or its list.
static int rider_info_may_be_sent() { return menu_page != page_bike_setup && menu_page != page_chooser; }

void hooks_connect()
{
    lines_hooks.update_race_results = update_race_results;
    net_hooks.update_race_results = update_race_results;
    net_hooks.rider_info_may_be_sent = rider_info_may_be_sent;
    net_hooks.skin_path = settings_skin_choice_path;
    net_hooks.bike_name = chosen_bike;
    fall_hooks.target_point = fall_target;
    engine_sound_hooks.listener = sound_listener;
    rider_robot_hooks.reset = robot_reset;
    rider_robot_hooks.touched = robot_riders_touched;
}

// A plate texture belongs to its rider, not to the texture cache.
static void delete_plate(unsigned tid)
{
    GLuint name = tid;
    glDeleteTextures(1, &name);
    tex_memory_bytes -= bike_plate_texture_bytes;
}

static unsigned make_plate(const char* number, const int background[3], const int foreground[3])
{
    uint8_t a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = (uint8_t)background[i];
        b[i] = (uint8_t)foreground[i];
    }
    return text_make_texture(number, bike_plate_side, bike_plate_side, a, b);
}

void hooks_connect_bike_gfx()
{
    bike_gfx.texture = tex_load;
    bike_gfx.texture_text = tex_text;
    bike_gfx.model = model_get;
    bike_gfx.plate = make_plate;
    bike_gfx.free_plate = delete_plate;
}
