// The default points series: three events on the default track, a round of
// two events and then a round of one, against nine robot entrants.
#include <string>
#include <vector>

#include "course.h"
#include "datagen.h"

// Points for places 1 to 40: 25, 22, 20, 18, 16, then 15 down to 1, then 0.
static std::string points_line(bool scored)
{
    std::string line;
    for (int place = 0; place < 40; place++) {
        static const int top[5] = {25, 22, 20, 18, 16};
        const int points = !scored ? 0 : place < 5 ? top[place] : place < 20 ? 20 - place : 0;
        line += std::to_string(points) + (place < 39 ? " " : "\n");
    }
    return line;
}

void datagen_series()
{
    struct event {
        const char* title;
        int minutes, laps;
        bool closes_round;
    };
    static const event events[3] = {
        {"Spring Round Moto 1", 0, 3, false},
        {"Spring Round Moto 2", 5, 1, true},
        {"Summer Final", 0, 4, true},
    };
    std::string text = "\"Millbrook Championship\"\n9 Amateur\n21 27 34 42 55 63 71 88 96\n3\n";
    for (const event& e : events) {
        text += std::string("\"") + e.title + "\" " + course_track_folder + " " + std::to_string(e.minutes) + " " +
                std::to_string(e.laps) + "\n";
        text += points_line(true);
        text += points_line(e.closes_round);
    }
    datagen_add("championship.series", std::vector<uint8_t>(text.begin(), text.end()));
}
