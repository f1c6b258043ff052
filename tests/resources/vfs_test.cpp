// The file object, data paths, the search folders, the file index and archives.
//
// The search folders and the index are built once per process, so every case runs
// in a child process of its own with the home and data folders pointed at fixture
// trees it builds first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "resources/vfs.h"
#include "support/testutil.h"

using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

namespace {

std::string current_test()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// In the parent: runs this test again in a fresh child and reports its result;
// true means the parent is done. In the child: false, go on with the body.
bool ran_in_child(const std::vector<std::string>& env = {})
{
    if (testutil::in_child()) return false;
    testutil::child_result r = testutil::run_self(current_test(), env);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    return true;
}

// A home folder (under a fake $XDG_DATA_HOME) and a data folder (KV_HOME).
struct tree {
    testutil::temp_dir base, data_dir;
    std::string home;  // ends in "/"
    std::string data;  // ends in "/"
    tree()
    {
        home = base.path + "/Corvale/";
        data = data_dir.path + "/";
        setenv("XDG_DATA_HOME", base.path.c_str(), 1);
        setenv("KV_HOME", data_dir.path.c_str(), 1);
    }
};

// An archive of the given members in the given order.
std::string archive(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string header, body;
    for (const auto& m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        body += m.second;
    }
    return header + "-\n" + body;
}

// The whole contents of a file opened for reading, or "<none>".
std::string slurp(const std::string& path)
{
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return "<none>";
    std::string s;
    char buf[300];
    int n;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    vfs_close(f);
    return s;
}

std::vector<std::string> listing()
{
    std::vector<std::string> names;
    for (const char* const* p = vfs_file_list(); p && *p; p++) names.push_back(*p);
    return names;
}

}  // namespace

TEST(DataPaths, HomeBeatsDataFolderBeatsArchivesInNameOrder)
{
    if (ran_in_child()) return;
    tree t;
    const std::string name = "tracks/hill/terrain.hf";
    write_file(t.data + "a.zqa", archive({{name, "from a"}, {"only_a", "A"}}));
    write_file(t.data + "zzzz.zqa", archive({{name, "from base"}, {"shared", "data base"}}));
    write_file(t.home + "zzzz.zqa", archive({{"shared", "home base"}}));

    EXPECT_EQ(slurp("@" + name), "from a");        // the archive that sorts first
    EXPECT_EQ(slurp("@shared"), "home base");      // the home folder's copy of an archive
    EXPECT_EQ(slurp("@only_a"), "A");
    EXPECT_EQ(slurp("@zzzz.zqa"), read_file(t.home + "zzzz.zqa"));  // the archive file itself

    // Archive ordinals follow the sorted index: a.zqa, home zzzz.zqa, data zzzz.zqa.
    int shared = vfs_index_find("shared");
    ASSERT_GE(shared, 0);
    EXPECT_EQ(grow_array_at<vfs_index_entry>(&vfs_index, shared)->priority, 2 + 1);

    // Loose files are found through the folders, even ones made after the index.
    write_file(t.data + name, "loose in data");
    EXPECT_EQ(slurp("@" + name), "loose in data");
    write_file(t.home + name, "loose in home");
    EXPECT_EQ(slurp("@" + name), "loose in home");
    EXPECT_EQ(slurp("@nowhere"), "<none>");
}

TEST(DataPaths, IndexIsCaseInsensitiveDirectOpensAreNot)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.data + "Tracks/Hill/Terrain.hf", "loose");
    write_file(t.data + "pack.zqa", archive({{"Sky/Day.PNG", "sky"}}));

    EXPECT_EQ(slurp("@tracks/hill/terrain.hf"), "loose");
    EXPECT_EQ(slurp("@SKY/day.png"), "sky");
    EXPECT_GE(vfs_index_find("TRACKS/HILL/TERRAIN.HF"), 0);
    EXPECT_EQ(vfs_index_find("zzzzzz"), -1);  // sorts after every name
    // A real path keeps the file system's own (case-sensitive) rules.
    EXPECT_EQ(vfs_open((t.data + "tracks/hill/terrain.hf").c_str(), "rb"), nullptr);
    // A file made after the index is found only in its exact spelling.
    write_file(t.data + "Late.txt", "late");
    EXPECT_EQ(slurp("@Late.txt"), "late");
    EXPECT_EQ(slurp("@late.txt"), "<none>");
}

