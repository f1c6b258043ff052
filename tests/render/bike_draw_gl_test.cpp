// Bike and rider drawing under a real driver (Mesa): what each pass draws in
// every mode, crashed or not, read through the model-draw recorder; the GL
// state left behind and the state of units 1 and 2 without shaders; the body
// transform pushed; and the rider's bodies left untouched.
#include "bike_fixtures.h"

#include "robots/robot.h"

using namespace bike_fixtures;

namespace {

// Collects one entry for each draw reported while keep_call is the recorder. The recorder is a
// bare function with no argument for a destination, so the list has to live outside the tests, and
// whoever starts a new recording clears it first.
std::vector<model_draw_call> calls;
void keep_call(const model_draw_call& c) { calls.push_back(c); }

// The models of a rider in drawing order, with their names for messages.
struct part {
    // A pointer to member rather than a mesh, so one table serves whichever rider is passed in,
    // for comparing models as well as for writing has_env.
    model_mesh* rider::*field;
    const char* name;
};
// The row order matters to draw_modes, which saves has_env in this order and restores it by index.
// It does not decide what names_of prints.
const part parts[] = {
    {&rider::frame_model, "frame"},         {&rider::fork_upper_model, "fork upper"},
    {&rider::fork_lower_model, "fork lower"}, {&rider::swingarm_model, "swingarm"},
    {&rider::front_wheel_model, "front wheel"}, {&rider::rear_wheel_model, "rear wheel"},
    {&rider::rider_model, "body"},          {&rider::rider_fp_model, "first-person body"},
    {&rider::head_model, "head"},           {&rider::front_plate_model, "front plate"},
    {&rider::side_plates_model, "side plates"}, {&rider::rider_plate_model, "rider plate"},
};

// Joins the names in the order of the recorded calls, so comparing the string checks the drawing
// order as well as the choice of models. A model drawn twice is named twice, and a model outside
// the table adds nothing.
std::string names_of(const rider* r, int pass)
{
    std::string out;
    for (const model_draw_call& c : calls) {
        if (c.env_pass != pass) continue;
        for (const part& p : parts)
            if (c.model == r->*p.field) {
                out += out.empty() ? "" : ", ";
                out += p.name;
            }
    }
    return out;
}

// Both passes must end here whatever was drawn: additive blending, unit 0 active and no program.
// The program is checked twice, once as GL has it and once as shader_programs remembers it,
// because a remembered value that disagreed with GL would mislead the next program switch.
void expect_end_state()
{
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // The start values are ones the checks reject, so a query that writes nothing fails instead of
    // passing: program begins at -1 because 0 is the wanted answer.
    GLint src = 0, dst = 0, unit = 0, program = -1;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0_ARB);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(shader_programs.current, 0);
}

