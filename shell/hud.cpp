// The HUD (dial, gear, pit board, blue bar, name, lean indicator, map, start
// titles), the overlay (results board, timing lines, render statistics,
// console lines) and the track-camera view's overlays (the watched rider's
// name, the timing strip, the lap board). The texts are built first, without
// GL, then drawn.
#include "shell/hud.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/app.h"
#include "net/net.h"
#include "render/font.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/mathlib.h"
#include "shell/console.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/series.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/step.h"
#include "shell/widget.h"
#include "sim/engine.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/track.h"

unsigned hud_tach_texture;
unsigned hud_shifter_texture;
unsigned hud_pitboard_texture;

// hud_render_stat_lines raises these to the largest counts it has seen, so frames drawn without
// the statistics do not count toward them.
int render_stat_maxima[hud_stat_count];

// ---- texts and rows ------------------------------------------------------------

hud_clock hud_split_time(double seconds)
{
    // The time is cut to whole milliseconds and never rounded up: 83.5 s becomes 83500 ms, split
    // into 1 minute, 23 seconds, 500 millis and 5 tenths. The tenths are the leading digit of the
    // millis, not a further part of the time.
    const int ms = (int)(seconds * 1000);
    return {ms / 60000, (ms / 1000) % 60, ms % 1000, (ms % 1000) / 100};
}

static double ticks_seconds(int ticks) { return ticks * sim_dt; }

// The rider's best lap and its time in seconds (0 without one).
static int best_lap(const rider* r, float* time)
{
    // Lap numbers start at 1 here, so 0 can stand for no best lap, and the time is then not looked
    // up.
    const int b = rider_best_lap(r);
    *time = b ? rider_lap_time(r, b) : 0.0f;
    return b;
}

static int gate_tick(int slot, int gate)
{
    const rider* r = slot >= 0 && slot < rider_slot_count ? race_session.rider_slots[slot] : nullptr;
    return r ? rider_get_gate_tick(r, gate) : -1;
}

// The gap in ticks between position p and the rider ahead, or for the leader the rider behind. The
// sign is other minus own: a rider at tick 5000 behind one at 4900 gets -100, while the leader's
// lead comes out positive. 0 also stands for a gap that cannot be told.
int hud_gap(const race_order_entry* order, int count, int p)
{
    if (count < 2 || p < 0 || p >= count) return 0;
    const race_order_entry& own = order[p];
    const race_order_entry& other = order[p > 0 ? p - 1 : 1];
    int own_tick, other_tick;
    if (own.gates_passed == other.gates_passed) {
        own_tick = own.last_gate_tick;
        other_tick = other.last_gate_tick;
    } else {
        // With unequal gate counts the last ticks belong to different gates, so the last gate both
        // have passed is compared instead. Gates count from 0: with 12 and 15 gates passed that is
        // gate 11.
        const int g = std::min(own.gates_passed, other.gates_passed) - 1;
        own_tick = gate_tick(own.slot, g);
        other_tick = gate_tick(other.slot, g);
    }
    return own_tick > 0 && other_tick > 0 ? other_tick - own_tick : 0;
}

int hud_order_position(int slot)
{
    for (int p = 0; p < race_session.order_count; p++)
        if (race_session.order[p].slot == slot) return p;
    // A slot missing from the order gets the count, one past the last position. Callers that index
    // the order must test for it, as hud_gap and hud_lapping_text do.
    return race_session.order_count;
}

void hud_race_length_text(char* out, size_t size)
{
    if (race_session.time_limit <= 0) {
        snprintf(out, size, "%d laps", race_session.laps);
        return;
    }
    // The limit is kept in ticks. Adding a half before the cut rounds to the nearest minute, so a
    // limit that works out at 19.99 minutes reads 20, not 19.
    const int minutes = (int)(race_session.time_limit * sim_dt / 60 + 0.5);
    if (race_session.laps > 0) snprintf(out, size, "%d minutes + %d laps", minutes, race_session.laps);
    else snprintf(out, size, "%d minutes", minutes);
}

// The pending series event's title, null when none is pending.
static const char* pending_event_title()
{
    const int s = series_pending.series, e = series_pending.event;
    if (s < 0 || s >= series_list.count || !series_list.items) return nullptr;
    const points_series& series = series_list.items[s];
    if (e < 0 || e >= series.event_count || !series.events) return nullptr;
    // An event without a title gives an empty text, not null, so it still counts as pending and
    // hud_start_titles still answers with one line.
    return series.events[e].title ? series.events[e].title : "";
}

// Returns how many lines to draw: 0 once three seconds of the race have run, 1 for a pending
// series event, whose title stands alone, and 2 for the track title with the race length.
int hud_start_titles(const char** title, char* length, size_t length_size)
{
    *title = "";
    if (length_size) length[0] = 0;
    if (!(sim_tick * sim_dt < 3)) return 0;
    if (const char* event = pending_event_title()) {
        *title = event;
        if (length_size) length[0] = 0;
        return 1;
    }
    *title = track_title ? track_title : "";
    hud_race_length_text(length, length_size);
    return 2;
}

// Appends one "<label> - m:ss.t \n" line when the time is above 0.
static void append_lap_line(char* out, size_t size, const char* label, double seconds, const char* end)
{
    // Text is added at the end of what out holds, so out must already be a terminated string. A
    // cut line still leaves its terminator inside the buffer, which keeps size - used at 1 or
    // more.
    if (!(seconds > 0)) return;
    const hud_clock c = hud_split_time(seconds);
    const size_t used = strlen(out);
    snprintf(out + used, size - used, "%s - %d:%02d.%d%s\n", label, c.minutes, c.seconds, c.tenths, end);
}

