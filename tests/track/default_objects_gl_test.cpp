// The generated default data: the start gate, the statues, the billboards and
// the timing gates of the default track load from the shipped archive with no
// warning, and saving them gives back the shipped bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gl.h"
#include "render/model.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "robots/lines.h"
#include "shell/console.h"
#include "shell/level.h"
#include "support/glcontext.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Reads in blocks of up to 4096 bytes until vfs_read gives 0 or less, appending only the n bytes
// each call returned. A file that can't be opened and one with no bytes both come back as "", so
// callers must check for an empty result before comparing with it.
std::string data_file(const std::string& name)
{
    vfs_file* f = vfs_open(name.c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buffer[4096];
    int n;
    while ((n = vfs_read(f, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
    vfs_close(f);
    return text;
}

}  // namespace

TEST(DefaultObjectsGl, LoadWithoutWarningsAndSaveBackTheShippedBytes)
{
    level_connect();
    testutil::temp_dir home;
    // Reads find the shipped data through KV_HOME, while saves land in the temporary home, so the
    // run leaves the shipped files as they were. Both must be set before the first data_file call.
    setenv("KV_HOME", (std::string(CORVALE_BINARY_DIR) + "/data").c_str(), 1);
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    ASSERT_TRUE(testutil::gl_context_open());
    gl_init_extensions();
    // The ground slopes instead of lying flat: i = 3, j = 4 gives a height of 0.07.
    testutil::make_terrain(8, 2.0f, [](int i, int j) { return 0.01f * (float)(i + j); });

    track_folder = "ridevazava";
    // Taken before anything is saved, so the comparison at the end can't be with files this test
    // wrote itself.
    const std::string shipped_gates = data_file("@ridevazava/timing_gates");
    const std::string shipped_statues = data_file("@ridevazava/statues");
    const std::string shipped_billboards = data_file("@ridevazava/billboards");
    ASSERT_FALSE(shipped_gates.empty());
    ASSERT_FALSE(shipped_statues.empty());
    ASSERT_FALSE(shipped_billboards.empty());

    // The track loader's order: gates (with the start posts), then the files.
    track_gates_read("@ridevazava/timing_gates");
    // These marks must be set after the gates are read and before the two files are: entries below
    // them came with the gates, those from them on came from the files. The statue count further
    // down relies on this.
    track_file_statue_start = track_statue_list.count;
    track_file_billboard_start = track_billboard_list.count;
    track_billboards_read("@ridevazava/billboards");
    track_statues_read("@ridevazava/statues");
    // Every console line counts as a failure and carries its own text; ADD_FAILURE doesn't stop
    // the test, so all of them are reported.
    for (int i = 0; i < message_ring.write_index; i++) ADD_FAILURE() << message_ring.lines[i];

    EXPECT_EQ(track_start_post_count, 40);
    EXPECT_EQ(track_checkpoint_list.count, 6);
    EXPECT_EQ(track_first_lap_length, 6);
    EXPECT_EQ(track_lap_length, 6);
    EXPECT_EQ(track_first_lap_sections, 5);
    EXPECT_EQ(track_lap_sections, 5);
    EXPECT_GT(track_statue_list.count - track_file_statue_start, 20);
    EXPECT_GT(track_billboard_list.count, 20);
    for (int i = 0; i < track_statue_list.count; i++) {
        const track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        EXPECT_NE(s->model, nullptr) << i;
        // OpenGL never hands out 0 as a display list or texture name, so 0 here means nothing was
        // made.
        EXPECT_NE(s->model->display_list, 0) << i;
        EXPECT_NE(s->texture, 0) << i;
        EXPECT_NE(s->collision_shape, nullptr) << i;
    }
    for (int i = 0; i < track_billboard_list.count; i++)
        EXPECT_NE(grow_array_at<track_billboard>(&track_billboard_list, i)->texture, 0) << i;
    // The banner frame reaches a rider's height.
    const model_mesh* banner = model_get("@objects/banner.tq");
    ASSERT_NE(banner, nullptr);
    float top = 0;
    // Positions are packed x, y, z, so 3 * i + 1 is the height: vertex 2 has its y at index 7.
    for (int i = 0; i < banner->vertex_count; i++) top = std::max(top, banner->positions[3 * i + 1]);
    EXPECT_GE(top, 6.0f);

    ASSERT_EQ(track_gates_save(), 1);
    ASSERT_EQ(track_statues_save(), 1);
    ASSERT_EQ(track_billboards_save(), 1);
    const std::string saved = home.path + "/Corvale/ridevazava/";
    EXPECT_EQ(testutil::read_file(saved + "timing_gates"), shipped_gates);
    EXPECT_EQ(testutil::read_file(saved + "statues"), shipped_statues);
    EXPECT_EQ(testutil::read_file(saved + "billboards"), shipped_billboards);

    // The shapes go first, because the list being freed next holds the only pointers used here to
    // reach them.
    for (int i = 0; i < track_statue_list.count; i++)
        free(grow_array_at<track_statue>(&track_statue_list, i)->collision_shape);
    grow_array_free(&track_statue_list);
    grow_array_free(&track_billboard_list);
    grow_array_free(&track_billboard_order);
    grow_array_free(&track_checkpoint_list);
    grow_array_free(&track_lap_sequence);
    free(line_library);
    free(line_plans);
    testutil::gl_context_close();
}
