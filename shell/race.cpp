// The race state, the race tick, and the race rules on top of the gate logs:
// the speed order of the pair pass, the lost-time test, the race order with
// its half-way and final laps, the cut-track penalties and the results file.
#include "shell/race.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "net/net.h"
#include "resources/vfs.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/series.h"
#include "render/particle.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "shell/session.h"
#include "sim/rut.h"
#include "terrain/height.h"
#include "track/objects.h"
#include "track/track.h"
#include "resources/util.h"
#include "shell/settings.h"
#include "sim/collide.h"
#include "sim/engine_sound.h"
#include "sim/object_grid.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/state_history.h"
#include "sim/world.h"
#include "track/gates.h"

int race_demo_copy_replacing(const char* from, const char* to)
{
    vfs_file* in = vfs_open(from, "rb");
    if (!in) return 0;
    vfs_replacement out;
    if (!vfs_replace_begin(&out, to)) {
        vfs_close(in);
        return 0;
    }
    char block[1024];
    int ok = 1, got;
    while (ok && (got = vfs_read(in, block, sizeof block)) > 0) ok = vfs_write(out.file, block, got) == got;
    if (got < 0) ok = 0;
    vfs_close(in);
    return vfs_replace_end(&out, ok);
}

// Ticks of the first full lap after the run-up (gates G1 - 1 to G1 + Gn - 1),
// 0 when a tick of it is missing.
static int flying_lap_ticks(const rider* r)
{
    const int g1 = track_first_lap_length, gn = track_lap_length;
    for (int i = g1 - 1; i <= g1 + gn - 1; i++)
        if (rider_get_gate_tick(r, i) == -1) return 0;
    return rider_get_gate_tick(r, g1 + gn - 1) - rider_get_gate_tick(r, g1 - 1);
}

static void note_lap(int lap)
{
    if (lap > 0 && (lap < time_trial_best_lap || time_trial_best_lap == 0)) time_trial_best_lap = lap;
}

void race_time_trial_laps(const int laps_before[2])
{
    rider* ghost = race_session.rider_slots[1];
    if (ghost && rider_laps_done(ghost) != laps_before[1]) note_lap(flying_lap_ticks(ghost));
    rider* player = race_session.rider_slots[0];
    if (!player || rider_laps_done(player) == laps_before[0]) return;
    const int p0 = rider_gates_passed(player), p1 = ghost ? rider_gates_passed(ghost) : -1;
    session_close_demos();
    for (int s = 1; s < rider_slot_count; s++) {
        session_free_slot(s);
        race_session.slot_kind[s] = slot_kind_remote;
    }
    if (track_checkpoint_list.count == 0) return;
    char* fast = track_file_path("fastlap.kvdemo");
    char* last = track_file_path("lastlap.kvdemo");
    bool had_fast = false;
    if (fast)
        if (vfs_file* f = vfs_open(fast, "rb")) {
            had_fast = true;
            vfs_close(f);
        }
    const int lap = flying_lap_ticks(player);
    time_trial_last_lap = lap;
    note_lap(lap);
    // The ghost is replaced whole or not at all.
    if (fast && last && (!had_fast || (p0 >= 0 && p0 > p1 && lap > 0))) race_demo_copy_replacing(last, fast);
    free(fast);
    free(last);
    // The best lap so far rides as the ghost; the next lap is recorded.
    open_demo_reader();
    open_demo_writer();
    const int n = track_first_lap_length - 1 > 0 ? track_first_lap_length - 1 : 0;
    for (int i = 0; i < demo_rider_count && i < rider_slot_count - 1; i++) {
        const demo_rider& d = demo_riders[i];
        const int s = i + 1;
        rider* g = rider_create(settings_bike_name_current(d.bike), s, d.number, d.rider_texture, d.head_texture, d.bike_texture,
                                d.wheel_texture);
        race_session.rider_slots[s] = g;
        if (!g) continue;
        engine_sound_setup(&engine_voices[s], g, d.bike_texture);
        rider_disable_bodies(g);
        rider_set_gates_passed(g, n);
    }
    rider_set_gates_passed(player, n);
    lines_progress_tick(player);
    update_race_results();
}

