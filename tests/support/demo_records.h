// A demo file read while the program still writes it: its header's drop tick,
// the riders' numbers, where the records start and how many whole ticks it
// holds, and the records' frame positions, how upright their frames stand and
// whether they crashed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/state.h"
#include "support/testutil.h"

namespace testutil {

struct demo_records {
    int riders = 0;
    std::string bytes;
    int drop = 0;      // the race's start tick
    size_t at = 0;     // where the first tick's records start
    size_t ticks = 0;  // whole ticks of records
    std::vector<std::string> numbers;  // each rider's number line, in record order

    // Reads the demo at path, a race of `riders` riders, no time limit and
    // `laps` laps; false while its header or rider lines are not all there.
    bool read(const std::string& path, int laps)
    {
        bytes = read_file(path);
        ticks = 0;
        char head[32];
        snprintf(head, sizeof head, "KV05 %d 0 %d ", riders, laps);
        if (bytes.compare(0, strlen(head), head) != 0 || sscanf(bytes.c_str() + strlen(head), "%d", &drop) != 1)
            return false;
        // The track line, then two lines per rider (the second its number),
        // then one record per rider a tick.
        numbers.clear();
        at = bytes.find('\n');
        for (int line = 0; at != std::string::npos && line < 1 + 2 * riders; line++) {
            const size_t end = bytes.find('\n', at + 1);
            if (line > 0 && line % 2 == 0 && end != std::string::npos)
                numbers.push_back(bytes.substr(at + 1, end - at - 1));
            at = end;
        }
        if (at == std::string::npos) return false;
        at++;
        ticks = (bytes.size() - at) / tick_size();
        return true;
    }
    size_t tick_size() const { return (size_t)riders * state_record_bytes; }
    // The last whole tick the demo at path holds now and its record of
    // `rider`, read without the rest of the file (once read() has found the
    // header); false while it holds no whole tick.
    bool read_last(const std::string& path, int rider, size_t* tick, uint8_t out[state_record_bytes]) const
    {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return false;
        bool ok = false;
        if (fseek(f, 0, SEEK_END) == 0) {
            const long size = ftell(f);
            if (size > 0 && (size_t)size >= at + tick_size()) {
                *tick = ((size_t)size - at) / tick_size() - 1;
                ok = fseek(f, (long)(at + *tick * tick_size() + (size_t)rider * state_record_bytes), SEEK_SET) == 0 &&
                     fread(out, 1, state_record_bytes, f) == (size_t)state_record_bytes;
            }
        }
        fclose(f);
        return ok;
    }
    const uint8_t* record(size_t tick, int rider) const
    {
        return reinterpret_cast<const uint8_t*>(bytes.data() + at + tick * tick_size() +
                                                (size_t)rider * state_record_bytes);
    }
};

// A record's frame position as fractions of the terrain's box.
inline void record_position(const uint8_t* record, double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = state_field_fraction(record + state_at_frame_position + 3 * i, 3);
}

// How upright a record's frame is: the world y of its up axis (below cos 1
// for a bike tilted more than 1 rad, on its side).
inline double record_upright(const uint8_t* record)
{
    float q[4], m[9];
    for (int i = 0; i < 4; i++) q[i] = state_field_fraction(record + state_at_frame_quaternion + 2 * i, 2) * 2 - 1;
    quat_to_matrix(q, m);
    return m[4];
}

// Whether a record's rider is crashed (the control byte's crash gear).
inline bool record_crashed(const uint8_t* record)
{
    return (record[state_layout_v5.control] & state_control_gear_mask) == state_crash_gear;
}

}  // namespace testutil
