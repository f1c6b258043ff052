// ride: a headless ride of one or more bikes on a terrain built in memory (or a
// track folder of the game data), driven by a control script, printing one CSV
// line per bike and tick. It runs the race tick as the game does (ground pass,
// world step, emptying of the contact group, physics step) and gives the held
// controls to the riders every tick as the game's fixed step does, so the same
// script always prints the same bytes. `ride --help` says how to use it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "platform/window.h"
#include "resources/mt.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "shell/hooks.h"
#include "shell/level.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/controls.h"
#include "sim/engine.h"
#include "sim/gate_log.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/start_setup.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "tools/ride/script.h"
#include "track/gates.h"
#include "track/track.h"

// The terrain: 128 tiles a side, samples 2 ft apart (512 ft square).
constexpr int size_log2 = 7;
constexpr float cell = 2;
// Start line: bikes side by side across x, facing -z from z = start_z.
constexpr float start_x = 200;
constexpr float start_z = 480;
constexpr float bike_spacing = 8;
// Where the ramp and the ledge begin, feet ahead of the start.
constexpr float feature_ahead = 60;
constexpr float ramp_length = 40;
constexpr int max_bikes = rider_slot_count;

struct options {
    std::string terrain = "flat";
    std::string track;  // a track folder instead of a built terrain
    double value = NAN;  // the terrain's parameter, NAN for its default
    int bikes = 1;
    std::string bike;
    long ticks = 1280;
    bool ticks_given = false;
    int laps = 0;      // the race's laps; 0 a race without a lap limit, for the ticks
    std::string home;  // the data home (XDG_DATA_HOME) to keep; empty: a fresh one
    double drop = 0;
    bool hold_upright = false;
    bool help = false;
    std::string script;
    int robots = 0;  // the first bikes ridden by robots (with --track)
    int skill = 0;   // the robots' lines file: 0 novice, 1 amateur, 2 expert
};

static const char usage_text[] =
    "usage: ride [--terrain KIND[:VALUE] | --track FOLDER] [--bikes N] [--bike NAME]\n"
    "            [--ticks N] [--drop FEET] [--hold-upright] [--script FILE]\n"
    "            [--robots N [--skill SKILL]] [--laps N] [--home DIR]\n"
    "       ride --help\n";

