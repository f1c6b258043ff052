// The ride program's control script.
#include "tools/ride/script.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/controls.h"
#include "sim/rider.h"

// Turns a text script into a list of commands and carries them out one at a time on a bike.
// ride_read_script splits each line into words, checks them with the two number parsers and the
// name table, and appends a ride_command. ride_apply then matches the name again and either stores
// the value in the held controls or calls a setter on the rider. It reports nothing for a name it
// doesn't match, so checking is left to the reader.
bool ride_parse_number(const char* text, double lo, double hi, double* out)
{
    if (!text || !*text) return false;
    // strtod sets errno on a range error but doesn't clear it on success, so an old error would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const double v = strtod(text, &end);
    // The end test refuses trailing text such as "12x". NaN would slip through both range
    // comparisons, so isfinite has to catch it.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ride_parse_count(const char* text, long lo, long hi, long* out)
{
    double v;
    // Parsing as a double first means "1e3" counts as 1000, while "2.5" fails because its floor is
    // 2.
    if (!ride_parse_number(text, (double)lo, (double)hi, &v) || v != std::floor(v)) return false;
    *out = (long)v;
    return true;
}

// Keep in step with the chain in ride_apply: a name found only here is accepted and then does
// nothing.
static const char* const command_names[] = {
    "throttle", "clutch", "front_brake", "rear_brake", "brakes", "steer", "lean", "dab", "back_up", "gear",
    "shift", "auto_shift", "auto_dab", "front_antilock", "rear_antilock", "stop_wheelies", "arcade", "aid_term",
    "auto_align"};

static bool known_command(const std::string& name)
{
    for (const char* c : command_names)
        if (name == c) return true;
    return false;
}

bool ride_read_script(const std::string& path, int bikes, std::vector<ride_command>* out)
{
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        fprintf(stderr, "ride: can't open script '%s': %s\n", path.c_str(), strerror(errno));
        return false;
    }
    char buffer[512];
    int line = 0;
    bool ok = true;
    while (ok && fgets(buffer, sizeof buffer, f)) {
        line++;
        // No newline before the end of the file means fgets filled the buffer; the rest would
        // otherwise be read as a new line.
        if (!strchr(buffer, '\n') && !feof(f)) {
            fprintf(stderr, "ride: script line %d is too long\n", line);
            ok = false;
            break;
        }
        if (char* hash = strchr(buffer, '#')) *hash = '\0';
        std::vector<std::string> words;
        for (char* w = strtok(buffer, " \t\r\n"); w; w = strtok(nullptr, " \t\r\n")) words.push_back(w);
        if (words.empty()) continue;
        ride_command c{};
        c.line = line;
        // Stays -1, meaning every bike, when the fourth word is absent.
        c.bike = -1;
        long bike = -1;
        if (words.size() < 3 || words.size() > 4) {
            fprintf(stderr, "ride: script line %d: expected TICK NAME VALUE [BIKE]\n", line);
            ok = false;
        } else if (!ride_parse_count(words[0].c_str(), 0, 100000000, &c.tick)) {
            fprintf(stderr, "ride: script line %d: bad tick '%s'\n", line, words[0].c_str());
            ok = false;
        } else if (!known_command(words[1])) {
            fprintf(stderr, "ride: script line %d: unknown control '%s'\n", line, words[1].c_str());
            ok = false;
        } else if (!ride_parse_number(words[2].c_str(), -1e6, 1e6, &c.value)) {
            fprintf(stderr, "ride: script line %d: bad value '%s'\n", line, words[2].c_str());
            ok = false;
        } else if (words.size() == 4 && !ride_parse_count(words[3].c_str(), 0, bikes - 1, &bike)) {
            fprintf(stderr, "ride: script line %d: no bike '%s'\n", line, words[3].c_str());
            ok = false;
        } else {
            c.name = words[1];
            c.bike = (int)bike;
            // Commands keep file order, not tick order, and those before a faulty line stay in
            // out.
            out->push_back(c);
        }
    }
    // fgets returns null both at the end and on a read error; ferror tells them apart.
    if (ok && ferror(f)) {
        fprintf(stderr, "ride: can't read script '%s'\n", path.c_str());
        ok = false;
    }
    fclose(f);
    return ok;
}

// Ignores c.tick and c.bike, so the caller picks the moment and the rider. Script gears are one
// higher than the setter's: "gear 1" passes 0.
void ride_apply(rider* r, rider_controls* h, const ride_command& c)
{
    const float v = (float)c.value;
    // Truncates toward zero, so 1.9 gives 1.
    const int flag = (int)c.value;
    const std::string& n = c.name;
    if (n == "throttle") h->throttle = v;
    else if (n == "clutch") h->clutch = v;
    else if (n == "front_brake") h->front_brake = v;
    else if (n == "rear_brake") h->rear_brake = v;
    else if (n == "brakes") h->front_brake = h->rear_brake = v;
    else if (n == "steer") h->steer = v;
    else if (n == "lean") h->lean = v;
    else if (n == "dab") h->dab = v;
    else if (n == "back_up") h->back_up = v;
    else if (n == "shift") h->shift = flag;
    else if (n == "gear") rider_set_gear(r, flag - 1);
    else if (n == "auto_shift") rider_set_auto_shift(r, flag);
    else if (n == "auto_dab") rider_set_auto_dab(r, flag);
    else if (n == "front_antilock") rider_set_front_brake(r, flag);
    else if (n == "rear_antilock") rider_set_rear_brake(r, flag);
    else if (n == "stop_wheelies") rider_set_stop_wheelies(r, flag);
    else if (n == "arcade") rider_set_arcade(r, flag);
    else if (n == "aid_term") rider_set_flag_bit0(r, flag);
    else if (n == "auto_align") rider_set_auto_align(r, flag);
}