TEST(DataPaths, EmptyFoldersGiveAnEmptyIndex)
{
    if (ran_in_child()) return;
    tree t;
    EXPECT_EQ(listing(), std::vector<std::string>{});
    EXPECT_EQ(vfs_index_find("anything"), -1);
    char buf[32];
    EXPECT_EQ(vfs_describe_entry(0, buf, sizeof buf), 0);
}

TEST(DataPaths, ListingHasEachNameOnceInIndexOrder)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.home + "Config", "home");
    write_file(t.home + "ab", "");
    write_file(t.data + "config", "data");
    write_file(t.data + "a", "");
    write_file(t.data + "a\x80", "");  // bytes from 0x80 sort before the end of a name
    write_file(t.data + "ab/c", "");
    write_file(t.data + "a.txt", "loose");
    write_file(t.data + "pack.zqa", archive({{"a.txt", "member"}, {"sub//x", "n"}}));

    std::vector<std::string> expected = {"a\x80", "a", "a.txt", "ab", "ab/c", "Config", "pack.zqa", "sub/x"};
    EXPECT_EQ(listing(), expected);

    int config = vfs_index_find("CONFIG");
    ASSERT_GE(config, 0);
    char buf[600];
    ASSERT_EQ(vfs_describe_entry(config, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), "Config -> " + t.home + "Config");
    ASSERT_EQ(vfs_describe_entry(config, buf, 8), 1);
    EXPECT_EQ(std::string(buf), "Config ");
    ASSERT_EQ(vfs_describe_entry(config, buf, 1), 1);
    EXPECT_EQ(std::string(buf), "");
    EXPECT_EQ(vfs_describe_entry(vfs_index.count, buf, sizeof buf), 0);
    EXPECT_EQ(vfs_describe_entry(-1, buf, sizeof buf), 0);

    // The index is not refreshed: a later file opens but is not listed.
    write_file(t.home + "late", "x");
    EXPECT_EQ(slurp("@late"), "x");
    EXPECT_EQ(listing(), expected);
}

TEST(DataPaths, ArchiveHeaders)
{
    if (ran_in_child()) return;
    tree t;
    const std::string long_name(1100, 'n');
    struct want {
        std::string name;
        int offset, size;
    };
    struct fixture {
        std::string file, bytes;
        std::vector<want> members;  // what the index must hold from this archive
    };
    // Archives take ordinals in name order, bad ones included.
    std::vector<fixture> cases = {
        {"a_good.zqa", "12 dir//sub///name\n-\n0123456789abTRAILING", {{"dir/sub/name", 21, 12}}},
        {"b_last_line_cut.zqa", "3 b1\n4 b2", {}},
        {"c_no_dash.zqa", "3 c1\n", {}},
        {"d_dash_cut.zqa", "3 d1\n-", {}},
        {"e_no_digits.zqa", "3 e1\nx e2\n-\n", {}},
        {"f_line_too_long.zqa", "3 f1\n5 " + long_name + "\n-\n", {}},
        {"g_zero_byte.zqa", std::string("3 g\0x\n-\nabc", 11), {}},
        // A negative size drops that member and every later one...
        {"h_negative.zqa", "2 h1\n-4 h2\n3 h3\n-\nAAbbbb", {{"h1", 18, 2}}},
        // ...but the header must still reach its "-" line.
        {"i_negative_no_dash.zqa", "2 i1\n-4 i2\n", {}},
        // A size alone keeps its bytes' place but names nothing.
        {"j_size_only.zqa", "2\n3 j2\n-\nXXyyy", {{"j2", 9 + 2, 3}}},
        {"k_signs.zqa", "  +1 k1\n-\nk", {{"k1", 10, 1}}},
        {"l_past_end.zqa", "100 l1\n-\nshort", {{"l1", 9, 100}}},
        {"Y_UPPER.ZQA", "1 y1\n-\nY", {{"y1", 7, 1}}},
    };
    for (const fixture& c : cases) write_file(t.data + c.file, c.bytes);
    write_file(t.data + ".zqa", "1 not_an_archive\n-\nN");  // no name before the suffix

    ASSERT_EQ(vfs_build_index(), 1);
    std::map<std::string, std::vector<const vfs_index_entry*>> members;
    for (int i = 0; i < vfs_index.count; i++) {
        const vfs_index_entry* e = grow_array_at<vfs_index_entry>(&vfs_index, i);
        if (std::string(e->path) != t.data + e->name) members[e->path].push_back(e);
    }
    EXPECT_EQ(members.count(t.data + ".zqa"), 0u);
    for (size_t ordinal = 0; ordinal < cases.size(); ordinal++) {
        const fixture& c = cases[ordinal];
        SCOPED_TRACE(c.file);
        const auto& got = members[t.data + c.file];
        ASSERT_EQ(got.size(), c.members.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i]->name, c.members[i].name);
            EXPECT_EQ(got[i]->offset, c.members[i].offset);
            EXPECT_EQ(got[i]->size, c.members[i].size);
            EXPECT_EQ(got[i]->priority, 2 + (int)ordinal);
        }
        EXPECT_GE(vfs_index_find(c.file.c_str()), 0);  // still a plain file of the index
    }

    EXPECT_EQ(slurp("@dir/sub/name"), "0123456789ab");
    EXPECT_EQ(slurp("@h1"), "AA");
    EXPECT_EQ(slurp("@h3"), "<none>");
    EXPECT_EQ(slurp("@j2"), "yyy");
    EXPECT_EQ(slurp("@l1"), "short");  // a size past the end reads to the end
    EXPECT_EQ(slurp("@y1"), "Y");
    EXPECT_EQ(slurp("@b1"), "<none>");
}

