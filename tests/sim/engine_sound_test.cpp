// Engine sound definitions: the pipe taps, finding and reading ".braap" files,
// the built-in definitions, sound tables with their raw recordings and the
// refusal of broken ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "resources/mathlib.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "shell/console.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "support/testutil.h"

namespace {

// A data folder (KV_HOME) inside a base folder, and a home folder beside it.
struct data_tree {
    testutil::temp_dir base;
    std::string data;
    data_tree()
    {
        data = base / "data";
        testutil::write_file(data + "/.keep", "");
        // The final 1 lets setenv replace a value left by an earlier test, so the newest tree
        // decides where names are looked up. The second variable points to a folder inside the
        // same base, which keeps files in the real home folder from matching.
        setenv("KV_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", (base / "xdg").c_str(), 1);
    }
    void add(const std::string& name, const std::string& bytes) const
    {
        std::string path = data + "/" + name;
        // The path contains the slash added after the data folder, so rfind finds one even for a
        // bare name. "snd/a.raw" gives the data folder plus "/snd", and "r.raw" gives the data
        // folder itself, which mkdir -p accepts although it exists.
        std::string folder = path.substr(0, path.rfind('/'));
        testutil::run_program({"mkdir", "-p", folder});
        testutil::write_file(path, bytes);
    }
};

// Raw 16-bit little-endian bytes of the given sample values.
std::string raw(const std::vector<int>& values)
{
    std::string s;
    for (int v : values) {
        // Low byte first. For -32768 the low 16 bits are 0x8000, giving the bytes 00 80; 16384
        // gives 00 40.
        s += (char)(v & 0xff);
        s += (char)((v >> 8) & 0xff);
    }
    return s;
}

// A rider record of the given bike class with no bodies.
std::unique_ptr<rider> class_rider(const char* cls)
{
    std::unique_ptr<rider> r(new rider());
    // The pointer is stored, not a copy of the text, so cls must outlive the rider. The callers
    // pass string literals or table entries made from them.
    r->bike.bike_class = cls;
    return r;
}

// Console lines given since `start` (a write index of the message ring).
std::vector<std::string> messages_since(int start)
{
    std::vector<std::string> out;
    // The index wraps at the end of the ring. Equal indices mean no new lines, so exactly one full
    // lap of messages would also read as none; take `start` shortly before the calls being
    // checked.
    for (int i = start; i != message_ring.write_index; i = (i + 1) % message_ring_size)
        out.push_back(message_ring.lines[i]);
    return out;
}

// Doubles the length, scales it by 44100 / 1140.63 and truncates. Length 1 gives 77.3, so 77, and
// length 4 gives 309.3, so 309; these are the literal numbers the pipe test expects.
int pipe_samples(float length) { return (int)(2.0f * 44100.0f * length / 1140.63f); }

// Shared by the setup and table tests, so its contents carry over from one case to the next. Run
// engine_sound_setup before reading it in a new test.
engine_voice voice;  // large: kept out of the stack

}  // namespace

