// Default engine sounds, one per bike class: a ".braap" definition
// ("default450f.braap" ...), its "SOUNDTABLE" file and the raw recordings of its
// cells. Every cell holds a few synthesised engine cycles recorded at the row's
// engine speed: an exhaust pulse ringing at two resonances of the class, with a
// little noise, each cycle a slight variation of the others. Big four-strokes
// thump low; small two-strokes buzz high; full load is louder and rougher than
// a closed throttle.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"
#include "resources/mathlib.h"

constexpr int sound_rate = 44100;
constexpr int rows = 3;
constexpr int cycles_per_cell = 4;

struct engine_class {
    const char* name;           // bike class, also in the file names
    float firings_per_rev;      // 0.5 four-stroke, 1 two-stroke (as the game plays them)
    float rpms[rows];           // engine speed of each row
    float low_hz, high_hz;      // the two resonances of the exhaust pulse
    float high_share;           // weight of the upper resonance
    float decay;                // pulse decay time as a share of the cycle
    float lowtorque, hightorque, minrpm;
    const char* pipe;           // the pipe line of the definition
};

static const engine_class classes[] = {
    {"450f", 0.5f, {1500, 5000, 9500}, 85, 380, 0.35f, 0.40f, -5, 25, 1200, "pipe 5.0 0.918 -0.85"},
    {"250f", 0.5f, {2000, 6500, 12000}, 130, 620, 0.45f, 0.35f, -4, 15, 1500, "pipe 4.2 0.8 -0.8"},
    {"250", 1.0f, {2000, 5500, 9000}, 170, 1050, 0.55f, 0.28f, -4, 25, 1500, "pipe 1.75 0.3 -0.75"},
    {"125", 1.0f, {3000, 7500, 12000}, 240, 1500, 0.6f, 0.25f, -3, 12, 1800, "pipe 1.5 0.28 -0.7"},
    {"50", 1.0f, {3000, 8000, 12500}, 360, 2300, 0.7f, 0.22f, -0.5f, 3.5f, 2000, "pipe 1.1 0.2 -0.6"},
};

// A small fixed generator, so the noise is the same on every run.
struct noise_source {
    uint32_t state;
    float next()  // -1 .. 1
    {
        state = state * 1664525u + 1013904223u;
        return (float)(state >> 8) / 8388608.0f - 1.0f;
    }
};

// Appends one cycle of `length` samples to `out`.
static void add_cycle(std::vector<float>& out, const engine_class& c, int length, float load, float amplitude,
                      int onset, noise_source& noise)
{
    double tau = c.decay * length / sound_rate;  // seconds
    float noise_share = 0.04f + 0.10f * load;
    float brightness = c.high_share * (0.6f + 0.4f * load);
    float lowpass = 0;
    for (int i = 0; i < length; i++) {
        double t = (double)(i - onset) / sound_rate;
        float v = 0;
        if (t >= 0) {
            double env = std::exp(-t / tau);
            v = (float)(env * (std::sin(2 * pi_d * c.low_hz * t) + brightness * std::sin(2 * pi_d * c.high_hz * t + 0.7)));
            // A sharp pressure step at the opening of the port.
            v += (float)(0.6 * std::exp(-t * 900.0));
        }
        // Noise, smoothed a little so it reads as rasp rather than hiss.
        lowpass += 0.35f * (noise.next() - lowpass);
        v += noise_share * lowpass * 3.0f;
        out.push_back(v * amplitude);
    }
}

static std::vector<uint8_t> raw_bytes(const std::vector<float>& samples, float peak)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    float scale = 0.7f * 32767.0f / peak;
    for (float s : samples) {
        long v = std::lround(s * scale);
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        auto u = (uint16_t)(int16_t)v;
        bytes.push_back((uint8_t)(u & 0xff));
        bytes.push_back((uint8_t)(u >> 8));
    }
    return bytes;
}

static std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

static void engine_class_sounds(const engine_class& c, uint32_t seed)
{
    const std::string base = std::string("sounds/engine") + c.name;
    std::string table = "SOUNDTABLE 3 2\n";
    for (float rpm : c.rpms) table += std::to_string((int)rpm) + " ";
    table += "\n0 1\n";

    // All cells of a class share one loudness scale, so the table's blend keeps
    // closed throttle quieter than full load.
    std::vector<std::vector<float>> cells;
    float peak = 0;
    noise_source noise{seed};
    for (int row = 0; row < rows; row++) {
        int length = (int)std::lround(sound_rate * 60.0 / (c.rpms[row] * c.firings_per_rev));
        for (int column = 0; column < 2; column++) {
            float load = (float)column;
            std::vector<float> samples;
            for (int k = 0; k < cycles_per_cell; k++) {
                float amplitude = (0.35f + 0.65f * load) * (1.0f + 0.05f * noise.next());
                int onset = (int)(2.0f + 2.0f * noise.next());
                add_cycle(samples, c, length, load, amplitude, onset, noise);
            }
            for (float s : samples) peak = std::fmax(peak, std::fabs(s));
            cells.push_back(std::move(samples));
        }
    }
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < 2; column++) {
            std::string raw = base + "_" + std::to_string(row) + "_" + std::to_string(column) + ".raw";
            datagen_add(raw, raw_bytes(cells[row * 2 + column], peak));
            table += "-1 " + std::to_string(cycles_per_cell) + " @" + raw + "\n";
        }
    }
    datagen_add(base + ".table", text_bytes(table));

    char numbers[160];
    snprintf(numbers, sizeof numbers, "minrpm %g\nlowtorque %g\nhightorque %g\n", (double)c.minrpm,
             (double)c.lowtorque, (double)c.hightorque);
    std::string braap = std::string("# Default engine sound of the ") + c.name + " class\n" + "soundtable @" + base +
                        ".table\n" + c.pipe + "\n" + numbers;
    datagen_add(std::string("default") + c.name + ".braap", text_bytes(braap));
}

void datagen_engine_sounds()
{
    uint32_t seed = 0x5eed0001u;
    for (const engine_class& c : classes) engine_class_sounds(c, seed++);
}