void hud_pit_board_text(int slot, hud_pit_board* out)
{
    // The rider is used without a test: the slot must be in range and occupied, which draw_hud
    // makes sure of before it draws the board.
    const rider* r = race_session.rider_slots[slot];
    const int pos = hud_order_position(slot);
    float best;
    best_lap(r, &best);
    snprintf(out->number, sizeof out->number, "%s", rider_get_number(r));
    // The lap shown is the one being ridden, hence one more than the laps done. A time trial shows
    // the position alone.
    if (time_trial_mode) snprintf(out->position, sizeof out->position, "P%d", pos + 1);
    else snprintf(out->position, sizeof out->position, "L%d P%d", rider_laps_done(r) + 1, pos + 1);
    const int gap = race_session.order_count >= 2 ? hud_gap(race_session.order, race_session.order_count, pos) : 0;
    snprintf(out->gap, sizeof out->gap, "%+.1f ", ticks_seconds(gap));

    out->times[0] = 0;
    const int n = rider_laps_done(r);
    // In a race the last lap appears only from the second finished lap on; until then 0 makes
    // append_lap_line leave the line out. A time trial keeps its own last and best laps, in ticks.
    const double last = time_trial_mode ? ticks_seconds(time_trial_last_lap) : (n >= 2 ? rider_lap_time(r, n) : 0.0);
    const double best_time = time_trial_mode ? ticks_seconds(time_trial_best_lap) : best;
    append_lap_line(out->times, sizeof out->times, "Last", last, " ");
    append_lap_line(out->times, sizeof out->times, "Best", best_time, "");
}

// Lists the numbers of riders about to lap the one in the slot, each with the seconds it is behind
// on the track. A rider is found by comparing its latest gate with the time the watched rider last
// went through that same gate.
void hud_lapping_text(int slot, char* out, size_t size)
{
    if (size) out[0] = 0;
    const int pos = hud_order_position(slot);
    const rider* watched = race_session.rider_slots[slot];
    if (!watched || race_session.order_count < 2 || pos >= race_session.order_count) return;
    const race_order_entry& own = race_session.order[pos];
    if (track_laps_of_gates(own.gates_passed) == 0) return;  // no lap of its own yet
    const int lap = track_lap_length;
    for (int i = 0; i < pos; i++) {
        const race_order_entry& ahead = race_session.order[i];
        const int a = ahead.gates_passed, b = own.gates_passed;
        if (a <= b) continue;
        // Gate a - 1 is the other rider's latest; g steps it back by whole laps until the watched
        // rider has passed it too. With 10 gates a lap, b = 25 and a = 46, k is 20 / 10 = 2 and g
        // is 46 - 20 - 10 - 1 = 15, the same place as gate 45. One lap less would be gate 25,
        // which the watched rider has yet to reach.
        const int k = (a - b - 1) / lap;
        const int g = a - k * lap - lap - 1;
        const int t = rider_get_gate_tick(watched, g);
        // Skipped as well is a gate the watched rider left more than 15 s before its own latest
        // one: it has moved well on since, so the other rider is not close behind.
        if (t < 0 || ahead.last_gate_tick < t || ticks_seconds(own.last_gate_tick - t) > 15) continue;
        const double d = ticks_seconds(ahead.last_gate_tick - t);
        // If the watched rider took the gate at 100 s and the other at 102 s, d is 2.0 and the
        // rider is listed; beyond 3 s it is too far back to announce.
        if (!(d > 0 && d <= 3)) continue;
        const rider* other =
            ahead.slot >= 0 && ahead.slot < rider_slot_count ? race_session.rider_slots[ahead.slot] : nullptr;
        const size_t used = strlen(out);
        // An entry has at most 13 characters, as in " 12345 (3.0) ", so stopping with 40 or fewer
        // left means none is cut short.
        if (used + 40 >= size) break;
        snprintf(out + used, size - used, " %.5s (%.1f) ", other ? rider_get_number(other) : "", d);
    }
}

static rider* slot_rider(int slot)
{
    return slot >= 0 && slot < rider_slot_count ? race_session.rider_slots[slot] : nullptr;
}

