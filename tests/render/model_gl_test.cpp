// Model files on a real driver: what a mesh holds after reading, weights and
// tangents, display lists, broken files refused, the cache with its levels of
// detail and case rule, and the purge by generation.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gl.h"
#include "render/model.h"
#include "resources/util.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/testutil.h"

using testutil::write_file;

namespace {

// One quad (two triangles) in the x-y plane with ordinary texture coordinates.
const char* const quad_mesh =
    "16 0.5 0.1 0.2 0.3 4 2\n"
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "1 1 0  0 0 1  1 1\n"
    "0 1 0  0 0 1  0 1\n"
    "0 1 2  0 2 3\n";

// Every test gets its own folder, GL context and, through the teardown, an emptied cache. Models
// from read() stay outside model_cache, so the test that reads one frees it with
// model_free_meshes; models from model_get belong to the cache and are freed in TearDown.
class ModelGl : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    void SetUp() override
    {
        // Names that begin with "@" are looked up in this folder: the cache tests write
        // dir/"bike.tq" and then ask for "@bike.tq".
        setenv("KV_HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(testutil::gl_context_open());
        // Has to follow the opening of the context, because only a current context can tell what
        // the driver offers.
        gl_init_extensions();
    }
    void TearDown() override
    {
        // The level chain goes first, because next_lod is read from the base mesh and cannot be
        // reached once that is freed. The context closes last, since the display lists being
        // deleted live in it.
        for (int i = 0; i < model_cache.count; i++) {
            model_mesh* m = *grow_array_at<model_mesh*>(&model_cache, i);
            model_free_lods(m->next_lod);
            model_free_meshes(m);
        }
        grow_array_free(&model_cache);
        testutil::gl_context_close();
    }
    // Writes a model file and reads it by its real path.
    model_mesh* read(const std::string& name, const std::string& text)
    {
        // Writing the same name again replaces the file, so a loop can feed many texts through one
        // name.
        write_file(dir / name, text);
        return model_read_file((dir / name).c_str());
    }
};

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Returns void because the ASSERT macros leave by a plain return. A failure ends only this helper,
// and the calling test goes on.
void gzip_file(const std::string& path, const std::string& text)
{
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(gzwrite(g, text.data(), (unsigned)text.size()), (int)text.size());
    // Closing flushes the last compressed block and the trailer, so the file is complete only
    // after this succeeds.
    ASSERT_EQ(gzclose(g), Z_OK);
}

}  // namespace

TEST_F(ModelGl, ReadsMeshesWithMaterialAndDisplayList)
{
    // A lit mesh, then an env-mapped one, then a self-lit one.
    const std::string env_mesh = "-1 0.25 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";
    const std::string self_lit = "-2 0.75 0.5 0.5 0.5 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n2 1 0\n";
    // A mesh header reads as kind, reflectivity, three specular values, vertex count and triangle
    // count: "16 0.5 0.1 0.2 0.3 4 2" is kind 16 with 4 vertices and 2 triangles. Vertex rows hold
    // position, normal and texture coordinates, and index rows follow. Meshes are chained through
    // next in file order.
    model_mesh* m = read("a.tq", std::string("TQ1\n") + quad_mesh + env_mesh + self_lit);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(model_mesh_name(m), (dir / "a.tq").c_str());
    EXPECT_EQ(m->vertex_count, 4);
    EXPECT_EQ(m->triangle_count, 2);
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_EQ(m->kind, 16.0f);
    EXPECT_EQ(m->reflectivity, 1.0f);  // the file's value only for kinds below 0
    EXPECT_EQ(m->specular[0], 0.1f);
    EXPECT_EQ(m->specular[2], 0.3f);
    EXPECT_EQ(m->weights, nullptr);
    // Vertex 1 has v = 0 in the file and so holds 1 here; vertex 2 has v = 1 and holds 0.
    EXPECT_EQ(m->texcoords[2 * 1 + 1], 1.0f);  // v stored as 1 - v
    EXPECT_EQ(m->texcoords[2 * 2 + 1], 0.0f);
    EXPECT_EQ(m->triangles[5], 3);
    EXPECT_EQ(m->has_env, 1);  // the first mesh tells whether any mesh is env-mapped
    EXPECT_NE(m->display_list, 0);
    EXPECT_TRUE(glIsList((GLuint)m->display_list));
    // Commands compiled into a list raise their errors when the list runs, so the error flag is
    // read after the call.
    glCallList((GLuint)m->display_list);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    for (int i = 0; i < 4; i++) {
        // Along x; the stored v runs the other way, so the handedness rule turns it to -x.
        EXPECT_NEAR(m->tangents[3 * i], -1.0f, 1e-6f) << i;
        EXPECT_NEAR(length3(m->tangents + 3 * i), 1.0f, 1e-6f);
    }

    model_mesh* env = m->next;
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->has_env, 1);
    EXPECT_EQ(env->reflectivity, 0.25f);
    EXPECT_EQ(env->display_list, 0);  // without shaders its coordinates change per draw
    model_mesh* lit = env->next;
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->has_env, 0);
    EXPECT_EQ(lit->reflectivity, 0.75f);
    EXPECT_EQ(lit->display_list, 0);
    EXPECT_EQ(lit->next, nullptr);
    model_free_meshes(m);
}

