// The scrambled layer: the input is a ".scram" file (and the same bytes as a
// ".gz.scram" file, the gzip layer reading through this one), read whole in
// blocks and byte by byte; both must agree, and a scrambled file never gives
// more plain bytes than its body holds.
#include <string>

#include "fuzz/fuzz.h"
#include "resources/vfs.h"

namespace {

std::string read_whole(const char* name, int block_size)
{
    vfs_file* f = vfs_open(name, "rb");
    if (!f) return "<none>";
    std::string out;
    char block[4096];
    for (int n; out.size() < (1u << 24);) {
        if (block_size == 1) {
            const int c = vfs_getc(f);
            if (c < 0) break;
            out += (char)c;
            continue;
        }
        if ((n = vfs_read(f, block, block_size)) <= 0) break;
        out.append(block, (size_t)n);
    }
    vfs_close(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("in.scram", data, size);
    fuzz::write("both.gz.scram", data, size);
    const std::string blocks = read_whole("@in", 4096), bytes = read_whole("@in", 1);
    if (blocks != bytes) fuzz::fail("the scrambled layer gives different bytes to different reads");
    if (blocks != "<none>" && blocks.size() + 64 > size)
        fuzz::fail("a scrambled file of %zu bytes gives %zu plain bytes", size, blocks.size());
    if (read_whole("@both", 4096) != read_whole("@both", 1))
        fuzz::fail("the gzip layer over the scrambled one gives different bytes to different reads");
    return 0;
}
