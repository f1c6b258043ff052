// The session start: robot profiles and their order, the lineup, the start
// grid and the rebuild of every rider slot; the practice reset of a time trial.
#include "shell/session.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/audio.h"
#include "net/net.h"
#include "platform/log.h"
#include "render/particle.h"
#include "render/model.h"
#include "resources/mt.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "shell/demo.h"
#include "shell/level.h"
#include "shell/series.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/startup.h"
#include "shell/step.h"
#include "sim/bike_gfx.h"
#include "sim/collide.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/track.h"

// Rebuilds the riding session: start_session tears down the riders, the demos and, when needed,
// the track of the last one, then fills the rider slots from a lineup. The caller's lineup passes
// through session_lineup_prepare into one code per slot, and that code decides where the slot gets
// its bike, number and skins; robots draw theirs from a shuffled profile table. The profile order
// and its cursor are shared state, so the shuffle has to come before the first robot is taken. The
// track has to be loaded before riders are placed, because start posts and ground heights come
// from it. reset_practice reuses the same freeing and placing steps to put a time-trial rider
// back.
int32_t race_lineup[rider_slot_count];
int time_trial_mode;
int time_trial_best_lap;
int time_trial_last_lap;
int force_track_reload;
float false_start_point[3];
int false_start_hold;

int session_profile_order[robot_profile_count];
int session_next_profile;

// The profile table, built once from the number ranges.
static robot_profile profile_table[robot_profile_count];

// Runs during static initialisation, through robot_profiles below, so initialisers in other source
// files can't count on the table being filled. The bike and personality pointers refer to string
// literals and need no freeing.
static const robot_profile* build_profiles()
{
    static const char* const bikes_20_79[60] = {
        "kx125",  "kx125",  "kx125",  "kx125",  "kx125",  "yz125",  "yz125",  "yz125",  "yz125",  "yz125",
        "cr125",  "cr125",  "cr125",  "cr125",  "cr125",  "rm125",  "rm125",  "rm125",  "rm125",  "rm125",
        "crf250", "crf250", "crf250", "crf250", "crf250", "kx250f", "kx250f", "kx250f", "kx250f", "kx250f",
        "rmz250", "rmz250", "rmz250", "rmz250", "yz250f", "yz250f", "yz250f", "yz250f", "yz250f",
        "yz250f_se(2006)",
        "crf250", "crf250", "crf250", "crf250", "crf250", "kx250f", "kx250f", "kx250f", "kx250f", "kx250f",
        "rmz250", "rmz250", "rmz250", "rmz250", "rmz250", "yz250f", "yz250f", "yz250f", "yz250f",
        "yz250f_se(2006)"};
    // Five numbers to a bike: (87 - 80) / 5 = 1 gives number 87 a kx250f.
    static const char* const bikes_80_99[4] = {"crf250", "kx250f", "yz250f", "rmz250"};
    // Alternative skins of numbers 20-79 (0 = the bike's own).
    static const int rider_alt_20_39[20] = {1, 2, 3, 1, 1, 2, 3, 1, 1, 2, 3, 1, 1, 2, 3, 1, 1, 2, 3, 0};
    static const int head_alt[60] = {1, 2, 3, 0, 0, 1, 2, 2, 3, 1, 0, 1, 2, 3, 1, 0, 1, 2, 3, 1,
                                     1, 2, 3, 0, 2, 3, 1, 1, 3, 1, 2, 0, 1, 2, 3, 1, 2, 3, 1, 0,
                                     3, 1, 2, 1, 1, 2, 3, 0, 2, 3, 1, 1, 3, 1, 2, 0, 1, 2, 3, 0};
    // Used for rider, head, bike and wheels alike from number 80 on, so these robots wear a
    // matching set: 81 takes entry 1 and has alternative 2 throughout.
    static const int group_alt[5] = {1, 2, 1, 2, 1};
    // The index i is the number less 20; the 60-entry tables are read only while the number is
    // below 80, which keeps i below 60.
    for (int i = 0; i < robot_profile_count; i++) {
        robot_profile& p = profile_table[i];
        const int number = 20 + i;
        std::snprintf(p.number, sizeof p.number, "%d", number);
        p.personality = number < 40 ? "quenol" : number < 60 ? "vosk" : number < 80 ? "quenol" : "pell";
        p.bike = number < 80 ? bikes_20_79[i] : bikes_80_99[(number - 80) / 5];
        int rider_alt, head, bike;
        if (number < 80) {
            // From 40 to 79 the rider skin cycles 1, 2, 3, own: number 41 has i = 21 and 21 % 4 +
            // 1 = 2, while 43 has i = 23 and keeps the bike's own.
            rider_alt = number < 40 ? rider_alt_20_39[i] : (i % 4 == 3 ? 0 : i % 4 + 1);
            head = head_alt[i];
            // One robot on each of the four 125 models gets the alternative bike and wheels.
            bike = number == 23 || number == 27 || number == 31 || number == 35 ? 1 : 0;
        } else {
            rider_alt = head = bike = group_alt[(number - 80) % 5];
        }
        // Empty text has to be set first, because the prints below are skipped for alternative 0
        // and skin_or_null turns empty text into null.
        p.rider_texture[0] = p.head_texture[0] = p.bike_texture[0] = p.wheel_texture[0] = 0;
        if (rider_alt) std::snprintf(p.rider_texture, sizeof p.rider_texture, "@rider_body-alt%d.png", rider_alt);
        if (head) std::snprintf(p.head_texture, sizeof p.head_texture, "@rider_head-alt%d.png", head);
        if (bike) {
            // The bike skin is named after the model, the wheels are not: number 23 gets
            // "@kx125-alt1.png" and "@wheels-alt1.png".
            std::snprintf(p.bike_texture, sizeof p.bike_texture, "@%s-alt%d.png", p.bike, bike);
            std::snprintf(p.wheel_texture, sizeof p.wheel_texture, "@wheels-alt%d.png", bike);
        }
    }
    return profile_table;
}