TEST_F(ModelGl, LegacyFileIsOneMeshWithFixedMaterial)
{
    // Without a "TQ" line the first row is just the vertex and triangle counts, here 3 and 1. No
    // material is given, so the values below are the reader's own.
    model_mesh* m = read("old.tq", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, 32.0f);
    EXPECT_EQ(m->specular[1], 1.0f);
    EXPECT_EQ(m->reflectivity, 1.0f);
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_NE(m->display_list, 0);
    EXPECT_EQ(m->next, nullptr);
    model_free_meshes(m);
}

TEST_F(ModelGl, SkinnedMeshKeepsFourStrongestWeights)
{
    // Five bones; the first vertex has five positive weights, the second none,
    // the third two that are normalised.
    model_mesh* m = read("skin.tq",
                         "TQ2 5 skeleton\n"
                         "0 1 1 1 1 3 1\n"
                         "0 0 0 0 1 0 0 0  0.1 0.2 0.3 0.4 0.05\n"
                         "1 0 0 0 1 0 1 0  0 0 0 0 0\n"
                         "0 0 1 0 1 0 0 1  0 3 0 1 0\n"
                         "0 1 2\n"
                         "0 1 1 1 1 3 1\n"
                         "0 0 0 0 1 0 0 0  0.1 0.2 0.3 0.4 0.05\n"
                         "1 0 0 0 1 0 1 0  1 0 0 0 0\n"
                         "0 0 1 0 1 0 0 1  1 0 0 0 0\n"
                         "0 1 2\n");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->bone_count, 5);
    EXPECT_EQ(m->next->bone_count, 5);
    EXPECT_EQ(m->display_list, 0);  // skinned on the CPU without shaders
    const int bones0[4] = {4, 1, 2, 3};
    const float raw0[4] = {0.05f, 0.2f, 0.3f, 0.4f};
    // The kept weights are divided by their sum, 0.05 + 0.2 + 0.3 + 0.4 = 0.95, so that they add
    // up to 1 again; slot 1 becomes 0.2 / 0.95, about 0.211.
    for (int s = 0; s < 4; s++) {
        EXPECT_EQ(m->bone_indices[s], bones0[s]) << s;
        EXPECT_NEAR(m->weights[s], raw0[s] / 0.95f, 1e-6f) << s;
    }
    // With no positive weight there is no sum to divide by. The vertex gets four equal shares of
    // bone 0, which still add up to 1.
    for (int s = 0; s < 4; s++) {
        EXPECT_EQ(m->weights[4 + s], 0.25f);
        EXPECT_EQ(m->bone_indices[4 + s], 0);
    }
    // Zero weights take no slot: 3 on bone 1 and 1 on bone 3 are packed into slots 0 and 1 as 3/4
    // and 1/4.
    EXPECT_NEAR(m->weights[8 + 0], 0.75f, 1e-6f);
    EXPECT_EQ(m->bone_indices[8 + 0], 1);
    EXPECT_NEAR(m->weights[8 + 1], 0.25f, 1e-6f);
    EXPECT_EQ(m->bone_indices[8 + 1], 3);
    // The rest half holds the positions, normals and tangents as loaded.
    for (int i = 0; i < 9; i++) {
        // Three vertices of three floats make 9, so the second copy starts at offset 9.
        EXPECT_EQ(m->positions[9 + i], m->positions[i]);
        EXPECT_EQ(m->normals[9 + i], m->normals[i]);
        EXPECT_EQ(m->tangents[9 + i], m->tangents[i]);
    }
    // The warning came once per mesh.
    int warnings = 0;
    // Each of the two meshes has one vertex with five positive weights. Counting from slot 0 works
    // as long as the ring has not wrapped.
    for (int i = 0; i < message_ring.write_index; i++)
        if (strstr(message_ring.lines[i], "more than 4 bone influences")) warnings++;
    EXPECT_EQ(warnings, 2);
    model_free_meshes(m);
}

