// Collision shapes: ".shp" files read into the cache, private instances, and
// broken files refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testutil.h"
#include "track/shape.h"

using testutil::temp_dir;
using testutil::write_file;

TEST(Shape, LoadsSpheresAndBoundingRadius)
{
    temp_dir dir;
    // Any white space separates the numbers.
    write_file(dir / "two.shp", "2\n0 0 0\n1 0.5 5000 500\n0\t1 0  0.5 1\n2500 250\n");
    shape* s = shape_load((dir / "two.shp").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 2);
    EXPECT_EQ(s->prototype, nullptr);
    EXPECT_STREQ(shape_name(s), (dir / "two.shp").c_str());
    EXPECT_FLOAT_EQ(shape_radius(s), 1.5f);
    const shape_sphere& a = s->spheres[0];
    const shape_sphere& b = s->spheres[1];
    EXPECT_EQ(a.radius, 1.0f);
    EXPECT_EQ(a.friction, 0.5f);
    EXPECT_EQ(a.spring, 5000.0f);
    EXPECT_EQ(a.damping, 500.0f);
    EXPECT_EQ(b.y, 1.0f);
    EXPECT_EQ(b.radius, 0.5f);
    EXPECT_EQ(b.friction, 1.0f);
    EXPECT_EQ(b.spring, 2500.0f);
    EXPECT_EQ(b.damping, 250.0f);

    write_file(dir / "none.shp", "0\n");
    shape* empty = shape_load((dir / "none.shp").c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    EXPECT_EQ(shape_radius(empty), 0.0f);
}

TEST(Shape, CacheIsByExactName)
{
    temp_dir dir;
    write_file(dir / "wheel.shp", "1 0 0 0 1 1 1 1");
    write_file(dir / "Wheel.shp", "1 0 0 0 2 1 1 1");
    shape* first = shape_load((dir / "wheel.shp").c_str());
    ASSERT_NE(first, nullptr);
    // Later changes to the file do not reach the cached shape.
    write_file(dir / "wheel.shp", "1 0 0 0 9 1 1 1");
    EXPECT_EQ(shape_load((dir / "wheel.shp").c_str()), first);
    EXPECT_EQ(first->spheres[0].radius, 1.0f);
    shape* other = shape_load((dir / "Wheel.shp").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->spheres[0].radius, 2.0f);
}

TEST(Shape, InstancesArePrivateCopies)
{
    temp_dir dir;
    const std::string name = dir / "frame.shp";
    write_file(name, "2  0 0.5 0 0.4 0.8 5000 500  0 1 -1 0.3 0.8 5000 500");
    shape* one = shape_instance(name.c_str());
    shape* two = shape_instance(name.c_str());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    shape* cached = shape_load(name.c_str());
    EXPECT_NE(one, two);
    EXPECT_EQ(one->prototype, cached);
    EXPECT_EQ(two->prototype, cached);
    // Each copy's pointers lead into its own block.
    EXPECT_EQ(reinterpret_cast<char*>(one->spheres), reinterpret_cast<char*>(one + 1));
    EXPECT_EQ(reinterpret_cast<char*>(two->spheres), reinterpret_cast<char*>(two + 1));
    EXPECT_EQ(one->name, reinterpret_cast<char*>(one->spheres + 2));
    EXPECT_STREQ(one->name, name.c_str());
    EXPECT_FLOAT_EQ(shape_radius(one), shape_radius(cached));
    // Placing one instance moves neither the other nor the cached shape.
    one->spheres[1].x = 100;
    one->spheres[1].y = 200;
    EXPECT_EQ(two->spheres[1].x, 0.0f);
    EXPECT_EQ(cached->spheres[1].y, 1.0f);
    free(one);
    free(two);
    EXPECT_EQ(shape_instance((dir / "missing.shp").c_str()), nullptr);
}

TEST(Shape, BrokenFilesAreRefusedAndNotCached)
{
    temp_dir dir;
    const char* broken[] = {
        "",                                  // no count
        "spheres 2",                         // first item not a number
        "3 0 0 0 1 1 1 1",                   // ends after the first of three spheres
        "2 0 0 0 1 1 1 1 0 0 0 1 1",         // cut inside the second sphere
        "-1 0 0 0 1 1 1 1",                  // negative count
        "2147483647 0 0 0 1 1 1 1",          // a count the file cannot back
        "1 0 nan 0 1 1 1 1",                 // a centre that is not a number
        "1 0 0 0 inf 1 1 1",
        "1 0 0 0 1e39 1 1 1",                // a radius past single precision
    };
    int k = 0;
    for (const char* text : broken) {
        const std::string name = dir / ("broken" + std::to_string(k++) + ".shp");
        write_file(name, text);
        EXPECT_EQ(shape_load(name.c_str()), nullptr) << text;
    }
    EXPECT_EQ(shape_load((dir / "absent.shp").c_str()), nullptr);
    // A refused file is tried again on the next call.
    const std::string name = dir / "broken2.shp";
    write_file(name, "3 0 0 0 1 1 1 1  0 0 0 1 1 1 1  0 0 0 1 1 1 1");
    shape* fixed = shape_load(name.c_str());
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->count, 3);
}