const robot_profile* const robot_profiles = build_profiles();

void session_profile_order_shuffle(uint32_t seed)
{
    // Starting from the identity is what makes "every entry moves" mean that position i never
    // holds profile i.
    for (int i = 0; i < robot_profile_count; i++) session_profile_order[i] = i;
    mt_seed(seed);
    // The divisor is i, not i + 1: no entry stays in place.
    for (int i = robot_profile_count - 1; i >= 1; i--) {
        // j lies in 0 to i - 1, so position i always receives an entry from below and is not
        // touched again. At i = 1 the only choice is j = 0.
        const int j = (int)((mt_next() >> 16) % (uint32_t)i);
        const int t = session_profile_order[i];
        session_profile_order[i] = session_profile_order[j];
        session_profile_order[j] = t;
    }
    session_next_profile = 0;
}

static bool profile_matches(int entry, const robot_profile& p)
{
    // The class is read from the bike's name: numbers 20 to 39 ride names containing "125", the
    // rest names containing "250", "yz250f_se(2006)" included.
    if (entry == lineup_robot_two_stroke) return std::strstr(p.bike, "125") != nullptr;
    if (entry == lineup_robot_four_stroke) return std::strstr(p.bike, "250") != nullptr;
    char text[16];
    // Compared as text, so a code of lineup_robot_number + 37 matches the profile "37", and a
    // number outside 20 to 99 matches none.
    std::snprintf(text, sizeof text, "%d", entry - lineup_robot_number);
    return std::strcmp(p.number, text) == 0;
}

int session_profile_take(int entry)
{
    // A reference to the shared cursor, so advancing it below carries over to the next robot. The
    // check after it brings a cursor outside the order back to 0.
    int& next = session_next_profile;
    if (next < 0 || next >= robot_profile_count) next = 0;
    if (entry == lineup_robot_two_stroke || entry == lineup_robot_four_stroke || entry >= lineup_robot_number)
        for (int k = robot_profile_count - 1; k > next; k--)
            if (profile_matches(entry, robot_profiles[session_profile_order[k]])) {
                // Swapping keeps the order a permutation: the displaced profile stays available
                // further back, and those already taken, which lie before the cursor, are not
                // handed out again before it wraps. The search runs from the end down to the entry
                // after the cursor, so the last match wins; without one, the profile at the cursor
                // is used whether it matches or not.
                const int t = session_profile_order[k];
                session_profile_order[k] = session_profile_order[next];
                session_profile_order[next] = t;
                break;
            }
    const int index = session_profile_order[next];
    // More robots than profiles start the order again.
    next = next + 1 < robot_profile_count ? next + 1 : 0;
    return index;
}

