// vfs_scanf's conversions and rules, each case run on a plain file and on the same
// bytes gzip-compressed (read through the ".gz" fallback name).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "resources/vfs.h"
#include "support/testutil.h"

namespace {

// The bytes not yet read, including a pushed-back byte.
std::string rest(vfs_file* f)
{
    // An error result from vfs_read ends the loop just as the end of the file does, so a read
    // error looks like a short rest. Appending by count keeps zero bytes.
    std::string s;
    char buf[256];
    int n;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    return s;
}

// One row of the table. `check` gets the file freshly opened at its first byte and runs twice, on
// plain and on packed bytes, so it must keep no state between runs; the caller closes the file.
struct scan_case {
    const char* name;
    std::string input;
    std::function<void(vfs_file*)> check;
};

// Built on the first call and then shared by reference. A row's place in the list gives its files
// their number.
const std::vector<scan_case>& cases()
{
    static const std::vector<scan_case> all = {
        {"int then letter", "  42 x",
         [](vfs_file* f) {
             // The 7 is a marker: a conversion that fails to match must leave its target as it
             // was.
             int a = 0, b = 7;
             EXPECT_EQ(vfs_scanf(f, "%d", &a), 1);
             EXPECT_EQ(a, 42);
             // The end of a number shows only in the byte after it, so that byte has been taken
             // from the file and waits in pushed_back for the next call.
             EXPECT_EQ(f->pushed_back, ' ');
             EXPECT_EQ(vfs_scanf(f, "%d", &b), 0);
             EXPECT_EQ(b, 7);
             EXPECT_EQ(f->pushed_back, 'x');
         }},
        {"empty input", "", [](vfs_file* f) { int a; EXPECT_EQ(vfs_scanf(f, "%d", &a), -1); }},
        {"spaces only", "   \n ", [](vfs_file* f) { int a; EXPECT_EQ(vfs_scanf(f, "%d", &a), -1); }},
        {"letters", "abc", [](vfs_file* f) { int a; EXPECT_EQ(vfs_scanf(f, "%d", &a), 0); EXPECT_EQ(rest(f), "abc"); }},
        {"literal mismatch after a conversion", "3;4",
         [](vfs_file* f) {
             int a = 0, b = 0;
             // A literal mismatch gives -1 even after a stored value, where the C library's scanf
             // would return 1. The caller can't take -1 to mean that nothing was written.
             EXPECT_EQ(vfs_scanf(f, "%d,%d", &a, &b), -1);
             EXPECT_EQ(a, 3);
         }},
        {"input failure after a conversion", "5 ",
         [](vfs_file* f) { int a; char s[8]; EXPECT_EQ(vfs_scanf(f, "%d %7s", &a, s), 1); }},
        {"widths", "12345",
         [](vfs_file* f) {
             int a, b;
             // The width stops the first number at 123 although a digit follows, and the second
             // goes on from the 4.
             EXPECT_EQ(vfs_scanf(f, "%3d%d", &a, &b), 2);
             EXPECT_EQ(a, 123);
             EXPECT_EQ(b, 45);
         }},
        {"short", "70000", [](vfs_file* f) { short s; EXPECT_EQ(vfs_scanf(f, "%hd", &s), 1); EXPECT_EQ(s, 4464); }},
        {"edges of range", "2147483647 2147483648 -2147483648 4294967297",
         [](vfs_file* f) {
             int a, b, c, d;
             EXPECT_EQ(vfs_scanf(f, "%d %d %d %d", &a, &b, &c, &d), 4);
             EXPECT_EQ(a, 2147483647);
             EXPECT_EQ(b, -2147483647 - 1);  // wraps
             EXPECT_EQ(c, -2147483647 - 1);
             // 4294967297 is 2^32 + 1, and only the low 32 bits remain.
             EXPECT_EQ(d, 1);
         }},
        {"prefixed bases", "0x1F 017 -0x10 08",
         [](vfs_file* f) {
             int a, b, c, d;
             // %i takes the base from the prefix, after the sign: 0x1F is 16 + 15 = 31, 017 is 8 +
             // 7 = 15. In 08 the leading 0 selects octal, 8 is no octal digit, so the value is 0
             // and the 8 stays unread.
             EXPECT_EQ(vfs_scanf(f, "%i %i %i %i", &a, &b, &c, &d), 4);
             EXPECT_EQ(a, 31);
             EXPECT_EQ(b, 15);
             EXPECT_EQ(c, -16);
             EXPECT_EQ(d, 0);
             EXPECT_EQ(rest(f), "8");
         }},
        {"prefix uses the width", "0x1f", [](vfs_file* f) { int a; EXPECT_EQ(vfs_scanf(f, "%2i", &a), 0); }},
        {"hex and octal", "0x1f ff 777",
         [](vfs_file* f) {
             int a, b, c;
             // %x accepts no 0x prefix here: it reads the 0 and stops at the x. The next format
             // therefore has to match "x1f" as literal text, starting with the pushed-back x.
             EXPECT_EQ(vfs_scanf(f, "%x", &a), 1);
             EXPECT_EQ(a, 0);
             EXPECT_EQ(f->pushed_back, 'x');
             EXPECT_EQ(vfs_scanf(f, "x1f %x %o", &b, &c), 2);
             EXPECT_EQ(b, 255);
             EXPECT_EQ(c, 511);
         }},
        {"floats", "  -2.25e2 .5 . 1.2.3",
         [](vfs_file* f) {
             float a, b, c, d;
             // A lone "." counts as a conversion with value 0, and a second point ends a number,
             // so 1.2.3 gives 1.2 and leaves ".3".
             EXPECT_EQ(vfs_scanf(f, "%f %f %f %f", &a, &b, &c, &d), 4);
             EXPECT_FLOAT_EQ(a, -225.0f);
             EXPECT_FLOAT_EQ(b, 0.5f);
             EXPECT_FLOAT_EQ(c, 0.0f);
             EXPECT_FLOAT_EQ(d, 1.2f);
             EXPECT_EQ(rest(f), ".3");
         }},
        {"float inf is no number", "inf", [](vfs_file* f) { float a; EXPECT_EQ(vfs_scanf(f, "%f", &a), 0); }},
        {"exponent sign without digits", "1e+x",
         [](vfs_file* f) {
             float a;
             // The "e+" is used up even though no digits follow. The value stays 1, but those two
             // bytes are not given back.
             EXPECT_EQ(vfs_scanf(f, "%f", &a), 1);
             EXPECT_FLOAT_EQ(a, 1.0f);
             EXPECT_EQ(rest(f), "x");
         }},
        {"float sizes", "0.1 0.1 0.1",
         [](vfs_file* f) {
             float a;
             double b;
             long double c;
             EXPECT_EQ(vfs_scanf(f, "%f %lf %Lf", &a, &b, &c), 3);
             EXPECT_EQ(a, 0.1f);
             EXPECT_EQ(b, 0.1);
             // A value rounded to double on its way would be about 5.6e-18 off 0.1L, so this bound
             // also catches lost precision where long double is wider than double.
             EXPECT_NEAR((double)(c - 0.1L), 0.0, 1e-19);
         }},
        {"huge and tiny exponents", "1e99999999999 1e-99999999999 1e400 123456789e-9",
         [](vfs_file* f) {
             float a, b;
             double c, d;
             // The first two exponents don't fit an int and must still end as infinity and 0
             // instead of wrapping. 1e400 is past the largest double, about 1.8e308.
             EXPECT_EQ(vfs_scanf(f, "%f %f %lf %lf", &a, &b, &c, &d), 4);
             EXPECT_TRUE(std::isinf(a));
             EXPECT_EQ(b, 0.0f);
             EXPECT_TRUE(std::isinf(c));
             EXPECT_DOUBLE_EQ(d, 0.123456789);
         }},
        // A power of ten beyond the range times a zero mantissa is 0, not a
        // number that is none; a mantissa that overflowed by itself stays infinite.
        {"zero mantissa, huge exponent", "0e5000 -0e5000 0.000e99999 0e4933 " + std::string(5000, '1') + "e-5000",
         [](vfs_file* f) {
             float a, b;
             double c;
             long double d, e;
             EXPECT_EQ(vfs_scanf(f, "%f %f %lf %Lf %Lf", &a, &b, &c, &d, &e), 5);
             EXPECT_EQ(a, 0.0f);
             // -0.0f == 0.0f holds, so the comparison with zero can't tell the sign; signbit can.
             EXPECT_FALSE(std::signbit(a));
             EXPECT_EQ(b, 0.0f);
             EXPECT_TRUE(std::signbit(b));
             EXPECT_EQ(c, 0.0);
             EXPECT_EQ(d, 0.0L);
             // 5000 ones are about 1.1e4999, beyond an x86 long double, so the mantissa is
             // infinite before e-5000 is applied, though the written number is about 0.11.
             EXPECT_TRUE(std::isinf(e));
         }},
        {"vector", "[ 1 -2.5 3e1 ]\nnext",
         [](vfs_file* f) {
             float v[3];
             EXPECT_EQ(vfs_scanf(f, "[ %f %f %f ]", &v[0], &v[1], &v[2]), 3);
             EXPECT_FLOAT_EQ(v[1], -2.5f);
             EXPECT_FLOAT_EQ(v[2], 30.0f);
             EXPECT_EQ(rest(f), "\nnext");
         }},
        {"string width and char", "abcdef ab",
         [](vfs_file* f) {
             // %c writes no terminator, so the array is zeroed and compared by length below.
             char s[8], c[4] = {0, 0, 0, 0};
             EXPECT_EQ(vfs_scanf(f, "%3s", s), 1);
             EXPECT_STREQ(s, "abc");
             // A suppressed conversion is not counted: this skips "def" and the blank and still
             // returns 0.
             EXPECT_EQ(vfs_scanf(f, "%*s "), 0);
             // Three bytes are wanted and two are left. The call reports -1, yet both bytes have
             // already been stored.
             EXPECT_EQ(vfs_scanf(f, "%3c", c), -1);
             EXPECT_EQ(std::string(c, 2), "ab");
         }},
        {"scan sets", "xyz",
         [](vfs_file* f) {
             // The old text shows that a set matching nothing still writes an empty string.
             char s[8] = "junk";
             EXPECT_EQ(vfs_scanf(f, "%7[a-c]", s), 0);
             EXPECT_STREQ(s, "");
             EXPECT_EQ(rest(f), "xyz");
         }},
        {"negated newline set", "line one\nline two\n",
         [](vfs_file* f) {
             char s[32];
             EXPECT_EQ(vfs_scanf(f, "%31[^\n]", s), 1);
             EXPECT_STREQ(s, "line one");
             EXPECT_EQ(f->pushed_back, '\n');
         }},
        {"set members and ranges", "]-a^z-q",
         [](vfs_file* f) {
             char s[16];
             // A ] right after the [ is a member, as are a ^ that isn't first and a - that is
             // last. The set is thus ] a ^ -, and the scan stops at z.
             EXPECT_EQ(vfs_scanf(f, "%15[]a^-]", s), 1);
             EXPECT_STREQ(s, "]-a^");
             EXPECT_EQ(vfs_scanf(f, "%15[z-b]", s), 1);  // reversed: only z
             EXPECT_STREQ(s, "z");
         }},
        {"comment skipper", "# a comment\n5 6",
         [](vfs_file* f) {
             char c[2];
             // Returns 1 when it has skipped a comment line and 0 at other text, so a caller can
             // repeat it until 0. The leading blank in the format eats the newline left by the
             // call before.
             EXPECT_EQ(vfs_scanf(f, " %1[#]%*[^\n]", c), 1);
             EXPECT_EQ(f->pushed_back, '\n');
             EXPECT_EQ(vfs_scanf(f, " %1[#]%*[^\n]", c), 0);
             EXPECT_EQ(f->pushed_back, '5');
         }},
        {"comment skipper on a bare hash", "#\nrest",
         [](vfs_file* f) {
             char c[2];
             // The suppressed set finds no bytes before the newline, but the # was counted
             // already, so the result is still 1.
             EXPECT_EQ(vfs_scanf(f, " %1[#]%*[^\n]", c), 1);
             EXPECT_EQ(rest(f), "\nrest");
         }},
        {"count of consumed bytes", "123  ",
         [](vfs_file* f) {
             int a, n = -1;
             EXPECT_EQ(vfs_scanf(f, "%d%n", &a, &n), 1);
             EXPECT_EQ(a, 123);
             EXPECT_EQ(n, 3);
             int m = -1;
             // %n is still stored when the blanks before it run to the end of the input; that is
             // no input failure.
             EXPECT_EQ(vfs_scanf(f, " %n", &m), 0);
             EXPECT_EQ(m, 2);  // the pushed-back space counted once
         }},
        {"percent literal", "%17",
         [](vfs_file* f) {
             int a;
             EXPECT_EQ(vfs_scanf(f, "%%%d", &a), 1);
             EXPECT_EQ(a, 17);
         }},
        {"header literal", "ct03 12 rest",
         [](vfs_file* f) {
             int a;
             EXPECT_EQ(vfs_scanf(f, "ct03 %d ", &a), 1);
             EXPECT_EQ(a, 12);
             char buf[8];
             EXPECT_EQ(vfs_read(f, buf, 4), 4);  // read goes on after the look-ahead
             EXPECT_EQ(std::string(buf, 4), "rest");
         }},
        {"read after scanf", "7 abcd",
         [](vfs_file* f) {
             int a;
             vfs_scanf(f, "%d", &a);
             char buf[8];
             // One byte comes from pushed_back and four from the file, in that order.
             EXPECT_EQ(vfs_read(f, buf, 5), 5);
             EXPECT_EQ(std::string(buf, 5), " abcd");
         }},
        {"unsupported conversion ends the call", "5 6",
         [](vfs_file* f) {
             int a;
             unsigned u = 9;
             // The count so far is returned, and the target of the unknown conversion is not
             // touched.
             EXPECT_EQ(vfs_scanf(f, "%d %u", &a, &u), 1);
             EXPECT_EQ(u, 9u);
         }},
        {"read_int", "x", [](vfs_file* f) { EXPECT_EQ(vfs_read_int(f), -2147483647 - 1); }},
    };
    return all;
}

}  // namespace

// Runs each row on two files with the same bytes. A fatal assertion in this body ends the whole
// table, while failures inside `check` let the next file run.
TEST(Scanf, TableOnPlainAndGzipFiles)
{
    testutil::temp_dir dir;
    int i = 0;
    for (const scan_case& c : cases()) {
        std::string plain = dir / ("plain" + std::to_string(i));
        std::string packed = dir / ("packed" + std::to_string(i));
        testutil::write_file(plain, c.input);
        testutil::write_file(packed, c.input);
        // gzip replaces the file by one with ".gz" added, so the name without it no longer exists
        // and vfs_open has to fall back.
        auto r = testutil::run_program({"gzip", "-n", packed});
        ASSERT_EQ(r.exit_status, 0);
        for (const std::string& path : {plain, packed}) {
            // The checks are shared by both runs, so a failure needs this trace to say which row
            // and which kind of file it came from.
            SCOPED_TRACE(std::string(c.name) + (path == plain ? " (plain)" : " (gzip)"));
            vfs_file* f = vfs_open(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->gz, path == packed ? 1 : 0);
            c.check(f);
            vfs_close(f);
        }
        i++;
    }
}
