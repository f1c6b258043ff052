// data_digest ARCHIVE HEADER: writes the C++ header that holds the RIPEMD-160 of
// the first MiB of the generated base archive, the digest the start-up check
// expects. The header is rewritten only when its text changes.
#include <cstdio>
#include <string>

#include "resources/rmd160.h"
#include "resources/vfs.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: data_digest ARCHIVE HEADER\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    // The same reading as the start-up check.
    rmd160_state state;
    rmd160_file_prefix(&state, f, vfs_game_data_checked_bytes);
    bool read_error = ferror(f);
    fclose(f);
    if (read_error) {
        fprintf(stderr, "data_digest: cannot read %s\n", argv[1]);
        return 1;
    }
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", state.digest[i]);

    std::string text =
        "// Made by the build (tools/data_digest) from the generated default data.\n"
        "#pragma once\n\n"
        "// RIPEMD-160 of the first MiB of the base archive \"zzzz.zqa\", 40 hexadecimal digits.\n"
        "#define GAME_DATA_DIGEST \"" + std::string(hex) + "\"\n";
    std::string old;
    if (FILE* h = fopen(argv[2], "rb")) {
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, h)) > 0) old.append(b, n);
        fclose(h);
    }
    if (old == text) return 0;
    FILE* h = fopen(argv[2], "wb");
    if (!h || fwrite(text.data(), 1, text.size(), h) != text.size() || fclose(h) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
