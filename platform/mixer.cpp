// The software mixer: 32 gain lists per output side, ordered by target gain, so
// the loudest sides up to the budget are mixed without sorting; mixing is a
// table lookup per output sample. Its 8-bit output is what the readback driver
// records, so the arithmetic here is a file format: change nothing lightly.
#include "platform/mixer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Gain lists shared by all mixers (only one mixing driver is open at a time),
// indexed by target gain; sides are pushed at the front.
static vorl_side* left_lists[mixer_gain_levels];
static vorl_side* right_lists[mixer_gain_levels];

// gain_table[g - 1][s]: sample byte s at gain g, as a signed amount about 0.
static int8_t gain_table[mixer_gain_levels - 1][256];
// Set by whichever comes first, creating a voice or mixing a block.
static bool mixer_started;

// Empties the lists as well as filling the table, so it has to run before any voice is linked; a
// later run would lose the linked ones.
static void mixer_start()
{
    for (int g = 0; g < mixer_gain_levels; g++) left_lists[g] = right_lists[g] = nullptr;
    for (int g = 1; g < mixer_gain_levels; g++) {
        for (int s = 0; s < 256; s++) {
            int v = s - 128;
            int m = v < 0 ? -v : v;
            // Rounds toward zero and keeps the sign apart, so both halves of the wave shrink
            // alike. At gain 31, byte 0 gives 127 * 31 / 32 = 123, stored as -123, and byte 255
            // gives 122. Bytes 127, 128 and 129 all give 0.
            int t = v == 0 ? 0 : (m - 1) * g / 32;
            gain_table[g - 1][s] = (int8_t)(v < 0 ? -t : t);
        }
    }
    mixer_started = true;
}

// ---- sample data -------------------------------------------------------------

vorl_sample_data* vorl_sample_data_alloc(int length)
{
    if (length < 0) return nullptr;
    // Header and bytes share one block, so a single free releases both. The three extra bytes past
    // the end hold 128, the middle value, and are not counted in length.
    auto* data = static_cast<vorl_sample_data*>(malloc(sizeof(vorl_sample_data) + (size_t)length + 3));
    if (!data) return nullptr;
    data->refcount = 1;
    data->length = length;
    data->bytes = reinterpret_cast<uint8_t*>(data + 1);
    memset(data->bytes + length, 128, 3);
    return data;
}

void vorl_sample_data_release(vorl_sample_data* data)
{
    // Voices made by vorl_mixer_sample_duplicate share the data; the block goes with its last
    // holder.
    if (data && --data->refcount <= 0) free(data);
}

// Treats the data as a ring: a write that runs past the end goes on at the beginning. Returns the
// offset where the first stored byte went, or -1 when there is nothing to write or nowhere to put
// it.
int vorl_sample_data_write(vorl_sample_data* data, int length, const uint8_t* source, int position)
{
    if (!data || !source || length <= 0 || data->length <= 0) return -1;
    int64_t n = data->length;
    int64_t count = length;
    int64_t start = position;
    // Only the last n bytes of a longer write would survive, so the earlier ones are skipped and
    // the start moves on with them. Ten bytes at position 0 of an 8-byte ring drop two and start
    // at offset 2.
    if (count > n) {
        source += count - n;
        start += count - n;
        count = n;
    }
    start %= n;
    // The remainder of a negative position is negative in C++: -1 in a ring of 8 becomes 7.
    if (start < 0) start += n;
    // Splits at the end of the ring: 3 bytes at offset 6 of 8 put two at 6 and 7 and the third at
    // 0.
    int64_t first = count < n - start ? count : n - start;
    memcpy(data->bytes + start, source, (size_t)first);
    memcpy(data->bytes, source + first, (size_t)(count - first));
    return (int)start;
}

// ---- gain lists ----------------------------------------------------------------

static void vorl_mixer_bucket_insert(vorl_side** lists, vorl_side* side)
{
    vorl_side*& head = lists[side->target_gain];
    side->prev = nullptr;
    side->next = head;
    if (head) head->prev = side;
    head = side;
}