TEST(EngineSoundPipe, Taps)
{
    engine_def d{};
    // Sixteen taps from the full length down to length - min(length, spread).
    ASSERT_EQ(engine_sound_pipe(&d, 5.0f, 0.918f, -0.85f, 0, 15), 1);
    for (int i = 0; i < 16; i++) {
        // The squared share makes the steps grow slightly towards the last tap. Tap 0 takes off
        // nothing; at tap 15 the share is 1, so (15 + 1) / 16 takes off the whole spread, leaving
        // 4.082. The delays run from 32768 - 386 = 32382 at tap 0 to 32768 - 315 = 32453 at tap
        // 15.
        float j = (float)i, share = j / 15.0f;
        float length = 5.0f - (j + share * share) * 0.918f / 16.0f;
        EXPECT_EQ(d.pipe_delay[i], 32768 - pipe_samples(length)) << i;
        // The gain is divided among the taps, so the sixteen together add up to the -0.85 that was
        // passed in.
        EXPECT_FLOAT_EQ(d.pipe_gain[i], -0.85f / 16) << i;
    }
    EXPECT_EQ(d.pipe_delay[15], 32768 - pipe_samples(5.0f - 0.918f));
    // The reset before a file is read: all gains 0, the last tap at length 0.
    ASSERT_EQ(engine_sound_pipe(&d, 1.0f, 1.0f, 0.0f, 0, 15), 1);
    EXPECT_EQ(d.pipe_delay[0], 32768 - 77);
    EXPECT_EQ(d.pipe_delay[15], 32768);
    for (float g : d.pipe_gain) EXPECT_EQ(g, 0.0f);

    // One tap: only it changes. Tap ranges are clamped.
    struct {
        // The first pair is what the call receives, the second the taps it should write. Both ends
        // are held within 0 to 15, and a last tap below the first is raised to it: 7..2 becomes
        // 7..7 and 20..30 becomes 15..15.
        int first, last, set_from, set_to;
    } ranges[] = {{3, 3, 3, 3}, {7, 2, 7, 7}, {-4, 1, 0, 1}, {14, 40, 14, 15}, {20, 30, 15, 15}};
    for (const auto& r : ranges) {
        // Marker values that none of these calls would write, so a tap outside the range shows at
        // once if it was touched.
        for (int i = 0; i < 16; i++) d.pipe_delay[i] = -1, d.pipe_gain[i] = 99;
        ASSERT_EQ(engine_sound_pipe(&d, 4.0f, 1.0f, -0.5f, r.first, r.last), 1);
        // The gain is split by the number of taps left after clamping, not by the range asked for:
        // -4..1 writes two taps of -0.25 each, while 3..3 gives its one tap the full -0.5.
        int taps = r.set_to - r.set_from + 1;
        for (int i = 0; i < 16; i++) {
            bool set = i >= r.set_from && i <= r.set_to;
            EXPECT_EQ(d.pipe_gain[i], set ? -0.5f / (float)taps : 99.0f) << r.first << ".." << r.last << " tap " << i;
            if (!set) {
                EXPECT_EQ(d.pipe_delay[i], -1);
            }
        }
        // A single tap sits at the full length and ignores the spread, hence 309 samples for
        // length 4 whichever tap it is.
        if (taps == 1) {
            EXPECT_EQ(d.pipe_delay[r.set_from], 32768 - 309);
        }
    }

    // Delays that leave the ring, and values that are not numbers, are refused
    // and change nothing.
    const float bad[][3] = {{500, 0.9f, -0.5f}, {-1, 0.5f, -0.5f}, {NAN, 1, -0.5f}, {4, NAN, -0.5f},
                            {4, 1, INFINITY}, {INFINITY, 1, -0.5f}, {4, -500, -0.5f}};
    // Length 500 needs 38662 samples, more than the 32768 available, and length -1 would land past
    // the other end. Length 4 with spread -500 starts well but grows to 504 at the last tap, so
    // checking the first tap alone would not catch it.
    for (const auto& b : bad) {
        engine_def before{};
        // Starts from a valid pipe rather than zeros, so that a call which wrote some taps before
        // refusing would be noticed.
        engine_sound_pipe(&before, 5.0f, 0.918f, -0.85f, 0, 15);
        engine_def after = before;
        int start = message_ring.write_index;
        EXPECT_EQ(engine_sound_pipe(&after, b[0], b[1], b[2], 0, 15), 0) << b[0] << " " << b[1] << " " << b[2];
        // Compares the whole definition, not just the pipe arrays: a refused call must leave the
        // other fields alone too.
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
        auto lines = messages_since(start);
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 tests for a prefix, so the rest of the message may vary.
        EXPECT_EQ(lines[0].rfind("Bad pipe", 0), 0u) << lines[0];
    }
}

