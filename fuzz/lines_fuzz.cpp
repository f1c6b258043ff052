// The lines file, read as a session start reads it into the line library of a
// track, then pruned and planned. The first byte picks the track's sections
// (first-lap and later-lap counted gates), the rest is the file. What loads
// goes round twice: save, load, save; the second save must equal the first,
// or a save would change the lines it keeps. After each load no first-lap
// section holds more than 43 lines and no empty slot holds points.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz.h"
#include "robots/lines.h"
#include "shell/level.h"
#include "track/gates.h"
#include "track/track.h"

static const char* const file = "lines_amateur";

// Makes an empty library for s1 first-lap and sn later-lap counted gates (and
// one uncounted gate on each lap) through the timing-gates reader.
static void make_library(int s1, int sn)
{
    std::string text = "checkpoints:\n10 [0 0 0] [0 0 1]\n10 [10 0 0] [0 0 1]\n10 [20 0 0] [0 0 1]\n";
    for (int lap = 0; lap < 2; lap++) {
        text += lap == 0 ? "firstlap:\n" : "\nnormallap:\n";
        for (int i = 0; i < (lap == 0 ? s1 : sn); i++) text += (i == 1 ? "100001 " : "") + std::to_string(i % 3) + " ";
    }
    fuzz::write("fuzzlines/timing_gates", text + "\n");
    track_gates_read("@fuzzlines/timing_gates");
    lines_library_create();
    if (!line_library) fuzz::fail("the timing gates make no line library");
}

static void check_library()
{
    for (int s = 0; s < track_first_lap_sections + track_lap_sections; s++) {
        int occupied = 0;
        for (const line_slot& slot : line_library[s].slots) {
            occupied += slot.count > 0;
            if (slot.count <= 0 && slot.points) fuzz::fail("section %d holds points in an empty slot", s);
        }
        if (s < track_first_lap_sections && occupied > 43)
            fuzz::fail("first-lap section %d keeps %d lines after the load", s, occupied);
    }
}

static std::string load_and_save()
{
    learn_lines = 0;
    lines_remember();
    lines_load(1);
    check_library();
    learn_lines = 1;
    lines_save_file(file);
    return fuzz::read(fuzz::home() + "fuzzlines/" + file);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    level_connect();
    fuzz::setup();
    track_folder = "fuzzlines";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const int layouts[4][2] = {{1, 1}, {2, 3}, {1, 2}, {3, 1}};
    const int* layout = layouts[data[0] % 4];
    make_library(layout[0], layout[1]);
    fuzz::write(std::string("fuzzlines/") + file, data + 1, size - 1);
    const std::string first = load_and_save();
    const std::string second = load_and_save();
    if (first != second)
        fuzz::fail("saving the lines again changes them:\n--- first save\n%s\n--- second save\n%s", first.c_str(),
                   second.c_str());
    learn_lines = 0;
    lines_current_skill = -1;
    lines_remember();
    lines_library_free();
    track_gates_free();
    return 0;
}