static void vorl_mixer_bucket_remove(vorl_side** lists, vorl_side* side)
{
    // A side without a predecessor is the head of its list, and that list is found through
    // target_gain. The gain must therefore not change while the side is linked.
    if (side->prev) side->prev->next = side->next;
    else lists[side->target_gain] = side->next;
    if (side->next) side->next->prev = side->prev;
    side->next = side->prev = nullptr;
}

// The left side is linked for every voice, the right one only in stereo. The voice_stereo flag
// must stay the same until vorl_mixer_unlink, or the right list would be left wrong.
static void vorl_mixer_link(vorl_voice* voice)
{
    vorl_mixer_bucket_insert(left_lists, &voice->left);
    if (voice->flags & voice_stereo) vorl_mixer_bucket_insert(right_lists, &voice->right);
}

static void vorl_mixer_unlink(vorl_voice* voice)
{
    vorl_mixer_bucket_remove(left_lists, &voice->left);
    if (voice->flags & voice_stereo) vorl_mixer_bucket_remove(right_lists, &voice->right);
}

// Recomputes both target gains from volume and pan, keeping each side in the
// list of its target gain.
static void mixer_update_gains(vorl_voice* voice)
{
    bool linked = voice->flags & voice_linked;
    if (linked) vorl_mixer_unlink(voice);
    // Volume (0 to 32767) times a pan weight (0 to 65535), shifted down to 0 to 31. Full volume at
    // pan 0 gives 15 on both sides; at pan -32768 the left gets 31 and the right 0. The product is
    // formed in 64 bits.
    voice->left.target_gain = (uint8_t)(((int64_t)(32767 - voice->pan) * voice->volume) >> 26);
    voice->right.target_gain = (uint8_t)(((int64_t)voice->volume * (voice->pan + 32768)) >> 26);
    if (linked) vorl_mixer_link(voice);
}

// ---- voices ------------------------------------------------------------------

vorl_voice* vorl_mixer_sample_create(vorl_mixer* mixer, int length, const uint8_t* data, int rate)
{
    // A rate of 0 is allowed and means the data is already at the mixer's rate, so it is stored
    // without resampling.
    if (!mixer || mixer->rate <= 0 || length < 0 || rate < 0 || (length > 0 && !data)) return nullptr;
    if (!mixer_started) mixer_start();
    // 64-bit: at 88320 Hz a 32 KiB sample overflows a 32-bit product.
    int64_t stored = rate ? (int64_t)length * mixer->rate / rate : length;
    if (stored > INT_MAX - 64) return nullptr;
    vorl_sample_data* bytes = vorl_sample_data_alloc((int)stored);
    auto* voice = static_cast<vorl_voice*>(calloc(1, sizeof(vorl_voice)));
    if (!bytes || !voice) {
        // Either allocation may have succeeded alone; both calls accept null.
        vorl_sample_data_release(bytes);
        free(voice);
        return nullptr;
    }
    // Nearest sample: stored byte k is source byte floor(k * length / stored).
    int64_t whole = stored ? length / stored : 0, step_rest = stored ? length % stored : 0;
    int64_t src = 0, rest = 0;
    // Steps the source index with whole numbers and a carried remainder, without a division per
    // byte. Three bytes stretched to six have whole 0 and step_rest 3, so the source bytes are
    // taken as 0, 0, 1, 1, 2, 2.
    for (int64_t k = 0; k < stored; k++) {
        bytes->bytes[k] = data[src];
        src += whole;
        rest += step_rest;
        if (rest >= stored) {
            rest -= stored;
            src++;
        }
    }
    voice->left.owner = voice->right.owner = voice;
    voice->data = bytes;
    voice->out_rate = mixer->rate;
    // The data now runs at the mixer's rate, so the voice plays at its original pitch until
    // vorl_mixer_set_rate changes this. The stored rate is relative to the resampled data, not to
    // the source.
    voice->rate = mixer->rate;
    voice->volume = 32767;
    voice->flags = mixer->stereo ? voice_stereo : 0;
    // Target gains follow the documented full volume at the centre (full on the
    // only side of a mono mixer), so a voice played before any set_volume is heard.
    vorl_mixer_set_pan(voice, 0);
    return voice;
}