static const char help_text[] =
    "\n"
    "Rides bikes headless through the game's race tick and prints one CSV line per\n"
    "bike and tick on standard output. The same options and script always print\n"
    "the same bytes.\n"
    "\n"
    "Options:\n"
    "  --terrain KIND[:VALUE]  the ground, built in memory (default flat):\n"
    "      flat            level ground\n"
    "      slope[:GRADE]   rising ahead by GRADE feet per foot (default 0.1; below 0\n"
    "                      it falls)\n"
    "      ramp[:GRADE]    level, then 60 ft ahead a 40 ft ramp of GRADE (default\n"
    "                      0.3) ending in a drop back to the ground: a jump\n"
    "      drop[:FEET]     level, then 60 ft ahead a ledge FEET high (default 3)\n"
    "                      down to lower ground\n"
    "  --track FOLDER    a track folder of the game data instead (for example\n"
    "                    \"ridevazava\"); loading it needs a display. The bikes start\n"
    "                    on its grid as a race places them (bike N at gate N + 1,\n"
    "                    rows of the gate 10 ft apart), just clear of the ground,\n"
    "                    and the race starts as the game's does: the flagger\n"
    "                    walks out 5 s in and the start gate drops 13 to 15 s in\n"
    "                    (the tick is printed on standard error); before it only\n"
    "                    the raised gate holds a bike back. The script's bikes\n"
    "                    put a foot down when stopped, as the game's player does\n"
    "                    with its default options, so a bike waiting on the grid\n"
    "                    stands (the script's auto_dab changes it)\n"
    "  --bikes N         N bikes side by side, 8 ft apart across x (1-160; default 1)\n"
    "  --bike NAME       the kind of bike, one of the names below (default\n"
    "                    crf450(2013), the first)\n"
    "  --ticks N         ticks to ride, 128 to the second (default 1280)\n"
    "  --drop FEET       start with the tyres FEET above the ground (default 0)\n"
    "  --hold-upright    hold each frame at zero lean and its bars straight\n"
    "  --script FILE     the control script (below); without one nobody rides\n"
    "  --robots N        with --track: the first N bikes are robots set up as a\n"
    "                    race sets them: each takes the next robot profile's bike,\n"
    "                    number and rider, with the rider's own default setup and\n"
    "                    the profile's riding style, and rides the track's lines;\n"
    "                    the script does not drive them\n"
    "  --skill SKILL     the robots' lines: novice, amateur or expert (default\n"
    "                    novice)\n"

    "  --laps N          with --track: a race of N laps (1-100); the ride ends\n"
    "                    once every bike has finished, or after --ticks (default\n"
    "                    10 minutes a lap). Without it the race has no lap limit:\n"
    "                    nobody finishes, and the robots race on lap after lap\n"
    "                    for all the ticks\n"
    "  --home DIR        keep what the ride writes (the race's results.txt) in\n"
    "                    DIR/Corvale/, as XDG_DATA_HOME=DIR would; without it the\n"
    "                    ride uses a fresh temporary folder, removed at the end\n"
    "                    (also when SIGINT or SIGTERM stops the ride early), and\n"
    "                    never the user's own\n"
    "  --help            this text\n"
    "\n"
    "The bikes start facing -z with the setup the game starts with, so they steer\n"
    "and balance as in the game: the handling of its Stability slider at 100\n"
    "(leveling 20, roll damping 80, roll limit 35 degrees with factor 32, steering\n"
    "damping 45 and strength 75, no direct steering, slow damping 40 with factor\n"
    "2, ...) and the foot down up to 20 mph. Everything else is the rider's own\n"
    "default: first gear, clutch 0, front antilock on, no automatic shifting, no\n"
    "dab when stopped, no arcade physics; the script's flags change it.\n"
    "\n"
    "Script: lines \"TICK NAME VALUE [BIKE]\" ('#' starts a comment). From tick\n"
    "TICK on, NAME of bike BIKE (counted from 0; every bike when left out) has\n"
    "VALUE; lines of one tick apply in file order, so a later one wins.\n"
    "Controls are held: every tick the held values go to the rider's controls as\n"
    "the game gives its controls, so while a rider is crashed his throttle, dab,\n"
    "back up and lean read 0, and they come back when he is on the bike again.\n"
    "  throttle          0 to 1\n"
    "  clutch            0 to 1. 1 is the clutch engaged (the lever let go): the\n"
    "                    engine drives the rear wheel, through the automatic clutch\n"
    "                    that starts to bite at 5000 rpm and holds fully from 7000,\n"
    "                    so an idling bike stands. 0 is the lever pulled in: the\n"
    "                    engine runs free. Bikes start at 0, so a ride needs\n"
    "                    \"clutch 1\".\n"
    "  front_brake       0 to 1\n"
    "  rear_brake        0 to 1\n"
    "  brakes            both brakes, 0 to 1\n"
    "  steer             -1 to 1, positive turns right\n"
    "  lean              -1 to 1: 1 moves the rider back behind the seat, -1 forward\n"
    "  dab               0 to 1: the rider's foot down (1 all the way)\n"
    "  back_up           0 to 1: pushes a stopped bike backwards\n"
    "  shift             1 up, -1 down: one gear per change of the value (back to 0\n"
    "                    before the next shift the same way)\n"
    "Set once, at their tick:\n"
    "  gear              the gear, 1 = first\n"
    "  auto_shift        automatic shifting, 0 or 1\n"
    "  auto_dab          the foot down when stopped or slow, 0 or 1\n"
    "  front_antilock    0 or 1 (default 1)\n"
    "  rear_antilock     0 or 1\n"
    "  stop_wheelies     1 cuts the drive while the front wheel rises, 2 lets the\n"
    "                    front brake go while the rear wheel is up (the default),\n"
    "                    3 both, 0 neither\n"
    "  arcade            arcade physics, 0 or 1\n"
    "  aid_term          direct steering kept in the air, 0 or 1 (default 1)\n"
    "  auto_align        realign after a fall, 0 or 1 (default 1)\n"
    "\n"
    "Columns: tick, bike (from 0), x, y, z (feet; y up), speed (ft/s), heading\n"
    "(radians, 0 along -z, positive toward -x), roll (radians, positive leaning\n"
    "left), pitch (radians, nose up positive), rpm, gear (1 = first), fork (feet\n"
    "compressed), shock (swingarm radians compressed), crash (ticks of the crash\n"
    "left, 0 on the bike), gates (the bike's gates passed).\n"
    "\n"
    "Exit status: 0 after the ride; 1 when it cannot start (no rigid-body engine,\n"
    "no display for a track, a track that does not load) or its output cannot be\n"
    "written; 2 for a bad option or script line, named on standard error.\n"
    "\n"
    "Bikes:";

