// fuzz_seed: copies files of the generated data into the fuzz targets' seed
// folders, each optionally behind one selector byte (for targets whose first
// byte picks the reader):
//
//   fuzz_seed OUT_DIR MEMBERS_DIR TARGET:SELECTOR:MEMBER...
//
// SELECTOR is a number 0-255, or "-" for none; the seed is written to
// OUT_DIR/TARGET/MEMBER with "/" made "_".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static bool copy(const std::string& in, const std::string& out, int selector)
{
    FILE* from = fopen(in.c_str(), "rb");
    if (!from) return false;
    FILE* to = fopen(out.c_str(), "wb");
    bool ok = to != nullptr;
    if (ok && selector >= 0) ok = fputc(selector, to) != EOF;
    char block[4096];
    size_t n;
    while (ok && (n = fread(block, 1, sizeof block, from)) > 0) ok = fwrite(block, 1, n, to) == n;
    fclose(from);
    if (to && fclose(to) != 0) ok = false;
    return ok;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: fuzz_seed OUT_DIR MEMBERS_DIR TARGET:SELECTOR:MEMBER...\n");
        return 2;
    }
    const std::string out = argv[1], members = argv[2];
    mkdir(out.c_str(), 0777);
    for (int i = 3; i < argc; i++) {
        const std::string spec = argv[i];
        const size_t a = spec.find(':'), b = spec.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) {
            fprintf(stderr, "fuzz_seed: bad seed '%s'\n", argv[i]);
            return 2;
        }
        const std::string target = spec.substr(0, a), selector = spec.substr(a + 1, b - a - 1);
        std::string member = spec.substr(b + 1), flat = member;
        for (char& c : flat)
            if (c == '/') c = '_';
        mkdir((out + "/" + target).c_str(), 0777);
        const int byte = selector == "-" ? -1 : atoi(selector.c_str());
        if (!copy(members + "/" + member, out + "/" + target + "/" + flat, byte)) {
            fprintf(stderr, "fuzz_seed: cannot copy '%s'\n", member.c_str());
            return 1;
        }
    }
    return 0;
}
