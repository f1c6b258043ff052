// The fixed-file check: the digest over the seven shapes in order, the digest
// the build compiled in, and what one changed byte or one missing file does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/fixed_files.h"
#include "net/net.h"
#include "support/testutil.h"

namespace {

const char* const shape_names[net_fixed_file_count] = {"generic_frame", "generic_fork_upper", "generic_fork_lower",
                                                       "generic_swingarm", "front_wheel", "rear_wheel",
                                                       "generic_rider"};

// RIPEMD-160 of the bytes as openssl computes it, in lowercase hex.
std::string openssl_digest(const std::string& bytes)
{
    testutil::child_result r = testutil::run_program({"openssl", "dgst", "-ripemd160", "-r"}, {}, bytes);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out.substr(0, 40);
}

std::string generated_shape(int i)
{
    return testutil::read_file(std::string(CORVALE_BINARY_DIR) + "/data-members/" + shape_names[i] + ".shp");
}

// A data folder holding the seven files (plain files, found by their "@" names).
struct FixedFiles : ::testing::Test {
    testutil::temp_dir home, data;
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
    }
    void put(int i, const std::string& bytes) { testutil::write_file(data / (std::string(shape_names[i]) + ".shp"), bytes); }
    void put_generated()
    {
        for (int i = 0; i < net_fixed_file_count; i++) put(i, generated_shape(i));
    }
};

TEST_F(FixedFiles, DigestIsThatOfTheFilesInOrder)
{
    std::string all;
    for (int i = 0; i < net_fixed_file_count; i++) {
        std::string bytes = std::string(shape_names[i]) + " " + std::string(700 * i, (char)('a' + i)) + "\n";
        put(i, bytes);
        all += bytes;
    }
    char hex[41];
    net_fixed_files_digest(hex);
    EXPECT_EQ(std::string(hex), openssl_digest(all));
    net_check_fixed_files();
    EXPECT_EQ(net_fixed_files_ok, 0);
}

TEST_F(FixedFiles, ShippedShapesPass)
{
    EXPECT_EQ(net_fixed_files_ok, 1);  // before the check
    put_generated();
    net_check_fixed_files();
    EXPECT_EQ(net_fixed_files_ok, 1);
}

TEST_F(FixedFiles, OneChangedByteFails)
{
    put_generated();
    std::string wheel = generated_shape(5);
    wheel[wheel.size() / 2] ^= 1;
    put(5, wheel);
    net_check_fixed_files();
    EXPECT_EQ(net_fixed_files_ok, 0);
}

TEST_F(FixedFiles, OneMissingFileFails)
{
    put_generated();
    std::remove((data / "generic_rider.shp").c_str());
    std::string all;
    for (int i = 0; i < net_fixed_file_count - 1; i++) all += generated_shape(i);
    char hex[41];
    net_fixed_files_digest(hex);
    EXPECT_EQ(std::string(hex), openssl_digest(all));  // its bytes are simply absent
    net_check_fixed_files();
    EXPECT_EQ(net_fixed_files_ok, 0);
}

TEST(FixedFilesBuild, CompiledDigestIsThatOfTheGeneratedShapes)
{
    std::string all;
    for (int i = 0; i < net_fixed_file_count; i++) all += generated_shape(i);
    ASSERT_GT(all.size(), 7u);
    EXPECT_EQ(std::string(net_fixed_files_expected), openssl_digest(all));
}

}  // namespace