static void usage(FILE* out) { fputs(usage_text, out); }

// The whole help: usage, options, setup, script, columns, and the bike names
// wrapped to the width of the text above.
static void help()
{
    usage(stdout);
    fputs(help_text, stdout);
    int column = 6;
    for (int i = 0; bike_types[i]; i++) {
        const int width = (int)strlen(bike_types[i]->name) + 1;
        if (column + width > 80) {
            fputs("\n", stdout);
            column = 0;
        }
        printf(" %s", bike_types[i]->name);
        column += width;
    }
    fputs("\n", stdout);
}

static bool parse_options(int argc, char** argv, options* o)
{
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        long n;
        if (a == "--hold-upright") {
            o->hold_upright = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o->help = true;
            continue;
        }
        if (a != "--terrain" && a != "--track" && a != "--bikes" && a != "--bike" && a != "--ticks" &&
            a != "--drop" && a != "--script" && a != "--robots" && a != "--skill" && a != "--laps" &&
            a != "--home") {
            fprintf(stderr, "ride: unknown option '%s'\n", a.c_str());
            return false;
        }
        if (!next) {
            fprintf(stderr, "ride: %s needs a value\n", a.c_str());
            return false;
        }
        i++;
        if (a == "--terrain") {
            std::string spec = next;
            const size_t colon = spec.find(':');
            o->terrain = spec.substr(0, colon);
            if (colon != std::string::npos && !ride_parse_number(spec.c_str() + colon + 1, -10, 10, &o->value)) {
                fprintf(stderr, "ride: bad terrain value in '%s'\n", next);
                return false;
            }
            if (o->terrain != "flat" && o->terrain != "slope" && o->terrain != "ramp" && o->terrain != "drop") {
                fprintf(stderr, "ride: unknown terrain '%s'\n", o->terrain.c_str());
                return false;
            }
        } else if (a == "--track") {
            o->track = next;
        } else if (a == "--bikes") {
            if (!ride_parse_count(next, 1, max_bikes, &n)) {
                fprintf(stderr, "ride: --bikes takes 1 to %d\n", max_bikes);
                return false;
            }
            o->bikes = (int)n;
        } else if (a == "--bike") {
            if (!bike_type_lookup(next)) {
                fprintf(stderr, "ride: unknown bike '%s' (ride --help lists the bikes)\n", next);
                return false;
            }
            o->bike = next;
        } else if (a == "--ticks") {
            if (!ride_parse_count(next, 0, 100000000, &n)) {
                fprintf(stderr, "ride: --ticks takes 0 to 100000000\n");
                return false;
            }
            o->ticks = n;
            o->ticks_given = true;
        } else if (a == "--drop") {
            if (!ride_parse_number(next, 0, 1000, &o->drop)) {
                fprintf(stderr, "ride: --drop takes 0 to 1000 feet\n");
                return false;
            }
        } else if (a == "--robots") {
            if (!ride_parse_count(next, 0, max_bikes, &n)) {
                fprintf(stderr, "ride: --robots takes 0 to %d\n", max_bikes);
                return false;
            }
            o->robots = (int)n;
        } else if (a == "--laps") {
            if (!ride_parse_count(next, 1, 100, &n)) {
                fprintf(stderr, "ride: --laps takes 1 to 100\n");
                return false;
            }
            o->laps = (int)n;
        } else if (a == "--home") {
            if (!next[0]) {
                fprintf(stderr, "ride: --home needs a folder\n");
                return false;
            }
            o->home = next;
        } else if (a == "--skill") {
            const std::string k = next;
            o->skill = k == "novice" ? 0 : k == "amateur" ? 1 : k == "expert" ? 2 : -1;
            if (o->skill < 0) {
                fprintf(stderr, "ride: --skill takes novice, amateur or expert\n");
                return false;
            }
        } else {
            o->script = next;
        }
    }
    if (o->robots > 0 && o->track.empty()) {
        fprintf(stderr, "ride: --robots needs --track\n");
        return false;
    }
    if (o->laps > 0 && o->track.empty()) {
        fprintf(stderr, "ride: --laps needs --track\n");
        return false;
    }
    if (o->laps > 0 && !o->ticks_given) o->ticks = (long)o->laps * 600 * 128;
    if (o->robots > o->bikes) {
        fprintf(stderr, "ride: --robots takes at most the --bikes count\n");
        return false;
    }
    return true;
}