TEST(DataPaths, WritesLandInTheHomeFolderWithTheirFolders)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.data + "config", "shipped");
    ASSERT_FALSE(file_exists(t.home));

    vfs_file* f = vfs_open("@config", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_GE(vfs_puts(f, "volume 3\n"), 0);
    vfs_close(f);
    EXPECT_EQ(read_file(t.home + "config"), "volume 3\n");
    EXPECT_EQ(read_file(t.data + "config"), "shipped");

    f = vfs_open("@demos/2026/run.kvdemo", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_printf(f, "lap %d ", 42), 7);
    EXPECT_EQ(vfs_putc(f, '!'), 1);
    EXPECT_EQ(vfs_write(f, "xy", 2), 2);
    EXPECT_EQ(vfs_flush(f), 0);
    vfs_close(f);
    EXPECT_EQ(slurp("@demos/2026/run.kvdemo"), "lap 42 !xy");

    // Writing never takes the compressed names; reading a missing name makes no folders.
    write_file(t.home + "save.gz", "gz");
    f = vfs_open("@save", "wb");
    ASSERT_NE(f, nullptr);
    vfs_close(f);
    EXPECT_TRUE(file_exists(t.home + "save"));
    EXPECT_EQ(read_file(t.home + "save.gz"), "gz");
    EXPECT_EQ(vfs_open("@nothing/here", "rb"), nullptr);
    EXPECT_FALSE(file_exists(t.home + "nothing"));
    // A real path with two missing parent folders.
    f = vfs_open((t.base.path + "/p/q/file").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    vfs_close(f);
    EXPECT_TRUE(file_exists(t.base.path + "/p/q/file"));
}

TEST(DataPaths, ParentComponentsAreRefused)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.base.path + "/secret", "s");
    write_file(t.home + "inside", "i");
    for (const char* path : {"@../secret", "@demos/../../secret", "@..", "@a/..\\..\\secret", "@./../secret"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(vfs_open(path, "rb"), nullptr);
        EXPECT_EQ(vfs_open(path, "wb"), nullptr);
        EXPECT_EQ(vfs_rename(path, "@moved"), 0);
        EXPECT_EQ(vfs_rename("@inside", path), 0);
    }
    EXPECT_EQ(read_file(t.base.path + "/secret"), "s");
    EXPECT_EQ(read_file(t.home + "inside"), "i");
    EXPECT_FALSE(file_exists(t.home + "a"));
    // Dots inside a name are no parent component.
    vfs_file* f = vfs_open("@a..b/...", "wb");
    ASSERT_NE(f, nullptr);
    vfs_close(f);
    EXPECT_TRUE(file_exists(t.home + "a..b/..."));
}