TEST_F(ModelGl, SkinnedMeshesGetDisplayListsWithShaders)
{
    // Set before reading, because the choice to build a list is made while the file loads. The
    // mesh below is both skinned and of kind -1, and either one alone leaves display_list at 0
    // without shaders.
    runtime_settings.shaders_on = 1;
    model_mesh* m = read("skin.tq", "TQ2 1 x\n-1 1 1 1 1 3 1\n0 0 0 0 1 0 0 0 1\n1 0 0 0 1 0 1 0 1\n0 0 1 0 1 0 0 1 1\n0 1 2\n");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->display_list, 0);
    model_free_meshes(m);
}

TEST_F(ModelGl, DegenerateTextureCoordinatesStillGiveUnitTangents)
{
    // All three corners share one texture coordinate; the longer edge is the second.
    model_mesh* m = read("flat.tq", "TQ1\n0 1 1 1 1 3 1\n0 0 0 0 1 0 0.5 0.5\n1 0 0 0 1 0 0.5 0.5\n0 0 3 0 1 0 0.5 0.5\n0 1 2\n");
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(m->tangents[3 * i + 0], 0.0f, 1e-6f);
        EXPECT_NEAR(m->tangents[3 * i + 2], 1.0f, 1e-6f);
    }
    model_free_meshes(m);
}

TEST_F(ModelGl, BrokenFilesGiveNull)
{
    const std::string v = "0 0 0 0 1 0 0 0\n";
    // Most cases spoil one thing in an otherwise readable file, so the refusal can be pinned on
    // it. The 11-bone case does supply 11 weights, and index 3 is the first one outside 3
    // vertices. Three floats for each of 2000000000 vertices would overflow a 32-bit size.
    struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"version 3", "TQ3\n" + std::string(quad_mesh)},
        {"header without number", "TQ\n"},
        {"bone count without its word", "TQ2 1\n"},
        {"too many bones", "TQ2 11 x\n0 1 1 1 1 1 0\n" + v + "0 0 0 0 0 0 0 0 0 0 1\n"},
        {"negative bones", "TQ2 -1 x\n" + std::string(quad_mesh)},
        {"vertex count past the data", "TQ1\n0 1 1 1 1 5 1\n" + v + v + v + "0 1 2\n"},
        {"triangle count past the data", "TQ1\n0 1 1 1 1 3 2\n" + v + v + v + "0 1 2\n"},
        {"huge vertex count", "TQ1\n0 1 1 1 1 2000000000 1\n" + v},
        {"negative vertex count", "TQ1\n0 1 1 1 1 -3 1\n" + v + v + v + "0 1 2\n"},
        {"negative triangle count", "TQ1\n0 1 1 1 1 3 -1\n" + v + v + v},
        {"index past the vertices", "TQ1\n0 1 1 1 1 3 1\n" + v + v + v + "0 1 3\n"},
        {"negative index", "TQ1\n0 1 1 1 1 3 1\n" + v + v + v + "0 -1 2\n"},
        {"weights cut short", "TQ2 2 x\n0 1 1 1 1 1 0\n0 0 0 0 1 0 0 0 1\n"},
        {"legacy cut short", "3 1\n" + v + v},
        {"legacy index past the vertices", "3 1\n" + v + v + v + "0 1 7\n"},
        {"not a number in a vertex", "TQ1\n0 1 1 1 1 3 1\n" + v + "0 0 x 0 1 0 0 0\n" + v + "0 1 2\n"},
    };
    // EXPECT rather than ASSERT, so one accepted file does not hide the remaining cases; the label
    // names the culprit.
    for (const auto& c : cases) EXPECT_EQ(read("bad.tq", c.text), nullptr) << c.what;
    EXPECT_EQ(model_read_file((dir / "missing.tq").c_str()), nullptr);
    EXPECT_EQ(message_ring.write_index, 0);  // refused without a word
}

TEST_F(ModelGl, FileCutAfterACompleteMeshKeepsWhatWasRead)
{
    const std::string second_bad_index = "0 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 9\n";
    const std::string second_cut = "0 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0";
    // One tail fails at its last row and the other inside its second vertex. In both, the
    // half-read mesh must not be linked behind the good one.
    for (const std::string& tail : {second_bad_index, second_cut}) {
        model_mesh* m = read("cut.tq", std::string("TQ1\n") + quad_mesh + tail);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->vertex_count, 4);
        EXPECT_EQ(m->next, nullptr);
        model_free_meshes(m);
    }
}