// Ground height at distance `ahead` of the start line.
static float ground_at(const options& o, float ahead)
{
    const std::string& k = o.terrain;
    if (k == "slope") {
        const float grade = std::isnan(o.value) ? 0.1f : (float)o.value;
        return ahead > 0 ? grade * ahead : 0;
    }
    if (k == "ramp") {
        const float grade = std::isnan(o.value) ? 0.3f : (float)o.value;
        const float into = ahead - feature_ahead;
        return (into > 0 && into < ramp_length) ? grade * into : 0;
    }
    if (k == "drop") {
        const float height = std::isnan(o.value) ? 3.0f : (float)o.value;
        return ahead < feature_ahead ? height : 0;
    }
    return 0;
}

static void build_terrain(const options& o)
{
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    // The range holds 0 and every height.
    terrain_fill_heights(t, size_log2, cell, 0, 0, [&o](int, int j) { return ground_at(o, start_z - j * cell); });
}

// The design pose moved so that both tyres hang `drop` feet above the ground
// under them.
static void place(rider* r, int index, const options& o)
{
    const bike_type& b = r->bike;
    const float x = start_x + index * bike_spacing;
    const bike_wheel* wheels[2] = {&b.front_wheel, &b.rear_wheel};
    float dy = -1e30f;
    for (const bike_wheel* w : wheels) {
        const float bottom = w->centre[1] - w->major_radius - w->minor_radius;
        const float ground = terrain_height_at(terrain_current, x + w->centre[0], start_z + w->centre[2]);
        dy = std::fmax(dy, ground - bottom);
    }
    rider_translate(r, x, dy + (float)o.drop, start_z);
}

// On a loaded track: at grid place `index` as a race puts it (raised until
// clear of the ground as a session start does), then dropped from `drop` ft
// higher; the trial contacts never act.
static void place_on_track(rider* r, int index, const options& o)
{
    float place[3];
    session_grid_place(index, place);
    session_stand_clear(r, place[0], place[1], place[2]);
    dJointGroupEmpty(ode_contacts);
    rider_translate(r, 0, (float)o.drop, 0);
}