void hud_results_board(int slot, hud_board* out)
{
    out->shown = 0;
    out->final = race_session.results_final;
    out->title = race_session.results_final ? "Final Results" : "Unofficial Results";
    out->row_count = 0;
    out->total[0] = 0;
    out->penalty_count = 0;
    // Once the results are final, positions and ticks come from final_order, which can differ from
    // the riders' own gate logs; the penalty lines below are worked out from that difference.
    const race_order_entry* order = race_session.results_final ? race_session.final_order : race_session.order;
    const int count = std::min(race_session.order_count, rider_slot_count);
    if (count <= 0) return;
    rider* first = slot_rider(order[0].slot);
    // The board appears when the first in the order has finished. Until the results are final only
    // finished riders get a row; after that every listed rider does.
    if (!first || !rider_check_finished(first)) return;
    out->shown = 1;

    for (int p = 0; p < count; p++) {
        rider* r = slot_rider(order[p].slot);
        if (!r || (!race_session.results_final && !rider_check_finished(r))) continue;
        hud_board_row& row = out->rows[out->row_count++];
        row.own = order[p].slot == slot;
        float best;
        const int lap_number = best_lap(r, &best);
        const hud_clock c = hud_split_time(best);
        // hud_gap is negative for a rider behind, so it is negated to show the time lost to the
        // position ahead: -100 becomes 100 ticks. A gap of the wrong sign shows as 0.
        const int gap = p == 0 ? 0 : std::max(0, -hud_gap(order, count, p));
        // The number is the place in the order, not the row on the board, so riders left out leave
        // their numbers unused.
        snprintf(row.position, sizeof row.position, "%d", p + 1);
        snprintf(row.number, sizeof row.number, "%3s", rider_get_number(r));
        snprintf(row.lap, sizeof row.lap, "L%d", track_laps_of_gates(order[p].gates_passed));
        snprintf(row.gap, sizeof row.gap, "%7.3f", ticks_seconds(gap));
        snprintf(row.best, sizeof row.best, "%d:%02d.%03d", c.minutes, c.seconds, c.millis);
        snprintf(row.best_lap, sizeof row.best_lap, "(%d)", lap_number);
    }
    if (!race_session.results_final) return;

    // The winner's last gate sets the total, counted from the start tick rather than from tick 0.
    const hud_clock total = hud_split_time(ticks_seconds(order[0].last_gate_tick - race_session.start_tick));
    snprintf(out->total, sizeof out->total, "Total Race Time: %d:%02d.%03d", total.minutes, total.seconds,
             total.millis);
    for (int p = 0; p < count; p++) {
        const rider* r = slot_rider(order[p].slot);
        const int gates = r ? rider_gates_passed(r) : 0;
        if (gates <= 0) continue;  // no gate, no log to have cut
        // The rider's own log holds the tick at which it really passed its last gate. A later tick
        // in the final order means time was added: 9000 in the log against 9500 in the order is a
        // penalty of 500 ticks.
        const int own_last = rider_get_gate_tick(r, gates - 1);
        if (own_last >= order[p].last_gate_tick) continue;
        char* line = out->penalties[out->penalty_count++];
        const size_t size = sizeof out->penalties[0];
        snprintf(line, size, "%3s penalized ", rider_get_number(r));
        // Laps are taken off by a lower gate count in the order: 10 laps ridden and 9 credited
        // gives "1 lap".
        const int laps_off = rider_laps_done(r) - track_laps_of_gates(order[p].gates_passed);
        if (laps_off > 0) {
            const size_t used = strlen(line);
            snprintf(line + used, size - used, "%d %s ", laps_off, laps_off == 1 ? "lap" : "laps");
        }
        const size_t used = strlen(line);
        snprintf(line + used, size - used, "%.2f seconds for cutting track",
                 ticks_seconds(order[p].last_gate_tick - own_last));
    }
}

// The rate comes from the longest frame since the last call, so it shows the worst moment and not
// the average: 0.02 s gives 50. Reading it starts a new measurement, so a second call at once
// would find no frame and return 0.
int hud_take_fps()
{
    const int fps = frame_advance_max > 0 ? (int)(1 / frame_advance_max) : 0;
    frame_advance_min = 1.0;
    frame_advance_max = 0;
    return fps;
}

void hud_time_text(char* out, size_t size)
{
    // Before the start tick the difference is negative; it is held at 0 so that the clock waits at
    // 0:00.0.
    const hud_clock c = hud_split_time(ticks_seconds(std::max(sim_tick - race_session.start_tick, 0)));
    snprintf(out, size, "Time - %d:%02d.%d ", c.minutes, c.seconds, c.tenths);
}

static int ms_clamped(double ms)
{
    // A double holds the largest int exactly, so a value clamped to the limit still converts
    // without overflow.
    constexpr double limit = 2147483647.0;
    return (int)(ms > limit ? limit : ms < -limit ? -limit : ms);
}

int hud_ping_text(char* out, size_t size)
{
    if (net_connection.socket == -1 || net_connection.own_slot < 0 || net_connection.own_slot >= rider_slot_count)
        return 0;
    // A server's echo or tick can put either figure anywhere: clamped into
    // what an int holds before the conversion.
    const int ping = ms_clamped((double)net_slot_tables[net_connection.own_slot].ping * sim_dt * 1000);
    // Both ticks become doubles before the subtraction, since the difference of two ints far apart
    // could overflow.
    const int offset = ms_clamped(((double)net_server_tick - (double)sim_tick) * sim_dt * 1000);
    snprintf(out, size, "Ping - %dms (%dms offset)", ping, offset);
    return 1;
}

// Each call takes the current counts and raises the maxima before printing, so a maximum is never
// below the count beside it. Without terrain the ground figures are 0.
void hud_render_stat_lines(char lines[hud_stat_count][64])
{
    int now[hud_stat_count] = {};
    if (terrain_current) {
        now[hud_stat_ground_polygons] = terrain_current->polygons_drawn;
        now[hud_stat_decals] = terrain_current->texels_composed;
    }
    now[hud_stat_model_triangles] = render_stats.triangles;
    now[hud_stat_billboards] = render_stats.billboards;
    now[hud_stat_texture_changes] = render_stats.texture_changes;
    now[hud_stat_shader_changes] = shader_programs.switches;
    for (int i = 0; i < hud_stat_count; i++) render_stat_maxima[i] = std::max(render_stat_maxima[i], now[i]);
    // This table sets the order of the lines on screen. Each row names its counter, so the order
    // may change without touching the hud_stat values, which index the maxima.
    static const struct {
        const char* label;
        int stat;
    } shown[hud_stat_count] = {
        {"Ground polygons", hud_stat_ground_polygons}, {"Model polygons", hud_stat_model_triangles},
        {"Billboards", hud_stat_billboards},           {"Decals", hud_stat_decals},
        {"Texture Changes", hud_stat_texture_changes}, {"Shader Changes", hud_stat_shader_changes},
    };
    for (int i = 0; i < hud_stat_count; i++)
        snprintf(lines[i], 64, "%s - %d max=%d", shown[i].label, now[shown[i].stat],
                 render_stat_maxima[shown[i].stat]);
}

