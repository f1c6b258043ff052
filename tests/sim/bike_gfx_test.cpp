// Bike and rider graphics through stand-in services: skin variants, the models
// tried for a skin and their warnings, normal and specular maps, each group's
// fall-back to the bike type's own graphics, number colours and plates, and
// skin names refused at the door.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resources/util.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "sim/bike_gfx.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/testutil.h"

namespace {

// What the stand-in texture manager and model cache hold, and what was asked of them.
std::set<std::string> textures, models;
// Text attached to a texture, keyed by texture name. fake_texture_text hands out a pointer into
// the stored string, so that pointer is good just until the entry is assigned again.
std::map<std::string, std::string> texture_texts;
// Both logs keep call order, repeats and failed lookups, so a test can check the exact sequence of
// tries. Installing the fakes does not empty them; they grow until a test clears them.
std::vector<std::string> texture_requests, model_requests;
// Grows at the end and is not reordered, so an id handed out once keeps naming the same texture.
// The offset of one leaves 0 free to mean that no texture was loaded.
std::vector<std::string> names_by_id;  // texture id - 1 -> name
// Bytes whose addresses serve as model handles. Nothing is stored here: the tests compare the
// pointers and do not read through them. The last byte is set aside by model_named as a handle
// that matches nothing.
char model_storage[64];
std::map<std::string, int> model_ids;
// One plate request. The colours are copied into arrays of its own, so the record stays valid
// after the caller's arrays are gone.
struct plate_call {
    std::string number;
    int background[3], foreground[3];
};
std::vector<plate_call> plates;
std::vector<unsigned> freed_plates;

// Looks a name up among the stocked textures. A name seen before gets its earlier id back, so two
// loads of one file compare equal; a new name is appended and its position plus one becomes the
// id.
unsigned fake_texture(const char* path)
{
    // Logged before the stock check, so that a name that turns out to be missing still shows up in
    // the list of tries.
    texture_requests.push_back(path);
    if (!textures.count(path)) return 0;
    for (size_t i = 0; i < names_by_id.size(); i++)
        if (names_by_id[i] == path) return (unsigned)i + 1;
    names_by_id.push_back(path);
    return (unsigned)names_by_id.size();
}

const char* fake_texture_text(unsigned tid)
{
    // Valid ids run from 1 to the number of loaded names. Id 0, or a plate id from 901 up while
    // few names are loaded, falls outside the table and has no text.
    if (tid == 0 || tid > names_by_id.size()) return nullptr;
    auto it = texture_texts.find(names_by_id[tid - 1]);
    return it == texture_texts.end() ? nullptr : it->second.c_str();
}

// Gives each stocked name its own address, the same one on repeated loads, and null for a name not
// in stock. As with textures, the request is logged even when it fails.
model_mesh* fake_model(const char* path)
{
    model_requests.push_back(path);
    if (!models.count(path)) return nullptr;
    // The offset comes from the size of the map, which grows with each new name, so different
    // names get different offsets. Their number has to stay below the size of model_storage, or a
    // handle would reach the reserved last byte.
    if (!model_ids.count(path)) model_ids[path] = (int)model_ids.size();
    return reinterpret_cast<model_mesh*>(model_storage + model_ids[path]);
}

// The model of a stocked name; a model nobody holds matches no field.
model_mesh* model_named(const std::string& path)
{
    // A non-null pointer that fake_model does not give out, so comparing a field with a misspelt
    // or unstocked name fails, even when the field is null.
    if (!models.count(path)) return reinterpret_cast<model_mesh*>(model_storage + sizeof model_storage - 1);
    // Goes through the fake loader, which adds to model_requests. A check of the whole request
    // list therefore has to come before the first call of this helper.
    return fake_model(path.c_str());
}

// The id a name was loaded under; a name never loaded matches no field.
unsigned texture_named(const std::string& path)
{
    for (size_t i = 0; i < names_by_id.size(); i++)
        if (names_by_id[i] == path) return (unsigned)i + 1;
    // Far above the small ids given to textures and plates, and not 0, so an expectation on a name
    // that was not loaded cannot pass by matching an empty field.
    return 0xdeadu;
}

// Records what would be drawn and returns an id in a range apart from the texture ids, which start
// at 1.
unsigned fake_plate(const char* number, const int background[3], const int foreground[3])
{
    plates.push_back({number, {background[0], background[1], background[2]},
                      {foreground[0], foreground[1], foreground[2]}});
    // The size is read after the push, so the first plate gets 901. Clearing the plates list
    // starts the numbering again at 901.
    return 900 + (unsigned)plates.size();
}

void fake_free_plate(unsigned tid) { freed_plates.push_back(tid); }

void use_fakes()
{
    // Filled by position: texture loader, texture text, model loader, plate maker, plate release.
    // The order must follow the members of bike_gfx. The assignment replaces the whole table and
    // stays in force after the test ends.
    bike_gfx = {fake_texture, fake_texture_text, fake_model, fake_plate, fake_free_plate};
}

// Console lines written since `from`.
std::vector<std::string> console_since(int from)
{
    // Copies the lines from the saved index up to the present write position. Callers save
    // write_index just before the call under test, so earlier messages are left out.
    std::vector<std::string> out;
    for (int i = from; i < message_ring.write_index; i++) out.push_back(message_ring.lines[i]);
    return out;
}

bool requested(const std::vector<std::string>& list, const std::string& name)
{
    for (const std::string& s : list)
        if (s == name) return true;
    return false;
}

// Every texture and model of a bike type's own graphics, and the shapes.
void stock_type(const bike_type* t)
{
    // The names come from the type record itself, so the stock follows the bike table. The inserts
    // add to the two sets and leave other entries in place, which lets a test add skins or erase a
    // single file afterwards.
    const char* tex[] = {t->bike_texture_name, t->wheel_texture_name, t->rider_texture_name, t->head_texture_name};
    for (const char* n : tex) textures.insert(n);
    const char* mod[] = {t->frame_model_name,        t->side_plates_model_name, t->fork_upper_model_name,
                         t->front_plate_model_name,  t->fork_lower_model_name,  t->swingarm_model_name,
                         t->front_wheel_model_name,  t->rear_wheel_model_name,  t->rider_plate_model_name,
                         t->rider_model_name,        t->rider_fp_model_name,    t->head_model_name};
    for (const char* n : mod) models.insert(n);
}

// Sets up a world with temporary directories, the fake services and a full stock for one bike.
// With that stock the type's own graphics load completely, so a test changes just the files it is
// about.
struct RiderGraphics : ::testing::Test {
    testutil::temp_dir home, data;
    void SetUp() override
    {
        // Both variables are set before the world is opened, so opening it sees the temporary
        // directories. The last argument overwrites a value already present in the environment.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        // A fatal failure here ends SetUp and GoogleTest skips the test body, so no rider is
        // created without an open world.
        ASSERT_EQ(sim_world_open(), 1);
        use_fakes();
        stock_type(bike_type_lookup("crf450(2013)"));
    }
    void TearDown() override { sim_world_close(); }
};

}  // namespace