// The false-start rule of the own rider before and after the drop.
static void false_start_rule(rider* r)
{
    // The hold ends 15 s after the drop by the race's clock, however many ticks
    // a step of the clock skipped: left counts the ticks of it this one included.
    const int64_t left = (int64_t)race_session.start_tick + (int)(15.0 / sim_dt) - sim_tick + 1;
    if (false_start_hold > left) false_start_hold = (int)std::max<int64_t>(left, 0);
    if (false_start_hold > 0) {
        false_start_hold--;
        rider_set_front_brake_input(r, 1.0f);
        rider_set_rear_brake_input(r, 1.0f);
        rider_set_back_up(r, 0);
        rider_set_clutch(r, 0.0f);
        rider_set_throttle(r, 0.0f);
        rider_set_dab(r, 1.0f);
    } else if (sim_tick <= race_session.start_tick) {
        const dReal* p = dBodyGetPosition(r->frame_body);
        const float dx = (float)p[0] - false_start_point[0], dy = (float)p[1] - false_start_point[1],
                    dz = (float)p[2] - false_start_point[2];
        if (dx * dx + dy * dy + dz * dz >= 9.0f) {
            false_start_hold = (int)(15.0 / sim_dt) + (race_session.start_tick - sim_tick);
            console_message("15 second false start penalty");
        }
    }
}

// Raise lost per second by a falling post (it falls in 1/8 s), and by one a
// rider touches in that tick: a post pressed by a wheel slows rather than
// stopping, so it does not fall through the wheel and a bike held against it
// is not held there for good.
constexpr float start_post_fall_rate = 8.0f;
constexpr float start_post_pressed_fall_rate = 2.0f;

// Online as a spectator: the own start gate is no slot.
static bool spectating_online()
{
    return net_connection.socket != -1 && net_connection.own_start_gate == net_spectator_gate;
}

// The tick the posts drop at: a spectator's race runs 127 ticks late.
static int posts_drop_tick(bool spectating) { return race_session.start_tick + (spectating ? 127 : 0); }