TEST_F(ModelGl, CacheGivesOneModelPerNameAndWarnsOnCase)
{
    write_file(dir / "bike.tq", std::string("TQ1\n") + quad_mesh);
    EXPECT_EQ(model_get("@nothere.tq"), nullptr);
    model_mesh* m = model_get("@bike.tq");
    ASSERT_NE(m, nullptr);
    // A cached model keeps the name it was asked for, "@" included, while model_read_file stores
    // the path it was given.
    EXPECT_STREQ(model_mesh_name(m), "@bike.tq");
    EXPECT_EQ(model_get("@bike.tq"), m);
    EXPECT_EQ(message_ring.write_index, 0);
    // No Bike.tq was written: the lookup ignores case, finds the existing entry and returns it
    // with a warning.
    EXPECT_EQ(model_get("@Bike.tq"), m);
    EXPECT_STREQ(message_ring.lines[0], "Warning: case mismatch on '@Bike.tq'");
    EXPECT_EQ(model_cache.count, 1);
    // A failed name is not remembered: once the file is there, it loads.
    write_file(dir / "nothere.tq", std::string("TQ1\n") + quad_mesh);
    EXPECT_NE(model_get("@nothere.tq"), nullptr);
    EXPECT_EQ(model_cache.count, 2);
}

TEST_F(ModelGl, LevelsOfDetailComeFromSiblingFiles)
{
    write_file(dir / "a.tq", std::string("TQ1\n") + quad_mesh);
    gzip_file(dir / "a_lod1.tq.gz", std::string("TQ1\n") + quad_mesh);
    write_file(dir / "a_lod3.tq", std::string("TQ1\n") + quad_mesh);
    write_file(dir / "a_lodx.tq", std::string("TQ1\n") + quad_mesh);
    write_file(dir / "a_lod5.tq", "broken");
    // Of the four siblings two count: "x" is no level number and the broken file is skipped. The
    // gap at level 2 does not end the search, and the gzipped level loads like a plain one.
    model_mesh* m = model_get("@a.tq");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lod_distance, 0.0f);
    ASSERT_NE(m->next_lod, nullptr);
    // The distance is 2 to the power of the level: level 1 gives 2 and level 3 gives 8. The chain
    // runs from near to far.
    EXPECT_EQ(m->next_lod->lod_distance, 2.0f);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    EXPECT_EQ(m->next_lod->next_lod->lod_distance, 8.0f);
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    EXPECT_EQ(model_cache.count, 1);  // levels are not cache entries
}

TEST_F(ModelGl, PurgeDropsOlderGenerationsAndKeepsOrder)
{
    for (const char* name : {"start.tq", "old.tq", "keep.tq", "late.tq"})
        write_file(dir / name, std::string("TQ1\n") + quad_mesh);
    model_mesh* start = model_get("@start.tq");  // generation 0: kept for good
    model_generation = 1;
    model_mesh* old = model_get("@old.tq");
    model_get("@keep.tq");
    model_generation = 2;
    model_mesh* keep = model_get("@keep.tq");  // a lookup stamps it anew
    model_mesh* late = model_get("@late.tq");
    // Copied now because old points to freed memory after the purge.
    const GLuint old_list = (GLuint)old->display_list;
    runtime_settings.debug_level = 1;
    model_purge();
    // At generation 2 only "@old.tq", stamped 1, is dropped. The entries behind it move up without
    // changing places.
    ASSERT_EQ(model_cache.count, 3);
    EXPECT_EQ(*grow_array_at<model_mesh*>(&model_cache, 0), start);
    EXPECT_EQ(*grow_array_at<model_mesh*>(&model_cache, 1), keep);
    EXPECT_EQ(*grow_array_at<model_mesh*>(&model_cache, 2), late);
    EXPECT_FALSE(glIsList(old_list));
    EXPECT_STREQ(message_ring.lines[0], "deleting model @old.tq");
    // Once asked for in a session, a start-up model is purged like any other.
    model_generation = 3;
    // This lookup replaces the stamp 0 with 3, which ends the exemption. At generation 4 the
    // stamps 2, 2 and 3 are all older, so the cache empties.
    model_get("@start.tq");
    model_generation = 4;
    model_purge();
    EXPECT_EQ(model_cache.count, 0);
}

TEST_F(ModelGl, DisplayListDrawsTheTriangles)
{
    // The quad covers the upper right quarter of the view under identity matrices.
    model_mesh* m = read("quad.tq", std::string("TQ1\n") + quad_mesh);
    ASSERT_NE(m, nullptr);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With lighting, texturing and depth testing off, the pixels take the current colour
    // unchanged, so a drawn one reads exactly 255 and an untouched one keeps the cleared 0.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList((GLuint)m->display_list);
    unsigned char inside[4] = {}, outside[4] = {}, other[4] = {};
    // glReadPixels counts from the lower left corner. The samples lie in the upper right, lower
    // left and upper left quarters; the last would catch a quad stretched or mirrored along x.
    glReadPixels(48, 48, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
    glReadPixels(16, 48, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, other);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(outside[0], 0);
    EXPECT_EQ(other[0], 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    model_free_meshes(m);
}