int hud_console_line_count() { return std::clamp(message_ring.visible_count, 0, message_ring_size); }

const char* hud_console_line(int k)
{
    const int i = hud_console_line_count() - k;
    const int index = ((message_ring.write_index - i) % message_ring_size + message_ring_size) % message_ring_size;
    return message_ring.lines[index];
}

// The shifter texture is a grid of three by three cells, filled row by row: gear 5 is column 2 of
// row 1, so u = 2/3 and v = 1/3.
void hud_gear_cell(int gear, float* u, float* v)
{
    *u = (float)(gear % 3) / 3;
    *v = (float)((gear / 3) % 3) / 3;
}

void hud_lean_colours(float lean, float inner[4], float outer[4])
{
    // The arc turns from black to red beyond 36 degrees to either side. The inner edge has alpha 0
    // and the outer 0.25, so the colour fades out toward the middle.
    const float red = std::fabs(lean) > pi_f / 5 ? 1.0f : 0.0f;
    const float in[4] = {red, 0, 0, 0}, out[4] = {red, 0, 0, 0.25f};
    std::copy(in, in + 4, inner);
    std::copy(out, out + 4, outer);
}

// The arc spans exactly the lean angle, starting level and growing upward: on the left for a
// positive lean, on the right for a negative one. A lean of 0.5 gives a0 = -1.07 and a1 = -1.57,
// and an upright bike an empty arc.
void hud_lean_arc(float lean, float* a0, float* a1)
{
    if (lean >= 0) {
        *a0 = lean - pi_f / 2;
        *a1 = -pi_f / 2;
    } else {
        *a0 = pi_f / 2;
        *a1 = lean + pi_f / 2;
    }
}

// ---- drawing -------------------------------------------------------------------

// A textured white quad from corner (x0, y0) to (x1, y1) with texture corners
// (u0, v0) and (u1, v1).
static void textured_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    // The texture is multiplied by the current colour, so white is set to show it unchanged
    // whatever was drawn before.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y1, 0);
    glEnd();
}

static void blend_and_texture(bool on, unsigned texture = 0)
{
    if (on) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
    }
}

void draw_arc(float a0, float a1, float inner_radius, float outer_radius, const float inner_colour[4],
              const float outer_colour[4])
{
    // The arc is cut into k + 1 pieces of at most pi / 31 each: a quarter circle gives k = 15 and
    // 16 pieces. As k + 1 is at least 1, an empty arc does not divide by 0.
    const int k = (int)(std::fabs(a1 - a0) * 31 / pi_f);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= k + 1; i++) {
        const float theta = a0 + (a1 - a0) * (float)i / (float)(k + 1);
        // Angles run from straight up toward the right, hence the sine for x and the cosine for y.
        const float s = std::sin(theta), c = std::cos(theta);
        glColor4fv(inner_colour);
        glVertex3f(inner_radius * s, inner_radius * c, 0);
        glColor4fv(outer_colour);
        glVertex3f(outer_radius * s, outer_radius * c, 0);
    }
    glEnd();
}

// The lean is measured against the ground and not against the horizon: the terrain's normal under
// the bike is turned into the frame's own axes, and the angle is taken from its sideways and
// upward parts. A bike square to a banked turn therefore reads 0. Terrain must be loaded.
float hud_lean_angle(const rider* r)
{
    dBodyID frame = rider_get_frame_body(r);
    const dReal* p = dBodyGetPosition(frame);
    float n[3];
    terrain_normal_at(terrain_current, (float)p[0], (float)p[2], n);
    dVector3 local;
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    return std::atan2((float)local[0], (float)local[1]);
}

void draw_lean_indicator(const rider* r)
{
    if (!rider_get_frame_body(r) || !terrain_current) return;
    const float lean = hud_lean_angle(r);

    const float h = view_half_extents[1];
    // The matrix mode is set here too, so the indicator does not rely on draw_hud having chosen
    // it. One unit in front of the eye, view_half_extents are the half sizes of the view, and
    // sizes scale with the height alone.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glScalef(0.93361005f * h, 0.93361005f * h, 0.93361005f * h);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float inner[4], outer[4], a0, a1;
    hud_lean_colours(lean, inner, outer);
    hud_lean_arc(lean, &a0, &a1);
    draw_arc(a0, a1, 0.5f, 1.0f, inner, outer);
    glPopMatrix();
    glDisable(GL_BLEND);
}

// The dial with its needle and the gear, at the bottom right.
static void draw_tach(const rider* r)
{
    const float w = view_half_extents[0], h = view_half_extents[1];
    const float s = 0.23340251f * h;
    blend_and_texture(true, hud_tach_texture);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(w, -h, -1);
    glScalef(s, s, s);
    // The dial is two units wide, so moving its centre one unit in from the corner makes it touch
    // the right and bottom edges.
    glTranslatef(-1, 1, 0);
    textured_quad(-1, 1, 1, -1, 0, 0, 1, 1);

    blend_and_texture(false);
    glPushMatrix();
    // The needle is drawn pointing up and turned clockwise by rpm * 0.000046875 - 0.375 of a turn:
    // 0 rpm stands at -135 degrees, 8000 points straight up and 16000 stands at +135.
    glRotatef((engine_rpm(r) * 0.000046875f - 0.375f) * 360, 0, 0, -1);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0.75f, 0);
    glVertex3f(-0.1f, 0.25f, 0);
    glVertex3f(0.1f, 0.25f, 0);
    glEnd();
    glPopMatrix();

    blend_and_texture(true, hud_shifter_texture);
    float u, v;
    hud_gear_cell(rider_get_gear(r), &u, &v);
    textured_quad(-1.0f / 3, 1.0f / 3, 1.0f / 3, -1.0f / 3, u, v, u + 1.0f / 3, v + 1.0f / 3);
    glPopMatrix();
}