// The start posts: tilted back until the drop, then falling flat. The fall is
// worked out from the ticks since the posts last moved, so a post lies where
// the time since the drop puts it whatever ticks were never run (the client
// stepped to the server's clock, a time trial starts long after the drop); a
// rider can have pressed it only in a tick that ran, this one.
static void start_gate_drop(bool spectating)
{
    const int from = std::max(race_session.start_posts_tick, posts_drop_tick(spectating));
    const int64_t falls = sim_tick > from ? (int64_t)sim_tick - from : 0;
    race_session.start_posts_tick = sim_tick;
    for (int p = 0; p < track_start_post_count && p < track_max_start_posts; p++) {
        const int index = track_start_posts[p].statue;
        const float raise = race_session.start_post_raise[p];
        if (index < 0 || index >= track_statue_list.count || raise <= 0.0f) continue;
        track_statue* statue = grow_array_at<track_statue>(&track_statue_list, index);
        if (falls > 0) {
            const float rate = statue->collision_tick == sim_tick ? start_post_pressed_fall_rate : start_post_fall_rate;
            const float v = raise - (rate + (float)(falls - 1) * start_post_fall_rate) * (float)sim_dt;
            race_session.start_post_raise[p] = v > 0.0f ? v : 0.0f;
        }
        const float a = race_session.start_post_raise[p] * 3.0f * (float)M_PI / 16.0f;
        const float tilt[9] = {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
        float m[9];
        terrain_object_orientation(m, statue->x, statue->z, statue->heading);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                statue->orientation[i * 3 + j] =
                    m[i * 3 + 0] * tilt[0 * 3 + j] + m[i * 3 + 1] * tilt[1 * 3 + j] + m[i * 3 + 2] * tilt[2 * 3 + j];
    }
}

void race_start_posts_raise()
{
    for (float& v : race_session.start_post_raise) v = 1.0f;
    race_session.start_posts_tick = INT32_MIN;
    const bool spectating = spectating_online();
    if (sim_tick > posts_drop_tick(spectating)) start_gate_drop(spectating);
}

namespace {

// A pair of riders (indices a before b) and whether they touch.
struct pair_test {
    int a, b;
    int touch;
};

struct pair_tests {
    rider** riders;
    std::vector<pair_test> pairs;
};

}  // namespace

static void pair_test_job(void* context, int index)
{
    pair_tests* tests = static_cast<pair_tests*>(context);
    pair_test& t = tests->pairs[index];
    t.touch = collide_riders_touch(tests->riders[t.a], tests->riders[t.b]);
}

// The pair tests of `first` against each of `riders`, in speed order, the
// fastest first. A pair whose reach spheres are apart cannot touch, so its
// tests are skipped.
static void collide_pairs_with(rider* first, rider** riders, int count, int online)
{
    heap_sort(riders, count, sizeof(rider*), compare_rider_speed);
    double centre[rider_slot_count][3], reach[rider_slot_count];
    for (int i = 0; i < count; i++) reach[i] = collide_rider_reach(riders[i], centre[i]);
    double own_centre[3];
    const double own_reach = collide_rider_reach(first, own_centre);
    for (int i = 0; i < count; i++)
        if (riders[i] != first && !collide_riders_apart(own_centre, own_reach, centre[i], reach[i]))
            collide_rider_pair(first, riders[i], online);
}

// The fastest first.
static int compare_speeds(float a, float b) { return a > b ? -1 : (a == b ? 0 : 1); }

namespace {

struct speed_entry {
    float speed;
    int index;
};

}  // namespace

static int compare_speed_entries(const void* a, const void* b)
{
    return compare_speeds(static_cast<const speed_entry*>(a)->speed, static_cast<const speed_entry*>(b)->speed);
}

// Two riders that have touched without a break for this long (s) are caught
// in each other, a wheel through the other's frame or a bike lying across the
// other: their contacts, pulling every way, hold them together, and the one
// still riding drags the other along. They pass through each other until
// they are clear.
constexpr double caught_touch = 2;

// Books a tick of touching for the riders a and b; true once they are caught.
static bool caught_in_each_other(rider* a, rider* b)
{
    rider* keeper = a->slot_tag < b->slot_tag ? a : b;
    const int32_t other = (keeper == a ? b : a)->slot_tag;
    rider::touch_run* run = nullptr;
    for (rider::touch_run& t : keeper->touch_runs)
        if (t.slot == other) run = &t;
    if (!run) {
        // The run that ended longest ago makes room.
        run = &keeper->touch_runs[0];
        for (rider::touch_run& t : keeper->touch_runs)
            if (t.slot < 0 || t.last < run->last) run = &t;
        run->slot = other;
        run->from = sim_tick;
    } else if (run->last != sim_tick - 1) {
        run->from = sim_tick;
    }
    run->last = sim_tick;
    return ((double)sim_tick - run->from) * sim_dt > caught_touch;
}

// Every pair of `riders` (a before b) in speed order, the fastest first, from
// their measures: the order and the skipped pairs as collide_pairs_with's.
static void collide_all_pairs(rider* const* riders, const collide_measure* measures, int count)
{
    // The sort sees the same comparisons as one of the riders themselves.
    speed_entry order[rider_slot_count];
    for (int i = 0; i < count; i++) order[i] = {measures[i].speed, i};
    heap_sort(order, count, sizeof *order, compare_speed_entries);
    rider* sorted[rider_slot_count];
    const collide_measure* m[rider_slot_count];
    for (int i = 0; i < count; i++) {
        sorted[i] = riders[order[i].index];
        m[i] = &measures[order[i].index];
    }
    // Which of the pairs near enough touch is found side by side first: a pair
    // that does not touch leaves everything as it was, so only those that do
    // need the pair pass, in order.
    static pair_tests tests;  // its list kept from tick to tick
    tests.riders = sorted;
    tests.pairs.clear();
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (!collide_riders_apart(m[i]->centre, m[i]->reach, m[j]->centre, m[j]->reach))
                tests.pairs.push_back({i, j, 0});
    sim_world_run((int)tests.pairs.size(), pair_test_job, &tests);
    for (const pair_test& t : tests.pairs)
        if (t.touch && !caught_in_each_other(sorted[t.a], sorted[t.b])) collide_rider_pair(sorted[t.a], sorted[t.b], 0);
}

int race_remote_rider_passes(int slot, const rider* own)
{
    net_slot_table& t = net_slot_tables[slot];
    if (!t.placed) return 0;
    // A rider put down inside the own bike would push it out at once, however
    // deep: it passes through until the two are clear of each other.
    const rider* r = race_session.rider_slots[slot];
    if (own && r && r != own && collide_riders_touch(own, r)) return 1;
    t.placed = 0;
    return 0;
}

void race_collisions()
{
    const bool online = net_connection.socket != -1;
    rider* listed[rider_slot_count];
    int count = 0;
    if (!online) {
        // The object pass (ground first) for each locally simulated rider,
        // which alone take part in the pairs; ghosts and demo riders touch
        // nothing.
        for (int slot = 0; slot < rider_slot_count; slot++) {
            rider* r = race_session.rider_slots[slot];
            if (!r) continue;
            if (race_session.slot_kind[slot] == slot_kind_remote) {
                collide_remote_noop(r);
                continue;
            }
            listed[count++] = r;
        }
        collide_measure measures[rider_slot_count];
        collide_riders_objects(listed, count, measures);
        collide_all_pairs(listed, measures, count);
        return;
    }
    // Online the remote riders that pass the filter meet the own rider only,
    // never each other; their own bodies are not simulated here.
    rider* own = net_connection.own_slot >= 0 && net_connection.own_slot < rider_slot_count
                     ? race_session.rider_slots[net_connection.own_slot]
                     : nullptr;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = race_session.rider_slots[slot];
        if (!r || race_session.slot_kind[slot] != slot_kind_remote || !race_remote_rider_filter(slot)) continue;
        if (race_remote_rider_passes(slot, own)) continue;
        collide_remote_noop(r);
        listed[count++] = r;
    }
    if (!own) return;
    collide_rider_objects(own);
    if (net_connection.own_start_gate != net_spectator_gate) collide_pairs_with(own, listed, count, 1);
}

