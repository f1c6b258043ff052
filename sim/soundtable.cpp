// Reading "SOUNDTABLE" files and their raw recordings. Both come from data
// folders that skins and downloads add to, so every count and value is checked
// before it is trusted; a table with any problem is dropped as a whole.
#include "sim/soundtable.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "resources/le.h"
#include "resources/util.h"
#include "resources/vfs.h"

soundtable* soundtables;

// One recording read from a raw file, under its pooled name.
struct raw_sample_entry {
    const char* name;
    float* samples;
    int count;
};

// Every raw file read so far; set up on first use, never freed.
static grow_array raw_samples;
static bool raw_samples_ready;

// Samples the read buffer grows by.
constexpr int raw_grow_samples = 1024;
// A 16-bit sample becomes a float in -1 .. 1.
constexpr float raw_sample_scale = 1.0f / 32768.0f;

// Reads a raw file of signed 16-bit little-endian samples; a trailing odd byte is
// ignored. Fills `out` and returns 1, or 0 when the file cannot be opened, holds
// no sample or does not fit in memory.
static int raw_read(const char* name, float** out, int* out_count)
{
    vfs_file* f = vfs_open(name, "rb");
    if (!f) return 0;
    float* samples = nullptr;
    int count = 0, capacity = 0;
    unsigned char bytes[4096];
    int carried = -1;  // low byte of a sample cut by a read's end
    int got;
    bool too_long = false;
    while (!too_long && (got = vfs_read(f, bytes, (int)sizeof bytes)) > 0) {
        for (int i = 0; i < got; i++) {
            if (carried < 0) {
                carried = bytes[i];
                continue;
            }
            if (count == capacity) {
                if (capacity > INT_MAX - raw_grow_samples - 1) {
                    too_long = true;
                    break;
                }
                capacity += raw_grow_samples;
                samples = static_cast<float*>(xrealloc(samples, sizeof(float) * (size_t)capacity));
            }
            int16_t v = (int16_t)le_u16((uint8_t)carried, bytes[i]);
            samples[count++] = (float)v * raw_sample_scale;
            carried = -1;
        }
    }
    vfs_close(f);
    if (too_long || count == 0) {
        free(samples);
        return 0;
    }
    *out = static_cast<float*>(xrealloc(samples, sizeof(float) * (size_t)count));
    *out_count = count;
    return 1;
}

// The cached recording of a raw file, reading it on first use; 0 when it cannot
// be read.
static int raw_lookup(const char* name, float** samples, int* count)
{
    if (!raw_samples_ready) {
        grow_array_init(&raw_samples, sizeof(raw_sample_entry));
        raw_samples_ready = true;
    }
    for (int i = 0; i < raw_samples.count; i++) {
        raw_sample_entry* e = grow_array_at<raw_sample_entry>(&raw_samples, i);
        if (strcmp(e->name, name) == 0) {
            *samples = e->samples;
            *count = e->count;
            return 1;
        }
    }
    raw_sample_entry e;
    if (!raw_read(name, &e.samples, &e.count)) return 0;
    e.name = intern_string(name);
    if (!grow_array_append(&raw_samples, &e)) xmalloc_fail();
    *samples = e.samples;
    *count = e.count;
    return 1;
}

static void table_free(soundtable* t)
{
    for (int i = 0; i < t->rows * t->columns; i++) free(t->cells[i].remap);
    free(t);
}

static void report(const char* format, int row, int column, const char* name = nullptr)
{
    char line[640];
    snprintf(line, sizeof line, format, row, column, name);
    console_message(line);
}

// One "%f" that is a finite number.
static bool read_finite(vfs_file* f, float* value) { return vfs_scanf(f, "%f", value) == 1 && std::isfinite(*value); }

// Reads the cells in row order; 0 after the first problem (reported here when
// it is a cell's own).
static int read_cells(vfs_file* f, soundtable* t)
{
    std::vector<int> remap;
    static char raw_name[1024];
    for (int row = 0; row < t->rows; row++) {
        for (int column = 0; column < t->columns; column++) {
            soundtable_cell* c = &t->cells[row * t->columns + column];
            remap.clear();
            for (;;) {
                int entry;
                if (vfs_scanf(f, "%d", &entry) != 1) {
                    report("(%d, %d) Bad remap entry", row, column);
                    return 0;
                }
                if (entry == -1) break;
                remap.push_back(entry);
            }
            float period;
            if (vfs_scanf(f, "%f %1023s", &period, raw_name) != 2) return 0;
            // Cycles are counted modulo the period, so it must be a whole cycle
            // or more, and it must fit the integer it is stored in.
            if (!(period >= 1.0f && period < 2147483648.0f)) {
                report("(%d, %d) Bad period", row, column);
                return 0;
            }
            c->period = (int)period;
            if (!remap.empty()) {
                c->remap = static_cast<int*>(xmalloc(sizeof(int) * remap.size()));
                c->remap_count = (int)remap.size();
                for (size_t i = 0; i < remap.size(); i++)
                    c->remap[i] = (int)((unsigned)remap[i] % (unsigned)c->period);
            }
            // A table names its samples as data, never by a real path.
            if (!vfs_is_data_name(raw_name) || !raw_lookup(raw_name, &c->samples, &c->sample_count)) {
                report("(%d, %d) Error reading '%.512s'", row, column, raw_name);
                return 0;
            }
        }
    }
    return 1;
}

// Reads a whole table file; null after any problem (the cells' own problems
// are reported by read_cells, the rest by the caller).
static soundtable* table_read(const char* name)
{
    vfs_file* f = vfs_open(name, "rb");
    if (!f) return nullptr;
    int rows = 0, columns = 0;
    if (vfs_scanf(f, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        rows > soundtable_max_side || columns > soundtable_max_side) {
        vfs_close(f);
        return nullptr;
    }
    size_t cell_count = (size_t)rows * (size_t)columns;
    size_t name_size = strlen(name) + 1;
    size_t size = sizeof(soundtable) + sizeof(soundtable_cell) * cell_count + name_size;
    auto* t = static_cast<soundtable*>(xmalloc(size));
    memset(t, 0, size);
    t->cells = reinterpret_cast<soundtable_cell*>(t + 1);
    char* text = reinterpret_cast<char*>(t->cells + cell_count);
    memcpy(text, name, name_size);
    t->name = text;
    t->rows = rows;
    t->columns = columns;

    bool ok = true;
    for (int row = 0; ok && row < rows; row++) {
        float rpm;
        ok = read_finite(f, &rpm);
        for (int column = 0; ok && column < columns; column++) t->cells[row * columns + column].rpm = rpm;
    }
    for (int column = 0; ok && column < columns; column++) {
        float load;
        ok = read_finite(f, &load);
        for (int row = 0; ok && row < rows; row++) t->cells[row * columns + column].load = load;
    }
    ok = ok && read_cells(f, t);
    vfs_close(f);
    if (!ok) {
        table_free(t);
        return nullptr;
    }
    return t;
}

soundtable* soundtable_load(const char* name)
{
    for (soundtable* t = soundtables; t; t = t->next)
        if (strcmp(t->name, name) == 0) return t;
    soundtable* t = table_read(name);
    if (!t) {
        char line[600];
        snprintf(line, sizeof line, "Error reading '%.512s'", name);
        console_message(line);
        return nullptr;
    }
    t->next = soundtables;
    soundtables = t;
    return t;
}

void soundtable_free_all()
{
    while (soundtable* t = soundtables) {
        soundtables = t->next;
        table_free(t);
    }
}