void session_lineup_prepare(const int32_t* lineup, int demo_playing, int32_t out[rider_slot_count])
{
    if (!lineup) {
        for (int s = 0; s < rider_slot_count; s++) out[s] = lineup_empty;
        out[0] = lineup_human;
    } else {
        for (int s = 0; s < rider_slot_count; s++) out[s] = lineup[s];
    }
    // The first slot in use, or rider_slot_count when the whole lineup is empty.
    int first = 0;
    while (first < rider_slot_count && out[first] == lineup_empty) first++;
    if (demo_playing)
        race_session.watched_slot = first < rider_slot_count ? first : 0;
    else if (first == rider_slot_count)
        out[0] = lineup_robot;
    else
        race_session.watched_slot = first;
    bool human = false;
    // Runs after the choice above so that a human slot takes over as the watched one, even when a
    // robot sits in an earlier slot. Further humans become empty slots, since there is one local
    // player.
    for (int s = 0; s < rider_slot_count; s++) {
        if (out[s] != lineup_human) continue;
        if (human) {
            out[s] = lineup_empty;
        } else {
            human = true;
            race_session.watched_slot = s;
        }
    }
}

void session_grid_place(int g, float out[3])
{
    const int posts = track_start_post_count;
    if (posts > 0) {
        const track_start_post& post = track_start_posts[g % posts];
        // Places fill one row of posts after another. With 20 posts, place 45 is post 5 in row 2,
        // and 2.0625 * 10 puts it 20.625 ft from the post; the sixteenth keeps even the first row
        // 0.625 ft off.
        const float row = (float)(g / posts) + 0.0625f;
        out[0] = post.x + std::sin(post.heading) * 10.0f * row;
        out[1] = post.z + std::cos(post.heading) * 10.0f * row;
        out[2] = post.heading;
        return;
    }
    // Without a terrain the line of places starts at x = 0. No height is returned in either case;
    // session_stand_clear finds it.
    const float half = terrain_current ? terrain_current->extent * 0.5f : 0.0f;
    out[0] = 5.0f * (float)g + half;
    out[1] = half;
    out[2] = 0.0f;
}

int session_online_grid_index(int own, int remote_count)
{
    const int own_gate = net_connection.own_start_gate;
    if (own) return own_gate == net_spectator_gate ? 0 : own_gate;
    const int posts = track_start_post_count;
    // Remote riders start after the first row, so an own gate within that row can't collide with
    // them. An own gate further back can: with 20 posts and own gate 22 the remotes get 20, 21,
    // 23, 24, as everyone from 22 on moves up by one.
    int g = posts + remote_count;
    if (posts <= own_gate && g >= own_gate) g++;
    return g;
}

void session_race_length_set(int time_limit_ticks, int laps)
{
    if (time_limit_ticks == 0) {
        // Rounds up, so 5 laps have their half-way point at lap 3 and 4 laps at lap 2.
        race_session.half_lap = (laps + 1) / 2;
        race_session.final_lap = laps;
    } else {
        race_session.half_lap = race_final_lap_unknown;
        race_session.final_lap = race_final_lap_unknown;
    }
}

// Folder name of the track the last session chose (interned), null before.
static const char* current_track;

// Whether a track is loaded (unloading keeps the terrain record, emptied).
static bool track_loaded() { return terrain_current && terrain_current->heights; }

// Frees the slot's engine sample and rider.
void session_free_slot(int s)
{
    // Both pointers are cleared after freeing, because start_session and reset_practice free the
    // same slots again and again, and a null rider slot is how the rest of the code knows the slot
    // is empty.
    if (engine_voices[s].sample) {
        vorl_sample_free(engine_voices[s].sample);
        engine_voices[s].sample = nullptr;
    }
    rider_free(race_session.rider_slots[s]);
    race_session.rider_slots[s] = nullptr;
}

// Closes the demo being played and the recording, and forgets the demo.
void session_close_demos()
{
    if (demo_reader) vfs_close(demo_reader);
    demo_reader = nullptr;
    close_demo_writer();
    // With the count at 0, start_session can't hand the old demo's riders to empty slots.
    demo_rider_count = 0;
}

