// The default track's lines files, one per robot skill, made by the line
// maker from the course's centre line, ground, jumps, gates and start posts,
// each checked first: every flight off a jump, of every line, must land on
// that jump's down slope, and every lap line must fly every jump.
#include <cstdio>

#include "course.h"
#include "datagen.h"
#include "line_maker.h"

// The flights off the jumps as a table (jump, line, take-off and landing arc,
// the ground's slope at the landing); a bad one fails the generator.
static void check_flights(const line_maker_course& c, const char* name,
                          const std::vector<line_maker_flight>& flights)
{
    std::string table, bad;
    for (const line_maker_flight& f : flights) {
        if (f.jump < 0) continue;
        char row[160];
        snprintf(row, sizeof row, "%-16s %-14s line %2d  take-off %7.1f  landing %7.1f  slope %6.3f  %s\n",
                 c.jumps[(size_t)f.jump].name, name, f.line, (double)f.take_off, (double)f.landing, (double)f.slope,
                 f.good ? "good" : f.take_off < 0 ? "NOT FLOWN" : "LANDS OFF ITS DOWN SLOPE");
        table += row;
        if (!f.good) bad += row;
    }
    if (!bad.empty()) datagen_error(std::string("a line does not land a jump on its down slope:\n") + bad +
                                    "every flight off a jump:\n" + table);
}

void datagen_lines()
{
    line_maker_course c;
    c.centre = course_centre_line();
    c.ground = course_ground_height;
    // The lowest first friction point among the ground types the course runs on.
    c.friction = 0.95f;
    course_gates(&c.gate_x, &c.gate_z, &c.normal_lap);
    c.first_lap = c.normal_lap;
    course_grid_places(&c.post_x, &c.post_z);
    c.half_width = course_half_width_at;
    c.jumps = course_jumps();
    // The higher skills corner nearer the grip and run faster on the straights.
    const struct {
        const char* name;
        line_maker_skill skill;
    } files[] = {{"lines_novice", {0.45f, 40}}, {"lines_amateur", {0.55f, 48}}, {"lines_expert", {0.65f, 56}}};
    for (const auto& f : files) {
        const line_maker_lines lines = line_maker_make(c, f.skill);
        check_flights(c, f.name, lines.flights);
        datagen_add(std::string(course_track_folder) + "/" + f.name,
                    std::vector<uint8_t>(lines.file.begin(), lines.file.end()));
    }
}
