// The bikes and the rider in the default data: every model and picture the
// bike table names is in the shipped archive, every model reads as a well-formed
// text model file, the wheels match the tyres the physics rolls on, and the
// rider's body fits the skeleton its bones are posed with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/vfs.h"
#include "sim/bike.h"
#include "support/testutil.h"

namespace {

struct tq_model {
    int bones = 0;
    struct vertex {
        float p[3], n[3], uv[2];
        std::vector<float> weights;
    };
    std::vector<vertex> vertices;  // of every mesh
    int meshes = 0;
    std::vector<float> kinds;  // each mesh's kind, in file order
    std::string error;
};

// Reads a whole model file as the model format describes it; any fault lands in error.
tq_model read_model(const std::string& text)
{
    tq_model m;
    std::istringstream in(text);
    std::string header;
    in >> header;
    if (header == "TQ2") {
        std::string word;
        if (!(in >> m.bones >> word) || m.bones <= 0) m.error = "bad bone line";
    } else if (header != "TQ1") {
        m.error = "bad header " + header;
    }
    while (m.error.empty()) {
        float head[5];
        int n, t;
        if (!(in >> head[0])) break;  // the end of the file ends the model
        if (!(in >> head[1] >> head[2] >> head[3] >> head[4] >> n >> t) || n <= 0 || t <= 0) {
            m.error = "bad mesh head";
            break;
        }
        m.meshes++;
        m.kinds.push_back(head[0]);
        const size_t first = m.vertices.size();
        for (int i = 0; i < n && m.error.empty(); i++) {
            tq_model::vertex v;
            v.weights.resize((size_t)m.bones);
            bool ok = (bool)(in >> v.p[0] >> v.p[1] >> v.p[2] >> v.n[0] >> v.n[1] >> v.n[2] >> v.uv[0] >> v.uv[1]);
            for (float& w : v.weights) ok = ok && (in >> w);
            if (!ok) m.error = "vertex cut short";
            m.vertices.push_back(v);
        }
        for (int i = 0; i < 3 * t && m.error.empty(); i++) {
            int index;
            if (!(in >> index) || index < 0 || index >= n) m.error = "bad triangle index";
        }
        for (size_t i = first; i < m.vertices.size() && m.error.empty(); i++) {
            const tq_model::vertex& v = m.vertices[i];
            const float len = std::sqrt(v.n[0] * v.n[0] + v.n[1] * v.n[1] + v.n[2] * v.n[2]);
            if (std::fabs(len - 1) > 2e-3f) m.error = "normal not of unit length";
            if (v.uv[0] < 0 || v.uv[0] > 1 || v.uv[1] < 0 || v.uv[1] > 1) m.error = "texture coordinate outside";
            float sum = 0;
            for (float w : v.weights) sum += w;
            if (m.bones > 0 && std::fabs(sum - 1) > 1e-3f) m.error = "weights do not sum to 1";
        }
    }
    if (m.error.empty() && m.meshes == 0) m.error = "no mesh";
    return m;
}

std::string read_data(const std::string& path)
{
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return "";
    std::string bytes;
    char buf[4096];
    int n;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) bytes.append(buf, (size_t)n);
    vfs_close(f);
    return bytes;
}

