// The HUD and the overlay drawn over the views, the track-camera view's
// overlays (the watched rider's name, the scrolling timing strip and the lap
// board), and the HUD pictures the start-up loads. Both layers draw with the modelview reset at depth -1, where
// the screen spans +-view_half_extents. The texts and rows they show are built
// by the functions below the drawing ones, which need no GL.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct rider;
struct race_order_entry;

// The dial ("!@tach.png"), the shifter ("!@shifter.png") and the pit board
// ("!@pitboard.png"); 0 while a picture is missing.
extern unsigned hud_tach_texture;
extern unsigned hud_shifter_texture;
extern unsigned hud_pitboard_texture;

// Render statistics shown by the overlay, in the order of render_stat_maxima.
constexpr int hud_stat_ground_polygons = 0;
constexpr int hud_stat_decals = 1;
constexpr int hud_stat_model_triangles = 2;
constexpr int hud_stat_billboards = 3;
constexpr int hud_stat_texture_changes = 4;
constexpr int hud_stat_shader_changes = 5;
constexpr int hud_stat_count = 6;
// Running maxima of the render statistics (the console's renderstats zeroes them).
extern int render_stat_maxima[hud_stat_count];

// The HUD of a slot in the ride and orbit views: dial and gear, pit board,
// the blue bar of riders about to lap it, its rider's name online, the lean
// indicator, the track map and the start titles.
void draw_hud(int slot);
// The overlay of every view: the results board, the FPS, time and ping lines,
// the render statistics and the console lines; `slot` is shown in white on the
// board.
void draw_overlay(int slot);
// A ring segment from angle a0 to a1 (0 up, pi/2 right) between two radii, one
// quad strip shaded from the inner colour to the outer one.
void draw_arc(float a0, float a1, float inner_radius, float outer_radius, const float inner_colour[4],
              const float outer_colour[4]);
// The ring segment showing how far the rider leans against the ground under it.
void draw_lean_indicator(const rider* r);

// One box or text of the track-camera overlays, in the units of a text overlay
// of `rows` rows (widget_begin_text).
struct hud_overlay_item {
    int kind;                // hud_overlay_box or one of the hud_overlay_text kinds
    int rows;                // the text overlay it is drawn in
    float x0, y0, x1, y1;    // box corners; text: the pen at (x0, y0), centred over x0..x1
    float colour[4];
    std::string text;
};
constexpr int hud_overlay_box = 0;
constexpr int hud_overlay_text = 1;                 // from the pen
constexpr int hud_overlay_text_centred = 2;         // centred over x0..x1
constexpr int hud_overlay_text_centred_shadow = 3;  // the same over its shadow

// The overlays of the track-camera view (built without GL) from the race state, in drawing
// order: the watched rider's name (online, automatic camera), then on a track
// camera the timing strip and the lap board.
void hud_build_overlays(std::vector<hud_overlay_item>* items);
// Draws overlay items in their order.
void hud_draw_overlays(const std::vector<hud_overlay_item>& items);

// ---- texts and rows, without GL ---------------------------------------------

// A time split for display: ms is truncated from seconds * 1000.
struct hud_clock {
    int minutes, seconds, millis, tenths;
};
hud_clock hud_split_time(double seconds);

// Gap in ticks of entry p of an order of count entries: the leader's lead over
// entry 1 (positive), else minus the time behind the entry ahead; 0 with fewer
// than two entries or a tick missing.
int hud_gap(const race_order_entry* order, int count, int p);
// The slot's index in race_session.order, race_session.order_count when it is not in it.
int hud_order_position(int slot);

// The race length: "%d laps", "%d minutes" or "%d minutes + %d laps".
void hud_race_length_text(char* out, size_t size);
// The start titles while sim_tick is under 3 s: the track title and the race
// length, or only the pending series event's title. Returns the number of
// lines (1 or 2; 0 from 3 s on).
int hud_start_titles(const char** title, char* length, size_t length_size);

// The pit board's lines for a slot that holds a rider.
struct hud_pit_board {
    char number[16];   // race number
    char position[32]; // "L%d P%d", or "P%d" in a time trial
    char gap[32];      // "%+.1f "
    char times[96];    // "Last - ...\n" and "Best - ...\n" where above 0
};
void hud_pit_board_text(int slot, hud_pit_board* out);
// The blue bar: " %.5s (%.1f) " for each rider about to lap the slot's rider
// (at most 3 s behind it over its latest gate), "" for none.
void hud_lapping_text(int slot, char* out, size_t size);

// One row of the results board.
struct hud_board_row {
    char position[16], number[16], lap[16], gap[32], best[32], best_lap[16];
    int own;  // the row of the slot given (drawn white, the others grey)
};
// The results board, from race_session.final_order once the results are final, else from
// race_session.order; shown once the first entry's rider has finished.
struct hud_board {
    int shown;
    int final;
    const char* title;           // "Final Results" or "Unofficial Results"
    int row_count;
    hud_board_row rows[160];
    char total[64];              // "Total Race Time: ..." when final, else ""
    int penalty_count;
    char penalties[160][128];    // one red line per rider charged for cutting
};
void hud_results_board(int slot, hud_board* out);

// The FPS from the largest frame advance (0 before any advance); resets the
// frame advance extremes for the next period.
int hud_take_fps();
// "Time - %d:%02d.%d " since the start (0 before it).
void hud_time_text(char* out, size_t size);
// "Ping - %dms (%dms offset)" when connected with an own slot: 1, else 0.
int hud_ping_text(char* out, size_t size);
// The six render statistic lines, raising the maxima first.
void hud_render_stat_lines(char lines[hud_stat_count][64]);
// The console lines shown (the message ring's visible count, at most the
// ring's 1000), and the k-th of them, oldest first.
int hud_console_line_count();
const char* hud_console_line(int k);

// The gear's cell in the shifter picture: texture corner (u, v).
void hud_gear_cell(int gear, float* u, float* v);
// How far the rider's frame leans against the ground normal under it
// (radians, positive to the left).
float hud_lean_angle(const rider* r);
// The lean indicator's colours for a lean (radians) and its arc's ends.
void hud_lean_colours(float lean, float inner[4], float outer[4]);
void hud_lean_arc(float lean, float* a0, float* a1);