TEST(DataPaths, SymbolicLinkLoopsAreNotFollowed)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.data + "real/file.txt", "f");
    ASSERT_EQ(symlink("..", (t.data + "real/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (t.data + "real/self").c_str()), 0);
    ASSERT_EQ(symlink("real", (t.data + "linked").c_str()), 0);  // no loop: followed
    ASSERT_EQ(symlink("nowhere", (t.data + "dangling").c_str()), 0);
    EXPECT_EQ(listing(), (std::vector<std::string>{"linked/file.txt", "real/file.txt"}));
}

TEST(DataPaths, RenameStaysInTheHomeFolderAndNeverReplaces)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.home + "demos/a.kvdemo", "A");
    write_file(t.home + "demos/b.kvdemo", "B");
    write_file(t.data + "only_data", "D");

    EXPECT_EQ(vfs_rename("@demos/a.kvdemo", "@demos/b.kvdemo"), 0);
    EXPECT_EQ(read_file(t.home + "demos/a.kvdemo"), "A");
    EXPECT_EQ(read_file(t.home + "demos/b.kvdemo"), "B");
    EXPECT_EQ(vfs_rename("@demos/a.kvdemo", "@demos/c.kvdemo"), 1);
    EXPECT_FALSE(file_exists(t.home + "demos/a.kvdemo"));
    EXPECT_EQ(read_file(t.home + "demos/c.kvdemo"), "A");
    EXPECT_EQ(vfs_rename("@only_data", "@x"), 0);  // only the home folder is looked in
    EXPECT_EQ(vfs_rename((t.data + "only_data").c_str(), (t.data + "moved").c_str()), 1);
    EXPECT_EQ(read_file(t.data + "moved"), "D");
}

