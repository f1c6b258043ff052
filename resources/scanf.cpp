// vfs_scanf: the file layer's own formatted reading, byte by byte through the
// file's layers, with exactly one byte of look-ahead kept as the pushed-back byte
// so that the other read operations go on where it stopped.
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "resources/vfs.h"

// Matches a format string against the bytes of a vfs_file and stores the converted values through
// the caller's pointers. vfs_vscanf walks the format and does strings, sets and literals itself,
// while the two number conversions take their pointers from the same argument list and answer with
// a scan_ code. Input goes through peek and consume: peek parks a byte in pushed_back and consume
// takes it, so the byte that ends one conversion is the first the next one sees. vfs_read_int and
// vfs_skip_comments are small formats run through vfs_scanf.
constexpr int no_limit = 1000000;
// Beyond this a decimal exponent already gives infinity or 0 in any type.
constexpr int exponent_clamp = 100000;

enum { flag_suppress = 1, flag_short = 2, flag_long = 4, flag_long_double = 8 };
// The last two differ in the final result: no match returns the count so far, even 0, while an
// input failure returns -1 when nothing has been stored yet.
enum { scan_ok = 1, scan_no_match = 0, scan_input_failure = -1 };

static int peek(vfs_file* f)
{
    // A negative pushed_back means the slot is empty, so a zero byte in the file can still be held
    // there.
    if (f->pushed_back < 0) {
        int c = vfs_getc(f);
        if (c < 0) return -1;
        f->pushed_back = c;
    }
    return f->pushed_back;
}

static void consume(vfs_file* f)
{
    // After a peek this only empties the slot; without one it reads a byte and drops it.
    if (f->pushed_back >= 0) f->pushed_back = -1;
    else vfs_getc(f);
}

static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips white space; false when the input ends during the skip.
static bool skip_space(vfs_file* f)
{
    for (;;) {
        int c = peek(f);
        if (c < 0) return false;
        if (!is_space(c)) return true;
        consume(f);
    }
}

// Works for every base at once, as the caller stops at a value not below its base: '8' gives 8 and
// ends an octal number, 'g' gives 16 and ends a hexadecimal one, and 99 ends them all.
static int digit_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The powers 10^2048 ... 10^1 for the set bits of an exponent's remainder.
static const long double bit_powers[] = {1e2048L, 1e1024L, 1e512L, 1e256L, 1e128L, 1e64L,
                                         1e32L,   1e16L,   1e8L,   1e4L,   1e2L,   1e1L};

// Needs t >= 0; vfs_scan_float passes -t for negative powers and divides. For t = 4100 the loop
// multiplies by 1e4096 once, the rest is 4, and its bit 2 picks bit_powers[9], which is 1e4.
static long double power_of_ten(int t)
{
    long double p = 1.0L;
    for (int i = 0; i < t / 4096; i++) p *= 1e4096L;
    int rest = t % 4096;
    for (int bit = 11, k = 0; bit >= 0; bit--, k++)
        if (rest & (1 << bit)) p *= bit_powers[k];
    return p;
}

// The integer conversion ("d" base 10, "i" base 0 = from the prefix, "o" 8, "x" 16).
int vfs_scan_integer(vfs_file* f, va_list* args, int base, int width, int flags)
{
    // White space is not skipped here; vfs_vscanf has done so before the call.
    int c = peek(f);
    if (c < 0) return scan_input_failure;
    // The sign and a "0x" prefix count towards the width too.
    int used = 0;
    bool negative = false, seen = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        consume(f);
        used++;
    }
    if (base == 0) {
        c = peek(f);
        // The digit is only peeked at, so the main loop below still reads it as part of the value.
        if (c >= '1' && c <= '9') {
            base = 10;
        } else if (c == '0') {
            consume(f);
            used++;
            // A single "0" is already a complete number, even when no octal digit follows.
            seen = true;
            c = peek(f);
            if (c == 'x' || c == 'X') {
                consume(f);
                used++;
                // The zero now belongs to the prefix, so at least one hexadecimal digit must
                // follow for a match.
                seen = false;
                base = 16;
            } else {
                base = 8;
            }
        } else {
            return scan_no_match;
        }
    }
    // Wrap-around accumulation is part of the format's rules; done unsigned so it
    // is defined behaviour.
    uint32_t value = 0;
    while (used < width) {
        c = peek(f);
        if (c < 0) break;
        int d = digit_value(c);
        if (d >= base) break;
        consume(f);
        value = value * (uint32_t)base + (uint32_t)d;
        used++;
        seen = true;
    }
    if (!seen) return scan_no_match;
    // For "-1f" in base 16 the value is 1 * 16 + 15 = 31, and 0 - 31 wraps to 0xFFFFFFE1, stored
    // as -31.
    if (negative) value = 0u - value;
    // A suppressed conversion takes no pointer from the list, so the next conversion gets it.
    if (!(flags & flag_suppress)) {
        if (flags & flag_short) *va_arg(*args, short*) = (short)(uint16_t)value;
        else *va_arg(*args, int*) = (int)value;
    }
    return scan_ok;
}

