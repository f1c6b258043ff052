// data_digest ARCHIVE HEADER: writes the C++ header that holds the RIPEMD-160 of
// the first MiB of the generated base archive, the digest the start-up check
// expects.
// data_digest --fixed HEADER FILE...: writes the header that holds the
// RIPEMD-160 of the files' bytes one after another, the fixed collision shapes
// the race server expects unchanged.
// A header is rewritten only when its text changes.
#include <cstdio>
#include <cstring>
#include <string>

#include "resources/rmd160.h"
#include "resources/vfs.h"

static std::string hex_of(const uint8_t digest[20])
{
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

static int write_if_changed(const char* path, const std::string& text)
{
    std::string old;
    if (FILE* h = fopen(path, "rb")) {
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, h)) > 0) old.append(b, n);
        fclose(h);
    }
    if (old == text) return 0;
    FILE* h = fopen(path, "wb");
    if (!h || fwrite(text.data(), 1, text.size(), h) != text.size() || fclose(h) != 0) {
        perror(path);
        return 1;
    }
    return 0;
}

// The fixed files' digest: every file must be there (the build made them).
static int fixed_files(const char* header, int count, char** files)
{
    rmd160_state state;
    rmd160_init(&state);
    for (int i = 0; i < count; i++) {
        FILE* f = fopen(files[i], "rb");
        if (!f) {
            perror(files[i]);
            return 1;
        }
        uint8_t block[1024];
        size_t n;
        while ((n = fread(block, 1, sizeof block, f)) > 0) rmd160_update(&state, block, (uint32_t)n);
        bool read_error = ferror(f);
        fclose(f);
        if (read_error) {
            fprintf(stderr, "data_digest: cannot read %s\n", files[i]);
            return 1;
        }
    }
    rmd160_final(&state);
    return write_if_changed(header,
                            "// Made by the build (tools/data_digest) from the generated default data.\n"
                            "#pragma once\n\n"
                            "// RIPEMD-160 of the seven fixed collision shapes one after another, 40\n"
                            "// hexadecimal digits.\n"
                            "#define FIXED_FILES_DIGEST \"" + hex_of(state.digest) + "\"\n");
}

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "--fixed") == 0) return fixed_files(argv[2], argc - 3, argv + 3);
    if (argc != 3) {
        fprintf(stderr, "usage: data_digest ARCHIVE HEADER\n       data_digest --fixed HEADER FILE...\n");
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
    return write_if_changed(argv[2],
                            "// Made by the build (tools/data_digest) from the generated default data.\n"
                            "#pragma once\n\n"
                            "// RIPEMD-160 of the first MiB of the base archive \"zzzz.zqa\", 40 hexadecimal digits.\n"
                            "#define GAME_DATA_DIGEST \"" + hex_of(state.digest) + "\"\n");
}