// The variant word is what stands between the first and second "-" of the skin's file name. It
// goes, with a "-" before it, in front of the last "." of the model file, and ext replaces the old
// extension. For "kx-red-x-y.png" the word is "red"; later dashes do not matter.
TEST(BikeGfx, ModelVariantNames)
{
    struct variant_case {
        const char* file;
        const char* skin;
        const char* ext;
        const char* expected;  // null: no variant
    };
    const variant_case cases[] = {
        {"@crf450v2013_frame.tq", "@crf450v2013-red-1.png", ".tq", "@crf450v2013_frame-red.tq"},
        {"@crf450v2013_frame.tq", "@skins/crf450v2013-red-1.png", ".tq", "@crf450v2013_frame-red.tq"},
        {"@crf450v2013.png", "@skins/crf450v2013-red-x-y.png", ".foo", "@crf450v2013-red.foo"},
        {"@bikes/kx_frame.tq", "@a-b/c/kx--x.png", ".tq", "@bikes/kx_frame-.tq"},  // empty variant word
        {"@crf450v2013_frame.tq", "@crf450v2013-red.png", ".tq", nullptr},    // one "-"
        {"@crf450v2013_frame.tq", "@skin-a-b/plain.png", ".tq", nullptr},     // "-" only in the folder
        {"@crf450v2013_frame", "@crf450v2013-red-1.png", ".tq", nullptr},    // no "."
        {"@bikes.v2/frame", "@crf450v2013-red-1.png", ".tq", nullptr},       // "/" after the last "."
    };
    for (const variant_case& c : cases) {
        // The result is heap memory owned by the caller and released with free. A null result
        // needs no special case, since free accepts it.
        char* v = model_variant_name(c.file, c.skin, c.ext);
        if (c.expected) {
            ASSERT_NE(v, nullptr) << c.file << " " << c.skin;
            EXPECT_STREQ(v, c.expected);
        } else {
            EXPECT_EQ(v, nullptr) << c.file << " " << c.skin << " gave " << v;
        }
        free(v);
    }
}

