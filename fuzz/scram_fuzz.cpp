// The scrambled layer: the input is a ".scram" file (and the same bytes as a
// ".gz.scram" file, the gzip layer reading through this one), read whole in
// reads of changing sizes, single bytes among them. A scrambled file never
// gives more plain bytes than its body holds. (Every open decodes the header
// with the public-key arithmetic, which is slow: each file is opened once.)
#include <string>

#include "fuzz/fuzz.h"
#include "resources/vfs.h"

// Everything a file gives, or null when it does not open.
static bool read_whole(const char* name, std::string* out)
{
    vfs_file* f = vfs_open(name, "rb");
    if (!f) return false;
    static const int sizes[] = {1, 16, 4096, 5, 1, 33};
    char block[4096];
    for (int k = 0; out->size() < (1u << 24); k++) {
        const int want = sizes[k % 6];
        if (want == 1) {
            const int c = vfs_getc(f);
            if (c < 0) break;
            *out += (char)c;
            continue;
        }
        const int n = vfs_read(f, block, want);
        if (n > 0) out->append(block, (size_t)n);
        // A short read is the end: nothing may follow it.
        if (n < want) {
            if (vfs_getc(f) >= 0) fuzz::fail("'%s' gives bytes after a short read", name);
            break;
        }
    }
    vfs_close(f);
    return true;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("in.scram", data, size);
    fuzz::write("both.gz.scram", data, size);
    std::string plain, unpacked;
    if (read_whole("@in", &plain) && plain.size() + 64 > size)
        fuzz::fail("a scrambled file of %zu bytes gives %zu plain bytes", size, plain.size());
    read_whole("@both", &unpacked);
    return 0;
}
