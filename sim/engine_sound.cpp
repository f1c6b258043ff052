// Engine sound definitions (".braap" files and the three built into the
// program) and the synthesis that plays them.
#include "sim/engine_sound.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/app.h"
#include "platform/audio.h"
#include "resources/mathlib.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "sim/engine.h"
#include "sim/rider.h"

// The array has static storage, so every voice starts zeroed with a null sample, which
// engine_sound_setup relies on when it decides whether there is an old sample to free.
engine_voice engine_voices[rider_slot_count];
engine_sound_services engine_sound_hooks;

// Masking with this stands in for a modulo, which holds only while engine_ring_size is a power of
// two.
constexpr int ring_mask = engine_ring_size - 1;
constexpr int phase_one = 1 << 24;  // one firing period
constexpr float min_frequency = 5.0f;
// A firing at most every second sample: above that the phase would gain on
// its own wrap and never settle.
constexpr float max_frequency = engine_synthesis_rate / 2.0f;
// Bounds what is stored in the ring. The pipe taps feed the ring back into itself, so an unbounded
// value would keep growing.
constexpr float ring_limit = 16.0f;
constexpr int setup_write_index = 11025;
constexpr float setup_frequency = 10.0f;
constexpr float setup_previous_rpm = 1000.0f;
constexpr int builtin_samples = 1024;
constexpr int braap_line_chars = 1024;  // lines up to 1023 characters

// Pipe values a ".braap" "pipe" line falls back on for missing trailing values.
constexpr float pipe_default_length = 5.0f, pipe_default_spread = 0.918f, pipe_default_gain = -0.85f;
constexpr int pipe_default_first = 0, pipe_default_last = 15;

// ---- built-in definitions and tables ------------------------------------------

static float four_stroke_wave[2][builtin_samples];  // load 0, load 1
static float two_stroke_wave[2][builtin_samples];
static soundtable_cell four_stroke_cells[2], two_stroke_cells[2];
static soundtable four_stroke_table, two_stroke_table;
// Voices copy a definition but keep its table pointer, so the tables, cells and waves must live as
// long as the program.
static engine_def four_stroke_def, two_stroke_def, fifty_def;
static bool builtins_ready;

// One row at 0 rpm with two columns, load 0 and load 1. With a single row the speed never changes
// the choice of wave, only how fast it is played.
static void builtin_table(soundtable* t, soundtable_cell* cells, float (*wave)[builtin_samples], const char* name)
{
    for (int c = 0; c < 2; c++) {
        cells[c] = soundtable_cell{wave[c], builtin_samples, 1, nullptr, 0, 0.0f, (float)c};
    }
    *t = soundtable{nullptr, name, cells, 1, 2};
}

static void builtin_def(engine_def* d, soundtable* table, float firings, float low, float high, float length,
                        float spread, float gain)
{
    // engine_sound_pipe writes only the taps in its range and the bias and scale lists fill one
    // entry, so the rest must start at zero.
    memset(d, 0, sizeof *d);
    d->table = table;
    d->firings_per_rev = firings;
    d->lowtorque = low;
    d->hightorque = high;
    d->minrpm = 1000.0f;
    engine_sound_pipe(d, length, spread, gain, 0, 15);
    // A bias of 0 and a scale of 1 leave the engine speed as it is. Both counts must be at least 1
    // because fire takes the firing number modulo each of them.
    d->bias[0] = 0.0f;
    d->scale[0] = 1.0f;
    d->bias_count = d->scale_count = 1;
}