// Runs bike_draw through six pairs of mode and crash timer and checks each recorded call. It
// changes has_env and crash_timer on the rider and puts both back at the end, the timer to 0.
void draw_modes(rider* r, const float eye[3])
{
    // Every model counts as env-mapped, so the reflection pass shows its choices.
    std::vector<int> saved;
    for (const part& p : parts) {
        ASSERT_NE(r->*p.field, nullptr) << p.name;
        saved.push_back((r->*p.field)->has_env);
        (r->*p.field)->has_env = 1;
    }
    // With has_env set everywhere, a name in lit but not in env is left out by the pass itself. In
    // mode 1 without a crash, for example, the lower fork and front wheel are drawn lit but not
    // reflected; with the timer at 300 they are reflected too, and the swingarm and rear wheel
    // come back. Mode 2 reflects the first-person body alone in both states.
    const struct {
        int mode, crash;
        const char *lit, *env;
    } cases[] = {
        {0, 0,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate",
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate"},
        {1, 0, "frame, fork upper, fork lower, front wheel, front plate, side plates",
         "frame, fork upper, front plate, side plates"},
        {2, 0, "frame, fork upper, fork lower, front wheel, first-person body, front plate, side plates",
         "first-person body"},
        {1, 300,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, front plate, side plates",
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, front plate, side plates"},
        {2, 300,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, first-person body, front plate, side "
         "plates",
         "first-person body"},
        {0, 300,
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate",
         "frame, fork upper, fork lower, swingarm, front wheel, rear wheel, body, head, front plate, side plates, "
         "rider plate"},
    };
    for (const auto& c : cases) {
        r->crash_timer = c.crash;
        calls.clear();
        // The recorder is set for this one call only, so drawing done elsewhere cannot add to the
        // list.
        model_draw_recorder = keep_call;
        bike_draw(r, c.mode, eye);
        model_draw_recorder = nullptr;
        EXPECT_EQ(names_of(r, 0), c.lit) << "mode " << c.mode << " crash " << c.crash;
        EXPECT_EQ(names_of(r, 1), c.env) << "mode " << c.mode << " crash " << c.crash;
        for (const model_draw_call& call : calls) {
            // The two bodies and the plate worn by the rider follow the pose and must be given all
            // its bones; the other models are rigid and must be given none.
            const bool skinned = call.model == r->rider_model || call.model == r->rider_fp_model ||
                                 call.model == r->rider_plate_model;
            EXPECT_EQ(call.bone_count, skinned ? rider_pose_bones : 0);
            if (call.env_pass) {
                EXPECT_EQ(call.textures[0], track_sky_textures[track_sky_env]);
                if (runtime_settings.shaders_on) {
                    // Plates are held to the plain reflection program, while other models may also
                    // use the norm_env one.
                    const bool plate = call.model == r->front_plate_model || call.model == r->side_plates_model ||
                                       call.model == r->rider_plate_model;
                    EXPECT_TRUE(call.program == shader_slot_env || (!plate && call.program == shader_slot_norm_env));
                    EXPECT_EQ(call.textures[2], 0) << "no specular map in the reflection";
                }
            } else if (runtime_settings.shaders_on) {
                const bool plate = call.model == r->front_plate_model || call.model == r->side_plates_model ||
                                   call.model == r->rider_plate_model;
                // The three plate models share the rider's one plate texture, with nothing in the
                // second slot, and only the plain lit program will do for them. Any other model
                // may use one of three lit programs.
                if (plate) {
                    EXPECT_EQ(call.program, shader_slot_lit);
                    EXPECT_EQ(call.textures[0], (int)r->plate_texture);
                    EXPECT_EQ(call.textures[1], 0);
                }
                EXPECT_TRUE(call.program == shader_slot_lit || call.program == shader_slot_norm_lit ||
                            call.program == shader_slot_norm_spec_lit);
            } else {
                EXPECT_EQ(call.program, 0);
            }
        }
        expect_end_state();
    }
    r->crash_timer = 0;
    for (size_t i = 0; i < saved.size(); i++) (r->*parts[i].field)->has_env = saved[i];
}

// Every byte of every body's state.
std::vector<uint8_t> body_bytes(const rider* r)
{
    // Bytes are compared rather than numbers, so even a change from 0 to -0 shows. The rotation
    // takes 12 values because ODE stores it as three rows of four.
    std::vector<uint8_t> out;
    auto add = [&](const dReal* v, int n) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(v);
        out.insert(out.end(), b, b + n * sizeof(dReal));
    };
    for (int i = 0; i < rider_body_count; i++) {
        dBodyID b = rider_body(r, i);
        add(dBodyGetPosition(b), 3);
        add(dBodyGetQuaternion(b), 4);
        add(dBodyGetRotation(b), 12);
        add(dBodyGetLinearVel(b), 3);
        add(dBodyGetAngularVel(b), 3);
    }
    return out;
}

// A copy of a texture made with plain GL calls, every level and filter the
// same, so the texture loader knows nothing of what its alpha is.
GLuint plain_copy(unsigned tid)
{
    GLint min_filter = 0, mag_filter = 0, wrap_s = 0, wrap_t = 0;
    glBindTexture(GL_TEXTURE_2D, tid);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    std::vector<std::vector<uint8_t>> levels;
    // sizes holds two entries for each level and formats one, so level 2 has its width at
    // sizes[4], its height at sizes[5] and its format at formats[2].
    std::vector<GLint> sizes, formats;  // width and height, internal format of each level
    for (int level = 0;; level++) {
        // Starting from zero makes the loop end at the first level that does not exist, whether
        // the query answers 0 or fails without writing.
        GLint w = 0, h = 0, format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
        if (w <= 0 || h <= 0) break;
        // Four bytes for each texel: a 64 x 32 level takes 8192. The cast comes first so that the
        // product is computed in size_t.
        levels.emplace_back((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
        sizes.push_back(w);
        sizes.push_back(h);
        formats.push_back(format);
    }
    GLuint copy = 0;
    glGenTextures(1, &copy);
    glBindTexture(GL_TEXTURE_2D, copy);
    // A new texture starts with GL's own filters and wrapping, so these must be copied too, or the
    // two frames would be sampled differently.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t level = 0; level < levels.size(); level++)
        glTexImage2D(GL_TEXTURE_2D, (GLint)level, formats[level], sizes[2 * level], sizes[2 * level + 1], 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, levels[level].data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Leaves no texture bound on the active unit. The caller owns the copy and deletes it.
    glBindTexture(GL_TEXTURE_2D, 0);
    return copy;
}

// The alpha test and blending each model was drawn with.
struct fill_state {
    const model_mesh* model;
    int env_pass;
    bool alpha_test, blend;
};
std::vector<fill_state> fills;
// Asks GL for the live state during the callback, so the answer is right only because the recorder
// runs with the draw's state already set.
void keep_fill(const model_draw_call& c)
{
    fills.push_back({c.model, c.env_pass, glIsEnabled(GL_ALPHA_TEST) == GL_TRUE, glIsEnabled(GL_BLEND) == GL_TRUE});
}

}  // namespace

// Textures opaque wherever they are sampled are drawn without the alpha test
// and the lit pass's blending, so the driver can test depth before it shades;
// the number plates, cut out at their rims, keep both. The frame is the same
// pixel for pixel as with every texture drawn through the test.
TEST(BikeDrawGl, OpaqueTexturesLeaveOutTheAlphaTestWithTheSamePixels)
{
    testutil::scene_world world;
    rider* r = scene_rider(world);
    ASSERT_NE(r, nullptr);
    runtime_settings.reflections = 1;
    float eye[3], rotation[9];
    camera_for(r, 2.5f, 6, eye, rotation);
    unsigned rider::*const colours[] = {&rider::bike_texture, &rider::wheel_texture, &rider::rider_texture,
                                        &rider::head_texture};
    // A reference, so assigning to it swaps the sky map in the global table that the reflection
    // pass reads.
    int& sky = track_sky_textures[track_sky_env];
    for (int shaders : {1, 0}) {
        SCOPED_TRACE(shaders);
        runtime_settings.shaders_on = shaders;
        fills.clear();
        const std::vector<uint8_t> drawn = scene_frame(eye, rotation, keep_fill);
        int lit = 0, reflected = 0;
        for (const fill_state& f : fills) {
            const bool plate = f.model == r->front_plate_model || f.model == r->side_plates_model ||
                               f.model == r->rider_plate_model;
            bool own = false;
            // The scene also draws models that are not the rider's, and those follow other rules,
            // so only meshes found in the table are judged.
            for (const part& p : parts) own |= f.model == r->*p.field;
            if (!own) continue;  // a statue
            if (f.env_pass) {
                reflected++;
                EXPECT_FALSE(f.alpha_test) << "the sky map is opaque";
                EXPECT_TRUE(f.blend) << "the reflection adds";
            } else {
                lit++;
                EXPECT_EQ(f.alpha_test, plate);
                EXPECT_EQ(f.blend, plate);
            }
        }
        // Eleven is every row of the parts table except the first-person body, the same set
        // draw_modes expects in mode 0. Without these two minimums the loop above would pass on an
        // empty recording.
        EXPECT_GE(lit, 11);
        EXPECT_GE(reflected, 1) << "the fork tubes reflect";

        // The four rider textures come first, in the order of colours, and the sky last. The
        // restore relies on this: kept[i] for the fields, kept.back() for the sky.
        std::vector<unsigned> kept, copies;
        for (auto field : colours) {
            kept.push_back(r->*field);
            copies.push_back(plain_copy(r->*field));
            r->*field = copies.back();
        }
        kept.push_back((unsigned)sky);
        copies.push_back(plain_copy((unsigned)sky));
        sky = (int)copies.back();
        fills.clear();
        const std::vector<uint8_t> tested = scene_frame(eye, rotation, keep_fill);
        // The original names go back before the copies are deleted, so neither the rider nor the
        // sky table is left naming a deleted texture.
        for (size_t i = 0; i < std::size(colours); i++) r->*colours[i] = kept[i];
        sky = (int)kept.back();
        glDeleteTextures((GLsizei)copies.size(), copies.data());
        for (const fill_state& f : fills) {
            if (f.model == r->frame_model) {
                EXPECT_TRUE(f.alpha_test && f.blend) << "an unknown texture is tested";
            }
        }
        // Both frames have the same camera and the same texels, so they must agree byte for byte,
        // with no tolerance.
        EXPECT_TRUE(drawn == tested) << "leaving out the alpha test changed pixels";
    }
    race_session = race_session_t{};
    rider_free(r);
    sim_world_close();
}

TEST(BikeDrawGl, PassesStateAndBodiesWithShadersOnAndOff)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    const bool shaders_built = runtime_settings.shaders_on != 0;
    ASSERT_TRUE(shaders_built) << "Mesa runs the programs";
    rider* r = make_rider();
    float eye[3], rotation[9];
    camera_for(r, 1.5707963f, 9, eye, rotation);
    for (int shaders : {1, 0}) {
        SCOPED_TRACE(shaders);
        runtime_settings.shaders_on = shaders;
        set_view(eye, rotation);
        // Units 1 and 2 as the test leaves them: without shaders nothing touches them.
        GLuint marks[2];
        // The units get opposite settings, texturing on in unit 1 and off in unit 2, each with its
        // own texture bound. Code that switched both on or both off, or bound something else,
        // would be caught in at least one of them.
        glGenTextures(2, marks);
        gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, marks[0]);
        glEnable(GL_TEXTURE_2D);
        gl_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, marks[1]);
        glDisable(GL_TEXTURE_2D);
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);

        // The shipped fork tubes are chrome: the reflection pass draws them.
        runtime_settings.reflections = 1;
        // This drawing must come before draw_modes, which forces has_env on every model: only here
        // does the value loaded with the fork decide.
        calls.clear();
        model_draw_recorder = keep_call;
        bike_draw(r, 0, eye);
        model_draw_recorder = nullptr;
        EXPECT_NE(names_of(r, 1).find("fork upper"), std::string::npos) << names_of(r, 1);

        const std::vector<uint8_t> before = body_bytes(r);
        draw_modes(r, eye);
        EXPECT_TRUE(body_bytes(r) == before) << "the drawing never writes a body";

        if (!shaders) {
            // The binding and the enable flag belong to the active unit, so each unit is selected
            // before it is asked.
            GLint id = 0;
            gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
            EXPECT_EQ(id, (GLint)marks[0]);
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
            gl_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
            EXPECT_EQ(id, (GLint)marks[1]);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
            gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        // Unit 1 was switched on above, so it is switched off again before the next round, and
        // unit 0 is made active as the drawing expects.
        gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glDeleteTextures(2, marks);
    }

    // The pushed matrix is the camera's times the body's transform.
    set_view(eye, rotation);
    float camera_mv[16], pushed[16], position[3], body_rotation[9];
    // Read before the push, since bike_draw_push_body replaces the top of the stack with the
    // product. The glPopMatrix below pairs with that push.
    glGetFloatv(GL_MODELVIEW_MATRIX, camera_mv);
    bike_draw_push_body(r->fork_upper_body, position, body_rotation);
    glGetFloatv(GL_MODELVIEW_MATRIX, pushed);
    glPopMatrix();
    const dReal* p = dBodyGetPosition(r->fork_upper_body);
    const dReal* R = dBodyGetRotation(r->fork_upper_body);
    float body[16] = {};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(position[i], (float)p[i]);
        for (int k = 0; k < 3; k++) {
            // ODE keeps rows with a stride of four and GL keeps columns, so the indices swap: for
            // i = 0 and k = 2, R[2] goes to body[8]. The returned body_rotation is a packed 3 x 3
            // in rows, where the same value sits at index 2.
            body[4 * k + i] = (float)R[4 * i + k];
            EXPECT_EQ(body_rotation[3 * i + k], (float)R[4 * i + k]);
        }
        body[12 + i] = (float)p[i];
    }
    body[15] = 1;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // Row i, column j of camera times body, both stored by columns. The tolerance grows
            // with the value: about 0.001 near zero, 0.1 for a sum of 99.
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += camera_mv[4 * k + i] * body[4 * j + k];
            EXPECT_NEAR(pushed[4 * j + i], sum, 1e-3f * (1 + std::fabs(sum)));
        }
    rider_free(r);
    sim_world_close();
}