// The pit board at the bottom left and the blue bar along the bottom.
static void draw_pit_board(int slot)
{
    const float w = view_half_extents[0], h = view_half_extents[1];
    hud_pit_board board;
    // The texts are made before any GL call, and the drawing below only places them.
    hud_pit_board_text(slot, &board);

    blend_and_texture(true, hud_pitboard_texture);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, -h, -1);
    const float s = 0.62271790f * h;
    glScalef(s, s, s);
    // Only a band of the texture is drawn, and the v range is 1 - y at both edges, so the picture
    // keeps its proportions.
    textured_quad(0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    glTranslatef(0.37109375f, 0.6796875f, 0);
    // From here on the moves are in text units, and they add up: each line is placed from the one
    // before it, so changing one shifts those below.
    glScalef(0.0703125f, 0.0703125f, 0.0703125f);
    text_draw_rgba(0, 0, 0, 1, board.number);
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1.25f);
    text_draw_rgba(0, 0, 0, 1, board.position);
    glTranslatef(0, -1, 0);
    text_draw_rgba(0, 0, 0, 1, board.gap);
    glTranslatef(-2, -1, 0);
    text_draw_rgba(0, 0, 0, 1, board.times);

    static char lapping[1024];
    hud_lapping_text(slot, lapping, sizeof lapping);
    // The bar shows only when somebody is about to lap. The height is tested because the width
    // below divides by it.
    if (lapping[0] && h > 0) {
        glLoadIdentity();
        glTranslatef(-w, -h, -1);
        glScalef(h / 15, h / 15, h / 15);
        // One unit is a thirtieth of the view's height, so the full width is 30 * w / h units, 40
        // on a 4:3 view.
        const float width = 30 * w / h;
        widget_fill_rect(0, 0.5f, 1, 0.5f, 0, 0, width, 1);
        text_draw_centred(1, 1, 1, 1, 0, width, lapping);
    }
    glPopMatrix();
    blend_and_texture(false);
}

// The server's name of the slot's rider, on the second line from the bottom.
static void draw_rider_name(int slot)
{
    // Names come from the server's slot table, so there is none offline, and the player's own bike
    // is not labelled.
    if (net_connection.socket == -1 || slot == net_connection.own_slot) return;
    const char* name = net_slot_tables[slot].rider_name;
    if (!name || !name[0] || !(view_half_extents[1] > 0)) return;
    widget_begin_text(30);
    glTranslatef(0, -28, 0);
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 30 * view_half_extents[0] / view_half_extents[1], name);
    widget_end();
}

// A square of half side `half` at a rider's map position.
static void map_square(const rider* r, float half, float extent)
{
    const dReal* p = dBodyGetPosition(rider_get_frame_body(r));
    // Dividing by the terrain's extent puts the position on the map's unit square. The square lies
    // in the x-z plane like the ground, and draw_track_map's rotation stands it up.
    const float x = (float)p[0] / extent, z = (float)p[2] / extent;
    glBegin(GL_QUADS);
    glVertex3f(x - half, 0, z - half);
    glVertex3f(x - half, 0, z + half);
    glVertex3f(x + half, 0, z + half);
    glVertex3f(x + half, 0, z - half);
    glEnd();
}

// The watched rider's arrow, pointing where its bike points.
static void map_arrow(const rider* r, float extent)
{
    dBodyID frame = rider_get_frame_body(r);
    const dReal* p = dBodyGetPosition(frame);
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    float zx = (float)z[0], zz = (float)z[2];
    const float length = std::sqrt(zx * zx + zz * zz);
    // A bike pointing straight up or down has no heading on the map, so a fixed one is used
    // instead of dividing by 0.
    if (length > 0) {
        zx /= length;
        zz /= length;
    } else {
        zx = 0;
        zz = 1;
    }
    // Columns: local x to (zz, 0, -zx), local y up, local z to (zx, 0, zz).
    const float m[16] = {zz, 0, -zx, 0, 0, 1, 0, 0, zx, 0, zz, 0, (float)p[0] / extent, 0, (float)p[2] / extent, 1};
    glPushMatrix();
    glMultMatrixf(m);
    auto triangles = [](float big, float tip, float back, float tail_half) {
        glBegin(GL_TRIANGLES);
        // The tip lies at negative z because the frame's z axis, which the matrix lays along the
        // map, points to the back of the bike.
        glVertex3f(0, 0, -tip);
        glVertex3f(-big, 0, big);
        glVertex3f(big, 0, big);
        glVertex3f(0, 0, -tip);
        glVertex3f(-tail_half, 0, back);
        glVertex3f(tail_half, 0, back);
        glEnd();
    };
    // The larger black arrow is drawn first and the smaller red one over it, which leaves a black
    // outline.
    glColor4f(0, 0, 0, 1);
    triangles(9.0f / 256, 9.0f / 256, 15.0f / 256, 6.0f / 256);
    glColor4f(1, 0, 0, 1);
    triangles(6.0f / 256, 6.0f / 256, 12.0f / 256, 3.0f / 256);
    glPopMatrix();
}

