// The settings records and their file: the value setters, the bindings' text
// form, the file's lines, the round trip, the derived run-time settings, the
// skin lists over fixture file lists and the replacing write under it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>

#include "game/lineup.h"
#include "platform/window.h"
#include "resources/vfs.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/startup.h"
#include "support/config_text.h"
#include "support/testutil.h"

namespace {

// A home folder of our own for "@config" (each test runs in its own process).
struct home {
    // The two folders stay apart: base takes the place of the user's data home and receives the
    // settings file, while data serves as KV_HOME. A test builds its home before it reads or
    // writes settings, so the lookups land here and not in the real home.
    testutil::temp_dir base, data;
    home()
    {
        setenv("XDG_DATA_HOME", base.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
    }
    std::string config() const { return base.path + "/Corvale/config"; }
};

// What start-up sets before reading the file.
void startup_defaults()
{
    // The list is passed without a length, so the all-zero entry has to stay last to mark its end.
    static const vorl_display_mode modes[] = {{800, 600, 32}, {1024, 768, 32}, {0, 0, 0}};
    build_video_modes_from(modes);
    // The preset follows the Stability value already in the record. At 100 it gives the roll
    // damping of 80 and the direct steering of 0 that the defaults test looks for.
    apply_stability_preset((int)opt_stability.value);
    settings_apply_graphics_preset(&graphics_presets[0]);
}

// The settings as text, taken from the current records. ShutDownWriteReplacesTheFile holds this
// text against the file that write_config leaves.
std::string written() { return testutil::config_as_written(); }

// Replaces the whole file, then reads it over the current records. Settings the text doesn't name
// keep their values, so several calls in one test build on each other.
void read_text(const home& h, const std::string& text)
{
    testutil::write_file(h.config(), text);
    read_config();
}

TEST(WidgetSetters, ChoiceSliderAndText)
{
    static const char* names[] = {"No", "Yes"};
    // The choice starts at index 1. Asking for "yes" therefore returns 0 and leaves the index
    // alone, while "No" moves it to 0 and returns 1: the result tells whether the selection
    // changed.
    widget_choice c = {"c", names, 2, 1, {}};
    EXPECT_EQ(widget_choice_select(&c, "yes"), 0);
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(widget_choice_select(&c, "No"), 1);
    EXPECT_EQ(c.index, 0);

    // Each row starts from 4 in a range of 0 to 10. Leading blanks and trailing letters are
    // tolerated (" 2.5x" gives 2.5), and finite numbers outside the range are clamped (-3 to 0,
    // 1e9 to 10). Text without digits, nan, the infinities and hexadecimal are refused with 0, and
    // the 4 stays.
    struct {
        const char* text;
        int taken;
        double value;
    } cases[] = {
        {"7", 1, 7},      {" 2.5x", 1, 2.5}, {"-3", 1, 0},    {"1e9", 1, 10},   {"1e99", 1, 10},
        {".5", 1, 0.5},   {"abc", 0, 4},     {"nan", 0, 4},   {"inf", 0, 4},    {"-inf", 0, 4},
        {"", 0, 4},       {"0x10", 0, 4},    {"+.", 0, 4},
    };
    for (const auto& k : cases) {
        // A new slider for each row, so a refused text shows the starting 4 and not the result of
        // the row before.
        widget_slider s = {"s", 4.0, 1.0, 0.0, 10.0, {}, 0, 0};
        EXPECT_EQ(widget_slider_parse(&s, k.text), k.taken) << k.text;
        EXPECT_DOUBLE_EQ(s.value, k.value) << k.text;
    }

    char buffer[4] = "999";
    widget_text t = {"t", 3, buffer, 2, 0, {}};
    widget_text_set(&t, "12345");
    // All four bytes are compared, the terminator included. After "7" a plain string comparison
    // would stop at the first zero and miss a "23" left over from the longer text.
    EXPECT_EQ(std::string(buffer, 4), std::string("123\0", 4));
    widget_text_set(&t, "7");
    EXPECT_EQ(std::string(buffer, 4), std::string("7\0\0\0", 4));
    // The cursor is 2 here although the text is down to one character, so code that uses it can't
    // take it to lie within the text.
    EXPECT_EQ(t.cursor, 2);
}

// A gate's choice index is the lineup code the session start reads.
TEST(GateChoices, IndexIsTheLineupCode)
{
    const widget_choice& gate = opt_gates[0];
    // Stops the test on a wrong count before the names are indexed by lineup code below.
    ASSERT_EQ(gate.count, lineup_gate_choice_count);
    EXPECT_STREQ(gate.names[lineup_empty], "Empty");
    EXPECT_STREQ(gate.names[lineup_human], "Human");
    EXPECT_STREQ(gate.names[lineup_robot], "Robot");
    EXPECT_STREQ(gate.names[lineup_robot_two_stroke], "Robot (2 stroke)");
    EXPECT_STREQ(gate.names[lineup_robot_four_stroke], "Robot (4 stroke)");
    // Array indexes count from 0 and the gate labels from 1. These are the built-in values, since
    // no start-up or file read runs in this test.
    EXPECT_EQ(opt_gates[19].index, lineup_human);  // Gate 20
    EXPECT_EQ(opt_gates[17].index, lineup_robot);  // Gate 18
    EXPECT_EQ(opt_gates[16].index, lineup_empty);
}

TEST(Bindings, TextForms)
{
    key_binding b = {};
    parse_binding(&b, "right ctrl");
    // This pointer is kept across the next parse and compared by address, so both spellings must
    // lead to one stored name, with the "(k)" and the blanks before it dropped.
    const char* plain = b.key_name;
    parse_binding(&b, "  (k)right ctrl");
    EXPECT_EQ(b.key_name, plain);  // interned: the same key
    EXPECT_STREQ(plain, "right ctrl");

    // Both bounds are sixteenths, which floats hold exactly and six decimals can spell out.
    parse_binding(&b, "(0.0625,0.9375)joystick 1 y");
    EXPECT_EQ(b.key_name, nullptr);
    EXPECT_STREQ(b.axis_name, "joystick 1 y");
    EXPECT_FLOAT_EQ(b.min, 0.0625f);
    EXPECT_FLOAT_EQ(b.max, 0.9375f);
    // The bounds needn't ascend: -0.0625 comes before -0.9375 here and the range is still
    // accepted. Only equal or non-finite bounds are turned down below.
    parse_binding(&b, "(-0.0625,-0.9375)y");
    EXPECT_FLOAT_EQ(b.max, -0.9375f);

    // No usable range: the whole text is a key name.
    for (const char* text : {"(0.5,0.5)axis", "(nan,1)axis", "(0,inf)axis", "(0.5)axis", "(x"}) {
        parse_binding(&b, text);
        EXPECT_EQ(b.axis_name, nullptr) << text;
        EXPECT_STREQ(b.key_name, text);
        // The range goes back to 0 and 1 even though the binding parsed before had negative
        // bounds, so a key never inherits the range of an earlier axis.
        EXPECT_FLOAT_EQ(b.min, 0);
        EXPECT_FLOAT_EQ(b.max, 1);
    }
}

TEST(SettingsFile, DefaultsWrittenAfterStartUp)
{
    home h;
    startup_defaults();
    const std::string out = written();
    // The closing newline in each entry pins the full value, so the number of decimals counts too:
    // sliders are written with six. An empty value still gets its line, as "track=" shows.
    for (const char* line : {"xres=640\n", "draw_ping=1\n", "track=\n", "laps=5.000000\n", "slot19=Human\n",
                             "slot17=Robot\n", "slot23=Empty\n", "stability=100.000000\n", "roll_damping=80.000000\n",
                             "direct_steering=0.000000\n", "render_texture=Software\n", "ground_texture_dim=64x64\n",
                             "ground_detail=70.000000\n", "video_mode=Default Fullscreen\n", "server_name=localhost\n",
                             "name=Ridgewick\n", "number=999\n", "rider_texture=default\n",
                             "billboard_optimize_lookahead=8\n", "throttle_key=(k)x\n", "rewind_key=(k)\\\n",
                             "screenshot_key=(k)s\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // use_fbo is understood by the reader, which turns it into a render_texture choice, but saving
    // writes only render_texture.
    EXPECT_EQ(out.find("use_fbo"), std::string::npos);
    // The setup block sits between the time-trial and the video lines.
    EXPECT_LT(out.find("time_trial_abort="), out.find("bike="));
    EXPECT_LT(out.find("rider_mass_distribution="), out.find("video_mode="));
}

TEST(SettingsFile, WriteReadWriteGivesTheSameBytes)
{
    home h;
    startup_defaults();
    // The changes cover an axis, a plain key and an unbound key as well as a slider, choices and a
    // text, so that each kind of record goes through the file.
    parse_binding(&bind_throttle, "(0.0625,0.9375)<axis>");
    parse_binding(&bind_screenshot, "f12");
    bind_pause.key_name = nullptr;  // unbound: no line
    opt_fov.value = 95;
    opt_video_mode.index = 3;
    opt_gates[0].index = 4;
    // Reading the stability line applies its preset, which also sets roll damping. The 12 survives
    // only if the roll_damping line is read after the stability line, so the order of the written
    // lines matters.
    opt_roll_damping.value = 12;  // hand-tuned after the preset
    opt_stability.value = 40;
    strcpy(server_history[2], "race.example");
    const std::string first = written();
    EXPECT_NE(first.find("throttle_key=(0.062500,0.937500)<axis>\n"), std::string::npos);
    EXPECT_EQ(first.find("pause_key"), std::string::npos);

    // Everything back to other values, then the file read over them.
    parse_binding(&bind_throttle, "q");
    parse_binding(&bind_screenshot, "s");
    opt_fov.value = 110;
    opt_video_mode.index = 0;
    opt_gates[0].index = 0;
    opt_stability.value = 100;
    // Takes roll damping from 12 to the preset's 80, so the 12 expected after the read can only
    // come from the file.
    apply_stability_preset(100);
    server_history[2][0] = '\0';
    testutil::write_file(h.config(), first);
    read_config();
    EXPECT_DOUBLE_EQ(opt_roll_damping.value, 12);
    // The pause key was not rebound above and has no line in the file, so it is still unbound and
    // the second save leaves it out as well.
    EXPECT_EQ(written(), first);
}

// An axis range is written so that it reads back as the same floats: with six
// decimals a range narrower than 1e-6 came back as one point, which is no
// range, and the binding turned into a key name.
TEST(SettingsFile, AxisRangesReadBackAsWritten)
{
    home h;
    startup_defaults();
    // Six decimals would print 1e-7 and 2e-7 both as 0.000000. 0.5 and 0.50000006 are neighbouring
    // floats, the narrowest range possible there, and 3e38 lies close to the largest float.
    const float ranges[][2] = {{0.0625f, 0.9375f}, {1e-7f, 2e-7f}, {0.5f, 0.50000006f}, {-3e38f, 3e38f}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r[0]);
        // A binding is a key or an axis, so the key name is cleared before the axis is filled in
        // by hand.
        bind_throttle.key_name = nullptr;
        bind_throttle.axis_name = "<axis>";
        bind_throttle.min = r[0];
        bind_throttle.max = r[1];
        const std::string first = written();
        testutil::write_file(h.config(), first);
        // Turns the binding into a key, so the axis and its bounds must come back from the file.
        parse_binding(&bind_throttle, "q");
        read_config();
        EXPECT_STREQ(bind_throttle.axis_name, "<axis>");
        // Exact equality on purpose: EXPECT_FLOAT_EQ allows a few units in the last place and
        // would take 0.5 for its neighbour 0.50000006.
        EXPECT_EQ(bind_throttle.min, r[0]);
        EXPECT_EQ(bind_throttle.max, r[1]);
        EXPECT_EQ(written(), first);
        // Ranges six decimals hold keep their old text.
        if (r[0] == 0.0625f) {
            EXPECT_NE(first.find("throttle_key=(0.062500,0.937500)<axis>\n"), std::string::npos);
        }
    }
}

TEST(SettingsFile, LinesTheReaderTakesAndLeaves)
{
    home h;
    startup_defaults();
    // A carriage return before the newline is dropped, so "Expert" still matches. laps=99 is
    // clamped to 50, "maybe" matches no entry and leaves record at 0, and lines without a known
    // key are passed over without stopping the read.
    read_text(h, "fov =50\nfov=60\nnot a setting\nxres=1024\r\nlaps=99\nskill=Expert\r\nrecord=maybe\n"
                 "unknown=1\nslot05=Robot\nslot40=Human\ntrack=hills\n");
    EXPECT_DOUBLE_EQ(opt_fov.value, 60);
    EXPECT_EQ(runtime_settings.xres, 1024);
    EXPECT_DOUBLE_EQ(opt_laps.value, 50);
    EXPECT_EQ(opt_robot_skill.index, 2);
    EXPECT_EQ(opt_record.index, 0);
    EXPECT_EQ(opt_gates[5].index, 2);
    EXPECT_STREQ(config_track_name, "hills");

    // Broken lines: huge numbers, no key, no value, a line longer than the
    // reader's buffer (its tail is read as a line of its own).
    read_text(h, "yres=99999999999999999999\n=5\nxres=\nfov=" + std::string(3000, '7') + "\nlaps=3=4\n");
    // A whole number too large for an int ends at INT_MAX. The empty xres keeps the 1024 of the
    // read before, the run of sevens is clamped to the top of the field of view, 170, and "3=4" is
    // split at the first equals sign, then read as 3.
    EXPECT_EQ(runtime_settings.yres, INT_MAX);
    EXPECT_EQ(runtime_settings.xres, 1024);
    EXPECT_DOUBLE_EQ(opt_fov.value, 170);
    EXPECT_DOUBLE_EQ(opt_laps.value, 3);

    read_text(h, "use_fbo=Yes\n");
    EXPECT_EQ(opt_render_texture.index, 2);  // Hardware/Direct
    read_text(h, "use_fbo=No\n");
    EXPECT_EQ(opt_render_texture.index, 1);  // Hardware/Copy
    // Lines take effect in file order, so the render_texture line overrides what use_fbo chose
    // just before it.
    read_text(h, "use_fbo=Yes\nrender_texture=Software\n");
    EXPECT_EQ(opt_render_texture.index, 0);

    // 126 characters is the longest server name taken. One more and the line is ignored as a
    // whole, not cut to fit, so entry 4 stays empty.
    const std::string s126(126, 'a'), s127(127, 'b');
    read_text(h, "server_name_hist03=" + s126 + "\nserver_name_hist04=" + s127 + "\nserver_name_hist16=x\n");
    EXPECT_EQ(std::string(server_history[3]), s126);
    EXPECT_EQ(server_history[4][0], '\0');

    // A bad Stability still re-applies the preset of the current value.
    opt_stability.value = 50;
    // A value the preset for 50 doesn't give, so the 65 found afterwards shows that the preset ran
    // although "nan" was refused.
    opt_roll_damping.value = 3;
    read_text(h, "stability=nan\n");
    EXPECT_DOUBLE_EQ(opt_stability.value, 50);
    EXPECT_DOUBLE_EQ(opt_roll_damping.value, 65);

    read_text(h, "throttle_key=(0.5,0.5)axis\n");
    EXPECT_EQ(bind_throttle.axis_name, nullptr);
    // The odd name is saved behind "(k)", which marks it as a key, so the next read doesn't try
    // its parentheses as a range again.
    EXPECT_NE(written().find("throttle_key=(k)(0.5,0.5)axis\n"), std::string::npos);
}

TEST(SettingsFile, NoFileChangesNothing)
{
    home h;
    startup_defaults();
    const std::string before = written();
    // The new home holds no settings file at this point, and the read has to leave every written
    // value as it was.
    read_config();
    EXPECT_EQ(written(), before);
}

TEST(SettingsFile, ShutDownWriteReplacesTheFile)
{
    home h;
    startup_defaults();
    write_config();
    const std::string first = testutil::read_file(h.config());
    EXPECT_EQ(first, written());
    // The save goes to a ".new" file beside the target first. Once it has replaced the target,
    // nothing may be left under that name.
    EXPECT_FALSE(testutil::file_exists(h.config() + ".new"));
}

TEST(RuntimeSettings, Derived)
{
    // The rows fit simple rules: the size is 32 doubled dim times (3 gives 256), the LOD scale is
    // (2 - detail / 50) cubed (10 gives 1.8 cubed, 5.832), and both texture details are 10 minus
    // the slider, cut to a whole number, so 9.5 gives 0. In these rows the bias is 50 for model
    // details 0 and 10, and 0 from 30 up.
    struct {
        int dim;
        double model_detail, model_texture_detail, ground_levels;
        int size;
        float lod_scale, lod_bias;
        int texture_detail, ground_detail;
    } cases[] = {
        {3, 0, 9, 9, 256, 8, 50, 1, 1},
        {0, 100, 10, 0, 32, 0, 0, 0, 10},
        {5, 10, 0, 10, 1024, 5.832f, 50, 10, 0},
        {2, 30, 9.5, 9.5, 128, 2.744f, 0, 0, 0},
        {1, 50, 9, 9, 64, 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model_detail);
        opt_ground_texture_dim.index = c.dim;
        opt_model_detail.value = c.model_detail;
        opt_model_texture_detail.value = c.model_texture_detail;
        opt_ground_texture_detail.value = c.ground_levels;
        // The run-time values don't follow the sliders by themselves. They are worked out here,
        // after all four inputs are set.
        settings_derive_runtime();
        EXPECT_EQ(runtime_settings.ground_texture_size, c.size);
        EXPECT_NEAR(runtime_settings.lod_scale, c.lod_scale, 1e-4);
        EXPECT_FLOAT_EQ(runtime_settings.lod_bias, c.lod_bias);
        EXPECT_EQ(runtime_settings.texture_detail, c.texture_detail);
        EXPECT_EQ(runtime_settings.ground_texture_detail, c.ground_detail);
    }
    opt_ground_detail.value = 50;
    opt_roost_density.value = 250;
    settings_derive_runtime();
    EXPECT_FLOAT_EQ(runtime_settings.detail, 0.0025f);
    EXPECT_EQ(runtime_settings.roost_frequency, 250);
}

TEST(SkinLists, FixtureFileList)
{
    // Four names should come out, "default" included. A name counts when the file name itself
    // starts with the prefix, in or outside the skins folder, and ends in .png or .png.scram. That
    // leaves out old-wheels-blue, the .jpg and the rider's file, and the _norm and _spec files are
    // skipped as well. The null entry ends the list.
    static const char* files[] = {"skins/wheels-gold.png",      "skins/wheels-gold_norm.png",
                                  "skins/wheels-red.png.scram", "skins/old-wheels-blue.png",
                                  "wheels-top.png",             "skins/wheels-spec_spec.png.scram",
                                  "skins/wheels-x.jpg",         "skins/rider_body-blue.png",
                                  nullptr};
    vfs_name_list = files;
    // Marks the index as built, so the listing works from the fixture names above.
    vfs_index_built = 1;
    grow_array paths = {}, names = {};
    for (int round = 0; round < 2; round++) {  // a second listing starts empty
        list_skin_variants(&paths, &names, "wheels-");
        ASSERT_EQ(names.count, 4);
        ASSERT_EQ(paths.count, 4);
        // The two arrays run in parallel: the path at an index belongs to the name at the same
        // index. "default" has a null path, and a ".scram" ending is left off the stored path.
        const char* const* n = static_cast<const char* const*>(names.items);
        const char* const* p = static_cast<const char* const*>(paths.items);
        EXPECT_STREQ(n[0], "default");
        EXPECT_EQ(p[0], nullptr);
        EXPECT_STREQ(n[1], "gold");
        EXPECT_STREQ(p[1], "@skins/wheels-gold.png");
        EXPECT_STREQ(n[2], "red");
        EXPECT_STREQ(p[2], "@skins/wheels-red.png");
        EXPECT_STREQ(n[3], "top");
        EXPECT_STREQ(p[3], "@wheels-top.png");
    }
    grow_array_free(&paths);
    grow_array_free(&names);

    settings_rebuild_skin_choice(skin_rider, "rider_body-");
    // "default" and "blue", the one fixture file with this prefix. Selecting "blue" then returns 1
    // because the index moves off "default".
    EXPECT_EQ(opt_rider_texture.count, 2);
    EXPECT_EQ(widget_choice_select(&opt_rider_texture, "blue"), 1);
}

TEST(ReplacingWrite, FailureKeepsTheOldFile)
{
    testutil::temp_dir dir;
    const std::string target = dir / "file";
    testutil::write_file(target, "old contents\n");

    vfs_replacement r;
    // The stream writes to the ".new" file, so the target stays untouched until the end call. That
    // call gets 1 if the caller's writes went well, and returns 1 only when the new contents are
    // in place.
    ASSERT_TRUE(vfs_replace_begin(&r, target.c_str()));
    vfs_printf(r.file, "half of the new");
    EXPECT_EQ(vfs_replace_end(&r, 0), 0);  // a write failed part-way
    EXPECT_EQ(testutil::read_file(target), "old contents\n");
    EXPECT_FALSE(testutil::file_exists(target + ".new"));

    ASSERT_TRUE(vfs_replace_begin(&r, target.c_str()));
    vfs_printf(r.file, "new contents\n");
    EXPECT_EQ(vfs_replace_end(&r, 1), 1);
    EXPECT_EQ(testutil::read_file(target), "new contents\n");
    EXPECT_FALSE(testutil::file_exists(target + ".new"));

    // The rename itself fails: a folder stands at the target.
    const std::string folder = dir / "folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    testutil::write_file(folder + "/inside", "x");
    ASSERT_TRUE(vfs_replace_begin(&r, folder.c_str()));
    // The caller reports success, yet the result is 0 because the move failed. The temporary is
    // removed in this case too.
    EXPECT_EQ(vfs_replace_end(&r, 1), 0);
    EXPECT_FALSE(testutil::file_exists(folder + ".new"));
    EXPECT_EQ(testutil::read_file(folder + "/inside"), "x");

    // No folder to put the temporary in.
    EXPECT_EQ(vfs_replace_begin(&r, "/proc/nonexistent/file"), 0);
}

TEST(ReplacingWrite, FullDiskFailsTheWrite)
{
    // /dev/full takes the open but fails every flush: the temporary of a
    // target there cannot exist, so write straight at a file on /dev/full's
    // behalf by pointing the replacement's stream at it.
    testutil::temp_dir dir;
    const std::string target = dir / "file";
    testutil::write_file(target, "old\n");
    vfs_replacement r;
    ASSERT_TRUE(vfs_replace_begin(&r, target.c_str()));
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_TRUE(full);
    // The stream opened on the ".new" file is closed here because the replacement loses track of
    // it with the swap. From then on the replacement owns the /dev/full stream, so the test
    // doesn't close that one.
    fclose(r.file->file);
    r.file->file = full;
    vfs_printf(r.file, "new\n");
    // Four bytes fit in the stream's buffer, so the error may not show until the flush. The end
    // call has to notice it and keep the old file, even though it is told that the writes went
    // well.
    EXPECT_EQ(vfs_replace_end(&r, 1), 0);
    EXPECT_EQ(testutil::read_file(target), "old\n");
    EXPECT_FALSE(testutil::file_exists(target + ".new"));
}

}  // namespace