// With a variant skin the variant is tried beside the type's file, then in the skin's own folder
// if it has one. Without a variant word the plain file is tried alone. The warn flag decides
// whether a failure writes a line naming the files tried.
TEST(BikeGfx, ModelsTriedForASkin)
{
    use_fakes();
    struct load_case {
        const char* skin;
        std::set<std::string> present;
        int warn;
        std::vector<std::string> tries;
        const char* loaded;   // null: no model
        const char* warning;  // null: no console line
    };
    const char* frame = "@crf450v2013_frame.tq";
    const load_case cases[] = {
        {"@skins/crf450v2013-red-1.png", {"@crf450v2013_frame-red.tq"}, 1, {"@crf450v2013_frame-red.tq"},
         "@crf450v2013_frame-red.tq", nullptr},
        {"@skins/crf450v2013-red-1.png", {"@skins/crf450v2013_frame-red.tq"}, 1,
         {"@crf450v2013_frame-red.tq", "@skins/crf450v2013_frame-red.tq"}, "@skins/crf450v2013_frame-red.tq", nullptr},
        // A variant never falls back to the plain file.
        {"@skins/crf450v2013-red-1.png", {frame}, 1, {"@crf450v2013_frame-red.tq", "@skins/crf450v2013_frame-red.tq"},
         nullptr, "Warning: Can't load @crf450v2013_frame-red.tq or @skins/crf450v2013_frame-red.tq"},
        {"@crf450v2013-red-1.png", {frame}, 1, {"@crf450v2013_frame-red.tq"}, nullptr,
         "Warning: Can't load @crf450v2013_frame-red.tq"},
        {"@crf450v2013-red-1.png", {}, 0, {"@crf450v2013_frame-red.tq"}, nullptr, nullptr},
        {"@skins/crf450v2013-red.png", {frame}, 1, {frame}, frame, nullptr},
        {nullptr, {frame}, 1, {frame}, frame, nullptr},
        {nullptr, {}, 1, {frame}, nullptr, "Warning: Can't load @crf450v2013_frame.tq"},
    };
    for (const load_case& c : cases) {
        // Replaces the stock rather than adding to it, so a file from the previous case cannot
        // satisfy this one.
        models = c.present;
        model_requests.clear();
        const int before = message_ring.write_index;
        model_mesh* m = bike_load_model(frame, c.skin, c.warn);
        const std::string label = std::string(c.skin ? c.skin : "(none)") + " warn " + std::to_string(c.warn);
        // Compared before model_named runs, because that helper logs a request of its own.
        EXPECT_EQ(model_requests, c.tries) << label;
        if (c.loaded) {
            EXPECT_EQ(m, model_named(c.loaded)) << label;
        } else {
            EXPECT_EQ(m, nullptr) << label;
        }
        const std::vector<std::string> lines = console_since(before);
        if (c.warning) {
            ASSERT_EQ(lines.size(), 1u) << label;
            EXPECT_EQ(lines[0], c.warning);
        } else {
            EXPECT_TRUE(lines.empty()) << label << ": " << (lines.empty() ? "" : lines[0]);
        }
    }
}

// Map names drop the extension, add "_norm" or "_spec", and try .seq, .png and .ppm in that order.
// The first name is worked through completely before the second, and the search stops at the first
// hit.
TEST(BikeGfx, NormalAndSpecularMapsOnlyWithShaders)
{
    use_fakes();
    textures = {"@skins/b_norm.ppm", "@a_spec.png"};
    runtime_settings.shaders_on = 0;
    EXPECT_EQ(bike_load_normal_map("@a.png", "@skins/b.foo"), 0u);
    // Returning 0 is not enough: with shaders off the loader must not even be asked.
    EXPECT_TRUE(texture_requests.empty());

    runtime_settings.shaders_on = 1;
    const unsigned normal = bike_load_normal_map("@a.png", "@skins/b.foo");
    EXPECT_EQ(normal, texture_named("@skins/b_norm.ppm"));
    const std::vector<std::string> tries = {"@a_norm.seq",       "@a_norm.png",       "@a_norm.ppm",
                                            "@skins/b_norm.seq", "@skins/b_norm.png", "@skins/b_norm.ppm"};
    // The wanted file is the last of the six candidates, so the whole search order becomes
    // visible, including that ".foo" is dropped from the second name.
    EXPECT_EQ(texture_requests, tries);

    texture_requests.clear();
    const unsigned specular = bike_load_specular_map("@a.png", "@b.png");
    EXPECT_EQ(specular, texture_named("@a_spec.png"));
    // The second candidate exists, so the search ends there and nothing derived from "@b.png" is
    // requested.
    EXPECT_EQ(texture_requests, (std::vector<std::string>{"@a_spec.seq", "@a_spec.png"}));

    texture_requests.clear();
    EXPECT_EQ(bike_load_normal_map("@noext", "@alsonone"), 0u);  // names without "." are skipped
    EXPECT_TRUE(texture_requests.empty());
}