// The track map at the top right with every rider on it.
static void draw_track_map()
{
    if (!track_map_texture || !terrain_current || !(terrain_current->extent > 0)) return;
    const float w = view_half_extents[0], h = view_half_extents[1];
    const float extent = terrain_current->extent;
    blend_and_texture(true, (unsigned)track_map_texture);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(w, h, -1);
    const float s = 0.46680503f * h;
    glScalef(s, s, s);
    glTranslatef(-1, 0, 0);
    // The turn about x takes z to -y, so the map hangs down from the top edge with z = 0 at the
    // top; the riders' squares are placed in the same x-z coordinates.
    glRotatef(90, 1, 0, 0);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    blend_and_texture(false);

    // All the black squares are drawn before any coloured one, so that each rider gets an outline
    // but no outline covers another rider's colour.
    glColor4f(0, 0, 0, 1);
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (race_session.rider_slots[slot]) map_square(race_session.rider_slots[slot], 1.0f / 64, extent);
    // Going from last to first puts the leader on top where riders overlap. A finished rider is
    // dark grey even in first place; green is for a leader still racing.
    for (int p = std::min(race_session.order_count, rider_slot_count) - 1; p >= 0; p--) {
        rider* r = slot_rider(race_session.order[p].slot);
        if (!r) continue;
        if (rider_check_finished(r)) glColor4f(0.25f, 0.25f, 0.25f, 1);
        else if (p == 0) glColor4f(0, 1, 0, 1);
        else glColor4f(1, 1, 1, 1);
        map_square(r, 1.0f / 128, extent);
    }
    if (const rider* watched = slot_rider(race_session.watched_slot)) map_arrow(watched, extent);
    glPopMatrix();
}

// The track title and race length over the first three seconds.
static void draw_start_titles()
{
    const char* title;
    char length[64];
    const int lines = hud_start_titles(&title, length, sizeof length);
    if (lines == 0) return;
    // The titles stay fully opaque for two seconds and fade over the third: at 2.5 s the alpha is
    // 0.5.
    const float alpha = (float)std::clamp(3 - sim_tick * sim_dt, 0.0, 1.0);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glScalef(0.1f, 0.1f, 0.1f);
    text_draw_centred_shadowed(1, 1, 1, alpha, -10, 10, title);
    if (lines > 1) {
        glTranslatef(0, -1, 0);
        text_draw_centred_shadowed(1, 1, 1, alpha, -10, 10, length);
    }
    glPopMatrix();
}

// The 2D layers are drawn with either winding: back-face culling is off while
// they draw, as is lighting; both come back as they were.
struct hud_flat_state {
    GLboolean culling, lighting;
    // The two states are read before the body switches them off; the destructor turns back on just
    // those that were on, so the object must live until the last draw of its function.
    hud_flat_state() : culling(glIsEnabled(GL_CULL_FACE)), lighting(glIsEnabled(GL_LIGHTING))
    {
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glMatrixMode(GL_MODELVIEW);
    }
    ~hud_flat_state()
    {
        if (culling) glEnable(GL_CULL_FACE);
        if (lighting) glEnable(GL_LIGHTING);
    }
};

void draw_hud(int slot)
{
    hud_flat_state state;
    // Without a rider in the slot the map and the titles are still drawn.
    if (const rider* r = slot_rider(slot)) {
        draw_tach(r);
        draw_pit_board(slot);
        draw_rider_name(slot);
        // The choice is compared by its text, so the entry must stay named "No" to switch the
        // indicator off; an empty list counts as off.
        if (opt_lean_indicator.count > 0 && strcmp(opt_lean_indicator.names[opt_lean_indicator.index], "No") != 0)
            draw_lean_indicator(r);
    }
    draw_track_map();
    draw_start_titles();
    blend_and_texture(false);
}

// The results board at the top left; moves the pen beside it when drawn.
static void draw_results_board(int slot)
{
    static hud_board board;
    hud_results_board(slot, &board);
    // With no board the pen stays at the left edge, and the overlay's lines start there.
    if (!board.shown) return;
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    widget_fill_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 19, board.title);

    // The headings are drawn at half size, so their columns run from 0 to 38 over the 19 units the
    // rows below use.
    glScalef(0.5f, 0.5f, 0.5f);
    glTranslatef(0, -1, 0);
    static const struct {
        const char* text;
        float x0, x1;
    } headers[] = {{"Pos.", 0, 4},     {"No.", 4, 8},        {"Lap", 8, 12.5f},
                   {"Gap", 12.5f, 23}, {"Best Time", 23, 33}, {"BLap", 33, 38}};
    for (const auto& header : headers) text_draw_centred_shadowed(1, 1, 1, 1, header.x0, header.x1, header.text);
    glScalef(2, 2, 2);
    glTranslatef(0, -1, 0);

    for (int i = 0; i < board.row_count; i++) {
        const hud_board_row& row = board.rows[i];
        const float grey = row.own ? 1.0f : 0.75f;
        if (i % 2 == 1) widget_fill_rect(1, 1, 1, 0.25f, 0, 1, 19, 0);
        text_draw_right_shadowed(grey, grey, grey, 1, 1.5f, row.position);
        text_draw_right_shadowed(grey, grey, grey, 1, 4, row.number);
        text_draw_right_shadowed(grey, grey, grey, 1, 6.25f, row.lap);
        text_draw_right_shadowed(grey, grey, grey, 1, 11, row.gap);
        text_draw_right_shadowed(grey, grey, grey, 1, 16.5f, row.best);
        text_draw_right_shadowed(grey, grey, grey, 1, 19, row.best_lap);
        glTranslatef(0, -1, 0);
    }
    if (board.final) {
        text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, board.total);
        glTranslatef(0, -2, 0);
        glScalef(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < board.penalty_count; i++) {
            text_draw_shadowed(1, 0, 0, 1, board.penalties[i]);
            glTranslatef(0, -1, 0);
        }
        glScalef(2, 2, 2);
        glTranslatef(0, -0.5f, 0);
    }
    glPopMatrix();
    // This move comes after the matrix is restored and so outlasts the function: the lines that
    // follow stand to the right of the board.
    glTranslatef(19.5f, 0, 0);
}

