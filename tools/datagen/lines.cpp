// The default track's lines files, one per robot skill, made by the line
// maker from the course's centre line, ground, gates and start posts.
#include "course.h"
#include "datagen.h"
#include "line_maker.h"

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
    // The higher skills corner nearer the grip and run faster on the straights.
    const struct {
        const char* name;
        line_maker_skill skill;
    } files[] = {{"lines_novice", {0.45f, 40}}, {"lines_amateur", {0.55f, 48}}, {"lines_expert", {0.65f, 56}}};
    for (const auto& f : files) {
        const std::string text = line_maker_file(c, f.skill);
        datagen_add(std::string(course_track_folder) + "/" + f.name, std::vector<uint8_t>(text.begin(), text.end()));
    }
}