TEST(EngineSoundSetup, BuiltInDefinitions)
{
    data_tree tree;  // empty: no definition files anywhere
    // These pointers own the riders, while the table below holds plain pointers to them, so they
    // must stay alive until the loop ends.
    auto fifty = class_rider("50"), one25 = class_rider("125"), two50 = class_rider("250"),
         two50f = class_rider("250f"), four50f = class_rider("450f"), odd = class_rider("650f"),
         five0x = class_rider("50x");
    struct {
        const rider* r;
        const char* table;
        // 0.5 firings per revolution is one every second turn, as in a four-stroke; 1 is one every
        // turn. The classes with an "f" get the four-stroke even when unknown ("650f"), as does a
        // null rider. "50x" gets the ordinary two-stroke, and the exact class "50" differs from it
        // in its lower high torque, 1.5.
        float firings, low, high;
        float pipe_length, pipe_spread, pipe_gain;
    } cases[] = {
        {nullptr, "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f, 0.918f, -0.85f},
        {four50f.get(), "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f, 0.918f, -0.85f},
        {two50f.get(), "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f, 0.918f, -0.85f},
        {odd.get(), "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f, 0.918f, -0.85f},
        {two50.get(), "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f},
        {one25.get(), "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f},
        {five0x.get(), "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f},
        {fifty.get(), "default_two_stroke", 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f},
    };
    for (const auto& c : cases) {
        const char* cls = c.r ? c.r->bike.bike_class : "(none)";
        // With no name given and an empty data folder, neither a skin's definition nor a class
        // default can be found, so what remains is the built-in definition.
        engine_sound_setup(&voice, c.r, nullptr);
        const engine_def& d = voice.def;
        ASSERT_NE(d.table, nullptr);
        EXPECT_STREQ(d.table->name, c.table) << cls;
        EXPECT_EQ(d.firings_per_rev, c.firings) << cls;
        EXPECT_EQ(d.lowtorque, c.low) << cls;
        EXPECT_EQ(d.hightorque, c.high) << cls;
        EXPECT_EQ(d.minrpm, 1000.0f) << cls;
        // One bias of 0 and one scale of 1 are the values that hold until a definition file
        // supplies its own lists.
        EXPECT_EQ(d.bias_count, 1);
        EXPECT_EQ(d.bias[0], 0.0f);
        EXPECT_EQ(d.scale_count, 1);
        EXPECT_EQ(d.scale[0], 1.0f);
        engine_def pipe{};
        // The expected pipe comes from the same function, whose arithmetic the pipe test checks
        // separately. That makes an exact byte comparison possible, with no rounding tolerance.
        engine_sound_pipe(&pipe, c.pipe_length, c.pipe_spread, c.pipe_gain, 0, 15);
        EXPECT_EQ(memcmp(d.pipe_delay, pipe.pipe_delay, sizeof pipe.pipe_delay), 0) << cls;
        EXPECT_EQ(memcmp(d.pipe_gain, pipe.pipe_gain, sizeof pipe.pipe_gain), 0) << cls;
        // Fresh synthesis state, no audio open, players on the first cell.
        EXPECT_EQ(voice.sample, nullptr);
        EXPECT_EQ(voice.write_index, 11025);
        EXPECT_EQ(voice.frequency, 10.0f);
        EXPECT_EQ(voice.previous_rpm, 1000.0f);
        for (const engine_player& p : voice.players) {
            EXPECT_EQ(p.samples, d.table->cells[0].samples);
            EXPECT_EQ(p.gain, 0.0f);
        }
    }

    // The built-in tables: one row, loads 0 and 1, 1024 samples of one cycle;
    // load 0 is the load-1 waveform at a quarter.
    engine_sound_setup(&voice, four50f.get(), nullptr);
    // This pointer is kept while the next setup moves the voice to the other table, so a built-in
    // table has to stay valid after the voice has left it.
    const soundtable* four = voice.def.table;
    engine_sound_setup(&voice, two50.get(), nullptr);
    const soundtable* two = voice.def.table;
    for (const soundtable* t : {four, two}) {
        ASSERT_EQ(t->rows, 1);
        ASSERT_EQ(t->columns, 2);
        for (int c = 0; c < 2; c++) {
            EXPECT_EQ(t->cells[c].sample_count, 1024);
            EXPECT_EQ(t->cells[c].period, 1);
            EXPECT_EQ(t->cells[c].remap, nullptr);
            EXPECT_EQ(t->cells[c].rpm, 0.0f);
            EXPECT_EQ(t->cells[c].load, (float)c);
        }
        for (int i = 0; i < 1024; i++) EXPECT_FLOAT_EQ(t->cells[0].samples[i], 0.25f * t->cells[1].samples[i]);
    }
    // 255 and 256 lie on either side of x = 0.25 (0.2493 and 0.2502), where the burst at the start
    // of the cycle ends.
    for (int i : {0, 100, 255, 256, 700, 1023}) {
        float x = (float)i / 1023.0f;
        // The burst fades linearly to 0 at x = 0.25, after two sine periods. The phase 0.5246
        // makes the other part about 0.0004 at x = 0, and since its sine moves on by 3 pi over the
        // cycle, the absolute value is the same at x = 1: the loop joins without a jump.
        float w4 = (fabsf(sinf(3 * pi_f * x + 0.5246f)) - 0.5f) * 0.5f + (x < 0.25f ? (1 - 4 * x) * sinf(16 * pi_f * x) : 0);
        // The two-stroke has just the fading burst, with one sine period in the first quarter, and
        // is silent for the rest of the cycle.
        float w2 = x < 0.25f ? (1 - 4 * x) * sinf(8 * pi_f * x) : 0;
        EXPECT_NEAR(four->cells[1].samples[i], w4, 1e-5) << i;
        EXPECT_NEAR(two->cells[1].samples[i], w2, 1e-5) << i;
    }
}

TEST(EngineSoundSetup, FindsTheDefinitionFile)
{
    data_tree tree;
    // Each file tells itself apart by its minrpm.
    tree.add("skins/bike-red-7.braap", "minrpm 1");
    tree.add("skins/bike-red.braap", "minrpm 2");
    tree.add("skins/bike.braap", "minrpm 3");
    // Reached from "other-a-b-c" by dropping "-c" and then "-b", which shows that the search
    // repeats for more than one suffix.
    tree.add("skins/other-a.braap", "minrpm 4");
    // This file matches the extensionless name "@plain/noext" used below. The 50 expected there
    // shows that such a name goes to the class default without trying this file.
    tree.add("plain/noext.braap", "minrpm 5");
    tree.add("default450f.braap", "minrpm 50");
    tree.add("default125.braap", "minrpm 51");
    tree.add("default250f.braap", "minrpm 52");
    tree.add("default250.braap", "minrpm 53");
    tree.add("default50.braap", "minrpm 54");
    // Outside the data folder, one ".." up.
    testutil::write_file(tree.base / "outside.braap", "minrpm 666");
    testutil::write_file(tree.base / "outside.png", "");

    auto r450 = class_rider("450f");
    // Kept in a variable because the table stores the pointer from c_str(), which must stay valid
    // through the loop.
    std::string outside_plain = tree.base / "outside.png";
    struct {
        const rider* r;
        const char* name;
        // The value tells which file was read. 50 is the default file for class 450f, and 1000
        // means no file was used.
        float minrpm;
    } cases[] = {
        {r450.get(), "@skins/bike-red-7.png", 1},      // its own file
        {r450.get(), "@skins/bike-red-9.png", 2},      // one suffix dropped
        {r450.get(), "@skins/bike-blue-9.png", 3},     // both dropped
        {r450.get(), "@skins/bike.png", 3},
        {r450.get(), "@skins/other-a-b-c.tga", 4},
        {r450.get(), "@skins/none-x.png", 50},         // nothing fits: the class default
        {r450.get(), "@skins.v2/bike-red", 50},        // no "." after the last "/": default at once
        {r450.get(), "@plain/noext", 50},
        {r450.get(), "@../outside.png", 50},           // ".." refused
        {r450.get(), "@skins/../../outside.png", 50},
        {r450.get(), outside_plain.c_str(), 50},       // only data paths are tried
        {r450.get(), "skins/bike.png", 50},
        {r450.get(), nullptr, 50},                     // no name and no skin texture
        {nullptr, "@skins/bike.png", 3},               // no rider: the four-stroke built in
        {nullptr, "@skins/none.png", 1000},
    };
    for (const auto& c : cases) {
        engine_sound_setup(&voice, c.r, c.name);
        // A null name is replaced before printing, since a null character pointer must not be
        // streamed.
        EXPECT_EQ(voice.def.minrpm, c.minrpm) << (c.name ? c.name : "(null)");
    }
    // The class default files by exact class; other classes have none.
    struct {
        const char* cls;
        float minrpm;
    } classes[] = {{"450f", 50}, {"125", 51}, {"250f", 52}, {"250", 53}, {"50", 54}, {"450", 1000}, {"50f", 1000}};
    // "450" and "50f" are close to existing default files but still get the built-in 1000, so the
    // class has to match as a whole, not by its beginning.
    for (const auto& c : classes) {
        auto r = class_rider(c.cls);
        engine_sound_setup(&voice, r.get(), nullptr);
        EXPECT_EQ(voice.def.minrpm, c.minrpm) << c.cls;
        // Returns an open file that the caller must close, or null when the class has no default
        // file.
        vfs_file* f = engine_sound_default_braap(r.get());
        EXPECT_EQ(f != nullptr, c.minrpm != 1000) << c.cls;
        if (f) vfs_close(f);
    }
    EXPECT_EQ(engine_sound_default_braap(nullptr), nullptr);
}

TEST(EngineSoundSetup, BraapLines)
{
    data_tree tree;
    // Builds "bias 0 1 ... 119", where each number equals its position, so the last one kept shows
    // where reading stopped.
    std::string many = "bias";
    for (int i = 0; i < 120; i++) many += " " + std::to_string(i);
    engine_def builtin{};
    auto r = class_rider("450f");
    engine_sound_setup(&voice, r.get(), nullptr);
    // Taken by value because later setups overwrite the shared voice.
    builtin = voice.def;
    engine_def reset = builtin;
    // A definition file that is found starts from this pipe with gain 0, even if the file is
    // empty. The built-in pipe therefore survives only when there is no file.
    engine_sound_pipe(&reset, 1, 1, 0, 0, 15);
    engine_def pipe4 = reset;
    // The numbers left out of "pipe 4" are filled with spread 0.918, gain -0.85 and taps 0 to 15.
    engine_sound_pipe(&pipe4, 4.0f, 0.918f, -0.85f, 0, 15);
    engine_def pipe_tap3 = reset;
    // Applied on top of the reset pipe, so the other fifteen taps keep gain 0 and tap 3 carries
    // the whole -0.5.
    engine_sound_pipe(&pipe_tap3, 4.0f, 1.0f, -0.5f, 3, 3);

    struct {
        const char* what;
        std::string text;
        const engine_def* pipe;  // expected pipe
        float minrpm, low, high;
        std::vector<float> bias, scale;
    } cases[] = {
        {"empty file: no pipe resonance", "", &reset, 1000, -2.5f, 2.5f, {0}, {1}},
        {"length only", "pipe 4\n", &pipe4, 1000, -2.5f, 2.5f, {0}, {1}},
        {"one tap", "pipe 4 1 -0.5 3 3 # tap 3\n", &pipe_tap3, 1000, -2.5f, 2.5f, {0}, {1}},
        {"pipe without numbers", "pipe\n", &reset, 1000, -2.5f, 2.5f, {0}, {1}},
        {"numbers", "minrpm 1500\nlowtorque -1\nhightorque 7.5\n", &reset, 1500, -1, 7.5f, {0}, {1}},
        {"later lines override", "minrpm 1500\nminrpm 2500\r\n", &reset, 2500, -2.5f, 2.5f, {0}, {1}},
        {"must start the line", "  minrpm 1500\n#minrpm 3\n", &reset, 1000, -2.5f, 2.5f, {0}, {1}},
        {"bias and scale", " bias 0 200\n\tscale 1.5 2 # 3\n", &reset, 1000, -2.5f, 2.5f, {0, 200}, {1.5f, 2}},
        {"bias stops at a word", "bias 1 2 x 3\n", &reset, 1000, -2.5f, 2.5f, {1, 2}, {1}},
        {"bias without numbers", "bias\nscale   \n", &reset, 1000, -2.5f, 2.5f, {0}, {1}},
        {"only whole keywords", "biasx 5\nscales 3\nbias5\n", &reset, 1000, -2.5f, 2.5f, {0}, {1}},
    };
    int n = 0;
    // Two rules for leading blanks show in these cases: "  minrpm 1500" is ignored, while bias and
    // scale are accepted after a space or a tab. A list ends at the first word that is not a
    // number, and a list without numbers leaves the default entry in place.
    for (const auto& c : cases) {
        std::string name = "t/case" + std::to_string(n++);
        tree.add(name + ".braap", c.text);
        // The temporary string lives until the call returns, so the pointer is valid for the setup
        // itself but not for later use.
        engine_sound_setup(&voice, r.get(), ("@" + name + ".png").c_str());
        const engine_def& d = voice.def;
        EXPECT_EQ(memcmp(d.pipe_delay, c.pipe->pipe_delay, sizeof d.pipe_delay), 0) << c.what;
        EXPECT_EQ(memcmp(d.pipe_gain, c.pipe->pipe_gain, sizeof d.pipe_gain), 0) << c.what;
        EXPECT_EQ(d.minrpm, c.minrpm) << c.what;
        EXPECT_EQ(d.lowtorque, c.low) << c.what;
        EXPECT_EQ(d.hightorque, c.high) << c.what;
        // Building a vector from the counted entries checks the count and the values in one
        // comparison.
        EXPECT_EQ(std::vector<float>(d.bias, d.bias + d.bias_count), c.bias) << c.what;
        EXPECT_EQ(std::vector<float>(d.scale, d.scale + d.scale_count), c.scale) << c.what;
        EXPECT_EQ(d.table, builtin.table) << c.what;
    }
    // Up to 100 numbers; the rest of the line is dropped.
    tree.add("t/many.braap", many);
    engine_sound_setup(&voice, r.get(), "@t/many.png");
    // Must hold before entry 99 is read. Of the 120 numbers, 0 to 99 are kept and the last 20
    // dropped.
    ASSERT_EQ(voice.def.bias_count, 100);
    EXPECT_EQ(voice.def.bias[99], 99.0f);
    // Without any file the built-in pipe stays.
    engine_sound_setup(&voice, r.get(), "@t/missing.png");
    // Comparing the gains is enough to tell the two pipes apart: the built-in one has -0.85 / 16
    // per tap and the reset one 0.
    EXPECT_EQ(memcmp(voice.def.pipe_gain, builtin.pipe_gain, sizeof builtin.pipe_gain), 0);
    // A bad pipe line is refused and leaves the reset pipe.
    tree.add("t/badpipe.braap", "pipe 900\n");
    int start = message_ring.write_index;
    engine_sound_setup(&voice, r.get(), "@t/badpipe.png");
    // Length 900 would need about 69592 samples, far more than 32768. The reset came before the
    // line was read, so its zero gains remain.
    EXPECT_EQ(memcmp(voice.def.pipe_gain, reset.pipe_gain, sizeof reset.pipe_gain), 0);
    EXPECT_EQ(messages_since(start).size(), 1u);
}

// A definition file names its table, and a table its recordings, as data: a
// real path (or a data path leading out of the search folders) is refused
// with a line and never opened.
TEST(SoundTable, NamesAreDataNames)
{
    data_tree tree;
    // Static because the watch is a lambda without captures, which can still reach a static local.
    // It keeps its contents between runs of the test, hence the clear.
    static std::vector<std::string> opened;
    opened.clear();
    const std::string outside = tree.base / "outside";
    // The outside recording and table are well formed, so a refusal can only come from their names
    // and not from their contents.
    testutil::write_file(outside + ".raw", raw({1, 2, 3, 4}));
    testutil::write_file(outside + ".table", "SOUNDTABLE 1 1 0 0 -1 1 @snd/a.raw");
    tree.add("snd/a.raw", raw({5, 6}));
    tree.add("snd/real.table", "SOUNDTABLE 1 1 0 0 -1 1 " + outside + ".raw");
    tree.add("snd/up.table", "SOUNDTABLE 1 1 0 0 -1 1 @../outside.raw");
    // The first two definitions name an outside table, by real path and by "..". The last two name
    // a table inside the data folder whose recording lies outside, so the same rule is tested one
    // level deeper.
    tree.add("a.braap", "soundtable " + outside + ".table\n");
    tree.add("b.braap", "soundtable @../outside.table\n");
    tree.add("c.braap", "soundtable @snd/real.table\n");
    tree.add("d.braap", "soundtable @snd/up.table\n");
    vfs_open_watch = [](const char* path, const char*) { opened.push_back(path); };
    auto r = class_rider("450f");
    for (const char* skin : {"@a.png", "@b.png", "@c.png", "@d.png"}) {
        const int start = message_ring.write_index;
        engine_sound_setup(&voice, r.get(), skin);
        // The voice may be left with or without a table; what matters is that it did not take an
        // outside one.
        if (voice.def.table) EXPECT_EQ(strstr(voice.def.table->name, "outside"), nullptr) << skin;
        EXPECT_GE(messages_since(start).size(), 1u) << skin;
    }
    // Cleared before the results are checked, so that later tests do not keep adding paths to this
    // list.
    vfs_open_watch = nullptr;
    for (const std::string& path : opened) EXPECT_EQ(path.find("outside"), std::string::npos) << path;
    soundtable_free_all();
}

TEST(SoundTable, ReadsCellsAndSharesRecordings)
{
    data_tree tree;
    tree.add("snd/a.raw", raw({0, -32768, 32767, 16384}) + "\x01");  // odd byte ignored
    tree.add("snd/b.raw", raw({100, 200, 300, 400, 500, 600}));
    // The order is rows and columns, one rpm per row, one load per column, then the cells row by
    // row. A cell is a remap list closed by -1, a period and a raw file name.
    tree.add("snd/engine.table",
             "SOUNDTABLE 2 2\n"
             "1000 5000\n"
             "0 1\n"
             "7 3 -1 4 @snd/a.raw\n"     // remap reduced modulo the period
             "-1 1.9 @snd/b.raw\n"       // period truncated
             "-1 2 @snd/a.raw\n"         // the same file again: one copy
             "0 1 2 -1 3 @snd/b.raw\n");
    tree.add("engine.braap", "soundtable   @snd/engine.table  \n");
    auto r = class_rider("450f");
    int start = message_ring.write_index;
    engine_sound_setup(&voice, r.get(), "@engine.png");
    EXPECT_TRUE(messages_since(start).empty());
    const soundtable* t = voice.def.table;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "@snd/engine.table");
    EXPECT_EQ(soundtables, t);
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->columns, 2);
    const soundtable_cell* c = t->cells;
    // Cells are stored row by row, index = row * 2 + column: cells 0 and 1 share the first rpm,
    // and the load follows the column.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c[i].rpm, i < 2 ? 1000.0f : 5000.0f);
        EXPECT_EQ(c[i].load, (float)(i % 2));
    }
    ASSERT_EQ(c[0].remap_count, 2);
    // 7 modulo the period 4 is 3, and the second entry, 3, is already in range, so both come out
    // equal.
    EXPECT_EQ(c[0].remap[0], 3);
    EXPECT_EQ(c[0].remap[1], 3);
    EXPECT_EQ(c[0].period, 4);
    // A list holding just the closing -1 gives no remap array at all, so code using a cell must
    // expect null here.
    EXPECT_EQ(c[1].remap, nullptr);
    EXPECT_EQ(c[1].period, 1);
    EXPECT_EQ(c[2].period, 2);
    ASSERT_EQ(c[3].remap_count, 3);
    EXPECT_EQ(c[3].remap[2], 2);
    EXPECT_EQ(c[3].period, 3);

    ASSERT_EQ(c[0].sample_count, 4);
    // Compares addresses, not values: cells naming the same raw file must point to one copy of its
    // samples.
    EXPECT_EQ(c[0].samples, c[2].samples);
    EXPECT_EQ(c[1].samples, c[3].samples);
    EXPECT_EQ(c[1].sample_count, 6);
    EXPECT_EQ(c[0].samples[0], 0.0f);
    // Samples are divided by 32768, so the lowest value becomes exactly -1 and the highest stays
    // just under 1.
    EXPECT_EQ(c[0].samples[1], -1.0f);
    EXPECT_EQ(c[0].samples[2], 32767.0f / 32768.0f);
    EXPECT_EQ(c[0].samples[3], 0.5f);
    EXPECT_FLOAT_EQ(c[1].samples[5], 600.0f / 32768.0f);

    // Read once: a second voice gets the same table even after the file changed,
    // and another table naming the same raw file shares its samples.
    tree.add("snd/engine.table", "broken");
    tree.add("snd/other.table", "SOUNDTABLE 1 1 0 0 -1 1 @snd/b.raw");
    tree.add("other.braap", "soundtable @snd/other.table");
    engine_sound_setup(&voice, r.get(), "@engine.png");
    EXPECT_EQ(voice.def.table, t);
    engine_sound_setup(&voice, r.get(), "@other.png");
    ASSERT_NE(voice.def.table, t);
    EXPECT_EQ(voice.def.table->cells[0].samples, c[1].samples);
    EXPECT_EQ(soundtables, voice.def.table);
    // A newly read table goes to the front of the list, with the older one behind it.
    EXPECT_EQ(soundtables->next, t);
    // `start` dates from before the first setup, so this covers the later ones as well.
    EXPECT_TRUE(messages_since(start).empty());
    // The table and cell pointers taken above must not be used after this.
    soundtable_free_all();
    EXPECT_EQ(soundtables, nullptr);
}

TEST(SoundTable, BrokenTablesAreRefused)
{
    data_tree tree;
    tree.add("r.raw", raw({1, 2, 3}));
    tree.add("empty.raw", "");
    // A single byte holds no complete 16-bit sample, so this file counts as unreadable, just like
    // the empty one.
    tree.add("byte.raw", "x");
    // One row at rpm 0 with loads 0 and 1. The cases append two cells, and the pair in a message
    // is (row, column).
    const std::string head = "SOUNDTABLE 1 2\n0\n0 1\n";
    struct {
        std::string text;  // "" writes no file at all
        // Lines expected before the closing "Error reading" line for the table. Faults in the
        // header give none of their own. A period of 0.5 truncates to 0 and is refused, whereas
        // 1.9 passes as 1. One million by one million cells would overflow a 32-bit product.
        std::vector<std::string> messages;
    } cases[] = {
        {"", {}},
        {"SOUNDTABLE 0 2\n", {}},
        {"SOUNDTABLE 2 -1\n", {}},
        {"SOUNDTABLE 1000000 1000000\n", {}},
        {"SOUNDTABLE 257 1\n", {}},
        {"SOUNDTABLE 2\n", {}},
        {"SOUNDTABEL 1 1\n", {}},
        {"SOUNDTABLE 2 1\n1000\n", {}},                       // second row's rpm missing
        {"SOUNDTABLE 1 2\n0\n0\n", {}},                        // second load missing
        {"SOUNDTABLE 1 1\n1e999\n0\n-1 1 @r.raw\n", {}},        // not a finite number
        {head + "-1 1 @r.raw\n5 x -1 1 @r.raw\n", {"(0, 1) Bad remap entry"}},
        {head + "-1 1 @r.raw\n5 6\n", {"(0, 1) Bad remap entry"}},        // cut short in a list
        {head + "-1 1 @r.raw\n-1 1\n", {}},                               // no raw file name
        {head + "-1 0 @r.raw\n-1 1 @r.raw\n", {"(0, 0) Bad period"}},
        {head + "7 -1 0.5 @r.raw\n-1 1 @r.raw\n", {"(0, 0) Bad period"}},
        {head + "-1 -3 @r.raw\n-1 1 @r.raw\n", {"(0, 0) Bad period"}},
        {head + "-1 1 @r.raw\n-1 1 @missing.raw\n", {"(0, 1) Error reading '@missing.raw'"}},
        {head + "-1 1 @empty.raw\n-1 1 @r.raw\n", {"(0, 0) Error reading '@empty.raw'"}},
        {head + "-1 1 @byte.raw\n-1 1 @r.raw\n", {"(0, 0) Error reading '@byte.raw'"}},
    };
    // The voice keeps the table it had before each broken one.
    tree.add("good.table", "SOUNDTABLE 1 1 0 0 -1 1 @r.raw");
    auto r = class_rider("250");
    tree.add("good.braap", "soundtable @good.table");
    engine_sound_setup(&voice, r.get(), "@good.png");
    soundtable* good = voice.def.table;
    ASSERT_STREQ(good->name, "@good.table");
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "bad" + std::to_string(n++) + ".table";
        if (!c.text.empty()) tree.add(name, c.text);
        name = "@" + name;
        // The good table is named first, so the voice already holds it when the second line fails;
        // the failure must not clear or replace it.
        tree.add("t.braap", "soundtable @good.table\nsoundtable " + name + "\n");
        int start = message_ring.write_index;
        engine_sound_setup(&voice, r.get(), "@t.png");
        std::vector<std::string> want = c.messages;
        // The table's own line comes last, after the detail about the cell, and the exact
        // comparison also rules out extra messages.
        want.push_back("Error reading '" + name + "'");
        EXPECT_EQ(messages_since(start), want) << c.text;
        EXPECT_EQ(voice.def.table, good) << c.text;
        // The head of the list must be unchanged, even for tables whose first cell had loaded
        // before the second one failed.
        EXPECT_EQ(soundtables, good) << c.text;  // never listed
    }
    soundtable_free_all();
}