void session_stand_clear(rider* r, float x, float z, float heading)
{
    float y = 0.0f;
    if (track_loaded()) {
        const terrain* t = terrain_current;
        const int n = t->samples;
        // The nearest sample towards zero, held inside the grid so that a place off the map takes
        // the height of its edge. With cells of 4 ft, x = 10 gives column 2; rows follow z.
        int i = (int)(x / t->cell), j = (int)(z / t->cell);
        i = i < 0 ? 0 : i >= n ? n - 1 : i;
        j = j < 0 ? 0 : j >= n ? n - 1 : j;
        y = t->heights[(size_t)j * (size_t)n + (size_t)i];
    }
    // Each try starts again from a reset rider, because the turn and the move are applied to the
    // pose it already has. The limit ends the search about 1000 ft up (4001 steps of 0.25 ft) if
    // the ground is still touched there.
    for (int tries = 0;; tries++) {
        rider_reset(r);
        rider_rotate(r, 0.0f, 1.0f, 0.0f, heading);
        rider_translate(r, x, y, z);
        y += 0.25f;
        if (!collide_rider_ground(r) || tries > 4000) break;
        // Drops the contact joints of the failed try, which would otherwise pile up from one try
        // to the next.
        dJointGroupEmpty(ode_contacts);
    }
}

static const char* skin_or_null(const char* name) { return name && name[0] ? name : nullptr; }

// Null when there is no list or the index is outside it; start_session then leaves the slot
// without a rider.
static const char* choice_name(const widget_choice& c)
{
    return c.names && c.index >= 0 && c.index < c.count ? c.names[c.index] : nullptr;
}

