// Riders in the scene under a real driver (Mesa): a rider near the camera is
// drawn pixel for pixel as it is with its models' lower levels taken away (and
// with the programs' rigid builds taken away, so every part is drawn by the
// program that also skins), a
// far one is drawn from lower levels, and a rider wholly outside the view is
// not drawn at all, while one whose sphere only grazes the view still is.
#include "bike_fixtures.h"
#include "shell/frame.h"
#include "shell/level.h"

using namespace bike_fixtures;

namespace {

std::vector<model_draw_call> calls;
void keep_call(const model_draw_call& c) { calls.push_back(c); }

model_mesh* rider::*const part_models[] = {
    &rider::frame_model,      &rider::fork_upper_model, &rider::fork_lower_model,  &rider::swingarm_model,
    &rider::front_wheel_model, &rider::rear_wheel_model, &rider::rider_model,      &rider::head_model,
    &rider::front_plate_model, &rider::side_plates_model, &rider::rider_plate_model,
};

// The scene's draws of this rider's models during one frame.
std::vector<model_draw_call> rider_draws(const rider* r, const float eye[3], const float rotation[9])
{
    calls.clear();
    model_draw_recorder = keep_call;
    frame_render(eye, rotation, 60.0f, -1);
    model_draw_recorder = nullptr;
    std::vector<model_draw_call> out;
    for (const model_draw_call& c : calls)
        for (auto field : part_models)
            if (c.model == r->*field) out.push_back(c);
    return out;
}

}  // namespace

TEST(RiderLevelsGl, NearRiderUnchangedFarRiderLowerOutOfViewNotDrawn)
{
    level_connect();
    testutil::scene_world world;
    rider* r = scene_rider(world);
    ASSERT_NE(r, nullptr);
    int with_levels = 0;
    for (auto field : part_models) with_levels += r->*field && (r->*field)->next_lod;
    EXPECT_GE(with_levels, 6) << "the generated bike and rider models carry lower levels";

    // Near: the same pixels with and without the lower levels.
    float eye[3], rotation[9];
    camera_for(r, 2.5f, 6, eye, rotation);
    for (int shaders : {1, 0}) {
        SCOPED_TRACE(shaders);
        runtime_settings.shaders_on = shaders;
        const std::vector<uint8_t> drawn = scene_frame(eye, rotation);
        std::vector<model_mesh*> kept;
        for (auto field : part_models) {
            kept.push_back(r->*field ? (r->*field)->next_lod : nullptr);
            if (r->*field) (r->*field)->next_lod = nullptr;
        }
        const std::vector<uint8_t> full = scene_frame(eye, rotation);
        for (size_t i = 0; i < std::size(part_models); i++)
            if (r->*part_models[i]) (r->*part_models[i])->next_lod = kept[i];
        EXPECT_TRUE(drawn == full) << "a near rider's pixels changed";
        if (shaders) {
            shader_programs_t& s = shader_programs;
            GLhandleARB rigid[shader_slot_count];
            int builds = 0;
            for (int slot = 0; slot < shader_slot_count; slot++) {
                rigid[slot] = s.rigid[slot];
                builds += rigid[slot] != 0;
                s.rigid[slot] = 0;
            }
            EXPECT_EQ(builds, 5) << "the five bike and rider programs have rigid builds";
            const std::vector<uint8_t> skinning = scene_frame(eye, rotation);
            for (int slot = 0; slot < shader_slot_count; slot++) s.rigid[slot] = rigid[slot];
            EXPECT_TRUE(drawn == skinning) << "the rigid builds changed a near rider's pixels";
        }
        race_session.rider_slots[0] = nullptr;
        const std::vector<uint8_t> without = scene_frame(eye, rotation);
        race_session.rider_slots[0] = r;
        int changed = 0;
        for (size_t i = 0; i < drawn.size(); i += 3) changed += drawn[i] != without[i] || drawn[i + 1] != without[i + 1];
        EXPECT_GT(changed, W * H / 20) << "the rider fills part of the frame";
        if (shaders) write_png(drawn, "rider-near");
    }

    // Far (beyond the farthest level): every part with levels is drawn from one.
    camera_for(r, 2.5f, 300, eye, rotation);
    const std::vector<model_draw_call> far = rider_draws(r, eye, rotation);
    ASSERT_FALSE(far.empty());
    int lower = 0;
    for (const model_draw_call& c : far) {
        if (c.model->next_lod) {
            EXPECT_NE(c.level, c.model);
            EXPECT_GT(c.level->triangle_count, 0);
        }
        lower += c.level != c.model;
    }
    EXPECT_GE(lower, with_levels);

    // Out of view: turned away, or looking far to the side; a rider whose
    // bounding sphere reaches into the edge of the view is still drawn.
    struct {
        const char* name;
        float turn;  // yaw added to the camera looking at the rider
        float distance;
        bool drawn;
    } cases[] = {{"ahead", 0, 20, true},      {"behind", 3.14159f, 20, false}, {"far to the side", 1.2f, 40, false},
                 {"beside", 1.5707963f, 3, true}, {"grazing the edge", 0.62f, 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_for(r, 2.5f, c.distance, eye, rotation);
        gfx_matrix_yaw_pitch(rotation, -0.2f, 2.5f + c.turn);
        EXPECT_EQ(!rider_draws(r, eye, rotation).empty(), c.drawn);
    }

    race_session = race_session_t{};
    rider_free(r);
    sim_world_close();
}