// An accepted name starts with "@", has something after it that is not a slash or backslash, and
// has no ".." as a whole path part. Dots inside a longer part are fine, as in "@a..b.png" and
// "@x/...png".
TEST(BikeGfx, SkinNames)
{
    const char* good[] = {"@crf450v2013.png", "@skins/crf450v2013-red-1.png", "@a..b.png", "@x/...png"};
    const char* bad[] = {"crf450v2013.png",  "/home/u/skin.png", "@",           "@/etc/skin.png",
                         "@\\skin.png",      "@../skin.png",     "@skins/../../x.png", "@skins\\..\\x.png",
                         "@skins/..",        "../@skin.png",     ""};
    for (const char* s : good) EXPECT_EQ(bike_skin_name_ok(s), 1) << s;
    for (const char* s : bad) EXPECT_EQ(bike_skin_name_ok(s), 0) << s;
    EXPECT_EQ(bike_skin_name_ok(nullptr), 0);
}

// The four skin arguments come in the order rider, head, bike, wheels. Three of them carry a
// variant word; the head skin has a single "-", so its texture is taken while its model stays the
// plain one.
TEST_F(RiderGraphics, SkinsAndTheirModelsAreUsed)
{
    textures.insert({"@skins/crf450v2013-red-1.png", "@skins/wheels-gold-1.png", "@skins/rider_body-blue-1.png",
                     "@skins/head-plain.png"});
    models.insert({"@crf450v2013_frame-red.tq", "@crf450v2013_side_plates-red.tq", "@crf450v2013_fork_upper-red.tq",
                   "@crf450v2013_front_plate-red.tq", "@crf450v2013_fork_lower-red.tq",
                   "@crf450v2013_swingarm-red.tq", "@front_wheel-gold.tq", "@skins/rear_wheel-gold.tq",
                   "@rider_body-blue.tq", "@rider_body_fp-blue.tq", "@rider_plate-blue.tq"});
    rider* r = rider_create("crf450(2013)", 0, "7", "@skins/rider_body-blue-1.png", "@skins/head-plain.png",
                            "@skins/crf450v2013-red-1.png", "@skins/wheels-gold-1.png");
    EXPECT_EQ(r->bike_texture, texture_named("@skins/crf450v2013-red-1.png"));
    EXPECT_EQ(r->wheel_texture, texture_named("@skins/wheels-gold-1.png"));
    EXPECT_EQ(r->rider_texture, texture_named("@skins/rider_body-blue-1.png"));
    EXPECT_EQ(r->head_texture, texture_named("@skins/head-plain.png"));
    EXPECT_EQ(r->frame_model, model_named("@crf450v2013_frame-red.tq"));
    EXPECT_EQ(r->swingarm_model, model_named("@crf450v2013_swingarm-red.tq"));
    EXPECT_EQ(r->front_wheel_model, model_named("@front_wheel-gold.tq"));
    EXPECT_EQ(r->rear_wheel_model, model_named("@skins/rear_wheel-gold.tq"));  // found in the skin's folder
    EXPECT_EQ(r->rider_model, model_named("@rider_body-blue.tq"));
    EXPECT_EQ(r->rider_fp_model, model_named("@rider_body_fp-blue.tq"));
    EXPECT_EQ(r->head_model, model_named("@rider_head.tq"));  // a skin without a variant: plain models
    // These two show that the type's own bike was not loaded first and then replaced. The
    // model_named calls above also add to the log, but none of them asks for the plain frame.
    EXPECT_FALSE(requested(model_requests, "@crf450v2013_frame.tq"));
    EXPECT_FALSE(requested(texture_requests, "@crf450v2013.png"));
    ASSERT_EQ(plates.size(), 1u);
    EXPECT_EQ(plates[0].number, "7");
    EXPECT_EQ(r->plate_texture, 901u);
    rider_free(r);
    // The plate belongs to the rider: freeing the rider hands its id back to the service exactly
    // once.
    EXPECT_EQ(freed_plates, std::vector<unsigned>{901u});
}