void race_tick()
{
    const bool online = net_connection.socket != -1;
    const bool spectating = online && net_connection.own_start_gate == rider_slot_count;
    sim_world_step_soon();
    // Remote riders take their received state (late for a spectator, else
    // moved ahead from their last state).
    if (online) state_history_remote_pass();
    // Laps of the player and of the ghost as the tick starts.
    int laps_before[2] = {0, 0};
    if (time_trial_mode)
        for (int s = 0; s < 2; s++)
            laps_before[s] = race_session.rider_slots[s] ? rider_laps_done(race_session.rider_slots[s]) : 0;
    race_collisions();
    // Roost, starting at a different rider every tick.
    int occupied[rider_slot_count], n = 0;
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (race_session.rider_slots[slot]) occupied[n++] = slot;
    for (int k = 0; k < n; k++) {
        const int slot = occupied[((int64_t)sim_tick + k) % n < 0 ? 0 : ((int64_t)sim_tick + k) % n];
        roost_emit_rider(race_session.rider_slots[slot], race_session.slot_kind[slot] != slot_kind_remote);
    }
    if (online)
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (race_session.rider_slots[slot] && race_session.slot_kind[slot] == slot_kind_remote)
                rider_save_velocities(race_session.rider_slots[slot]);
    dWorldStep(ode_world, sim_dt);
    // Every contact and one-step joint acts in exactly one world step.
    dJointGroupEmpty(ode_contacts);
    if (online)
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (race_session.rider_slots[slot] && race_session.slot_kind[slot] == slot_kind_remote)
                rider_restore_velocities(race_session.rider_slots[slot]);
    // Ruts, when on; riders driven from outside make none.
    if (runtime_settings.erode > 0)
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (race_session.rider_slots[slot] && race_session.slot_kind[slot] != slot_kind_remote)
                rut_deform_terrain(race_session.rider_slots[slot]);
    // Demo riders take the records of the state this tick leads to, in place
    // of the world step that moves the riders ridden here: their gates are
    // then logged at the tick the recorded race logged them.
    if (demo_reader) demo_read_tick();
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = race_session.rider_slots[slot];
        if (!r) continue;
        if (race_session.slot_kind[slot] == slot_kind_robot) autopilot_tick(r);
        if (online && race_session.slot_kind[slot] == slot_kind_remote) rider_disable_bodies(r);
        if (online && race_session.slot_kind[slot] == slot_kind_local) false_start_rule(r);
        rider_physics_step(r, race_session.slot_kind[slot] != slot_kind_remote);
        if (online ? race_session.slot_kind[slot] == slot_kind_local : race_session.slot_kind[slot] != slot_kind_remote)
            lines_progress_tick(r);
        else if (!online)
            lines_played_progress_tick(r);
    }
    particle_update_all();
    start_gate_drop(spectating);
    // A server's clock sets the tick; it stops at the int's limit, never wraps.
    if (sim_tick < INT32_MAX) sim_tick++;
    if (online && (sim_tick & 511) == 511) update_race_results();
    if (demo_writer) demo_write_tick();
    if (time_trial_mode) race_time_trial_laps(laps_before);
}