// The data home the ride writes into: the one given, or a fresh temporary
// folder (its path in *made, for removing at the end).
static bool use_home(const options& o, std::string* made)
{
    std::string base = o.home;
    if (base.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/ride-home-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            fprintf(stderr, "ride: can't make a temporary home folder: %s\n", strerror(errno));
            return false;
        }
        base = buf.data();
        *made = base;
    }
    return setenv("XDG_DATA_HOME", base.c_str(), 1) == 0;
}

// The signal (SIGINT or SIGTERM) that asked the ride to stop, 0 while none has:
// the ride ends after its tick, cleans up as at its end, then dies of it.
static volatile sig_atomic_t stop_signal;

static void ask_stop(int signal_number) { stop_signal = signal_number; }

static void catch_stop_signals()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = ask_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Holds the frame at zero lean and the bars straight for the next world step.
static void hold_upright(rider* r)
{
    const float roll = body_roll_angle(r->frame_body);
    const dReal* m = dBodyGetRotation(r->frame_body);
    dJointID motor = dJointCreateAMotor(ode_world, ode_contacts);
    dJointAttach(motor, r->frame_body, nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, m[2], m[6], m[10]);
    dJointSetAMotorParam(motor, dParamVel, -8 * roll);
    dJointSetAMotorParam(motor, dParamFMax, 2000);
    dJointSetHingeParam(r->steering_joint, dParamVel, -8 * dJointGetHingeAngle(r->steering_joint));
    dJointSetHingeParam(r->steering_joint, dParamFMax, 200);
}

static void print_line(long tick, int bike, const rider* r)
{
    const dReal* p = dBodyGetPosition(r->frame_body);
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const dReal* m = dBodyGetRotation(r->frame_body);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The bike points along its own -z axis.
    const double fx = -m[2], fy = -m[6], fz = -m[10];
    const double heading = std::atan2(-fx, -fz);
    const double pitch = std::asin(fy < -1 ? -1 : (fy > 1 ? 1 : fy));
    printf("%ld,%d,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.2f,%d,%.5f,%.5f,%d,%d\n", tick, bike, p[0], p[1], p[2], speed,
           heading, (double)body_roll_angle(r->frame_body), pitch, (double)engine_rpm(r), r->gear + 1,
           -dJointGetSliderPosition(r->fork_joint), -dJointGetHingeAngle(r->swingarm_joint), (int)r->crash_timer,
           (int)r->gates_passed);
}