static void builtins_build()
{
    if (builtins_ready) return;
    builtins_ready = true;
    for (int i = 0; i < builtin_samples; i++) {
        // Dividing by 1023 rather than 1024 makes x run from 0 to exactly 1 over the 1024 samples.
        float x = (float)i / 1023.0f;
        // The offset makes the hum start and end near zero: |sin(0.5246)| is about 0.501, so the
        // value is about 0.0004 at both x = 0 and x = 1, and the wave has no jump at its ends.
        float four = (fabsf(sinf(3 * pi_f * x + 0.5246f)) - 0.5f) * 0.5f;
        float two = 0.0f;
        if (x < 0.25f) {
            // The bang fades linearly to nothing at x = 0.25. In that quarter the four-stroke sine
            // makes two full cycles and the two-stroke sine one.
            four += (1 - 4 * x) * sinf(16 * pi_f * x);
            two = (1 - 4 * x) * sinf(8 * pi_f * x);
        }
        four_stroke_wave[1][i] = four;
        // The load 0 wave is the load 1 wave at a quarter of its height, so blending between the
        // columns changes only the loudness.
        four_stroke_wave[0][i] = four * 0.25f;
        two_stroke_wave[1][i] = two;
        two_stroke_wave[0][i] = two * 0.25f;
    }
    builtin_table(&four_stroke_table, four_stroke_cells, four_stroke_wave, "default_four_stroke");
    builtin_table(&two_stroke_table, two_stroke_cells, two_stroke_wave, "default_two_stroke");
    builtin_def(&four_stroke_def, &four_stroke_table, 0.5f, -2.5f, 2.5f, 5.0f, 0.918f, -0.85f);
    builtin_def(&two_stroke_def, &two_stroke_table, 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
    builtin_def(&fifty_def, &two_stroke_table, 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
}

// Picks by the bike class: no rider gives the four-stroke, "50" its own definition, a class ending
// in 'f' such as "250f" the four-stroke, and the rest, a missing class included, the two-stroke.
static const engine_def* builtin_for(const rider* r)
{
    if (!r) return &four_stroke_def;
    const char* cls = rider_get_bike_class(r);
    if (!cls) cls = "";
    if (strcmp(cls, "50") == 0) return &fifty_def;
    size_t n = strlen(cls);
    if (n > 0 && cls[n - 1] == 'f') return &four_stroke_def;
    return &two_stroke_def;
}

// ---- ".braap" files -----------------------------------------------------------

// The keyword at the start of the line (after white space), followed by white
// space or the end: the text after it, else null.
static const char* keyword_line(const char* line, const char* keyword)
{
    while (isspace((unsigned char)*line)) line++;
    size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0) return nullptr;
    // The character after the keyword is checked so that a longer word such as "biased" is not
    // taken for "bias".
    char next = line[n];
    if (next != '\0' && !isspace((unsigned char)next)) return nullptr;
    return line + n;
}

// Up to 100 numbers, until one fails to convert; returns how many.
static int read_numbers(const char* text, float* out)
{
    int count = 0;
    while (count < engine_bias_max) {
        char* end;
        float v = strtof(text, &end);
        // strtof leaves end at text when it converts nothing, which ends the list at the first
        // word or at the end of the line.
        if (end == text) break;
        out[count++] = v;
        text = end;
    }
    return count;
}

// Applies one line to the definition. The comment is cut off first, so a '#' also ends a table
// name. A line that matches no keyword changes nothing.
static void braap_line(engine_def* d, char* line)
{
    if (char* hash = strchr(line, '#')) *hash = '\0';
    float length = pipe_default_length, spread = pipe_default_spread, gain = pipe_default_gain;
    int first = pipe_default_first, last = pipe_default_last;
    float value;
    const char* rest;
    // One converted number is enough, and sscanf leaves the others at their defaults: "pipe 4 0.5"
    // gives length 4, spread 0.5, gain -0.85 and taps 0 to 15.
    if (sscanf(line, "pipe %f %f %f %d %d", &length, &spread, &gain, &first, &last) >= 1) {
        engine_sound_pipe(d, length, spread, gain, first, last);
    } else if (sscanf(line, "minrpm %f", &value) == 1) {
        d->minrpm = value;
    } else if (sscanf(line, "lowtorque %f", &value) == 1) {
        d->lowtorque = value;
    } else if (sscanf(line, "hightorque %f", &value) == 1) {
        d->hightorque = value;
    } else if ((rest = keyword_line(line, "bias"))) {
        // A line without numbers sets the count to 0. engine_sound_setup puts a neutral entry back
        // before anything divides by the count.
        d->bias_count = read_numbers(rest, d->bias);
    } else if ((rest = keyword_line(line, "scale"))) {
        d->scale_count = read_numbers(rest, d->scale);
    } else if ((rest = keyword_line(line, "soundtable"))) {
        while (isspace((unsigned char)*rest)) rest++;
        char name[braap_line_chars];
        snprintf(name, sizeof name, "%s", rest);
        size_t n = strlen(name);
        while (n > 0 && isspace((unsigned char)name[n - 1])) name[--n] = '\0';
        // A definition file names data, never a real path: another name is
        // refused as a table that cannot be read.
        if (!vfs_is_data_name(name)) console_printf("Error reading '%.512s'", name);
        else if (soundtable* t = soundtable_load(name)) d->table = t;
    }
}

// Lines take effect in file order, so a later value replaces an earlier one. Pipe lines with
// separate tap ranges add up, since each writes only its own taps.
static void braap_read(engine_def* d, vfs_file* f)
{
    char line[braap_line_chars];
    while (vfs_gets(f, line, (int)sizeof line)) braap_line(d, line);
}

// The definition file beside a skin: the skin's name with ".braap" in place of
// its extension, then of each dash-separated suffix in turn. Skin names may
// come from the race server, so only "@" data paths are tried (and those with
// a ".." component are refused by the file layer).
static vfs_file* braap_beside(const char* skin)
{
    if (!skin || skin[0] != '@') return nullptr;
    size_t n = strlen(skin);
    // sizeof ".braap" counts the terminating zero, so the extension fits even when it replaces a
    // dot that is the last character of the name.
    auto* copy = static_cast<char*>(xmalloc(n + sizeof ".braap"));
    memcpy(copy, skin, n + 1);
    char* slash = strrchr(copy, '/');
    // The search for dots and dashes starts after the last slash, so directory names are never
    // cut.
    char* base = slash ? slash + 1 : copy;
    vfs_file* f = nullptr;
    if (char* dot = strrchr(base, '.')) {
        strcpy(dot, ".braap");
        f = vfs_open(copy, "rb");
        while (!f) {
            // For "@bike-red-2.png" this tries "@bike-red-2.braap", "@bike-red.braap" and
            // "@bike.braap". Each round removes one dash and the new extension has none, so the
            // loop ends.
            char* dash = strrchr(base, '-');
            if (!dash) break;
            strcpy(dash, ".braap");
            f = vfs_open(copy, "rb");
        }
    }
    free(copy);
    return f;
}

// ---- synthesis helpers --------------------------------------------------------

// Phase advance per output sample for a firing frequency.
static int phase_step_for(float frequency)
{
    // At max_frequency, half the synthesis rate, the step is 8388608, half of phase_one.
    return (int)lrintf(frequency * (float)phase_one / (float)engine_synthesis_rate);
}

// A recording's position or step in 10-bit fixed point, kept in 32 bits (the
// recordings are far shorter than that; anything longer wraps, never traps).
static uint32_t fixed_from(float v)
{
    // The negated test also sends a value that is not a number to 0. With the next line it keeps
    // the cast in range, as converting an out-of-range float to an integer is undefined.
    if (!(v > 0)) return 0;
    if (v >= 4294967296.0f) return UINT32_MAX;
    return (uint32_t)v;
}

// Count of entries, from the first, whose value is at most x (stopping at the
// first above it), turned into the two neighbours and the weight between them.
static void neighbours(const soundtable* t, bool rows, float x, int* lo, int* hi, float* weight)
{
    int n = rows ? t->rows : t->columns;
    // Row speeds are read from the first column and column loads from the first row. Both must
    // rise along the table, since the search stops at the first larger value.
    auto value = [&](int i) { return rows ? t->cells[i * t->columns].rpm : t->cells[i].load; };
    int i = 0;
    while (i < n && value(i) <= x) i++;
    // With rows at 1000, 2000 and 4000 rpm, a speed of 2500 gives i = 2, neighbours 1 and 2 and
    // weight 0.25. Below the first or above the last entry both neighbours are the same cell and
    // the weight is 1.
    int a = i - 1 < 0 ? 0 : i - 1 > n - 1 ? n - 1 : i - 1;
    int b = i > n - 1 ? n - 1 : i;
    *lo = a;
    *hi = b;
    *weight = a == b ? 1.0f : clamp_nan_fallback((x - value(a)) / (value(b) - value(a)), 0.0f, 1.0f, 1.0f);
}

// One firing at sample k of n: the engine speed for it, the new frequency and
// the four players' cells, gains and starting cycles.
static void fire(engine_voice* v, float rpm, int k, int n, float load, int* phase_step)
{
    engine_def* d = &v->def;
    // The speed glides from the previous render's rpm to the current one, so several firings in
    // one block do not all jump to the new speed.
    float r = v->previous_rpm + (rpm - v->previous_rpm) * (float)k / (float)n;
    uint32_t f = (uint32_t)v->firing_count;
    // Bias and scale step through their lists separately: 2 biases and 3 scales give a pattern
    // that repeats every 6 firings. Unsigned counting keeps the index from going negative when the
    // counter wraps.
    float speed = (r + d->bias[f % (uint32_t)d->bias_count]) * d->scale[f % (uint32_t)d->scale_count];
    if (!(speed >= d->minrpm)) speed = d->minrpm;
    uint32_t count = f + 1u;
    v->firing_count = (int)count;

    // Revolutions per minute to firings per second: 6000 rpm at 0.5 firings per revolution is 50
    // Hz.
    float frequency = speed * d->firings_per_rev / 60.0f;
    v->frequency = clamp_nan_fallback(frequency, min_frequency, max_frequency, min_frequency);
    *phase_step = phase_step_for(v->frequency);

    const soundtable* t = d->table;
    int row_lo, row_hi, col_lo, col_hi;
    float a, b;
    neighbours(t, true, speed, &row_lo, &row_hi, &a);
    neighbours(t, false, load, &col_lo, &col_hi, &b);
    const int rows_of[4] = {row_lo, row_hi, row_lo, row_hi};
    const int cols_of[4] = {col_lo, col_lo, col_hi, col_hi};
    // Bilinear weights that add up to 1: a = 0.25 and b = 0.5 give 0.375, 0.125, 0.375 and 0.125.
    // Where two neighbours are the same cell the weight is 1, so the duplicate player gets gain 0.
    const float gains[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
    for (int p = 0; p < 4; p++) {
        const soundtable_cell* c = &t->cells[rows_of[p] * t->columns + cols_of[p]];
        engine_player* pl = &v->players[p];
        uint32_t cycle = c->remap ? (uint32_t)c->remap[count % (uint32_t)c->remap_count] : count;
        // A recording holds `period` firing cycles, and m is the one to start on. With 1000
        // samples and period 4, cycle 6 gives m = 2 and a start at sample 500. The 64-bit product
        // keeps long recordings from overflowing.
        int64_t m = (int64_t)(cycle % (uint32_t)c->period);
        pl->samples = c->samples;
        pl->sample_count = c->sample_count;
        pl->gain = gains[p];
        pl->position = (uint32_t)((uint64_t)(m * c->sample_count / c->period) * 1024u);
        // One firing period plays one cycle of the recording, here sample_count / period samples,
        // so the pitch follows the engine speed.
        pl->step = fixed_from((float)c->sample_count / (float)c->period * v->frequency /
                              (float)engine_synthesis_rate * 1024.0f);
    }
}

// Bytes written into the voices' samples, shared by all voices.
static uint8_t scratch[engine_ring_size];

// ---- definitions ----------------------------------------------------------------

int engine_sound_pipe(engine_def* def, float length, float spread, float gain, int first, int last)
{
    // Out-of-range taps are pulled into the table and last is never below first, so there is at
    // least one tap and the division by taps is defined.
    first = first < 0 ? 0 : first > engine_pipe_taps - 1 ? engine_pipe_taps - 1 : first;
    last = last < first ? first : last > engine_pipe_taps - 1 ? engine_pipe_taps - 1 : last;
    int span = last - first, taps = span + 1;
    // The spread is capped at the length, so for a positive length the shortest tap cannot become
    // negative.
    float m = length < spread ? length : spread;

    int delays[engine_pipe_taps];
    bool ok = std::isfinite(length) && std::isfinite(spread) && std::isfinite(gain);
    for (int i = first; ok && i <= last; i++) {
        float tap_length = length;
        if (span > 0) {
            float j = (float)(i - first);
            float share = j / (float)span;
            // The first tap has the full length and the last is shorter by m: length 5 and spread
            // 0.918 over 16 taps run from 5 down to 4.082. The squared term makes the spacing
            // uneven.
            tap_length = length - (j + share * share) * m / (float)taps;
        }
        // The time sound takes to travel twice the tap's length, in samples; it
        // must lie within the ring the taps read back from.
        float samples = 2.0f * (float)engine_synthesis_rate * tap_length / engine_speed_of_sound;
        ok = samples >= 0.0f && samples < (float)engine_ring_size;
        // Stored as ring size minus delay, so that adding it to the write index and masking looks
        // back in time. A delay of 0 reads the slot about to be overwritten, the oldest sample in
        // the ring.
        if (ok) delays[i] = engine_ring_size - (int)samples;
    }
    // Delays are gathered in a local array first, so a refused pipe leaves the definition as it
    // was.
    if (!ok) {
        char line[160];
        snprintf(line, sizeof line, "Bad pipe: length %g, spread %g, gain %g", (double)length, (double)spread,
                 (double)gain);
        console_message(line);
        return 0;
    }
    for (int i = first; i <= last; i++) {
        // The gain is shared among the taps, so together they feed back `gain` times the signal
        // however many there are.
        def->pipe_gain[i] = gain / (float)taps;
        def->pipe_delay[i] = delays[i];
    }
    return 1;
}

// The class must match an entry exactly. Another class gives null, and engine_sound_setup then
// stays with the built-in definition.
vfs_file* engine_sound_default_braap(const rider* r)
{
    if (!r) return nullptr;
    const char* cls = rider_get_bike_class(r);
    if (!cls) return nullptr;
    static const char* const classes[][2] = {{"50", "@default50.braap"},
                                             {"125", "@default125.braap"},
                                             {"250f", "@default250f.braap"},
                                             {"250", "@default250.braap"},
                                             {"450f", "@default450f.braap"}};
    for (const auto& c : classes)
        if (strcmp(cls, c[0]) == 0) return vfs_open(c[1], "rb");
    return nullptr;
}

void engine_sound_setup(engine_voice* voice, const rider* r, const char* name)
{
    // Must come before builtin_for, whose definitions are empty until this has run once.
    builtins_build();

    // A voice set up again lets go of its previous sample.
    if (voice->sample) {
        vorl_sample_free(voice->sample);
        voice->sample = nullptr;
    }
    if (app.audio) {
        // 128 is the middle of the unsigned 8-bit range, so the sample starts out silent. It loops
        // at volume 0 until engine_sound_render sets the volume.
        memset(scratch, 128, sizeof scratch);
        voice->sample = vorl_sample_create(app.audio, engine_ring_size, scratch, 0);
        if (voice->sample) {
            vorl_sample_set_loop(voice->sample, 1);
            vorl_sample_set_volume(voice->sample, 0);
            vorl_sample_play(voice->sample);
        }
    }

    memset(voice->ring, 0, sizeof voice->ring);
    voice->frequency = setup_frequency;
    voice->previous_rpm = setup_previous_rpm;
    voice->write_index = setup_write_index;
    voice->phase = 0;
    voice->firing_count = 0;
    voice->level = 1.0f;

    // A copy, so the lines of a ".braap" file change this voice alone and not the shared built-in.
    voice->def = *builtin_for(r);
    const char* skin = name ? name : r ? rider_get_bike_texture_name(r) : nullptr;
    vfs_file* f = braap_beside(skin);
    if (!f) f = engine_sound_default_braap(r);
    if (f) {
        // A zero gain switches off the built-in pipe, so a file without a "pipe" line has no echo.
        // Values the file leaves out, such as minrpm or the table, stay as the built-in has them.
        engine_sound_pipe(&voice->def, 1.0f, 1.0f, 0.0f, 0, 15);
        braap_read(&voice->def, f);
        vfs_close(f);
    }
    if (voice->def.bias_count == 0) {
        voice->def.bias_count = 1;
        voice->def.bias[0] = 0.0f;
    }
    if (voice->def.scale_count == 0) {
        voice->def.scale_count = 1;
        voice->def.scale[0] = 1.0f;
    }

    // The players are read from the first sample on, before any firing has chosen cells, so they
    // need valid pointers. Gain 0 keeps them silent until then.
    const soundtable_cell* first = &voice->def.table->cells[0];
    for (engine_player& p : voice->players) p = engine_player{first->samples, first->sample_count, 0.0f, 0, 0};
}

// ---- synthesis ------------------------------------------------------------------

void engine_sound_render(const rider* r, engine_voice* voice, float volume_factor)
{
    // Without audio there is no sample and the voice stands still. The rider must not be null, as
    // its engine is read next.
    vorl_sample* sample = voice->sample;
    if (!sample) return;
    engine_def* d = &voice->def;
    float rpm = engine_rpm(r);
    int p = vorl_sample_position(sample);

    // Samples still to be made to stay engine_lead_samples ahead of the play position. The
    // remainder of a negative number is negative in C++, so the ring size is added and the
    // remainder taken again.
    int n = ((p + engine_lead_samples - voice->write_index) % engine_ring_size + engine_ring_size) % engine_ring_size;
    // The write index moves on only by what was made, so a shortfall is picked up by later
    // renders.
    if (n > engine_max_samples) n = engine_max_samples;
    if (n > 0) {
        // Torque between lowtorque and hightorque becomes a load of 0 to 1. With the built-in
        // four-stroke limits of -2.5 and 2.5, zero torque gives 0.5.
        float load =
            clamp_nan_fallback((engine_torque(r) - d->lowtorque) / (d->hightorque - d->lowtorque), 0.0f, 1.0f, 0.0f);
        int phase_step = phase_step_for(voice->frequency);
        int start = voice->write_index;
        float* ring = voice->ring;
        for (int k = 0; k < n; k++) {
            int w = voice->write_index;
            float x = 0.0f;
            // The taps read the finished output, earlier echoes included, so each echo is echoed
            // again.
            for (int i = 0; i < engine_pipe_taps; i++) x += d->pipe_gain[i] * ring[(w + d->pipe_delay[i]) & ring_mask];
            for (engine_player& pl : voice->players) {
                uint32_t index = pl.position >> 10;
                // A player that has run past the end of its recording stays silent until the next
                // firing restarts it.
                if (index < (uint32_t)pl.sample_count) x += pl.gain * pl.samples[index];
                pl.position += pl.step;
            }
            // A value that is not a number becomes 0 here, or the taps would carry it round the
            // ring for good.
            ring[w] = clamp_nan_fallback(x, -ring_limit, ring_limit, 0.0f);
            voice->phase += phase_step;
            if (voice->phase > phase_one - 1) {
                // Firing comes after the sample is stored, so the new cells start with the next
                // one. Subtracting phase_one instead of zeroing the phase keeps the remainder, and
                // the firings stay on time.
                fire(voice, rpm, k, n, load, &phase_step);
                voice->phase -= phase_one;
            }
            voice->write_index = (w + 1) & ring_mask;
        }
        // Set only after the loop, because fire blends from the old value throughout the block.
        voice->previous_rpm = rpm;
        for (int k = 0; k < n; k++) {
            // Maps -1, 0 and 1 to 0, 127 and 254. Louder values are clipped only in the bytes, and
            // the ring keeps them whole for the echoes.
            long b = lrintf(127.0f * ring[(start + k) & ring_mask] + 127.0f);
            scratch[k] = (uint8_t)(b < 0 ? 0 : b > 255 ? 255 : b);
        }
        vorl_sample_write(sample, n, scratch, start);
    }

    // The listener is the last scene's camera moving with the watched bike.
    float L[3] = {0, 0, 0}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, W[3] = {0, 0, 0};
    // Without a hook the listener rests at the origin with unturned axes.
    if (engine_sound_hooks.listener) engine_sound_hooks.listener(L, R, W);
    float P[3] = {0, 0, 0}, V[3] = {0, 0, 0};
    if (dBodyID body = rider_get_frame_body(r)) {
        const dReal* pos = dBodyGetPosition(body);
        const dReal* vel = dBodyGetLinearVel(body);
        for (int i = 0; i < 3; i++) {
            P[i] = (float)pos[i];
            V[i] = (float)vel[i];
        }
    }
    float dv[3] = {L[0] - P[0], L[1] - P[1], L[2] - P[2]};
    float d2 = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
    float distance = sqrtf(d2);
    // Closer than 1/32 the direction is not worked out, which also avoids dividing by zero. Pitch
    // and pan then stay neutral.
    bool apart = d2 >= 1.0f / 1024.0f;
    float u[3] = {0, 0, 0};
    if (apart)
        for (int i = 0; i < 3; i++) u[i] = dv[i] / distance;

    float ratio = 1.0f;
    if (apart) {
        // Doppler shift from the speeds along u, which points from the bike to the listener. A
        // bike coming on at a tenth of the speed of sound towards a still listener gives 1 / 0.9,
        // about 1.11 times the pitch.
        float listener = (W[0] * u[0] + W[1] * u[1] + W[2] * u[2]) / engine_speed_of_sound;
        float source = (V[0] * u[0] + V[1] * u[1] + V[2] * u[2]) / engine_speed_of_sound;
        ratio = 8.0f * (1.0f - source) >= 1.0f - listener ? (1.0f - listener) / (1.0f - source) : 0.125f;
    }
    float rate = clamp_nan_fallback((float)engine_synthesis_rate * ratio, (float)engine_min_rate,
                                    (float)engine_max_rate, (float)engine_synthesis_rate);
    vorl_sample_set_rate(sample, (int)rate);

    // Full volume up to a distance of 1, half at 1 + engine_falloff_distance. The negated test
    // below also turns a value that is not a number into 1.
    float attenuation = 1.0f + (distance - 1.0f) / engine_falloff_distance;
    if (!(attenuation > 1.0f)) attenuation = 1.0f;
    float volume = clamp_nan_fallback(32767.0f * volume_factor * voice->level / attenuation, 0.0f, 32767.0f, 0.0f);
    vorl_sample_set_volume(sample, (int)volume);

    float pan = 0.0f;
    if (apart) {
        // The minus sign turns u round to point from the listener to the bike, and the product
        // with the first column of R is its share along the listener's x axis. A bike straight out
        // along that axis gives 32767.
        pan = clamp_nan_fallback(-32767.0f * (u[0] * R[0] + u[1] * R[3] + u[2] * R[6]), -32767.0f, 32767.0f, 0.0f);
    }
    vorl_sample_set_pan(sample, (int)pan);
}