TEST(FileObject, MemberReadsStopAtTheMemberSize)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.data + "pack.zqa", "10 ten\n5 five\n-\n0123\n56789abcde");

    vfs_file* f = vfs_open("@ten", "rb");
    ASSERT_NE(f, nullptr);
    std::string s;
    for (int c; (c = vfs_getc(f)) >= 0;) s += (char)c;
    EXPECT_EQ(s, "0123\n56789");
    EXPECT_EQ(f->position, 10);

    ASSERT_EQ(vfs_seek(f, 0), 1);
    char buf[64];
    EXPECT_EQ(vfs_gets(f, buf, 1), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(vfs_gets(f, buf, 4), "012");
    EXPECT_STREQ(vfs_gets(f, buf, sizeof buf), "3\n");
    EXPECT_STREQ(vfs_gets(f, buf, sizeof buf), "56789");  // the last line has no newline
    strcpy(buf, "kept");
    EXPECT_EQ(vfs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "kept");

    ASSERT_EQ(vfs_seek(f, 0), 1);
    EXPECT_EQ(vfs_read(f, buf, sizeof buf), 10);
    EXPECT_EQ(vfs_read(f, buf, sizeof buf), 0);

    // The pushed-back byte: delivered first, counted once, dropped by a seek.
    ASSERT_EQ(vfs_seek(f, 0), 1);
    EXPECT_EQ(vfs_peekc(f), '0');
    EXPECT_EQ(vfs_read(f, buf, 0), 0);
    EXPECT_EQ(vfs_read(f, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(f->position, 3);
    EXPECT_EQ(vfs_peekc(f), '3');
    ASSERT_EQ(vfs_seek(f, 7), 1);
    EXPECT_EQ(vfs_getc(f), '7');

    EXPECT_EQ(vfs_seek(f, 10), 0);  // the limit itself
    EXPECT_EQ(vfs_seek(f, -1), 0);
    vfs_close(f);

    EXPECT_EQ(slurp("@five"), "abcde");
}

TEST(FileObject, FoldersDoNotOpenAsFiles)
{
    if (ran_in_child()) return;
    tree t;
    write_file(t.data + "sub/file", "x");
    EXPECT_EQ(vfs_open("@sub", "rb"), nullptr);
    EXPECT_EQ(vfs_open((t.data + "sub").c_str(), "rb"), nullptr);
    EXPECT_EQ(vfs_open((t.data + "sub").c_str(), "wb"), nullptr);
    EXPECT_EQ(vfs_open((t.data + "sub").c_str(), "~wb"), nullptr);
}

// Only regular files open, and a FIFO or a device is refused at once: a track
// file naming one would otherwise hang the load in the open or the first read.
// The alarm ends the child should an open wait after all.
TEST(FileObject, OnlyRegularFilesOpenAndNothingWaits)
{
    if (ran_in_child()) return;
    tree t;
    alarm(10);
    write_file(t.data + "sub/plain", "x");
    ASSERT_EQ(mkfifo((t.data + "sub/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (t.data + "zero").c_str()), 0);
    const std::string fifo = t.data + "sub/fifo";
    for (const char* path : {fifo.c_str(), "@sub/fifo", "@zero", "/dev/null", "/dev/zero", "/dev/tty"})
        for (const char* mode : {"rb", "wb", "ab", "rb+"}) {
            // A data path write would make a new file in the home folder.
            if (path[0] == '@' && mode[0] != 'r') continue;
            SCOPED_TRACE(std::string(path) + " " + mode);
            EXPECT_EQ(vfs_open(path, mode), nullptr);
        }
    // Regular files open in every mode, "x" included.
    vfs_file* f = vfs_open("@sub/plain", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_getc(f), 'x');
    vfs_close(f);
    for (const char* mode : {"ab", "rb+", "wbx"}) {
        SCOPED_TRACE(mode);
        f = vfs_open((t.data + "sub/new").c_str(), mode);
        if (strcmp(mode, "rb+") == 0) {
            ASSERT_NE(f, nullptr);  // made by the "ab" before
            EXPECT_EQ(vfs_putc(f, 'y'), 1);
        } else if (strcmp(mode, "wbx") == 0) {
            EXPECT_EQ(f, nullptr);  // exists
            continue;
        }
        ASSERT_NE(f, nullptr);
        vfs_close(f);
    }
    EXPECT_EQ(read_file(t.data + "sub/new"), "y");
    alarm(0);
}

TEST(DataPaths, DataNames)
{
    const struct {
        const char* name;
        int ok;
    } cases[] = {{"@a.png", 1}, {"@objects/pine.png", 1}, {"@a..b/...", 1}, {"a.png", 0}, {"/dev/tty", 0},
                 {"./a.png", 0}, {"@", 0}, {"", 0}, {"@/etc/passwd", 0}, {"@\\x", 0}, {"@../a.png", 0}, {"@x/..\\y", 0}, {"!@a.png", 0}};
    for (const auto& c : cases) EXPECT_EQ(vfs_is_data_name(c.name), c.ok) << c.name;
    EXPECT_EQ(vfs_is_data_name(nullptr), 0);
}

TEST(FileObject, BackupModeKeepsEachOldVersion)
{
    if (ran_in_child()) return;
    tree t;
    const std::string path = t.base.path + "/save.txt";
    std::string big(200000, 'b');  // more than one copy block
    for (int i = 0; i < (int)big.size(); i += 7) big[i] = (char)i;
    write_file(path, big);
    for (const char* next : {"second", "third"}) {
        vfs_file* f = vfs_open(path.c_str(), "~wb");
        ASSERT_NE(f, nullptr);
        vfs_puts(f, next);
        vfs_close(f);
    }
    EXPECT_EQ(read_file(path), "third");
    EXPECT_EQ(read_file(path + ".~1~"), big);
    EXPECT_EQ(read_file(path + ".~2~"), "second");
    EXPECT_FALSE(file_exists(path + ".~3~"));

    // With nothing to back up the mode opens plainly.
    vfs_file* f = vfs_open((t.base.path + "/fresh").c_str(), "~wb");
    ASSERT_NE(f, nullptr);
    vfs_close(f);
    EXPECT_FALSE(file_exists(t.base.path + "/fresh.~1~"));
}

TEST(FileObject, ReplaceSuffix)
{
    struct row {
        const char *name, *suffix, *replacement, *result;
    };
    for (const row& r : std::vector<row>{{"bike.png", ".png", "_norm.png", "bike_norm.png"},
                                         {"bike.png", ".PNG", "_norm.png", nullptr},
                                         {"bike.png", "bike.png", "x", "x"},
                                         {"png", ".png", "x", nullptr},
                                         {"a.seq", "", "_norm", "a.seq_norm"}}) {
        char* got = replace_suffix(r.name, r.suffix, r.replacement);
        if (r.result) {
            ASSERT_NE(got, nullptr) << r.name << " " << r.suffix;
            EXPECT_STREQ(got, r.result);
        } else {
            EXPECT_EQ(got, nullptr) << r.name << " " << r.suffix;
        }
        free(got);
    }
}

TEST(SearchFolders, FromTheEnvironment)
{
    if (testutil::in_child()) {
        for (int i = 0; i < 3; i++) {
            const char* folder = vfs_search_folder(i);
            printf("%s\n", folder ? folder : "(none)");
        }
        return;
    }
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    std::string exe_folder(exe, strrchr(exe, '/') + 1);

    struct row {
        std::vector<std::string> env;
        std::string folders;
    };
    for (const row& r : std::vector<row>{
             {{"XDG_DATA_HOME=/x/y", "KV_HOME=D:\\data\\"}, "/x/y/Corvale/\nD:/data/\n(none)\n"},
             {{"XDG_DATA_HOME", "HOME=/h", "KV_HOME=/d//e/"}, "/h/.local/share/Corvale/\n/d/e/\n(none)\n"},
             {{"XDG_DATA_HOME=", "HOME=/h/", "KV_HOME=/d"}, "/h/.local/share/Corvale/\n/d/\n(none)\n"},
             {{"XDG_DATA_HOME=relative", "HOME=/h", "KV_HOME=/d"}, "/h/.local/share/Corvale/\n/d/\n(none)\n"},
             {{"XDG_DATA_HOME=/x", "KV_HOME"}, "/x/Corvale/\n" + exe_folder + "\n(none)\n"},
             {{"XDG_DATA_HOME=/x", "KV_HOME="}, "/x/Corvale/\n" + exe_folder + "\n(none)\n"},
         }) {
        testutil::child_result c = testutil::run_self(current_test(), r.env);
        EXPECT_EQ(c.exit_status, 0) << c.err;
        EXPECT_NE(c.out.find(r.folders), std::string::npos) << r.env[0] << "\n" << c.out;
    }
}

TEST(SearchFolders, OpenHomeStartsTheBrowserWithoutAShell)
{
    if (testutil::in_child()) {
        vfs_open_home();
        struct stat st;
        EXPECT_EQ(stat((std::string(getenv("XDG_DATA_HOME")) + "/Corvale").c_str(), &st), 0);
        return;
    }
    testutil::temp_dir bin, base;
    // A name that a shell would expand and split.
    const std::string data_home = base.path + "/odd $(touch pwned) 'name'";
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$OUT.part\" && /bin/mv \"$OUT.part\" \"$OUT\"\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    testutil::child_result c = testutil::run_self(
        current_test(), {"PATH=" + bin.path, "XDG_DATA_HOME=" + data_home, "OUT=" + (bin / "args"), "KV_HOME=/nonexistent"});
    EXPECT_EQ(c.exit_status, 0) << c.out << c.err;
    // The browser is not waited for.
    for (int i = 0; i < 200 && !file_exists(bin / "args"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(bin / "args"), "1\n" + data_home + "/Corvale\n");
    EXPECT_FALSE(file_exists("pwned"));
}

namespace {

// The bytes of a file compressed by the system's gzip.
std::string gzipped(const std::string& text)
{
    testutil::temp_dir dir;
    write_file(dir / "f", text);
    testutil::run_program({"gzip", "-n", dir / "f"});
    return read_file(dir / "f.gz");
}

}  // namespace

TEST(DataPaths, GzipFormsTakeTheirPlaceInTheOrder)
{
    if (ran_in_child()) return;
    tree t;
    const std::string name = "tracks/hill/desc";
    write_file(t.data + "a.zqa", archive({{name, "from a"}, {"both.gz", gzipped("gz wins")}, {"both.scram", "x"}}));
    write_file(t.data + "zzzz.zqa", archive({{name, "from base"}}));
    EXPECT_EQ(slurp("@" + name), "from a");
    // Found only with ".gz" and ".scram" appended at the same priority: ".gz" wins.
    EXPECT_EQ(slurp("@both"), "gz wins");
    // A loose ".gz" form in the data folder beats both archives...
    write_file(t.data + name + ".gz", gzipped("loose gz"));
    EXPECT_EQ(slurp("@" + name), "loose gz");
    // ...and a loose file in the home folder beats everything.
    write_file(t.home + name, "home");
    EXPECT_EQ(slurp("@" + name), "home");
}

TEST(DataPaths, GzipMemberReadsOnlyItsOwnBytes)
{
    if (ran_in_child()) return;
    tree t;
    std::string text;
    for (int i = 0; text.size() < 20000; i++) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    std::string packed = gzipped(text);
    ASSERT_GT(packed.size(), 300u);
    // The member holds only the first 300 compressed bytes; the archive goes on
    // with the rest of the stream, which the layer must not read.
    write_file(t.data + "pack.zqa",
               archive({{"cut.gz", packed.substr(0, 300)}, {"rest", packed.substr(300)}}));
    write_file(t.data + "whole.zqa", archive({{"whole.gz", packed}}));
    vfs_file* f = vfs_open("@cut", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->gz, 1);
    std::string got;
    char buf[5000];
    int n;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) got.append(buf, (size_t)n);
    EXPECT_LE(f->compressed_read, 300);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), text.size());
    EXPECT_EQ(text.compare(0, got.size(), got), 0);
    vfs_close(f);
    // A whole member reads back whole.
    EXPECT_TRUE(slurp("@whole") == text);
}
