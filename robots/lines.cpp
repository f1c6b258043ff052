// The line library: its storage, the section rule, the lines files (read with
// their statistics clamped, pruned after loading, saved with "--learn"), the
// choice of the line that makes room for a new one, and the plans: the links
// between the lines of consecutive sections and the cheapest chains of them.
#include "robots/lines.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/settings.h"
#include "platform/log.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/track.h"

line_section* line_library;
int* line_plans;
int line_id_counter;
int learn_lines;
int lines_current_skill = -1;
lines_services lines_hooks;
const char* const lines_file_names[lines_skill_count] = {"lines_novice", "lines_amateur", "lines_expert"};

// A first-lap section keeps at most this many lines after loading.
constexpr int lines_pruned_count = 43;
// Statistics a lines file may give at most.
constexpr int32_t lines_max_sum = 100000000;
constexpr int32_t lines_max_count = 65535;

void line_slot_empty(line_slot* slot)
{
    slot->points = nullptr;
    slot->count = 0;
    slot->time = line_time_unknown;
    slot->time2 = line_time_unknown;
    slot->runs = 0;
    slot->best_time = line_time_unknown;
    slot->best_time2 = line_time_unknown;
    slot->time_sum = 0;
    slot->time2_sum = 0;
    slot->failures = 0;
    slot->id = 0;
}

void lines_library_create()
{
    const int sections = track_first_lap_sections + track_lap_sections;
    if (sections <= 0) return;
    line_library = static_cast<line_section*>(xmalloc(sizeof(line_section) * (size_t)sections));
    line_plans = static_cast<int*>(xmalloc(sizeof(int) * 3 * (size_t)sections));
    memset(line_library, 0, sizeof(line_section) * (size_t)sections);
    memset(line_plans, 0, sizeof(int) * 3 * (size_t)sections);
    line_id_counter = 0;
    for (int s = 0; s < sections; s++)
        for (line_slot& slot : line_library[s].slots) line_slot_empty(&slot);
}

void lines_library_free()
{
    // The library goes with the lines it still holds.
    if (line_library)
        for (int s = 0; s < track_first_lap_sections + track_lap_sections; s++)
            for (line_slot& slot : line_library[s].slots) free(slot.points);
    free(line_library);
    free(line_plans);
    line_library = nullptr;
    line_plans = nullptr;
}

static int section_count()
{
    return line_library ? track_first_lap_sections + track_lap_sections : 0;
}

