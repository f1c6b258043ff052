// Formatted reading: the input is a file read through vfs_scanf with the
// conversions the readers use, one after another until the file is used up.
// A "%f" conversion must never give a value that is not a number.
#include <cmath>
#include <cstring>

#include "fuzz/fuzz.h"
#include "resources/vfs.h"

// Formats of the readers, and single conversions with every size flag.
static const char* const formats[] = {
    "%d",
    "%f",
    "%lf",
    "%Lf",
    "%i",
    "%x",
    "%o",
    "%hd",
    "%1023s",
    "%15s",
    "%c",
    "%3c",
    "%1023[^\n]",
    "%*[^\n]",
    "%1023[a-c]",
    "%1023[]x-]",
    "%1023[^",
    " %1[#]%*[^\n]",
    "%n",
    "%%",
    " , ",
    "%*d%n",
    "%3d%d",
    "%5f",
    "[ %f %f %f ] %f %f %1023s ",
    "%d %f %f %f ",
    "SOUNDTABLE %d %d",
    "TQ%d",
    "%80s",
    "%f [ %f %f %f ] [ %f %f %f ] ",
};

static void check_float(long double v, const char* format)
{
    if (std::isnan(v)) fuzz::fail("\"%s\" read a value that is not a number", format);
}

// Runs one format; false when it neither consumed nor converted anything.
static bool run(vfs_file* f, const char* format)
{
    const int before = f->position, pushed = f->pushed_back;
    int r = 0;
    if (strcmp(format, "%f") == 0 || strcmp(format, "%5f") == 0) {
        float v = 0;
        r = vfs_scanf(f, format, &v);
        if (r == 1) check_float(v, format);
    } else if (strcmp(format, "%lf") == 0) {
        double v = 0;
        r = vfs_scanf(f, format, &v);
        if (r == 1) check_float(v, format);
    } else if (strcmp(format, "%Lf") == 0) {
        long double v = 0;
        r = vfs_scanf(f, format, &v);
        if (r == 1) check_float(v, format);
    } else if (strncmp(format, "[ %f", 4) == 0) {
        float v[5];
        char name[1024];
        r = vfs_scanf(f, format, &v[0], &v[1], &v[2], &v[3], &v[4], name);
    } else if (strncmp(format, "%d %f", 5) == 0) {
        int n;
        float v[3];
        r = vfs_scanf(f, format, &n, &v[0], &v[1], &v[2]);
    } else if (strncmp(format, "%f [", 4) == 0) {
        float v[7];
        r = vfs_scanf(f, format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    } else if (strcmp(format, "%hd") == 0) {
        short v;
        r = vfs_scanf(f, format, &v);
    } else if (strchr(format, 's') || strchr(format, '[') || strchr(format, 'c')) {
        char text[1024];
        r = vfs_scanf(f, format, text, text + 512);
    } else {
        int v[2];
        r = vfs_scanf(f, format, &v[0], &v[1]);
    }
    return r > 0 || f->position != before || f->pushed_back != pushed;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("in", data, size);
    vfs_file* f = vfs_open("@in", "rb");
    if (!f) fuzz::fail("cannot open the input");
    // The first byte picks the first format, so inputs explore every order.
    const size_t count = sizeof formats / sizeof formats[0];
    size_t next = size > 0 ? data[0] % count : 0;
    size_t idle = 0;
    while (idle < count) {
        idle = run(f, formats[next]) ? 0 : idle + 1;
        next = (next + 1) % count;
    }
    vfs_skip_comments(f);
    vfs_read_int(f);
    vfs_close(f);
    return 0;
}