// A variant skin that exists as a texture but lacks its variant frame model:
// the warning names the variant, then the whole bike group takes the type's own.
TEST_F(RiderGraphics, MissingVariantModelFallsBackToTheTypesOwnBike)
{
    // The texture is stocked and the frame variant is not, so it is the missing model that makes
    // the group give up a skin whose texture could be loaded.
    textures.insert("@skins/crf450v2013-red-1.png");
    const int before = message_ring.write_index;
    rider* r = rider_create("crf450(2013)", 0, "", nullptr, nullptr, "@skins/crf450v2013-red-1.png", nullptr);
    const std::vector<std::string> lines = console_since(before);
    ASSERT_FALSE(lines.empty());
    // Just the first line is compared, so further warnings from the same load do not fail the
    // test.
    EXPECT_EQ(lines[0], "Warning: Can't load @crf450v2013_frame-red.tq or @skins/crf450v2013_frame-red.tq");
    EXPECT_EQ(r->bike_texture, texture_named("@crf450v2013.png"));
    EXPECT_EQ(r->frame_model, model_named("@crf450v2013_frame.tq"));
    EXPECT_EQ(r->front_plate_model, model_named("@crf450v2013_front_plate.tq"));
    // The other groups were given no skin, and a failure in the bike group leaves their own
    // graphics in place.
    EXPECT_EQ(r->wheel_texture, texture_named("@wheels.png"));
    EXPECT_EQ(r->rider_texture, texture_named("@rider_body.png"));
    EXPECT_EQ(r->head_texture, texture_named("@rider_head.png"));
    EXPECT_EQ(r->rider_plate_model, model_named("@rider_plate.tq"));
    rider_free(r);
}

// Compares the whole console output: the absent skin texture and the absent first-person body
// write nothing, while the missing rear wheel is reported twice. The front wheel still loads, so
// one lost model does not empty its group.
TEST_F(RiderGraphics, MissingSkinTextureFallsBackAndReportsOnlyWhatStillFails)
{
    models.erase("@rider_body_fp.tq");  // no warning for the first-person body
    models.erase("@rear_wheel.tq");
    const int before = message_ring.write_index;
    rider* r = rider_create("crf450(2013)", 0, "", "@nosuch.png", nullptr, nullptr, nullptr);
    EXPECT_EQ(r->rider_texture, texture_named("@rider_body.png"));
    EXPECT_EQ(r->rider_fp_model, nullptr);
    EXPECT_EQ(r->rear_wheel_model, nullptr);
    EXPECT_EQ(r->front_wheel_model, model_named("@front_wheel.tq"));
    EXPECT_EQ(console_since(before), (std::vector<std::string>{"Warning: Can't load @rear_wheel.tq",
                                                                "Warning: Can't load @rear_wheel.tq"}));
    rider_free(r);
}

// Colour values are limited to 0 to 1, multiplied by 255 and cut to whole numbers: 2 gives 255,
// 0.5 gives 127 and -1 gives 0. A colour that is absent or has fewer than three values keeps its
// default, white background or black foreground; nan gives 0.
TEST_F(RiderGraphics, NumberColoursFromTheBikeTexturesText)
{
    struct colour_case {
        const char* text;
        int background[3], foreground[3];
    };
    const colour_case cases[] = {
        {"[numberforeground:2,0.5,-1]", {255, 255, 255}, {255, 127, 0}},
        {"x [numberbackground:0.2,0.4,1] [numberforeground:1,1,1]", {51, 102, 255}, {255, 255, 255}},
        {"[numberbackground:0.5,0.25]", {255, 255, 255}, {0, 0, 0}},  // fewer than three values
        {"[numberbackground:nan,0,0]", {0, 0, 0}, {0, 0, 0}},
        {"[compress]", {255, 255, 255}, {0, 0, 0}},
    };
    for (const colour_case& c : cases) {
        // The text is stored under the type's own texture because no bike skin is passed below, so
        // that is the texture whose text counts.
        texture_texts["@crf450v2013.png"] = c.text;
        // Emptied for each case so that plates[0] is the plate of the rider just created.
        plates.clear();
        rider* r = rider_create("crf450(2013)", 0, "1234567890", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(plates.size(), 1u);
        // The ten digits passed in are cut to the first seven before the plate is made.
        EXPECT_EQ(plates[0].number, "1234567");
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(plates[0].background[k], c.background[k]) << c.text;
            EXPECT_EQ(plates[0].foreground[k], c.foreground[k]) << c.text;
        }
        rider_free(r);
    }
}