// The shipped archive as the only data folder, in a child of the test.
bool use_shipped_data(const char* test_name)
{
    if (testutil::in_child()) return true;
    testutil::temp_dir dir;
    auto r = testutil::run_self(test_name, {"XDG_DATA_HOME=" + (dir / "xdg"),
                                            "KV_HOME=" + std::string(CORVALE_BINARY_DIR) + "/data"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    return false;
}

}  // namespace

TEST(DatagenBikes, EveryModelAndPictureOfTheTableIsShippedAndReads)
{
    if (!use_shipped_data("DatagenBikes.EveryModelAndPictureOfTheTableIsShippedAndReads")) return;
    std::set<std::string> models, pictures, bike_pictures;
    for (int i = 0; bike_types[i]; i++) {
        const bike_type& b = *bike_types[i];
        const char* m[] = {b.frame_model_name,       b.side_plates_model_name, b.fork_upper_model_name,
                           b.front_plate_model_name, b.fork_lower_model_name,  b.swingarm_model_name,
                           b.front_wheel_model_name, b.rear_wheel_model_name,  b.rider_plate_model_name,
                           b.rider_model_name,       b.rider_fp_model_name,    b.head_model_name};
        models.insert(std::begin(m), std::end(m));
        const char* p[] = {b.bike_texture_name, b.wheel_texture_name, b.rider_texture_name, b.head_texture_name};
        pictures.insert(std::begin(p), std::end(p));
        bike_pictures.insert(b.bike_texture_name);
    }
    const std::set<std::string> skinned = {"@rider_body.tq", "@rider_body_fp.tq", "@rider_plate.tq"};
    for (const std::string& name : models) {
        const std::string text = read_data(name);
        ASSERT_FALSE(text.empty()) << name;
        const tq_model m = read_model(text);
        EXPECT_EQ(m.error, "") << name;
        EXPECT_EQ(m.bones, skinned.count(name) ? bike_rest_pose_points : 0) << name;
    }
    for (const std::string& name : pictures) {
        uint8_t* pixels = nullptr;
        char* text = nullptr;
        int w = 0, h = 0, bpp = 0;
        EXPECT_EQ(img_png_read_texture(name.c_str(), &pixels, &w, &h, &bpp, &text), 1) << name;
        // Bike parts carry a livery on a larger picture; wheels and rider 64 a side.
        const int side = bike_pictures.count(name) ? 128 : 64;
        EXPECT_EQ(w, side) << name;
        EXPECT_EQ(h, side) << name;
        if (bike_pictures.count(name) && pixels && w == side) {
            std::set<uint32_t> colours;
            for (int i = 0; i < w * h; i++)
                colours.insert((uint32_t)pixels[i * bpp] << 16 | (uint32_t)pixels[i * bpp + 1] << 8 | pixels[i * bpp + 2]);
            EXPECT_GT(colours.size(), 16u) << name << ": a livery, not flat colours";
        }
        free(pixels);
        free(text);
    }
}

TEST(DatagenBikes, WheelsAndRiderFitThePhysicsAndTheSkeleton)
{
    if (!use_shipped_data("DatagenBikes.WheelsAndRiderFitThePhysicsAndTheSkeleton")) return;
    const bike_type& b = *bike_types[0];
    // The tyre drawn is the torus the wheel contacts use.
    const bike_wheel* wheels[2] = {&b.front_wheel, &b.rear_wheel};
    const char* names[2] = {b.front_wheel_model_name, b.rear_wheel_model_name};
    for (int i = 0; i < 2; i++) {
        const tq_model m = read_model(read_data(names[i]));
        ASSERT_EQ(m.error, "");
        float reach = 0, width = 0;
        for (const auto& v : m.vertices) {
            reach = std::fmax(reach, std::hypot(v.p[1], v.p[2]));
            width = std::fmax(width, std::fabs(v.p[0]));
        }
        EXPECT_NEAR(reach, wheels[i]->major_radius + wheels[i]->minor_radius, 1e-3) << names[i];
        EXPECT_NEAR(width, wheels[i]->minor_radius, 1e-3) << names[i];
    }

    // Hands at the ends of the arms and soles at the ends of the legs, in the
    // rest pose with the arms out to the sides; every part on the bone of its limb.
    const tq_model body = read_model(read_data(b.rider_model_name));
    ASSERT_EQ(body.error, "");
    const float hand = b.rest_pose[1][0] + b.pose_arm_lengths[1];
    const float sole = b.rest_pose[5][1] - b.pose_leg_lengths[1];
    float max_x = 0, min_y = 0;
    for (const auto& v : body.vertices) {
        max_x = std::fmax(max_x, std::fabs(v.p[0]));
        min_y = std::fmin(min_y, v.p[1]);
        int bone = 0;
        for (int k = 1; k < body.bones; k++)
            if (v.weights[(size_t)k] > v.weights[(size_t)bone]) bone = k;
        const float x = v.p[0], y = v.p[1];
        if (std::fabs(x) > b.rest_pose[1][0] + 0.05f) {
            EXPECT_LE(bone, 1) << "forearm " << x;
        }
        if (y < b.rest_pose[5][1] - 0.05f) {
            EXPECT_TRUE(bone == 4 || bone == 5) << "shin " << y;
        }
        if (std::fabs(x) < 0.45f && y > -0.7f) {
            EXPECT_EQ(bone, 8) << "torso " << x << " " << y;
        }
    }
    EXPECT_NEAR(max_x, hand, 0.05);
    EXPECT_NEAR(min_y, sole, 1e-3);

    // The back number rides on the torso bone alone.
    const tq_model plate = read_model(read_data(b.rider_plate_model_name));
    ASSERT_EQ(plate.error, "");
    for (const auto& v : plate.vertices) EXPECT_EQ(v.weights[8], 1.0f);

    // Every bike's fork tubes end their model with a chrome mesh, so that the
    // sky-reflection pass has something to add.
    for (int i = 0; bike_types[i]; i++) {
        const tq_model fork = read_model(read_data(bike_types[i]->fork_upper_model_name));
        ASSERT_EQ(fork.error, "") << bike_types[i]->fork_upper_model_name;
        ASSERT_FALSE(fork.kinds.empty());
        EXPECT_EQ(fork.kinds.back(), -1.0f) << bike_types[i]->fork_upper_model_name;
        for (size_t k = 0; k + 1 < fork.kinds.size(); k++) EXPECT_GE(fork.kinds[k], 0.0f);
    }
}