// ---- race order, results and penalties ------------------------------------

int compare_race_order(const void* pa, const void* pb)
{
    const race_order_entry& a = *static_cast<const race_order_entry*>(pa);
    const race_order_entry& b = *static_cast<const race_order_entry*>(pb);
    if (a.gates_passed != b.gates_passed) return a.gates_passed > b.gates_passed ? -1 : 1;
    if (a.last_gate_tick != b.last_gate_tick) return a.last_gate_tick < b.last_gate_tick ? -1 : 1;
    return a.slot < b.slot ? -1 : (a.slot > b.slot ? 1 : 0);
}

// Online, whether the last state received for the slot is 1 s old or older.
static bool remote_state_stale(int slot) { return !net_slot_heard_recently(slot); }


// One entry per slot holding a rider, in slot order; the number of entries.
static int collect_order(race_order_entry* order)
{
    int n = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const rider* r = race_session.rider_slots[slot];
        if (!r) continue;
        const int g = rider_gates_passed(r);
        order[n++] = {slot, g, g > 0 ? rider_get_gate_tick(r, g - 1) : 0};
    }
    return n;
}

// Ticks from gate first to gate last when both end ticks are at least 0 and
// every gate between is known (gate -1 reads as tick 0), else -1.
static int64_t stretch_ticks(const rider* r, int64_t first, int64_t last)
{
    const int64_t a = first < 0 ? 0 : rider_gate_tick_wide(r, first), b = rider_gate_tick_wide(r, last);
    if (a < 0 || b < 0) return -1;
    for (int64_t i = first + 1; i < last; i++)
        if (rider_gate_tick_wide(r, i) == -1) return -1;
    return b - a >= 0 ? b - a : -1;
}

int expected_gate_interval(int first, int last)
{
    const int g1 = track_first_lap_length, gn = track_lap_length;
    const bool spectating = spectating_online();
    int64_t sum = 0, samples = 0;
    for (int i = 0; i < race_session.order_count; i++) {
        const int slot = race_session.order[i].slot;
        if (slot < 0 || slot >= rider_slot_count || !race_session.rider_slots[slot]) continue;
        if (spectating && race_session.slot_kind[slot] == slot_kind_local) continue;
        const rider* r = race_session.rider_slots[slot];
        if (first < g1 || gn <= 0) {
            const int64_t t = stretch_ticks(r, first, last);
            if (t >= 0) {
                sum += t;
                samples++;
            }
            continue;
        }
        // The same stretch in every lap the rider has ridden through.
        const int64_t d = (int64_t)last - first, passed = rider_gates_passed(r);
        int64_t total = 0, count = 0;
        for (int64_t j = g1 + (first - g1) % gn; j + d < passed; j += gn) {
            const int64_t t = stretch_ticks(r, j, j + d);
            if (t < 0) continue;
            total += t;
            count++;
        }
        if (count > 0 && total / count >= 0) {
            sum += total / count;
            samples++;
        }
    }
    if (samples == 0) return (int)(60.0 / sim_dt);
    return (int)(sum / samples);
}

int64_t race_cut_track_penalty(const rider* r)
{
    const int64_t second = (int64_t)(1.0 / sim_dt);
    int64_t penalty = 0, h = 0;  // h: tick of the last known gate
    int missing = 0;             // length of the current run of skipped gates
    const int passed = rider_gates_passed(r);
    for (int m = 0; m < passed; m++) {
        const int t = rider_get_gate_tick(r, m);
        if (t == -1) {
            missing++;
            continue;
        }
        if (missing > 0) {
            const int64_t expected = (int64_t)expected_gate_interval(m - missing - 1, m) + second;
            if (t - h < expected) penalty += expected - (t - h);
            missing = 0;
        }
        h = t;
    }
    return penalty;
}

// Ticks of lap k >= 2 from its two end ticks; 0 when either is missing.
static int64_t lap_ticks(const rider* r, int k)
{
    const int start = rider_gate_tick_wide(r, track_lap_end_entry(k - 1));
    const int end = rider_gate_tick_wide(r, track_lap_end_entry(k));
    return start == -1 || end == -1 ? 0 : (int64_t)end - start;
}