// The robots' debug markers, seen from above as the scene draws them (back
// faces culled): the current path point white, the others grey on the ground
// and light blue in the air, each inside a black square.
TEST(BikeDrawGl, DebugMarkersFromAbove)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    rider* r = make_rider();
    const dReal* f = dBodyGetPosition(r->frame_body);
    // Three points 12 ft to the side of the bike, 6 ft apart, on the ground.
    const float x0 = (float)f[0] + 12, z0 = (float)f[2];
    for (int i = 0; i < 3; i++) {
        const float x = x0, z = z0 + 6.0f * (float)(i - 1);
        // The points lie at z0 - 6, z0 and z0 + 6, each 0.2 above the terrain. The sign of the
        // fourth value sets the last apart: 30 for the two expected as ground points, -30 for the
        // one expected in the air.
        line_point p{x, terrain_height_at(terrain_current, x, z) + 0.2f, z, i == 2 ? -30.0f : 30.0f, 0};
        grow_array_append(&robot_of(r)->path, &p);
    }
    // Makes the middle point current. Its fourth value equals that of point 0, so its white can
    // come only from being current.
    robot_of(r)->path_index = 1;
    float rotation[9], eye[3];
    // A pitch of -1.5 radians stops just short of straight down. The third column of the matrix
    // points from the target back to the camera, and its y part, rotation[5], is about 0.997, so
    // the eye ends up some 29.9 ft above the middle point.
    gfx_matrix_yaw_pitch(rotation, -1.5f, 0);
    ASSERT_GT(rotation[5], 0.99f) << "the camera looks down";
    const line_point* current = grow_array_at<line_point>(&robot_of(r)->path, 1);
    const float mid[3] = {current->x, current->y, current->z};
    for (int i = 0; i < 3; i++) eye[i] = mid[i] + rotation[3 * i + 2] * 30;
    const int saved_shaders = runtime_settings.shaders_on;
    runtime_settings.shaders_on = 0;
    runtime_settings.debug_level = 2;
    set_view(eye, rotation);
    glEnable(GL_CULL_FACE);
    bike_draw(r, 0, eye);
    const std::vector<uint8_t> rgb = read_pixels();
    runtime_settings.debug_level = 0;
    runtime_settings.shaders_on = saved_shaders;
    glDisable(GL_CULL_FACE);
    write_png(rgb, "debug_markers");

    const struct {
        int index;
        uint8_t r, g, b;
        const char* what;
    } marks[] = {{0, 128, 128, 128, "on the ground"}, {1, 255, 255, 255, "the current point"},
                 {2, 128, 128, 255, "in the air"}};
    for (const auto& m : marks) {
        const line_point* p = grow_array_at<line_point>(&robot_of(r)->path, m.index);
        int x, y;
        const float centre[3] = {p->x, p->y, p->z};
        project(centre, &x, &y);
        // Three bytes a pixel in rows of W, so the pixel at x = 2, y = 1 starts at byte 3 * (W +
        // 2).
        const uint8_t* c = &rgb[3 * (y * W + x)];
        EXPECT_NEAR(c[0], m.r, 8) << m.what;
        EXPECT_NEAR(c[1], m.g, 8) << m.what;
        EXPECT_NEAR(c[2], m.b, 8) << m.what;
        // The black square's rim, 1.25 ft out along x.
        const float rim[3] = {p->x + 1.25f, p->y, p->z};
        project(rim, &x, &y);
        const uint8_t* k = &rgb[3 * (y * W + x)];
        // The three channels together must stay under 24, an average below 8 each, the same margin
        // as for the colours at the centre.
        EXPECT_LT(k[0] + k[1] + k[2], 24) << m.what << ": the black rim";
    }
    grow_array_free(&robot_of(r)->path);
    rider_free(r);
    sim_world_close();
}