// The normal map is found under the variant of the type's texture name and the specular map under
// the skin's own name, so both sources are searched. The wheels have no skin and use their plain
// name; the head has no map in stock and gets 0.
TEST_F(RiderGraphics, MapsOfTheChosenSkinAndItsVariant)
{
    runtime_settings.shaders_on = 1;
    textures.insert({"@skins/crf450v2013-red-1.png", "@crf450v2013-red_norm.png", "@skins/crf450v2013-red-1_spec.ppm",
                     "@wheels_norm.seq"});
    // The frame is the one variant model in stock. The other bike parts have none, and the skin's
    // maps are still expected.
    models.insert("@crf450v2013_frame-red.tq");
    rider* r = rider_create("crf450(2013)", 0, "", nullptr, nullptr, "@skins/crf450v2013-red-1.png", nullptr);
    EXPECT_EQ(r->bike_normal_map, texture_named("@crf450v2013-red_norm.png"));
    EXPECT_EQ(r->bike_specular_map, texture_named("@skins/crf450v2013-red-1_spec.ppm"));
    EXPECT_EQ(r->wheel_normal_map, texture_named("@wheels_norm.seq"));
    EXPECT_EQ(r->head_normal_map, 0u);
    rider_free(r);
}

// Skin names from outside that could leave the search folders are refused where
// they enter, and the type's own graphics are used; nothing derived from them
// is ever asked for.
TEST_F(RiderGraphics, UnsafeSkinNamesAreRefused)
{
    const char* bad[] = {"../crf450v2013-red-1.png", "@../crf450v2013-red-1.png", "@skins/../../crf450v2013-a-b.png",
                         "/tmp/crf450v2013-red-1.png", "crf450v2013-red-1.png", "@/tmp/crf450v2013-red-1.png"};
    // The bad names are put in stock on purpose: a load would succeed, so getting the type's own
    // graphics proves a refusal and not merely a missing file.
    for (const char* name : bad) textures.insert(name);
    for (const char* name : bad) {
        texture_requests.clear();
        model_requests.clear();
        rider* r = rider_create("crf450(2013)", 0, "", name, name, name, name);
        EXPECT_EQ(r->bike_texture, texture_named("@crf450v2013.png")) << name;
        EXPECT_EQ(r->rider_texture, texture_named("@rider_body.png")) << name;
        EXPECT_EQ(r->head_texture, texture_named("@rider_head.png")) << name;
        EXPECT_EQ(r->wheel_texture, texture_named("@wheels.png")) << name;
        EXPECT_EQ(r->frame_model, model_named("@crf450v2013_frame.tq")) << name;
        // This bike's own texture names contain no "red" and its own model names no "-", so a
        // request with either would come from a refused skin name.
        for (const std::string& s : texture_requests) EXPECT_EQ(s.find("red"), std::string::npos) << s;
        for (const std::string& s : model_requests) EXPECT_EQ(s.find('-'), std::string::npos) << s;
        rider_free(r);
    }
}

// The service table is not filled in here. Skins with variant words are passed so that a load
// attempt would have something to warn about, yet fields stay null or 0 and the console silent,
// while the number is still stored.
TEST(RiderHeadless, NoGraphicsServicesLoadAndReportNothing)
{
    testutil::temp_dir home, data;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("KV_HOME", data.path.c_str(), 1);
    ASSERT_EQ(sim_world_open(), 1);
    const int before = message_ring.write_index;
    rider* r = rider_create("crf450(2013)", 0, "5", "@a-b-c.png", nullptr, "@crf450v2013-red-1.png", nullptr);
    EXPECT_TRUE(console_since(before).empty());
    EXPECT_EQ(r->frame_model, nullptr);
    EXPECT_EQ(r->head_model, nullptr);
    EXPECT_EQ(r->bike_texture, 0u);
    EXPECT_EQ(r->plate_texture, 0u);
    EXPECT_STREQ(r->number, "5");
    rider_free(r);
    sim_world_close();
}