// One grey line of the overlay, then the pen one line down.
static void overlay_line(const char* text)
{
    text_draw_grey(text);
    glTranslatef(0, -1, 0);
}

void draw_overlay(int slot)
{
    hud_flat_state state;
    widget_begin_text(50);
    draw_results_board(slot);

    char line[128];
    // Taken even when the rate is hidden, so that a rate switched on later covers recent frames
    // only.
    const int fps = hud_take_fps();
    if (draw_fps) {
        snprintf(line, sizeof line, "FPS - %d", fps);
        overlay_line(line);
    }
    if (draw_time) {
        hud_time_text(line, sizeof line);
        overlay_line(line);
    }
    if (draw_ping && hud_ping_text(line, sizeof line)) overlay_line(line);
    if (draw_render_stats) {
        char lines[hud_stat_count][64];
        hud_render_stat_lines(lines);
        for (const char* stat : lines) overlay_line(stat);
    }
    const int shown = hud_console_line_count();
    for (int k = 0; k < shown; k++) overlay_line(hud_console_line(k));
    widget_end();
    blend_and_texture(false);
}

// ---- track-camera overlays ------------------------------------------------------

// The rider name a slot's rider info gave, or null.
static const char* slot_rider_name(int slot)
{
    if (slot < 0 || slot >= rider_slot_count) return nullptr;
    const char* name = net_slot_tables[slot].rider_name;
    return name && name[0] ? name : nullptr;
}

// Adds items at a pen in one text overlay, as the overlays' layout moves it.
struct overlay_pen {
    std::vector<hud_overlay_item>* items;
    int rows;
    float x, y;

    void box(float r, float g, float b, float x0, float y0, float x1, float y1)
    {
        items->push_back({hud_overlay_box, rows, x + x0, y + y0, x + x1, y + y1, {r, g, b, 1.0f}, std::string()});
    }
    void text(int kind, float r, float g, float b, float x0, float x1, const std::string& s)
    {
        items->push_back({kind, rows, x + x0, y, x + x1, y, {r, g, b, 1.0f}, s});
    }
};

// Must equal the sum of strip_cell's steps, 3 + 3 + 0.5 + 15, because the blank cell and the
// scrolling use this width for every cell.
constexpr float strip_cell_width = 21.5f;

// The timing strip's gap of a listed entry behind the first one, in ticks; 0
// when it is not known.
static int strip_gap(const race_order_entry& entry, const race_order_entry& first)
{
    // The sign is the reverse of hud_gap's: an entry at tick 5000 behind a first one at 4900 gives
    // +100.
    if (entry.gates_passed == first.gates_passed) {
        if (entry.last_gate_tick >= 1 && first.last_gate_tick >= 1) return entry.last_gate_tick - first.last_gate_tick;
        return 0;
    }
    const rider* a = slot_rider(entry.slot);
    const rider* b = slot_rider(first.slot);
    if (!a || !b) return 0;
    // As in hud_gap, unequal gate counts are compared at the last gate both have passed.
    const int g = std::min(entry.gates_passed, first.gates_passed) - 1;
    const int ta = rider_get_gate_tick(a, g), tb = rider_get_gate_tick(b, g);
    return ta > 0 && tb > 0 ? ta - tb : 0;
}

// One cell of the strip for listed entry j, drawn at the pen.
static void strip_cell(overlay_pen& pen, const std::vector<const race_order_entry*>& listed, int j)
{
    const race_order_entry& entry = *listed[(size_t)j];
    const rider* r = slot_rider(entry.slot);
    char buffer[32];
    pen.box(0, 0, 0, 0, 2, strip_cell_width, -1);
    snprintf(buffer, sizeof buffer, "%d", j + 1);
    pen.text(hud_overlay_text_centred, 1, 1, 1, 0, 3, buffer);
    pen.x += 3;
    pen.box(1, 1, 1, 0, 1, 3, 0);
    if (r) {
        snprintf(buffer, sizeof buffer, "%3s", rider_get_number(r));
        pen.text(hud_overlay_text_centred, 0, 0, 0, 0, 3, buffer);
    }
    pen.x += 3;
    pen.box(0, 0, 0, 0, 1, 0.5f, 0);
    pen.x += 0.5f;
    pen.box(1, 1, 1, 0, 1, 15, 0);
    if (const char* name = slot_rider_name(entry.slot)) pen.text(hud_overlay_text, 0, 0, 0, 0, 15, name);
    // The gap goes on the cell's second line. The pen comes back up at the end, so that it leaves
    // the cell one full width to the right and at its old height, ready for the next one.
    pen.y -= 1;
    if (race_session.order_count > 1 && j > 0) {
        const int gap = strip_gap(entry, *listed[0]);
        if (gap > 0) {
            snprintf(buffer, sizeof buffer, "%7.3f", gap * sim_dt);
            pen.text(hud_overlay_text, 1, 1, 1, 0, 0, buffer);
        }
    }
    pen.x += 15;
    pen.y += 1;
}