// A penalty larger than the rider's best lap takes whole laps away, one best
// lap of time each, until it is smaller or the rider is back in its first lap;
// what remains is added to its last-gate tick. Without a best lap that has two
// known end ticks and a positive length, no lap is taken.
static void apply_penalty(race_order_entry* e, const rider* r, int best)
{
    int64_t penalty = race_cut_track_penalty(r);
    const int64_t lap = best > 1 ? lap_ticks(r, best) : 0;
    if (lap > 0)
        while (penalty > lap && e->gates_passed > track_first_lap_length) {
            penalty -= lap;
            e->gates_passed -= track_lap_length;
        }
    const int64_t t = (int64_t)e->last_gate_tick + penalty;
    e->last_gate_tick = (int32_t)(t > INT32_MAX ? INT32_MAX : t);
}

// Seconds as " m:ss.mmm" fields: minutes, seconds, milliseconds.
static void split_time(float seconds, int* m, int* s, int* ms)
{
    const int total = (int)(seconds * 1000.0f);
    *m = total / 1000 / 60;
    *s = total / 1000 % 60;
    *ms = total % 1000;
}

// "@results.txt": the race, one row per finished rider of race_session.final_order, then
// each one's gate times a lap to a line. Nothing is written when it cannot be
// opened.
static void write_results_file(const int best[rider_slot_count])
{
    vfs_file* f = vfs_open("@results.txt", "wb");
    if (!f) return;
    vfs_printf(f, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race_session.time_limit * sim_dt, race_session.laps,
               track_folder ? track_folder : "", (long)time(nullptr));
    vfs_printf(f, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
    for (int i = 0; i < race_session.order_count; i++) {
        const race_order_entry& e = race_session.final_order[i];
        rider* r = race_session.rider_slots[e.slot];
        if (!rider_check_finished(r)) continue;
        const char* bike = rider_get_bike_name(r);
        int m, s, ms, bm, bs, bms;
        split_time((float)(((double)e.last_gate_tick - race_session.start_tick) * sim_dt), &m, &s, &ms);
        split_time(rider_lap_time(r, best[e.slot]), &bm, &bs, &bms);
        vfs_printf(f, "%4s | %12s | %4d | %3d:%02d.%03d | ", rider_get_number(r), bike ? bike : "",
                   race_laps_of_gates(e.gates_passed), m, s, ms);
        vfs_printf(f, "%4d | %3d:%02d.%03d\r\n", best[e.slot], bm, bs, bms);
    }
    for (int i = 0; i < race_session.order_count; i++) {
        rider* r = race_session.rider_slots[race_session.final_order[i].slot];
        if (!rider_check_finished(r)) continue;
        const int passed = rider_gates_passed(r);
        vfs_printf(f, "\r\n%d\r\n", passed);
        for (int g = 0; g < passed; g++) {
            const int t = rider_get_gate_tick(r, g);
            if (t == -1) vfs_printf(f, "%8d", -1);
            else vfs_printf(f, "%8.3f", ((double)t - race_session.start_tick) * sim_dt);
            vfs_printf(f, "%s", race_laps_of_gates(g + 1) != race_laps_of_gates(g) || g == passed - 1 ? "\r\n" : " ");
        }
    }
    vfs_close(f);
}

// Once the time has run out: the final lap is the leader's laps plus the
// race's laps plus one; later, a rider whose gate closing the lap before the
// final laps lies before the limit (a gate time that came late) moves it one
// lap on.
static void settle_final_lap(int leader_laps)
{
    if (race_session.final_lap == race_final_lap_unknown) {
        race_session.final_lap = leader_laps + race_session.laps + 1;
        return;
    }
    const int64_t g = race_session.final_lap == race_session.laps
                          ? 0
                          : track_lap_end_entry((int64_t)race_session.final_lap - race_session.laps);
    for (int i = 0; i < race_session.order_count; i++) {
        const int t = rider_gate_tick_wide(race_session.rider_slots[race_session.order[i].slot], g);
        if (t > 0 && t < race_session.time_limit) {
            race_session.final_lap++;
            return;
        }
    }
}

// Whether every rider of the race order is done: finished, or online a stale
// remote rider or, while spectating, the bike driven locally.
static bool every_rider_done()
{
    const bool online = net_connection.socket != -1, spectating = spectating_online();
    for (int i = 0; i < race_session.order_count; i++) {
        const int slot = race_session.order[i].slot;
        if (rider_check_finished(race_session.rider_slots[slot])) continue;
        if (online && slot != net_connection.own_slot && remote_state_stale(slot)) continue;
        if (spectating && race_session.slot_kind[slot] == slot_kind_local) continue;
        return false;
    }
    return true;
}

void update_race_results()
{
    if (race_session.results_final) return;
    race_session.order_count = collect_order(race_session.order);
    heap_sort(race_session.order, race_session.order_count, sizeof(race_order_entry), compare_race_order);
    const int leader_laps = race_session.order_count > 0 ? race_laps_of_gates(race_session.order[0].gates_passed) : 0;
    if (race_session.half_lap == race_final_lap_unknown && sim_tick >= race_session.time_limit / 2)
        race_session.half_lap = leader_laps + 1;
    if (sim_tick >= race_session.time_limit) settle_final_lap(leader_laps);
    if (!every_rider_done()) return;

    // Final: the classification with the penalties, made once.
    int best[rider_slot_count] = {};
    collect_order(race_session.final_order);
    for (int i = 0; i < race_session.order_count; i++) {
        const rider* r = race_session.rider_slots[race_session.final_order[i].slot];
        best[race_session.final_order[i].slot] = rider_best_lap(r);
        apply_penalty(&race_session.final_order[i], r, best[race_session.final_order[i].slot]);
    }
    heap_sort(race_session.final_order, race_session.order_count, sizeof(race_order_entry), compare_race_order);
    if (race_session.order_count > 0 &&
        rider_check_finished(race_session.rider_slots[race_session.final_order[0].slot]))
        write_results_file(best);
    race_session.results_final = 1;
    update_series_standings();
}

int compare_rider_speed(const void* pa, const void* pb)
{
    return compare_speeds(collide_rider_speed(*static_cast<rider* const*>(pa)),
                          collide_rider_speed(*static_cast<rider* const*>(pb)));
}

int rider_lost_time(const rider* r, int g)
{
    const float dt = (float)sim_dt;
    int t_prev = -1;
    for (int k = g - 1; k >= 0 && k >= g - 3 && t_prev == -1; k--) t_prev = rider_get_gate_tick(r, k);
    if (t_prev == -1) t_prev = race_session.start_tick;
    int t_next = -1;
    for (int k = g; k < rider_gates_passed(r) && t_next == -1; k++) t_next = rider_get_gate_tick(r, k);
    if (t_next == -1) t_next = sim_tick;
    for (int i = 0; i < race_session.order_count; i++) {
        const int slot = race_session.order[i].slot;
        if (slot < 0 || slot >= rider_slot_count || !race_session.rider_slots[slot]) continue;
        const rider* leader = race_session.rider_slots[slot];
        if (rider_gates_passed(leader) <= g) return 0;
        const int a = g >= 1 ? rider_get_gate_tick(leader, g - 1) : -1;
        const int b = rider_get_gate_tick(leader, g);
        if (a == -1 || b == -1) continue;
        const float lost = (float)(b - a) * dt * net_connection.off_course_scale + net_connection.off_course_bias;
        return lost + (float)t_prev * dt <= (float)t_next * dt ? 1 : 0;
    }
    return 0;
}

// Finished, no gate passed, or time lost over one of the last gates (up to four).
static bool off_course(rider* r)
{
    if (rider_check_finished(r)) return true;
    const int n = rider_gates_passed(r);
    if (n == 0) return true;
    for (int g = n - 3 > 1 ? n - 3 : 1; g <= n; g++)
        if (rider_lost_time(r, g)) return true;
    return false;
}

int race_remote_rider_filter(int slot)
{
    rider* own = net_connection.own_slot >= 0 && net_connection.own_slot < rider_slot_count
                     ? race_session.rider_slots[net_connection.own_slot]
                     : nullptr;
    if (!own) return 1;
    rider* r = slot >= 0 && slot < rider_slot_count ? race_session.rider_slots[slot] : nullptr;
    if (!r) return 1;
    if (slot != net_connection.own_slot && remote_state_stale(slot)) return 0;
    if (race_session.order_count <= 1 ||
        (double)((int64_t)sim_tick - race_session.start_tick) * sim_dt < net_connection.off_course_bias)
        return 1;
    if (off_course(own)) return 1;
    return off_course(r) ? 0 : 1;
}