// The floating-point conversion "%f" (float, "l" double, "L"/"q"/"ll" long double).
int vfs_scan_float(vfs_file* f, va_list* args, int width, int flags)
{
    int c = peek(f);
    if (c < 0) return scan_input_failure;
    int used = 0;
    bool negative = false, seen = false, dot = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        consume(f);
        used++;
    }
    long double m = 0.0L;
    int fraction_digits = 0;
    while (used < width) {
        c = peek(f);
        if (c >= '0' && c <= '9') {
            // Digits on both sides of the dot go into one whole number, and fraction_digits
            // remembers how far to shift it back.
            m = m * 10.0L + (c - '0');
            if (dot && fraction_digits < exponent_clamp) fraction_digits++;
            seen = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
        consume(f);
        used++;
    }
    int exponent = 0;
    if (used < width && ((c = peek(f)) == 'e' || c == 'E')) {
        consume(f);
        used++;
        bool exp_negative = false;
        if (used < width && ((c = peek(f)) == '-' || c == '+')) {
            exp_negative = c == '-';
            consume(f);
            used++;
        }
        while (used < width && (c = peek(f)) >= '0' && c <= '9') {
            // The test comes before the multiplication, so the exponent peaks at 99999 * 10 + 9 =
            // 999999 and cannot overflow an int; the clamp after the loop brings it down.
            if (exponent < exponent_clamp) exponent = exponent * 10 + (c - '0');
            consume(f);
            used++;
        }
        if (exponent > exponent_clamp) exponent = exponent_clamp;
        if (exp_negative) exponent = -exponent;
    }
    if (!seen && !dot) return scan_no_match;
    // "12.5e1" gives m = 125, one fraction digit and exponent 1, so t = 0 and the value is 125.
    int t = exponent - fraction_digits;
    // A power of ten beyond the range is infinity or 0: a zero mantissa stays 0
    // (0 times infinity would be not a number), and a mantissa that has itself
    // overflowed stays infinite (the format's overflow) rather than meeting 0.
    long double value = m;
    if (m != 0 && m <= LDBL_MAX) value = t >= 0 ? m * power_of_ten(t) : m * (1.0L / power_of_ten(-t));
    if (negative) value = -value;
    if (!(flags & flag_suppress)) {
        // Tested before flag_long because "ll" sets both flags.
        if (flags & flag_long_double) *va_arg(*args, long double*) = value;
        else if (flags & flag_long) *va_arg(*args, double*) = (double)value;
        else *va_arg(*args, float*) = (float)value;
    }
    return scan_ok;
}