static int ride_main(int argc, char** argv)
{
    hooks_connect();
    options o;
    if (!parse_options(argc, argv, &o)) {
        usage(stderr);
        return 2;
    }
    if (o.help) {
        help();
        return fflush(stdout) == 0 ? 0 : 1;
    }
    std::vector<ride_command> script;
    if (!o.script.empty() && !ride_read_script(o.script, o.bikes, &script)) return 2;

    catch_stop_signals();
    std::string made_home;
    if (!use_home(o, &made_home)) return 1;
    struct remove_home {
        const std::string& path;
        ~remove_home()
        {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } remover{made_home};

    vorl_window* window = nullptr;
    if (!o.track.empty()) {
        window = vorl_gl_open("ride", 64, 64, 0, 8, 24, 8, 0);
        if (!window) {
            fprintf(stderr, "ride: a track folder needs a GL context, and none could be opened\n");
            return 1;
        }
        level_connect();
        track_folder = o.track.c_str();
        if (!level_load()) {
            fprintf(stderr, "ride: can't load the track '%s'\n", o.track.c_str());
            vorl_gl_close(window);
            return 1;
        }
    }
    if (!sim_world_open()) {
        fprintf(stderr, "ride: can't start the rigid-body engine\n");
        return 1;
    }
    if (o.track.empty()) build_terrain(o);
    session_profile_order_shuffle(0);
    for (int i = 0; i < o.bikes; i++) {
        // A robot as a race lineup's "Robot" gate makes it: the next profile's
        // bike and number, the rider's own default setup, its riding style.
        const robot_profile* profile = i < o.robots ? &robot_profiles[session_profile_take(lineup_robot)] : nullptr;
        const char* bike = profile ? settings_bike_name_current(profile->bike)
                                   : o.bike.empty() ? bike_types[0]->name : o.bike.c_str();
        rider* r = rider_create(bike, i, profile ? profile->number : "1", nullptr, nullptr, nullptr, nullptr);
        if (!r) {
            fprintf(stderr, "ride: can't make the bike '%s'\n", bike);
            return 1;
        }
        if (!profile) start_setup_apply(r);
        // On a track's grid the bike waits for the drop as the game's player
        // does, the foot down when stopped (the game's default).
        if (!profile && !o.track.empty()) rider_set_auto_dab(r, opt_auto_dab.index);
        if (o.track.empty())
            place(r, i, o);
        else
            place_on_track(r, i, o);
        race_session.rider_slots[i] = r;
        race_session.slot_kind[i] = profile ? slot_kind_robot : slot_kind_local;
        if (profile) rider_set_autopilot_personality(r, profile->personality);
    }
    sim_tick = 0;
    race_session.start_tick = 0;
    // Without laps, a race whose time never runs out, so its last lap is never
    // known: a race of 0 laps would end at the first gate, where the robots
    // stop as finished riders do.
    race_session.time_limit = o.laps > 0 ? 0 : INT32_MAX;
    race_session.laps = o.laps;
    session_race_length_set(race_session.time_limit, o.laps);
    if (o.robots > 0) {
        lines_load(o.skill);
        lines_reset_picks();
    }
    if (!o.track.empty()) {
        // The race's start: the posts raised, the flagger at 5 s, the gate
        // drop 13 to 15 s in.
        race_start_posts_raise();
        race_session.flagger_tick = (int)(5.0 / sim_dt);
        const double u = (double)(mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
        race_session.start_tick = (int)((13.0 + 2.0 * u) / sim_dt);
        fprintf(stderr, "ride: the start gate drops at tick %d\n", race_session.start_tick);
    }

    printf("tick,bike,x,y,z,speed,heading,roll,pitch,rpm,gear,fork,shock,crash,gates\n");
    // By tick, lines of one tick in file order, so a later line wins.
    std::stable_sort(script.begin(), script.end(),
                     [](const ride_command& a, const ride_command& b) { return a.tick < b.tick; });
    size_t next = 0;
    // What the script holds for each bike; every tick it goes to the rider as
    // the game's fixed step gives its controls.
    std::vector<rider_controls> held(o.bikes);
    for (long tick = 0; tick < o.ticks && !stop_signal; tick++) {
        for (; next < script.size() && script[next].tick == tick; next++)
            for (int i = 0; i < o.bikes; i++)
                if (script[next].bike < 0 || script[next].bike == i)
                    ride_apply(race_session.rider_slots[i], &held[i], script[next]);
        for (int i = o.robots; i < o.bikes; i++) controls_apply(race_session.rider_slots[i], held[i]);
        race_tick();
        bool all_finished = o.laps > 0;
        for (int i = 0; i < o.bikes; i++) {
            if (o.hold_upright) hold_upright(race_session.rider_slots[i]);
            print_line(tick, i, race_session.rider_slots[i]);
            if (!rider_check_finished(race_session.rider_slots[i])) all_finished = false;
        }
        if (all_finished) break;
    }

    for (int i = 0; i < o.bikes; i++) {
        rider_free(race_session.rider_slots[i]);
        race_session.rider_slots[i] = nullptr;
    }
    dJointGroupEmpty(ode_contacts);
    sim_world_close();
    if (window) {
        lines_remember();
        level_unload();
        vorl_gl_close(window);
    } else {
        terrain_free(terrain_current);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    const int status = ride_main(argc, argv);
    if (stop_signal) {
        // Stopped by a signal: die of it, as without a handler, once cleaned up.
        fflush(stdout);
        signal(stop_signal, SIG_DFL);
        raise(stop_signal);
    }
    return status;
}