void hud_build_overlays(std::vector<hud_overlay_item>* items)
{
    // The list is rebuilt on each call. Boxes are added before the text on them, and
    // hud_draw_overlays keeps that order, so the text ends up on top.
    items->clear();
    const float hw = view_half_extents[0], hh = view_half_extents[1];
    const float aspect = hh > 0 ? hw / hh : 0.0f;

    // The watched rider's name, online, while the cameras follow the riders.
    const char* name = slot_rider_name(race_session.watched_slot);
    if (auto_camera && net_connection.socket != -1 && race_session.watched_slot != net_connection.own_slot && name) {
        overlay_pen pen{items, 30, 0.0f, -28.0f};
        pen.text(hud_overlay_text_centred_shadow, 1, 1, 1, 0, 30 * aspect, name);
    }
    // The strip and the lap board belong to the placed track cameras; the free camera shows at
    // most the name.
    if (camera_index < 0) return;

    // The riders listed: a spectator's own locally driven slots are left out.
    const race_order_entry* order = race_session.results_final ? race_session.final_order : race_session.order;
    const int count = std::min(std::max(race_session.order_count, 0), rider_slot_count);
    const bool spectating = net_connection.socket != -1 && net_connection.own_start_gate == net_spectator_gate;
    std::vector<const race_order_entry*> listed;
    for (int i = 0; i < count; i++) {
        const int slot = order[i].slot;
        if (spectating && slot >= 0 && slot < rider_slot_count && race_session.slot_kind[slot] == slot_kind_local)
            continue;
        listed.push_back(&order[i]);
    }
    const int n = (int)listed.size();

    // The strip scrolls one cell every 2 s, with one blank cell after the last.
    const float width = 40 * aspect;
    // h counts cells, and its fraction is how far the first one has slid off the left edge. At 5 s
    // h is 2.5, so the pen starts at -0.5 * 21.5 = -10.75, and with three riders j = 2 puts the
    // third one there.
    const double h = app.total_time * 0.5;
    const double k = std::floor(h);
    overlay_pen pen{items, 40, (float)((k - h) * strip_cell_width), -0.25f};
    // There are n + 1 cells with the blank one, so the divisor is at least 1 even with nobody
    // listed. The remainder is taken in doubles, before the int conversion.
    int j = (int)std::fmod(k, (double)(n + 1));
    for (;;) {
        if (j < n) {
            strip_cell(pen, listed, j);
        } else {
            pen.box(0, 0, 0, 0, 2, strip_cell_width, -1);
            pen.x += strip_cell_width;
        }
        // Each pass moves the pen one cell to the right, so the loop ends once the view is
        // covered, repeating riders when the list is shorter than the view.
        if (pen.x > width) break;
        j = (j + 1) % (n + 1);
    }

    // The lap board: the leader's lap, white on the last one, then the flag.
    pen = overlay_pen{items, 40, width - 5, -1.25f};
    const int lap = n > 0 ? race_laps_of_gates(listed[0]->gates_passed) : 0;
    if (lap < race_session.final_lap) {
        // This value is used for red and blue, so 1 makes the board white and 0 leaves it green.
        // With final_lap 10, a leader with 8 laps done shows "Lap 9" on green, with 9 "Lap 10" on
        // white, and with 10 the flag.
        const float green = lap == race_session.final_lap - 1 ? 1.0f : 0.0f;
        pen.box(green, 1, green, 0, 1, 5, 0);
        char text[32];
        snprintf(text, sizeof text, "Lap %d", lap + 1);
        pen.text(hud_overlay_text_centred, 0, 0, 0, 0, 5, text);
    } else {
        pen.box(1, 1, 1, 0, 1, 5, 0);
        // Four black boxes, alternating between the upper and lower half of the white one, make
        // the chequered pattern.
        pen.box(0, 0, 0, 0, 1, 1.25f, 0.5f);
        pen.box(0, 0, 0, 1.25f, 0.5f, 2.5f, 0);
        pen.box(0, 0, 0, 2.5f, 1, 3.75f, 0.5f);
        pen.box(0, 0, 0, 3.75f, 0.5f, 5, 0);
    }
}

void hud_draw_overlays(const std::vector<hud_overlay_item>& items)
{
    int rows = 0;
    for (const hud_overlay_item& item : items) {
        // Neighbouring items with the same row count share one text overlay. A change closes it
        // and opens another, and 0 means that none is open yet, so an item's rows must not be 0.
        if (item.rows != rows) {
            if (rows) widget_end();
            widget_begin_text(item.rows);
            rows = item.rows;
        }
        const float* c = item.colour;
        if (item.kind == hud_overlay_box) {
            widget_fill_rect(c[0], c[1], c[2], c[3], item.x0, item.y0, item.x1, item.y1);
            continue;
        }
        glPushMatrix();
        if (item.kind == hud_overlay_text) {
            glTranslatef(item.x0, item.y0, 0.0f);
            text_draw_rgba(c[0], c[1], c[2], c[3], item.text.c_str());
        } else {
            // Centred text gets its left and right bounds in the draw call, so only the height is
            // moved here; moving x as well would count it twice.
            glTranslatef(0.0f, item.y0, 0.0f);
            if (item.kind == hud_overlay_text_centred_shadow)
                text_draw_centred_shadowed(c[0], c[1], c[2], c[3], item.x0, item.x1, item.text.c_str());
            else
                text_draw_centred(c[0], c[1], c[2], c[3], item.x0, item.x1, item.text.c_str());
        }
        glPopMatrix();
    }
    if (rows) widget_end();
}