static int vfs_vscanf(vfs_file* f, const char* format, va_list* args)
{
    // Kept with pushed_at_start for %n, which reports the bytes consumed since this call began.
    const int64_t start_position = f->position;
    const bool pushed_at_start = f->pushed_back >= 0;
    int count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(format);
    auto input_failure = [&] { return count > 0 ? count : -1; };

    while (*p) {
        int fc = *p++;
        // White space in the format matches any run of white space in the input, including none.
        if (is_space(fc)) {
            while (peek(f) >= 0 && is_space(peek(f))) consume(f);
            continue;
        }
        if (fc != '%') {
            int c = peek(f);
            if (c < 0 || c != fc) return -1;
            consume(f);
            continue;
        }
        int width = 0, flags = 0, longs = 0;
        // Width digits, '*' and size letters are accepted in any order until some other character,
        // the conversion, turns up.
        for (;; p++) {
            if (*p >= '0' && *p <= '9') {
                // Growth stops once the limit is reached, so a long row of digits cannot overflow;
                // the check below then cuts the width to no_limit.
                if (width < no_limit) width = width * 10 + (*p - '0');
            } else if (*p == '*') {
                flags |= flag_suppress;
            } else if (*p == 'h') {
                flags |= flag_short;
            } else if (*p == 'l') {
                if (++longs >= 2) flags |= flag_long_double;
                else flags |= flag_long;
            } else if (*p == 'L' || *p == 'q') {
                flags |= flag_long_double;
            } else {
                break;
            }
        }
        int conv = *p;
        if (conv == 0) return count;
        p++;
        // A width of 0 means none was given: one byte for %c, practically unlimited for the rest.
        if (width == 0 || width > no_limit) width = conv == 'c' ? 1 : no_limit;
        const bool suppress = flags & flag_suppress;

        switch (conv) {
        case '%': {
            if (peek(f) != '%') return -1;
            consume(f);
            break;
        }
        case 'd': case 'i': case 'o': case 'x': case 'X': {
            if (!skip_space(f)) return input_failure();
            int base = conv == 'd' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
            int r = vfs_scan_integer(f, args, base, width, flags);
            if (r == scan_input_failure) return input_failure();
            if (r == scan_no_match) return count;
            if (!suppress) count++;
            break;
        }
        case 'f': {
            if (!skip_space(f)) return input_failure();
            int r = vfs_scan_float(f, args, width, flags);
            if (r == scan_input_failure) return input_failure();
            if (r == scan_no_match) return count;
            if (!suppress) count++;
            break;
        }
        case 's': {
            if (!skip_space(f)) return input_failure();
            char* out = suppress ? nullptr : va_arg(*args, char*);
            int n = 0;
            for (;;) {
                int c = peek(f);
                if (c < 0 || (n > 0 && is_space(c)) || n >= width) break;
                consume(f);
                if (out) out[n] = (char)c;
                n++;
            }
            // The terminator comes on top of the width, so the caller's buffer needs width + 1
            // bytes, as with "%15s" into 16 chars.
            if (out) out[n] = '\0';
            if (!suppress) count++;
            break;
        }
        case 'c': {
            // Unlike %s, this neither skips white space nor adds a terminator.
            char* out = suppress ? nullptr : va_arg(*args, char*);
            for (int n = 0; n < width; n++) {
                int c = peek(f);
                if (c < 0) return input_failure();
                consume(f);
                if (out) out[n] = (char)c;
            }
            if (!suppress) count++;
            break;
        }
        case '[': {
            bool member[256] = {};
            bool negate = false;
            if (*p == '^') {
                negate = true;
                p++;
            }
            // Directly after '[' or '[^', a ']' is a member of the set and does not close it.
            if (*p == ']') {
                member[(unsigned char)']'] = true;
                p++;
            }
            bool closed = false;
            while (*p) {
                if (*p == ']') {
                    closed = true;
                    p++;
                    break;
                }
                int first = *p;
                // A '-' forms a range only between two characters; just before the closing ']' it
                // stands for itself.
                if (p[1] == '-' && p[2] && p[2] != ']') {
                    int last = p[2];
                    if (last < first) member[first] = true;  // reversed: only its first
                    else
                        for (int c = first; c <= last; c++) member[c] = true;
                    p += 3;
                } else {
                    member[first] = true;
                    p++;
                }
            }
            char* out = suppress ? nullptr : va_arg(*args, char*);
            int n = 0;
            int c = peek(f);
            if (c < 0) return input_failure();
            // For "[^\n]" only the newline is marked and negate is true, so every byte but the
            // newline passes. The byte that stops the loop stays pushed back.
            while (n < width && (c = peek(f)) >= 0 && member[c] != negate) {
                consume(f);
                if (out) out[n] = (char)c;
                n++;
            }
            if (out) out[n] = '\0';
            if (n == 0 || !closed) return count;
            if (!suppress) count++;
            break;
        }
        case 'n': {
            // A byte peeked at but not consumed is already in the position, so it is taken off;
            // one pushed back before the call was counted earlier, so it is added. From position
            // 10 with an empty slot, three bytes consumed and a fourth peeked at give 14 - 10 - 1
            // = 3.
            const int consumed =
                (int)(f->position - start_position - (f->pushed_back >= 0 ? 1 : 0) + (pushed_at_start ? 1 : 0));
            // %n stores a value but does not raise the count.
            if (!suppress) {
                if (flags & flag_short) *va_arg(*args, short*) = (short)consumed;
                else *va_arg(*args, int*) = consumed;
            }
            break;
        }
        default:
            return count;
        }
    }
    return count;
}

// Hands on the address of the list, so that each pointer taken in a number conversion also moves
// the list on for vfs_vscanf.
int vfs_scanf(vfs_file* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vfs_vscanf(file, format, &args);
    va_end(args);
    return r;
}

// INT_MIN stands for failure, so a file that really holds -2147483648 looks the same to the
// caller.
int vfs_read_int(vfs_file* file)
{
    int value;
    return vfs_scanf(file, "%d", &value) == 1 ? value : INT_MIN;
}

void vfs_skip_comments(vfs_file* file)
{
    for (;;) {
        // Reset each round, because %n is reached only when a '#' and some text after it matched;
        // otherwise n stays 0 and the loop ends. "# hi" sets it to 4, and the newline left behind
        // falls to the leading space of the next round.
        int n = 0;
        vfs_scanf(file, " #%*[^\n]%n", &n);
        if (n <= 0) return;
    }
}