// The copy takes over rate, volume, pan, loop flag and position, but is not linked until it is
// played. The sample bytes are shared, so a vorl_mixer_write through one voice changes what the
// other plays.
vorl_voice* vorl_mixer_sample_duplicate(vorl_voice* voice)
{
    if (!voice) return nullptr;
    auto* copy = static_cast<vorl_voice*>(malloc(sizeof(vorl_voice)));
    if (!copy) return nullptr;
    *copy = *voice;
    copy->flags &= (uint8_t)~(voice_linked | voice_restart | voice_finished);
    // The copied links and owner still point at the original voice. They are reset so that mixing
    // and unlinking the copy act on its own sides.
    for (vorl_side* side : {&copy->left, &copy->right}) {
        side->gain = 0;
        side->owner = copy;
        side->next = side->prev = nullptr;
    }
    copy->data->refcount++;
    return copy;
}

void vorl_mixer_sample_free(vorl_voice* voice)
{
    if (!voice) return;
    // Must come before the free, or the gain lists would keep pointers into released memory.
    if (voice->flags & voice_linked) vorl_mixer_unlink(voice);
    vorl_sample_data_release(voice->data);
    free(voice);
}

int vorl_mixer_play(vorl_voice* voice)
{
    // Clearing the finished flag lets a play that follows a stop before the next block cancel that
    // stop.
    voice->flags &= (uint8_t)~voice_finished;
    voice->flags |= voice_restart;
    // A voice already in the lists only gets the restart mark; inserting it twice would break the
    // links.
    if (!(voice->flags & voice_linked)) {
        voice->flags |= voice_linked;
        vorl_mixer_link(voice);
    }
    return 1;
}

int vorl_mixer_stop(vorl_voice* voice)
{
    // Only marks the voice. The next mix takes its target gain as 0, lets the old gain run to a
    // middle crossing or the end of the block, and then unlinks it.
    voice->flags |= voice_finished;
    return 1;
}

int vorl_mixer_set_rate(vorl_voice* voice, int rate)
{
    // Stored unchecked: vorl_mixer_mix_side treats a rate of 0 or below as silence before it
    // divides by it.
    voice->rate = rate;
    return 1;
}

int vorl_mixer_set_volume(vorl_voice* voice, int volume)
{
    voice->volume = volume < 0 ? 0 : volume > 32767 ? 32767 : volume;
    mixer_update_gains(voice);
    return 1;
}

int vorl_mixer_set_pan(vorl_voice* voice, int pan)
{
    voice->pan = pan < -32768 ? -32768 : pan > 32767 ? 32767 : pan;
    // On a mono mixer the pan is forced fully left, which gives the only side its whole gain.
    if (!(voice->flags & voice_stereo)) voice->pan = -32768;
    mixer_update_gains(voice);
    return 1;
}

int vorl_mixer_set_loop(vorl_voice* voice, int flag)
{
    if (flag) voice->flags |= voice_loop;
    else voice->flags &= (uint8_t)~voice_loop;
    return 1;
}

int vorl_mixer_position(vorl_voice* voice)
{
    // While a restart is pending the stored position still belongs to the earlier playback, so 0
    // is reported until the next block has been mixed.
    if ((voice->flags & voice_linked) && !(voice->flags & voice_restart)) return voice->left.position;
    return 0;
}

int vorl_mixer_write(vorl_voice* voice, int length, const uint8_t* data, int position)
{
    vorl_sample_data_write(voice->data, length, data, position);
    return 1;
}

// ---- mixing --------------------------------------------------------------------

// Steps a position by rate / out_rate: a whole part plus a 31-bit fraction kept
// doubled in 32 bits, whose overflow carries one byte.
struct mixer_step {
    int64_t whole;
    uint32_t fraction2;
};

