// The gzip layer: the input is a ".gz" file, read whole byte by byte, in blocks
// of changing sizes and line by line; all three must give the same bytes. When
// zlib's own gzip decoding takes the whole member without complaint, the layer
// must give exactly what zlib gives.
#include <zlib.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "resources/vfs.h"

// Reads are cut off here: a small input may inflate to a great deal.
constexpr size_t most = 1 << 22;

static std::string by_bytes()
{
    vfs_file* f = vfs_open("@in", "rb");
    if (!f) return "<none>";
    std::string out;
    for (int c; out.size() < most && (c = vfs_getc(f)) >= 0;) out += (char)c;
    vfs_close(f);
    return out;
}

static std::string by_blocks()
{
    vfs_file* f = vfs_open("@in", "rb");
    if (!f) return "<none>";
    std::string out;
    static const int sizes[] = {1, 7, 1024, 5000, 16385, 3};
    char block[16385];
    for (int k = 0, n; out.size() < most; k++) {
        const int want = sizes[k % 6];
        if ((n = vfs_read(f, block, want)) <= 0) break;
        out.append(block, (size_t)n);
        if (n < want) break;
    }
    vfs_close(f);
    return out;
}

static std::string by_lines()
{
    vfs_file* f = vfs_open("@in", "rb");
    if (!f) return "<none>";
    std::string out;
    char line[300];
    // A line holding a zero byte is cut there by strlen: count what gets read.
    for (int start = f->position; out.size() < most && vfs_gets(f, line, sizeof line); start = f->position) {
        int got = f->position - start - (f->pushed_back >= 0 ? 1 : 0);
        out.append(line, (size_t)got);
    }
    vfs_close(f);
    return out;
}

// zlib's decoding of the first member, header, trailer and header CRC checked;
// false when zlib does not reach the member's end cleanly.
static bool zlib_decode(const uint8_t* data, size_t size, std::string* out)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 16 + 15) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = (uInt)size;
    unsigned char block[16384];
    int r;
    do {
        zs.next_out = block;
        zs.avail_out = sizeof block;
        r = inflate(&zs, Z_NO_FLUSH);
        out->append(reinterpret_cast<char*>(block), sizeof block - zs.avail_out);
    } while (r == Z_OK && out->size() < most);
    inflateEnd(&zs);
    return r == Z_STREAM_END;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("in.gz", data, size);
    const std::string bytes = by_bytes().substr(0, most), blocks = by_blocks().substr(0, most),
                      lines = by_lines().substr(0, most);
    if (bytes != blocks || bytes != lines)
        fuzz::fail("the gzip layer gives different bytes to different reads (%zu, %zu, %zu)", bytes.size(),
                   blocks.size(), lines.size());
    std::string reference;
    if (size < (1u << 20) && zlib_decode(data, size, &reference) && bytes.size() < most && reference.size() < most &&
        bytes != reference)
        fuzz::fail("the gzip layer gives %zu bytes where zlib gives %zu", bytes.size(), reference.size());
    return 0;
}