void start_session(const int32_t* lineup, int from_demo, int record, int time_limit_ticks, int laps, int skill)
{
    vorl_log("%s", vorl_log_flush);
    // Called while the last session's riders, tick and results are still in place; all of them are
    // cleared further down.
    update_series_standings();
    level_loading_screen("Resetting...");
    // The seed is the tick the last session ended on, so this has to come before sim_tick is set
    // to 0.
    session_profile_order_shuffle((uint32_t)sim_tick);

    level_loading_screen("Remembering lines...");
    // Has to come before the riders are freed and the track may be unloaded.
    if (track_loaded()) lines_remember();
    // A demo left open by a failed track load is closed as well.
    session_close_demos();

    level_loading_screen("Cleaning up...");
    vorl_log("Deallocating bikes\n");
    for (int s = 0; s < rider_slot_count; s++) session_free_slot(s);
    race_session.order_count = 0;
    vorl_log("Finished deallocating bikes\n");

    sim_tick = 0;
    race_session.time_limit = time_limit_ticks;
    race_session.laps = laps;
    race_session.flagger_tick = (int)(5.0 / sim_dt);
    // 31 random bits over 2^31 give u from 0 up to but not including 1, so the start falls 13 to
    // 15 seconds in: u = 0.5 makes it 14 seconds, turned into ticks by sim_dt.
    const double u = (double)(mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
    race_session.start_tick = (int)((13.0 + 2.0 * u) / sim_dt);
    time_trial_mode = lineup == nullptr;

    // The client's slot kinds as the lineup make the session an online one,
    // started at the server's tick: its countdown replaces the local one.
    const bool online = lineup == net_slot_kind;
    if (online) race_session.start_tick = net_race_start_tick;
    const char* chosen = nullptr;
    // The track comes from the demo, then from the server, then from the menu. A demo that can't
    // be opened falls through to the next source.
    if (from_demo && open_demo_reader()) chosen = demo_track;
    if (!chosen && online) chosen = server_track_name ? server_track_name : "";
    if (!chosen)
        chosen = track_folder_names && opt_track.count > 0 && opt_track.index >= 0 && opt_track.index < opt_track.count
                     ? track_folder_names[opt_track.index]
                     : "";
    // Online a track the editor changed is loaded again from its files.
    const bool edited = online && track_loaded() && terrain_current->modified;
    // Restarting on the same track skips the load. The name is null after a failed load, which
    // forces a new attempt even for the same track.
    if (!track_loaded() || !current_track || std::strcmp(current_track, chosen) != 0 || edited ||
        force_track_reload) {
        force_track_reload = 0;
        if (track_loaded()) level_unload();
        tex_generation++;
        model_generation++;
        tex_memory_bytes = 0;
        // Interned because the name may belong to the demo or the server, whose text can change
        // before the next start compares against it.
        current_track = intern_string(chosen);
        track_folder = current_track;
        if (level_load() != 1) {
            // The session ends here without riders: the slots were freed above and nothing has
            // refilled them.
            current_track = nullptr;
            session_close_demos();
            return;
        }
    }
    // The editor refuses a server's track, and only while the session is online.
    terrain_current->edit_lock = online ? 1 : 0;

    int32_t entries[rider_slot_count];
    if (!lineup) {
        time_trial_last_lap = time_trial_best_lap = 0;
        // Five minutes in, well past the latest start tick of 15 seconds, so a time trial has no
        // countdown.
        sim_tick = (int)(300.0 / sim_dt);
    }
    // Asks whether a demo is really open, not whether one was wanted; after a failed open the
    // lineup is treated as an ordinary one.
    session_lineup_prepare(lineup, demo_reader != nullptr, entries);

    lines_load(skill);

    level_loading_screen("Loading bikes...");
    int demo_next = 0;
    int remote_count = 0;
    for (int s = 0; s < rider_slot_count; s++) {
        const int e = entries[s];
        float place[3];
        // remote_count rises only after a remote rider has been placed, so the first one gets
        // index 0. Offline the grid place is simply the slot number.
        session_grid_place(online ? session_online_grid_index(e == lineup_human, remote_count) : s, place);
        const char *bike = nullptr, *number = nullptr, *skins[4] = {};
        const robot_profile* profile = nullptr;
        char own_number[8] = {};
        if (online && (e == lineup_human || e == lineup_remote)) {
            // The server's rider info for the slot.
            race_session.slot_kind[s] = e == lineup_human ? slot_kind_local : slot_kind_remote;
            const net_slot_table& t = net_slot_tables[s];
            std::snprintf(own_number, sizeof own_number, "%s", t.number);
            number = own_number;
            bike = t.bike_name;
            skins[0] = skin_or_null(t.rider_texture);
            skins[1] = skin_or_null(t.head_texture);
            skins[2] = skin_or_null(t.bike_texture);
            skins[3] = skin_or_null(t.wheel_texture);
            if (e == lineup_remote) remote_count++;
        } else if (e == lineup_human) {
            race_session.slot_kind[s] = slot_kind_local;
            std::snprintf(own_number, sizeof own_number, "%s", opt_number.buffer ? opt_number.buffer : "");
            number = own_number;
            bike = choice_name(opt_bike);
            skins[0] = settings_skin_choice_path(skin_rider);
            skins[1] = settings_skin_choice_path(skin_head);
            skins[2] = settings_skin_choice_path(skin_bike);
            skins[3] = settings_skin_choice_path(skin_wheel);
        } else if (e == lineup_robot || e == lineup_robot_two_stroke || e == lineup_robot_four_stroke ||
                   e >= lineup_robot_number) {
            race_session.slot_kind[s] = slot_kind_robot;
            // Profiles are taken in slot order and only for robots, so the lineup decides which
            // robot gets which profile.
            profile = &robot_profiles[session_profile_take(e)];
            bike = profile->bike;
            number = profile->number;
            skins[0] = skin_or_null(profile->rider_texture);
            skins[1] = skin_or_null(profile->head_texture);
            skins[2] = skin_or_null(profile->bike_texture);
            skins[3] = skin_or_null(profile->wheel_texture);
        } else {
            // Any other code (an empty slot, a remote rider offline) leaves the
            // slot to outside drivers; an empty one takes the demo's next
            // rider while there is one.
            race_session.slot_kind[s] = slot_kind_remote;
            if (e == lineup_empty && demo_next < demo_rider_count) {
                const demo_rider& d = demo_riders[demo_next++];
                bike = d.bike;
                number = d.number;
                skins[0] = d.rider_texture;
                skins[1] = d.head_texture;
                skins[2] = d.bike_texture;
                skins[3] = d.wheel_texture;
            }
        }
        // The slot stays null, as it was left by the freeing above.
        if (!bike) continue;
        // Robot profiles and others may use a model's old name; "crf250" becomes "crf250(2008)"
        // here, while "kx125" passes unchanged.
        rider* r = rider_create(settings_bike_name_current(bike), s, number, skins[0], skins[1], skins[2], skins[3]);
        race_session.rider_slots[s] = r;
        if (!r) {
            race_session.slot_kind[s] = slot_kind_remote;
            continue;
        }
        // The sound beside the bike skin, under the same name rule as the skin
        // itself: a server's name is only followed within the data folders.
        engine_sound_setup(&engine_voices[s], r, skins[2] && bike_skin_name_ok(skins[2]) ? skins[2] : nullptr);
        session_stand_clear(r, place[0], place[1], place[2]);
        if (race_session.slot_kind[s] == slot_kind_local) {
            // Read only after session_stand_clear, so the point is where the bike really ended up
            // and not the bare grid place.
            const dReal* p = dBodyGetPosition(r->frame_body);
            for (int k = 0; k < 3; k++) false_start_point[k] = (float)p[k];
            false_start_hold = 0;
        }
        // Riders driven from outside, by the demo or the network, have their bodies disabled;
        // local and robot riders are simulated here.
        if (race_session.slot_kind[s] == slot_kind_remote)
            rider_disable_bodies(r);
        else
            rider_enable_bodies(r);
        // profile is not null here, because only the robot branch sets this slot kind and it picks
        // a profile too.
        if (race_session.slot_kind[s] == slot_kind_robot)
            rider_set_autopilot_personality(r, runtime_settings.practice ? "tester" : profile->personality);
    }

    if (record) open_demo_writer();
    particle_reset();
    lines_reset_picks();
    console_printf("%d MB texture memory used\n", (int)(tex_memory_bytes / (1 << 20)));
    tex_purge();
    model_purge();
    // A demo's header may have replaced the length the caller gave.
    session_race_length_set(race_session.time_limit, race_session.laps);
    race_start_posts_raise();
    // Comes before the two demo checks below, since it closes both the recording and the playback.
    if (time_trial_mode) reset_practice();
    if (demo_writer) demo_write_tick();
    if (demo_reader) demo_read_tick();
    race_session.results_final = 0;
    // Rebuilds the race order that the choice of the watched slot below falls back on.
    update_race_results();
    // The chosen slot can lack a rider, for instance when creating it failed; the first rider in
    // the race order is watched instead.
    if (race_session.watched_slot < 0 || race_session.watched_slot >= rider_slot_count ||
        !race_session.rider_slots[race_session.watched_slot])
        if (race_session.order_count > 0) race_session.watched_slot = race_session.order[0].slot;
    // Placing the riders can leave contact joints behind, which must not act on the first
    // simulated step.
    dJointGroupEmpty(ode_contacts);
    if (race_session.watched_slot >= 0 && race_session.watched_slot < rider_slot_count &&
        race_session.rider_slots[race_session.watched_slot]) {
        rider* w = race_session.rider_slots[race_session.watched_slot];
        if (race_session.slot_kind[race_session.watched_slot] == slot_kind_local) apply_bike_setup(w);
        const dReal* p = dBodyGetPosition(w->frame_body);
        free_camera.x = (float)p[0];
        free_camera.y = (float)p[1] + 5.0f;
        free_camera.z = (float)p[2];
    }
    set_working_set(startup_physical_memory_bytes());
    vorl_log("%s", vorl_log_no_flush);
}

void reset_practice()
{
    session_close_demos();
    // Slot 0 is the time-trial player and is kept. The others are emptied even when the player
    // can't be moved below.
    for (int s = 1; s < rider_slot_count; s++) {
        session_free_slot(s);
        race_session.slot_kind[s] = slot_kind_remote;
    }
    rider* r = race_session.rider_slots[0];
    if (!r || track_checkpoint_list.count == 0) return;
    // With a first lap of 12 gates, n is 10: the rider stands at that gate and two passes remain
    // until the lap ends. Short first laps give 0 instead of a negative count.
    const int n = track_first_lap_length - 2 > 0 ? track_first_lap_length - 2 : 0;
    const int gate = track_gate_checkpoint(n);
    if (gate < 0 || gate >= track_checkpoint_list.count) return;
    const track_checkpoint& c = *grow_array_at<track_checkpoint>(&track_checkpoint_list, gate);
    // The direction is negated because a heading's sine and cosine point backwards from the bike,
    // as they do for the rows in session_grid_place.
    session_stand_clear(r, c.centre[0], c.centre[2], std::atan2(-c.direction[0], -c.direction[2]));
    dJointGroupEmpty(ode_contacts);
    // Set after the placing, which resets the rider. The best lap is left alone here, so it
    // survives each return to the line; only start_session clears it.
    rider_set_gates_passed(r, n);
    time_trial_last_lap = 0;
    update_race_results();
}