static mixer_step mixer_step_for(int rate, int out_rate)
{
    mixer_step s;
    s.whole = rate / out_rate;
    // The remainder is below out_rate, so the product stays under 2^31 and doubling it fits 32
    // bits. Rate 3 over out_rate 2 gives whole 1 and fraction2 2^31: the position goes 0, 1, 3, 4,
    // 6. The inner division rounds down, so a step is at most the exact ratio.
    s.fraction2 = (uint32_t)(((uint64_t)(rate % out_rate) * (uint64_t)((1u << 31) / (uint32_t)out_rate)) << 1);
    return s;
}

static inline void mixer_advance(const mixer_step& s, int64_t& position, uint32_t& fraction)
{
    uint32_t f = fraction + s.fraction2;
    // An unsigned sum smaller than its operand has wrapped, which is the carry of one byte.
    position += s.whole + (f < fraction ? 1 : 0);
    fraction = f;
}

// Adds n outputs of one side into acc and moves its position on. A side out of budget or finished
// gets target 0 and runs through the same code, so it fades at a crossing instead of being cut off
// at once.
static void vorl_mixer_mix_side(vorl_side* side, int* acc, int n, bool in_budget)
{
    vorl_voice* voice = side->owner;
    const uint8_t* bytes = voice->data->bytes;
    int64_t length = voice->data->length;
    int rate = voice->rate, out_rate = voice->out_rate;
    bool loop = voice->flags & voice_loop;
    bool restart = voice->flags & voice_restart;
    int target = in_budget && !(voice->flags & voice_finished) ? side->target_gain : 0;
    int64_t position = side->position;
    uint32_t fraction = side->fraction;

    // A voice that cannot advance (rate 0 or below, no data) or whose whole
    // length is shorter than one output step while looping would never leave
    // this block: it is silent for the block instead.
    if (rate <= 0 || length <= 0 || (loop && (length - 1) * out_rate / rate == 0)) {
        side->gain = (uint8_t)target;
        if (restart) position = 0, fraction = 0;
        if (length <= 0 && !loop) voice->flags |= voice_finished;
        if (position >= length) position = 0;
        side->position = (int)position;
        side->fraction = fraction;
        return;
    }
    if (position >= length) position = 0;
    mixer_step step = mixer_step_for(rate, out_rate);
    bool equal = rate == out_rate;

    // Keep the old gain until the waveform crosses the middle value.
    int i = 0;
    // A jump in gain or position is least audible where the wave passes the middle. A side whose
    // gain is 0 has nothing to fade and takes the new gain at once.
    if (side->gain != 0 && (side->gain != target || restart)) {
        const int8_t* table = gain_table[side->gain - 1];
        // Bit 7 tells the halves apart: set for bytes from 128 up, clear below.
        int sign = bytes[position] & 0x80;
        while (i < n && position < length && (bytes[position] & 0x80) == sign) {
            acc[i++] += table[bytes[position]];
            mixer_advance(step, position, fraction);
        }
        if (position >= length) {
            position = 0;
            fraction = 0;
            if (!loop) voice->flags |= voice_finished;
        }
    }
    // Stored even when no crossing came, so the old gain is held for one block at most.
    side->gain = (uint8_t)target;
    if (restart) position = 0, fraction = 0;

    if (!(voice->flags & voice_finished) && i < n) {
        int remaining = n - i;
        if (target == 0) {
            // Silent, but keeping time.
            position += (int64_t)remaining * rate / out_rate;
            fraction = 0;
            if (position >= length) {
                if (loop) position %= length;
                else {
                    voice->flags |= voice_finished;
                    position = 0;
                }
            }
        } else {
            const int8_t* table = gain_table[target - 1];
            while (i < n) {
                // The outputs that can be made before the position passes the last byte, so the
                // loops below need no bounds test. From position 0 in 100 bytes at 22050 over
                // 44100 this is 99 * 2 = 198, and the highest byte read is 98.
                int64_t run = (length - position - 1) * out_rate / rate;
                if (run > n - i) run = n - i;
                int end = i + (int)run;
                if (equal) {
                    for (; i < end; i++) acc[i] += table[bytes[position++]];
                } else {
                    for (; i < end; i++) {
                        acc[i] += table[bytes[position]];
                        mixer_advance(step, position, fraction);
                    }
                }
                if (i < n) {
                    // The data ran out before the block did.
                    position = 0;
                    if (!loop) {
                        voice->flags |= voice_finished;
                        fraction = 0;
                        break;
                    }
                }
            }
        }
    }
    if (position >= length) position = 0;
    side->position = (int)position;
    side->fraction = fraction;
}

static inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void vorl_mixer_mix(vorl_mixer* mixer)
{
    int n = mixer->block_samples;
    if (!mixer_started) mixer_start();
    // Sides add to the accumulators, so each block has to start from zero.
    memset(mixer->left_acc, 0, sizeof(int) * (size_t)n);
    if (mixer->stereo && mixer->right_acc) memset(mixer->right_acc, 0, sizeof(int) * (size_t)n);

    int budget = mixer->budget;
    // Goes from the loudest list down, so the budget is spent on the highest gains first. It
    // counts sides, not voices: a centred stereo voice uses two. List 0 and sides beyond the
    // budget are still mixed, to fade out and keep their time.
    for (int g = mixer_gain_levels - 1; g >= 0; g--) {
        vorl_side* l = left_lists[g];
        vorl_side* r = right_lists[g];
        while (l || r) {
            if (l) {
                bool in = budget > 0 && g > 0;
                if (in) budget--;
                vorl_mixer_mix_side(l, mixer->left_acc, n, in);
                l = l->next;
            }
            if (r) {
                bool in = budget > 0 && g > 0;
                if (in) budget--;
                if (mixer->right_acc) vorl_mixer_mix_side(r, mixer->right_acc, n, in);
                r = r->next;
            }
        }
    }

    // Runs after all sides are mixed, since both sides of a voice read the restart flag. The left
    // lists alone reach every linked voice.
    for (int g = 0; g < mixer_gain_levels; g++) {
        vorl_side* side = left_lists[g];
        while (side) {
            // Read before the voice may be unlinked, which clears side->next.
            vorl_side* next = side->next;
            vorl_voice* voice = side->owner;
            voice->flags &= (uint8_t)~voice_restart;
            // Both sides start the next block at the same place, whatever each did at its own gain
            // change.
            voice->right.position = voice->left.position;
            voice->right.fraction = voice->left.fraction;
            if (voice->flags & voice_finished) {
                voice->flags &= (uint8_t)~(voice_finished | voice_linked);
                vorl_mixer_unlink(voice);
            }
            side = next;
        }
    }

    bool stereo = mixer->stereo && mixer->right_acc;
    if (mixer->bits16) {
        auto* out = static_cast<uint8_t*>(mixer->out);
        for (int i = 0; i < n; i++) {
            // The sum is clamped before scaling, so loud mixes flatten instead of wrapping: 127 *
            // 256 = 32512. The limits are symmetric here, while the 8-bit output below goes down
            // to -128.
            int16_t v = (int16_t)(clamp_int(mixer->left_acc[i], -127, 127) * 256);
            memcpy(out, &v, 2);
            out += 2;
            if (stereo) {
                v = (int16_t)(clamp_int(mixer->right_acc[i], -127, 127) * 256);
                memcpy(out, &v, 2);
                out += 2;
            }
        }
    } else {
        auto* out = static_cast<uint8_t*>(mixer->out);
        // Adding 128 returns the signed sum to unsigned bytes, so silence is 128 and the limits
        // become 0 and 255.
        for (int i = 0; i < n; i++) {
            *out++ = (uint8_t)(clamp_int(mixer->left_acc[i], -128, 127) + 128);
            if (stereo) *out++ = (uint8_t)(clamp_int(mixer->right_acc[i], -128, 127) + 128);
        }
    }
}
