// The start-up check of the fixed collision shapes: one digest over the seven
// files in order, compared with the one the build made from the shipped files.
#include "net/fixed_files.h"

#include <cstdio>
#include <cstring>

#include "fixed_files_digest.h"
#include "net/net.h"
#include "resources/rmd160.h"
#include "resources/vfs.h"

const char* const net_fixed_files[net_fixed_file_count] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};
const char* const net_fixed_files_expected = FIXED_FILES_DIGEST;

int net_fixed_files_ok = 1;

void net_fixed_files_digest(char hex[41])
{
    rmd160_state state;
    rmd160_init(&state);
    for (const char* name : net_fixed_files) {
        vfs_file* f = vfs_open(name, "rb");
        if (!f) continue;
        uint8_t block[1024];
        int n;
        while ((n = vfs_read(f, block, (int)sizeof block)) > 0) rmd160_update(&state, block, (uint32_t)n);
        vfs_close(f);
    }
    rmd160_final(&state);
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", state.digest[i]);
}

void net_check_fixed_files()
{
    char hex[41];
    net_fixed_files_digest(hex);
    net_fixed_files_ok = strcmp(hex, net_fixed_files_expected) == 0;
}
