// The settings file as the shut-down writes it, read back as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "resources/vfs.h"
#include "shell/settings.h"
#include "support/testutil.h"

namespace testutil {

inline std::string config_as_written()
{
    temp_dir dir;
    const std::string path = dir / "config";
    vfs_file* f = vfs_open(path.c_str(), "wb");
    EXPECT_TRUE(f);
    EXPECT_TRUE(settings_write_config_to(f));
    vfs_close(f);
    return read_file(path);
}

}  // namespace testutil