static int32_t to_int32(int64_t v)
{
    return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// Whether lap-sequence entry e is a counted gate; an entry past the sequence
// (which the editor may have shortened) counts for nothing.
static bool entry_counted(int64_t e)
{
    return e >= 0 && e < track_lap_sequence.count &&
           *grow_array_at<int>(&track_lap_sequence, (int)e) < track_uncounted_gate;
}

int counted_gates(int n)
{
    const int first = track_first_lap_length, lap = track_lap_length;
    if (n <= 0) return 0;
    int64_t counted = 0;
    if (n < first) {
        for (int e = 0; e < n; e++) counted += entry_counted(e);
        return (int)counted;
    }
    if (lap <= 0) return track_first_lap_sections;
    const int64_t q = (int64_t)(n - first) / lap, r = (int64_t)(n - first) % lap;
    counted = track_first_lap_sections + q * track_lap_sections;
    for (int64_t e = 0; e < r; e++) counted += entry_counted(first + e);
    return to_int32(counted);
}

const track_checkpoint* lines_gate_checkpoint(int g)
{
    const int gate = track_gate_checkpoint(g);
    if (gate < 0 || gate >= track_checkpoint_list.count) return nullptr;
    return grow_array_at<track_checkpoint>(&track_checkpoint_list, gate);
}

int lines_section(int c)
{
    assert(c >= 0);
    const int first = track_first_lap_sections, lap = track_lap_sections;
    if (c < 0 || lap <= 0) return 0;
    return c < first ? c : first + (c - first) % lap;
}

int lines_expected_time(const line_slot* s)
{
    const int64_t price = (int64_t)(5.0 / sim_dt);  // ticks one failure costs
    int64_t e;
    if (s->runs > 0) {
        const int64_t tries = (int64_t)s->runs + s->failures;
        e = s->time2_sum / s->runs + (tries != 0 ? price * s->failures / tries : 0);
    } else {
        e = (int64_t)s->time2 * 5 / 4 + (s->failures > 0 ? price : 0);
    }
    return to_int32(e);
}

static float distance_squared(const line_point& a, const line_point& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

int lines_pick_eviction(int section)
{
    if (section < 0 || section >= section_count()) return -1;
    const line_slot* slots = line_library[section].slots;
    int64_t score[line_slots_per_section];
    int proven = 0;
    for (int i = 0; i < line_slots_per_section; i++) {
        score[i] = lines_expected_time(&slots[i]);
        if (slots[i].runs > slots[i].failures) proven++;
        if (slots[i].count <= 0) continue;
        bool unique = true;
        for (int j = 0; j < line_slots_per_section && unique; j++)
            if (j != i && slots[j].count > 0 && distance_squared(slots[i].points[0], slots[j].points[0]) < 4.0f)
                unique = false;
        if (unique) score[i] = score[i] * 3 / 4;
    }
    // Proven lines are kept while fewer than 23 of them exist.
    const bool protect = proven <= 22;
    int pick = -1;
    for (int i = 0; i < line_slots_per_section; i++) {
        if (slots[i].count <= 0) continue;
        if (protect && slots[i].runs > slots[i].failures) continue;
        if (pick < 0 || score[i] > score[pick]) pick = i;
    }
    return pick;
}

bool lines_segments_cross(const line_point& p, const line_point& q, const line_point& r, const line_point& s)
{
    const float nx = p.z - q.z, nz = q.x - p.x;
    const float a = nx * (r.x - p.x) + nz * (r.z - p.z);
    const float b = nx * (s.x - q.x) + nz * (s.z - q.z);
    return (a < 0) != (b < 0);
}

bool lines_segments_intersect(const line_point& p, const line_point& q, const line_point& r, const line_point& s)
{
    return lines_segments_cross(p, q, r, s) && lines_segments_cross(r, s, p, q);
}

// A segment's extent over the ground, and which segment it is.
struct segment_box {
    float x0, x1, z0, z1;
    int first;  // the segment runs from point first to first + 1
};

// Whether some segment of one line crosses some segment of the other. Two
// segments that cross share a point, so their boxes meet: only the segments
// of b whose boxes meet a segment's box are tested, found in b's segments
// sorted by their least x (a window as wide as b's widest segment), so long
// lines cost about their length, not the product of their lengths.
static bool lines_cross(const line_slot& a, const line_slot& b)
{
    std::vector<segment_box> boxes((size_t)(b.count - 1));
    float widest = 0;
    for (int j = 0; j + 1 < b.count; j++) {
        const line_point &r = b.points[j], &s = b.points[j + 1];
        boxes[(size_t)j] = {std::min(r.x, s.x), std::max(r.x, s.x), std::min(r.z, s.z), std::max(r.z, s.z), j};
        widest = std::max(widest, boxes[(size_t)j].x1 - boxes[(size_t)j].x0);
    }
    std::sort(boxes.begin(), boxes.end(), [](const segment_box& l, const segment_box& r) { return l.x0 < r.x0; });
    for (int i = 0; i + 1 < a.count; i++) {
        const line_point &p = a.points[i], &q = a.points[i + 1];
        const float x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x);
        const float z0 = std::min(p.z, q.z), z1 = std::max(p.z, q.z);
        // A foot of slack keeps the window's edge clear of rounding.
        const float from = x0 - widest - 1.0f;
        auto k = std::lower_bound(boxes.begin(), boxes.end(), from,
                                  [](const segment_box& box, float x) { return box.x0 < x; });
        for (; k != boxes.end() && k->x0 <= x1; ++k) {
            if (k->x1 < x0 || k->z1 < z0 || k->z0 > z1) continue;
            if (lines_segments_intersect(p, q, b.points[k->first], b.points[k->first + 1])) return true;
        }
    }
    return false;
}

static void free_slot(line_slot* slot)
{
    free(slot->points);
    line_slot_empty(slot);
}

// Makes room in a crowded section: each round throws out the line that
// crosses most others (the faster of equals), then the eviction pick.
static void prune_section(int section)
{
    line_slot* slots = line_library[section].slots;
    // Whether two lines cross does not change as others go: found once.
    bool crossed[line_slots_per_section][line_slots_per_section] = {};
    bool crossings_known = false;
    for (;;) {
        int occupied = 0;
        for (int i = 0; i < line_slots_per_section; i++) occupied += slots[i].count > 0;
        if (occupied <= lines_pruned_count) return;

        if (!crossings_known) {
            for (int i = 0; i < line_slots_per_section; i++)
                for (int j = i + 1; j < line_slots_per_section; j++)
                    crossed[i][j] = slots[i].count >= 2 && slots[j].count >= 2 && lines_cross(slots[i], slots[j]);
            crossings_known = true;
        }
        int crossings[line_slots_per_section] = {};
        for (int i = 0; i < line_slots_per_section; i++)
            for (int j = i + 1; j < line_slots_per_section; j++)
                if (slots[i].count >= 2 && slots[j].count >= 2 && crossed[i][j]) {
                    crossings[i]++;
                    crossings[j]++;
                }
        int candidate = -1;
        for (int i = 0; i < line_slots_per_section; i++) {
            if (crossings[i] <= 0) continue;
            if (candidate < 0 || crossings[i] > crossings[candidate]) {
                candidate = i;
                continue;
            }
            if (crossings[i] != crossings[candidate]) continue;
            const line_slot &a = slots[i], &c = slots[candidate];
            const bool a_runs = a.runs > 0, c_runs = c.runs > 0;
            if ((a_runs && !c_runs) || (a_runs && c_runs && a.time2_sum / a.runs < c.time2_sum / c.runs) ||
                (!a_runs && !c_runs && a.time2 < c.time2))
                candidate = i;
        }
        if (candidate >= 0) free_slot(&slots[candidate]);
        const int pick = lines_pick_eviction(section);
        if (pick >= 0) free_slot(&slots[pick]);
        if (candidate < 0 && pick < 0) return;
    }
}

// Brings a stored line's statistics into range: halving keeps the per-run
// averages of the sums, then every value is limited.
static void clamp_statistics(line_slot* s)
{
    auto too_large = [s] {
        return s->time2_sum > lines_max_sum || s->runs > lines_max_count || s->failures > lines_max_count;
    };
    if (too_large()) {
        int halvings = 0;
        do {
            const int32_t half = s->runs / 2;
            if (half != 0) {
                s->time_sum = to_int32((int64_t)s->time_sum / s->runs * half);
                s->time2_sum = to_int32((int64_t)s->time2_sum / s->runs * half);
                s->runs = half;
            }
            s->failures /= 2;
        } while (++halvings < 17 && too_large());
    }
    if (s->time_sum > lines_max_sum) s->time_sum = lines_max_sum;
    if (s->time2_sum > lines_max_sum) s->time2_sum = lines_max_sum;
    if (s->runs > lines_max_count) s->runs = lines_max_count;
    if (s->failures > lines_max_count) s->failures = lines_max_count;
}

// Bytes the reader has taken from the file (a peeked byte not counted): in a
// file of vfs_open_bounded, the index of the next byte in its copy.
static int consumed(const vfs_file* f)
{
    return (int)f->position - (f->pushed_back >= 0 ? 1 : 0);
}

static bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

static void skip_blanks(vfs_file* f)
{
    int c;
    while ((c = vfs_peekc(f)) == '\n' || is_blank(c)) vfs_getc(f);
}

// Whether nothing but blanks stands between the reader and the last line break.
static bool at_line_start(const vfs_file* f)
{
    int i = consumed(f);
    while (i > 0 && is_blank(f->memory[i - 1])) i--;
    return i > 0 && f->memory[i - 1] == '\n';
}

// Reads past the rest of the text line, its line break included.
static void skip_text_line(vfs_file* f)
{
    int c;
    while ((c = vfs_getc(f)) >= 0 && c != '\n') {
    }
}

// Whether the text line from the reader's position holds a section count, a
// line header, or both (1, 9 or 10 whole numbers and nothing after them but a
// point): what the saver writes on a text line of its own. A damaged point
// ("6 7 8] 9 10", "6 7 8 9 10") never looks like one.
static bool entry_line_ahead(const vfs_file* f)
{
    const char* text = f->memory;
    const int end = (int)f->limit;
    int i = consumed(f), numbers = 0;
    for (;;) {
        while (i < end && is_blank(text[i])) i++;
        if (i == end || text[i] == '\n' || text[i] == '[') break;
        if (text[i] == '+' || text[i] == '-') i++;
        const int digits = i;
        while (i < end && text[i] >= '0' && text[i] <= '9') i++;
        if (i == digits || (i < end && !is_blank(text[i]) && text[i] != '\n' && text[i] != '[')) return false;
        numbers++;
    }
    return numbers == 1 || numbers == 9 || numbers == 10;
}

// Reads past the text lines in front of a line header or a section count that
// cannot be one: the points of a header that did not scan, more points than a
// header counted, or a point line that lost its "[".
static void skip_stray_points(vfs_file* f)
{
    skip_blanks(f);
    int c;
    while ((c = vfs_peekc(f)) >= 0 && !(c >= '0' && c <= '9') && c != '+' && c != '-') {
        skip_text_line(f);
        skip_blanks(f);
    }
}

// Bytes of the shortest point text, "[0 0 0]0 0".
constexpr int shortest_point = 10;

enum point_read {
    point_good,   // five numbers
    point_bad,    // a point that does not scan; the reader is past it
    point_stuck,  // no point here but the next entry: nothing was taken
};

// Reads " [ %f %f %f ] %f %f ". The saver writes every point on a text line of
// its own, and that is what a damaged one is read past: a point that does not
// scan ("inf", "nan", a typo, a lost bracket, text glued to its last number)
// is read to the end of its text line, and a text line that is no point and no
// entry of the file (a point that lost its "[", "(6 7 8] 9 10") stands for the
// point it replaced. A scan does not go on into a text line that holds a line
// header or a section count (a point that lost its last numbers), and such a
// line where a point should start ends the line's points.
static point_read read_point(vfs_file* f, line_point* p)
{
    skip_blanks(f);
    const int c = vfs_peekc(f);
    if (c < 0) return point_stuck;
    if (c != '[') {
        if (at_line_start(f) && entry_line_ahead(f)) return point_stuck;
        skip_text_line(f);  // a point line without its "[", or more text after the point before
        return point_bad;
    }
    vfs_getc(f);
    float* fields[5] = {&p->x, &p->y, &p->z, &p->speed, &p->roll_angle};
    for (int i = 0; i < 5; i++) {
        skip_blanks(f);
        bool new_line = at_line_start(f);
        if (new_line && entry_line_ahead(f)) return point_bad;
        if (i == 3) {
            if (vfs_peekc(f) != ']') {
                if (!new_line) skip_text_line(f);
                return point_bad;
            }
            vfs_getc(f);
            skip_blanks(f);
            new_line = at_line_start(f);
            if (new_line && entry_line_ahead(f)) return point_bad;
        }
        if (vfs_scanf(f, "%f", fields[i]) != 1) {
            if (!new_line) skip_text_line(f);
            return point_bad;
        }
    }
    // After the last number: its line's end, or what may follow a point on the
    // same text line (the next point, a line header or a section count).
    int next;
    while (is_blank(next = vfs_peekc(f))) vfs_getc(f);
    if (next < 0 || next == '\n' || next == '[' || (next >= '0' && next <= '9') || next == '+' || next == '-')
        return point_good;
    skip_text_line(f);
    return point_bad;
}

// A point a robot can ride and the saver can write back: every number finite
// ("1e39" reads as infinity, which would be saved as "inf" and not read again).
static bool point_usable(const line_point& p)
{
    return all_finite({p.x, p.y, p.z, p.speed, p.roll_angle});
}

// A stored line the reader takes back: every point usable.
static bool line_usable(const line_slot& s)
{
    for (int j = 0; j < s.count; j++)
        if (!point_usable(s.points[j])) return false;
    return true;
}

int lines_read_line(vfs_file* f, line_slot* slot)
{
    assert(f->memory);
    int32_t v[9];
    skip_stray_points(f);
    const int before = consumed(f);
    const int got = vfs_scanf(f, " %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                              &v[7], &v[8]);
    // A header that takes no byte fails the same way for every later read.
    if (got < 0 || (got < 9 && consumed(f) == before)) return 0;
    // A header that does not scan is a bad entry: its text line and the
    // points under it are read past, and the next line header reads.
    if (got < 9) {
        skip_text_line(f);
        skip_stray_points(f);
        return 1;
    }
    const int32_t count = v[0];
    line_point p;
    if (!slot) {
        for (int32_t i = 0; i < count && read_point(f, &p) != point_stuck; i++) {
        }
        return 1;
    }
    // The array grows as points parse, so a count the file cannot back
    // allocates nothing for it.
    line_point* points = nullptr;
    int32_t capacity = 0;
    bool usable = true;
    for (int32_t i = 0; i < count; i++) {
        const point_read r = read_point(f, &p);
        if (r == point_stuck) {
            free(points);
            return 1;
        }
        // A point that does not scan or is not finite makes the whole line a
        // bad entry: the rest of its points are read past, so the lines after
        // it still load.
        if (!usable || r == point_bad || !point_usable(p)) {
            usable = false;
            continue;
        }
        if (i == capacity) {
            // No more points than the rest of the file could hold.
            const int64_t room = (int64_t)i + 1 + (f->limit - consumed(f)) / shortest_point;
            const int64_t grown = std::min({capacity ? (int64_t)capacity * 2 : 16, (int64_t)count, room});
            capacity = (int32_t)grown;
            points = static_cast<line_point*>(xrealloc(points, sizeof(line_point) * (size_t)capacity));
        }
        points[i] = p;
    }
    if (count < 0) return 1;  // read as points that do not parse
    if (!usable) {
        free(points);
        return 1;
    }
    free(slot->points);
    slot->points = points;
    slot->count = count;
    slot->time = v[1];
    slot->time2 = v[2];
    slot->runs = v[3];
    slot->best_time = v[4];
    slot->best_time2 = v[5];
    slot->time_sum = v[6];
    slot->time2_sum = v[7];
    slot->failures = v[8];
    slot->id = ++line_id_counter;
    clamp_statistics(slot);
    return 1;
}

void lines_save_file(const char* name)
{
    if (!learn_lines || !line_library) return;
    char* path = track_file_path(name);
    if (!path) return;
    vfs_replacement r;
    if (!vfs_replace_begin(&r, path)) {
        free(path);
        return;
    }
    const int sections = section_count();
    bool ok = vfs_printf(r.file, "ct03 %d\n", sections) >= 0;
    for (int k = 0; k < sections && ok; k++) {
        const line_slot* slots = line_library[k].slots;
        int stored = 0;
        for (int i = 0; i < line_slots_per_section; i++) stored += slots[i].count > 0 && line_usable(slots[i]);
        ok = vfs_printf(r.file, "%d\n", stored) >= 0;
        for (int i = 0; i < line_slots_per_section && ok; i++) {
            const line_slot& s = slots[i];
            if (s.count <= 0 || !line_usable(s)) continue;
            ok = vfs_printf(r.file, "%d %d %d %d %d %d %d %d %d\n", s.count, s.time, s.time2, s.runs, s.best_time,
                            s.best_time2, s.time_sum, s.time2_sum, s.failures) >= 0;
            for (int j = 0; j < s.count && ok; j++) {
                const line_point& p = s.points[j];
                ok = vfs_printf(r.file, "[%f %f %f] %f %f\n", (double)p.x, (double)p.y, (double)p.z, (double)p.speed,
                                (double)p.roll_angle) >= 0;
            }
        }
    }
    if (!vfs_replace_end(&r, ok)) vorl_log("Could not save the lines file %s; the old file is kept\n", path);
    free(path);
}

void lines_remember()
{
    if (!line_library) return;
    if (lines_current_skill >= 0 && lines_current_skill < lines_skill_count)
        lines_save_file(lines_file_names[lines_current_skill]);
    const int sections = section_count();
    for (int k = 0; k < sections; k++)
        for (line_slot& slot : line_library[k].slots) free_slot(&slot);
}

// Reads the lines of an open lines file into the library; a file for another
// section count leaves it empty, and a count that does not parse ends it.
static void read_lines_file(vfs_file* f)
{
    const int sections = section_count();
    int stored_sections;
    if (vfs_scanf(f, "ct03 %d ", &stored_sections) != 1 || stored_sections != sections) return;
    for (int k = 0; k < stored_sections; k++) {
        int lines;
        if (vfs_scanf(f, " %d ", &lines) != 1) return;
        if (runtime_settings.debug_level >= 1) vorl_log("%d: %d\n", k, lines);
        line_slot* slots = line_library[lines_section(k)].slots;
        for (int w = 0; w < lines; w++)
            if (!lines_read_line(f, w < line_slots_per_section ? &slots[w] : nullptr)) return;
    }
}

void lines_load(int skill)
{
    assert(skill >= 0 && skill < lines_skill_count);
    lines_current_skill = skill;
    if (!line_library || skill < 0 || skill >= lines_skill_count) return;
    char* path = track_file_path(lines_file_names[skill]);
    vfs_file* f = path ? vfs_open_bounded(path, lines_file_bound) : nullptr;
    free(path);
    if (f) {
        read_lines_file(f);
        vfs_close(f);
    }
    if (lines_hooks.loading_screen) lines_hooks.loading_screen("Analyzing lines...");
    for (int k = 0; k < track_first_lap_sections; k++) prune_section(k);
    lines_plan_all();
}

void lines_reset_picks()
{
    const int sections = section_count();
    for (int k = 0; k < sections; k++)
        for (line_slot& slot : line_library[k].slots) slot.last_pick = -1000000;
}

// ---------------------------------------------------------------------------
// Plans

constexpr int slots_n = line_slots_per_section;

void lines_circle_centre(float out[3], const line_point& a, const line_point& b, const line_point& c)
{
    const double dx = (double)b.x - a.x, dz = (double)b.z - a.z;
    const double e = ((double)c.x - b.x) / 2, f = ((double)c.z - b.z) / 2;
    const double mx = a.x + dx / 2, mz = a.z + dz / 2;
    const double l = dz * e - dx * f;
    // Nearly collinear points: a centre far out to the side.
    const double t = std::abs(l) > 1e-6 ? (e * (b.x + e) + f * (b.z + f) - (e * mx + f * mz)) / l : 1000000.0;
    out[0] = (float)(mx + dz * t);
    out[1] = a.y;
    out[2] = (float)(mz - dx * t);
}

static double horizontal_distance(const float k[3], const line_point& p)
{
    const double dx = (double)p.x - k[0], dz = (double)p.z - k[2];
    return std::sqrt(dx * dx + dz * dz);
}

// link[i][j]: line j of section next may follow line i of section cur, when it
// starts on i's final turning circle, goes on along it and is not much slower.
static void find_links(bool link[slots_n][slots_n], int cur, int next)
{
    const line_slot* from = line_library[cur].slots;
    const line_slot* to = line_library[next].slots;
    for (int i = 0; i < slots_n; i++) {
        for (int j = 0; j < slots_n; j++) link[i][j] = false;
        const line_slot& a = from[i];
        if (a.count < 3) continue;
        const line_point& end = a.points[a.count - 1];
        float k[3];
        lines_circle_centre(k, a.points[a.count - 3], a.points[a.count - 2], end);
        const double r = horizontal_distance(k, end);
        const double inner = std::max(r - 2.5, 0.0), outer = r + 2.5;
        for (int j = 0; j < slots_n; j++) {
            const line_slot& b = to[j];
            if (b.count < 2) continue;
            const double d0 = horizontal_distance(k, b.points[0]), d1 = horizontal_distance(k, b.points[1]);
            link[i][j] = std::fabs(end.speed) <= std::fabs(b.points[0].speed) + 15.0f && inner * inner <= d0 * d0 &&
                         d0 * d0 <= outer * outer && std::fabs(d1 - d0) <= 2.0;
        }
    }
}

static float clamp01(float v)
{
    return v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;  // a value that is not a number counts as 0
}

// The cost a chain adds for a line in a plan mode (ticks, or a rank in mode 3).
static int64_t line_cost(const line_slot& s, int mode)
{
    const int64_t runs = s.runs, failures = s.failures;
    if (mode == 3) {
        if (runs + failures >= 6 && failures > 4 * runs) return 100000;
        uint32_t tries = (uint32_t)(runs + 4 * failures);
        if (tries == 0) return 0;
        int bits = 0;
        for (; tries; tries >>= 1) bits++;
        return (bits + 4) * 1000;
    }
    if (runs < (mode == 2 ? 1 : 5)) return 1000000;
    const float price = (float)(5.0 / sim_dt);
    const float average = (float)s.time_sum / (float)runs;
    const float share = (float)failures / (float)(runs + failures);
    const float weight = mode == 0 ? clamp01(share) : mode == 1 ? clamp01(share * 8.0f / 7.0f) : clamp01(4.0f * share);
    return (int64_t)((double)average + (double)price * weight);
}

void lines_link_costs(uint8_t (*back)[slots_n][slots_n], int cost[slots_n][slots_n], int a, int n, int mode)
{
    for (int s = 0; s < slots_n; s++)
        for (int j = 0; j < slots_n; j++) cost[s][j] = lines_no_chain;
    if (!line_library || a < 0) return;
    bool link[slots_n][slots_n];
    int64_t c[slots_n];
    for (int number = a; number < a + n; number++) {
        const int cur = lines_section(number);
        find_links(link, cur, lines_section(number + 1));
        for (int i = 0; i < slots_n; i++) c[i] = line_cost(line_library[cur].slots[i], mode);
        if (number == a) {
            for (int i = 0; i < slots_n; i++)
                for (int j = 0; j < slots_n; j++) cost[i][j] = link[i][j] ? to_int32(c[i]) : lines_no_chain;
            continue;
        }
        uint8_t(*layer)[slots_n] = back[number - a - 1];
        for (int s = 0; s < slots_n; s++) {
            int row[slots_n];
            for (int j = 0; j < slots_n; j++) {
                int64_t best = lines_no_chain;
                uint8_t before = lines_no_line;
                for (int k = 0; k < slots_n; k++) {
                    if (!link[k][j]) continue;
                    const int64_t sum = cost[s][k] + c[k];
                    if (sum < best) {
                        best = sum;
                        before = (uint8_t)k;
                    }
                }
                row[j] = to_int32(best);
                layer[s][j] = before;
            }
            memcpy(cost[s], row, sizeof row);
        }
    }
}

// The id of a line a plan may name: one run to the end at least 5 times.
static int proven_id(int section, int line)
{
    const line_slot& s = line_library[section].slots[line];
    return s.runs >= 5 ? s.id : 0;
}

// Plan entries base + 1 .. base + n - 1 traced back from line end of the
// section after the run on the chain from line start; base is the start's.
static void trace_plan(int* plan, uint8_t (*back)[slots_n][slots_n], int base, int n, int start, int end)
{
    int line = end;
    for (int k = n - 1; k >= 1; k--) {
        if (line != lines_no_line) line = back[k - 1][start][line];
        plan[base + k] = line == lines_no_line ? 0 : proven_id(lines_section(base + k), line);
    }
    plan[base] = proven_id(lines_section(base), start);
}

void lines_plan_mode(int* plan, int mode)
{
    const int first = track_first_lap_sections, lap = track_lap_sections;
    if (!line_library || first <= 0 || lap <= 0) return;
    auto* back = static_cast<uint8_t(*)[slots_n][slots_n]>(
        xmalloc(sizeof(uint8_t[slots_n][slots_n]) * (size_t)std::max(first, lap)));
    int cost[slots_n][slots_n];

    // The cheapest closed later lap, and the cheapest first lap leading into it.
    lines_link_costs(back, cost, first, lap, mode);
    int u = 0;
    for (int i = 1; i < slots_n; i++)
        if (cost[i][i] < cost[u][u]) u = i;
    const int normal_lap = cost[u][u];
    trace_plan(plan, back, first, lap, u, u);

    lines_link_costs(back, cost, 0, first, mode);
    int v = 0;
    for (int i = 1; i < slots_n; i++)
        if (cost[i][u] < cost[v][u]) v = i;
    const int first_lap = cost[v][u];
    trace_plan(plan, back, 0, first, v, u);

    if (runtime_settings.debug_level >= 1) {
        vorl_log("First lap: %f\n", first_lap * sim_dt);
        vorl_log("Normal lap: %f\n", normal_lap * sim_dt);
    }
    free(back);
}

void lines_plan_all()
{
    const int sections = section_count();
    if (sections <= 0) return;
    for (int mode = 0; mode < 3; mode++) lines_plan_mode(line_plans + mode * sections, mode);
}

